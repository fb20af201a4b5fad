// The program's work folders at start: the temporary folder and the work
// folder of AMF archives are used only while they are the program's own. A
// link to a folder of the user's, a folder another user made first under the
// name and one others may write in are left exactly as they are (entries,
// bytes, modes, owners), and the work goes to a fresh private folder, which
// the log names. The work folder of AMF archives is made in the open
// temporary folder and made again when it is removed while the program runs;
// the save journal's recovery removes a killed save's own temporaries only.
// Each case runs with a private TMPDIR.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/safefile.h"
#include "files/workfolder.h"
#include "document/CDataDoc.h"
#include "foldertree.h"
#include "pcfixture.h"

namespace {

using orvtest::DeadPid;
using orvtest::Said;
using orvtest::Tree;



// TMPDIR for as long as it lives.
class PrivateTmpDir {
public:
    PrivateTmpDir() : m_Had(qEnvironmentVariableIsSet("TMPDIR")), m_Was(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", m_Dir.path().toUtf8());
    }
    ~PrivateTmpDir()
    {
        if (m_Had)
            qputenv("TMPDIR", m_Was);
        else
            qunsetenv("TMPDIR");
    }
    QString path() const { return m_Dir.path(); }
    // The program's temporary folder by its name.
    QString Temp() const
    {
        return path() + "/" + QCoreApplication::applicationName() + "-" + QString::number(::getuid());
    }

private:
    QTemporaryDir m_Dir;
    bool m_Had;
    QByteArray m_Was;
};

const char kTetra[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"millimeter\"><object id=\"0\"><mesh><vertices>"
    "<vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>"
    "<vertex><coordinates><x>10</x><y>0</y><z>0</z></coordinates></vertex>"
    "<vertex><coordinates><x>0</x><y>10</y><z>0</z></coordinates></vertex>"
    "<vertex><coordinates><x>0</x><y>0</y><z>10</z></coordinates></vertex>"
    "</vertices><volume>"
    "<triangle><v1>0</v1><v2>2</v2><v3>1</v3></triangle><triangle><v1>0</v1><v2>1</v2><v3>3</v3></triangle>"
    "<triangle><v1>1</v1><v2>2</v2><v3>3</v3></triangle><triangle><v1>0</v1><v2>3</v2><v3>2</v3></triangle>"
    "</volume></mesh></object></amf>\n";

bool WriteZippedAmf(const QString& path)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    zip_source_t* src = zip_source_buffer(z, kTetra, sizeof kTetra - 1, 0);
    if (!src || zip_file_add(z, "model.amf", src, ZIP_FL_OVERWRITE) < 0) {
        if (src) zip_source_free(src);
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

// The user's folder with files named as temporaries of killed saves and a
// model of the user's own, mode 755.
void FillUsersFolder(const QString& dir, pid_t dead)
{
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString d = QString::number(dead);
    for (const QString& name : {".keep." + d + "-1", ".part.amf." + d + "-1", QString("model.amf")})
        ASSERT_TRUE(orvtest::WriteBytes(dir + "/" + name, "the user's " + name.toUtf8()));
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
}


bool IsPrivateFolderOfOurs(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The task folder made a link to a folder of the user's for as long as it
// lives, so that the work folder of AMF archives is the one in the
// temporary folder.
class LinkedTaskFolder {
public:
    LinkedTaskFolder(const QString& task, const QString& to) : m_Task(task)
    {
        EXPECT_TRUE(QDir().mkpath(to));
        EXPECT_TRUE(QDir(task).removeRecursively());
        EXPECT_TRUE(QFile::link(to, task));
    }
    ~LinkedTaskFolder()
    {
        QFile::remove(m_Task);
        QDir().mkpath(m_Task);
    }

private:
    QString m_Task;
};

// What the claim hook swaps: the folder, when the work folder is claimed
// in it, goes aside and a link to another folder takes its place.
QString s_SwapFolder, s_SwapLinkTo;

void SwapFolderForLink(const std::string& parent)
{
    if (QString::fromStdString(parent) != s_SwapFolder) return;
    CWorkFolder::SetClaimHook(nullptr);
    const QByteArray folder = QFile::encodeName(s_SwapFolder);
    EXPECT_EQ(::rename(folder.constData(), (folder + ".aside").constData()), 0);
    EXPECT_EQ(::symlink(QFile::encodeName(s_SwapLinkTo).constData(), folder.constData()), 0);
}

}  // namespace

// The temporary folder's name leads somewhere that is not the program's:
// nothing there is swept or chmodded, and the program works in a fresh
// private folder beside the name, which the log names.
TEST_F(PcTest, ATemporaryFolderThatIsNotTheProgramsOwnIsLeftAsItIs)
{
    const pid_t dead = DeadPid();
    ASSERT_GT(dead, 0);
    struct Case {
        const char* name;
        std::function<void(const QString& temp, const QString& users)> make;
        const char* why;
    };
    // Made first under the name, holding files as the user's folder does.
    const auto made = [dead](const QString& temp, uid_t uid, gid_t gid, mode_t mode) {
        FillUsersFolder(temp, dead);
        ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), uid, gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), mode), 0);
    };
    const Case cases[] = {
        {"a link to a folder of the user's",
         [](const QString& temp, const QString& users) { ASSERT_TRUE(QFile::link(users, temp)); }, "it is a link"},
        {"made first by another user", [&](const QString& temp, const QString&) { made(temp, 65534, 65534, 0777); },
         "it belongs to another user"},
        {"the user's, others may write in it",
         [&](const QString& temp, const QString&) { made(temp, ::geteuid(), ::getegid(), 0777); },
         "others may write in it"},
        {"the user's, another group may write in it",
         [&](const QString& temp, const QString&) { made(temp, ::geteuid(), 65534, 0770); },
         "others may write in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateTmpDir tmp;
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString users = home.path() + "/mine", temp = tmp.Temp();
        FillUsersFolder(users, dead);
        c.make(temp, users);
        const QStringList before = Tree(users) + Tree(temp);

        testing::internal::CaptureStdout();
        pc->InitDir();
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ((Tree(users) + Tree(temp)).join('\n').toStdString(), before.join('\n').toStdString());
        // The work went to a fresh folder of the program's own beside it.
        const QString work = pc->GetDir("Temp");
        EXPECT_TRUE(work.startsWith(temp + "-")) << work.toStdString();
        EXPECT_TRUE(IsPrivateFolderOfOurs(work)) << work.toStdString();
        EXPECT_NE(out.find("The folder " + temp.toStdString() + " is not the program's own (" + c.why +
                           "); the program works in " + work.toStdString() + " instead."),
                  std::string::npos)
            << out;
        // The work folder of AMF archives stays in the task folder.
        EXPECT_EQ(pc->GetDir("AMF"), pc->GetDir("Home") + "/Temp_Task/AMF");
    }
    // A folder of the program's own under the name serves again.
    PrivateTmpDir tmp;
    pc->InitDir();
    EXPECT_EQ(pc->GetDir("Temp"), tmp.Temp());
    EXPECT_TRUE(IsPrivateFolderOfOurs(tmp.Temp()));
}

