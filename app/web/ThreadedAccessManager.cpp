// Requests on a thread of their own (see ThreadedAccessManager.h).
#include "web/ThreadedAccessManager.h"

#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <utility>

#include "web/ReplyBody.h"

namespace webclient {

namespace {

// Set on a real reply that was aborted because its deadline passed.
const char* const kPastDeadline = "orvPastDeadline";

// The body to send, as it stands when the request is made; false when it is
// longer than the most that is sent.
bool ReadBody(QIODevice* outgoing, QByteArray& body)
{
    const qint64 most = ThreadedAccessManager::kMaxUpload;
    if (!outgoing->isSequential() && outgoing->size() - outgoing->pos() > most)
        return false;
    while (body.size() <= most) {
        const QByteArray piece = outgoing->read(64 * 1024);
        if (piece.isEmpty())
            break;
        body += piece;
    }
    return body.size() <= most;
}

}  // namespace

// How a request ended, carried from the request's thread to the caller's.
struct ThreadedAccessManager::Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QVariant status;
    QVariant reason;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;
    bool refused = false;
};

// The stand-in reply the caller holds: finished by Deliver, readable then.
class ThreadedAccessManager::Relay : public QNetworkReply {
public:
    Relay(Operation op, const QNetworkRequest& request, ThreadedAccessManager* owner, quint64 id)
        : QNetworkReply(owner), m_Owner(owner), m_Id(id)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly);
    }
    ~Relay() override
    {
        if (m_Owner)
            m_Owner->Forget(m_Id);
    }

    // No longer tied to the manager: ended, or the manager is going.
    void Detach() { m_Owner = nullptr; }

    void Complete(const Outcome& o)
    {
        if (o.status.isValid())
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, o.status);
        if (o.reason.isValid())
            setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, o.reason);
        for (const RawHeaderPair& header : o.headers)
            setRawHeader(header.first, header.second);
        if (o.refused)
            setProperty(ReplyRefusedProperty(), true);
        m_Body = o.body;
        if (o.error != NoError)
            setError(o.error, o.errorText);
        setFinished(true);
        QPointer<Relay> self(this);
        emit metaDataChanged();
        if (self && !m_Body.isEmpty()) {
            emit readyRead();
            if (self)
                emit downloadProgress(m_Body.size(), m_Body.size());
        }
        if (self && o.error != NoError)
            emit errorOccurred(o.error);
        if (self)
            emit finished();
    }

    void abort() override
    {
        if (isFinished())
            return;
        if (m_Owner)
            m_Owner->Forget(m_Id);
        Detach();
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        setFinished(true);
        QPointer<Relay> self(this);
        emit errorOccurred(OperationCanceledError);
        if (self)
            emit finished();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_Body.size() - m_Read + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_Body.size() - m_Read);
        if (n <= 0)
            return isFinished() ? -1 : 0;
        std::memcpy(data, m_Body.constData() + m_Read, size_t(n));
        m_Read += n;
        if (m_Read == m_Body.size()) {
            // Read out: what it took goes.
            m_Body = QByteArray();
            m_Read = 0;
        }
        return n;
    }

private:
    ThreadedAccessManager* m_Owner;
    quint64 m_Id;
    QByteArray m_Body;
    qint64 m_Read = 0;
};

// Lives on the requests' thread: runs them with a manager of that thread.
class ThreadedAccessManager::Transport : public QObject {
public:
    explicit Transport(ThreadedAccessManager* owner) : m_Owner(owner) {}
    ~Transport() override
    {
        // Replies that go with the manager end without a word.
        for (QNetworkReply* reply : qAsConst(m_Running))
            QObject::disconnect(reply, nullptr, this, nullptr);
        delete m_Manager;
    }

