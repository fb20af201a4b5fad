// The parameter model's singleton, directory maps, material databases and
// view flags.
#include "settings/paramcontrol.h"

#include "files/safefile.h"
#include "files/workfolder.h"
#include "files/savejournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "base/orvassert.h"
#include "util/cfutility.h"
#include "util/dllog.h"

ParamControl* ParamControl::m_Instance = nullptr;
int ParamControl::m_InstanceCount = 0;
std::function<void(ParamControl*)> ParamControl::s_Wiring;

namespace {

// Where the temporary folder goes when the system's is missing.
const char kFallbackTemp[] = "/tmp";

// Why the temporary folder Qt names cannot hold the program's temporary
// folder, or an empty text when it can: it must be a folder other than the
// file system's root (a link to the root included: a folder made there by
// a later run as another user would sit among the system's), and its mode
// must let this user write and enter it. The mode is read rather than
// access() asked, which says yes to everything for root; access() is asked
// as well, for a file system mounted read-only.
QByteArray TempFault(const QString& temp)
{
    const QByteArray path = QFile::encodeName(temp);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) return "does not exist";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    struct stat root;
    if (::stat("/", &root) == 0 && root.st_dev == st.st_dev && root.st_ino == st.st_ino)
        return "is the file system's root";
    const auto inGroup = [](gid_t gid) {
        if (gid == ::getegid()) return true;
        const int n = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(n > 0 ? size_t(n) : 0);
        const int got = n > 0 ? ::getgroups(n, groups.data()) : 0;
        return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) != groups.begin() + std::max(got, 0);
    };
    const mode_t need = st.st_uid == ::geteuid() ? (S_IWUSR | S_IXUSR)
                        : inGroup(st.st_gid)     ? (S_IWGRP | S_IXGRP)
                                                 : (S_IWOTH | S_IXOTH);
    if ((st.st_mode & need) != need || ::access(path.constData(), W_OK | X_OK) != 0) return "is read-only";
    return QByteArray();
}

// The name of the temporary folder of this program and user. InitDir uses
// the folder only while it is the program's own and makes it readable by
// the user only, so that no other account can place or read files in it.
// When the temporary folder cannot hold it (TMPDIR names a folder that does
// not exist, the root, a file or a folder this user may not write in) the
// folder goes into /tmp, and the log says why.
QString PrivateTempDir()
{
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty()) app = "OrvVavira3";
    app.replace('/', '_');
    QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QByteArray fault = temp.isEmpty() ? QByteArray("does not exist") : TempFault(temp);
    if (!fault.isEmpty()) {
        const QByteArray named = qgetenv("TMPDIR");
        const QByteArray which = named.isEmpty() ? (temp.isEmpty() ? QByteArray("of the system") : QFile::encodeName(temp))
                                                 : named + " that TMPDIR names";
        temp = kFallbackTemp;
        DLlogFormat(LOG_WARNING, __LINE__, "InitDir", __FILE__,
                    "The temporary folder %s %s; the program's temporary folder is made in %s instead.",
                    which.constData(), fault.constData(), kFallbackTemp);
    }
    return temp + "/" + app + "-" + QString::number(static_cast<unsigned long>(getuid()));
}

}  // namespace

ParamControl::ParamControl(QObject* parent) : QObject(parent)
{
    ORV_ASSERT(!m_InstanceCount);
    m_InstanceCount = 1;
    // The flags' notices are this model's, in the order the flags give them.
    connect(&m_View, &CViewFlags::show3DChanged, this, &ParamControl::show3DChanged, Qt::DirectConnection);
    connect(&m_View, &CViewFlags::show2DChanged, this, &ParamControl::show2DChanged, Qt::DirectConnection);
    connect(&m_View, &CViewFlags::showPickParamChanged, this, &ParamControl::showPickParamChanged,
            Qt::DirectConnection);
    connect(&m_View, &CViewFlags::editModeChanged, this, &ParamControl::editModeChanged, Qt::DirectConnection);
    m_View.SetNozzleCountSource([this] { return getNozzleNum(); });
    // The configuration manager's lines are this model's.
    connect(&m_CfgManager, &ConfigManager::signal_Prompt, this, &ParamControl::signal_Prompt,
            Qt::DirectConnection);
    m_CfgManager.SetDocAccess([this] { return m_CurView.Doc(); });
    // So are the material databases' (a failed export).
    for (Materials* m : {&m_Materials, &m_Materials_d, &m_Materials_h})
        connect(m, &Materials::signal_Prompt, this, &ParamControl::signal_Prompt, Qt::DirectConnection);
}

ParamControl::~ParamControl()
{
    if (m_Instance == this) m_Instance = nullptr;
    m_InstanceCount = 0;
}

void ParamControl::ReleaseInstance()
{
    delete m_Instance;
}

