// The print configurations: the application default, the user's general
// configurations (one ".conf" file each in the user data folder, listed by
// key) and the choice of the configuration the settings panels edit, with
// its base copy (what "modified" is measured against) and cancel copy (what
// Cancel returns to).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <map>
#include <string>

#include "settings/paramtree.h"

class CDataDoc;

class ConfigManager : public QObject {
    Q_OBJECT
public:
    explicit ConfigManager(QObject* parent = nullptr);
    ~ConfigManager() override;

    // The document whose entities' configurations SetCurConfig may choose,
    // as its owner hands it over; it gives null while there is none.
    void SetDocAccess(std::function<CDataDoc*()> doc) { m_DocAccess = std::move(doc); }

    // Result codes besides 0 (success), -1 and -2 of the single operations:
    // a key that cannot name a file in the data folder.
    enum { kBadKey = -3 };

    // Reads the default and the user's configurations and makes "default"
    // current. -1 when no general configuration with items results (neither
    // the application default nor a user "default.conf" could be read).
    int InitConfig();
    void SetCurConfig(int nEntityID, int nIdx);
    ParamTree& GetCurConfig();
    ParamTree& GetBaseConfig() { return m_BaseConfig; }
    ParamTree& GetCancelConfig() { return m_CancelConfig; }
    const ParamTree& GetDefaultConfig() const { return m_DefaultConfig; }
    // 0; -3 for a key that cannot name a file; -1 when the configuration
    // would be empty (no readable default), with nothing changed.
    int SetGeneralConfig(QString cfgName);
    ParamTree& GetGeneralConfig();
    std::string GetCurGeneralKey() const { return m_CurGeneralKey; }
    void UpdateBaseCancelByCurrent();
    void ResetCurrentByCancel();
    int ResetConfig();
    int ExportCurConfig(QString fileName);
    int SaveCurGeneralCfg();
    bool IsCurGeneralConfig() const { return m_CurEntityID < 0; }
    bool IsCurSubConfig() const { return m_CurEntityID >= 0 && m_CurSubIdx >= 0; }
    int CurEntityID() const { return m_CurEntityID; }
    int CurSubIdx() const { return m_CurSubIdx; }
    int CopyConfig(std::string src, std::string newCfg, std::string desc);
    int DeleteConfig(std::string cfgKey);
    int ImportConfig(std::string newKey, std::string desc, QString filePath);
    int ExportConfig(std::string cfgKey, QString filePath);
    void SetCfgDesc(std::string cfgKey, std::string desc);
    std::string GetCfgDesc(std::string cfgKey);
    static void SetCfgDesc(ParamTree& config, std::string desc);
    static std::string GetCfgDesc(const ParamTree& config);
    int GetCfgVer(std::string cfgKey);
    static int GetCfgVer(const ParamTree& config);
    QVariantList GetGenConfigList() const;
    bool HasConfig(const std::string& key) const { return m_Configs.count(key) != 0; }

    // Reads a configuration file into the tree. A file older than the
    // default, or lacking items of it, is laid over a copy of the default in
    // memory (the file is never rewritten). 0 or -1.
    int ReadConfig(ParamTree& tree, QString path, bool bDefault);
    // Why the last failed ReadConfig failed, as a sentence.
    QString LastReadError() const { return m_LastReadError; }
    // The user's configuration files that could not be listed, each a
    // sentence naming the file and the reason.
    QStringList StartProblems() const { return m_StartProblems; }
    void GetConfigsInDataFolder();
    void ResetBaseConfig();
    QString GetGenCfgFilePath(const std::string& key) const;
    int SaveGenCfg(const std::string& key);
    int Reset2AppDefault();
    static int SaveConfig(ParamTree& tree, QString path);

    // Whether the key can serve as a file name in the data folder: not
    // empty, no "/", "\\", "..", leading dot or control character.
    static bool IsValidKey(const std::string& key);

signals:
    // A line for the user: the text and its level (0 information .. 3
    // error), as the window's prompt shows it.
    void signal_Prompt(QString prompt, int nType);

private:
    void Prompt(const QString& text, int level) { emit signal_Prompt(text, level); }
    // The document of the edited entity; asserts that there is one.
    CDataDoc* Doc() const;

    std::function<CDataDoc*()> m_DocAccess;
    std::map<std::string, ParamTree> m_Configs;
    std::string m_CurGeneralKey;
    QString m_LastReadError;
    QStringList m_StartProblems;
    int m_CurEntityID = -1;
    int m_CurSubIdx = -1;
    ParamTree m_BaseConfig;
    ParamTree m_CancelConfig;
    ParamTree m_DefaultConfig;
    // Handed out by GetCurConfig when the edited entity no longer exists.
    ParamTree m_NoConfig;
};

// Keeps the option lists of "E1 Mat", "E2 Mat" and "E3 Mat" equal to the
// material names of "Mat Name", each keeping its chosen material by name.
void ApplyMatForExtruder(ParamTree& tree);
