// Replies of the web service, handled as the web client handles what its
// network manager delivers. The first byte of an input chooses the address
// the reply comes from and the client's state (logged in, an update version
// to skip, a reply cut off for its length); the rest is the body. No
// service host is set, so what a reply makes the client ask next ends
// without leaving the process.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app_env.h"
#include "web/ReplyBody.h"
#include "web/WebController.h"
#include "web/WebSettings.h"

namespace {

class NoService : public WebSettings {
public:
    QString serviceHost() const override { return QString(); }
    QString productSite() const override { return QStringLiteral("https://www.example.org"); }
    QString tutorialUrl() const override { return QStringLiteral("https://www.example.org/tutorial.pdf"); }
    QString registerSignKey() const override { return QStringLiteral("abcdefgh"); }
};

// A finished reply holding the given body.
class FuzzReply : public QNetworkReply {
public:
    FuzzReply(const QUrl& url, const QByteArray& body, QObject* parent) : QNetworkReply(parent), m_Body(body)
    {
        setUrl(url);
        setOperation(QNetworkAccessManager::PostOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_Body.size() - m_Pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, m_Body.size() - m_Pos);
        if (n <= 0) return -1;
        std::memcpy(data, m_Body.constData() + m_Pos, size_t(n));
        m_Pos += n;
        return n;
    }

private:
    QByteArray m_Body;
    qint64 m_Pos = 0;
};

const char* const kPaths[] = {
    WebController::kAccountPath, WebController::kDevicePath, WebController::kVideoPath,
    WebController::kBannerPath,  WebController::kUpdatePath, "/elsewhere",
};

void Deliver(WebController& ctl, const QString& path, const QByteArray& body, bool tooLong)
{
    auto* reply = new FuzzReply(ctl.serviceAddress(path), body, &ctl);
    if (tooLong) reply->setProperty(webclient::ReplyRefusedProperty(), true);
    ctl.parsingJson(reply);
    orvfuzz::Pump();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvfuzz::StartApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), int(size - 1));
    WebController ctl;
    ctl.setSettings(std::make_shared<NoService>());
    if (mode & 0x08)
        Deliver(ctl, QString::fromLatin1(WebController::kAccountPath),
                R"({"apiName":"login","tranId":"AbCdE12345","result":"0"})", false);
    if (mode & 0x10) {
        ctl.checkUpdate(QStringLiteral("3.3.5"));
        orvfuzz::Pump();
    }
    const size_t n = sizeof(kPaths) / sizeof(kPaths[0]);
    Deliver(ctl, QString::fromLatin1(kPaths[(mode & 7) % n]), body, (mode & 0x20) != 0);
    // What the lists now hold is shown again, and a profile read is saved.
    ctl.getVideoInfo();
    ctl.getBannerInfo();
    ctl.saveProfile(QString::fromStdString(orvfuzz::ScratchDir() + "/profile.json"));
    orvfuzz::Pump();
    return 0;
}
