// For the tests of the web service client and its views: a small HTTP/1.1
// server on 127.0.0.1 (ephemeral port) standing in for the web service. It
// records every request (method, target, headers, body and, for multipart
// bodies, the parts) and answers from a script that can reply, delay, close
// the connection, never answer or stream a body without end. Plus the
// fixture that points a WebController at it and records its signals.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>

#include "web/WebController.h"
#include "util/dllog.h"
#include "web/WebSettings.h"

namespace webtest {

// What the client hands on for a reply it cannot use.
inline const char* const kNetwork = R"({"message":"Please check the network status","result":"-1"})";

inline QCoreApplication* App()
{
    static int argc = 1;
    static char arg0[] = "webtest";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationVersion("3.3.4");
    }
    return QCoreApplication::instance();
}

// Turns the event loop until the condition holds or a generous limit passes.
template <typename Cond>
bool WaitFor(Cond cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

struct Part {
    QByteArray disposition;
    QByteArray contentType;
    QByteArray body;
    int headerCount = 0;
};

struct Request {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;
    QList<Part> parts;  // multipart bodies only

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first == name.toLower()) return h.second;
        return QByteArray();
    }
    // Value of a form field "a=b&c=d" (still percent-encoded).
    QByteArray formField(const QByteArray& key) const
    {
        for (const QByteArray& pair : body.split('&'))
            if (pair.startsWith(key + '=')) return pair.mid(key.size() + 1);
        return QByteArray();
    }
    QByteArray apiName() const { return formField("apiName"); }
    QList<QByteArray> formKeys() const
    {
        QList<QByteArray> keys;
        for (const QByteArray& pair : body.split('&')) keys << pair.left(pair.indexOf('='));
        return keys;
    }
};

struct Answer {
    enum Kind { Reply, Close, Silent, Stream };
    Kind kind = Reply;
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json; charset=utf-8";
    int delayMs = 0;
    // Further header lines ("Name: value\r\n" each) and a Content-Length
    // other than the body's (a cut-off reply) when not negative.
    QByteArray extraHeaders;
    qint64 contentLength = -1;
    // A stream (kind Stream): the head as given (status line and headers),
    // then the pieces next() makes, as fast as the client takes them (or
    // one every intervalMs when that is set), until budget bytes of body
    // went out; the connection then stays open.
    QByteArray head;
    std::function<QByteArray()> next;
    qint64 budget = 0;
    int intervalMs = 0;

    static Answer Json(const QByteArray& body) { Answer a; a.body = body; return a; }
    static Answer Raw(const QByteArray& body, const QByteArray& type = "text/plain")
    {
        Answer a;
        a.body = body;
        a.contentType = type;
        return a;
    }
    static Answer Closed() { Answer a; a.kind = Close; return a; }
    static Answer Never() { Answer a; a.kind = Silent; return a; }
    static Answer Streamed(const QByteArray& head, std::function<QByteArray()> next, qint64 budget)
    {
        Answer a;
        a.kind = Stream;
        a.head = head;
        a.next = std::move(next);
        a.budget = budget;
        return a;
    }
    // A chunked body that never ends and never stalls either: one piece
    // every intervalMs.
    static Answer Trickled(int intervalMs)
    {
        Answer a = Streamed("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
                            [] { return QByteArray("2\r\n  \r\n"); }, std::numeric_limits<qint64>::max());
        a.intervalMs = intervalMs;
        return a;
    }
};

inline QList<Part> ParseMultipart(const QByteArray& contentType, const QByteArray& body)
{
    QList<Part> parts;
    const int b = contentType.indexOf("boundary=");
    if (b < 0) return parts;
    QByteArray boundary = contentType.mid(b + 9).trimmed();
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delim = "--" + boundary;
    int pos = body.indexOf(delim);
    while (pos >= 0) {
        int start = pos + delim.size();
        if (body.mid(start, 2) == "--") break;
        start += 2;  // CRLF after the delimiter
        const int next = body.indexOf("\r\n" + delim, start);
        if (next < 0) break;
        const QByteArray raw = body.mid(start, next - start);
        const int hEnd = raw.indexOf("\r\n\r\n");
        Part part;
        if (hEnd >= 0) {
            for (const QByteArray& line : raw.left(hEnd).split('\n')) {
                const QByteArray l = line.trimmed();
                const int colon = l.indexOf(':');
                if (colon < 0) continue;
                ++part.headerCount;
                const QByteArray name = l.left(colon).trimmed().toLower();
                if (name == "content-disposition") part.disposition = l.mid(colon + 1).trimmed();
                if (name == "content-type") part.contentType = l.mid(colon + 1).trimmed();
            }
            part.body = raw.mid(hEnd + 4);
        }
        parts << part;
        pos = next + 2;
    }
    return parts;
}

