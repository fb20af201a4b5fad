// Where the web service client finds the service and the addresses it hands
// out: read through a small interface so that the settings store of the
// user interface can supply them later; SettingsWebSettings reads them from
// the application's settings.
#pragma once

#include <QString>
#include <QUrl>

class WebSettings {
public:
    virtual ~WebSettings() = default;
    // Scheme, host and port of the service, e.g. "https://api.example.com"
    // or "http://127.0.0.1:8080". Empty: no service, nothing is sent.
    virtual QString serviceHost() const = 0;
    // The product web site (agreement link, built-in banner).
    virtual QString productSite() const = 0;
    // The address of the G-code tutorial document (help list).
    virtual QString tutorialUrl() const = 0;
    // The 8 characters the service expects after a registration's salt.
    virtual QString registerSignKey() const = 0;
};

// Reads the values from QSettings, group "ORV3.config" (the user-interface
// settings), each time they are asked for.
class SettingsWebSettings : public WebSettings {
public:
    static const char* const kGroup;
    static const char* const kHostKey;
    static const char* const kProductSiteKey;
    static const char* const kTutorialKey;
    static const char* const kSignKey;

    QString serviceHost() const override;
    QString productSite() const override;
    QString tutorialUrl() const override;
    QString registerSignKey() const override;
};

// The service base (scheme, host, port; no path) of a host setting, or an
// empty URL when the text is not one: only "https", or "http" to a loopback
// host, with a host, and no user, path beyond "/", query or fragment.
QUrl WebServiceBase(const QString& hostSetting);
// "localhost" or a loopback address.
bool IsLoopbackHost(const QString& host);
