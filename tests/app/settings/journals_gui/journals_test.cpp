// The whole program started on a profile whose data folder holds save
// journals that no save of the program wrote: a FIFO, a 100 MB file, a link
// to /dev/zero and a journal whose line ends in "/" beside folders named
// like the leftovers of killed saves. Each time the window comes up and
// takes its first command (the word "exit" on standard input), the
// program's resident memory stays close to that of a start without
// journals, no folder is renamed or removed, and the log names the journal
// it set aside.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>

namespace {

// What the program's resident memory may exceed that of a start without
// journals by.
constexpr qint64 kGrowthKb = 64 * 1024;
// Beyond this a start is stopped, for the machine's sake.
constexpr qint64 kGuardKb = 2 * 1024 * 1024;

// The number after word on a line of out, -1 when there is none.
qint64 Reported(const QByteArray& out, const QByteArray& word)
{
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith(word + ' '))
            return line.mid(word.size() + 1).trimmed().toLongLong();
    return -1;
}

// A field of /proc/<pid>/status in kB, -1 when missing.
qint64 StatusKb(qint64 pid, const char* field)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Every file and folder below dir (hidden ones too) with the content of
// the files.
std::map<QString, QByteArray> Tree(const QString& dir)
{
    std::map<QString, QByteArray> tree;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isDir() && !e.isSymLink()) {
            tree[e.fileName() + "/"] = QByteArray();
            for (const auto& sub : Tree(e.filePath())) tree[e.fileName() + "/" + sub.first] = sub.second;
        } else {
            QFile f(e.filePath());
            tree[e.fileName()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
    }
    return tree;
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A process id that no process has now.
pid_t DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

struct Start {
    bool shown = false;   // the window drew its first frame
    bool ended = false;   // the program ended by itself
    bool tooBig = false;  // stopped at the memory guard
    int code = -1;
    qint64 peakKb = 0;
    qint64 loadedKb = -1;  // the peak when the window had loaded, before it drew
    qint64 shownMs = -1, endedMs = -1;
    QByteArray out;
};

// Starts the program on the profile in dir, says "exit" once its window
// has drawn, and waits for its end: at most four minutes (a bound against a
// hang only; the sanitizers make start-up slow, on a loaded machine very).
Start StartProgram(const QString& dir, const QString& shot)
{
    Start s;
    QFile::remove(shot);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir);
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("XDG_DATA_HOME", dir + "/data");
    env.insert("XDG_CACHE_HOME", dir + "/cache");
    env.insert("ORV_TEST_SHOT", shot);
    // Leaks of the whole program are looked for by the other start-up tests.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    p.setProcessEnvironment(env);
    // The program writes its log folder into the working folder.
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(QString(ORV_TEST_BIN_DIR) + "/journalstart_child", QStringList());
    if (!p.waitForStarted(30000))
        return s;
    const qint64 pid = p.processId();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 240000) {
        p.waitForFinished(20);
        s.out += p.readAllStandardOutput();
        s.peakKb = std::max(s.peakKb, StatusKb(pid, "VmHWM"));
        if (StatusKb(pid, "VmRSS") > kGuardKb) {
            s.tooBig = true;
            break;
        }
        if (!s.shown && QFileInfo(shot).size() > 0) {
            s.shown = true;
            s.shownMs = t.elapsed();
            p.write("exit\n");
            p.waitForBytesWritten(1000);
        }
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
    } else {
        s.ended = true;
        s.endedMs = t.elapsed();
        s.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    s.out += p.readAllStandardOutput();
    s.loadedKb = Reported(s.out, "LOADED_HWM");
    return s;
}

}  // namespace

