// Child program of the window's endless-reply tests: a stand-in of the web
// service on 127.0.0.1 that answers every request with a chunked body that
// never ends, either as fast as its client takes it ("flood") or a small
// piece every 50 ms ("trickle"), which never lets a transfer stall. Run as a
// process of its own, it goes on sending while the window's thread is busy.
//
// It stops by itself: an answer once it has sent the budget (the connection
// then stays open until the program ends), the program after the given
// number of seconds, when standard input closes, or once the clients have
// closed as many connections as were asked for. It reports on standard
// output, one line each:
//   "PORT <n>"                  listening
//   "REQUEST <method> <target>" a request whose answer starts now
//   "CLOSED <bytes> <ms>"       the client closed the connection after that
//                               much of the answer's body had gone out, that
//                               many milliseconds after the answer started
//   "BUDGET <bytes>"            the answer reached its budget, its
//                               connection still open
//   "OPEN <bytes> <ms>"         at the end, an answer whose connection the
//                               client never closed
// Usage: streampeer_child BUDGET_BYTES SECONDS [CONNECTIONS [MODES]]
// MODES: "flood" (the default) or "trickle", or a comma-separated list of
// them for the answers in turn (the last one repeats).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void Say(const QByteArray& line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

struct Stream {
    QByteArray request;
    bool answering = false;
    bool trickle = false;
    bool ended = false;
    bool closed = false;
    qint64 sent = 0;
    QElapsedTimer since;

    QByteArray Report() const { return QByteArray::number(sent) + " " + QByteArray::number(since.elapsed()); }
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
    const QList<QByteArray> modes = QByteArray(argc > 4 ? argv[4] : "flood").split(',');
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
    const QByteArray drop = QByteArray::number(16, 16) + "\r\n" + QByteArray(16, ' ') + "\r\n";
    int closed = 0;
    int answers = 0;
    std::vector<std::shared_ptr<Stream>> streams;
    // Connections that go with the program's end were closed by no client.
    bool stopping = false;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        stopping = true;
        for (const auto& st : streams)
            if (st->answering && !st->closed)
                Say("OPEN " + st->Report());
    });
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 2;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            s->setParent(&server);
            auto st = std::make_shared<Stream>();
            streams.push_back(st);
            // Never more than a little waits here: the next piece goes out
            // when the earlier ones have been taken.
            auto pump = [s, st, &chunk, budget] {
                while (st->answering && !st->trickle && !st->ended && s->state() == QAbstractSocket::ConnectedState &&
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
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, st, pump, &modes, &answers, &drop] {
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
                st->trickle = modes.value(std::min(answers++, modes.size() - 1)) == "trickle";
                st->since.start();
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
                if (!st->trickle) {
                    pump();
                    return;
                }
                auto* timer = new QTimer(s);
                QObject::connect(timer, &QTimer::timeout, s, [s, st, &drop] {
                    if (s->state() != QAbstractSocket::ConnectedState)
                        return;
                    s->write(drop);
                    st->sent += drop.size();
                });
                timer->start(50);
            });
            QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
            QObject::connect(s, &QTcpSocket::disconnected, &server, [s, st, &closed, &stopping, connections] {
                s->deleteLater();
                if (stopping || !st->answering)
                    return;
                st->closed = true;
                Say("CLOSED " + st->Report());
                if (connections > 0 && ++closed >= connections)
                    QCoreApplication::quit();
            });
        }
    });
    Say("PORT " + QByteArray::number(server.serverPort()));
    return app.exec();
}
