// The printers the printer-connection application reports, and taking over
// the current printer's setup into the general configuration.
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <set>

#include "printer/PrinterClient.h"
#include "util/cfutility.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"

// Asking for the serial can also change it: once the connection application is no longer reported
// as launched, the stored serial is cleared and stays empty until setCurPrinter stores another.
QString ParamControl::GetCurPrinterSN()
{
    if (!toveLaunched()) m_strCurPrinterSN.clear();
    return m_strCurPrinterSN;
}

// Without a client the answer depends on the text alone: an empty serial or the literal
// "undefined" gives -1, anything else gives 2.
int ParamControl::checkPrinterConnect(QString sn)
{
    if (!m_pPrinterClient) return sn.isEmpty() || sn == "undefined" ? -1 : 2;
    return m_pPrinterClient->PrinterLinkState(sn);
}

QVariantList ParamControl::getPrinterList()
{
    return m_pPrinterClient ? m_pPrinterClient->GetPrinterList() : QVariantList();
}

bool ParamControl::toveLaunched()
{
    return m_pPrinterClient && m_pPrinterClient->IsToveLaunched();
}

void ParamControl::setTovePath(QString path)
{
    m_Dirs["Tove"] = URL2FileName(path);
}

void ParamControl::setCurPrinter(QString sn)
{
    // The printer client calls this from the thread that handles the
    // connection application's messages; the configuration is changed on
    // the thread that owns the model.
    if (!OnGuiThread()) {
        // The lambda keeps its own copy of sn because the queued call runs after this one has
        // returned.
        QMetaObject::invokeMethod(this, [this, sn] { setCurPrinter(sn); }, Qt::QueuedConnection);
        return;
    }
    // The client must switch first, since getCurPrinterInfo reads whatever printer the client
    // holds as current. A serial the client refuses is emptied, so the previous serial is dropped
    // too.
    bool found = m_pPrinterClient && m_pPrinterClient->SetCurPrinter(sn);
    if (found) getCurPrinterInfo();
    else sn.clear();
    m_strCurPrinterSN = sn;
}

// Besides returning the client's map, this writes the printer's setup into the general
// configuration. Without a client every number reads as 0, and the steps below still run with
// those zeros.
QVariantMap ParamControl::getCurPrinterInfo()
{
    QVariantMap info = m_pPrinterClient ? m_pPrinterClient->GetCurPrinterInfo() : QVariantMap();
    int n = info["nozzleNumber"].toInt();
    int m1 = info["mat1"].toInt();
    int m2 = info["mat2"].toInt();
    int t = info["typeID"].toInt();
    double d = info["nozzleDia"].toDouble();

    setItemIntValue("Extruder 1", 1);
    // One nozzle, or none reported, gives 0; two give 1. The lower bound of 1 keeps a count of 0
    // from storing -1.
    setItemIntValue("Extruder 2", std::max(n, 1) - 1);
    // The text must equal a list entry exactly, so 0.4 is written as "0.4mm".
    QString dia = QString::number(d, 'f', 1) + "mm";
    // With any other nozzle count the second extruder keeps its material.
    if (n == 2) UpdateCurPrinterInfoIntValue("E2 Mat", "Mat ID", m2);
    UpdateCurPrinterInfoIntValue("E1 Mat", "Mat ID", m1);
    UpdateCurPrinterInfoStrValue("E1 Dia", "E1 Dia", dia);
    // A reported type equal to the current Model ID leaves the model selection untouched.
    if (GetIntParam(m_CfgManager.GetGeneralConfig(), "Model ID", -1) != t)
        UpdateCurPrinterInfoIntValue("Model Name", "Model ID", t);
    return info;
}

// Turns a reported value into a selection by storing the index of its first match in listKey's
// values under key. With values 10, 20, 30 a report of 20 stores 1. A value not in the list
// changes nothing and prints nothing.
void ParamControl::UpdateCurPrinterInfoIntValue(QString key, QString listKey, int nValue)
{
    const ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    const ParamItem* list = cfg.GetItem(listKey.toUtf8().toStdString());
    if (!list) {
        std::printf("UpdateCurPrinterInfoIntValue() Error: no item %s\n", listKey.toUtf8().constData());
        return;
    }
    for (size_t i = 0; i < list->nValues.size(); ++i)
        if (list->nValues[i] == nValue) {
            // Returning right after the setter also means that list, which points into the
            // configuration, is not read again once that has changed.
            setGeneralItemIntValue(key, static_cast<int>(i));
            return;
        }
}

// The same lookup for text: the UTF-8 bytes must match in full, including case.
void ParamControl::UpdateCurPrinterInfoStrValue(QString key, QString listKey, QString strValue)
{
    const ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    const ParamItem* list = cfg.GetItem(listKey.toUtf8().toStdString());
    if (!list) {
        std::printf("UpdateCurPrinterInfoStrValue() Error: no item %s\n", listKey.toUtf8().constData());
        return;
    }
    std::string v = strValue.toUtf8().toStdString();
    for (size_t i = 0; i < list->strValues.size(); ++i)
        if (list->strValues[i] == v) {
            setGeneralItemIntValue(key, static_cast<int>(i));
            return;
        }
}

