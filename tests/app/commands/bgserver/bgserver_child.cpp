// Child program of the standard-input reader tests. Runs the reader the way
// the program does and reports on standard output:
//   "CMD <word> <ms>"  when the reader emits (time since start, reader thread)
//   "RUN <word>"       when the command reaches the main thread
//   "RELEASED"         after ReleaseInstance returned (mode "release")
// Mode "read": ends at "exit" (code 0) or when the reader has ended.
// Mode "release": releases the reader when "go" arrives, then goes on until
// the reader has ended.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "commands/BGServer.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool releaseMode = argc > 1 && std::strcmp(argv[1], "release") == 0;
    const auto start = std::chrono::steady_clock::now();
    QThread* mainThread = QThread::currentThread();

    BGServer* server = BGServer::Instance();
    QObject::connect(
        server, &BGServer::signal_BGCmd, server,
        [start](const QString& cmd) {
            const long long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count();
            std::printf("CMD %s %lld\n", cmd.toUtf8().constData(), ms);
            std::fflush(stdout);
        },
        Qt::DirectConnection);
    QObject receiver;
    QObject::connect(server, &BGServer::signal_BGCmd, &receiver, [&](const QString& cmd) {
        std::printf("RUN %s%s\n", cmd.toUtf8().constData(),
                    QThread::currentThread() == mainThread ? "" : " (wrong thread)");
        std::fflush(stdout);
        if (cmd == QLatin1String("exit"))
            QCoreApplication::exit(0);
        if (releaseMode && cmd == QLatin1String("go")) {
            BGServer::Instance();
            BGServer::ReleaseInstance();
            std::printf("RELEASED\n");
            std::fflush(stdout);
        }
    });
    server->StartConsoleThread();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (BGServer::RunningReaders() == 0) {
            poll.stop();
            // After every command already queued.
            QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection);
        }
    });
    poll.start(20);
    return app.exec();
}