// TMPDIR names a folder that does not exist, and Qt gives no temporary
// location: the program's temporary folder goes into /tmp, which the log
// says, and nothing is made at the file system's root or where TMPDIR
// points.
TEST_F(PcTest, ATemporaryFolderThatDoesNotExistGivesWayToTmp)
{
    PrivateTmpDir tmp;
    const QString gone = tmp.path() + "/gone";
    qputenv("TMPDIR", QFile::encodeName(gone));
    const QString name = QFileInfo(tmp.Temp()).fileName(), atRoot = "/" + name, inTmp = "/tmp/" + name;
    const auto exists = [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    };
    const bool hadAtRoot = exists(atRoot), hadInTmp = exists(inTmp);
    const QStringList before = Tree(tmp.path());

    testing::internal::CaptureStdout();
    pc->InitDir();
    const std::string out = testing::internal::GetCapturedStdout();

    const bool madeAtRoot = !hadAtRoot && exists(atRoot);
    if (madeAtRoot) QDir(atRoot).removeRecursively();
    EXPECT_FALSE(madeAtRoot) << "made " << atRoot.toStdString();
    EXPECT_EQ(pc->GetDir("Temp").toStdString(), inTmp.toStdString());
    EXPECT_TRUE(IsPrivateFolderOfOurs(inTmp));
    EXPECT_EQ(Said(out, "The temporary folder "), "The temporary folder " + gone.toStdString() +
                                                      " that TMPDIR names does not exist; the program's temporary "
                                                      "folder is made in /tmp instead.\n");
    EXPECT_EQ(Tree(tmp.path()).join('\n').toStdString(), before.join('\n').toStdString());
    // The folder is named after this test process alone.
    if (!hadInTmp) QDir(inTmp).removeRecursively();
}

