// Client of the vendor's web service: account login, registration, logout
// and password reset, cloud print profiles, the account's printers, the help
// video and banner lists, the update check and feedback tickets.
//
// Every request but the feedback ticket is asynchronous: the operation sends
// and returns, the answer arrives in parsingJson, which rewrites it into the
// form the user interface expects and reports it through
// signal_callback_result. Lives on the GUI thread; its requests are sent,
// read and timed on a thread of their own (ThreadedAccessManager), so that
// each ends within its deadline however busy the GUI thread is, and their
// replies come back to the GUI thread queued.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "web/WebSettings.h"

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

class WebController : public QObject {
    Q_OBJECT
public:
    enum RequestType {
        Undef = -1,
        Help_Video = 0,
        Help_Banner = 1,
        Help_FeedBack = 2,
        User_Login = 5,
        User_Register = 6,
        User_Logout = 7,
        User_ResetPassword = 8,
        User_CheckUserName = 9,
        User_CheckEmail = 10,
        Account_GetDeviceList = 11,
        Account_ActivateDevice = 12,
        Account_BindDevice = 13,
        Account_unBindDevice = 14,
        Profile_GetFilesList = 15,
        Profile_GetFile = 16,
        Profile_DelFile = 17,
        Profile_UpdateFile = 18,
        Check_Update = 20,
    };
    Q_ENUM(RequestType)

    // Paths and queries of the service's endpoints.
    static const char* const kAccountPath;  // "/sevrin/api"
    static const char* const kDevicePath;   // "/dunmorra/api"
    static const char* const kVideoPath;    // "/face/index.php?r=getVideo"
    static const char* const kBannerPath;   // "/banner/"
    static const char* const kUpdatePath;   // "/update/?os=brio_mac"

    explicit WebController(QObject* parent = nullptr);
    ~WebController() override;

    Q_INVOKABLE void userLogin(QString usrName, QString usrPwd);
    Q_INVOKABLE void userRegister(QString usrName, QString usrEmail, QString usrPwd, QString cfmPwd);
    Q_INVOKABLE void userResetPwd(QString usrName);
    Q_INVOKABLE void userLogout();
    Q_INVOKABLE void getPrintProfileList();
    Q_INVOKABLE void getPrintProfile(QString name);
    Q_INVOKABLE void delPrintProfile(QString name);
    Q_INVOKABLE void updatePrintProfile(QString filePath, QString fileName);
    Q_INVOKABLE void saveProfile(QString path);
    Q_INVOKABLE void getMyDeviceList();
    Q_INVOKABLE void unBindDevice(QString sn, bool bBind);
    Q_INVOKABLE void unBindDevice(QString sn);
    Q_INVOKABLE void getVideoInfo();
    Q_INVOKABLE void getBannerInfo();
    Q_INVOKABLE void checkUpdate(QString skipVersion);
    Q_INVOKABLE void checkUpdate();
    // Whether a web service host is configured (without one no request
    // leaves the program).
    Q_INVOKABLE bool hasServiceHost() const;
    // Sends one feedback ticket and returns after its answer, its failure or
    // the time limit; other events go on being handled meanwhile.
    Q_INVOKABLE void feedback_SendNormal(QVariantMap param);

    // Addresses that came from the service (banner and video "url") are
    // opened in the browser only when they are http or https; the update
    // download only when it is also on the service's host. True when opened.
    Q_INVOKABLE bool openServiceUrl(QString url);
    Q_INVOKABLE bool openUpdateUrl(QString url);

    // -2 equal texts; 1 a newer than b, -1 older; 0 a part is no number.
    static int VersionCompare(const QString& a, const QString& b);

    // The settings the client reads (by default the application settings).
    void setSettings(std::shared_ptr<const WebSettings> settings);
    // The clock that dates registrations (by default the local time).
    void setClock(std::function<QDateTime()> clock);
    // How long a feedback ticket waits for its answer, in ms.
    void setTicketTimeout(int ms) { m_TicketTimeoutMs = ms; }
    // Replies longer than this count as failed in transport.
    void setMaxReplyBytes(qint64 bytes) { m_MaxReplyBytes = bytes; }
    // The longest a request may go without any data arriving.
    void setTransferTimeoutMs(int ms) { m_TransferTimeoutMs = ms; }
    // The longest a request may take as a whole, however its data arrives;
    // past it the request fails in transport.
    void setRequestDeadlineMs(int ms) { m_RequestDeadlineMs = ms; }

    QJsonObject loginRecord() const { return m_LoginRecord; }
    QJsonValue lastProfile() const { return m_LastProfile; }
    // The full address of a service path ("/banner/", "/sevrin/api?a=b"), or
    // the bare path when no service host is configured.
    QUrl serviceAddress(const QString& pathAndQuery) const;

public slots:
    void parsingJson(QNetworkReply* reply);

signals:
    void signal_callback_result(RequestType type, QString data);
    void sig_acconut_result(int type, QString data);
    void sig_userDevice_result(int type, QString data);
    void sig_help_result(int type, QVariantList data);

private:
    void init();
    void addressWrapper(const QString& path, RequestType type, QJsonObject params, bool needTranId);
    QString getTranID() const;
    void postRequest(const QUrl& url, const QByteArray& body);
    void getRequest(const QUrl& url);
    void sendRequest(const QUrl& url, bool post, const QByteArray& body);
    // Gives a request the reply size limit and the deadline.
    void setLimits(QNetworkRequest& request) const;
    RequestType typeOfReply(const QString& apiName, const QString& address) const;
    QString updateInfo(const QString& body, bool& announce);
    QString videoInfo(const QString& body);
    QString bannerInfo(const QString& body);
    void uploadPrintProfile(QString name, QString text);
    QByteArray syncRequest(QNetworkRequest request, QString name, QHttpMultiPart* multiPart, bool post);

    QNetworkRequest m_Request;
    QNetworkAccessManager* m_Manager = nullptr;
    QJsonValue m_LastProfile;
    QJsonArray m_VideoList;
    QJsonArray m_BannerList;
    QJsonObject m_LoginRecord;
    QMap<int, QString> m_ApiNames;
    QString m_SkipVersion;

    std::shared_ptr<const WebSettings> m_Settings;
    std::function<QDateTime()> m_Clock;
    int m_TicketTimeoutMs = 60000;
    qint64 m_MaxReplyBytes = 16 * 1024 * 1024;
    int m_TransferTimeoutMs = 30000;
    int m_RequestDeadlineMs = 60000;  // ThreadedAccessManager::kDeadlineMs
};
