// What a document takes from the program around it instead of reaching
// for it: its folders, the general configuration, the unit of mesh files,
// the extruder count and purge tower, the translations, and taking over a
// project's general configuration. Whoever makes a document hands it a
// context (the hub hands one that reads the parameter model and the
// translation tables); a document made without one uses CDocDefaults.
//
// Builds call GeneralConfig, Dir and Translator from their worker threads.
#pragma once

#include <QString>

#include <mutex>

#include "settings/paramtree.h"
#include "util/TextTranslator.h"

class CWorkFolder;

class CDocContext {
public:
    enum Folder {
        Dir_ExeData,    // shipped data: fill pattern, plates, axis gizmo, purge towers
        Dir_UserData,   // the user's own data: plates of his printers
        Dir_Task,       // print files of builds and merges
        Dir_Amf,        // compressed AMF files are unpacked here
        Dir_UserModel,  // merged meshes are named here
    };

    virtual ~CDocContext() = default;

    virtual QString Dir(Folder folder) = 0;
    // The folder the program keeps open for that folder, made again when it
    // was removed (the work folder of AMF archives); null: the path Dir
    // gives serves as it is.
    virtual CWorkFolder* KeptFolder(Folder) { return nullptr; }
    // The configuration every entity's main configuration follows.
    virtual ParamTree& GeneralConfig() = 0;
    // Mesh files are in inches (read at 25.4 mm the unit).
    virtual bool InchUnits() = 0;
    virtual int NozzleCount() = 0;
    // The purge tower a model loaded for two extruders gets: "LPurgeTower",
    // "HexagonPurgeTower" (made by a command) or a mesh file.
    virtual QString PurgeTowerPath() = 0;
    // Takes the configuration file over under that key and description
    // (replacing one of that key) and makes it the general configuration.
    virtual void ImportGeneralConfig(const QString& file, const QString& key, const QString& desc) = 0;
    virtual TextTranslator& Translator() = 0;
};

// A context for a document on its own (tools, tests): the program's folders
// (the shipped data beside the executable, the task folder under the home
// folder), a general configuration of its own read from the shipped
// default.conf on first use, millimetres, the extruders that configuration
// enables, the shipped purge tower and texts left untranslated. Every value
// can be set; a folder set to a path is used as it is.
class CDocDefaults : public CDocContext {
public:
    QString Dir(Folder folder) override;
    ParamTree& GeneralConfig() override;
    bool InchUnits() override { return m_bInch; }
    int NozzleCount() override;
    QString PurgeTowerPath() override;
    void ImportGeneralConfig(const QString& file, const QString& key, const QString& desc) override;
    TextTranslator& Translator() override { return m_Texts; }

    void SetDir(Folder folder, const QString& path) { m_Dirs[folder] = path; }

    bool m_bInch = false;
    // Empty: the shipped tower.
    QString m_strPurgeTower;

private:
    QString m_Dirs[Dir_UserModel + 1];
    ParamTree m_General;
    std::once_flag m_GeneralRead;
    TextTranslator m_Texts;
};