// TMPDIR names something that cannot hold the program's temporary folder:
// the file system's root or a link to it (the folder would sit among the
// system's), a file, a FIFO, or a folder whose mode lets the user not write
// in it (decided by the mode, as root may write anywhere). Each gives way to
// /tmp with a line saying why, as a missing folder does: nothing is made at
// the root or where TMPDIR points, and compressed models unpack in the work
// folder made there. A writable folder and a link to one still serve.
TEST_F(PcTest, ATemporaryFolderThatCannotHoldTheProgramsGivesWayToTmp)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString name = QCoreApplication::applicationName() + "-" + QString::number(::getuid());
    const QString atRoot = "/" + name, inTmp = "/tmp/" + name;
    const auto exists = [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    };
    const bool hadAtRoot = exists(atRoot), hadInTmp = exists(inTmp);
    const QString zipped = home.path() + "/model.amf";
    ASSERT_TRUE(WriteZippedAmf(zipped));
    // The task folder is a link, so that compressed models unpack in the
    // temporary folder's work folder.
    const QString task = pc->GetDir("Home") + "/Temp_Task";
    LinkedTaskFolder linked(task, home.path() + "/prints");

    struct Case {
        const char* name;
        std::function<QString(const QString& dir)> make;   // returns TMPDIR
        const char* why;                                   // empty: TMPDIR serves
    };
    const Case cases[] = {
        {"the root", [](const QString&) { return QString("/"); }, "is the file system's root"},
        {"the root with a slash more", [](const QString&) { return QString("//"); }, "is the file system's root"},
        {"a link to the root",
         [](const QString& dir) {
             EXPECT_TRUE(QFile::link("/", dir + "/root"));
             return dir + "/root";
         },
         "is the file system's root"},
        {"a file",
         [](const QString& dir) {
             EXPECT_TRUE(orvtest::WriteBytes(dir + "/file", "the user's file"));
             return dir + "/file";
         },
         "is not a folder"},
        {"a FIFO",
         [](const QString& dir) {
             EXPECT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
             return dir + "/fifo";
         },
         "is not a folder"},
        {"a folder of the user's without write permission",
         [](const QString& dir) {
             EXPECT_TRUE(QDir().mkpath(dir + "/ro"));
             EXPECT_EQ(::chmod(QFile::encodeName(dir + "/ro").constData(), 0555), 0);
             return dir + "/ro";
         },
         "is read-only"},
        {"a folder of the user's others may only read",
         [](const QString& dir) {
             EXPECT_TRUE(QDir().mkpath(dir + "/ro2"));
             EXPECT_EQ(::chmod(QFile::encodeName(dir + "/ro2").constData(), 0577), 0);
             return dir + "/ro2";
         },
         "is read-only"},
        {"a folder of another user's", [](const QString& dir) {
             EXPECT_TRUE(QDir().mkpath(dir + "/theirs"));
             EXPECT_EQ(::chown(QFile::encodeName(dir + "/theirs").constData(), 65534, 65534), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(dir + "/theirs").constData(), 0755), 0);
             return dir + "/theirs";
         },
         "is read-only"},
        {"another user's folder our group may only read",
         [](const QString& dir) {
             EXPECT_TRUE(QDir().mkpath(dir + "/group"));
             EXPECT_EQ(::chown(QFile::encodeName(dir + "/group").constData(), 65534, ::getegid()), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(dir + "/group").constData(), 0757), 0);
             return dir + "/group";
         },
         "is read-only"},
        // Just inside the rule: folders this user may write in serve.
        {"a writable folder", [](const QString& dir) { return dir; }, ""},
        {"a link to a writable folder",
         [](const QString& dir) {
             EXPECT_TRUE(QDir().mkpath(dir + "/real"));
             EXPECT_TRUE(QFile::link(dir + "/real", dir + "/link"));
             return dir + "/link";
         },
         ""},
        {"another user's folder our group may write in",
         [](const QString& dir) {
             EXPECT_TRUE(QDir().mkpath(dir + "/groupw"));
             EXPECT_EQ(::chown(QFile::encodeName(dir + "/groupw").constData(), 65534, ::getegid()), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(dir + "/groupw").constData(), 01770), 0);
             return dir + "/groupw";
         },
         ""},
        {"a folder others may write in, sticky like /tmp",
         [](const QString& dir) {
             EXPECT_TRUE(QDir().mkpath(dir + "/shared"));
             EXPECT_EQ(::chown(QFile::encodeName(dir + "/shared").constData(), 65534, 65534), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(dir + "/shared").constData(), 01777), 0);
             return dir + "/shared";
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateTmpDir tmp;
        const QString named = c.make(tmp.path());
        qputenv("TMPDIR", QFile::encodeName(named));
        const QStringList before = Tree(tmp.path());

        testing::internal::CaptureStdout();
        pc->InitDir();
        const std::string out = testing::internal::GetCapturedStdout();

        const bool madeAtRoot = !hadAtRoot && exists(atRoot);
        if (madeAtRoot) QDir(atRoot).removeRecursively();
        EXPECT_FALSE(madeAtRoot) << "made " << atRoot.toStdString();
        const QString work = pc->GetDir("Temp");
        EXPECT_TRUE(IsPrivateFolderOfOurs(work)) << work.toStdString();
        if (*c.why) {
            EXPECT_EQ(work.toStdString(), inTmp.toStdString());
            EXPECT_EQ(Said(out, "The temporary folder "),
                      "The temporary folder " + named.toStdString() + " that TMPDIR names " + c.why +
                          "; the program's temporary folder is made in /tmp instead.\n");
            // Nothing is made where TMPDIR points.
            EXPECT_EQ(Tree(tmp.path()).join('\n').toStdString(), before.join('\n').toStdString());
        } else {
            EXPECT_EQ(Said(out, "The temporary folder "), "");
            EXPECT_EQ(QFileInfo(work).canonicalPath(), QFileInfo(named).canonicalFilePath());
        }
        // A compressed model is read through the work folder made there,
        // and nothing of it stays.
        EXPECT_EQ(pc->GetDir("AMF"), work + "/AMF");
        EXPECT_TRUE(IsPrivateFolderOfOurs(pc->GetDir("AMF")));
        EXPECT_EQ(Doc()->LoadModel(zipped), 0);
        EXPECT_TRUE(QDir(pc->GetDir("AMF"))
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                        .isEmpty());
        // Read-only folders are left for the temporary folder's removal.
        for (const char* ro : {"/ro", "/ro2"}) ::chmod(QFile::encodeName(tmp.path() + ro).constData(), 0755);
    }
    if (!hadInTmp) QDir(inTmp).removeRecursively();
}

