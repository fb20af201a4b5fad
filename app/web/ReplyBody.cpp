// Reading a web reply's body within its limit (see ReplyBody.h).
#include "web/ReplyBody.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

#include <malloc.h>

#include <algorithm>
#include <limits>

namespace webclient {

namespace {

// A body never grows past what one byte array can hold.
qint64 Clamped(qint64 limit)
{
    return std::max<qint64>(0, std::min<qint64>(limit, std::numeric_limits<int>::max() - 64));
}

}  // namespace

void ReplyBody::AskPlain(QNetworkRequest& request)
{
    // Without this header Qt asks for gzip itself and inflates what comes,
    // before anything here could count it.
    request.setRawHeader("Accept-Encoding", "identity");
}

ReplyBody::ReplyBody(QNetworkReply* reply, qint64 limit) : QObject(reply), m_Reply(reply), m_Limit(Clamped(limit)) {}

ReplyBody* ReplyBody::Of(QNetworkReply* reply, qint64 limit)
{
    auto* body = reply->findChild<ReplyBody*>(QString(), Qt::FindDirectChildrenOnly);
    return body ? body : new ReplyBody(reply, limit);
}

void ReplyBody::Watch(QNetworkReply* reply, qint64 limit)
{
    ReplyBody* body = Of(reply, limit);
    // Qt hands the read buffer size to the thread that reads the connection
    // through a connection it makes only when the request gets under way; a
    // size set before then never gets there, while every one set after it
    // does, ahead of the next thing that thread reads. A request without a
    // body gets under way within the call that sent it, and may be answered
    // at once, before this thread turns again: the size is set now. One
    // with a body gets under way in a call queued when it was sent, and its
    // answer is read only after this thread has handed over the body, which
    // the other thread asks for later still: the size is set again in a
    // call queued after the start.
    reply->setReadBufferSize(kReadBuffer);
    QMetaObject::invokeMethod(reply, [reply] { reply->setReadBufferSize(kReadBuffer); }, Qt::QueuedConnection);
    // Connected by name: what Qt's own threads touch of a reply's
    // connections then stays within Qt.
    connect(reply, SIGNAL(metaDataChanged()), body, SLOT(CheckHead()));
    connect(reply, SIGNAL(readyRead()), body, SLOT(Drain()));
    connect(reply, SIGNAL(downloadProgress(qint64, qint64)), body, SLOT(CheckReceived(qint64, qint64)));
}

QByteArray ReplyBody::Take(QNetworkReply* reply, qint64 limit)
{
    if (IsRefused(reply))
        return QByteArray();
    ReplyBody* body = Of(reply, limit);
    if (!body->Drain())
        return QByteArray();
    return body->m_Body;
}

bool ReplyBody::IsRefused(const QNetworkReply* reply)
{
    return reply->property(ReplyRefusedProperty()).toBool();
}

void ReplyBody::CheckHead()
{
    bool ok = false;
    const qint64 declared = m_Reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    const QByteArray encoding = m_Reply->rawHeader("Content-Encoding").trimmed();
    if ((ok && declared > m_Limit) ||
        (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0))
        Refuse();
    else if (ok && declared > 0)
        m_Declared = declared;
}

bool ReplyBody::Drain()
{
    if (IsRefused(m_Reply))
        return false;
    for (;;) {
        const qint64 available = m_Reply->bytesAvailable();
        if (available <= 0)
            return true;
        const int had = m_Body.size();
        if (available > m_Limit - had) {
            Refuse();
            return false;
        }
        // Room grows by doubling up to a megabyte; a longer body gets room
        // for its declared length, or else for the limit, at once, so that
        // no large copy ever stands beside the next (a byte array left to
        // grow itself would also round up to twice the limit).
        const qint64 need = had + available;
        if (need > m_Body.capacity()) {
            qint64 room = std::max({need, 2 * qint64(m_Body.capacity()), kReadBuffer});
            if (room > kDoubling)
                room = std::max(need, m_Declared > 0 ? m_Declared : m_Limit);
            // A finished reply holds all there is.
            if (m_Reply->isFinished())
                room = need;
            m_Body.reserve(int(std::min(m_Limit, room)));
        }
        m_Body.resize(int(need));
        const qint64 got = m_Reply->read(m_Body.data() + had, available);
        m_Body.resize(had + int(std::max<qint64>(got, 0)));
        if (got <= 0)
            return true;
    }
}

void ReplyBody::CheckReceived(qint64 received, qint64)
{
    if (received > m_Limit && !IsRefused(m_Reply))
        Refuse();
}

void ReplyBody::Refuse()
{
    m_Reply->setProperty(ReplyRefusedProperty(), true);
    m_Body = QByteArray();
    // Aborting closes the connection as well, so nothing more comes in.
    if (m_Reply->isRunning())
        m_Reply->abort();
    // What the body and the pieces on their way took goes back to the
    // system, not only to the heap.
    malloc_trim(0);
}

}  // namespace webclient