TEST(StartupJournals, JournalsNoSaveWroteHoldNothingUpAndTouchNoFolder)
{
    const QString shots = QString(ORV_SHOTS_DIR);
    QDir().mkpath(shots);
    const QString pid = QString::number(DeadPid());

    enum Kind { None, Fifo, Large, DevZero, EmptyName };
    struct Case {
        const char* name;
        Kind kind;
        const char* why;
    };
    const Case cases[] = {
        {"no journal", None, ""},
        {"FIFO", Fifo, "it is not a regular file"},
        {"100 MB", Large, "it is longer than a path"},
        {"link to /dev/zero", DevZero, "it is not a regular file"},
        {"line ending in a slash", EmptyName, "its line names no folder as a save does"},
    };
    qint64 baselineKb = -1, baselineLoadedKb = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // A user who switched the printer application, the reopening of the
        // last file and the guide off.
        ASSERT_TRUE(WriteAll(dir.filePath("config/Quillmar/Orv Vavira3.conf"),
                             "[ORV3.config]\nbOnlineMode=0\nbAuotLoad=0\nnGuidePage=0\n"));
        const QString data = dir.filePath("data/Quillmar/Orv Vavira3");
        ASSERT_TRUE(QDir().mkpath(data));
        // Folders named like what killed saves of a.prj, b.prj and c.prj
        // left, beside a folder of the user's.
        const QString projects = dir.filePath("projects");
        for (const QString& f : {".a.prj.old-" + pid + "-1", ".b.prj.ready-" + pid + "-2",
                                 ".c.prj.new-" + pid + "-3", QString("mine")})
            ASSERT_TRUE(WriteAll(projects + "/" + f + "/part.txt", f.toUtf8()));
        const auto before = Tree(projects);

        const QString journal = data + "/foldersave-" + pid + "-1.journal";
        switch (c.kind) {
        case None:
            break;
        case Fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
            break;
        case Large: {
            QFile f(journal);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.write(QFile::encodeName(projects)) > 0);
            ASSERT_TRUE(f.resize(100 * 1024 * 1024));
            break;
        }
        case DevZero:
            ASSERT_TRUE(QFile::link("/dev/zero", journal));
            break;
        case EmptyName:
            ASSERT_TRUE(WriteAll(journal, QFile::encodeName(projects) + "/\n"));
            break;
        }

        const QString shot = shots + "/start_journal_" + QString::number(int(c.kind)) + ".png";
        const Start s = StartProgram(dir.path(), shot);
        std::cout << c.name << ": window drawn after " << s.shownMs << " ms, ended after " << s.endedMs
                  << " ms, peak resident memory " << s.loadedKb << " kB when loaded, " << s.peakKb << " kB in all"
                  << std::endl;
        EXPECT_FALSE(s.tooBig) << "resident memory passed " << kGuardKb << " kB";
        EXPECT_TRUE(s.shown) << "the window never drew";
        EXPECT_TRUE(s.ended) << "the program did not end on its first command";
        EXPECT_TRUE(Tree(projects) == before) << "a folder beside the leftovers was renamed or removed";
        if (c.kind == None) {
            ASSERT_TRUE(s.ended);
            ASSERT_EQ(s.code, 0);
            ASSERT_GT(s.loadedKb, 0);
            baselineKb = s.peakKb;
            baselineLoadedKb = s.loadedKb;
            continue;
        }
        if (!s.ended)
            continue;
        EXPECT_EQ(s.code, 0);
        EXPECT_LE(s.peakKb - baselineKb, kGrowthKb) << "peak " << s.peakKb << " kB against " << baselineKb;
        EXPECT_LE(s.loadedKb - baselineLoadedKb, kGrowthKb)
            << "peak when loaded " << s.loadedKb << " kB against " << baselineLoadedKb;
        // The journal itself is kept aside, and the log says so once.
        EXPECT_FALSE(QFileInfo::exists(journal) || QFileInfo(journal).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(journal + ".damaged") || QFileInfo(journal + ".damaged").isSymLink());
        const QByteArray line = "The save journal " + QFile::encodeName(journal) + " was not used (" + c.why +
                                "); it is kept as " + QFile::encodeName(journal) + ".damaged.";
        QByteArray said;
        for (const QByteArray& l : s.out.split('\n'))
            if (l.contains("journal"))
                said += l + "\n";
        EXPECT_EQ(s.out.count(line), 1) << said.toStdString();
    }
}

// A save of a project killed between its two renames left no folder under
// the project's name, the old folder aside and a half-written new one: the
// start puts the old folder back, removes the new one, and the log names
// each folder it renamed or removed.
TEST(StartupJournals, AKilledSaveIsPutRightAndEachFolderItTouchesIsLogged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteAll(dir.filePath("config/Quillmar/Orv Vavira3.conf"),
                         "[ORV3.config]\nbOnlineMode=0\nbAuotLoad=0\nnGuidePage=0\n"));
    const QString data = dir.filePath("data/Quillmar/Orv Vavira3");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString pid = QString::number(DeadPid());
    const QString projects = dir.filePath("projects");
    const QString target = projects + "/a.prj";
    const QString old = projects + "/.a.prj.old-" + pid + "-1", half = projects + "/.a.prj.new-" + pid + "-2";
    ASSERT_TRUE(WriteAll(old + "/OrvProject.prj", "the project as last saved"));
    ASSERT_TRUE(WriteAll(half + "/OrvProject.prj", "half"));
    ASSERT_TRUE(WriteAll(projects + "/mine/part.txt", "mine"));
    ASSERT_TRUE(WriteAll(data + "/foldersave-" + pid + "-1.journal", QFile::encodeName(target) + "\n"));

    const QString shot = QString(ORV_SHOTS_DIR) + "/start_journal_killed_save.png";
    QDir().mkpath(ORV_SHOTS_DIR);
    const Start s = StartProgram(dir.path(), shot);
    EXPECT_TRUE(s.shown) << "the window never drew";
    ASSERT_TRUE(s.ended) << "the program did not end on its first command";
    EXPECT_EQ(s.code, 0);
    const auto tree = Tree(projects);
    const std::map<QString, QByteArray> expected = {{"a.prj/", ""},
                                                    {"a.prj/OrvProject.prj", "the project as last saved"},
                                                    {"mine/", ""},
                                                    {"mine/part.txt", "mine"}};
    EXPECT_TRUE(tree == expected);
    QByteArray said;
    for (const QByteArray& l : s.out.split('\n'))
        if (l.contains("a.prj")) said += l + "\n";
    for (const QString& line : {"A killed save of " + target + " left " + old + "; it was renamed to " + target + ".",
                                "A killed save of " + target + " left " + half + "; it was removed."})
        EXPECT_EQ(s.out.count(QFile::encodeName(line)), 1) << line.toStdString() << "\n" << said.toStdString();
}
