// Requests on a thread of their own (see ThreadedAccessManager.h).
#include "web/ThreadedAccessManager.h"

#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "web/ReplyBody.h"

namespace webclient {

namespace {

// Set on a real reply: its request's number and body limit, and that it was
// aborted because its deadline passed.
const char* const kRequestId = "orvRequestId";
const char* const kReplyLimit = "orvReplyLimit";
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

namespace detail {

// A request to make on the requests' thread.
struct Job {
    quint64 id;
    QNetworkAccessManager::Operation op;
    QNetworkRequest request;
    QByteArray body;
};

// How a request ended, carried from the requests' thread to the caller's.
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QVariant status;
    QVariant reason;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;
    bool refused = false;
};

// What the two threads hand each other, under one lock; the queued call
// that follows each hand-over only wakes the other side. The lock also
// orders the two threads' uses of the objects they share (the transport,
// the thread, the owner) before either is deleted.
struct Mailbox {
    std::mutex lock;
    std::vector<Job> jobs;
    std::vector<quint64> cancels;
    std::vector<std::pair<quint64, Outcome>> outcomes;
};

// Lives on the requests' thread: runs them with a manager of that thread.
class Transport : public QObject {
    Q_OBJECT
public:
    Transport(Mailbox& mail, QObject* owner) : m_Mail(mail), m_Owner(owner) {}
    ~Transport() override
    {
        // Replies that go with the manager end without a word.
        for (QNetworkReply* reply : qAsConst(m_Running))
            QObject::disconnect(reply, nullptr, this, nullptr);
        delete m_Manager;
    }

    // Starts the requests and aborts the ones the owner has handed over.
    Q_INVOKABLE void Work()
    {
        std::vector<Job> jobs;
        std::vector<quint64> cancels;
        {
            std::lock_guard<std::mutex> hold(m_Mail.lock);
            jobs.swap(m_Mail.jobs);
            cancels.swap(m_Mail.cancels);
        }
        for (const Job& job : jobs)
            Start(job);
        for (quint64 id : cancels)
            if (QNetworkReply* reply = m_Running.value(id))
                reply->abort();
    }

private:
    void Start(const Job& job)
    {
        if (!m_Manager)
            m_Manager = new QNetworkAccessManager(this);
        const QNetworkRequest& request = job.request;
        bool ok = false;
        qint64 limit = request.attribute(ReplyLimitAttribute).toLongLong(&ok);
        if (!ok || limit < 0)
            limit = ThreadedAccessManager::kReplyLimit;
        int deadline = request.attribute(DeadlineAttribute).toInt(&ok);
        if (!ok || deadline <= 0)
            deadline = ThreadedAccessManager::kDeadlineMs;

        QNetworkReply* reply = nullptr;
        switch (job.op) {
        case QNetworkAccessManager::GetOperation:
            reply = m_Manager->get(request);
            break;
        case QNetworkAccessManager::HeadOperation:
            reply = m_Manager->head(request);
            break;
        case QNetworkAccessManager::PostOperation:
            reply = m_Manager->post(request, job.body);
            break;
        case QNetworkAccessManager::PutOperation:
            reply = m_Manager->put(request, job.body);
            break;
        case QNetworkAccessManager::DeleteOperation:
            reply = m_Manager->deleteResource(request);
            break;
        default:
            reply = m_Manager->sendCustomRequest(
                request, request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(), job.body);
            break;
        }
        m_Running.insert(job.id, reply);
        reply->setProperty(kRequestId, job.id);
        reply->setProperty(kReplyLimit, limit);
        // Connected by name: what Qt's own threads touch of a reply's
        // connections then stays within Qt.
        connect(reply, SIGNAL(finished()), this, SLOT(Finish()));
        ReplyBody::Watch(reply, limit);
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        connect(timer, SIGNAL(timeout()), this, SLOT(PassDeadline()));
        timer->start(deadline);
    }

private slots:
    void PassDeadline()
    {
        QObject* timer = sender();
        auto* reply = timer ? qobject_cast<QNetworkReply*>(timer->parent()) : nullptr;
        if (!reply || reply->isFinished())
            return;
        reply->setProperty(kPastDeadline, true);
        reply->abort();
    }

    void Finish()
    {
        auto* reply = qobject_cast<QNetworkReply*>(sender());
        if (!reply)
            return;
        const quint64 id = reply->property(kRequestId).toULongLong();
        const qint64 limit = reply->property(kReplyLimit).toLongLong();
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
        {
            std::lock_guard<std::mutex> hold(m_Mail.lock);
            m_Mail.outcomes.emplace_back(id, std::move(o));
        }
        // The owner outlives this thread's event loop.
        QMetaObject::invokeMethod(m_Owner, "Collect", Qt::QueuedConnection);
    }

private:
    Mailbox& m_Mail;
    QObject* const m_Owner;
    QNetworkAccessManager* m_Manager = nullptr;
    QHash<quint64, QNetworkReply*> m_Running;
};

}  // namespace detail

using detail::Outcome;
using detail::Transport;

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

// The requests' thread: its transport is made by the manager, moved here and
// deleted here once the event loop has ended, with every reply still open.
class ThreadedAccessManager::Thread : public QThread {
public:
    Thread(detail::Mailbox& mail, ThreadedAccessManager* owner) : transport(new Transport(mail, owner)), m_Mail(mail)
    {
        setObjectName(QStringLiteral("web requests"));
        transport->moveToThread(this);
    }
    Transport* const transport;

protected:
    void run() override
    {
        exec();
        // After every wake-up the owner posted, before the owner goes.
        std::lock_guard<std::mutex> hold(m_Mail.lock);
        delete transport;
    }

private:
    detail::Mailbox& m_Mail;
};

ThreadedAccessManager::ThreadedAccessManager(QObject* parent)
    : QNetworkAccessManager(parent), m_Mailbox(new detail::Mailbox)
{
    m_Thread = new Thread(*m_Mailbox, this);
    m_Thread->start();
}

ThreadedAccessManager::~ThreadedAccessManager()
{
    for (Relay* relay : qAsConst(m_Relays))
        relay->Detach();
    m_Relays.clear();
    m_Thread->quit();
    m_Thread->wait();
    {
        std::lock_guard<std::mutex> hold(m_Mailbox->lock);
    }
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
        {
            std::lock_guard<std::mutex> hold(m_Mailbox->lock);
            m_Mailbox->outcomes.emplace_back(id, std::move(o));
        }
        QMetaObject::invokeMethod(this, "Collect", Qt::QueuedConnection);
        return relay;
    }
    std::lock_guard<std::mutex> hold(m_Mailbox->lock);
    m_Mailbox->jobs.push_back(detail::Job{id, op, request, std::move(body)});
    QMetaObject::invokeMethod(m_Thread->transport, "Work", Qt::QueuedConnection);
    return relay;
}

void ThreadedAccessManager::Collect()
{
    std::vector<std::pair<quint64, Outcome>> outcomes;
    {
        std::lock_guard<std::mutex> hold(m_Mailbox->lock);
        outcomes.swap(m_Mailbox->outcomes);
    }
    // A stand-in's handlers may delete this manager.
    QPointer<ThreadedAccessManager> self(this);
    for (const auto& ended : outcomes) {
        if (!self)
            return;
        Deliver(ended.first, ended.second);
    }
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
    std::lock_guard<std::mutex> hold(m_Mailbox->lock);
    m_Mailbox->cancels.push_back(id);
    QMetaObject::invokeMethod(m_Thread->transport, "Work", Qt::QueuedConnection);
}

}  // namespace webclient

#include "ThreadedAccessManager.moc"
