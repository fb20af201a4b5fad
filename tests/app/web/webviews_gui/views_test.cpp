// The account, feedback, help, banner and update views in the real window,
// driven by real clicks and keys, over the real web client talking to a
// loopback stand-in of the web service.
#include "QmlHarness.h"
#include "UiTypes.h"
#include "webpeer.h"

#include <QDesktopServices>
#include <cstdlib>
#include <QFileDialog>
#include <QQmlContext>
#include <QQuickItem>

#include "shell/CredentialBridge.h"
#include "FileDialogDriver.h"
#include "shell/MyMenu.h"
#include "shell/SystemTrayIcon.h"
#include "models/TreeModel.h"
#include "web/WebController.h"
#include "settings/paramcontrol.h"

using qmlharness::QmlHarness;
using qmlharness::Spin;
using qmlharness::Str;
using qmlharness::TypeText;
using webtest::Answer;
using webtest::HttpPeer;
using webtest::Request;

// Stands in for the desktop's browser: records the addresses it is asked
// to open.
class Browser : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were asked for, kept over the whole test. A test that checks a
    // later step clears the list first, otherwise the earlier addresses show up in its comparison
    // too.
    QStringList opened;
    Browser()
    {
        // Qt keeps these handlers for the whole program and calls them by slot name, which is why
        // "open" has to be a slot of a Q_OBJECT class. The schemes that must stay shut are claimed
        // too: a wrongly opened file or javascript address then lands in the list and fails the
        // test, instead of reaching the desktop.
        for (const char* s : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::setUrlHandler(s, this, "open");
    }
    ~Browser() override
    {
        // The schemes must be the same as in the constructor, so that a later test without a
        // Browser starts with Qt's default handling.
        for (const char* s : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::unsetUrlHandler(s);
    }
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

namespace {

// The pointer itself is not used. Initializing it registers the environment before main runs, as
// GoogleTest needs it before the tests start, and GoogleTest owns and deletes the object.
const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new qmlharness::Environment([] {
        // The scene's painter is a plain empty item here, so the window's QML finds its GLPainter
        // type without any OpenGL drawing behind it.
        qmlRegisterType<QQuickItem>("GLRenderQML", 1, 0, "GLPainter");
        qmlRegisterType<WebController>("WebController", 1, 0, "WebController");
        qmlharness::RegisterRealUiTypes();
    }));

template <typename Cond>
bool WaitFor(Cond cond, int ms = 10000)
{
    return qmlharness::WaitFor(cond, ms);
}

// The window over a fresh service stand-in, with a remembering credential
// store; the update check of the start is answered with "{}".
struct Views {
    // The order of the members matters, as they are destroyed from the last to the first: the
    // window goes before the bridge its QML context points to, and the service goes last, so it is
    // still there while the window shuts down.
    HttpPeer peer;
    // A plain pointer for looking into the store from a test. The bridge below takes ownership, so
    // this must be declared first and must not be deleted here.
    MemoryCredentialStore* store = new MemoryCredentialStore;
    CredentialBridge bridge{std::unique_ptr<CredentialStore>(store)};
    QmlHarness h;
    WebController* web = nullptr;

    // The settings and the credential store have to be in place before the window loads, because
    // its start already sends the update check and fills the login page. For the same reason a
    // test sets the peer's answers, and any old settings it wants found, before calling this.
    bool Load()
    {
        QmlHarness::SetSetting("webHost", peer.base());
        QmlHarness::SetSetting("webProductSite", "https://www.quillmar.example/");
        h.engine()->rootContext()->setContextProperty("credentialStore", &bridge);
        if (!h.Load())
            return false;
        web = qobject_cast<WebController*>(h.Eval("webController").value<QObject*>());
        EXPECT_TRUE(web);
        // The start's update check.
        EXPECT_TRUE(WaitFor([&] { return peer.requests.size() >= 1; }));
        // The wait above ends when the request has reached the peer. The reply still has to travel
        // back and be handled, and this gives it time, so that it does not fall into the test's
        // first steps.
        Spin(100);
        return web != nullptr;
    }
    // Requests other than the update check.
    QList<Request> posts() const
    {
        // Filtering by method is enough because the update check is a GET and the calls of the
        // views are POSTs. The list grows over the whole test, so an index such as posts()[2]
        // counts from the start of the window, not from the last step.
        QList<Request> r;
        for (const Request& q : peer.requests)
            if (q.method == "POST")
                r << q;
        return r;
    }
    QStringList apis() const
    {
        QStringList r;
        for (const Request& q : posts())
            r << QString::fromUtf8(q.apiName());
        return r;
    }
    // A failed ASSERT leaves only this method, not the test that called it; the test goes on and
    // is reported as failed.
    void OpenAccount()
    {
        QMetaObject::invokeMethod(h.find("accountView"), "open");
        ASSERT_TRUE(h.opened("accountView"));
    }
    void TypeInto(const QString& name, const QString& text)
    {
        QQuickItem* field = h.item(name);
        ASSERT_TRUE(field) << name.toStdString();
        h.Click(field);
        // Selects what the field holds, so that the typed text replaces it. Without this a second
        // call on the same field, as in the sign-up test, would add to the first text.
        QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
        TypeText(h.window, text);
    }
    QString message() { return h.item("msgText")->property("text").toString(); }
    bool messageOpen() { return h.find("msgDialog")->property("opened").toBool(); }
    void CloseMessage()
    {
        h.Click(h.item("msgOk"));
        // Waits until the box is gone, so that a following messageOpen() can only mean a new
        // message. The result is not checked: a box that stays open shows up in the caller's next
        // step.
        WaitFor([&] { return !h.find("msgDialog")->property("visible").toBool(); });
    }
    // The whole object as text. Comparing it also catches a key that should not be there, such as
    // a password, but it makes the order of the keys count.
    QString userInfo() { return h.Eval("JSON.stringify(appConfig.usr_Info)").toString(); }
};

const QByteArray kLoginOk = R"({"apiName":"login","tranId":"T0K3N12345"})";
// The value of "profiles" is itself JSON inside a string and has to be parsed a second time. It
// gives two rows, numbered 0 and 1, so tests wait for row 1 to know that the table is complete.
const QByteArray kList = R"({"apiName":"listPrintProfiles","result":0,"profiles":"[\"PLA fine\",\"PETG fast\"]"})";

}  // namespace

