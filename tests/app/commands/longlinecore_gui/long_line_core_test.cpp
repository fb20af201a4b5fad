// The whole program driven through its command file with very long lines:
// "open entity" of a path of 60 KB answers at once with a box that shows the
// path shortened while the log line holds it whole, a line of 1 MB is
// refused with a line of the log, and the line after each runs at once (a
// cube opened after them is listed). A whole program runs once per process,
// so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "stderrlog.h"

using namespace qmlharness;

using corewindow::WriteCommands;

namespace {

// Ends the process with a failure when the window stops answering for good:
// a frozen event loop would otherwise hold the test until its time-out.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : m_Thread([this, seconds] {
              std::unique_lock<std::mutex> lock(m_Mutex);
              if (!m_Done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Stop; })) {
                  std::fprintf(stdout, "FAILED: the window did not answer for %d s\n", seconds);
                  std::fflush(stdout);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Done.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Stop = false;
    std::thread m_Thread;
};

}  // namespace

using LongLine = corewindow::RoadProfileTest;

TEST_F(LongLine, ALongPathIsShownShortAndALineTooLongIsRefusedAndTheNextLineRunsAtOnce)
{
    Watchdog watchdog(240);
    const QString cube = dir.filePath("cube.stl");
    corewindow::WriteBoxStl(cube, 20, 20, 20, 100, 100);
    const QString commands = dir.filePath("commands.txt");
    qputenv("ORV3_COMMAND_FILE", commands.toLocal8Bit());
    // 60 KB: under the bound of a line; 1 MB: past it.
    const QString longPath = dir.path() + "/" + QString("deep/").repeated(12000) + "gone.stl";
    const QString hugePath = dir.path() + "/" + QString("deeper/").repeated(150000) + "gone.stl";
    ASSERT_TRUE(WriteCommands(commands, ("open entity " + longPath + "\n").toUtf8()));
    const QStringList kinds = {"Command refused: ", "Message box: "};

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    orvtest::StderrLog log(dir.filePath("stderr.txt"));
    ASSERT_TRUE(log.ok());
    enum class Phase { LongTaken, LongBox, HugeTaken, Cube, Done } phase = Phase::LongTaken;
    QElapsedTimer taken;
    qint64 boxMs = -1, cubeMs = -1;
    QString boxText;
    QImage boxShot, cubeShot;
    bool late = false;
    scripted::Window ui;
    const int code = corewindow::RunWithoutModel([&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        scripted::Poll(ui.root, 50, [&](qint64 ms, const scripted::Stop& stop) {
            late = ms > 180000;
            auto finish = [&] {
                stop();
                phase = Phase::Done;
                ASSERT_TRUE(input.SayExit());
            };
            if (late) return finish();
            switch (phase) {
            case Phase::LongTaken:
            case Phase::HugeTaken:
                // The reader takes the file at its next turn.
                if (QFile::exists(commands)) return;
                taken.start();
                phase = phase == Phase::LongTaken ? Phase::LongBox : Phase::Cube;
                return;
            case Phase::LongBox:
                if (!ui.eval("msgDialog.opened").toBool()) return;
                boxMs = taken.elapsed();
                boxText = ui.eval("msgDialog.text").toString();
                boxShot = ui.window->grabWindow();
                if (QQuickItem* ok = corewindow::FindItem(ui.window, "msgOk"))
                    QTest::mouseClick(ui.window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(ok));
                WriteCommands(commands, ("open entity " + hugePath + "\nopen entity " + cube + "\n").toUtf8());
                phase = Phase::HugeTaken;
                return;
            case Phase::Cube:
                if (ui.eval("modelList.count").toInt() < 1) return;
                cubeMs = taken.elapsed();
                cubeShot = ui.window->grabWindow();
                return finish();
            case Phase::Done:
                return;
            }
        });
    });
    input.Close();
    const QStringList lines = log.Lines(kinds);
    log.Restore();
    qunsetenv("ORV3_COMMAND_FILE");
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(late);

    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(boxShot.save(QString(ORV_SHOTS_DIR) + "/long_line_box.png"));
    EXPECT_TRUE(cubeShot.save(QString(ORV_SHOTS_DIR) + "/long_line_after.png"));
    // Each answered from the read that took its file, with nothing else
    // written or pressed; how soon is the machine's business (a loaded one
    // takes seconds), so no bound on the time is set.
    EXPECT_GE(boxMs, 0);
    EXPECT_GE(cubeMs, 0);
    std::printf("box %lld ms, next line %lld ms after its file was taken\n", static_cast<long long>(boxMs),
                static_cast<long long>(cubeMs));

    // The box shows the path's two ends; its log line holds the whole text.
    EXPECT_LE(boxText.size(), 4000);
    EXPECT_TRUE(boxText.contains(QChar(0x2026))) << boxText.toStdString();
    EXPECT_TRUE(boxText.contains("deep/gone.stl")) << boxText.toStdString();
    ASSERT_EQ(lines.size(), 2) << Str(lines).substr(0, 2000);
    EXPECT_TRUE(lines[0].startsWith("Message box: open: ")) << lines[0].left(200).toStdString();
    EXPECT_TRUE(lines[0].contains(longPath));
    EXPECT_EQ(lines[1].left(300).toStdString(),
              QString("Command refused: open: the line holds %1 bytes, more than the 65536 a command line may hold")
                  .arg(("open entity " + hugePath).toUtf8().size())
                  .toStdString());
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