// With the task folder a link, the work folder of AMF archives is the one
// in the temporary folder; when that one is a link to a folder of the
// user's, nothing there is swept, and opening a compressed model unpacks
// it elsewhere: the user's model of the same name stays as it was.
TEST_F(PcTest, ALinkedAmfFolderInTheTemporaryFolderIsLeftAsItIs)
{
    const pid_t dead = DeadPid();
    ASSERT_GT(dead, 0);
    PrivateTmpDir tmp;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString task = pc->GetDir("Home") + "/Temp_Task", prints = home.path() + "/prints",
                  models = home.path() + "/models";
    ASSERT_TRUE(QDir().mkpath(prints));
    FillUsersFolder(models, dead);
    ASSERT_TRUE(QDir(task).removeRecursively());
    ASSERT_TRUE(QFile::link(prints, task));
    pc->InitDir();
    ASSERT_EQ(pc->GetDir("Temp"), tmp.Temp());
    const QString amf = tmp.Temp() + "/AMF";
    ASSERT_TRUE(QDir(amf).removeRecursively());
    ASSERT_TRUE(QFile::link(models, amf));
    const QString zipped = home.path() + "/model.amf";
    ASSERT_TRUE(WriteZippedAmf(zipped));
    const QStringList before = Tree(prints) + Tree(models);

    testing::internal::CaptureStdout();
    pc->InitDir();
    const std::string out = testing::internal::GetCapturedStdout();
    const QString work = pc->GetDir("AMF");
    EXPECT_TRUE(work.startsWith(amf + "-")) << work.toStdString();
    EXPECT_TRUE(IsPrivateFolderOfOurs(work));
    EXPECT_NE(out.find("The folder " + amf.toStdString() + " is not the program's own (it is a link); the program "
                       "works in " + work.toStdString() + " instead."),
              std::string::npos)
        << out;
    // The model is read, through a file no name shows: nothing stays.
    EXPECT_EQ(Doc()->LoadModel(zipped), 0);
    EXPECT_TRUE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ((Tree(prints) + Tree(models)).join('\n').toStdString(), before.join('\n').toStdString());

    ASSERT_TRUE(QFile::remove(task));
    ASSERT_TRUE(QDir().mkpath(task));
}

