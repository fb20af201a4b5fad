/*
 * Fetches single text values from the application's settings and reduces a host setting to a bare
 * origin. WebServiceBase parses, then filters, then rebuilds; input failing a check gives an empty
 * URL, as an unset host does. Nothing is cached here, so a changed setting shows at the next read.
 */
#include "web/WebSettings.h"

#include <QHostAddress>
#include <QSettings>

const char* const SettingsWebSettings::kGroup = "ORV3.config";
const char* const SettingsWebSettings::kHostKey = "webHost";
const char* const SettingsWebSettings::kProductSiteKey = "webProductSite";
const char* const SettingsWebSettings::kTutorialKey = "webTutorialUrl";
const char* const SettingsWebSettings::kSignKey = "webRegisterSignKey";

namespace {

QString ReadSetting(const char* key)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(SettingsWebSettings::kGroup));
    // A missing key reads as an empty string.
    return settings.value(QString::fromLatin1(key)).toString();
}

}  // namespace

QString SettingsWebSettings::serviceHost() const { return ReadSetting(kHostKey); }
QString SettingsWebSettings::productSite() const { return ReadSetting(kProductSiteKey); }
QString SettingsWebSettings::tutorialUrl() const { return ReadSetting(kTutorialKey); }
QString SettingsWebSettings::registerSignKey() const { return ReadSetting(kSignKey); }

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // Only literal addresses parse, without a name lookup; other host names give false.
    return address.setAddress(host) && address.isLoopback();
}

QUrl WebServiceBase(const QString& hostSetting)
{
    const QUrl url(hostSetting.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && IsLoopbackHost(url.host())))
        return QUrl();
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment())
        return QUrl();
    // Copying only these parts drops a trailing "/". Without an explicit port, port() is -1, which
    // setPort takes as unset.
    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host());
    base.setPort(url.port());
    return base;
}
