// The forms the client posts: field order, encoding, the login token and
// the signing of a registration.
#include <QCryptographicHash>
#include <QNetworkReply>
#include <QTemporaryDir>

#include "webpeer.h"

using namespace webtest;

// Each test makes calls on a controller whose service is a peer inside the test process, waits
// until the peer has the request, and compares the raw bytes that arrived. The expected forms are
// sorted by field name and percent-encoded, with the login token travelling as tranId. Requests
// pile up in the peer's list, so a test reads either the first entry of a new Web or the last one
// after waiting for a higher count. Calls that should send nothing are checked through the
// controller's reply objects as well as that list.
TEST(WebForms, LoginPostsTheFormToTheAccountApi)
{
    Web web;
    web.ctl.userLogin("bob", "pw");
    ASSERT_TRUE(web.WaitRequests(1));
    const Request& r = web.peer.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/sevrin/api");
    EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
    // The whole body is compared, so the order counts: password comes before username although the
    // call passes them the other way round.
    EXPECT_EQ(r.body, "apiName=login&password=pw&username=bob");
}

TEST(WebForms, ValuesAreFullyEncoded)
{
    // Letters, digits and - _ . ~ pass unchanged and other bytes become %XX. A space is %20, not
    // the plus sign many form encoders use, and a real plus is %2B. Text is encoded as UTF-8
    // first, so the one letter ä gives two escapes, %C3%A4.
    struct Case {
        QString in;
        QByteArray sent;
    } cases[] = {
        {"a+b&c=d %", "a%2Bb%26c%3Dd%20%25"},
        {QString::fromUtf8("p\xC3\xA4ss"), "p%C3%A4ss"},
        {"x?y#z/;", "x%3Fy%23z%2F%3B"},
        {"A-z_0.9~", "A-z_0.9~"},
    };
    Web web;
    int n = 0;
    for (const Case& c : cases) {
        web.ctl.userLogin(c.in, c.in);
        // One client serves all the cases, so the wait is for a running total; only then is the
        // last request the one of this case.
        ASSERT_TRUE(web.WaitRequests(++n));
        const Request& r = web.peer.requests.last();
        EXPECT_EQ(r.formField("password"), c.sent) << c.in.toStdString();
        EXPECT_EQ(r.formField("username"), c.sent) << c.in.toStdString();
        // A separator left raw would show here: from "a+b&c=d %" the peer would read an additional
        // key "c".
        EXPECT_EQ(r.formKeys(), (QList<QByteArray>{"apiName", "password", "username"}));
    }
}

