// The defaults of a document on its own.
#include "document/DocContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "util/cfutility.h"

QString CDocDefaults::Dir(Folder folder)
{
    // A path set through SetDir wins; setting an empty one brings the default back.
    if (!m_Dirs[folder].isEmpty()) return m_Dirs[folder];
    const QString home = QDir::homePath();
    switch (folder) {
    case Dir_ExeData:
        return QCoreApplication::applicationDirPath() + "/Data";
    case Dir_UserData:
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    case Dir_Task:
        return home + "/Temp_Task";
    case Dir_Amf:
        // Asks Dir again, so a task folder set to /tmp/t moves this one to /tmp/t/AMF.
        return Dir(Dir_Task) + "/AMF";
    case Dir_UserModel:
        return home;
    }
    return QString();
}

ParamTree& CDocDefaults::GeneralConfig()
{
    // Read once; a configuration set meanwhile stays.
    std::call_once(m_GeneralRead, [this] {
        if (!m_General.m_Root.empty()) return;
        ParamTree tree;
        // A file that yields nothing leaves m_General empty, and as the once flag is spent by
        // then, later calls do not try again.
        if (tree.ParseFile(ConvertFileName(Dir(Dir_ExeData) + "/default.conf")) > 0) m_General = std::move(tree);
    });
    return m_General;
}

int CDocDefaults::NozzleCount()
{
    // The extruders the configuration switches on, as the parameter model
    // counts them.
    const ParamTree& cfg = GeneralConfig();
    int n = 0;
    for (const char* key : {"Extruder 1", "Extruder 2", "Extruder 3"}) {
        int v = 0;
        const ParamItem* it = cfg.GetItem(key);
        // A missing key or a value not readable as an integer counts as off: 1, 0 and no third key
        // give 1.
        if (it && it->GetCurIntValue(v) && v != 0) ++n;
    }
    return n;
}

QString CDocDefaults::PurgeTowerPath()
{
    return m_strPurgeTower.isEmpty() ? Dir(Dir_ExeData) + "/PurgeTower_1.stl" : m_strPurgeTower;
}

void CDocDefaults::ImportGeneralConfig(const QString& file, const QString&, const QString&)
{
    ParamTree tree;
    // A file that does not parse leaves the configuration in use untouched; key and description
    // play no part here.
    if (tree.ParseFile(ConvertFileName(file)) > 0 && !tree.m_Root.empty()) GeneralConfig() = std::move(tree);
}
