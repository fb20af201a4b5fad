#include "settings/ConfigManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <cstdio>
#include <set>

#include "document/CDataDoc.h"
#include "base/orvassert.h"
#include "settings/paramcheck.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"

namespace {

const char* const kSaveError = "  Error: can't save config to file";

QString Dir(const char* key)
{
    return ParamControl::Instance()->GetDir(key);
}

// The root item with the lowest section id, or null for an empty tree.
const ParamItem* FirstRoot(const ParamTree& tree)
{
    if (tree.m_Root.empty()) return nullptr;
    return &tree.m_Root.begin()->second;
}

ParamItem* FirstRootMutable(ParamTree& tree)
{
    if (tree.m_Root.empty()) return nullptr;
    return &tree.m_Root.begin()->second;
}

// Whether every item of the reference tree has a namesake in the tree.
bool HasAllItems(const ParamTree& tree, const ParamTree& reference)
{
    std::vector<const ParamItem*> mine, theirs;
    tree.BuildItemVec(mine);
    reference.BuildItemVec(theirs);
    std::set<std::string> names;
    for (const ParamItem* it : mine) names.insert(it->Desc);
    for (const ParamItem* it : theirs)
        if (!names.count(it->Desc)) return false;
    return true;
}

// The default with the tree's values laid over it; the tree keeps its
// description and takes the default's version.
void RebuildFromDefault(ParamTree& tree, const ParamTree& def, bool keepLongerList)
{
    std::string desc = ConfigManager::GetCfgDesc(tree);
    ParamTree rebuilt(def);
    rebuilt.ReplaceValueByOtherTree(tree, false, false, keepLongerList);
    tree = rebuilt;
    ConfigManager::SetCfgDesc(tree, desc);
    if (ParamItem* root = FirstRootMutable(tree)) root->Ver = ConfigManager::GetCfgVer(def);
}

}  // namespace

ConfigManager::ConfigManager(QObject* parent) : QObject(parent) {}

ConfigManager::~ConfigManager() = default;