ParamControl* ParamControl::Instance()
{
    if (!m_Instance) {
        m_Instance = new ParamControl(nullptr);
        if (s_Wiring) s_Wiring(m_Instance);
    }
    if (m_Instance->m_Dirs.empty()) {
        m_Instance->InitDir();
        m_Instance->InitMatDef();
        m_Instance->m_CfgManager.InitConfig();
        m_Instance->__UpdateMatchStatus();
    }
    return m_Instance;
}

void ParamControl::SetWiring(std::function<void(ParamControl*)> wire)
{
    s_Wiring = std::move(wire);
    if (m_Instance && s_Wiring) s_Wiring(m_Instance);
}

void ParamControl::SetView(CurrentView view)
{
    m_CurView = std::move(view);
}

CDataDoc* ParamControl::CurDoc() const
{
    CDataDoc* doc = m_CurView.Doc();
    ORV_ASSERT(doc);
    return doc;
}

CRenderBase* ParamControl::CurRender() const
{
    CRenderBase* render = m_CurView.Render();
    ORV_ASSERT(render);
    return render;
}

QString ParamControl::GetDir(const QString& key) const
{
    auto it = m_Dirs.find(key);
    return it == m_Dirs.end() ? QString() : it->second;
}

void ParamControl::InitDir()
{
    m_Dirs["Home"] = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    m_Dirs["Exe"] = QCoreApplication::applicationDirPath();
    m_Dirs["ExeData"] = m_Dirs["Exe"] + "/Data";
    m_Dirs["Temp"] = PrivateTempDir();
    m_Dirs["Data"] = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    m_Dirs["Config"] = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    m_Dirs["Data/Video"] = m_Dirs["Data"] + "/" + "Data/Video";
    m_Dirs["Data/Banner"] = m_Dirs["Data"] + "/" + "Data/Banner";
    m_Dirs["Temp_Task"] = m_Dirs["Home"] + "/" + "Temp_Task";
    m_Dirs["AMF"] = m_Dirs["Temp_Task"] + "/" + "AMF";

    // A task folder that is a link leads to a folder of the user's (one
    // that is no folder at all is not the program's either): nothing is
    // made or removed there, and the work folder of AMF archives is the
    // program's own private one in the temporary folder. So it is when that
    // work folder in a task folder of the program's is not the program's.
    const auto foreign = [](const QString& path) {
        const QFileInfo info(path);
        return info.isSymLink() || (info.exists() && !info.isDir());
    };
    const bool taskForeign = foreign(m_Dirs["Temp_Task"]);

    // Saves killed before they renamed their temporary file left it behind;
    // what the program's own folders hold of them goes now.
    for (const char* key : {"Data", "Config", "Data/Video", "Data/Banner", "Temp_Task"}) {
        if (taskForeign && std::strcmp(key, "Temp_Task") == 0) continue;
        CreateDir(m_Dirs[key]);
        CSafeFile::RemoveLeftovers(ConvertFileName(m_Dirs[key]));
    }
    CSafeFile::RemoveLeftovers(ConvertFileName(m_Dirs["Data"] + "/Lang"));
    // The temporary folder and the work folder of AMF archives are used
    // only while they are the program's own (see OpenPrivateFolder); in the
    // place of one that is not, a fresh one is made. Both stay open while
    // the program runs, and the work folder is made and opened in the open
    // folder it lives in, never through its path looked up again.
    CreateDir(QFileInfo(m_Dirs["Temp"]).path());
    const int tempFd = ClaimWorkFolder("Temp", m_TempFolder, nullptr);
    if (tempFd >= 0) {
        (void)fchmod(tempFd, 0700);
        CSafeFile::RemoveLeftoversAt(tempFd);
    }
    std::string why;
    int amfFd = taskForeign ? -1 : m_AmfFolder.Claim(ConvertFileName(m_Dirs["Temp_Task"]), "AMF", false, &why);
    if (amfFd < 0 && !taskForeign)
        DLlogFormat(LOG_WARNING, __LINE__, "InitDir", __FILE__,
                    "The work folder %s is not the program's own (%s); archives are unpacked in %s instead.",
                    ConvertFileName(m_Dirs["AMF"]).c_str(), why.c_str(),
                    ConvertFileName(m_Dirs["Temp"] + "/AMF").c_str());
    if (amfFd < 0) {
        m_Dirs["AMF"] = m_Dirs["Temp"] + "/" + "AMF";
        // Never made through a temporary folder that is not the program's.
        if (tempFd >= 0)
            amfFd = ClaimWorkFolder("AMF", m_AmfFolder, &m_TempFolder);
        else
            m_AmfFolder.Release();
    }
    if (amfFd >= 0) CSafeFile::RemoveLeftoversAt(amfFd);
    for (const int fd : {tempFd, amfFd})
        if (fd >= 0) ::close(fd);

    // Print files that earlier runs saved into the task folder are shown by
    // no one now, unless another instance of the program runs: they go then,
    // except a file on the recent-file list (only what the program noted
    // writing there, and never through a link).
    const QStringList recent =
        QSettings().value(QStringLiteral("ORV3.config/recentFilePath")).toString().split(QLatin1Char('*'));
    m_TaskFolder.Join(m_Dirs["Temp_Task"], recent);
    // Project folders whose save was killed while it replaced them get
    // their whole folder back; the saves note them here while they run.
    // A journal that is none of theirs is set aside and named in the log.
    CSaveJournal::SetDir(ConvertFileName(m_Dirs["Data"]));
    std::vector<std::string> setAside, recovered;
    CSaveJournal::Recover(&setAside, &recovered);
    for (const std::string& line : recovered)
        DLlogFormat(LOG_WARNING, __LINE__, "InitDir", __FILE__, "%s", line.c_str());
    for (const std::string& line : setAside)
        DLlogFormat(LOG_WARNING, __LINE__, "InitDir", __FILE__, "%s", line.c_str());

    m_UserDirs["Model"] = m_Dirs["Home"];
    m_UserDirs["Config"] = m_Dirs["Home"];
    CreateDir(m_UserDirs["Model"]);
    CreateDir(m_UserDirs["Config"]);

    QString tove;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        if (QFileInfo::exists(dir + "/Tove.app")) {
            tove = dir + "/Tove.app";
            break;
        }
    }
    m_Dirs["Tove"] = tove;
}

