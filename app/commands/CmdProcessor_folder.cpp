// Handlers of the folder, calibration and material-file words:
// "clearfolder", "openfolder", "loadcali", "fmds" and "fmdd".
#include "commands/CmdProcessor.h"
#include "util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "document/CDataDoc.h"
#include "commands/CUIBinder.h"
#include "util/PlatformShell.h"
#include "util/TaskFolder.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"
#include "settings/materials/Materials.h"

namespace {

// Folders no command may empty or show.
bool IsProtectedKey(const QString& key)
{
    return key == QLatin1String("Exe") || key == QLatin1String("ExeData") || key == QLatin1String("Home") ||
           key == QLatin1String("Tove");
}

// Installs a user material database: the chosen file is read once, checked
// to be a database this program reads, and those very bytes replace the
// target through a temporary file. A refused or failed install is reported
// with the file and the reason, and leaves the target as it was.
void InstallMaterialFile(const QString& from, const QString& to)
{
    QString reason;
    QByteArray bytes;
    QFile src(from);
    const QFileInfo info(from);
    if (!info.exists())
        reason = QStringLiteral("The file does not exist.");
    else if (!info.isFile())
        reason = QStringLiteral("It is not a file.");
    else if (info.size() > Materials::kMaxDatabaseBytes)
        reason = QStringLiteral("The file is larger than %1 MB, more than a material database holds.")
                     .arg(Materials::kMaxDatabaseBytes >> 20);
    else
        OpenRegularQFile(src, QIODevice::ReadOnly, &reason);
    if (reason.isEmpty()) {
        // One byte past the bound shows a file that grew since its size was
        // taken.
        bytes = src.read(Materials::kMaxDatabaseBytes + 1);
        if (src.error() != QFileDevice::NoError)
            reason = QStringLiteral("The file cannot be read: ") + src.errorString();
        else
            Materials::CheckDatabase(bytes, &reason);
    }
    if (reason.isEmpty()) {
        QSaveFile out(to);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            reason = QStringLiteral("The user material database %1 cannot be written: ").arg(to) + out.errorString();
            out.cancelWriting();
        }
    }
    if (!reason.isEmpty())
        CUIBinder::Instance()->PushPrompt(
            LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't open file")) + QStringLiteral(":") + from +
                QStringLiteral(" : ") + reason,
            3);
}

}  // namespace

QString CmdProcessor::NamedFolder(const QString& word, const QString& args)
{
    const QStringList parts = SplitAtFirstSpace(args);
    const QString& scope = parts.at(0);
    const QString& key = parts.at(1);
    ParamControl* pc = ParamControl::Instance();
    std::map<QString, QString> dirs;
    if (scope == QLatin1String("s"))
        dirs = pc->m_Dirs;
    else if (scope == QLatin1String("u"))
        dirs = pc->m_UserDirs;
    else {
        RefuseArg(word, QStringLiteral("unknown scope"));
        return QString();
    }
    if (IsProtectedKey(key)) {
        RefuseArg(word, QStringLiteral("protected folder"));
        return QString();
    }
    const auto it = dirs.find(key);
    if (it == dirs.end()) {
        RefuseArg(word, QStringLiteral("unknown folder"));
        return QString();
    }
    const QString path = it->second;
    for (const char* k : {"Home", "Exe", "ExeData"}) {
        const auto sys = pc->m_Dirs.find(QString::fromLatin1(k));
        if (sys != pc->m_Dirs.end() && sys->second == path) {
            RefuseArg(word, QStringLiteral("protected folder"));
            return QString();
        }
    }
    // An empty path is handed on: the caller reports it.
    return path.isEmpty() ? QStringLiteral("") : path;
}

void CmdProcessor::ClearFolder(QString args)
{
    const QString path = NamedFolder(QStringLiteral("clearfolder"), args);
    if (path.isNull())
        return;
    if (path.isEmpty()) {
        CUIBinder::Instance()->PushPrompt(
            LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't remove folder")) + QStringLiteral(" : ") + path,
            3);
        return;
    }
    // A folder named by a link leads to a folder of the user's (the task
    // folder linked to their own, say): nothing is removed through it.
    const QFileInfo info(path);
    if (info.isSymLink()) {
        CUIBinder::Instance()->PushPrompt(
            LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't remove folder")) + QStringLiteral(" : ") + path +
                QStringLiteral(" : It is a link to ") + info.symLinkTarget() +
                QStringLiteral("; nothing is removed through a link."),
            3);
        return;
    }
    if (info.isDir()) {
        RemoveDir(path, false);
        // The record of what the program wrote there goes with the files.
        CTaskFolderLock::ForgetRemoved(path);
        // The work folder of AMF archives, when it was among them, is made
        // again: archives opened later are unpacked there.
        const QString amf = ParamControl::Instance()->GetDir(QStringLiteral("AMF"));
        if (amf.startsWith(path + QLatin1Char('/')) && !QFileInfo::exists(amf))
            CreateDir(amf);
    }
}

void CmdProcessor::OpenFolder(QString args)
{
    const QStringList parts = SplitAtFirstSpace(args);
    if (parts.at(0) == QLatin1String("f")) {
        // The path is taken as it is and handed over as one argument.
        if (parts.at(1).isEmpty()) {
            RefuseArg(QStringLiteral("openfolder"), QStringLiteral("no file"));
            return;
        }
        m_pShell->RevealFile(parts.at(1));
        return;
    }
    const QString path = NamedFolder(QStringLiteral("openfolder"), args);
    if (path.isNull())
        return;
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        CUIBinder::Instance()->PushPrompt(LangTrans::Instance()->Trans_Code(-207, path), 3);
        return;
    }
    m_pShell->OpenFolder(path);
}

void CmdProcessor::LoadCali(QString)
{
    // Not a file of the user's: no recent-file entry; the menu's "layout"
    // that follows refreshes the model list.
    if (CDataDoc* doc = CurDoc())
        doc->LoadModel(ParamControl::Instance()->GetDir(QStringLiteral("ExeData")) +
                       QStringLiteral("/Calibrate_v1.STL"));
}

void CmdProcessor::UserFmdS(QString args)
{
    if (args.isEmpty()) {
        OpenFile(QStringLiteral("fmds"));
        return;
    }
    InstallMaterialFile(URL2FileName(args),
                        ParamControl::Instance()->GetDir(QStringLiteral("Data")) + QStringLiteral("/user.fmd"));
}

void CmdProcessor::UserFmdD(QString args)
{
    if (args.isEmpty()) {
        OpenFile(QStringLiteral("fmdd"));
        return;
    }
    InstallMaterialFile(URL2FileName(args),
                        ParamControl::Instance()->GetDir(QStringLiteral("Data")) + QStringLiteral("/user_d.fmd"));
}
