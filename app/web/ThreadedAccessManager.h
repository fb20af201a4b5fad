// A network access manager whose requests run on a thread of their own.
//
// The window's thread may stay busy for seconds at a time (drawing a large
// scene, say). A reply handled there is read only in its turns, and a timer
// of that thread fires only in them: a service that keeps sending, however
// slowly, would keep such a request open for as long as it likes. Here every
// request is sent, read and timed on the manager's own thread by a plain
// QNetworkAccessManager living there: the reply's body is collected within
// its size limit as it arrives (ReplyBody), and a deadline on the whole
// request aborts it, which closes its connection, whatever the caller's
// thread is doing.
//
// What the caller gets at once is a stand-in reply of the caller's thread.
// It finishes, through a queued call, once the request has ended over
// there, with the real reply's error, status, headers and body; this
// manager's finished() follows as usual. A request that ran past its
// deadline finishes with TimeoutError, one whose reply was refused for its
// size or encoding carries ReplyBody's refused mark and no body. Aborting
// the stand-in, or deleting it, aborts the real request too.
//
// A request may carry its own limits as attributes (ReplyLimitAttribute,
// DeadlineAttribute); the defaults apply to one that does not. The body to
// send is read when the request is made, up to kMaxUpload bytes; a longer
// one is not sent and its reply fails. What is set on this manager itself
// (a proxy, cookies, a cache) does not reach the one that sends.
#pragma once

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <memory>

namespace webclient {

// The most a request's reply body may hold, in bytes (qint64).
constexpr QNetworkRequest::Attribute ReplyLimitAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
// The longest a request may take from being made to its end, in ms (int).
constexpr QNetworkRequest::Attribute DeadlineAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 2);

namespace detail {
struct Mailbox;
struct Outcome;
class Transport;
}  // namespace detail

class ThreadedAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    static constexpr int kDeadlineMs = 60000;
    static constexpr qint64 kReplyLimit = 16 * 1024 * 1024;
    static constexpr qint64 kMaxUpload = 64 * 1024 * 1024;

    explicit ThreadedAccessManager(QObject* parent = nullptr);
    // Aborts whatever still runs; the stand-ins of those requests never
    // finish.
    ~ThreadedAccessManager() override;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoing) override;

private:
    class Relay;
    class Thread;

    // Hands the requests that have ended to their stand-ins (queued here by
    // the requests' thread).
    Q_INVOKABLE void Collect();
    void Deliver(quint64 id, const detail::Outcome& outcome);
    // A stand-in gone or aborted before its end: its request is aborted.
    void Forget(quint64 id);

    std::unique_ptr<detail::Mailbox> m_Mailbox;
    Thread* m_Thread = nullptr;
    QHash<quint64, Relay*> m_Relays;
    quint64 m_LastId = 0;
};

}  // namespace webclient
