/*
 * Talks to the web service about accounts, devices, print profiles, videos, banners and updates,
 * and reports results through signal_callback_result. A public call becomes either a form POST
 * that names its operation in apiName or a plain GET, and sendRequest starts both kinds. Replies
 * arrive later in parsingJson, which works out the request's type from the reply itself, adjusts
 * the text for that type and announces it. A successful login stores the record whose tranId the
 * profile, device and logout requests need; without it those calls send nothing and announce
 * nothing. The video and banner lists and the last fetched profile are kept between calls.
 */
#include "web/WebController.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

#include "web/ReplyBody.h"
#include "web/ThreadedAccessManager.h"
#include "web/UnsentReply.h"
#include "util/XNTools.h"
#include "util/appinfo.h"
#include "util/cfutility.h"
#include "util/dllog.h"

// Account and profile requests share this one path, so a reply's address cannot tell them apart;
// only the apiName in its body can. The video, banner and update paths are distinct and are
// recognised by address.
const char* const WebController::kAccountPath = "/sevrin/api";
const char* const WebController::kDevicePath = "/dunmorra/api";
const char* const WebController::kVideoPath = "/face/index.php?r=getVideo";
const char* const WebController::kBannerPath = "/banner/";
const char* const WebController::kUpdatePath = "/update/?os=brio_mac";

