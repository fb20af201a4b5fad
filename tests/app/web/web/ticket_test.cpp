// Feedback tickets: the multipart form, its screenshots and the wait.
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "web/ThreadedAccessManager.h"
#include "web/XNSystem.h"
#include "webpeer.h"

using namespace webtest;

namespace {

// Returns the path even if the file could not be opened, because an ASSERT cannot be used in a
// function that returns a value. The file is closed, and its bytes are flushed, when f goes out of
// scope. It lasts as long as dir does.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Some values are there to be replaced: client_type "Win" goes out as "Mac" and software_version
// "9.9" as "2.6.4". The number in extra is sent as empty text. The description mixes a plus sign,
// quotes and a non-ASCII dash to show that it arrives byte for byte.
QVariantMap Ticket(const QStringList& images)
{
    return QVariantMap{{"subject", "Print Quality"},
                       {"e_mail", "bob@example.com"},
                       {"description", QString::fromUtf8("Stringing + blobs \xE2\x80\x94 see \"pics\"")},
                       {"sn", "12345"},
                       {"client_type", "Win"},
                       {"software_version", "9.9"},
                       {"extra", 42},
                       {"imgfiles", images}};
}

// Takes the first name="..." in the header. In a file part that is the field and not filename,
// which comes later. Without a match the result is empty.
QByteArray NameOf(const Part& p)
{
    const QRegularExpression re(R"re(name="([^"]*)")re");
    return re.match(QString::fromUtf8(p.disposition)).captured(1).toUtf8();
}

}  // namespace

// Sends the same ticket logged out and logged in; the login may add one text part, tran_id, and
// change nothing else. Of the three screenshots the missing one is left out without stopping the
// ticket.
TEST(WebTicket, MultipartFormWithScreenshots)
{
    QTemporaryDir dir;
    // The length is given because the literal holds zero bytes, at which it would otherwise end.
    // The line break and dashes near the end resemble a multipart boundary and must not split the
    // part.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0binary\r\n--tail", 24);
    const QString first = WriteFile(dir, "a b.png", png);
    const QString third = WriteFile(dir, "c.jpg", QByteArray(70000, 'j'));
    for (bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "logged out");
        Web web;
        if (loggedIn)
            web.LogIn("AbCdE12345");
        const int before = web.peer.requests.size();
        web.peer.AlwaysJson(R"({"result":0})");
        web.ctl.feedback_SendNormal(Ticket({first, dir.filePath("missing.png"), third}));
        // The call returns after the answer.
        ASSERT_EQ(web.peer.requests.size(), before + 1);
        const Request& r = web.peer.requests.last();
        EXPECT_EQ(r.method, "POST");
        EXPECT_TRUE(QRegularExpression(R"(^/sevrin/api\?apiName=createTicket&(\d{1,6})$)")
                        .match(QString::fromUtf8(r.target))
                        .hasMatch())
            << r.target.toStdString();
        EXPECT_EQ(r.target.count('&'), 1);
        // The number after the last & varies between calls, so its range is checked and not its
        // value.
        const int number = r.target.mid(r.target.lastIndexOf('&') + 1).toInt();
        EXPECT_LE(number, 999998);
        EXPECT_TRUE(r.header("content-type").startsWith("multipart/form-data"));

        // The parts come in the order of their names, as a QVariantMap is walked. That is why
        // tran_id can simply be appended: it sorts after system_version. The imgfiles entry is not
        // among them, as it turns into the file parts.
        QList<QPair<QByteArray, QByteArray>> texts = {
            {"client_type", "Mac"},
            {"description", QString::fromUtf8("Stringing + blobs \xE2\x80\x94 see \"pics\"").toUtf8()},
            {"e_mail", "bob@example.com"},
            {"extra", ""},
            {"graphic", "01001"},
            {"gui_version", "unknown"},
            {"printer_type", "Orv Lark 2"},
            {"sn", "12345"},
            {"software_type", "orv"},
            {"software_version", "2.6.4"},
            {"subject", "Print Quality"},
            {"system_version", XNSystem::osVersion().toUtf8()},
        };
        if (loggedIn)
            texts.append(qMakePair(QByteArray("tran_id"), QByteArray("AbCdE12345")));
        // Two more for the screenshots that exist. The loops below index the parts, so a wrong
        // count has to stop the test here.
        ASSERT_EQ(r.parts.size(), texts.size() + 2);
        for (int i = 0; i < texts.size(); ++i) {
            const Part& p = r.parts[i];
            EXPECT_EQ(p.disposition, "form-data; name=\"" + texts[i].first + "\"");
            EXPECT_EQ(NameOf(p), texts[i].first);
            EXPECT_EQ(p.body, texts[i].second) << texts[i].first.toStdString();
            EXPECT_TRUE(p.contentType.isEmpty());
        }
        // The file name sent is "pic" with a number, so a local name such as "a b.png" does not
        // leave the machine.
        const QRegularExpression file(R"re(^form-data; name="file(\d)";filename="pic(\d{1,3})"$)re");
        const QByteArray bodies[] = {png, QByteArray(70000, 'j')};
        // A screenshot is numbered by its place in the list given, counting the missing one: c.jpg
        // is third and stays file3.
        const char* names[] = {"1", "3"};
        for (int k = 0; k < 2; ++k) {
            const Part& p = r.parts[texts.size() + k];
            const auto m = file.match(QString::fromUtf8(p.disposition));
            ASSERT_TRUE(m.hasMatch()) << p.disposition.toStdString();
            EXPECT_EQ(m.captured(1), names[k]);
            EXPECT_LE(m.captured(2).toInt(), 998);
            // The type is the same for both parts, although the first file is named .png.
            EXPECT_EQ(p.contentType, "image/jpeg");
            EXPECT_EQ(p.body, bodies[k]);
        }
    }
}

TEST(WebTicket, NoScreenshotsSendsTheTextPartsOnly)
{
    Web web;
    web.ctl.feedback_SendNormal(Ticket({}));
    ASSERT_EQ(web.peer.requests.size(), 1);
    const QList<Part>& parts = web.peer.requests[0].parts;
    // The twelve text parts of a ticket sent while logged out, with no tran_id.
    ASSERT_EQ(parts.size(), 12);
    for (const Part& p : parts)
        EXPECT_FALSE(NameOf(p).startsWith("file"));
    EXPECT_FALSE(std::any_of(parts.begin(), parts.end(), [](const Part& p) { return NameOf(p) == "tran_id"; }));
}

// A path that exists but cannot be opened is treated differently from a missing one, which is
// skipped. The good screenshot comes first in the list, and still no connection is made.
TEST(WebTicket, AScreenshotThatCannotBeOpenedAbandonsTheTicket)
{
    QTemporaryDir dir;
    const QString ok = WriteFile(dir, "ok.png", "png");
    // A folder with an image's name passes a check for existence but cannot be opened for reading
    // as a file.
    QDir(dir.path()).mkdir("folder.png");
    LogCapture logs;
    Web web;
    web.ctl.feedback_SendNormal(Ticket({ok, dir.filePath("folder.png"), dir.filePath("missing.png")}));
    EXPECT_EQ(web.peer.connections, 0);
    EXPECT_TRUE(web.peer.requests.isEmpty());
    EXPECT_EQ(logs.qtMessages().filter(QString::fromUtf8("\xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6 "
                                                         "\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x9A") +
                                       dir.filePath("folder.png"))
                  .size(),
              1);
}

TEST(WebTicket, AScreenshotBeyondWhatIsSentKeepsTheTicketAtHome)
{
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.png");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing gives the file its size without writing the content. One byte over the limit is
        // enough, as the form adds more around it.
        ASSERT_TRUE(f.resize(webclient::ThreadedAccessManager::kMaxUpload + 1));
    }
    LogCapture logs;
    Web web;
    // A long limit, so that an early end of the wait cannot be taken for a timeout.
    web.ctl.setTicketTimeout(30000);
    web.ctl.feedback_SendNormal(Ticket({huge}));
    // The wait ended on the refusal, not at its limit (where the unfinished
    // reply says "NoError"), and nothing left.
    EXPECT_EQ(web.peer.connections, 0);
    EXPECT_EQ(logs.qtMessages().filter("request upload_feedback handle errors here").size(), 1)
        << logs.qtMessages().join("\n").toStdString();
    EXPECT_TRUE(logs.qtMessages().filter("request upload_feedback NoError").isEmpty());
}

