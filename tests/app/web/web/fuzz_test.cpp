// Broken and hostile replies, addresses handed out by the service, and a
// missing service host.
#include <QDesktopServices>
#include <QNetworkReply>

#include <random>

#include "webpeer.h"

using namespace webtest;

namespace {

// Records what would have been opened in the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Filled in the order of the calls; the test clears it before each attempt.
    QList<QUrl> opened;
public slots:
    // Has to be a slot: QDesktopServices finds it by the name "open" through the meta-object,
    // which is also why the moc file is included at the end.
    void open(const QUrl& url) { opened << url; }
};

// Waits until every reply the controller started is finished and handled.
bool Settle(Web& web)
{
    // Qt makes each reply a child of the manager that started it, so the manager's children are
    // the replies not yet deleted.
    auto* manager = web.ctl.findChild<QNetworkAccessManager*>();
    return WaitFor([&] {
        for (QNetworkReply* r : manager->findChildren<QNetworkReply*>())
            if (!r->isFinished()) return false;
        // Replies can be deleted once handled, so finished children are not enough; the count of
        // finished replies must also match the requests the peer received. A request chained by a
        // handler keeps the wait going until it has ended too.
        return web.finished == web.peer.requests.size();
    });
}

}  // namespace

// Each round pairs one call with its valid reply, damages that reply, and counts the signals given
// for each finished request. A damaged reply may go unannounced, but may not be announced twice.
TEST(WebFuzz, MutatedRepliesNeverCrashAndSignalAtMostOnceEach)
{
    struct Valid {
        std::function<void(WebController&)> call;
        QByteArray body;
    };
    const Valid valid[] = {
        {[](WebController& c) { c.userLogin("bob", "pw"); }, R"({"apiName":"login","tranId":"AbCdE12345","result":"0"})"},
        {[](WebController& c) { c.userRegister("bob", "b@x.org", "pw1234", "pw1234"); },
         R"({"apiName":"register","result":"0","message":"ok"})"},
        {[](WebController& c) { c.userResetPwd("bob"); }, R"({"apiName":"resetPassword","result":"3"})"},
        {[](WebController& c) { c.userLogout(); }, R"({"apiName":"logout","result":0})"},
        {[](WebController& c) { c.getPrintProfile("p"); },
         R"({"apiName":"getPrintProfile","result":0,"profileString":"{\"a\":[1,2,{\"b\":\"c\"}]}"})"},
        {[](WebController& c) { c.delPrintProfile("p"); }, R"({"apiName":"delPrintProfile","result":0})"},
        {[](WebController& c) { c.getPrintProfileList(); },
         R"({"apiName":"listPrintProfiles","result":0,"profiles":"[\"a\",\"b\"]"})"},
        {[](WebController& c) { c.unBindDevice("1", true); }, R"({"apiName":"bindDevice","result":0})"},
        {[](WebController& c) { c.checkUpdate(""); },
         R"({"Status":"success","Version":"3.3.5","URL":"https://x/d","NOTE":"[\"a\",\"b\"]"})"},
        {[](WebController& c) { c.getVideoInfo(); }, R"([{"title":"t","url":"https://v","url_pic":"https://v.png"}])"},
        {[](WebController& c) { c.getBannerInfo(); }, R"([{"url":"https://b","path":"https://b.png"}])"},
    };
    const int n = int(sizeof(valid) / sizeof(valid[0]));

    int handled = 0;
    // The fixed seed repeats the same damage on every run, so the case number in a failure message
    // is enough to find it again.
    std::mt19937 rng(20261214);
    for (int i = 0; i < 300; ++i) {
        // 300 rounds over 11 entries use each one 27 or 28 times.
        const Valid& v = valid[i % n];
        QByteArray body = v.body;
        if (rng() % 2) {
            // The new length is between 0 and size - 1: at least one byte is lost, and the body
            // can end up empty.
            body.truncate(int(rng() % body.size()));
        } else {
            // One to four bytes are overwritten. A position can be drawn twice and the new byte
            // can equal the old one, so now and then a body stays valid.
            const int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; ++k)
                body[int(rng() % body.size())] = char(rng() % 256);
        }
        // A fresh client (empty list caches) holding a token, so that every
        // request goes out.
        Web web;
        web.LogIn();
        // Taken after logging in and before the call, so the call's own request brings the list to
        // first + 1; later ones are chained.
        const int first = web.peer.requests.size();
        web.peer.answer = [body, first, &web](const Request&) {
            // The mutated body answers this case's request; a request that
            // a reply chains gets an empty object.
            return web.peer.requests.size() == first + 1 ? Answer::Json(body) : Answer::Json("{}");
        };
        // Per reply handled, the signals it gave.
        int mark = web.signals_.size();
        QList<int> perReply;
        // Slots on one signal run in the order they were connected, so a handler the controller
        // attached while being built has already run, and its signals are counted for this reply.
        QObject::connect(web.ctl.findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished, &web.ctl,
                         [&] {
                             // With 2 signals at the last mark and 3 now, this reply gave 1;
                             // moving the mark keeps it from being counted again for a chained
                             // reply.
                             perReply << web.signals_.size() - mark;
                             mark = web.signals_.size();
                         });
        v.call(web.ctl);
        // Waiting for a signal would time out on replies that give none, so the wait is for the
        // network to fall quiet.
        ASSERT_TRUE(Settle(web)) << i;
        EXPECT_GE(perReply.size(), 1) << "case " << i;
        for (int s : perReply)
            EXPECT_LE(s, 1) << "case " << i;
        handled += perReply.size();
    }
    EXPECT_GE(handled, 300);
}

TEST(WebFuzz, LargeRepliesAreReadOrRefused)
{
    // 5 MB stays below the controller's default limit, so the first request is read whole; the
    // length of "pad" shows that nothing was cut off.
    const QByteArray pad(5 * 1024 * 1024, 'a');
    Web web;
    web.peer.AlwaysJson(R"({"apiName":"resetPassword","result":"0","pad":")" + pad + "\"}");
    web.ctl.userResetPwd("bob");
    ASSERT_TRUE(web.WaitSignals(1));
    EXPECT_EQ(web.signals_[0].type, WebController::User_ResetPassword);
    EXPECT_EQ(web.signals_[0].object().value("pad").toString().size(), pad.size());

    // Beyond the limit the reply counts as failed in transport.
    web.ctl.setMaxReplyBytes(64 * 1024);
    // The peer still sends the same 5 MB, so the lowered limit alone turns success into the
    // network message.
    web.ctl.userResetPwd("bob");
    ASSERT_TRUE(web.WaitSignals(2));
    EXPECT_EQ(web.signals_[1].type, WebController::Undef);
    EXPECT_EQ(web.signals_[1].data, R"({"message":"Please check the network status","result":"-1"})");
}

TEST(WebFuzz, OnlyWebAddressesAreOpened)
{
    webtest::App();
    UrlRecorder recorder;
    // The handlers catch the refused schemes as well, so an address let through by mistake is
    // recorded instead of being opened on the machine running the test.
    for (const char* scheme : {"http", "https", "file", "javascript", "ftp", "smb"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    Web web;
    const QString host = web.peer.base();  // http://127.0.0.1:port
    struct Case {
        QString url;
        bool service, update;
    } cases[] = {
        {"https://www.quillmar.example/banner", true, false},
        {"http://cdn.example/v.mp4", true, false},
        {host + "/download/orv.dmg", true, true},
        {"https://127.0.0.1/orv.dmg", true, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"ftp://127.0.0.1/x", false, false},
        {"smb://127.0.0.1/share", false, false},
        {"https://", false, false},
        {"", false, false},
        {"/relative/path", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        recorder.opened.clear();
        EXPECT_EQ(web.ctl.openServiceUrl(c.url), c.service);
        // The return value and the opening are checked apart: a refusal that still opened the page
        // would fail here.
        EXPECT_EQ(recorder.opened.size(), c.service ? 1 : 0);
        recorder.opened.clear();
        EXPECT_EQ(web.ctl.openUpdateUrl(c.url), c.update);
        EXPECT_EQ(recorder.opened.size(), c.update ? 1 : 0);
    }
    // Handlers apply to the whole process, so they are removed before the recorder goes out of
    // scope and later tests run.
    for (const char* scheme : {"http", "https", "file", "javascript", "ftp", "smb"})
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST(WebFuzz, WithoutAServiceHostNothingLeavesTheProcess)
{
    // In turn: no host, plain http to a host that is not loopback, a scheme other than http or
    // https, a user and password in the address, a path after the host, and text that is no
    // address.
    for (const QString& host : {QString(), QString("http://example.com"), QString("ftp://127.0.0.1"),
                                QString("https://user:pw@example.com"), QString("https://example.com/api"),
                                QString("not a url")}) {
        SCOPED_TRACE(host.toStdString());
        LogCapture logs;
        Web web;
        // Replaces the host after the controller is built, so it counts only because the
        // controller looks it up when making a request.
        web.settings->host = host;
        // The order of the calls fixes the indexes below: update check, login, registration,
        // videos, banners. Feedback is the sixth call but gives no signal; its failure is looked
        // for in the log.
        web.ctl.checkUpdate("");
        web.ctl.userLogin("bob", "pw");
        web.ctl.userRegister("bob", "b@x.org", "pw1234", "pw1234");
        web.ctl.getVideoInfo();
        web.ctl.getBannerInfo();
        web.ctl.feedback_SendNormal(QVariantMap{{"subject", "x"}});
        ASSERT_TRUE(web.WaitSignals(5));
        // Each ends as a request failing in transport does (the update
        // check asked for by the user too).
        EXPECT_EQ(web.signals_[0].type, WebController::Undef);
        EXPECT_EQ(web.signals_[1].type, WebController::Undef);
        EXPECT_EQ(web.signals_[2].type, WebController::Undef);
        EXPECT_EQ(web.signals_[3].type, WebController::Help_Video);
        // Without a service the video list falls back to one built-in entry that points at the
        // tutorial address from the settings, so the help page is not left empty.
        EXPECT_EQ(web.signals_[3].data, QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{
                                                                           {"title", "G-code Tutorial"},
                                                                           {"url_pic", "qrc:///res/image/help_doc.png"},
                                                                           {"url", web.settings->tutorial}}})
                                                               .toJson()));
        EXPECT_EQ(web.signals_[4].type, WebController::Help_Banner);
        // The wait above is over once five signals are in; this makes sure there was no sixth,
        // such as one from the feedback call.
        EXPECT_EQ(web.signals_.size(), 5);
        EXPECT_EQ(web.peer.connections, 0);
        EXPECT_EQ(logs.qtMessages().filter("request upload_feedback handle errors here").size(), 1);
        // No address from the service is opened without a host to compare.
        EXPECT_FALSE(web.ctl.openUpdateUrl("https://example.com/x"));
    }
}

#include "fuzz_test.moc"
