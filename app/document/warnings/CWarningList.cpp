// The standing warnings of a document's builds (see CWarningList.h).
#include "document/warnings/CWarningList.h"

#include <QVariantMap>

#include <algorithm>

#include "pipeline/dpu.h"

ModelWarning ModelWarning::Of(const BuildWarning& w, const QString& model, const std::vector<int>& ids)
{
    ModelWarning m;
    m.text = QString::fromStdString(w.text);
    m.setting = QString::fromStdString(w.setting);
    m.zFrom = w.zFrom;
    m.zTo = w.zTo;
    m.model = model;
    m.ids = ids;
    return m;
}

// Warnings without entities are dropped here because Forget calls front() on the ids of each
// stored warning, which needs at least one.
void CWarningList::Add(const std::vector<ModelWarning>& added)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const ModelWarning& w : added)
        if (!w.ids.empty()) m_Warnings.push_back(w);
}

// Hands out a copy, so the caller can walk it without the lock while a build goes on adding.
std::vector<ModelWarning> CWarningList::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Warnings;
}

bool CWarningList::Dismiss()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Warnings.empty()) return false;
    m_Warnings.clear();
    return true;
}

// With ids {4, 7, 9} and 4 gone, the warning keeps {7, 9} and takes the name of 7; with 9 gone it
// keeps its name, as the first entity is the same. nameOf runs while the mutex is held, so it must
// not call back into this list.
bool CWarningList::Forget(const std::vector<int>& ids, const NameOf& nameOf)
{
    auto gone = [&ids](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    std::lock_guard<std::mutex> lock(m_Mutex);
    bool changed = false;
    for (auto it = m_Warnings.begin(); it != m_Warnings.end();) {
        std::vector<int>& of = it->ids;
        const int first = of.front();
        const auto end = std::remove_if(of.begin(), of.end(), gone);
        if (end == of.end()) {
            ++it;
            continue;
        }
        changed = true;
        of.erase(end, of.end());
        if (of.empty()) {
            it = m_Warnings.erase(it);
            continue;
        }
        // Named after what the model list still shows of it.
        if (of.front() != first) it->model = nameOf ? nameOf(of.front()) : QString();
        ++it;
    }
    return changed;
}

// Replaces in place, so the order of the ids holds. The stored model name is not touched, even
// when the first id changes.
void CWarningList::Pass(int from, int to)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (ModelWarning& w : m_Warnings) std::replace(w.ids.begin(), w.ids.end(), from, to);
}

// Takes no lock, as it works on the caller's vector, such as a Snapshot.
QVariantList CWarningList::Rows(const std::vector<ModelWarning>& warnings)
{
    QVariantList list;
    for (const ModelWarning& w : warnings) {
        QVariantMap row;
        row["text"] = w.Line();
        row["model"] = w.model;
        row["entityID"] = w.ids.empty() ? -1 : w.ids.front();
        row["setting"] = w.setting;
        list << row;
    }
    return list;
}