TEST(AccountView, LoginRemembersOrForgetsAndShowsTheProfiles)
{
    Views v;
    v.peer.ByApi({{"login", kLoginOk}, {"listPrintProfiles", kList}, {"logout", R"({"apiName":"logout","result":0})"}});
    ASSERT_TRUE(v.Load());
    QmlHarness& h = v.h;
    v.OpenAccount();
    h.Shot("web_login.png");

    // Empty fields: a message, nothing sent.
    h.Click(h.item("loginButton"));
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    EXPECT_EQ(v.message(), "Username and password cannot be null");
    v.CloseMessage();
    v.TypeInto("loginName", "bob");
    h.Click(h.item("loginButton"));
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    v.CloseMessage();
    // Neither the attempt with both fields empty nor the one with only a name has sent anything.
    EXPECT_EQ(Str(v.apis()), "");

    // With "Auto Login": the name in the settings, the password in the store
    // only; the profile page follows the login.
    v.TypeInto("loginPassword", "p+w d");
    h.Click(h.item("autoLogin"));
    h.Click(h.item("loginPassword"));
    // The click before this puts the focus back from the check box into the password field, so
    // Return is pressed there and this login goes through the keyboard instead of the button.
    QTest::keyClick(h.window, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return h.item("profilePage")->isVisible(); }));
    EXPECT_EQ(Str(v.apis()), "login | listPrintProfiles");
    // formField gives the value as it was sent, still encoded: "+" became %2B and the space %20. A
    // bare "+" would be read as a space by a form decoder and the password would arrive changed.
    EXPECT_EQ(v.posts()[0].formField("password"), "p%2Bw%20d");
    EXPECT_EQ(v.userInfo(), R"({"autoLogin":1,"Name":"bob"})");
    EXPECT_EQ(v.store->read("bob"), "p+w d");
    EXPECT_FALSE(h.item("loginPage")->isVisible());
    // Looks at the stored settings as well, since userInfo() shows only the copy the running
    // window holds.
    EXPECT_FALSE(QmlHarness::Setting("usr_Info").toMap().contains("Pwd"));
    ASSERT_TRUE(WaitFor([&] { return h.item("profileRow1") != nullptr; }));
    EXPECT_EQ(h.Eval("accountView.profilePage.profilesList.join('|')").toString(), "PLA fine|PETG fast");
    EXPECT_FALSE(h.Eval("busyIndicator.visible").toBool());
    h.Shot("web_profile_list.png");

    // Logout: back to the login page.
    h.Click(h.item("logoutButton"));
    ASSERT_TRUE(WaitFor([&] { return h.item("loginPage")->isVisible(); }));
    EXPECT_FALSE(h.item("profilePage")->isVisible());

    // The next start fills the login page from the remembered login.
    h.Eval("accountView.loginPage.password = ''");
    // Called by hand in place of a restart. The password field was emptied just before, so the
    // text found below can only have come from the store.
    QMetaObject::invokeMethod(h.find("accountView"), "initPage");
    EXPECT_EQ(h.Eval("accountView.loginPage.password").toString(), "p+w d");
    EXPECT_TRUE(h.Eval("accountView.loginPage.autoFlag").toBool());

    // Unchecked: forgotten, and the password leaves the store.
    h.Click(h.item("autoLogin"));
    h.Click(h.item("loginButton"));
    // Five calls since the start: login, list, logout, login, list. Waiting for the fifth matters
    // because the first login has already left the same names in the list.
    ASSERT_TRUE(WaitFor([&] { return v.apis().size() == 5; }));
    ASSERT_TRUE(WaitFor([&] { return h.item("profilePage")->isVisible(); }));
    EXPECT_EQ(v.userInfo(), R"({"autoLogin":0,"Name":""})");
    EXPECT_EQ(v.store->read("bob"), "");
    h.ExpectNoWarnings();
}

