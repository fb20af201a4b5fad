// A hostile web service on loopback: error statuses, redirects to other
// schemes, bodies cut short, beyond the size limit or compressed without
// being asked to, text that is no JSON, a reply that never comes and one
// that trickles without end. None of them logs in or stores a profile; each
// request ends in the network message, the stalled one when its timeout has
// passed, the trickling one at the request's deadline.
#include <QTemporaryDir>

#include "webpeer.h"

using namespace webtest;

namespace {

using webtest::kNetwork;

Answer With(int status, const QByteArray& body, const QByteArray& headers = QByteArray(), qint64 length = -1)
{
    Answer a = Answer::Json(body);
    a.status = status;
    a.extraHeaders = headers;
    a.contentLength = length;
    return a;
}

// The body as a zlib stream, which Qt inflates as "deflate".
QByteArray Deflated(const QByteArray& body)
{
    return qCompress(body).mid(4);
}

}  // namespace

TEST(WebHostile, BadRepliesWriteNothing)
{
    const QByteArray login = R"({"apiName":"login","tranId":"AbCdE12345","result":"0"})";
    const QByteArray profile =
        R"({"apiName":"getPrintProfile","result":0,"profileString":"{\"a\":1}"})";
    // A valid reply padded past the size limit the controller is given.
    const qint64 limit = 64 * 1024;
    const QByteArray pad(4 * limit, ' ');
    QByteArray binary;
    for (int i = 0; i < 300; ++i)
        binary.append(char((i * 37) & 0xff));
    struct Case {
        const char* name;
        Answer login, profile;
        qint64 maxReply = 0;
    } cases[] = {
        {"server error", With(500, login), With(500, profile)},
        {"not found", With(404, login), With(404, profile)},
        {"redirect to a file", With(302, login, "Location: file:///etc/passwd\r\n"),
         With(302, profile, "Location: file:///etc/passwd\r\n")},
        {"redirect to a script", With(301, login, "Location: javascript:alert(1)\r\n"),
         With(307, profile, "Location: javascript:alert(1)\r\n")},
        {"redirect to the service itself", With(302, login, "Location: /sevrin/api\r\n"),
         With(302, profile, "Location: /sevrin/api\r\n")},
        {"redirect to ftp", With(303, login, "Location: ftp://127.0.0.1/x\r\n"),
         With(308, profile, "Location: ftp://127.0.0.1/x\r\n")},
        {"body cut short", With(200, login, QByteArray(), login.size() + 100),
         With(200, profile, QByteArray(), profile.size() + 100)},
        {"body beyond the size limit", With(200, login + pad), With(200, profile + pad), limit},
        {"no JSON", With(200, login.left(30)), With(200, profile.left(40))},
        {"bytes that are no text", With(200, binary), With(200, binary)},
        {"forbidden with a valid body", With(403, login), With(503, profile)},
        {"compressed though not asked for", With(200, Deflated(login), "Content-Encoding: deflate\r\n"),
         With(200, Deflated(profile), "Content-Encoding: deflate\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Web web;
        if (c.maxReply > 0)
            web.ctl.setMaxReplyBytes(c.maxReply);
        const Answer a = c.login;
        web.peer.answer = [a](const Request&) { return a; };
        web.ctl.userLogin("bob", "pw");
        ASSERT_TRUE(web.WaitSignals(1));
        EXPECT_EQ(web.signals_[0].type, WebController::Undef);
        EXPECT_EQ(web.signals_[0].data, kNetwork);
        EXPECT_TRUE(web.ctl.loginRecord().isEmpty());
        // A redirect is not followed: one request reached the service.
        ASSERT_EQ(web.peer.requests.size(), 1);
        // Bodies are asked for as they are: nothing is inflated on the way.
        EXPECT_EQ(web.peer.requests[0].header("accept-encoding"), "identity");

        web.LogIn();
        const Answer p = c.profile;
        web.peer.answer = [p](const Request&) { return p; };
        web.ctl.getPrintProfile("p");
        ASSERT_TRUE(web.WaitSignals(1));
        EXPECT_EQ(web.signals_[0].data, kNetwork);
        EXPECT_TRUE(web.ctl.lastProfile().isNull());
        EXPECT_EQ(web.ctl.loginRecord().value("tranId").toString(), "T0K3N12345");
    }
}

TEST(WebHostile, AStalledReplyEndsAtTheTimeout)
{
    Web web;
    web.ctl.setTransferTimeoutMs(300);
    web.peer.answer = [](const Request&) { return Answer::Never(); };
    web.ctl.userLogin("bob", "pw");
    ASSERT_TRUE(web.WaitSignals(1));
    EXPECT_EQ(web.signals_[0].type, WebController::Undef);
    EXPECT_EQ(web.signals_[0].data, kNetwork);
    EXPECT_TRUE(web.ctl.loginRecord().isEmpty());
    // A service that starts answering but stalls half-way ends the same way.
    Answer slow = With(200, R"({"apiName":"login","tranId":"AbCdE12345"})", QByteArray(), 1000);
    web.peer.answer = [slow](const Request&) { return slow; };
    web.ctl.userLogin("bob", "pw");
    ASSERT_TRUE(web.WaitSignals(2));
    EXPECT_EQ(web.signals_[1].data, kNetwork);
    EXPECT_TRUE(web.ctl.loginRecord().isEmpty());
    web.peer.AbortSilent();
}

TEST(WebHostile, ABodyOfExactlyTheLimitIsReadAndOneByteMoreIsNot)
{
    const qint64 limit = 64 * 1024;
    const QByteArray login = R"({"apiName":"login","tranId":"AbCdE12345"})";
    for (const bool chunked : {false, true}) {
        for (const int extra : {0, 1}) {
            SCOPED_TRACE(std::string(chunked ? "chunked" : "declared") + (extra ? ", one byte more" : ", the limit"));
            Web web;
            web.ctl.setMaxReplyBytes(limit);
            const QByteArray body = login + QByteArray(int(limit) - login.size() + extra, ' ');
            web.peer.answer = [&](const Request& r) {
                if (r.apiName() != "login") return Answer::Json("{}");
                if (!chunked) return Answer::Json(body);
                // Pieces of 4,000 bytes and the closing piece.
                QByteArray all;
                for (int at = 0; at < body.size(); at += 4000) {
                    const QByteArray piece = body.mid(at, 4000);
                    all += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
                }
                all += "0\r\n\r\n";
                return Answer::Streamed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                        [all] { return all; }, all.size());
            };
            web.ctl.userLogin("bob", "pw");
            ASSERT_TRUE(web.WaitSignals(1));
            EXPECT_EQ(web.signals_[0].type, extra ? WebController::Undef : WebController::User_Login);
            EXPECT_EQ(web.ctl.loginRecord().isEmpty(), extra == 1);
        }
    }
}

