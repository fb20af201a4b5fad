// The settings panel's configuration operations: OK, Cancel, Reset, Apply,
// merging, replacing and exporting, value sets, and the general
// configurations of the configuration manager dialog.
#include <cstdio>

#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "settings/paramcheck.h"
#include "settings/paramcontrol.h"

// Runs one button of the settings panel and returns the configuration manager's result, negative
// on failure; Cancel and an unlisted type return 0. setGeneralItemIntValue also comes here, with
// Apply, to save its change.
int ParamControl::configOperate(int type)
{
    int r = 0;
    switch (type) {
    case OK:
        r = m_CfgManager.ExportCurConfig("");
        if (r < 0) Prompt("  Error: can't save config to file", 0);
        m_CfgManager.SetCurConfig(-1, -1);
        break;
    case Cancel:
        m_CfgManager.ResetCurrentByCancel();
        if (m_CfgManager.IsCurGeneralConfig()) UICmd("setmachine");
        break;
    case Reset:
        r = m_CfgManager.ResetConfig();
        if (r < 0) Prompt(LangTrans::Instance()->Trans_Code(-7002), 3);
        else Prompt(LangTrans::Instance()->Trans_QStr("Reset parameters to default"), 2);
        if (m_CfgManager.IsCurGeneralConfig()) UICmd("setmachine");
        break;
    case Apply:
        r = m_CfgManager.ExportCurConfig("");
        if (r < 0) Prompt("  Error: can't save config to file", 0);
        m_CfgManager.UpdateBaseCancelByCurrent();
        break;
    default:
        break;
    }
    // This has to follow the switch, because the cases above may change which configuration is
    // current or what it holds. The match does nothing unless the general configuration is
    // current, and the tree is told last so that it shows the values the match has written.
    __UpdateMatchStatus();
    UICmd("paramtree update");
    return r;
}

int ParamControl::saveCurConfig(QString fileName)
{
    return m_CfgManager.ExportCurConfig(fileName);
}

// Reads the file into a tree of its own and touches the current configuration only after both the
// parse and the check have passed, so a refused file leaves it as it was. On false the reason is
// in m_ImportError, which importOrExportOperation shows. nAdded is written only when merging.
bool ParamControl::ImportParam(bool bMerge, std::string path, int& nAdded)
{
    ParamTree other;
    std::string why;
    // Zero is refused like a negative result; when the parser gives no reason, the user is told
    // that the file holds no settings.
    if (other.ParseFile(path, &why) <= 0) {
        m_ImportError = why.empty() ? QString("It holds no settings.") : QString::fromStdString(why);
        return false;
    }
    // Checked as every configuration that comes in: a file with a value no
    // build takes changes nothing; what is taken carries the defaults the
    // check put in place of values that are no number.
    std::vector<std::string> lines;
    if (CheckIncomingSettings(other, &lines) == SETTINGS_ERR_RANGE) {
        m_ImportError = QString::fromStdString(SettingsLinesText(lines));
        return false;
    }
    ParamTree& cur = m_CfgManager.GetCurConfig();
    if (bMerge) nAdded = cur.MergeValueByOtherTree(other);
    else cur.ReplaceValueByOtherTree(other, false, false, false);
    return true;
}

bool ParamControl::ExportParam(OperatValueType type, std::string path)
{
    const ParamTree& cur = m_CfgManager.GetCurConfig();
    ParamTree out;
    if (type >= OPT_ExportAll) {
        out = cur;
    } else {
        // Each type stands four bits above the one before: 4 gives section 1, 5 gives 16, 6 gives
        // 256 and 7 gives 4096. A type below 4 would make the shift count negative, which C++
        // leaves undefined; importOrExportOperation passes only 4 to 8.
        int id = 1 << (4 * (type - 4));
        if (!cur.GetSection(id, out)) {
            Prompt(QString("Can't get config section: %1").arg(id), 0);
            return false;
        }
    }
    return out.WriteToFile(path) == 0;
}