TEST(AccountView, ProfilesDownloadToAFileReplaceAndRemove)
{
    QTemporaryDir dir;
    const QString folder = QUrl::fromLocalFile(dir.path()).toString();
    {
        QFile f(dir.path() + "/mine.conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"speed": 40})");
    }
    // The file dialogs start in this folder, so the bare names chosen below, "cloud.conf" and
    // "mine.conf", are resolved inside the temporary directory.
    QmlHarness::SetSetting("curFileFolder", folder);
    Views v;
    v.peer.ByApi({{"login", kLoginOk},
                  {"listPrintProfiles", kList},
                  {"getPrintProfile", R"({"apiName":"getPrintProfile","result":0,"profileString":"{\"layer\":0.2}"})"},
                  {"delPrintProfile", R"({"apiName":"delPrintProfile","result":1})"},
                  {"addOrUpdatePrintProfile", R"({"apiName":"addOrUpdatePrintProfile","result":0})"}});
    ASSERT_TRUE(v.Load());
    QmlHarness& h = v.h;
    // The top bar's way in: the account view among the switchable views.
    h.Eval("openSubView(accountView)");
    ASSERT_TRUE(h.opened("accountView"));
    v.TypeInto("loginName", "bob");
    v.TypeInto("loginPassword", "pw");
    h.Click(h.item("loginButton"));
    ASSERT_TRUE(WaitFor([&] { return h.item("profileDownload1") != nullptr && h.item("profilePage")->isVisible(); }));

    // Download: the save dialog writes the profile as indented JSON.
    h.Click(h.item("profileDownload0"));
    QFileDialog* d = filedialog::Opened();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Save file");
    filedialog::Choose(d, "cloud.conf");
    // Index 2 follows the login and the list. The dialog opens on the reply to this request, so
    // the request is already recorded and needs no wait.
    EXPECT_EQ(v.posts()[2].formField("profileName"), "PLA%20fine");
    QFile saved(dir.path() + "/cloud.conf");
    ASSERT_TRUE(WaitFor([&] { return saved.exists(); }));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The service sent the compact text {"layer":0.2}. The file holds it parsed and written again,
    // with four spaces of indent and a newline at the end.
    EXPECT_EQ(saved.readAll(), "{\n    \"layer\": 0.2\n}\n");
    // Through the profile's own dialog, not the one the core's saves use.
    EXPECT_EQ(h.Eval("dialogs.saveFD.fileType").toString(), "webprofile");

    // Remove at once; the service's refusal is shown.
    h.Click(h.item("profileRemove1"));
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    EXPECT_EQ(v.message(), "The Profile name is too long");
    EXPECT_EQ(v.posts().last().formField("profileName"), "PETG%20fast");
    h.Shot("web_profile_message.png");
    v.CloseMessage();

    // Replace a profile from a local file under the row's name; the list is
    // asked again.
    h.Click(h.item("profileUpdate0"));
    d = filedialog::Opened();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Open files");
    filedialog::Choose(d, "mine.conf");
    ASSERT_TRUE(WaitFor([&] { return v.apis().size() == 6; }));
    // The full order also shows that the refused removal did not ask for the list again: such a
    // call would stand between delPrintProfile and addOrUpdatePrintProfile.
    EXPECT_EQ(Str(v.apis()), "login | listPrintProfiles | getPrintProfile | delPrintProfile | "
                             "addOrUpdatePrintProfile | listPrintProfiles");
    const Request up = v.posts()[4];
    EXPECT_EQ(up.formField("profileName"), "PLA%20fine");
    // The file holds {"speed": 40} with a space after the colon. What is sent is {"speed":40}, so
    // the text was parsed and made compact before it was encoded.
    EXPECT_EQ(up.formField("profileString"), "%7B%22speed%22%3A40%7D");
    // The value from the login reply comes back with the later call.
    EXPECT_EQ(up.formField("tranId"), "T0K3N12345");

    h.Click(h.item("profileClose"));
    EXPECT_TRUE(WaitFor([&] { return !h.find("accountView")->property("visible").toBool(); }));
    h.ExpectNoWarnings();
}

