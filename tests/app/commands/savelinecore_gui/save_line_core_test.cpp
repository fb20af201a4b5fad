// The whole program driven by a command file that opens a cube, slices it,
// saves the print task as G-code and quits at once: "exit" comes only after
// the save has had its whole effect, the G-code with its preview picture and
// the save's message box, which the log names after the save's line. The
// program is started four times, each a process of its own on a private
// profile, and every run must show both and end soon after the box; the
// window as each run quits is grabbed (save_line_exit_LOOP_N.png, LOOP the
// QSG_RENDER_LOOP the test runs under, or "own" for Qt's own choice). The
// same lines given to a window that was unmapped first (as a desktop does
// with a minimised window; the test unmaps it through X11 as another client
// would) draw the picture all the same, off screen, whether Qt draws on a
// render thread of its own or on the window's, and quit at once (the
// picture of each such G-code is written as
// save_line_unmapped_LOOP_N_picture.png: a window not shown cannot be
// grabbed).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include "CoreWindow.h"
#include "QmlHarness.h"

// Last: its macros (Status, None, Bool) clash with Qt's names.
#include <X11/Xlib.h>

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
    // "Message box: ", "Command refused: " and "Line given up: " lines of
    // the log
    QStringList lines;
    // Unmapped runs: the window was unmapped before the command file came,
    // and the milliseconds from the command file to the program's end.
    bool unmapped = false;
    qint64 msAfterCommands = -1;
    // and from the save's box to the program's end (-1: no box came).
    qint64 msAfterSaveBox = -1;
    // The render loop the program drew with, as Qt logged it.
    QString loop;
    // What the program said when it could not be unmapped.
    QString why;
};

// A bound on one start of the program against a hang only: the start, the
// open, the slice and the save take what the machine's load makes them.
constexpr qint64 kHangMs = 600000;

// Reads the child's standard error into log until a line starting with
// head has come (true) or the child ends or has run for kHangMs (life).
bool AwaitLine(QProcess& p, QByteArray& log, const QByteArray& head, const QElapsedTimer& life,
               QByteArray* line = nullptr)
{
    for (;;) {
        log += p.readAllStandardError();
        int at = log.startsWith(head) ? 0 : log.indexOf("\n" + head);
        if (at >= 0) {
            if (at > 0) ++at;
            const int end = log.indexOf('\n', at);
            if (end >= 0) {
                if (line) *line = log.mid(at, end - at);
                return true;
            }
        }
        if (p.state() != QProcess::Running || life.elapsed() > kHangMs) return false;
        p.waitForReadyRead(1000);
    }
}

// Unmaps the X11 window as another client (a desktop, xdotool) does.
bool UnmapWindow(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XUnmapWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// One start of the program on a profile of its own in dir, with the command
// file given; kHangMs at most. With
// unmap, the window is unmapped once it has drawn, and the command file
// comes once the program has seen that.
Outcome RunProgram(const QString& dir, const QByteArray& commands, const QString& gcode, const QString& shot,
                   bool unmap = false)
{
    Outcome run;
    const QString doNothing = QStandardPaths::findExecutable("true");
    if (!WriteAll(dir + "/config/Quillmar/Orv Vavira3.conf",
                  "[ORV3.config]\ntovePath=" + doNothing.toLocal8Bit() + "\nnGuidePage=0\nbOnlineMode=0\n"))
        return run;
    const QString file = dir + "/commands.txt";
    auto giveCommands = [&] { return WriteAll(file + ".part", commands) && QFile::rename(file + ".part", file); };
    if (!unmap && !giveCommands()) return run;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir + "/home");
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("XDG_DATA_HOME", dir + "/data");
    env.insert("XDG_CACHE_HOME", dir + "/cache");
    env.insert("ORV3_COMMAND_FILE", file);
    env.insert("ORV_TEST_SHOT", shot);
    // Qt names the render loop it runs.
    env.insert("QSG_INFO", "1");
    if (unmap) env.insert("ORV_TEST_SAY_WINDOW", "1");
    // Leaks of the whole program are looked for by the in-process tests.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    QDir().mkpath(dir + "/home");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(QString(ORV_TEST_BIN_DIR) + "/saveline_child", QStringList());
    if (!p.waitForStarted(30000)) return run;
    QElapsedTimer life;
    life.start();
    QByteArray log;
    QElapsedTimer sinceCommands;
    if (unmap) {
        QByteArray drew;
        bool ok = false;
        const unsigned long window = AwaitLine(p, log, "Test: window ", life, &drew) ? drew.split(' ').value(2).toULong(&ok) : 0;
        run.unmapped = ok && UnmapWindow(window) && AwaitLine(p, log, "Test: window not exposed", life) && giveCommands();
        if (!run.unmapped) {
            run.why = QString::fromUtf8(log.right(2000));
            p.kill();
        }
    }
    sinceCommands.start();
    // "exit" follows the save: the program ends soon after the save's box.
    QElapsedTimer sinceSaveBox;
    if ((run.unmapped || !unmap) && AwaitLine(p, log, "Message box: save: ", life)) sinceSaveBox.start();
    // Ended while the log was read, or ends now.
    run.ended = p.state() == QProcess::NotRunning ||
                p.waitForFinished(int(std::max<qint64>(0, kHangMs - life.elapsed())));
    run.msAfterCommands = sinceCommands.elapsed();
    run.msAfterSaveBox = sinceSaveBox.isValid() ? sinceSaveBox.elapsed() : -1;
    if (!run.ended) {
        p.kill();
        p.waitForFinished(10000);
    }
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    log += p.readAllStandardError();
    for (const QByteArray& line : log.split('\n')) {
        if (line.startsWith("Message box: ") || line.startsWith("Command refused: ") ||
            line.startsWith("Line given up: "))
            run.lines << QString::fromUtf8(line);
        for (const char* loop : {"threaded render loop", "basic render loop"})
            if (line.endsWith(loop)) run.loop = QString::fromLatin1(loop);
    }
    QFile f(gcode);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    run.picture = CarriesPicture(bytes);
    // A window that is not shown cannot be grabbed: its picture is looked
    // at instead.
    if (unmap) corewindow::GCodePicture(bytes).save(QString(shot).replace(".png", "_picture.png"), "PNG");
    return run;
}

