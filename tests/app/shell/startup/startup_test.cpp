// The application object's start-up files and file-open requests, and the
// start function's exit codes, each in a child process of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

#include "shell/TGuiApplication.h"
#include "appenv.h"

namespace {

// The default code stays when the child never finished, and -1000 stands for a crash. Neither can
// be mistaken for a real exit code, which lies between 0 and 255 on POSIX systems.
struct Child {
    int exitCode = -999;
    QStringList lines;
};

// Blocks until the child ends. The temporary folder is its home and working folder and is removed
// on return, so runs share no settings or logs.
Child RunChild(const QString& mode, const QStringList& args, const QString& qml = QString())
{
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORV_STARTUP_CASE", mode);
    env.insert("ORV_STARTUP_QML", qml);
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    env.insert("XDG_CACHE_HOME", dir.path() + "/cache");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    // The program writes its log folder into the working folder.
    p.setWorkingDirectory(dir.path());
    // A read meets end of file at once instead of waiting on a pipe that QProcess would hold open.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QString(ORV_TEST_BIN_DIR) + "/startup_child", args);
    Child c;
    // This also fails when the program could not be started. The caller then gets -999 and no
    // lines.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return c;
    }
    c.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1000;
    // The child's own lines begin with "@ "; the program prints others.
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        if (l.startsWith("@ ")) c.lines << l.mid(2);
    return c;
}

// The pointers lead into the strings of args, which must outlive the result and stay unchanged in
// number. The closing null is not part of argc, so callers pass args.size().
std::vector<char*> Argv(std::vector<std::string>& args)
{
    std::vector<char*> v;
    for (auto& a : args) v.push_back(&a[0]);
    v.push_back(nullptr);
    return v;
}

TEST(Startup, FileListOnlyAfterLeadingDashM)
{
    struct Case {
        std::vector<std::string> args;
        QStringList files;
    };
    // Empty names between semicolons are kept: ";;" gives three. Only the one argument after "-m"
    // is split, so "c.stl" is left out, and "-m" counts only as the first argument.
    const std::vector<Case> cases = {
        {{"orv", "-m", "a.stl;b.orv3"}, {"a.stl", "b.orv3"}},
        {{"orv", "-m", "a.stl;"}, {"a.stl", ""}},
        {{"orv", "-m", ";;"}, {"", "", ""}},
        {{"orv", "-m", "/t/\xc3\xa4 b.stl", "c.stl"}, {QString::fromUtf8("/t/\xc3\xa4 b.stl")}},
        {{"orv", "-m"}, {}},
        {{"orv", "x.stl", "-m", "a.stl"}, {}},
        {{"orv", "a.stl"}, {}},
        {{"orv", "-M", "a.stl"}, {}},
        {{"orv"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        std::vector<char*> argv = Argv(args);
        EXPECT_EQ(TGuiApplication::StartupFileList(int(args.size()), argv.data()), c.files) << args.size();
    }
}

// The request at 100 ms is held until the notice at 300 ms, while the one at 1000 ms passes
// straight through. The "-m" files are expected after both, yet before the quit at 2600 ms.
TEST(Startup, RequestsBeforeTheNoticeWaitForIt)
{
    orvtest::Env();
    const Child c = RunChild("early", {"-m", "a.stl;b.orv3"});
    ASSERT_EQ(c.exitCode, 0);
    const QStringList expect = {
        "fileopen /m/first one.stl", "notice", "open|entity /m/first one.stl",
        "fileopen /m/second.stl",    "open|entity /m/second.stl",
        "open|entity a.stl",         "open|entity b.orv3",
    };
    EXPECT_EQ(c.lines, expect);
}

// With the notice only at 2500 ms, the held request goes first and the file list follows before
// the quit at 2800 ms. The name after the final semicolon is empty, so the last line ends in a
// space.
TEST(Startup, FileListWaitsForALateNoticeBehindEarlierRequests)
{
    orvtest::Env();
    const Child c = RunChild("late", {"-m", "a.stl;"});
    ASSERT_EQ(c.exitCode, 0);
    const QStringList expect = {
        "fileopen /m/first one.stl", "notice", "open|entity /m/first one.stl", "open|entity a.stl", "open|entity ",
    };
    EXPECT_EQ(c.lines, expect);
}

TEST(Startup, NoFileListWithoutLeadingDashM)
{
    orvtest::Env();
    // The file-open request still has to arrive in each run, which shows that commands get through
    // and that only the list is absent.
    for (const QStringList& args : {QStringList{"-m"}, QStringList{"x.stl", "-m", "a.stl"}, QStringList{"a.stl"}}) {
        const Child c = RunChild("late", args);
        ASSERT_EQ(c.exitCode, 0);
        const QStringList expect = {"fileopen /m/first one.stl", "notice", "open|entity /m/first one.stl"};
        EXPECT_EQ(c.lines, expect) << args.join(' ').toStdString();
    }
}

TEST(Startup, StartFunctionExitCodes)
{
    // Links the shipped data beside the test programs, where the child's
    // parameter model looks for it.
    orvtest::Env();
    QTemporaryDir dir;
    const QString broken = dir.path() + "/broken.qml";
    ASSERT_TRUE(orvtest::WriteBytes(broken, "import QtQuick 2.0\nItem { width: \n"));
    // An exit code of -1 reads as 255 here, because POSIX keeps its low eight bits. A syntax error
    // and an absent file must end alike.
    EXPECT_EQ(RunChild("noroot", {}, broken).exitCode, 255);
    EXPECT_EQ(RunChild("noroot", {}, dir.path() + "/missing.qml").exitCode, 255);

    const QString quits = dir.path() + "/quits.qml";
    // If Qt.quit() did not end the event loop, the child would run into the time limit and give
    // -999 instead of 0.
    ASSERT_TRUE(orvtest::WriteBytes(quits, "import QtQuick 2.0\nItem { Timer { interval: 10; running: true; onTriggered: Qt.quit() } }\n"));
    EXPECT_EQ(RunChild("root", {}, quits).exitCode, 0);
}

}  // namespace