TEST(WebForms, RegistrationIsSignedWithOneReadingOfTheClock)
{
    // Both strings hold the same moment in different orders. ts is year, month, day, hour, minute,
    // second, milliseconds; saltHead is hour, year, minute, month, second, day, milliseconds, so
    // 23:59:59.999 on 2026-12-31 gives 23 2026 59 12 59 31 999. Milliseconds are padded to two
    // digits, not three: 5 becomes "05", 40 stays "40", 999 stays "999".
    struct Case {
        QDateTime when;
        QString ts, saltHead;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)), "20261231235959999", "23202659125931999"},
        {QDateTime(QDate(2026, 1, 2), QTime(7, 8, 9, 5)), "2026010207080905", "0720260801090205"},
        {QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0, 40)), "2026030410000040", "1020260003000440"},
    };
    for (const Case& c : cases) {
        LogCapture logs;
        Web web;
        // The controller takes its time from this function, so the expected ts and salt are known
        // beforehand.
        web.ctl.setClock([&] { return c.when; });
        // Both passwords contain characters that encoding changes, which makes a digest over
        // encoded text differ from one over the raw text.
        const QString pwd = "Pw+d 9%x", cfm = "Cfm&9=x";
        web.ctl.userRegister("bob_1", "bob@example.com", pwd, cfm);
        ASSERT_TRUE(web.WaitRequests(1));
        const Request& r = web.peer.requests[0];
        EXPECT_EQ(r.target, "/sevrin/api");
        EXPECT_EQ(r.formKeys(), (QList<QByteArray>{"apiName", "cfmPassword", "email", "md5", "password", "salt", "ts",
                                                    "username", "ws"}));
        const QString salt = c.saltHead + "K7pQ2xZ9";
        // The digest is over the raw values, in an order of its own that is not the sorted order
        // of the form, and it leaves out apiName and ws. Encoding first, or reusing the form's
        // order, would give another md5.
        const QByteArray md5 =
            QCryptographicHash::hash(("username=bob_1&email=bob@example.com&password=" + pwd + "&cfmPassword=" + cfm +
                                      "&ts=" + c.ts + "&salt=" + salt)
                                         .toUtf8(),
                                     QCryptographicHash::Md5)
                .toHex();
        EXPECT_EQ(r.formField("apiName"), "register");
        EXPECT_EQ(r.formField("ts"), c.ts.toUtf8());
        EXPECT_EQ(r.formField("salt"), salt.toUtf8());
        EXPECT_EQ(r.formField("md5"), md5);
        EXPECT_EQ(r.formField("password"), "Pw%2Bd%209%25x");
        EXPECT_EQ(r.formField("cfmPassword"), "Cfm%269%3Dx");
        EXPECT_EQ(r.formField("email"), "bob%40example.com");
        EXPECT_EQ(r.formField("username"), "bob_1");
        // The value is "u&"; unescaped, its ampersand would end the field early.
        EXPECT_EQ(r.formField("ws"), "u%26");

        const QStringList all = logs.all();
        // One log line names the user and the address, which also proves that the capture works
        // before the absence of the secrets is checked.
        EXPECT_EQ(all.filter("bob_1 bob@example.com").size(), 1) << all.join("\n").toStdString();
        // The fixed tail of the salt is kept out of the log just like the passwords. The filter
        // matches substrings, so a secret inside a longer line is found too.
        for (const QString& secret : {pwd, cfm, QString("K7pQ2xZ9")})
            EXPECT_TRUE(all.filter(secret).isEmpty()) << secret.toStdString();
    }
}

TEST(WebForms, RequestsNeedingTheTokenAreDroppedWhileLoggedOut)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p.conf");
    {
        // The profile is readable, valid JSON, so the missing token is what keeps the upload below
        // from going out. The inner scope closes the file, and so flushes it, before the
        // controller reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"a":1})");
    }
    Web web;
    web.ctl.userLogout();
    web.ctl.getPrintProfileList();
    web.ctl.getPrintProfile("x");
    web.ctl.delPrintProfile("x");
    web.ctl.updatePrintProfile(QUrl::fromLocalFile(file).toString(), "");
    web.ctl.getMyDeviceList();
    web.ctl.unBindDevice("123", true);
    web.ctl.unBindDevice("123");
    // Nothing was even started.
    EXPECT_TRUE(web.ctl.findChildren<QNetworkReply*>().isEmpty());
    // A request that needs no token goes out and is the only one answered.
    web.peer.AlwaysJson(R"({"apiName":"resetPassword","result":"0"})");
    // This request also acts as a barrier: once it is answered, a total of one request and one
    // signal shows that the calls above were dropped silently, not merely delayed.
    web.ctl.userResetPwd("bob");
    ASSERT_TRUE(web.WaitSignals(1));
    ASSERT_TRUE(web.WaitFinished(1));
    EXPECT_EQ(web.peer.requests.size(), 1);
    EXPECT_EQ(web.peer.requests[0].body, "apiName=resetPassword&username=bob");
    EXPECT_EQ(web.signals_.size(), 1);
}

