// Internal to the web service client.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace webclient {

// Stands in for a request that is never sent because no service host is
// configured: finished at once, with no body, as a refused connection ends.
class UnsentReply : public QNetworkReply {
public:
    UnsentReply(const QUrl& url, QNetworkAccessManager::Operation op, QObject* parent) : QNetworkReply(parent)
    {
        setUrl(url);
        setOperation(op);
        setError(QNetworkReply::ProtocolUnknownError, QStringLiteral("No web service host is configured"));
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

}  // namespace webclient
