// The command-file reader: each line of the file is one command without its
// line break, and the file is removed once read, that file only: one renamed
// onto the name meanwhile is read too. A line past the bound, a line whose
// file name would not reach the file system as written and a command file
// that is no regular file are refused with a line of the log.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

#include "commands/BGServer.h"
#include "fifoguard.h"
#include "stderrlog.h"

// Lists of commands and file names print as their text when they differ.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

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

// Every name in the folder, hidden ones included.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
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
    EXPECT_EQ(Entries(dir.path()), QStringList());
}

// Between the reading of a command file and its removal another is renamed
// onto the name, as a script that writes its next lines beside the file and
// renames them in does. The file read goes, and only it: a new command file
// is read in turn and goes too; a FIFO stays under the name and is refused
// there, once.
TEST(CommandFile, WhatIsRenamedOntoTheNameWhileAFileIsReadIsNotRemovedUnread)
{
    struct Case {
        const char* what;
        bool fifo;
        QStringList run;
    };
    const Case cases[] = {
        {"a command file", false, {"first", "second"}},
        {"a FIFO", true, {"first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir, logDir;
        const QString path = dir.filePath("commands.txt");
        const QString part = dir.filePath("commands.part");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first\n");
        f.close();
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(part).constData(), 0600), 0);
        } else {
            QFile next(part);
            ASSERT_TRUE(next.open(QIODevice::WriteOnly));
            next.write("second\n");
            next.close();
        }
        std::atomic<int> renamed{0};
        BGServer::SetAfterReadHook([&](const QString& read) {
            if (read == path && renamed == 0)
                renamed = ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0 ? 1 : -1;
        });
        orvtest::StderrLog log(logDir.filePath("stderr.txt"));
        ASSERT_TRUE(log.ok());
        const QString refusal = "Command refused: command file " + path + ": It is not a file.";
        Collector got;
        BGServer::Instance()->SetBatfilePath(path);
        BGServer::Instance()->StartBatfileThread();
        // Until the renamed file has gone (read) or been refused where it lies.
        EXPECT_TRUE(WaitFor([&] {
            return renamed != 0 && (c.fifo ? log.Lines({"Command refused: "}).contains(refusal) || !QFile::exists(path)
                                           : Entries(dir.path()).isEmpty());
        }));
        BGServer::ReleaseInstance();
        BGServer::SetAfterReadHook({});
        const QStringList lines = log.Lines({"Command refused: "});
        log.Restore();
        EXPECT_EQ(renamed, 1);
        EXPECT_EQ(got.Got(), c.run);
        EXPECT_EQ(Entries(dir.path()), c.fifo ? QStringList{"commands.txt"} : QStringList());
        EXPECT_EQ(lines, c.fifo ? QStringList{refusal} : QStringList());
        if (c.fifo) {
            struct stat st {};
            EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
}

// A line runs only when the file system gets its bytes back from it: a path
// of bytes that are not text of the system's encoding (a name written on
// another system) is refused with a line of the log, never taken to a file of
// another name; the lines around it run as written.
TEST(CommandFile, ALineIsTakenByteForByteOrRefused)
{
    QTemporaryDir dir, logDir;
    const QString path = dir.filePath("commands.txt");
    const QList<QByteArray> lines = {
        "open entity /models/caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80.stl",  // UTF-8
        "save task /out/\xff\xfe.gcode",                                     // no UTF-8 at all
        "save task /out/caf\xe9.gcode",                                       // Latin-1
        "open entity /models/\xed\xa0\x80.stl",                              // a lone surrogate
        "exit",
    };
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const QByteArray& l : lines)
        f.write(l + "\n");
    f.close();

    orvtest::StderrLog log(logDir.filePath("stderr.txt"));
    ASSERT_TRUE(log.ok());
    Collector c;
    BGServer::Instance()->SetBatfilePath(path);
    BGServer::Instance()->StartBatfileThread();
    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(path); }));
    BGServer::ReleaseInstance();
    const QStringList refusals = log.Lines({"Command refused: "});
    log.Restore();

    // Each line either came through whole (in order) or is refused by its
    // word; the first and last are text wherever the program runs.
    const QStringList got = c.Got();
    int next = 0, refused = 0;
    for (const QByteArray& l : lines) {
        SCOPED_TRACE(l.toStdString());
        if (next < got.size() && QFile::encodeName(got.at(next)) == l) {
            ++next;
            continue;
        }
        ASSERT_LT(refused, refusals.size());
        EXPECT_TRUE(refusals.at(refused).startsWith("Command refused: " + QString::fromLatin1(l.left(l.indexOf(' '))) + ": "))
            << refusals.at(refused).toStdString();
        ++refused;
    }
    EXPECT_EQ(next, got.size()) << got.join(" | ").toStdString();
    EXPECT_EQ(refused, refusals.size());
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(QFile::encodeName(got.first()), lines.first());
    EXPECT_EQ(got.last(), "exit");
    for (const QString& cmd : got)
        EXPECT_FALSE(cmd.contains(QChar(0xFFFD))) << cmd.toStdString();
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