namespace {

// A form value or key: everything but letters, digits and "-._~" is
// percent-encoded, so "+", blanks, "&", "=" and "%" reach the service intact.
QByteArray FormText(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

// The width is a minimum, filled with leading zeros and never cut: Padded(7, 2) is "07",
// Padded(123, 2) is "123".
QString Padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString Compact(const QJsonObject& object)
{
    return XNTools::jsonObject2String(object);
}

// The service puts a short failure code where a successful login has its tranId, so "1" gives
// "Password wrong". A code not listed here, an empty one included, gets the general sentence at
// the end.
QString LoginFailureMessage(const QString& code)
{
    if (code == QLatin1String("0"))
        return QStringLiteral("The user name does not exist");
    if (code == QLatin1String("1"))
        return QStringLiteral("Password wrong");
    if (code == QLatin1String("2"))
        return QStringLiteral("User unactivate");
    if (code == QLatin1String("3"))
        return QStringLiteral("Please register your account first");
    if (code == QLatin1String("d"))
        return QStringLiteral("The account is abnormal, please contact customer service");
    return QStringLiteral("Login failure checks username and password");
}

// Accepts only http and https addresses that name a host, so a file path or another application's
// scheme is never passed to the desktop by the open calls below.
bool IsWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

WebController::WebController(QObject* parent)
    : QObject(parent),
      m_Manager(new webclient::ThreadedAccessManager(this)),
      m_Settings(std::make_shared<SettingsWebSettings>()),
      m_Clock([] { return QDateTime::currentDateTime(); })
{
    // Replies of the manager reach parsingJson through this one connection, so no request needs a
    // handler of its own.
    connect(m_Manager, &QNetworkAccessManager::finished, this, &WebController::parsingJson);
    m_ApiNames.clear();
    // Builds an address from m_Settings, which therefore has to be set before this call.
    init();
}

WebController::~WebController() = default;

// Fills the table that is read both ways: addressWrapper looks up the name to send for a type, and
// typeOfReply looks up the type for a name received. Entries are assigned by key, so running it
// again just overwrites them.
void WebController::init()
{
    m_ApiNames[Help_FeedBack] = QStringLiteral("createTicket");
    m_ApiNames[User_Login] = QStringLiteral("login");
    m_ApiNames[User_Register] = QStringLiteral("register");
    m_ApiNames[User_Logout] = QStringLiteral("logout");
    m_ApiNames[User_ResetPassword] = QStringLiteral("resetPassword");
    m_ApiNames[User_CheckUserName] = QStringLiteral("checkUsername");
    m_ApiNames[User_CheckEmail] = QStringLiteral("checkEmail");
    m_ApiNames[Account_GetDeviceList] = QStringLiteral("getMyDeviceList");
    m_ApiNames[Account_ActivateDevice] = QStringLiteral("activateDevice");
    m_ApiNames[Account_BindDevice] = QStringLiteral("bindDevice");
    m_ApiNames[Account_unBindDevice] = QStringLiteral("unbindDevice");
    m_ApiNames[Profile_GetFilesList] = QStringLiteral("listPrintProfiles");
    m_ApiNames[Profile_GetFile] = QStringLiteral("getPrintProfile");
    m_ApiNames[Profile_DelFile] = QStringLiteral("delPrintProfile");
    m_ApiNames[Profile_UpdateFile] = QStringLiteral("addOrUpdatePrintProfile");
    // This entry holds a whole address instead of an operation name, and it depends on the
    // configured host, which is why setSettings runs init() again.
    m_ApiNames[Check_Update] = serviceAddress(QString::fromLatin1(kUpdatePath)).toString();
}

// A null pointer keeps the settings in use, so m_Settings can be dereferenced everywhere without a
// check.
void WebController::setSettings(std::shared_ptr<const WebSettings> settings)
{
    if (settings)
        m_Settings = std::move(settings);
    init();
}

// An empty function is ignored, because calling one would throw when userRegister asks for the
// time.
void WebController::setClock(std::function<QDateTime()> clock)
{
    if (clock)
        m_Clock = std::move(clock);
}

// Splits at the first "?" because setPath() would encode the mark as part of the path.
// "/face/index.php?r=getVideo" becomes the path "/face/index.php" and the query "r=getVideo". With
// no host configured the result has a path but no host, which is what sendRequest tests for.
QUrl WebController::serviceAddress(const QString& pathAndQuery) const
{
    const int q = pathAndQuery.indexOf(QLatin1Char('?'));
    const QString path = q < 0 ? pathAndQuery : pathAndQuery.left(q);
    QUrl url = WebServiceBase(m_Settings->serviceHost());
    url.setPath(path);
    if (q >= 0)
        url.setQuery(pathAndQuery.mid(q + 1));
    return url;
}

// ---- Sending ---------------------------------------------------------------

QString WebController::getTranID() const
{
    if (m_LoginRecord.isEmpty())
        return QString();
    return m_LoginRecord.value(QStringLiteral("tranId")).toString();
}

// Builds the form body and posts it. A request that needs a tranId is dropped without a signal
// when nobody is logged in, so a caller must not wait for a result then.
void WebController::addressWrapper(const QString& path, RequestType type, QJsonObject params, bool needTranId)
{
    const QString tranId = getTranID();
    if (needTranId && tranId.isEmpty())
        return;
    if (needTranId)
        params.insert(QStringLiteral("tranId"), tranId);
    // The fields follow in ascending byte order of their names.
    QMap<QString, QString> fields;
    // Values have to be JSON strings: toString() gives an empty string for a number or a bool, and
    // the field would go out empty.
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        fields.insert(it.key(), it.value().toString());
    // apiName comes first, outside the sorted fields. Deleting the profile "A b" with tranId
    // "0123456789" sends "apiName=delPrintProfile&profileName=A%20b&tranId=0123456789".
    QByteArray form = "apiName=" + FormText(m_ApiNames.value(type));
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        form += '&' + FormText(it.key()) + '=' + FormText(it.value());
    postRequest(serviceAddress(path), form);
}

void WebController::postRequest(const QUrl& url, const QByteArray& body)
{
    sendRequest(url, true, body);
}

void WebController::getRequest(const QUrl& url)
{
    sendRequest(url, false, QByteArray());
}

// Both kinds of request go through here, so limits, redirect policy and the case of a missing host
// are handled in one place. m_Request is reused, and its address and limits are set afresh on each
// call.
void WebController::sendRequest(const QUrl& url, bool post, const QByteArray& body)
{
    m_Request.setUrl(url);
    // A stalled service ends the request, and so does one that keeps it
    // going past the deadline; redirects are not followed.
    m_Request.setTransferTimeout(m_TransferTimeoutMs);
    setLimits(m_Request);
    m_Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    webclient::ReplyBody::AskPlain(m_Request);
    if (post)
        m_Request.setHeader(QNetworkRequest::ContentTypeHeader,
                            QStringLiteral("application/x-www-form-urlencoded"));
    if (url.host().isEmpty()) {
        // No service configured: the request ends as a refused one would.
        auto* reply = new webclient::UnsentReply(url, post ? QNetworkAccessManager::PostOperation
                                                : QNetworkAccessManager::GetOperation,
                                      this);
        // Queued so that the result arrives after the calling method has returned, as it does for
        // a request that was really sent. The call is bound to this object and is dropped if the
        // controller is destroyed first.
        QMetaObject::invokeMethod(this, [this, reply] { parsingJson(reply); }, Qt::QueuedConnection);
        return;
    }
    if (post)
        m_Manager->post(m_Request, body);
    else
        m_Manager->get(m_Request);
}

// These attributes replace the defaults of ThreadedAccessManager for the request. m_MaxReplyBytes
// is also the limit parsingJson passes to ReplyBody::Take, so the two stay in step.
void WebController::setLimits(QNetworkRequest& request) const
{
    request.setAttribute(webclient::ReplyLimitAttribute, m_MaxReplyBytes);
    request.setAttribute(webclient::DeadlineAttribute, m_RequestDeadlineMs);
}

void WebController::userLogin(QString usrName, QString usrPwd)
{
    QJsonObject params;
    params.insert(QStringLiteral("username"), usrName);
    params.insert(QStringLiteral("password"), usrPwd);
    addressWrapper(QString::fromLatin1(kAccountPath), User_Login, params, false);
}

void WebController::userRegister(QString usrName, QString usrEmail, QString usrPwd, QString cfmPwd)
{
    DLlogFormat(LOG_INFO, __LINE__, "userRegister", __FILE__, "%s",
                (usrName + QLatin1Char(' ') + usrEmail).toUtf8().constData());

    // The clock is read once, so that ts and salt are built from the same moment even if a second
    // or a day ends in between.
    const QDateTime now = m_Clock();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString year = Padded(d.year(), 4), month = Padded(d.month(), 2), day = Padded(d.day(), 2);
    const QString hour = Padded(t.hour(), 2), minute = Padded(t.minute(), 2), second = Padded(t.second(), 2);
    // Two digits are the minimum here: 5 ms gives "05", 45 gives "45" and 345 gives "345". With a
    // four-digit year, ts is thus 16 or 17 characters long.
    const QString msec = Padded(t.msec(), 2);
    const QString ts = year + month + day + hour + minute + second + msec;
    // Holds the same time parts as ts in another order, followed by the key from the settings. At
    // 09:07:02 it starts with "09", then the year, then "07".
    const QString salt = hour + year + minute + month + second + day + msec + m_Settings->registerSignKey();
    // The digest covers the values as typed, before FormText encodes them, and depends on this
    // exact order of names, which differs from the sorted order of the form.
    const QString signedText = "username=" + usrName + "&email=" + usrEmail + "&password=" + usrPwd +
                               "&cfmPassword=" + cfmPwd + "&ts=" + ts + "&salt=" + salt;
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(signedText.toUtf8(), QCryptographicHash::Md5).toHex());

    QJsonObject params;
    params.insert(QStringLiteral("username"), usrName);
    params.insert(QStringLiteral("email"), usrEmail);
    params.insert(QStringLiteral("password"), usrPwd);
    params.insert(QStringLiteral("cfmPassword"), cfmPwd);
    params.insert(QStringLiteral("ts"), ts);
    params.insert(QStringLiteral("salt"), salt);
    params.insert(QStringLiteral("md5"), md5);
    // The "&" belongs to the value; FormText sends it as "u%26", so it does not start a new field.
    params.insert(QStringLiteral("ws"), QStringLiteral("u&"));
    addressWrapper(QString::fromLatin1(kAccountPath), User_Register, params, false);
}

void WebController::userResetPwd(QString usrName)
{
    QJsonObject params;
    params.insert(QStringLiteral("username"), usrName);
    addressWrapper(QString::fromLatin1(kAccountPath), User_ResetPassword, params, false);
}

void WebController::userLogout()
{
    addressWrapper(QString::fromLatin1(kAccountPath), User_Logout, QJsonObject(), true);
}

void WebController::getPrintProfileList()
{
    addressWrapper(QString::fromLatin1(kAccountPath), Profile_GetFilesList, QJsonObject(), true);
}

void WebController::getPrintProfile(QString name)
{
    QJsonObject params;
    params.insert(QStringLiteral("profileName"), name);
    addressWrapper(QString::fromLatin1(kAccountPath), Profile_GetFile, params, true);
}

void WebController::delPrintProfile(QString name)
{
    QJsonObject params;
    params.insert(QStringLiteral("profileName"), name);
    addressWrapper(QString::fromLatin1(kAccountPath), Profile_DelFile, params, true);
}

// Reads a profile from disk and uploads it, under the file's own name if none is given. A file
// that cannot be read as JSON ends the call without a request or a signal.
void WebController::updatePrintProfile(QString filePath, QString fileName)
{
    const QString path = URL2FileName(filePath);
    if (fileName.isEmpty())
        fileName = GetFileName(path);
    QJsonObject profile;
    if (XNTools::FileData2Json(path, profile) != XNTools::kOk)
        return;
    uploadPrintProfile(fileName, Compact(profile));
}

// Names are cut to 46 UTF-16 units, so a name of 50 keeps its first 46. Two names that differ only
// after that point are sent as the same name.
void WebController::uploadPrintProfile(QString name, QString text)
{
    if (name.size() > 46)
        name = name.left(46);
    QJsonObject params;
    params.insert(QStringLiteral("profileName"), name);
    params.insert(QStringLiteral("profileString"), text);
    addressWrapper(QString::fromLatin1(kAccountPath), Profile_UpdateFile, params, true);
}

// Writes the profile kept by the last successful getPrintProfile reply, so that reply must have
// arrived first. If nothing is held, or the value is not an object, an empty object is written.
void WebController::saveProfile(QString path)
{
    const QString local = URL2FileName(path);
    const QJsonObject profile = m_LastProfile.toObject();
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves an existing file as it was.
    QSaveFile file(local);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray bytes = QJsonDocument(profile).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void WebController::getMyDeviceList()
{
    addressWrapper(QString::fromLatin1(kDevicePath), Account_GetDeviceList, QJsonObject(), true);
}

// Serves both directions: bBind true binds the device and false unbinds it. The overload without
// the flag unbinds.
void WebController::unBindDevice(QString sn, bool bBind)
{
    QJsonObject params;
    params.insert(QStringLiteral("sn"), sn);
    addressWrapper(QString::fromLatin1(kDevicePath), bBind ? Account_BindDevice : Account_unBindDevice, params,
                   true);
}

void WebController::unBindDevice(QString sn)
{
    unBindDevice(sn, false);
}

// Answers from the kept list if there is one, and then the signal fires before this method
// returns; otherwise it fires later, from parsingJson. Callers have to cope with both.
void WebController::getVideoInfo()
{
    if (m_VideoList.isEmpty()) {
        getRequest(serviceAddress(QString::fromLatin1(kVideoPath)));
        return;
    }
    emit signal_callback_result(Help_Video, XNTools::jsonArray2String(m_VideoList));
}

void WebController::getBannerInfo()
{
    if (m_BannerList.isEmpty()) {
        getRequest(serviceAddress(QString::fromLatin1(kBannerPath)));
        return;
    }
    emit signal_callback_result(Help_Banner, XNTools::jsonArray2String(m_BannerList));
}

void WebController::checkUpdate(QString skipVersion)
{
    // Read only when the reply arrives, so with two checks under way the later call's version
    // decides for both. An empty version marks a check the user asked for.
    m_SkipVersion = skipVersion;
    getRequest(serviceAddress(QString::fromLatin1(kUpdatePath)));
}

void WebController::checkUpdate()
{
    checkUpdate(QString());
}

bool WebController::hasServiceHost() const
{
    return !WebServiceBase(m_Settings->serviceHost()).isEmpty();
}

bool WebController::openServiceUrl(QString url)
{
    const QUrl target(url, QUrl::StrictMode);
    if (!IsWebScheme(target))
        return false;
    return QDesktopServices::openUrl(target);
}

// Stricter than openServiceUrl: the host must equal the configured service host, ignoring case. A
// subdomain of it is refused, and so is every address when no host is configured.
bool WebController::openUpdateUrl(QString url)
{
    const QUrl target(url, QUrl::StrictMode);
    const QUrl base = WebServiceBase(m_Settings->serviceHost());
    if (!IsWebScheme(target) || base.isEmpty() || target.host().compare(base.host(), Qt::CaseInsensitive) != 0)
        return false;
    return QDesktopServices::openUrl(target);
}

// ---- Replies ---------------------------------------------------------------

WebController::RequestType WebController::typeOfReply(const QString& apiName, const QString& address) const
{
    // The name in the body is tried first, since it is what tells the requests on a shared path
    // apart. An empty name is skipped and goes straight to the address comparison.
    if (!apiName.isEmpty()) {
        for (auto it = m_ApiNames.constBegin(); it != m_ApiNames.constEnd(); ++it) {
            const QString name =
                it.key() == Check_Update ? serviceAddress(QString::fromLatin1(kUpdatePath)).toString() : it.value();
            if (name == apiName)
                return static_cast<RequestType>(it.key());
        }
    }
    // The addresses are rebuilt with the call that made the requests, so the texts match exactly,
    // also when no host is configured.
    if (address == serviceAddress(QString::fromLatin1(kVideoPath)).toString())
        return Help_Video;
    if (address == serviceAddress(QString::fromLatin1(kBannerPath)).toString())
        return Help_Banner;
    if (address == serviceAddress(QString::fromLatin1(kUpdatePath)).toString())
        return Check_Update;
    // A failed account, profile or device request ends here: its body is dropped, the name with
    // it, and its path is not among those compared.
    return Undef;
}

void WebController::parsingJson(QNetworkReply* reply)
{
    if (!reply)
        return;
    // Only a whole reply with a success status is read: an error status, a
    // redirect (never followed), a transfer cut short or timed out and a
    // reply refused for its size or encoding count as failed in transport,
    // whatever their body says.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 means the reply carries none and does not count as a failure by itself. 204
    // passes, 302 and 404 do not.
    const bool failed = webclient::ReplyBody::IsRefused(reply) || reply->error() != QNetworkReply::NoError ||
                        (status != 0 && (status < 200 || status > 299));
    const QByteArray bytes = failed ? QByteArray() : webclient::ReplyBody::Take(reply, m_MaxReplyBytes);
    const QString body = XNTools::GetCorrectUnicode(bytes);
    const QString address = reply->url().toString();

    QJsonObject object;
    // A body that is not a JSON object leaves the name empty, so the type then rests on the
    // address alone.
    const bool isJson = XNTools::string2JsonObject(body, object) == XNTools::kOk;
    const QString apiName = isJson ? object.value(QStringLiteral("apiName")).toString() : QString();
    RequestType type = typeOfReply(apiName, address);
    // An update check the user asked for (no version to skip) that failed
    // is answered as any failed request is; the one at start stays silent.
    if (type == Check_Update && failed && m_SkipVersion.isEmpty())
        type = Undef;

    const QString kResult = QStringLiteral("result");
    const QString kMessage = QStringLiteral("message");
    // Types without a case of their own, such as the profile and device lists, are announced with
    // the body as received.
    QString text = body;
    bool announce = true;
    switch (type) {
    case User_Login: {
        const QString tranId = object.value(QStringLiteral("tranId")).toString();
        // Exactly 10 characters mean a session id; any other length is taken as a failure code for
        // LoginFailureMessage.
        if (tranId.size() == 10) {
            object.insert(kResult, QStringLiteral("0"));
            object.insert(kMessage, QStringLiteral("Login Success"));
            // Has to be stored before getPrintProfileList() below, which reads the tranId from
            // this record and would otherwise send nothing.
            m_LoginRecord = object;
            text = Compact(object);
            getPrintProfileList();
        } else {
            object.insert(kMessage, LoginFailureMessage(tranId));
            object.insert(kResult, QStringLiteral("-4501"));
            // A failed login also ends an earlier session, so requests that need a tranId stop
            // until the next success.
            m_LoginRecord = QJsonObject();
            text = Compact(object);
        }
        break;
    }
    case User_Register: {
        const QString result = object.value(kResult).toString();
        if (result == QLatin1String("0"))
            object.insert(kMessage, QStringLiteral("Register Success,Please login the registration email to activate"));
        else if (result == QLatin1String("3"))
            object.insert(kMessage, QStringLiteral("Register Failed,The user name or email is already occupied"));
        else
            object.insert(kMessage, QString::fromUtf8("Register Failed\xEF\xBC\x8CParameter check error"));
        text = Compact(object);
        break;
    }
    case User_Logout:
        if (object.value(kResult).toInt() == 0) {
            object.insert(kMessage, QStringLiteral("Logout Success"));
            m_LoginRecord = QJsonObject();
        } else {
            object.insert(kMessage, QStringLiteral("Logout Failed"));
        }
        text = Compact(object);
        break;
    case User_ResetPassword:
        if (object.value(kResult).toString() == QLatin1String("0"))
            object.insert(kMessage, QStringLiteral("Please login the registered email to complete the password reset"));
        else
            object.insert(kMessage, QStringLiteral("Failed to reset password, the account is not existed"));
        text = Compact(object);
        break;
    case Profile_GetFile:
        if (object.value(kResult).toInt() == 0) {
            QJsonValue profile;
            // A profile text that does not parse leaves the previously fetched profile in place
            // for saveProfile.
            if (XNTools::string2JsonValue(object.value(QStringLiteral("profileString")).toString(), profile) ==
                XNTools::kOk)
                m_LastProfile = profile;
        } else {
            object.insert(kMessage, QStringLiteral("Failed"));
        }
        text = Compact(object);
        break;
    case Profile_DelFile:
    case Profile_UpdateFile: {
        const int result = object.value(kResult).toInt();
        if (result == 1)
            object.insert(kMessage, QStringLiteral("The Profile name is too long"));
        else if (result != 0)
            object.insert(kMessage, QStringLiteral("Failed"));
        text = Compact(object);
        // After a successful change the list is fetched again; its reply is announced separately,
        // as Profile_GetFilesList.
        if (result == 0)
            getPrintProfileList();
        break;
    }
    case Account_BindDevice:
    case Account_unBindDevice:
        // Asks for the fresh device list whatever the result was; the reply to the bind or unbind
        // itself is still announced below.
        getMyDeviceList();
        break;
    case Help_Video:
        text = videoInfo(body);
        break;
    case Help_Banner:
        text = bannerInfo(body);
        break;
    case Check_Update:
        text = updateInfo(body, announce);
        break;
    // Every reply that could not be matched gets this same answer, so a receiver learns that a
    // request failed but not which one.
    case Undef: {
        QJsonObject network;
        network.insert(kMessage, QStringLiteral("Please check the network status"));
        network.insert(kResult, QStringLiteral("-1"));
        text = Compact(network);
        break;
    }
    default:
        break;
    }

    // An empty text is only logged; the signal is still sent, so receivers must accept an empty
    // string.
    if (text.isEmpty())
        DLlogFormat(LOG_ERROR, __LINE__, "parsingJson", __FILE__, "back result is null ");
    if (announce)
        emit signal_callback_result(type, text);
    // Deferred because this method can run inside the reply's own finished() signal, where
    // deleting it at once would pull it from under its sender.
    reply->deleteLater();
}

// Adds showVersion and bLatest to the service's answer and clears announce when the user should
// not be told. After a failed check with a version to skip, the missing Version compares as 0 and
// the check stays silent.
QString WebController::updateInfo(const QString& body, bool& announce)
{
    QJsonValue value;
    XNTools::string2JsonValue(body, value);
    QJsonObject info = value.toObject();

    const QString kNote = QStringLiteral("NOTE");
    QString notes;
    if (info.contains(kNote)) {
        // NOTE is a string that itself holds a JSON array: ["a","b"] becomes two lines, "a" and
        // "b", each ended by a newline. Anything else, or an empty array, becomes the text "Null".
        const QJsonDocument doc = QJsonDocument::fromJson(info.value(kNote).toString().toUtf8());
        if (doc.isArray()) {
            for (const QJsonValue& item : doc.array())
                notes += item.toString() + QLatin1Char('\n');
        }
    }
    info.insert(kNote, notes.isEmpty() ? QStringLiteral("Null") : notes);

    QString own = QCoreApplication::applicationVersion();
    if (own.isEmpty())
        own = QString::fromLatin1(appinfo::kVersion);
    const QString version = info.value(QStringLiteral("Version")).toString();
    const int c = VersionCompare(version, own);
    // With own version 2.1.0 and 2.2.0 offered, the result is shown unless 2.2.0 is the version to
    // skip. If 2.1.0 is offered, it is shown only when the user asked, with bLatest true.
    const bool showVersion = (c == 1 || m_SkipVersion.isEmpty()) && m_SkipVersion != version;
    const bool latest = c < 0;
    info.insert(QStringLiteral("showVersion"), showVersion);
    info.insert(QStringLiteral("bLatest"), latest);
    announce = showVersion;
    return Compact(info);
}

// The tutorial entry is appended to whatever arrived, so the kept list is never empty. After the
// first reply, a failed one included, getVideoInfo no longer asks the service.
QString WebController::videoInfo(const QString& body)
{
    DLlogFormat(LOG_DEBUG, __LINE__, "videoInfo", __FILE__, "%s", body.toUtf8().constData());
    QJsonValue value;
    XNTools::string2JsonValue(body, value);
    QJsonArray list = value.toArray();
    QJsonObject tutorial;
    tutorial.insert(QStringLiteral("title"), QStringLiteral("G-code Tutorial"));
    tutorial.insert(QStringLiteral("url_pic"), QStringLiteral("qrc:///res/image/help_doc.png"));
    tutorial.insert(QStringLiteral("url"), m_Settings->tutorialUrl());
    list.append(tutorial);
    m_VideoList = list;
    return XNTools::jsonArray2String(list);
}

// An empty body, as after a failed request, gives one built-in banner, which is then kept like a
// fetched list. A body that is not an array gives an empty list, and getBannerInfo asks again next
// time.
QString WebController::bannerInfo(const QString& body)
{
    QJsonArray list;
    if (body.isEmpty()) {
        QJsonObject banner;
        banner.insert(QStringLiteral("url"), m_Settings->productSite());
        banner.insert(QStringLiteral("path"), QStringLiteral("qrc:///res/image/banner_default.png"));
        list.append(banner);
    } else {
        QJsonValue value;
        XNTools::string2JsonValue(body, value);
        list = value.toArray();
    }
    m_BannerList = list;
    return XNTools::jsonArray2String(list);
}

// Gives 1 if a is newer, -1 if it is older, -2 if the texts are equal and 0 if they cannot be
// compared. Parts are compared as numbers, so "2.10" is newer than "2.9". Callers test the sign,
// where equal counts as not newer.
int WebController::VersionCompare(const QString& a, const QString& b)
{
    if (a == b)
        return -2;
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    const int n = qMin(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        bool okA = false, okB = false;
        const long long va = pa[i].toLongLong(&okA, 10);
        const long long vb = pb[i].toLongLong(&okB, 10);
        // Reached only while the parts before were equal: "1.x" against "2.0" is already decided
        // by 1 and 2, while "1.x" against "1.0" gives 0.
        if (!okA || !okB)
            return 0;
        if (va != vb)
            return va > vb ? 1 : -1;
    }
    // With all shared parts equal the longer version is the newer one: "2.1.0" against "2.1" gives
    // 1, and the other way round -1.
    return pa.size() > pb.size() ? 1 : -1;
}