int ParamControl::importOrExportOperation(int optIndex, QString path)
{
    std::string file = ConvertQString(URL2FileName(path));
    if (optIndex >= 4 && optIndex <= 8) {
        ParamTree probe;
        // The section is looked up here first so that a missing one brings a single message; left
        // to ExportParam, it would bring that message and then the one about the file. Index 8
        // asks for no section, so its id of 0 is not used.
        const int id = optIndex < 8 ? 1 << (4 * (optIndex - 4)) : 0;
        if (optIndex < 8 && !m_CfgManager.GetCurConfig().GetSection(id, probe)) {
            Prompt(QString("Can't get config section: %1").arg(id), 0);
            return 0;
        }
        if (!ExportParam(static_cast<OperatValueType>(optIndex), file)) {
            Prompt("Can't export config to file: " + path, 0);
            return 0;
        }
        return 1;
    }
    if (optIndex == OPT_Replace || optIndex == OPT_Merge) {
        int added = 0;
        bool merge = optIndex == OPT_Merge;
        bool ok = ImportParam(merge, file, added);
        UICmd("paramtree update");
        if (!ok) {
            Prompt((merge ? "Can't load or merge config file:" : "Can't load or replace config file:") + path, 0);
            Prompt("Can't open file:" + URL2FileName(path) + " : " + m_ImportError, 3);
            return 0;
        }
        if (merge) Prompt(QString("Merge config file:%1, add %2 items").arg(path).arg(added), 0);
        else Prompt(QString("Replace config with file:%1").arg(path), 0);
        return 1;
    }
    Prompt(LangTrans::Instance()->Trans_Code(-7004), 3);
    return 0;
}

// Copies the set copyName of the list des under a new name and selects the copy. It relies on
// CopySet adding the new set at the end, as back() and the last index below both point there.
bool ParamControl::copyItemSet(QString copyName, QString newName, QString des)
{
    if (!m_CfgManager.IsCurGeneralConfig()) {
        std::printf("copyItemSet() Error: parameter sets are copied in the general parameters only\n");
        return false;
    }
    ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    ParamItem* item = FindItem(cfg, des, "copyItemSet");
    if (!item) return false;
    bool ok = item->CopySet(copyName.toUtf8().toStdString(), newName.toUtf8().toStdString());
    const bool mat = des == "Mat Name";
    if (ok && mat) {
        ParamItem* ids = cfg.GetItem("Mat ID");
        // The copied material would otherwise carry the ID of its source. It gets one of its own,
        // because FindMatchedMatParam looks materials up by ID and could not tell two entries with
        // the same one apart.
        if (ids && !ids->nValues.empty()) ids->nValues.back() = NewMatID(newName.toUtf8().toStdString());
    }
    if (mat) ApplyMatForExtruder(cfg);
    if (ok) item->nValues[0] = static_cast<int>(item->strValues.size()) - 1;
    return ok;
}

// Unlike the overload above, this one takes the material's numbers, its ID included, from the map,
// accepts a source name that is not listed, and does not select the new set itself.
bool ParamControl::copyItemSet(QString copyName, QString newName, QString des, QMap<QString, QVariant> values)
{
    if (!m_CfgManager.IsCurGeneralConfig()) {
        std::printf("copyItemSet() Error: parameter sets are copied in the general parameters only\n");
        return false;
    }
    ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    ParamItem* item = FindItem(cfg, des, "copyItemSet");
    if (!item) return false;
    std::string src = copyName.toUtf8().toStdString();
    bool listed = false;
    for (const std::string& n : item->strValues) listed = listed || n == src;
    // An unlisted source falls back to the first set: with PLA and ABS listed, asking for PETG
    // copies PLA. With an empty list the name goes to CopySet unchanged.
    if (!listed && !item->strValues.empty()) src = item->strValues.front();
    bool ok = item->CopySet(src, newName.toUtf8().toStdString());
    if (ok && des == "Mat Name") {
        // A value the map lacks stays the copied material's: a printer's
        // report may carry no more than the ID and the name.
        for (const char* n : {"Mat ID", "Mat Temp", "Platform Temp"}) {
            ParamItem* it = cfg.GetItem(n);
            if (it && !it->nValues.empty() && values.contains(n)) it->nValues.back() = values.value(n).toInt();
        }
        for (const char* n : {"Shrink X", "Shrink Y", "Shrink Z", "Mat Density", "Mat Speed Ratio"}) {
            ParamItem* it = cfg.GetItem(n);
            if (it && !it->dValues.empty() && values.contains(n)) it->dValues.back() = values.value(n).toDouble();
        }
        ApplyMatForExtruder(cfg);
    }
    return ok;
}