TEST(WebHostile, EveryRequestEndsAtItsDeadlineThoughItsReplyNeverStalls)
{
    // A piece every 100 ms: far more often than the transfer timeout, so
    // only a deadline on the whole request ends it.
    constexpr int kDeadlineMs = 1000;
    QTemporaryDir dir;
    const QString profile = dir.filePath("mine.conf");
    {
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"a":1})");
    }
    enum Ends { Network, Unannounced, Ticket };
    struct Case {
        const char* name;
        bool loggedIn;
        std::function<void(WebController&)> call;
        Ends ends;
    } cases[] = {
        {"login", false, [](WebController& c) { c.userLogin("bob", "pw"); }, Network},
        {"profile list", true, [](WebController& c) { c.getPrintProfileList(); }, Network},
        {"profile download", true, [](WebController& c) { c.getPrintProfile("p"); }, Network},
        {"profile upload", true,
         [&](WebController& c) { c.updatePrintProfile(QUrl::fromLocalFile(profile).toString(), ""); }, Network},
        {"update check asked for", false, [](WebController& c) { c.checkUpdate(""); }, Network},
        {"update check at start", false, [](WebController& c) { c.checkUpdate("3.3.4"); }, Unannounced},
        {"feedback ticket", false,
         [](WebController& c) {
             c.feedback_SendNormal({{"subject", "Other"}, {"description", "d"}, {"imgfiles", QStringList()}});
         },
         Ticket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        Web web;
        web.ctl.setRequestDeadlineMs(kDeadlineMs);
        // The ticket's own wait is longer than the deadline here.
        web.ctl.setTicketTimeout(30000);
        if (c.loggedIn)
            web.LogIn();
        web.peer.answer = [](const Request&) { return Answer::Trickled(100); };
        const int finished = web.finished;
        const int closed = web.peer.disconnects;
        c.call(web.ctl);
        // The answer trickles on for ever: only the deadline ends it (the
        // ticket's own longer wait ends on an unfinished reply, which says
        // "NoError" where an ended one says "handle errors here").
        if (c.ends != Ticket) {
            ASSERT_TRUE(web.WaitFinished(finished + 1)) << "the request never ended";
        }
        // The client closed the connection: nothing more comes in.
        ASSERT_TRUE(WaitFor([&] { return web.peer.disconnects > closed; }));
        EXPECT_GT(web.peer.streamed, 0);
        switch (c.ends) {
        case Network:
            ASSERT_EQ(web.signals_.size(), 1);
            EXPECT_EQ(web.signals_[0].type, WebController::Undef);
            EXPECT_EQ(web.signals_[0].data, kNetwork);
            break;
        case Unannounced:
            EXPECT_TRUE(web.signals_.isEmpty());
            break;
        case Ticket:
            EXPECT_EQ(logs.qtMessages().filter("request upload_feedback handle errors here").size(), 1)
                << logs.qtMessages().join("\n").toStdString();
            break;
        }
    }
}
