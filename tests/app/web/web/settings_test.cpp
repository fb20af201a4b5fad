// Where the client finds the service, and the host facts it reports.
#include <QSettings>
#include <QTemporaryDir>

#include "web/XNSystem.h"
#include "webpeer.h"

using namespace webtest;

TEST(WebSettings, ServiceBaseAcceptsHttpsOrLoopbackHttp)
{
    struct Case {
        const char* setting;
        // A refused setting gives an empty QUrl, which prints as "", so one comparison serves both
        // outcomes.
        const char* base;  // empty: refused
    } cases[] = {
        {"https://api.quillmar.example", "https://api.quillmar.example"},
        {"https://api.quillmar.example:8443/", "https://api.quillmar.example:8443"},
        {"  HTTPS://API.example  ", "https://api.example"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.5.6.7", "http://127.5.6.7"},
        {"http://localhost:1", "http://localhost:1"},
        {"http://[::1]:9", "http://[::1]:9"},
        {"http://api.quillmar.example", ""},
        {"http://10.0.0.1", ""},
        {"ftp://127.0.0.1", ""},
        {"file:///tmp", ""},
        {"https://u:p@api.example", ""},
        {"https://api.example/sevrin", ""},
        {"https://api.example/?x=1", ""},
        {"https://api.example/#f", ""},
        {"api.example", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebServiceBase(c.setting).toString(), QString(c.base)) << c.setting;
}

TEST(WebSettings, EndpointsKeepTheirPathsAndQueries)
{
    Web web;
    // Set after the controller was built, so the address has to be made from the host as it is at
    // the time of the call.
    web.settings->host = "https://api.quillmar.example:8443";
    struct Case {
        const char *path, *url;
    } cases[] = {
        {"/sevrin/api", "https://api.quillmar.example:8443/sevrin/api"},
        {"/update/?os=brio_mac", "https://api.quillmar.example:8443/update/?os=brio_mac"},
        {"/face/index.php?r=getVideo", "https://api.quillmar.example:8443/face/index.php?r=getVideo"},
        {"/sevrin/api?apiName=createTicket&77", "https://api.quillmar.example:8443/sevrin/api?apiName=createTicket&77"},
    };
    // Fully encoded text would show a question mark taken for part of the path as %3F. The bare
    // 77, which has no value, must survive as well.
    for (const Case& c : cases)
        EXPECT_EQ(web.ctl.serviceAddress(c.path).toString(QUrl::FullyEncoded), QString(c.url));
}

TEST(WebSettings, ReadFromTheApplicationSettings)
{
    App();
    QTemporaryDir dir;
    QCoreApplication::setOrganizationName("QuillmarTest");
    QCoreApplication::setApplicationName("websettings");
    // Format and path have to be set before the first QSettings is made, since setPath does not
    // affect existing objects. Both hold for the whole process.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    // Made before anything is stored and read again afterwards, so it must not keep the values it
    // found at first.
    SettingsWebSettings settings;
    EXPECT_TRUE(settings.serviceHost().isEmpty());
    EXPECT_TRUE(settings.registerSignKey().isEmpty());
    {
        // The writer ends with this block, and its destructor flushes the values to the ini file.
        QSettings s;
        s.beginGroup("ORV3.config");
        s.setValue("webHost", "https://api.quillmar.example");
        s.setValue("webProductSite", "https://www.quillmar.example");
        s.setValue("webTutorialUrl", "https://www.quillmar.example/g.pdf");
        s.setValue("webRegisterSignKey", "Ab3dE6g8");
    }
    EXPECT_EQ(settings.serviceHost(), "https://api.quillmar.example");
    EXPECT_EQ(settings.productSite(), "https://www.quillmar.example");
    EXPECT_EQ(settings.tutorialUrl(), "https://www.quillmar.example/g.pdf");
    EXPECT_EQ(settings.registerSignKey(), "Ab3dE6g8");
    // A controller made afterwards talks to that host.
    WebController ctl;
    EXPECT_EQ(ctl.serviceAddress("/banner/").toString(), "https://api.quillmar.example/banner/");
}

// The value depends on the host, so the test can ask only that it is not empty and that a second
// call agrees.
TEST(WebSettings, OsVersionIsReadAgainEachTime)
{
    App();
    const QString a = XNSystem::osVersion();
    EXPECT_FALSE(a.isEmpty());
    EXPECT_EQ(XNSystem::osVersion(), a);
}