// The bound of a run from the save's box, after which "exit" comes, to the
// program's end. Nothing else of a run is timed but for the log.
constexpr qint64 kExitBoundMs = 30000;

// One start of the program whose command file opens a cube, slices it,
// saves it as H.gcode and quits, grabbed as shotStem_N.png; whether the
// G-code has its picture and the log only the save's box under "save", and
// with unmap, the window was unmapped first and the program ended soon
// after the box.
bool SaveAndExit(int n, const QString& shotStem, bool unmap)
{
    // Grabs of the runs under each loop setting are kept apart.
    const QString setting = qEnvironmentVariable("QSG_RENDER_LOOP", "own");
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString cube = dir.filePath("cube.stl");
    corewindow::WriteBoxStl(cube, 20, 20, 20, 100, 100);
    const QString gcode = dir.filePath("H.gcode");
    QDir().mkpath(ORV_SHOTS_DIR);
    const Outcome run = RunProgram(
        dir.path(), ("open entity " + cube + "\nslice\nsave task " + gcode + "\nexit\n").toUtf8(), gcode,
        QString(ORV_SHOTS_DIR) + QString("/%1_%2_%3.png").arg(shotStem, setting).arg(n), unmap);
    std::printf("run %d: %s, %lld ms from the commands and %lld ms from the save's box to the end\n", n,
                qPrintable(run.loop), static_cast<long long>(run.msAfterCommands),
                static_cast<long long>(run.msAfterSaveBox));
    if (unmap) {
        EXPECT_TRUE(run.unmapped) << "the window was not unmapped before the commands: " << run.why.toStdString();
    }
    EXPECT_GE(run.msAfterSaveBox, 0) << "no box under \"save\"";
    EXPECT_LT(run.msAfterSaveBox, kExitBoundMs);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.picture) << "the G-code holds no preview picture";
    const QStringList want = {"Message box: save: Save " + gcode + " successed!"};
    EXPECT_EQ(Str(run.lines), Str(want));
    const bool quick = (!unmap || run.unmapped) && run.msAfterSaveBox >= 0 && run.msAfterSaveBox < kExitBoundMs;
    return quick && run.ended && run.code == 0 && run.picture && run.lines == want;
}

}  // namespace

TEST(SaveLine, ASaveFollowedByExitWritesItsPictureAndItsBoxUnderItsOwnWord)
{
    int good = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        good += SaveAndExit(i + 1, "save_line_exit", false);
    }
    EXPECT_EQ(good, kRuns) << good << " of " << kRuns << " runs had the picture and the box under \"save\"";
}

// A minimised or unmapped window draws no frame: the save's picture is drawn
// off screen, its box is the save's own, and "exit" ends the program at
// once instead of after the wait for a frame that never comes: within 30 s
// of the save's box.
TEST(SaveLine, AnUnmappedWindowsSaveStillWritesItsPictureAndExitEndsAtOnce)
{
    int good = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        good += SaveAndExit(i + 1, "save_line_unmapped", true);
    }
    EXPECT_EQ(good, kRuns) << good << " of " << kRuns << " runs had the picture and the box under \"save\"";
}
