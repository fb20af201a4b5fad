// The feedback ticket: a multipart form posted synchronously through its own
// network access manager, waiting in a local event loop.
#include "web/WebController.h"
#include "util/RegularFile.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include "web/ReplyBody.h"
#include "web/ThreadedAccessManager.h"
#include "web/UnsentReply.h"
#include "web/XNSystem.h"
#include "util/XNTools.h"


// Builds the form in two passes, text fields first and images second, then waits in syncRequest
// while it is sent. The fixed fields replace any of the same name in param; tran_id is added only
// when m_LoginRecord is not empty.
void WebController::feedback_SendNormal(QVariantMap param)
{
    const QJsonObject input = QJsonObject::fromVariantMap(param);
    const QUrl url = serviceAddress(QStringLiteral("/sevrin/api?apiName=createTicket") + XNTools::GetRandom());

    QJsonObject fields = input;
    fields.remove(QStringLiteral("imgfiles"));
    const QString tranId = getTranID();
    if (!m_LoginRecord.isEmpty())
        fields.insert(QStringLiteral("tran_id"), tranId);
    fields.insert(QStringLiteral("client_type"), QStringLiteral("Mac"));
    fields.insert(QStringLiteral("system_version"), XNSystem::osVersion());
    fields.insert(QStringLiteral("graphic"), QStringLiteral("01001"));
    fields.insert(QStringLiteral("software_type"), QStringLiteral("orv"));
    fields.insert(QStringLiteral("software_version"), QStringLiteral("2.6.4"));
    fields.insert(QStringLiteral("printer_type"), QStringLiteral("Orv Lark 2"));
    fields.insert(QStringLiteral("gui_version"), QStringLiteral("unknown"));

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // QJsonObject walks its keys in ascending order.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(it.key()));
        // toString gives an empty string for a JSON number or bool, so only values passed as
        // strings arrive with content.
        part.setBody(it.value().toString().toUtf8());
        multiPart->append(part);
    }

    const QJsonArray images = input.value(QStringLiteral("imgfiles")).toArray();
    for (int i = 0; i < images.size(); ++i) {
        const QString path = images[i].toString();
        // Owned by the form, because the file is read only when the request is sent, after this
        // loop.
        auto* file = new QFile(path, multiPart);
        if (!file->exists()) {
            qWarning().noquote() << QString::fromUtf8("\xE6\x96\x87\xE4\xBB\xB6\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8\xEF\xBC\x9A") + path;
            // A missing image is skipped but keeps its number: with the second of three gone, the
            // parts are file1 and file3.
            delete file;
            continue;
        }
        if (!OpenRegularQFile(*file, QIODevice::ReadOnly)) {
            qWarning().noquote() << QString::fromUtf8("\xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6 \xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x9A") + path;
            // An image that exists but cannot be opened gives up the whole ticket. Deleting the
            // form also deletes the files opened so far.
            delete multiPart;
            return;
        }
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file%1\";filename=\"%2\"")
                           .arg(i + 1)
                           .arg(QStringLiteral("pic") + QString::number(XNTools::Random(0, 999))));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpeg"));
        part.setBodyDevice(file);
        multiPart->append(part);
    }

    syncRequest(QNetworkRequest(url), QStringLiteral("upload_feedback"), multiPart, true);
}

// Blocks its caller but keeps this thread's events running until the reply ends, the time limit
// passes or the controller is destroyed. Takes over multiPart on either path. An empty result can
// mean an empty body, a refused reply or a destroyed controller.
QByteArray WebController::syncRequest(QNetworkRequest request, QString name, QHttpMultiPart* multiPart, bool post)
{
    QPointer<WebController> self(this);
    QPointer<QNetworkAccessManager> manager(new webclient::ThreadedAccessManager(this));
    QPointer<QNetworkReply> reply;
    if (request.url().host().isEmpty()) {
        reply = new webclient::UnsentReply(request.url(), QNetworkAccessManager::PostOperation, manager);
        // No reply takes the form over on this path, so it is freed here.
        delete multiPart;
    } else {
        webclient::ReplyBody::AskPlain(request);
        setLimits(request);
        reply = post ? manager->post(request, multiPart) : manager->get(request);
        // Qt leaves ownership of the form to the caller. As a child of the reply it lives until
        // the reply is deleted, together with its files.
        if (multiPart)
            multiPart->setParent(reply);
        reply->setParent(manager);
    }

    // A reply that has already ended does not emit finished again, and the loop would then sit
    // until the timeout.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The controller going away during the wait ends it as well.
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        timer.start(m_TicketTimeoutMs);
        loop.exec();
        timer.stop();
    }
    // Checked before any member is used: the manager and reply are owned through the controller
    // and go with it.
    if (!self || !reply)
        return QByteArray();

    if (reply->error() == QNetworkReply::NoError) {
        qInfo().noquote() << QStringLiteral("request %1 NoError").arg(name);
    } else {
        qWarning().noquote() << QStringLiteral("request %1 handle errors here").arg(name);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qWarning().noquote()
            << QStringLiteral("request %1 found error ....code: %2 %3").arg(name).arg(status).arg(int(reply->error()));
        qWarning().noquote() << reply->errorString();
    }
    const QByteArray bytes = webclient::ReplyBody::Take(reply, m_MaxReplyBytes);
    // Deleted only after the bytes are taken, since the collected body is a child of the reply.
    reply->deleteLater();
    manager->deleteLater();
    return bytes;
}