bool ConfigManager::IsValidKey(const std::string& key)
{
    if (key.empty() || key[0] == '.') return false;
    if (key.find('/') != std::string::npos || key.find('\\') != std::string::npos ||
        key.find("..") != std::string::npos)
        return false;
    for (unsigned char c : key)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

int ConfigManager::InitConfig()
{
    QString defPath = Dir("ExeData") + "/" + "default.conf";
    if (ReadConfig(m_DefaultConfig, defPath, true) < 0)
        Prompt(LangTrans::Instance()->Trans_QStr("Error! Can't load app's default config file"), 0);
    GetConfigsInDataFolder();
    int r = SetGeneralConfig("default");
    m_CurEntityID = -1;
    m_CurSubIdx = -1;
    ResetBaseConfig();
    return r < 0 ? -1 : 0;
}

int ConfigManager::ReadConfig(ParamTree& tree, QString path, bool bDefault)
{
    ParamTree read;
    std::string why;
    if (read.ParseFile(ConvertFileName(path), &why) <= 0) {
        m_LastReadError = why.empty() ? QString("It holds no settings.") : QString::fromStdString(why);
        Prompt("Error! Can't read config file: " + path, 2);
        return -1;
    }
    tree = read;
    if (bDefault) return 0;

    int u = GetCfgVer(tree);
    int d = GetCfgVer(m_DefaultConfig);
    if (u < d) {
        Prompt(QString("Config version(%1) is too low, Upgrade to default version(%2)").arg(u).arg(d),
               2);
        RebuildFromDefault(tree, m_DefaultConfig, true);
    } else if (!m_DefaultConfig.m_Root.empty() && !HasAllItems(tree, m_DefaultConfig)) {
        std::printf("ReadConfig() %s lacks items of the default; laid over the default\n",
                    ConvertFileName(path).c_str());
        std::string desc = GetCfgDesc(tree);
        int ver = u;
        ParamTree rebuilt(m_DefaultConfig);
        rebuilt.ReplaceValueByOtherTree(tree, false, false, true);
        tree = rebuilt;
        SetCfgDesc(tree, desc);
        if (ParamItem* root = FirstRootMutable(tree)) root->Ver = ver;
    }
    return 0;
}

void ConfigManager::GetConfigsInDataFolder()
{
    QString dataDir = Dir("Data");
    QDir dir(dataDir);
    const QStringList names =
        dir.entryList(QStringList() << "*.conf", QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : names) {
        QString path = dataDir + "/" + name;
        // Only the exact suffix; keys that could not be written back again
        // are not listed.
        if (!name.endsWith(".conf")) continue;
        std::string key = ConvertQString(QFileInfo(name).completeBaseName());
        if (!IsValidKey(key) || GetGenCfgFilePath(key) != path) continue;
        if (ReadConfig(m_Configs[key], path, false) < 0) {
            m_Configs.erase(key);
            // Saves of this key would write over the damaged file: the
            // user's bytes move aside first.
            const QString aside = MoveDamagedAside(path);
            if (!aside.isEmpty())
                m_StartProblems << QString("The print configuration %1 cannot be used: %2 It is left out; the damaged "
                                           "file is kept as %3.")
                                       .arg(path, m_LastReadError, aside);
            else
                m_StartProblems << QString("The print configuration %1 cannot be used: %2 It is left out.")
                                       .arg(path, m_LastReadError);
        }
    }
}

QString ConfigManager::GetGenCfgFilePath(const std::string& key) const
{
    return Dir("Data") + "/" + ConvertStdString(key) + ".conf";
}

int ConfigManager::SetGeneralConfig(QString cfgName)
{
    std::string key = ConvertQString(cfgName);
    if (!IsValidKey(key)) {
        Prompt("Invalid config name: " + cfgName, 2);
        return kBadKey;
    }
    bool inserted = false;
    if (!m_Configs.count(key)) {
        inserted = true;
        ParamTree& entry = m_Configs[key];
        if (ReadConfig(entry, GetGenCfgFilePath(key), false) < 0) entry = m_DefaultConfig;
    }
    ParamTree& cfg = m_Configs[key];
    if (cfg.m_Root.empty()) {
        // Nothing to edit: neither the file nor the default could be read.
        std::printf("SetGeneralConfig() Error: no configuration for %s\n", key.c_str());
        if (inserted) m_Configs.erase(key);
        return -1;
    }
    m_CurGeneralKey = key;

    int d = GetCfgVer(m_DefaultConfig);
    if (d >= 0 && GetCfgVer(cfg) < d) {
        RebuildFromDefault(cfg, m_DefaultConfig, false);
        if (SaveGenCfg(key) < 0) Prompt(kSaveError, 2);
    }
    ApplyMatForExtruder(cfg);
    return 0;
}

ParamTree& ConfigManager::GetGeneralConfig()
{
    if (m_CurGeneralKey.empty()) {
        // No general configuration could be made at start-up.
        m_NoConfig = ParamTree();
        return m_NoConfig;
    }
    return m_Configs[m_CurGeneralKey];
}

CDataDoc* ConfigManager::Doc() const
{
    CDataDoc* doc = m_DocAccess ? m_DocAccess() : nullptr;
    ORV_ASSERT(doc);
    return doc;
}

void ConfigManager::SetCurConfig(int nEntityID, int nIdx)
{
    m_CurEntityID = nEntityID;
    m_CurSubIdx = nIdx;
    ResetBaseConfig();
}

ParamTree& ConfigManager::GetCurConfig()
{
    if (m_CurEntityID < 0) return GetGeneralConfig();
    CDataDoc* doc = Doc();
    ParamTree* tree = m_CurSubIdx < 0 ? doc->GetEntityCurMainConfig(m_CurEntityID)
                                      : doc->GetEntitySubConfig(m_CurEntityID, m_CurSubIdx);
    if (!tree) {
        std::printf("GetCurConfig() Error: entity %d has no configuration\n", m_CurEntityID);
        m_NoConfig = ParamTree();
        return m_NoConfig;
    }
    return *tree;
}

void ConfigManager::ResetBaseConfig()
{
    if (m_CurEntityID < 0 || m_CurSubIdx < 0) {
        m_BaseConfig = GetGeneralConfig();
    } else {
        ParamTree* main = Doc()->GetEntityCurMainConfig(m_CurEntityID);
        m_BaseConfig = main ? *main : ParamTree();
    }
    ParamTree& cur = GetCurConfig();
    if (&cur != &m_CancelConfig) m_CancelConfig = cur;
}

void ConfigManager::UpdateBaseCancelByCurrent()
{
    ParamTree& cur = GetCurConfig();
    if (&cur != &m_BaseConfig) m_BaseConfig = cur;
    m_CancelConfig = m_BaseConfig;
}

void ConfigManager::ResetCurrentByCancel()
{
    ParamTree& cur = GetCurConfig();
    if (&cur != &m_CancelConfig) cur = m_CancelConfig;
}

int ConfigManager::Reset2AppDefault()
{
    if (!m_DefaultConfig.SetItemIntValue("Matched Print Set", 1))
        std::printf("Reset2AppDefault() the default has no \"Matched Print Set\"\n");
    ParamTree& cfg = GetGeneralConfig();
    cfg = m_DefaultConfig;
    ApplyMatForExtruder(cfg);
    int r = SaveGenCfg(m_CurGeneralKey);
    if (r < 0) Prompt("Can't save default parameters to file:" + GetGenCfgFilePath(m_CurGeneralKey), 0);
    m_BaseConfig = m_DefaultConfig;
    m_CancelConfig = m_DefaultConfig;
    return r;
}

int ConfigManager::ResetConfig()
{
    if (m_CurEntityID < 0) {
        Reset2AppDefault();
        return 0;
    }
    ParamTree& cur = GetCurConfig();
    if (cur.m_Root.empty()) {
        Prompt("Can't find current config @ Reset!", 2);
        return -1;
    }
    cur = ParamTree();
    return 0;
}

int ConfigManager::ExportCurConfig(QString fileName)
{
    if (fileName.isEmpty()) {
        if (m_CurEntityID >= 0) return 0;
        return SaveGenCfg(m_CurGeneralKey);
    }
    return GetCurConfig().WriteToFile(ConvertFileName(fileName)) == 0 ? 0 : -1;
}

int ConfigManager::SaveGenCfg(const std::string& key)
{
    auto it = m_Configs.find(key);
    if (it == m_Configs.end() || !IsValidKey(key)) return -1;
    return it->second.WriteToFile(ConvertFileName(GetGenCfgFilePath(key))) == 0 ? 0 : -1;
}

int ConfigManager::SaveCurGeneralCfg()
{
    return SaveGenCfg(m_CurGeneralKey);
}

int ConfigManager::SaveConfig(ParamTree& tree, QString path)
{
    return tree.WriteToFile(ConvertFileName(path)) == 0 ? 0 : -1;
}

int ConfigManager::CopyConfig(std::string src, std::string newCfg, std::string desc)
{
    auto it = m_Configs.find(src);
    if (it == m_Configs.end()) return -1;
    if (!IsValidKey(newCfg)) {
        Prompt("Invalid config name: " + ConvertStdString(newCfg), 2);
        return kBadKey;
    }
    if (m_Configs.count(newCfg)) return -2;
    ParamTree copy(it->second);
    SetCfgDesc(copy, desc);
    m_Configs[newCfg] = copy;
    if (SaveGenCfg(newCfg) < 0) Prompt(kSaveError, 2);
    return 0;
}

int ConfigManager::DeleteConfig(std::string cfgKey)
{
    if (cfgKey == "default" || !m_Configs.count(cfgKey)) return -1;
    if (cfgKey == m_CurGeneralKey) SetGeneralConfig("default");
    QString path = GetGenCfgFilePath(cfgKey);
    m_Configs.erase(cfgKey);
    QFile::remove(path);
    return 0;
}

int ConfigManager::ImportConfig(std::string newKey, std::string desc, QString filePath)
{
    if (!IsValidKey(newKey)) {
        Prompt("Invalid config name: " + ConvertStdString(newKey), 2);
        return kBadKey;
    }
    if (m_Configs.count(newKey)) return -2;
    ParamTree& entry = m_Configs[newKey];
    if (ReadConfig(entry, filePath, false) < 0) {
        m_Configs.erase(newKey);
        return -1;
    }
    // A value no build would take (a number outside its range, an ID beyond
    // the 32-bit range or no whole number among them) is named here, where
    // the file comes in, and the file is not taken: kept, it would be stored
    // in a form that no longer shows the number and refuse every build made
    // with it. What is taken is stored with the defaults the check put in
    // place of values that are no number.
    std::vector<std::string> lines;
    if (CheckIncomingSettings(entry, &lines) == SETTINGS_ERR_RANGE) {
        m_LastReadError = QString::fromStdString(SettingsLinesText(lines));
        Prompt("Error! The config file holds values out of their range: " + filePath, 2);
        m_Configs.erase(newKey);
        return -1;
    }
    SetCfgDesc(entry, desc);
    if (SaveGenCfg(newKey) < 0) Prompt(kSaveError, 2);
    return 0;
}

int ConfigManager::ExportConfig(std::string cfgKey, QString filePath)
{
    auto it = m_Configs.find(cfgKey);
    if (it == m_Configs.end()) return -1;
    return it->second.WriteToFile(ConvertFileName(filePath)) == 0 ? 0 : -1;
}

void ConfigManager::SetCfgDesc(std::string cfgKey, std::string desc)
{
    auto it = m_Configs.find(cfgKey);
    if (it != m_Configs.end()) SetCfgDesc(it->second, desc);
}

std::string ConfigManager::GetCfgDesc(std::string cfgKey)
{
    auto it = m_Configs.find(cfgKey);
    return it == m_Configs.end() ? std::string() : GetCfgDesc(it->second);
}

void ConfigManager::SetCfgDesc(ParamTree& config, std::string desc)
{
    if (ParamItem* root = FirstRootMutable(config)) root->Tip = desc;
}

std::string ConfigManager::GetCfgDesc(const ParamTree& config)
{
    const ParamItem* root = FirstRoot(config);
    return root ? root->Tip : std::string();
}

int ConfigManager::GetCfgVer(std::string cfgKey)
{
    auto it = m_Configs.find(cfgKey);
    return it == m_Configs.end() ? -1 : GetCfgVer(it->second);
}

int ConfigManager::GetCfgVer(const ParamTree& config)
{
    const ParamItem* root = FirstRoot(config);
    return root ? root->Ver : -1;
}

QVariantList ConfigManager::GetGenConfigList() const
{
    QVariantList list;
    for (const auto& kv : m_Configs) {
        QVariantMap m;
        m["name"] = ConvertStdString(kv.first);
        m["desc"] = ConvertStdString(GetCfgDesc(kv.second));
        m["bCur"] = kv.first == m_CurGeneralKey;
        m["ver"] = GetCfgVer(kv.second);
        list.append(m);
    }
    return list;
}

void ApplyMatForExtruder(ParamTree& tree)
{
    const ParamTree& ctree = tree;
    const ParamItem* mat = ctree.GetItem("Mat Name");
    if (!mat) return;
    const std::vector<std::string> names = mat->strValues;
    for (const char* key : {"E1 Mat", "E2 Mat", "E3 Mat"}) {
        const ParamItem* item = ctree.GetItem(key);
        std::string cur;
        if (!item || !item->GetCurStrValue(cur)) continue;
        int pos = -1;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == cur) {
                pos = static_cast<int>(i);
                break;
            }
        ParamItem* w = tree.GetItem(key);
        w->strValues = names;
        if (w->nValues.empty()) w->nValues.push_back(pos);
        else w->nValues[0] = pos;
    }
}
