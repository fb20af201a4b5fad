// Child program of the window's endless-reply test: a stand-in of the web
// service on 127.0.0.1 that answers every request with a chunked body that
// never ends, as fast as its client takes it. Run as a process of its own,
// it goes on sending while the window's thread is busy.
//
// It stops by itself: an answer once it has sent the budget (the connection
// then stays open until the program ends), the program after the given
// number of seconds, when standard input closes, or once the clients have
// closed as many connections as were asked for. It reports on standard
// output, one line each:
//   "PORT <n>"                  listening
//   "REQUEST <method> <target>" a request whose answer starts now
//   "CLOSED <bytes>"            the client closed the connection after that
//                               much of the answer's body had gone out
//   "BUDGET <bytes>"            the answer reached its budget, its
//                               connection still open
// Usage: streampeer_child BUDGET_BYTES SECONDS [CONNECTIONS]
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

void Say(const QByteArray& line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

struct Stream {
    QByteArray request;
    bool answering = false;
    bool ended = false;
    qint64 sent = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 3;
    const qint64 budget = QByteArray(argv[1]).toLongLong();
    const int seconds = QByteArray(argv[2]).toInt();
    const int connections = argc > 3 ? QByteArray(argv[3]).toInt() : 0;
    if (budget <= 0 || seconds <= 0)
        return 3;
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c[64];
        if (::read(STDIN_FILENO, c, sizeof c) <= 0)
            QCoreApplication::quit();
    });

    const QByteArray piece(64 * 1024, ' ');
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    int closed = 0;
    // Connections that go with the program's end were closed by no client.
    bool stopping = false;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&stopping] { stopping = true; });
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 2;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            s->setParent(&server);
            auto st = std::make_shared<Stream>();
            // Never more than a little waits here: the next piece goes out
            // when the earlier ones have been taken.
            auto pump = [s, st, &chunk, budget] {
                while (st->answering && !st->ended && s->state() == QAbstractSocket::ConnectedState &&
                       s->bytesToWrite() < 256 * 1024) {
                    if (st->sent >= budget) {
                        st->ended = true;
                        Say("BUDGET " + QByteArray::number(st->sent));
                        return;
                    }
                    s->write(chunk);
                    st->sent += chunk.size();
                }
            };
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, st, pump] {
                const QByteArray in = s->readAll();
                if (st->answering)
                    return;
                st->request += in;
                const int end = st->request.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // The body the request declares comes first.
                qint64 length = 0;
                for (const QByteArray& line : st->request.left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (st->request.size() < end + 4 + length)
                    return;
                const QList<QByteArray> first = st->request.left(st->request.indexOf('\r')).split(' ');
                Say("REQUEST " + first.value(0) + " " + first.value(1));
                st->answering = true;
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
                pump();
            });
            QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
            QObject::connect(s, &QTcpSocket::disconnected, &server, [s, st, &closed, &stopping, connections] {
                s->deleteLater();
                if (stopping || !st->answering)
                    return;
                Say("CLOSED " + QByteArray::number(st->sent));
                if (connections > 0 && ++closed >= connections)
                    QCoreApplication::quit();
            });
        }
    });
    Say("PORT " + QByteArray::number(server.serverPort()));
    return app.exec();
}