// An empty result means there is no data directory; InsterPrinterMaterials then skips saving.
QString ParamControl::PrinterMaterialsPath() const
{
    const QString data = GetDir("Data");
    return data.isEmpty() ? QString() : data + "/printer_materials.json";
}

// Brings the material list in line with what a printer reports: m_PrinterMats compares the report
// with the present list and answers which entries to remove and which to add. An empty report
// returns early, so it removes nothing.
void ParamControl::InsterPrinterMaterials(QList<QVariant> mats, QString sn)
{
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(this, [this, mats, sn] { InsterPrinterMaterials(mats, sn); },
                                  Qt::QueuedConnection);
        return;
    }
    if (mats.isEmpty()) return;
    if (!m_CfgManager.IsCurGeneralConfig()) {
        std::printf("InsterPrinterMaterials() Error: printer materials join the general parameters only\n");
        return;
    }
    ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    ParamItem* names = FindItem(cfg, "Mat Name", "InsterPrinterMaterials");
    // Only read here, hence the const lookup; names is changed below and needs the mutable one.
    const ParamItem* ids = static_cast<const ParamTree&>(cfg).GetItem("Mat ID");
    if (!names || !ids) return;
    std::set<std::string> chosen;
    for (const char* key : {"E1 Mat", "E2 Mat", "E3 Mat"}) {
        const ParamItem* item = static_cast<const ParamTree&>(cfg).GetItem(key);
        std::string name;
        if (item && item->GetCurStrValue(name)) chosen.insert(name);
    }
    std::vector<PrinterMaterialBook::Listed> list;
    for (size_t i = 0; i < names->strValues.size(); ++i) {
        const std::string& name = names->strValues[i];
        // Entries are pushed in the order of names, so a position in list is also a position
        // there. A name beyond the end of the id list gets id 0.
        list.push_back({i < ids->nValues.size() ? ids->nValues[i] : 0, QString::fromStdString(name),
                        chosen.count(name) != 0});
    }

    const QString file = PrinterMaterialsPath();
    // The book is loaded again only when the path changes; between reports it keeps its state in
    // memory.
    if (file != m_PrinterMatsFile) {
        m_PrinterMats.Load(file);
        m_PrinterMatsFile = file;
    }
    const PrinterMaterialBook::Change change = m_PrinterMats.Report(m_CfgManager.GetCurGeneralKey(), sn, mats, list);
    if (change.leftOut > 0) {
        const QByteArray printer = PrinterMaterialBook::Clean(sn, PrinterMaterialBook::kSerialChars).toUtf8();
        std::printf("InsterPrinterMaterials() %d materials of printer %s left out: a printer adds at most %d, all "
                    "printers together %d\n",
                    change.leftOut, printer.constData(), PrinterMaterialBook::kPerPrinter, PrinterMaterialBook::kInAll);
    }

    // The materials the printers no longer hold go first, from the back;
    // the panel keeps its material by name.
    if (!change.remove.empty()) {
        // The name is taken before any removal, because the stored index may point to another
        // material afterwards.
        std::string current;
        names->GetCurStrValue(current);
        // Going from the highest index down keeps the remaining ones valid: with 1 and 4 to
        // remove, taking 1 first would move the entry at 4 to 3. This relies on change.remove
        // being in ascending order.
        for (auto it = change.remove.rbegin(); it != change.remove.rend(); ++it) names->RemoveSet(*it);
        // If the selected material was at 5 and entry 2 went, it is found at 4. If it was itself
        // removed, the selection falls back to 0.
        const auto kept = std::find(names->strValues.begin(), names->strValues.end(), current);
        if (!names->nValues.empty())
            names->nValues[0] = kept == names->strValues.end() ? 0 : int(kept - names->strValues.begin());
        ApplyMatForExtruder(cfg);
    }
    // Additions follow the removals, whose indices were worked out on the list as it stood before.
    // Each new material is copied from the "ABS" set.
    for (const QVariant& v : change.add) {
        const QVariantMap pm = v.toMap();
        copyItemSet("ABS", pm["Mat Name"].toString(), "Mat Name", pm);
    }
    // The error is printed only when a save was tried and failed; with no path the changes stay in
    // memory.
    if (change.changed && !file.isEmpty() &&
        !m_PrinterMats.Save(file, [this](const std::string& key) { return m_CfgManager.HasConfig(key); }))
        std::printf("InsterPrinterMaterials() Error: can't write %s\n", file.toUtf8().constData());
    std::fflush(stdout);
}

// The item's value is an index into getMatList, valid from 0 to size - 1. A missing item, an item
// without a current value or an index outside that range gives an empty map.
QVariantMap ParamControl::getCurrentMaterialInfo(QString key)
{
    const ParamTree& cfg = m_CfgManager.GetCurConfig();
    const ParamItem* item = cfg.GetItem(key.toUtf8().toStdString());
    int idx = 0;
    if (!item || !item->GetCurIntValue(idx)) return QVariantMap();
    QVariantList mats = getMatList();
    if (idx < 0 || idx >= mats.size()) {
        std::printf("getCurrentMaterialInfo() Error: material %d of %s is not in the list\n", idx,
                    key.toUtf8().constData());
        return QVariantMap();
    }
    return mats[idx].toMap();
}