TEST(AccountView, PasswordLeftInOldSettingsFillsTheLoginPage)
{
    QmlHarness::SetSetting("usr_Info", QVariantMap{{"autoLogin", 1}, {"Name", "ann"}, {"Pwd", "old secret"}});
    Views v;
    ASSERT_TRUE(v.Load());
    EXPECT_EQ(v.h.Eval("accountView.loginPage.userName").toString(), "ann");
    EXPECT_EQ(v.h.Eval("accountView.loginPage.password").toString(), "old secret");
    EXPECT_TRUE(v.h.Eval("accountView.loginPage.autoFlag").toBool());
    // Loading moved the password: it is now in the store, and the comparison below shows that
    // "Pwd" is gone from the user information.
    EXPECT_EQ(v.store->read("ann"), "old secret");
    EXPECT_EQ(v.userInfo(), R"({"autoLogin":1,"Name":"ann"})");
    v.h.ExpectNoWarnings();
}

TEST(AccountView, RefusalsNetworkFailuresAndTextThatIsNoJson)
{
    Views v;
    // Decides by the call's name. The login reply carries only a tranId of "1", which the window
    // reports as a wrong password, while the ten characters of kLoginOk let it in. The last case
    // also answers the start's update check.
    v.peer.answer = [](const Request& r) {
        if (r.apiName() == "login")
            return Answer::Json(R"({"apiName":"login","tranId":"1"})");
        if (r.apiName() == "resetPassword")
            return Answer::Closed();
        return Answer::Json("{}");
    };
    ASSERT_TRUE(v.Load());
    QmlHarness& h = v.h;
    v.OpenAccount();

    // A refused login: its message, nothing remembered, still on the login page.
    v.TypeInto("loginName", "bob");
    v.TypeInto("loginPassword", "bad");
    h.Click(h.item("autoLogin"));
    h.Click(h.item("loginButton"));
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    EXPECT_EQ(v.message(), "Password wrong");
    // "Auto Login" was checked for this attempt, so this shows that the name and password are
    // remembered only after a login that succeeded.
    EXPECT_EQ(v.userInfo(), R"({"autoLogin":0,"Name":""})");
    EXPECT_EQ(v.store->read("bob"), "");
    EXPECT_TRUE(h.item("loginPage")->isVisible());
    v.CloseMessage();

    // Forgotten password: empty field asks, a closed connection reports the
    // network.
    h.Click(h.item("forgetButton"));
    h.Click(h.item("forgetConfirm"));
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    EXPECT_EQ(v.message(), "Please input UserName or Email");
    v.CloseMessage();
    v.TypeInto("forgetName", "bob@example.com");
    h.Click(h.item("forgetConfirm"));
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    EXPECT_EQ(v.message(), "Please check the network status");
    EXPECT_EQ(v.posts().last().formField("username"), "bob%40example.com");
    v.CloseMessage();

    // A reply text that is no JSON object or array.
    emit v.web->signal_callback_result(WebController::Undef, "<html>busy</html>");
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    EXPECT_EQ(v.message(), "-102 : <html>busy</html>");
    v.CloseMessage();
    // A profile list whose "profiles" is not JSON gives an empty table.
    emit v.web->signal_callback_result(WebController::Profile_GetFilesList,
                                       R"({"result":0,"profiles":"[broken"})");
    // No wait is needed: the signal is emitted in the window's own thread, so its handlers have
    // run when emit returns.
    EXPECT_TRUE(h.item("profilePage")->isVisible());
    EXPECT_EQ(h.Eval("accountView.profilePage.profilesList.length").toInt(), 0);
    h.ExpectNoWarnings();
}

TEST(AccountView, DamagedRepliesNeverBreakTheHandler)
{
    Views v;
    ASSERT_TRUE(v.Load());
    QmlHarness& h = v.h;
    v.OpenAccount();
    // Valid texts as the client passes them on, by type (the profile
    // download is left out: it opens the platform's save dialog).
    const QList<QPair<WebController::RequestType, QByteArray>> valid = {
        {WebController::User_Login, R"({"apiName":"login","message":"Login Success","result":"0","tranId":"T0K3N12345"})"},
        {WebController::Profile_GetFilesList, R"({"apiName":"listPrintProfiles","profiles":"[\"a\",\"b\"]","result":0})"},
        {WebController::User_Register, R"({"apiName":"register","message":"Register Success","result":"0"})"},
        {WebController::User_Logout, R"({"apiName":"logout","message":"Logout Success","result":0})"},
        {WebController::Check_Update, R"({"NOTE":"a\nb\n","Status":"success","URL":"https://x.example/d","Version":"3.3.5","bLatest":false,"showVersion":true})"},
        {WebController::Undef, R"({"message":"Please check the network status","result":"-1"})"},
        {WebController::Help_Video, R"([{"title":"G-code Tutorial","url":"https://x.example/t.pdf","url_pic":"qrc:///res/image/help_doc.png"}])"},
    };
    // A fixed seed, so that a failing round comes up again on the next run with the same C
    // library.
    std::srand(4242);
    for (int i = 0; i < 150; ++i) {
        const auto& base = valid[i % valid.size()];
        QByteArray text = base.second;
        // Every third round cuts the text anywhere from empty to whole; the others overwrite one
        // to four bytes. Round 5, for example, takes the sixth text and changes 1 + 5 % 4 = 2
        // bytes, possibly the same one twice. As 3 and the 7 texts share no factor, each text
        // meets both kinds of damage.
        if (i % 3 == 0)
            text.truncate(std::rand() % (text.size() + 1));
        else
            for (int k = 0; k < 1 + i % 4; ++k)
                text[std::rand() % text.size()] = char(std::rand() % 256);
        emit v.web->signal_callback_result(base.first, QString::fromUtf8(text));
    }
    Spin(100);
    // Still usable: a login reply shows the profile page.
    emit v.web->signal_callback_result(WebController::Profile_GetFilesList, R"({"result":0,"profiles":"[\"x\"]"})");
    EXPECT_TRUE(h.item("profilePage")->isVisible());
    EXPECT_EQ(h.Eval("accountView.profilePage.profilesList.join('|')").toString(), "x");
    // This is the real check of the 150 rounds: an exception in a QML handler does not reach the
    // C++ caller, it is only logged as a warning.
    h.ExpectNoWarnings();
}

TEST(AccountView, SignUpOnlyWithEveryFieldMatching)
{
    Views v;
    v.peer.ByApi({{"register", R"({"apiName":"register","result":"0"})"}});
    ASSERT_TRUE(v.Load());
    QmlHarness& h = v.h;
    v.OpenAccount();
    h.Click(h.item("signUpPageButton"));
    QQuickItem* button = h.shown("signUpButton");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());

    // Typing is restricted by the pattern: a leading digit is refused.
    v.TypeInto("signUpNameInput", "1x");
    EXPECT_EQ(h.item("signUpNameInput")->property("text").toString(), "x");
    v.TypeInto("signUpEmailInput", "ann@example.com");
    // "x" is too short: its error shows once the field lost the focus.
    EXPECT_FALSE(button->isEnabled());
    v.TypeInto("signUpPasswordInput", "secret7");
    v.TypeInto("signUpConfirmInput", "secret8");
    v.TypeInto("signUpNameInput", "ann_1");
    // Moves the focus out of the name field, so that the differing confirmation is the only thing
    // left that can keep the button disabled.
    QTest::keyClick(h.window, Qt::Key_Tab);
    Spin(50);
    // The confirmation differs: still disabled.
    EXPECT_FALSE(button->isEnabled());
    h.Shot("web_signup.png");
    v.TypeInto("signUpConfirmInput", "secret7");
    h.Click(h.item("signUpEmailInput"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(Str(v.apis()), "");

    h.Click(button);
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    EXPECT_EQ(v.message(), "Register Success,Please login the registration email to activate");
    ASSERT_EQ(v.posts().size(), 1);
    const Request& r = v.posts()[0];
    EXPECT_EQ(r.apiName(), "register");
    EXPECT_EQ(r.formField("username"), "ann_1");
    EXPECT_EQ(r.formField("email"), "ann%40example.com");
    EXPECT_EQ(r.formField("password"), "secret7");
    EXPECT_EQ(r.formField("cfmPassword"), "secret7");
    // Back on the login page.
    EXPECT_TRUE(WaitFor([&] { return h.item("loginButton")->isVisible(); }));
    h.ExpectNoWarnings();
}

TEST(UpdateView, AnnouncedReleaseSkippedLatestNeverOpensTheDialog)
{
    // The answer below reads version and url by reference, so changing version later changes the
    // next reply. Both are declared before the window and its peer, and so outlive the function
    // that refers to them.
    QByteArray version = "3.3.5";
    QByteArray url;
    Views v;
    const QString base = v.peer.base();
    // The address lies on the peer's own host, which is what lets the update button open it. It
    // must be set before Load(), as the start's check already delivers it.
    url = (base + "/download/orv.dmg").toUtf8();
    v.peer.answer = [&](const Request& r) {
        if (r.method != "GET")
            return Answer::Json("{}");
        return Answer::Json(R"({"Status":"success","Version":")" + version + R"(","URL":")" + url +
                            R"(","NOTE":"[\"Faster slicing\",\"Fixes\"]"})");
    };
    ASSERT_TRUE(v.Load());
    QmlHarness& h = v.h;
    Browser browser;

    // The start's check with the stored skip version announces 3.3.5.
    ASSERT_TRUE(h.opened("updateView"));
    EXPECT_EQ(h.Eval("updateView.strVerison").toString(), "3.3.5");
    // NOTE is a JSON array inside a string; each entry becomes a line with its own newline, the
    // last one included.
    EXPECT_EQ(h.Eval("updateView.notes").toString(), "Faster slicing\nFixes\n");
    EXPECT_EQ(h.item("updateVersion")->property("text").toString(), "Version :3.3.5");
    h.Shot("web_update.png");
    h.Click(h.item("updateButton"));
    EXPECT_EQ(Str(browser.opened), (base + "/download/orv.dmg").toStdString());
    EXPECT_TRUE(h.find("updateView")->property("visible").toBool());
    h.Click(h.item("skipButton"));
    EXPECT_TRUE(WaitFor([&] { return !h.find("updateView")->property("visible").toBool(); }));
    EXPECT_EQ(h.Eval("appConfig.skipVersion").toString(), "3.3.5");

    // Download addresses off the service's host or not on the web stay shut.
    for (const char* bad : {"https://elsewhere.example/orv.dmg", "file:///etc/passwd", "javascript:alert(1)"}) {
        browser.opened.clear();
        h.Eval(QString("updateView.urlUpdate = '%1'").arg(bad));
        QMetaObject::invokeMethod(h.find("updateView"), "open");
        ASSERT_TRUE(h.opened("updateView"));
        h.Click(h.item("updateButton"));
        EXPECT_EQ(Str(browser.opened), "") << bad;
        h.Click(h.item("laterButton"));
        EXPECT_TRUE(WaitFor([&] { return !h.find("updateView")->property("visible").toBool(); }));
    }
    // The dialog was closed with Later three times, and that leaves the skipped version as it was.
    EXPECT_EQ(h.Eval("appConfig.skipVersion").toString(), "3.3.5");

    // A check the user asked for, with the installed version current: a
    // prompt, never the dialog.
    version = "3.3.4";
    h.Eval("webController.checkUpdate('')");
    ASSERT_TRUE(WaitFor([&] { return v.messageOpen(); }));
    EXPECT_EQ(v.message(), " [ V3.3.4 ] The current version is already the latest version");
    // That something does not open cannot be waited for, so a late dialog gets 200 ms to appear
    // before the check.
    Spin(200);
    EXPECT_FALSE(h.find("updateView")->property("visible").toBool());
    h.ExpectNoWarnings();
}

TEST(FeedbackView, TicketWithTheThirdScreenshotFromItsLocalFile)
{
    QTemporaryDir dir;
    {
        // The inner block closes the file, so its content is on disk before the window reads it.
        // The space in the name tests that the chosen path is not left in its encoded form.
        QFile f(dir.path() + "/a b.png");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PNGDATA");
    }
    QmlHarness::SetSetting("curFileFolder", QUrl::fromLocalFile(dir.path()).toString());
    Views v;
    ASSERT_TRUE(v.Load());
    QmlHarness& h = v.h;
    QMetaObject::invokeMethod(h.find("feedbackView"), "open");
    ASSERT_TRUE(h.opened("feedbackView"));
    QQuickItem* hint = h.item("feedbackEmailHint");
    EXPECT_TRUE(hint->isVisible());

    h.Click(h.item("feedbackKind2"));
    v.TypeInto("feedbackDescription", "Layers shift");
    v.TypeInto("feedbackEmail", "ann@");
    EXPECT_FALSE(hint->isVisible());
    // Typing here takes the focus from the address field. The hint stays hidden while an address
    // is being typed and judges it only when the field is left.
    v.TypeInto("feedbackSn", "12345");
    EXPECT_TRUE(hint->isVisible());  // left with a partial address
    v.TypeInto("feedbackEmail", "ann@example.com");
    h.Click(h.item("feedbackSn"));
    EXPECT_FALSE(hint->isVisible());

    h.Click(h.item("feedbackBrowse2"));
    QFileDialog* d = filedialog::Opened();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Open files ");
    // The quotes keep the name in one piece: a file dialog that accepts several names uses them to
    // tell the names apart.
    filedialog::Choose(d, "\"a b.png\"");
    EXPECT_EQ(h.item("feedbackImage2")->property("text").toString(), dir.path() + "/a b.png");
    h.Shot("web_feedback.png");

    h.Click(h.item("feedbackOk"));
    ASSERT_TRUE(WaitFor([&] { return v.posts().size() == 1; }));
    const Request r = v.posts()[0];
    EXPECT_TRUE(r.target.startsWith("/sevrin/api?apiName=createTicket&")) << r.target.constData();
    QStringList names;
    QByteArray file;
    // Collects the headers of all parts for the checks on names, and keeps the body of the file
    // part. Only the third slot was filled, yet its part is called file1: the numbers count the
    // pictures sent, not the slots.
    for (const webtest::Part& p : r.parts) {
        names << QString::fromUtf8(p.disposition);
        if (p.disposition.contains("name=\"file"))
            file = p.body;
    }
    const QString all = names.join("\n");
    EXPECT_TRUE(all.contains("name=\"file1\";filename=\"pic")) << all.toStdString();
    EXPECT_FALSE(all.contains("name=\"file2\"") || all.contains("name=\"file3\"")) << all.toStdString();
    EXPECT_EQ(file, "PNGDATA");
    auto field = [&](const char* name) {
        for (const webtest::Part& p : r.parts)
            if (p.disposition == QByteArray("form-data; name=\"") + name + "\"")
                return p.body;
        return QByteArray("<none>");
    };
    EXPECT_EQ(field("subject"), "Print Quality");
    EXPECT_EQ(field("description"), "Layers shift");
    EXPECT_EQ(field("e_mail"), "ann@example.com");
    EXPECT_EQ(field("sn"), "12345");
    EXPECT_EQ(field("tran_id"), "<none>");
    // The dialog stays open after sending; Cancel hides it.
    EXPECT_TRUE(h.find("feedbackView")->property("visible").toBool());
    h.Click(h.item("feedbackCancel"));
    EXPECT_TRUE(WaitFor([&] { return !h.find("feedbackView")->property("visible").toBool(); }));
    h.ExpectNoWarnings();
}

TEST(HelpAndBanner, PicturesOpenOnlyWebAddresses)
{
    Views v;
    ASSERT_TRUE(v.Load());
    QmlHarness& h = v.h;
    Browser browser;

    h.Eval(R"(helpView.helpModel = [
        {"title": "Tutorial", "url": "https://www.quillmar.example/gcode.pdf", "url_pic": "qrc:///res/image/help_doc.png"},
        {"title": "Trap", "url": "file:///etc/passwd", "url_pic": "qrc:///res/image/help_doc.png"},
        {"title": "No address", "url_pic": "qrc:///res/image/help_doc.png"}])");
    h.Eval("openSubView(helpView)");
    ASSERT_TRUE(h.shown("helpPicture2"));
    // All three pictures are clicked, and the single address recorded shows that the file address
    // and the entry without one opened nothing and did not stop the clicks from being handled.
    for (int i = 0; i < 3; ++i)
        h.Click(h.item(QString("helpPicture%1").arg(i)));
    EXPECT_EQ(Str(browser.opened), "https://www.quillmar.example/gcode.pdf");
    h.Shot("web_help.png");

    // The carousel: its one banner stays, a click opens the product site.
    browser.opened.clear();
    h.Eval("openSubView(bannerView)");
    QQuickItem* banner = h.shown("bannerView");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(h.item("helpView")->isVisible());
    EXPECT_EQ(h.Eval("bannerView.currentIndex").toInt(), 0);
    // With a single banner, moving on has to end at index 0 again.
    h.Eval("bannerView.next()");
    EXPECT_EQ(h.Eval("bannerView.currentIndex").toInt(), 0);
    h.Click(banner);
    // The address is the webProductSite setting that Load() stored.
    EXPECT_EQ(Str(browser.opened), "https://www.quillmar.example/");
    h.Shot("web_banner.png");
    h.ExpectNoWarnings();
}

#include "views_test.moc"