bool ParamControl::removeItemSet(QString des, int nIdx)
{
    if (!m_CfgManager.IsCurGeneralConfig()) {
        std::printf("removeItemSet() Error: parameter sets are removed in the general parameters only\n");
        return false;
    }
    ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    ParamItem* item = FindItem(cfg, des, "removeItemSet");
    if (!item) return false;
    bool ok = item->RemoveSet(nIdx);
    if (des == "Mat Name") ApplyMatForExtruder(cfg);
    // Whatever was selected before, the last remaining set is selected now: four sets less one
    // give index 2.
    if (ok) item->nValues[0] = static_cast<int>(item->strValues.size()) - 1;
    return ok;
}

void ParamControl::setGeneralConfig(QString cfgName)
{
    if (m_CfgManager.SetGeneralConfig(cfgName) < 0) return;
    // The match writes values into the configuration, so it comes before the copies are renewed;
    // in the other order IsItemChanged would report those values as changes.
    __UpdateMatchStatus();
    // The panel's copies follow the newly selected (and matched)
    // configuration, so that Cancel never brings the old one back into the
    // new.
    if (m_CfgManager.IsCurGeneralConfig()) m_CfgManager.ResetBaseConfig();
    UICmd("setmachine");
}

void ParamControl::GeneralConfigReplaced()
{
    // As when a configuration is chosen in the window: the match, the
    // panel's copies, the platform, the top bar and the settings panel
    // follow it; the printer now is the configuration's own, not a
    // connected one.
    __UpdateMatchStatus();
    if (m_CfgManager.IsCurGeneralConfig()) m_CfgManager.ResetBaseConfig();
    UICmd("setmachine");
    UICmd("config_update");
    UICmd("paramtree update");
}

QString ParamControl::getCurGenConfigKey()
{
    return ConvertStdString(m_CfgManager.GetCurGeneralKey());
}

int ParamControl::copyConfig(QString cfgKey, QString newKey, QString desc)
{
    return m_CfgManager.CopyConfig(ConvertQString(cfgKey), ConvertQString(newKey), ConvertQString(desc));
}

int ParamControl::importConfig(QString filePath, QString newKey, QString desc)
{
    QString local = URL2FileName(filePath);
    int r = m_CfgManager.ImportConfig(ConvertQString(newKey), ConvertQString(desc), local);
    if (r < 0) Prompt(QString("Load config %1, return: %2").arg(local).arg(r), 2);
    // What the user sees: the file and why it was not taken.
    if (r == -1) Prompt("Can't open file:" + local + " : " + m_CfgManager.LastReadError(), 3);
    else if (r == -2) Prompt("Can't open file:" + local + " : A configuration named \"" + newKey + "\" exists already.", 3);
    return r;
}

int ParamControl::deleteConfig(QString cfgKey)
{
    std::string key = ConvertQString(cfgKey);
    // Compared before the deletion, since the manager may have made another configuration current
    // afterwards.
    bool current = key == m_CfgManager.GetCurGeneralKey();
    int r = m_CfgManager.DeleteConfig(key);
    if (r == 0) {
        __UpdateMatchStatus();
        // The copies are renewed only when the current configuration was the one deleted. Deleting
        // another one leaves them alone, so changes not yet applied still show as modified.
        if (current && m_CfgManager.IsCurGeneralConfig()) m_CfgManager.ResetBaseConfig();
        UICmd("setmachine");
    }
    return r;
}

int ParamControl::exportConfig(QString cfgKey, QString filePath)
{
    return m_CfgManager.ExportConfig(ConvertQString(cfgKey), URL2FileName(filePath));
}

void ParamControl::saveGeneralConfig()
{
    m_CfgManager.SaveCurGeneralCfg();
}
