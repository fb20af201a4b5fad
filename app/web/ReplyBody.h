// The body of a web service reply, read as it arrives and never held beyond
// a limit. A reply is watched on the thread that runs it (the requests'
// thread of ThreadedAccessManager), so that it is read however busy the
// window's thread is.
//
// Qt holds at most a small read buffer of a watched reply, from before the
// first byte of the answer can arrive, and stops reading from the
// connection while it is full; every readyRead moves what it holds into the
// body here, which counts it. A reply is refused (marked and aborted, which
// closes its connection, so that it finishes with an error and its body is
// never used) when it declares a longer body than the limit, when more than
// the limit arrives (in the body, or as Qt counts what it received), and
// when its body comes in an encoding: the requests ask for none, so nothing
// is ever decoded (and inflated) on the way in. The memory a refused reply
// took is given back to the system.
#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;
class QNetworkRequest;

namespace webclient {

// Property set on a reply that was refused.
inline const char* ReplyRefusedProperty() { return "orvReplyRefused"; }

class ReplyBody : public QObject {
    Q_OBJECT
public:
    // What Qt may hold of a watched reply before it is moved here.
    static constexpr qint64 kReadBuffer = 64 * 1024;
    // Up to this size the body's room grows by doubling.
    static constexpr qint64 kDoubling = 1024 * 1024;

    // Asks for the body as it is, without compression.
    static void AskPlain(QNetworkRequest& request);
    // Watches a reply that was just sent: from its headers and from every
    // piece of its body on.
    static void Watch(QNetworkReply* reply, qint64 limit);
    // The whole body of a reply that has finished: what was collected and
    // what the reply still holds. Empty, with the reply refused, when that
    // is more than the limit. Also for replies that were never watched.
    static QByteArray Take(QNetworkReply* reply, qint64 limit);
    static bool IsRefused(const QNetworkReply* reply);

private slots:
    void CheckHead();
    // Moves what the reply holds into the body; false when it was refused.
    bool Drain();
    // Refuses the reply once Qt has received more than the limit.
    void CheckReceived(qint64 received, qint64 total);

private:
    ReplyBody(QNetworkReply* reply, qint64 limit);
    static ReplyBody* Of(QNetworkReply* reply, qint64 limit);
    void Refuse();

    QNetworkReply* m_Reply;
    qint64 m_Limit;
    qint64 m_Declared = 0;   // the length the headers give, when within the limit
    QByteArray m_Body;
};

}  // namespace webclient
