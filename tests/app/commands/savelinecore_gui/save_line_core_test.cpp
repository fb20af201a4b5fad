// The whole program driven by a command file that opens a cube, slices it,
// saves the print task as G-code and quits at once: "exit" comes only after
// the save has had its whole effect, the G-code with its preview picture and
// the save's message box, which the log names after the save's line. The
// program is started four times, each a process of its own on a private
// profile, and every run must show both; the window as each run quits is
// grabbed (save_line_exit_N.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "CoreWindow.h"
#include "QmlHarness.h"

using qmlharness::Str;

namespace {

constexpr int kRuns = 4;

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Whether the G-code carries its preview picture: a "; thumbnail begin"
// block, or lines between ";<Image>" and ";</Image>".
bool CarriesPicture(const QByteArray& gcode)
{
    if (gcode.contains("; thumbnail begin")) return true;
    const int open = gcode.indexOf(";<Image>");
    const int close = open < 0 ? -1 : gcode.indexOf(";</Image>", open);
    if (close < 0) return false;
    return gcode.mid(open, close - open).count('\n') > 1;
}

struct Outcome {
    bool ended = false;
    int code = -1;
    bool picture = false;
    QStringList lines;  // "Message box: " and "Command refused: " lines of the log
};

// One start of the program on a profile of its own in dir, with the command
// file given; four minutes at most (a bound against a hang only).
Outcome RunProgram(const QString& dir, const QByteArray& commands, const QString& gcode, const QString& shot)
{
    Outcome run;
    const QString doNothing = QStandardPaths::findExecutable("true");
    if (!WriteAll(dir + "/config/Quillmar/Orv Vavira3.conf",
                  "[ORV3.config]\ntovePath=" + doNothing.toLocal8Bit() + "\nnGuidePage=0\nbOnlineMode=0\n"))
        return run;
    const QString file = dir + "/commands.txt";
    if (!WriteAll(file + ".part", commands) || !QFile::rename(file + ".part", file)) return run;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir + "/home");
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("XDG_DATA_HOME", dir + "/data");
    env.insert("XDG_CACHE_HOME", dir + "/cache");
    env.insert("ORV3_COMMAND_FILE", file);
    env.insert("ORV_TEST_SHOT", shot);
    // Leaks of the whole program are looked for by the in-process tests.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    QDir().mkpath(dir + "/home");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(QString(ORV_TEST_BIN_DIR) + "/saveline_child", QStringList());
    if (!p.waitForStarted(30000)) return run;
    run.ended = p.waitForFinished(240000);
    if (!run.ended) {
        p.kill();
        p.waitForFinished(10000);
    }
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    for (const QByteArray& line : p.readAllStandardError().split('\n'))
        if (line.startsWith("Message box: ") || line.startsWith("Command refused: "))
            run.lines << QString::fromUtf8(line);
    QFile f(gcode);
    run.picture = f.open(QIODevice::ReadOnly) && CarriesPicture(f.readAll());
    return run;
}

}  // namespace

TEST(SaveLine, ASaveFollowedByExitWritesItsPictureAndItsBoxUnderItsOwnWord)
{
    int good = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString cube = dir.filePath("cube.stl");
        corewindow::WriteBoxStl(cube, 20, 20, 20, 100, 100);
        const QString gcode = dir.filePath("H.gcode");
        QDir().mkpath(ORV_SHOTS_DIR);
        const Outcome run = RunProgram(
            dir.path(), ("open entity " + cube + "\nslice\nsave task " + gcode + "\nexit\n").toUtf8(), gcode,
            QString(ORV_SHOTS_DIR) + QString("/save_line_exit_%1.png").arg(i + 1));
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(run.picture) << "the G-code holds no preview picture";
        const QStringList want = {"Message box: save: Save " + gcode + " successed!"};
        EXPECT_EQ(Str(run.lines), Str(want));
        good += run.ended && run.code == 0 && run.picture && run.lines == want;
    }
    EXPECT_EQ(good, kRuns) << good << " of " << kRuns << " runs had the picture and the box under \"save\"";
}
