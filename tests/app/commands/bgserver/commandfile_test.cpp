// The command-file reader: each line of the file is one command without its
// line break, and the file is removed once read. A line past the bound and
// a command file that is no regular file are refused with a line of the log.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <functional>
#include <thread>

#include "commands/BGServer.h"
#include "fifoguard.h"
#include "stderrlog.h"

namespace {

// The commands the reader emits, collected from its thread.
struct Collector {
    QMutex mutex;
    QStringList got;
    Collector()
    {
        QObject::connect(BGServer::Instance(), &BGServer::signal_BGCmd, BGServer::Instance(), [this](QString cmd) {
            QMutexLocker lock(&mutex);
            got.append(cmd);
        }, Qt::DirectConnection);
    }
    QStringList Got()
    {
        QMutexLocker lock(&mutex);
        return got;
    }
};

bool WaitFor(const std::function<bool()>& cond, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

long PeakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

TEST(CommandFile, LinesLoseTheirBreaksAndTheFileGoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("commands.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("open entity file:///data/a b.stl\r\nselall\nslice\n\nexit");
    f.close();

    QMutex mutex;
    QStringList got;
    BGServer* server = BGServer::Instance();
    QObject::connect(server, &BGServer::signal_BGCmd, server, [&](QString cmd) {
        QMutexLocker lock(&mutex);
        got.append(cmd);
    }, Qt::DirectConnection);
    server->SetBatfilePath(path);
    server->StartBatfileThread();

    QElapsedTimer t;
    t.start();
    while (QFile::exists(path) && t.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(QFile::exists(path));
    BGServer::ReleaseInstance();
    QMutexLocker lock(&mutex);
    EXPECT_EQ(got, (QStringList{"open entity file:///data/a b.stl", "selall", "slice", "", "exit"}));
}

TEST(CommandFile, LinesPastTheBoundAreRefusedWithoutBeingHeldAndTheNextLinesRun)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("commands.txt");
    const int bound = int(BGServer::kMaxLineBytes);
    const QByteArray atBound = "open entity /" + QByteArray(bound - 13, 'a');
    const QByteArray mb = "open entity /" + QByteArray(1 << 20, 'b') + "/cube.stl";
    const qint64 huge = qint64(50) << 20;
    const QByteArray pastBound = QByteArray(bound + 1, 'd');
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("first\n" + atBound + "\n" + mb + "\r\nsecond\n");
    const QByteArray piece(1 << 20, 'c');
    for (qint64 n = 0; n < huge; n += piece.size())
        f.write(piece);
    f.write("\nthird\n" + pastBound);
    f.close();

    orvtest::StderrLog log(dir.filePath("stderr.txt"));
    ASSERT_TRUE(log.ok());
    const long peakBefore = PeakKiB();
    Collector c;
    BGServer::Instance()->SetBatfilePath(path);
    BGServer::Instance()->StartBatfileThread();
    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(path); }));
    const long grownKiB = PeakKiB() - peakBefore;
    BGServer::ReleaseInstance();
    const QStringList lines = log.Lines({"Command refused: "});
    log.Restore();

    EXPECT_EQ(c.Got(), (QStringList{"first", QString::fromLatin1(atBound), "second", "third"}));
    const QString tail = QString(": the line holds %2 bytes, more than the %1 a command line may hold").arg(bound);
    EXPECT_EQ(lines, (QStringList{"Command refused: open" + tail.arg(mb.size()),
                                  "Command refused: " + QString(40, 'c') + "..." + tail.arg(huge),
                                  "Command refused: " + QString(40, 'd') + "..." + tail.arg(pastBound.size())}));
    // The 50 MB line went by in pieces: the reader never held it whole.
    EXPECT_LT(grownKiB, 20 * 1024);
}

TEST(CommandFile, AFifoOrADeviceNamedAsTheFileIsRefusedWithALineAndTheReaderGoesOn)
{
    QTemporaryDir dir;
    orvtest::FifoGuard fifo(dir.filePath("fifo").toStdString());
    ASSERT_TRUE(fifo.ok());
    const QString regular = dir.filePath("commands.txt");
    orvtest::StderrLog log(dir.filePath("stderr.txt"));
    ASSERT_TRUE(log.ok());
    Collector c;
    bool started = false;
    for (const QString& odd : {QString::fromStdString(fifo.path()), QString("/dev/null")}) {
        SCOPED_TRACE(odd.toStdString());
        const QString line = "Command refused: command file " + odd + ": It is not a file.";
        BGServer::Instance()->SetBatfilePath(odd);
        if (!started)
            BGServer::Instance()->StartBatfileThread();
        started = true;
        EXPECT_TRUE(WaitFor([&] { return log.Lines({"Command refused: "}).contains(line); }));
        // The reader goes on to a file named next.
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("after " + QFileInfo(odd).fileName().toUtf8() + "\n");
        f.close();
        BGServer::Instance()->SetBatfilePath(regular);
        EXPECT_TRUE(WaitFor([&] { return !QFile::exists(regular); }));
        EXPECT_EQ(log.Lines({"Command refused: "}).count(line), 1);
    }
    BGServer::ReleaseInstance();
    const QStringList lines = log.Lines({"Command refused: "});
    log.Restore();
    EXPECT_EQ(c.Got(), (QStringList{"after fifo", "after null"}));
    EXPECT_EQ(lines.size(), 2) << lines.join("\n").toStdString();
    EXPECT_FALSE(fifo.Opened());
}