class HttpPeer {
public:
    QList<Request> requests;
    int connections = 0;
    // Connections that have been closed, by either side.
    int disconnects = 0;
    // Body bytes that streamed answers have sent.
    qint64 streamed = 0;
    // Chooses the answer to each request; by default "{}".
    std::function<Answer(const Request&)> answer = [](const Request&) { return Answer(); };

    HttpPeer()
    {
        EXPECT_TRUE(m_Server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_Server, &QTcpServer::newConnection, &m_Server, [this] {
            while (QTcpSocket* s = m_Server.nextPendingConnection()) {
                ++connections;
                s->setParent(&m_Server);
                QObject::connect(s, &QTcpSocket::readyRead, &m_Server, [this, s] { Read(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    ++disconnects;
                    s->deleteLater();
                });
            }
        });
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(m_Server.serverPort()); }
    // Answers every request with the same body.
    void AlwaysJson(const QByteArray& body)
    {
        answer = [body](const Request&) { return Answer::Json(body); };
    }
    // Answers by the form's apiName; other requests get "{}".
    void ByApi(const QHash<QByteArray, QByteArray>& bodies)
    {
        answer = [bodies](const Request& r) { return Answer::Json(bodies.value(r.apiName(), "{}")); };
    }

private:
    void Read(QTcpSocket* s)
    {
        QByteArray& buf = m_Buffers[s];
        buf += s->readAll();
        for (;;) {
            const int hEnd = buf.indexOf("\r\n\r\n");
            if (hEnd < 0) return;
            Request r;
            const QList<QByteArray> lines = buf.left(hEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.target = first.value(1);
            qint64 length = 0;
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray l = lines[i].trimmed();
                const int colon = l.indexOf(':');
                if (colon < 0) continue;
                const QByteArray name = l.left(colon).trimmed().toLower();
                const QByteArray value = l.mid(colon + 1).trimmed();
                r.headers << qMakePair(name, value);
                if (name == "content-length") length = value.toLongLong();
                EXPECT_NE(name, QByteArray("transfer-encoding")) << "chunked bodies are not parsed";
            }
            if (buf.size() < hEnd + 4 + length) return;
            r.body = buf.mid(hEnd + 4, length);
            buf.remove(0, hEnd + 4 + length);
            const QByteArray type = r.header("content-type");
            if (type.startsWith("multipart/")) r.parts = ParseMultipart(type, r.body);
            requests << r;
            Respond(s, answer(r));
        }
    }
    void Respond(QTcpSocket* s, const Answer& a)
    {
        if (a.kind == Answer::Silent) {
            m_Silent << QPointer<QTcpSocket>(s);
            return;
        }
        QPointer<QTcpSocket> sock(s);
        if (a.kind == Answer::Stream) {
            // Never more than a little waits in this process: the next piece
            // goes out when the earlier ones have been taken.
            auto sent = std::make_shared<qint64>(0);
            auto pump = [this, sock, a, sent] {
                while (sock && sock->state() == QAbstractSocket::ConnectedState &&
                       sock->bytesToWrite() < 256 * 1024 && *sent < a.budget) {
                    const QByteArray piece = a.next();
                    sock->write(piece);
                    *sent += piece.size();
                    streamed += piece.size();
                }
            };
            s->write(a.head);
            if (a.intervalMs > 0) {
                auto* timer = new QTimer(s);
                QObject::connect(timer, &QTimer::timeout, s, [this, sock, a, sent] {
                    if (!sock || sock->state() != QAbstractSocket::ConnectedState || *sent >= a.budget)
                        return;
                    const QByteArray piece = a.next();
                    sock->write(piece);
                    *sent += piece.size();
                    streamed += piece.size();
                });
                timer->start(a.intervalMs);
                return;
            }
            QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
            pump();
            return;
        }
        auto send = [sock, a] {
            if (!sock) return;
            if (a.kind == Answer::Close) {
                sock->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.contentType +
                             "\r\nContent-Length: " +
                             QByteArray::number(a.contentLength >= 0 ? a.contentLength : a.body.size()) +
                             "\r\n" + a.extraHeaders + "Connection: close\r\n\r\n" + a.body;
            sock->write(out);
            sock->disconnectFromHost();
        };
        if (a.delayMs > 0)
            QTimer::singleShot(a.delayMs, &m_Server, send);
        else
            send();
    }

    QTcpServer m_Server;
    QHash<QTcpSocket*, QByteArray> m_Buffers;
    QList<QPointer<QTcpSocket>> m_Silent;

public:
    // Drops the connections of requests that were never answered.
    void AbortSilent()
    {
        for (auto& s : m_Silent)
            if (s) s->abort();
        m_Silent.clear();
    }
};

struct FakeSettings : WebSettings {
    QString host, site = "https://www.quillmar.example/", tutorial = "https://www.quillmar.example/gcode.pdf",
                  sign = "K7pQ2xZ9";
    QString serviceHost() const override { return host; }
    QString productSite() const override { return site; }
    QString tutorialUrl() const override { return tutorial; }
    QString registerSignKey() const override { return sign; }
};

struct Signal {
    int type;
    QString data;
    QJsonObject object() const { return QJsonDocument::fromJson(data.toUtf8()).object(); }
};

// A controller talking to a fresh peer, with its signals and finished
// replies counted.
struct Web {
    QCoreApplication* app = App();  // before the sockets and the manager
    HttpPeer peer;
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
    WebController ctl;
    QList<Signal> signals_;
    int finished = 0;

    Web()
    {
        settings->host = peer.base();
        ctl.setSettings(settings);
        QObject::connect(&ctl, &WebController::signal_callback_result, &ctl,
                         [this](WebController::RequestType t, QString d) { signals_ << Signal{int(t), d}; });
        // Connected after the controller's own handler, so it runs after it.
        auto* manager = ctl.findChild<QNetworkAccessManager*>();
        EXPECT_TRUE(manager);
        QObject::connect(manager, &QNetworkAccessManager::finished, &ctl, [this] { ++finished; });
    }
    bool WaitSignals(int n) { return WaitFor([&] { return signals_.size() >= n; }); }
    bool WaitRequests(int n) { return WaitFor([&] { return peer.requests.size() >= n; }); }
    bool WaitFinished(int n) { return WaitFor([&] { return finished >= n; }); }
    // Logs in with a reply carrying that token and lets the list request
    // that follows be answered; the signals are emptied afterwards.
    void LogIn(const QString& token = "T0K3N12345")
    {
        peer.ByApi({{"login", QString(R"({"apiName":"login","tranId":"%1"})").arg(token).toUtf8()},
                    {"listPrintProfiles", R"({"apiName":"listPrintProfiles","result":0,"profiles":""})"}});
        const int before = finished;
        ctl.userLogin("bob", "pw");
        ASSERT_TRUE(WaitFor([&] { return finished >= before + 2; }));
        signals_.clear();
    }
};

// Everything the program logs while it lives: the log facility's files
// (every level) and the messages of Qt's message handler.
class LogCapture {
public:
    LogCapture()
    {
        Messages().clear();
        setIsShowLog(0);
        setIsWriteLog(1);
        setLogWriteLevel(LOG_DEBUG);
        setIsOpenAssert(0);
        // The facility writes below the working folder.
        setLogFilePath((QDir::current().relativeFilePath(m_Dir.path()) + "/").toUtf8().constData());
        m_Old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            Messages() << m;
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_Old);
        setLogFilePath("./dllog/");
    }
    QStringList qtMessages() const { return Messages(); }
    // The log facility's records, one per line.
    QStringList records() const
    {
        QStringList lines;
        for (const QString& f : QDir(m_Dir.path()).entryList(QDir::Files)) {
            QFile file(m_Dir.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                lines += QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        }
        return lines;
    }
    QStringList all() const { return records() + qtMessages(); }

private:
    static QStringList& Messages()
    {
        static QStringList messages;
        return messages;
    }
    QTemporaryDir m_Dir;
    QtMessageHandler m_Old = nullptr;
};

}  // namespace webtest