TEST(WebForms, LoggedInRequestsCarryTheToken)
{
    QTemporaryDir dir;
    // Longer than the 46 characters that are sent as a profile name, so the expected body holds
    // the first 46 only.
    const QString longName = QString(50, 'n');
    const QString file = dir.filePath("my profile.conf");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Keys out of order and with spaces: the upload is parsed and written again, compact and
        // sorted, as {"a":"x+y","b":2}.
        f.write("{\"b\": 2, \"a\": \"x+y\"}");
    }
    Web web;
    web.LogIn("AbCdE12345");
    // Logging in makes requests of its own, so counting starts from here.
    const int base = web.peer.requests.size();
    // An empty profile name falls back to the file's name. unBindDevice binds when its second
    // argument is true and unbinds when it is left out. Resetting a password carries no token even
    // while logged in. Logout stands last, so no other row depends on the token after it.
    struct Case {
        std::function<void()> call;
        QByteArray path, body;
    } cases[] = {
        {[&] { web.ctl.getPrintProfileList(); }, "/sevrin/api", "apiName=listPrintProfiles&tranId=AbCdE12345"},
        {[&] { web.ctl.getPrintProfile("my cfg"); }, "/sevrin/api",
         "apiName=getPrintProfile&profileName=my%20cfg&tranId=AbCdE12345"},
        {[&] { web.ctl.delPrintProfile("old"); }, "/sevrin/api",
         "apiName=delPrintProfile&profileName=old&tranId=AbCdE12345"},
        {[&] { web.ctl.updatePrintProfile(QUrl::fromLocalFile(file).toString(), longName); }, "/sevrin/api",
         "apiName=addOrUpdatePrintProfile&profileName=" + QByteArray(46, 'n') +
             "&profileString=%7B%22a%22%3A%22x%2By%22%2C%22b%22%3A2%7D&tranId=AbCdE12345"},
        {[&] { web.ctl.updatePrintProfile(QUrl::fromLocalFile(file).toString(), ""); }, "/sevrin/api",
         "apiName=addOrUpdatePrintProfile&profileName=my%20profile.conf"
         "&profileString=%7B%22a%22%3A%22x%2By%22%2C%22b%22%3A2%7D&tranId=AbCdE12345"},
        {[&] { web.ctl.getMyDeviceList(); }, "/dunmorra/api", "apiName=getMyDeviceList&tranId=AbCdE12345"},
        {[&] { web.ctl.unBindDevice("SN9", true); }, "/dunmorra/api", "apiName=bindDevice&sn=SN9&tranId=AbCdE12345"},
        {[&] { web.ctl.unBindDevice("SN9"); }, "/dunmorra/api", "apiName=unbindDevice&sn=SN9&tranId=AbCdE12345"},
        {[&] { web.ctl.userResetPwd("bob"); }, "/sevrin/api", "apiName=resetPassword&username=bob"},
        {[&] { web.ctl.userLogout(); }, "/sevrin/api", "apiName=logout&tranId=AbCdE12345"},
    };
    // Every answer is "{}", which chains nothing.
    web.peer.AlwaysJson("{}");
    int n = base;
    for (const Case& c : cases) {
        c.call();
        ASSERT_TRUE(web.WaitRequests(++n)) << c.body.toStdString();
        EXPECT_EQ(web.peer.requests.last().target, c.path);
        EXPECT_EQ(web.peer.requests.last().body, c.body);
    }
    // A profile that cannot be read or is no JSON sends nothing.
    ASSERT_TRUE(web.WaitFinished(n));
    QFile bad(dir.filePath("bad.conf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not json");
    // Closed by hand because the file object lives on: unflushed text would leave an empty file
    // for the controller to read.
    bad.close();
    web.ctl.updatePrintProfile(QUrl::fromLocalFile(bad.fileName()).toString(), "");
    web.ctl.updatePrintProfile(QUrl::fromLocalFile(dir.filePath("missing.conf")).toString(), "");
    // No event loop has run since the two calls, so a request they had started would still be
    // unfinished here. The peer's count alone could not show it, as the peer would not have read
    // it yet.
    for (QNetworkReply* r : web.ctl.findChildren<QNetworkReply*>())
        EXPECT_TRUE(r->isFinished());
    EXPECT_EQ(web.peer.requests.size(), n);
}
