// The book of the materials that printers added to the material lists (see
// PrinterMaterials.h), and its file.
#include "settings/PrinterMaterials.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <set>

#include "settings/paramcheck.h"
#include "util/RegularFile.h"

namespace {

// A book holds a few kilobytes; a larger file is not one.
constexpr qint64 kMaxFileBytes = 1 << 20;
constexpr int kMaxConfigs = 256;

// A running count read from a file: 0 unless a whole number in range.
qint64 CountOf(const QJsonValue& v)
{
    const double d = v.toDouble();
    return d >= 0 && d < 1e15 ? qint64(d) : 0;
}

bool IsControl(QChar c)
{
    const QChar::Category k = c.category();
    return k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph;
}

}  // namespace

QString PrinterMaterialBook::Clean(const QString& text, int chars)
{
    // Only the start of a long text is looked at.
    QString out = text.left(4 * chars + 16);
    for (QChar& c : out)
        if (IsControl(c)) c = QLatin1Char(' ');
    out = out.trimmed();
    if (out.size() > chars) {
        // A pair of surrogates is one character: never cut between them.
        int n = chars;
        if (out.at(n - 1).isHighSurrogate()) --n;
        out = out.left(n).trimmed();
    }
    return out;
}

PrinterMaterialBook::Change PrinterMaterialBook::Report(const std::string& config, const QString& serial,
                                                         const QVariantList& mats, const std::vector<Listed>& list)
{
    Change change;
    std::vector<Printer>& printers = m_Configs[config];
    const QString sn = Clean(serial, kSerialChars);

    std::map<int, size_t> at;   // the first position of each ID in the list
    for (size_t i = 0; i < list.size(); ++i) at.emplace(list[i].id, i);
    auto listed = [&](const Entry& e) {
        const auto it = at.find(e.id);
        return it != at.end() && list[it->second].name == e.name;
    };
    auto chosen = [&](const Entry& e) { return listed(e) && list[at.find(e.id)->second].chosen; };

    // What the list no longer holds as it was added (taken out or renamed by
    // the user, the configuration reset) is no printer's any more.
    for (Printer& p : printers) {
        const size_t had = p.mats.size();
        p.mats.erase(std::remove_if(p.mats.begin(), p.mats.end(), [&](const Entry& e) { return !listed(e); }),
                     p.mats.end());
        change.changed = change.changed || p.mats.size() != had;
    }
    std::set<int> before;
    for (const Printer& p : printers)
        for (const Entry& e : p.mats) before.insert(e.id);

    size_t self = 0;
    while (self < printers.size() && printers[self].sn != sn) ++self;
    if (self == printers.size()) {
        printers.push_back(Printer());
        printers.back().sn = sn;
    }

    // The reporting printer's materials from now on: what it reports, in
    // its order and within its share; a material chosen for an extruder
    // that it no longer reports stays for the time being.
    // Only a material whose ID a slice accepts is taken: one outside the
    // range would be offered and refuse every slice.
    std::set<int> reported;
    std::map<int, QVariantMap> records;
    std::vector<QVariantMap> valid;
    for (const QVariant& v : mats) {
        const QVariantMap pm = v.toMap();
        const QVariant idv = pm.value(QStringLiteral("Mat ID"));
        bool number = false;
        const double d = idv.toDouble(&number);
        if (!number || !InShippedRange("Mat ID", d)) {
            if (change.refused++ < kPerPrinter)
                std::printf("PrinterMaterialBook::Report() Error: the material \"%s\" of printer %s is left out: "
                            "its ID %s is not one a slice accepts\n",
                            Clean(pm.value(QStringLiteral("Mat Name")).toString(), kNameChars).toUtf8().constData(),
                            sn.toUtf8().constData(), Clean(idv.toString(), kNameChars).toUtf8().constData());
            continue;
        }
        const int id = int(d);
        valid.push_back(pm);
        reported.insert(id);
        records.emplace(id, pm);
    }
    std::fflush(stdout);
    std::vector<Entry> now;
    std::set<int> taken;
    for (const Entry& e : printers[self].mats)
        if (!reported.count(e.id) && chosen(e) && taken.insert(e.id).second) now.push_back(e);
    for (const QVariantMap& pm : valid) {
        const int id = pm.value(QStringLiteral("Mat ID")).toInt();
        const QString name = Clean(pm.value(QStringLiteral("Mat Name")).toString(), kNameChars);
        if (name.isEmpty() || !taken.insert(id).second) continue;
        const auto it = at.find(id);
        // A listed material no printer added is the program's or the user's.
        if (it != at.end() && !before.count(id)) continue;
        if (int(now.size()) >= kPerPrinter) {
            if (it == at.end()) ++change.leftOut;
            continue;
        }
        now.push_back(Entry{id, it != at.end() ? list[it->second].name : name});
    }
    auto same = [](const std::vector<Entry>& a, const std::vector<Entry>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Entry& x, const Entry& y) { return x.id == y.id && x.name == y.name; });
    };
    change.changed = change.changed || !same(printers[self].mats, now);
    printers[self].mats = std::move(now);
    printers[self].heard = ++m_Heard;

    // Room in all: the printers heard from longest ago give way first, the
    // reporting printer's new materials last; chosen materials stay.
    std::map<int, int> holders;   // ID -> printers holding it
    for (const Printer& p : printers)
        for (const Entry& e : p.mats) ++holders[e.id];
    auto drop = [&](Printer& p, size_t i) {
        const int id = p.mats[i].id;
        if (--holders[id] == 0) holders.erase(id);
        p.mats.erase(p.mats.begin() + long(i));
        change.changed = true;
    };
    std::vector<size_t> oldest;
    for (size_t k = 0; k < printers.size(); ++k)
        if (k != self) oldest.push_back(k);
    std::sort(oldest.begin(), oldest.end(), [&](size_t a, size_t b) { return printers[a].heard < printers[b].heard; });
    for (size_t k : oldest)
        for (size_t i = printers[k].mats.size(); i-- > 0 && int(holders.size()) > kInAll;)
            if (!chosen(printers[k].mats[i])) drop(printers[k], i);
    for (size_t i = printers[self].mats.size(); i-- > 0 && int(holders.size()) > kInAll;)
        if (!at.count(printers[self].mats[i].id)) {
            drop(printers[self], i);
            ++change.leftOut;
        }

    // The materials to add: the reporting printer's that the list lacks.
    for (const Entry& e : printers[self].mats) {
        if (at.count(e.id)) continue;
        QVariantMap pm = records[e.id];
        pm.insert(QStringLiteral("Mat Name"), e.name);
        change.add.append(pm);
    }

    // Only the kPrinters heard from last are remembered (the reporting
    // printer among them), besides what the others hold that is chosen;
    // printers without materials are forgotten.
    if (int(printers.size()) > kPrinters) {
        std::sort(printers.begin(), printers.end(),
                  [](const Printer& a, const Printer& b) { return a.heard > b.heard; });
        for (size_t k = kPrinters; k < printers.size(); ++k)
            for (size_t i = printers[k].mats.size(); i-- > 0;)
                if (!chosen(printers[k].mats[i])) drop(printers[k], i);
    }
    printers.erase(std::remove_if(printers.begin(), printers.end(), [](const Printer& p) { return p.mats.empty(); }),
                   printers.end());
    std::set<int> after;
    for (const Printer& p : printers)
        for (const Entry& e : p.mats) after.insert(e.id);

    for (size_t i = 0; i < list.size(); ++i) {
        const int id = list[i].id;
        if (before.count(id) && !after.count(id) && !list[i].chosen && at[id] == i) change.remove.push_back(int(i));
    }
    if (printers.empty()) m_Configs.erase(config);
    change.changed = change.changed || !change.remove.empty() || !change.add.isEmpty();
    return change;
}