int ParamControl::ClaimWorkFolder(const char* key, CWorkFolder& folder, CWorkFolder* parent)
{
    const std::string was = ConvertFileName(m_Dirs[key]);
    std::string why;
    const int fd = parent ? folder.Claim(*parent, SavePathName(was), true, &why)
                          : folder.Claim(SavePathDir(was), SavePathName(was), true, &why);
    const std::string path = folder.Path();
    if (!path.empty() && path != was) {
        m_Dirs[key] = ConvertStdString(path);
        DLlogFormat(LOG_WARNING, __LINE__, "InitDir", __FILE__,
                    "The folder %s is not the program's own (%s); the program works in %s instead.", was.c_str(),
                    why.c_str(), path.c_str());
    }
    if (fd < 0)
        DLlogFormat(LOG_WARNING, __LINE__, "InitDir", __FILE__,
                    "No private work folder could be made in place of %s; nothing is swept there.", was.c_str());
    return fd;
}

void ParamControl::InitMatDef()
{
    m_Materials.importMaterials(m_Dirs["ExeData"] + "/" + "vendor.fmd", true);
    m_Materials_d.importMaterials(m_Dirs["ExeData"] + "/" + "vendor_d.fmd", true);
    m_Materials_h.importMaterials(m_Dirs["ExeData"] + "/" + "vendor_h.fmd", true);
    // The user's own databases are checked first; a damaged one is left
    // out and named in the start-up message.
    m_MatProblems.clear();
    const std::pair<Materials*, const char*> user[] = {
        {&m_Materials, "user.fmd"}, {&m_Materials_d, "user_d.fmd"}, {&m_Materials_h, "user_h.fmd"}};
    for (const auto& u : user) {
        const QString problem = u.first->ImportUserDatabase(m_Dirs["Data"] + "/" + u.second);
        if (!problem.isEmpty()) m_MatProblems << problem;
    }
}

QStringList ParamControl::StartProblems() const
{
    return m_MatProblems + m_CfgManager.StartProblems();
}

bool ParamControl::OnGuiThread() const
{
    return QThread::currentThread() == thread();
}

ParamItem* ParamControl::FindItem(ParamTree& cfg, const QString& key, const char* caller)
{
    ParamItem* item = cfg.GetItem(key.toUtf8().toStdString());
    if (!item) std::printf("%s() Error: no item %s\n", caller, key.toUtf8().constData());
    return item;
}

// ---- View flags ----------------------------------------------------------

void ParamControl::setShow3D(int v)
{
    m_View.SetShow3D(v);
}

void ParamControl::setShow2D(int v)
{
    m_View.SetShow2D(v);
}

void ParamControl::setShowPickParam(int v)
{
    m_View.SetShowPickParam(v);
}

void ParamControl::setMatchParam(int v)
{
    m_nMatchParam = v;
    emit matchParamChanged(v);
}

void ParamControl::setUIModel(int nAdvanced)
{
    m_View.SetAdvanced(nAdvanced != 0);
}

void ParamControl::setCurConfig(int nEntityID, int nIdx)
{
    m_CfgManager.SetCurConfig(nEntityID, nIdx);
}

QVariantList ParamControl::getGenConfigList()
{
    return m_CfgManager.GetGenConfigList();
}