// The temporary folder is swapped for a link to a folder of the user's
// after it was checked and before the work folder of AMF archives is
// claimed in it: the work folder is made in the folder that was checked,
// nothing in the user's folder is made or removed, and a compressed model
// opened later is unpacked in the work folder, not in the user's.
TEST_F(PcTest, ALinkSwappedInForTheTemporaryFolderLeadsTheAmfWorkFolderNowhere)
{
    const pid_t dead = DeadPid();
    ASSERT_GT(dead, 0);
    const struct Case {
        const char* name;
        bool amf;  // the user's folder holds an AMF folder with files named as leftovers
    } cases[] = {{"the user's folder holds an AMF folder", true}, {"the user's folder holds none", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        PrivateTmpDir tmp;
        LinkedTaskFolder task(pc->GetDir("Home") + "/Temp_Task", home.path() + "/prints");
        const QString mine = home.path() + "/mine", zipped = home.path() + "/model.amf";
        ASSERT_TRUE(QDir().mkpath(mine));
        if (c.amf) FillUsersFolder(mine + "/AMF", dead);
        ASSERT_TRUE(WriteZippedAmf(zipped));
        const QStringList before = Tree(home.path());

        s_SwapFolder = tmp.Temp();
        s_SwapLinkTo = mine;
        CWorkFolder::SetClaimHook(SwapFolderForLink);
        pc->InitDir();
        CWorkFolder::SetClaimHook(nullptr);
        ASSERT_TRUE(QFileInfo(tmp.Temp()).isSymLink()) << "the swap did not happen";

        EXPECT_EQ(Tree(home.path()).join('\n').toStdString(), before.join('\n').toStdString());
        const QString amf = tmp.Temp() + ".aside/AMF";
        EXPECT_TRUE(IsPrivateFolderOfOurs(amf));
        EXPECT_EQ(Doc()->LoadModel(zipped), 0);
        EXPECT_EQ(Tree(home.path()).join('\n').toStdString(), before.join('\n').toStdString());
        ASSERT_TRUE(QFile::remove(tmp.Temp()));
    }
}

// The work folder of AMF archives is removed (or replaced) while the
// program runs: opening a compressed model makes it again, in the folder
// it was in, never through a link; where nothing serves (the temporary
// folder's own folder is gone too), the model is refused for the missing
// work folder, not for its content.
TEST_F(PcTest, AnAmfWorkFolderRemovedWhileTheProgramRunsIsMadeAgainOnUse)
{
    enum Damage { AmfGone, TempGone, AmfALink, AllGone };
    const struct Case {
        const char* name;
        bool taskLinked;  // the work folder is the one in the temporary folder
        Damage damage;
    } cases[] = {
        {"the work folder in the task folder removed", false, AmfGone},
        {"the work folder in the temporary folder removed", true, AmfGone},
        {"the temporary folder removed", true, TempGone},
        {"a link to the user's folder in the work folder's place", true, AmfALink},
        {"the folder TMPDIR names removed", true, AllGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString mine = home.path() + "/mine", zipped = home.path() + "/model.amf";
        ASSERT_TRUE(orvtest::WriteBytes(mine + "/model.amf", "the user's model"));
        ASSERT_TRUE(WriteZippedAmf(zipped));
        PrivateTmpDir tmp;
        std::unique_ptr<LinkedTaskFolder> task;
        if (c.taskLinked) task.reset(new LinkedTaskFolder(pc->GetDir("Home") + "/Temp_Task", home.path() + "/prints"));
        pc->InitDir();
        const QString amf = pc->GetDir("AMF");
        ASSERT_EQ(amf, c.taskLinked ? tmp.Temp() + "/AMF" : pc->GetDir("Home") + "/Temp_Task/AMF");
        ASSERT_TRUE(IsPrivateFolderOfOurs(amf));
        switch (c.damage) {
        case AmfGone:
            ASSERT_TRUE(QDir(amf).removeRecursively());
            break;
        case TempGone:
            ASSERT_TRUE(QDir(tmp.Temp()).removeRecursively());
            break;
        case AmfALink:
            ASSERT_TRUE(QDir(amf).removeRecursively());
            ASSERT_TRUE(QFile::link(mine, amf));
            break;
        case AllGone:
            ASSERT_TRUE(QDir(tmp.path()).removeRecursively());
            break;
        }
        const QStringList before = Tree(home.path());
        Clear();

        const int loaded = Doc()->LoadModel(zipped);
        QCoreApplication::processEvents();

        EXPECT_EQ(Tree(home.path()).join('\n').toStdString(), before.join('\n').toStdString());
        if (c.damage == AllGone) {
            EXPECT_LT(loaded, 0);
            EXPECT_EQ(orvtest::Env().CountPrompt("Can't open file:" + zipped +
                                                 " : The file is an archive, and the work folder for unpacking it "
                                                 "is missing: " + amf + ".",
                                                 3),
                      1);
        } else {
            EXPECT_EQ(loaded, 0);
            const QString work = pc->AmfWorkFolder().Path().c_str();
            if (c.damage == AmfALink)
                EXPECT_TRUE(work.startsWith(amf + "-")) << work.toStdString();
            else
                EXPECT_EQ(work, amf);
            EXPECT_TRUE(IsPrivateFolderOfOurs(work)) << work.toStdString();
        }
    }
}

// A killed save of a print file beside the user's own leaves its partial
// temporary there; the next start removes it, as the save noted its target
// while it ran. Other files of the folder stay, and the note goes.
TEST_F(PcTest, TheStartClearsWhatAKilledSaveLeftBesideTheUsersFile)
{
    QTemporaryDir users;
    ASSERT_TRUE(users.isValid());
    const QString gcode = users.path() + "/cube.gcode";
    ASSERT_TRUE(orvtest::WriteBytes(gcode, "the user's G-code\n"));
    const QString other = users.path() + "/.other.gcode." + QString::number(DeadPid()) + "-1";
    ASSERT_TRUE(orvtest::WriteBytes(other, "a temporary of another file's save"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSafeFile out;
        if (out.Open(QFile::encodeName(gcode).toStdString())) {
            std::fputs("G28\nG1 X10\n", out.File());
            std::fflush(out.File());
            ::raise(SIGKILL);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto entries = [&] {
        return QDir(users.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    ASSERT_EQ(entries().size(), 3) << entries().join(' ').toStdString();
    QString temporary;
    for (const QString& name : entries())
        if (name.startsWith(".cube.gcode.")) temporary = users.path() + "/" + name;
    const auto journals = [&] {
        return QDir(pc->GetDir("Data")).entryList({"filesave-*"}, QDir::Files | QDir::Hidden | QDir::System);
    };
    EXPECT_EQ(journals().size(), 1);

    testing::internal::CaptureStdout();
    pc->InitDir();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(entries(), (QStringList{QFileInfo(other).fileName(), "cube.gcode"}));
    EXPECT_EQ(orvtest::ReadBytes(gcode), "the user's G-code\n");
    EXPECT_TRUE(journals().isEmpty());
    EXPECT_EQ(Said(out, "A killed save of "),
              "A killed save of " + gcode.toStdString() + " left its temporary file " + temporary.toStdString() +
                  "; it was removed.\n");
}

// A killed save's journal names its target: the start removes the
// temporaries beside it that the save's own process wrote, a line each,
// and nothing else: not a file of the user's named like the temporary of
// another process, and nothing through a folder that became a link since.
TEST_F(PcTest, TheStartRemovesTheKilledSavesOwnTemporariesOnlyAndNothingThroughALink)
{
    const QString killed = QString::number(DeadPid()), other = QString::number(DeadPid());
    const QString own1 = ".b.gcode." + killed + "-3", own2 = ".b.gcode." + killed + "-8",
                  lookalike = ".b.gcode." + other + "-7", otherTarget = ".c.gcode." + killed + "-4";
    struct Case {
        const char* name;
        bool linked;  // the target's folder became a link to a folder of the user's
        QStringList gone;
    };
    const Case cases[] = {
        {"the target's folder as the save left it", false, {own1, own2}},
        {"the target's folder a link since", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateTmpDir tmp;
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString prints = home.path() + "/prints", mine = home.path() + "/mine";
        for (const QString& dir : {prints, mine})
            for (const QString& name : {own1, own2, lookalike, otherTarget, QString("b.gcode")})
                ASSERT_TRUE(orvtest::WriteBytes(dir + "/" + name, "the user's " + name.toUtf8()));
        if (c.linked) {
            ASSERT_TRUE(QDir(prints).removeRecursively());
            ASSERT_TRUE(QFile::link(mine, prints));
        }
        const QString target = prints + "/b.gcode";
        ASSERT_TRUE(orvtest::WriteBytes(pc->GetDir("Data") + "/filesave-" + killed + "-1.journal",
                                        QFile::encodeName(target) + "\n"));
        QStringList expected;
        for (const QString& line : Tree(home.path()))
            if (std::none_of(c.gone.begin(), c.gone.end(),
                             [&](const QString& name) { return line.startsWith("/prints/" + name + " "); }))
                expected << line;

        testing::internal::CaptureStdout();
        pc->InitDir();
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(Tree(home.path()).join('\n').toStdString(), expected.join('\n').toStdString());
        std::string lines;
        for (const QString& name : c.gone)
            lines += "A killed save of " + target.toStdString() + " left its temporary file " +
                     (prints + "/" + name).toStdString() + "; it was removed.\n";
        EXPECT_EQ(Said(out, "A killed save of "), lines);
        EXPECT_TRUE(QDir(pc->GetDir("Data")).entryList({"filesave-*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}