int PrinterMaterialBook::Count(const std::string& config) const
{
    const auto it = m_Configs.find(config);
    if (it == m_Configs.end()) return 0;
    std::set<int> ids;
    for (const Printer& p : it->second)
        for (const Entry& e : p.mats) ids.insert(e.id);
    return int(ids.size());
}

std::vector<QString> PrinterMaterialBook::Printers(const std::string& config) const
{
    std::vector<QString> out;
    const auto it = m_Configs.find(config);
    if (it != m_Configs.end())
        for (const Printer& p : it->second) out.push_back(p.sn);
    return out;
}

void PrinterMaterialBook::Load(const QString& path)
{
    m_Configs.clear();
    m_Heard = 0;
    // A regular file only: a FIFO of this name would hold the window at
    // the first printer frame.
    QFile file(path);
    if (!OpenRegularQFile(file, QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return;
    const QJsonObject root = QJsonDocument::fromJson(file.read(kMaxFileBytes)).object();
    m_Heard = CountOf(root.value(QStringLiteral("heard")));
    const QJsonArray configs = root.value(QStringLiteral("configs")).toArray();
    for (int c = 0; c < configs.size() && c < kMaxConfigs; ++c) {
        const QJsonObject co = configs[c].toObject();
        const std::string key = co.value(QStringLiteral("config")).toString().toStdString();
        if (key.empty() || m_Configs.count(key)) continue;
        std::vector<Printer> printers;
        std::set<int> ids;
        for (const QJsonValue& pv : co.value(QStringLiteral("printers")).toArray()) {
            if (int(printers.size()) >= kPrinters) break;
            const QJsonObject po = pv.toObject();
            Printer p;
            p.sn = Clean(po.value(QStringLiteral("sn")).toString(), kSerialChars);
            p.heard = std::min(m_Heard, CountOf(po.value(QStringLiteral("heard"))));
            std::set<int> own;
            for (const QJsonValue& mv : po.value(QStringLiteral("mats")).toArray()) {
                if (int(p.mats.size()) >= kPerPrinter) break;
                const QJsonObject mo = mv.toObject();
                const QJsonValue id = mo.value(QStringLiteral("id"));
                if (!id.isDouble() || !InShippedRange("Mat ID", id.toDouble())) continue;
                const Entry e{id.toInt(), Clean(mo.value(QStringLiteral("name")).toString(), kNameChars)};
                if (e.name.isEmpty() || own.count(e.id)) continue;
                if (!ids.count(e.id) && int(ids.size()) >= kInAll) continue;
                own.insert(e.id);
                ids.insert(e.id);
                p.mats.push_back(e);
            }
            if (!p.mats.empty()) printers.push_back(std::move(p));
        }
        if (!printers.empty()) m_Configs[key] = std::move(printers);
    }
}

bool PrinterMaterialBook::Save(const QString& path, const std::function<bool(const std::string&)>& keep) const
{
    QJsonArray configs;
    for (const auto& c : m_Configs) {
        if (keep && !keep(c.first)) continue;
        QJsonArray printers;
        for (const Printer& p : c.second) {
            QJsonArray mats;
            for (const Entry& e : p.mats)
                mats.append(QJsonObject{{QStringLiteral("id"), e.id}, {QStringLiteral("name"), e.name}});
            printers.append(QJsonObject{{QStringLiteral("sn"), p.sn},
                                        {QStringLiteral("heard"), double(p.heard)},
                                        {QStringLiteral("mats"), mats}});
        }
        configs.append(QJsonObject{{QStringLiteral("config"), QString::fromStdString(c.first)},
                                   {QStringLiteral("printers"), printers}});
    }
    const QJsonObject root{{QStringLiteral("heard"), double(m_Heard)}, {QStringLiteral("configs"), configs}};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