// The call blocks until the answer or the limit, and here no answer comes. The reply is still
// unfinished at that point and has no error set, so the log says NoError.
TEST(WebTicket, AnswerlessServiceEndsTheWaitAtTheLimit)
{
    LogCapture logs;
    Web web;
    web.peer.answer = [](const Request&) { return Answer::Never(); };
    web.ctl.setTicketTimeout(200);
    web.ctl.feedback_SendNormal(Ticket({}));
    EXPECT_EQ(web.peer.requests.size(), 1);
    EXPECT_EQ(logs.qtMessages().filter("request upload_feedback NoError").size(), 1);
}

// The ticket call waits in an event loop, so the reply to the earlier reset is handled before it
// returns. The signal is therefore checked straight after the call, with no further wait.
TEST(WebTicket, AsynchronousRepliesAreHandledDuringTheWait)
{
    LogCapture logs;
    Web web;
    web.peer.answer = [](const Request& r) {
        return r.apiName() == "resetPassword" ? Answer::Json(R"({"apiName":"resetPassword","result":"0"})")
                                              : Answer::Never();
    };
    // Once the reset has been reported and the ticket has arrived, the
    // ticket's connection is dropped, which ends the wait before its limit.
    QTimer watch;
    // Two requests are the reset and the ticket. Dropping connections before both have arrived
    // could end the ticket before it was sent.
    QObject::connect(&watch, &QTimer::timeout, &web.ctl, [&] {
        // (The manager sends a post again once when its connection drops.)
        if (!web.signals_.isEmpty() && web.peer.requests.size() >= 2)
            web.peer.AbortSilent();
    });
    // The timer repeats, so a post that is sent again is dropped in its turn.
    watch.start(10);
    web.ctl.userResetPwd("bob");
    web.ctl.feedback_SendNormal(Ticket({}));
    ASSERT_EQ(web.signals_.size(), 1);
    EXPECT_EQ(web.signals_[0].type, WebController::User_ResetPassword);
    // Counts the resets alone, since the ticket may appear twice in the list.
    EXPECT_EQ(std::count_if(web.peer.requests.begin(), web.peer.requests.end(),
                            [](const Request& r) { return r.apiName() == "resetPassword"; }),
              1);
    const QStringList messages = logs.qtMessages();
    EXPECT_EQ(messages.filter("request upload_feedback handle errors here").size(), 1);
    // The code is 0 because the connection dropped before any HTTP status came. The number after
    // it is left open.
    EXPECT_EQ(messages.filter(QRegularExpression("^request upload_feedback found error \\.\\.\\.\\.code: 0 \\d+$")).size(),
              1)
        << messages.join("\n").toStdString();
}

// The service answers here, so the log has the real status, 500, where a dropped connection gives
// 0. The ticket is sent once and not repeated.
TEST(WebTicket, ErrorStatusIsLogged)
{
    LogCapture logs;
    Web web;
    web.peer.answer = [](const Request&) {
        Answer a = Answer::Raw("nope");
        a.status = 500;
        return a;
    };
    web.ctl.feedback_SendNormal(Ticket({}));
    EXPECT_EQ(web.peer.requests.size(), 1);
    EXPECT_EQ(logs.qtMessages().filter(QRegularExpression("^request upload_feedback found error \\.\\.\\.\\.code: 500 \\d+$")).size(), 1)
        << logs.qtMessages().join("\n").toStdString();
}
