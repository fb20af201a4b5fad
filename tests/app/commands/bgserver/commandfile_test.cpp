// The command-file reader: each line of the file is one command without its
// line break, and the file is removed once read.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <thread>

#include "commands/BGServer.h"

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