    void Start(quint64 id, Operation op, const QNetworkRequest& request, const QByteArray& body)
    {
        if (!m_Manager)
            m_Manager = new QNetworkAccessManager(this);
        bool ok = false;
        qint64 limit = request.attribute(ReplyLimitAttribute).toLongLong(&ok);
        if (!ok || limit < 0)
            limit = kReplyLimit;
        int deadline = request.attribute(DeadlineAttribute).toInt(&ok);
        if (!ok || deadline <= 0)
            deadline = kDeadlineMs;

        QNetworkReply* reply = nullptr;
        switch (op) {
        case GetOperation:
            reply = m_Manager->get(request);
            break;
        case HeadOperation:
            reply = m_Manager->head(request);
            break;
        case PostOperation:
            reply = m_Manager->post(request, body);
            break;
        case PutOperation:
            reply = m_Manager->put(request, body);
            break;
        case DeleteOperation:
            reply = m_Manager->deleteResource(request);
            break;
        default:
            reply = m_Manager->sendCustomRequest(
                request, request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(), body);
            break;
        }
        m_Running.insert(id, reply);
        connect(reply, &QNetworkReply::finished, this, [this, id, reply, limit] { Finish(id, reply, limit); });
        ReplyBody::Watch(reply, limit);
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, reply, [reply] {
            reply->setProperty(kPastDeadline, true);
            reply->abort();
        });
        timer->start(deadline);
    }

    void Cancel(quint64 id)
    {
        if (QNetworkReply* reply = m_Running.value(id))
            reply->abort();
    }

private:
    void Finish(quint64 id, QNetworkReply* reply, qint64 limit)
    {
        if (m_Running.value(id) != reply)
            return;
        m_Running.remove(id);
        Outcome o;
        o.refused = ReplyBody::IsRefused(reply);
        o.error = reply->error();
        o.errorText = reply->errorString();
        if (reply->property(kPastDeadline).toBool()) {
            o.error = QNetworkReply::TimeoutError;
            o.errorText = QStringLiteral("The request did not end in time");
        }
        o.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        o.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
        o.headers = reply->rawHeaderPairs();
        o.body = ReplyBody::Take(reply, limit);
        reply->deleteLater();
        // The owner outlives this thread's event loop.
        ThreadedAccessManager* owner = m_Owner;
        QMetaObject::invokeMethod(
            owner, [owner, id, o = std::move(o)] { owner->Deliver(id, o); }, Qt::QueuedConnection);
    }

    ThreadedAccessManager* m_Owner;
    QNetworkAccessManager* m_Manager = nullptr;
    QHash<quint64, QNetworkReply*> m_Running;
};

// The requests' thread: its transport is made by the manager, moved here and
// deleted here once the event loop has ended, with every reply still open.
class ThreadedAccessManager::Thread : public QThread {
public:
    explicit Thread(ThreadedAccessManager* owner) : transport(new Transport(owner))
    {
        setObjectName(QStringLiteral("web requests"));
        transport->moveToThread(this);
    }
    Transport* const transport;

protected:
    void run() override
    {
        exec();
        delete transport;
    }
};

ThreadedAccessManager::ThreadedAccessManager(QObject* parent)
    : QNetworkAccessManager(parent), m_Thread(new Thread(this))
{
    m_Thread->start();
}

ThreadedAccessManager::~ThreadedAccessManager()
{
    for (Relay* relay : qAsConst(m_Relays))
        relay->Detach();
    m_Relays.clear();
    m_Thread->quit();
    m_Thread->wait();
    delete m_Thread;
}

QNetworkReply* ThreadedAccessManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoing)
{
    const quint64 id = ++m_LastId;
    auto* relay = new Relay(op, request, this, id);
    m_Relays.insert(id, relay);
    QByteArray body;
    if (outgoing && !ReadBody(outgoing, body)) {
        Outcome o;
        o.error = QNetworkReply::UnknownContentError;
        o.errorText = QStringLiteral("The request's body is longer than %1 bytes").arg(kMaxUpload);
        QMetaObject::invokeMethod(this, [this, id, o] { Deliver(id, o); }, Qt::QueuedConnection);
        return relay;
    }
    Transport* transport = m_Thread->transport;
    QMetaObject::invokeMethod(
        transport, [transport, id, op, request, body] { transport->Start(id, op, request, body); },
        Qt::QueuedConnection);
    return relay;
}

void ThreadedAccessManager::Deliver(quint64 id, const Outcome& outcome)
{
    Relay* relay = m_Relays.take(id);
    if (!relay)
        return;
    relay->Detach();
    relay->Complete(outcome);
}

void ThreadedAccessManager::Forget(quint64 id)
{
    if (!m_Relays.remove(id))
        return;
    Transport* transport = m_Thread->transport;
    QMetaObject::invokeMethod(transport, [transport, id] { transport->Cancel(id); }, Qt::QueuedConnection);
}

}  // namespace webclient
