// How replies are classified, rewritten and reported.
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextCodec>

#include "webpeer.h"

using namespace webtest;

namespace {

using webtest::kNetwork;

}  // namespace

// A login reply counts as a success when tranId is a JSON string of exactly ten characters.
// "AbCdE12345" has ten and passes, the rows with nine and eleven fail, and the number 1234567890
// fails although it has ten digits, because it is not a string. The one-character rows each have a
// message of their own, except "e", which gets the general one.
TEST(WebReplies, LoginReplyIsDecidedByTheLengthOfTheToken)
{
    struct Case {
        // The bytes are spliced into the reply as they stand, so a text row has to bring its own
        // quotes. That is what lets 1234567890 and null arrive as a number and a null.
        QByteArray tranId;  // JSON value
        QString message, result;
    } cases[] = {
        {R"("AbCdE12345")", "Login Success", "0"},
        {R"("AbCdE1234")", "Login failure checks username and password", "-4501"},
        {R"("AbCdE123456")", "Login failure checks username and password", "-4501"},
        {R"("0")", "The user name does not exist", "-4501"},
        {R"("1")", "Password wrong", "-4501"},
        {R"("2")", "User unactivate", "-4501"},
        {R"("3")", "Please register your account first", "-4501"},
        {R"("d")", "The account is abnormal, please contact customer service", "-4501"},
        {R"("e")", "Login failure checks username and password", "-4501"},
        {"1234567890", "Login failure checks username and password", "-4501"},
        {"null", "Login failure checks username and password", "-4501"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tranId.toStdString());
        // A fresh Web for each row, so signals_ and requests count from zero and no login record
        // is carried over from the row before.
        Web web;
        // A success also when "result" says otherwise.
        web.peer.ByApi({{"login", R"({"apiName":"login","result":"7","tranId":)" + c.tranId + "}"},
                        {"listPrintProfiles", R"({"apiName":"listPrintProfiles","result":0})"}});
        web.ctl.userLogin("bob", "pw");
        const bool ok = c.result == "0";
        // A successful login goes on to fetch the profile list, whose reply raises a second
        // signal. A failed one ends after the first.
        ASSERT_TRUE(web.WaitSignals(ok ? 2 : 1));
        EXPECT_EQ(web.signals_[0].type, WebController::User_Login);
        const QJsonObject o = web.signals_[0].object();
        EXPECT_EQ(o.value("message").toString(), c.message);
        EXPECT_EQ(o.value("result").toString(), c.result);
        EXPECT_EQ(web.ctl.loginRecord().isEmpty(), !ok);
        if (ok) {
            // The stored record is the rewritten object that the signal carried, with its new
            // message and result, not the object the server sent: the "7" has become "0" in both.
            EXPECT_EQ(web.ctl.loginRecord(), o);
            ASSERT_EQ(web.peer.requests.size(), 2);
            // Request 0 is the login itself. The chained request must already carry the token that
            // came with the reply, so the record has to be stored before the list is asked for.
            EXPECT_EQ(web.peer.requests[1].body, "apiName=listPrintProfiles&tranId=AbCdE12345");
            EXPECT_EQ(web.signals_[1].type, WebController::Profile_GetFilesList);
        }
    }
}

// Starts from a stored record, because a failed login on a fresh controller would leave the record
// empty in any case. The "1" is one of the short refusals from the login table.
TEST(WebReplies, FailedLoginForgetsAnEarlierOne)
{
    Web web;
    web.LogIn();
    web.peer.AlwaysJson(R"({"apiName":"login","tranId":"1"})");
    web.ctl.userLogin("bob", "bad");
    ASSERT_TRUE(web.WaitSignals(1));
    EXPECT_TRUE(web.ctl.loginRecord().isEmpty());
}

// Each row sends one request and fixes the signal's type, its exact text, the login state and the
// request that may follow. The type goes by the apiName in the reply, not by the call made:
// getPrintProfile answered with addOrUpdatePrintProfile is reported as Profile_UpdateFile. A
// missing or unknown apiName, or a body that is no JSON, ends as Undef with the network text.
TEST(WebReplies, AccountAndProfileRepliesAreRewritten)
{
    struct Case {
        const char* name;
        bool login;
        std::function<void(WebController&)> call;
        QByteArray reply;
        int type;
        // A rewritten reply has its keys in sorted order, as QJsonObject writes them, so message
        // stands before result even where the server sent it last ("delete 0"). A reply that is
        // passed on keeps its own spacing, such as the blank before "x" in the bind row. Number
        // and text differ too: register succeeds on "0" but not on 0, and logout on "1" but not on
        // 1.
        QByteArray expect;  // exact compact text
        // Rows that log in first expect true here, except a logout that succeeded. Rows without a
        // login expect false.
        bool loggedInAfter;
        // Deleting or updating a profile with success refreshes the profile list, and binding a
        // device refreshes the device list. The failed delete and update send nothing more.
        QByteArray followUp;  // apiName of a request sent next, or empty
    } cases[] = {
        {"register number 0", false, [](WebController& c) { c.userRegister("bob", "b@x.org", "pw1234", "pw1234"); },
         R"({"apiName":"register","result":0})", WebController::User_Register,
         "{\"apiName\":\"register\",\"message\":\"Register Failed\xEF\xBC\x8CParameter check error\",\"result\":0}",
         false, ""},
        {"register text 0", false, [](WebController& c) { c.userRegister("bob", "b@x.org", "pw1234", "pw1234"); },
         R"({"apiName":"register","result":"0","message":"x"})", WebController::User_Register,
         R"({"apiName":"register","message":"Register Success,Please login the registration email to activate","result":"0"})",
         false, ""},
        {"register 3", false, [](WebController& c) { c.userRegister("bob", "b@x.org", "pw1234", "pw1234"); },
         R"({"apiName":"register","result":"3"})", WebController::User_Register,
         R"({"apiName":"register","message":"Register Failed,The user name or email is already occupied","result":"3"})",
         false, ""},
        {"logout text 1", true, [](WebController& c) { c.userLogout(); }, R"({"apiName":"logout","result":"1"})",
         WebController::User_Logout, R"({"apiName":"logout","message":"Logout Success","result":"1"})", false, ""},
        {"logout number 1", true, [](WebController& c) { c.userLogout(); }, R"({"apiName":"logout","result":1})",
         WebController::User_Logout, R"({"apiName":"logout","message":"Logout Failed","result":1})", true, ""},
        {"reset 0", false, [](WebController& c) { c.userResetPwd("bob"); }, R"({"apiName":"resetPassword","result":"0"})",
         WebController::User_ResetPassword,
         R"({"apiName":"resetPassword","message":"Please login the registered email to complete the password reset","result":"0"})",
         false, ""},
        {"reset 0 as number", false, [](WebController& c) { c.userResetPwd("bob"); },
         R"({"apiName":"resetPassword","result":0})", WebController::User_ResetPassword,
         R"({"apiName":"resetPassword","message":"Failed to reset password, the account is not existed","result":0})",
         false, ""},
        {"delete 1", true, [](WebController& c) { c.delPrintProfile("p"); }, R"({"apiName":"delPrintProfile","result":1})",
         WebController::Profile_DelFile, R"({"apiName":"delPrintProfile","message":"The Profile name is too long","result":1})",
         true, ""},
        {"delete 0", true, [](WebController& c) { c.delPrintProfile("p"); },
         R"({"apiName":"delPrintProfile","result":0,"message":"ok"})", WebController::Profile_DelFile,
         R"({"apiName":"delPrintProfile","message":"ok","result":0})", true, "listPrintProfiles"},
        {"update 2", true, [](WebController& c) { c.getPrintProfile("p"); },
         R"({"apiName":"addOrUpdatePrintProfile","result":2})", WebController::Profile_UpdateFile,
         R"({"apiName":"addOrUpdatePrintProfile","message":"Failed","result":2})", true, ""},
        {"update 0", true, [](WebController& c) { c.getPrintProfile("p"); },
         R"({"apiName":"addOrUpdatePrintProfile","result":"0"})", WebController::Profile_UpdateFile,
         R"({"apiName":"addOrUpdatePrintProfile","result":"0"})", true, "listPrintProfiles"},
        {"get failed", true, [](WebController& c) { c.getPrintProfile("p"); },
         R"({"apiName":"getPrintProfile","result":3})", WebController::Profile_GetFile,
         R"({"apiName":"getPrintProfile","message":"Failed","result":3})", true, ""},
        {"bind", true, [](WebController& c) { c.unBindDevice("1", true); }, R"({"apiName":"bindDevice", "x":1})",
         WebController::Account_BindDevice, R"({"apiName":"bindDevice", "x":1})", true, "getMyDeviceList"},
        {"list passes through", true, [](WebController& c) { c.getPrintProfileList(); },
         R"({"apiName":"listPrintProfiles","result":0,"profiles":"[\"a\"]"} )", WebController::Profile_GetFilesList,
         R"({"apiName":"listPrintProfiles","result":0,"profiles":"[\"a\"]"} )", true, ""},
        {"unknown apiName", false, [](WebController& c) { c.userResetPwd("bob"); }, R"({"apiName":"nope","result":0})",
         WebController::Undef, kNetwork, false, ""},
        {"no apiName", false, [](WebController& c) { c.userResetPwd("bob"); }, R"({"result":0})", WebController::Undef,
         kNetwork, false, ""},
        {"not JSON", false, [](WebController& c) { c.userLogin("bob", "pw"); }, "<html>502</html>", WebController::Undef,
         kNetwork, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Web web;
        if (c.login)
            web.LogIn();
        // LogIn sends requests of its own, so the row's request is counted from here and not from
        // zero.
        const int before = web.peer.requests.size();
        const QByteArray reply = c.reply;
        // The case's request gets the reply; one it chains is left waiting.
        web.peer.answer = [reply, before, &web](const Request&) {
            // The request being answered is already in the list when this runs, so the row's own
            // request sees before + 1 and a chained one sees before + 2.
            return web.peer.requests.size() == before + 1 ? Answer::Json(reply) : Answer::Never();
        };
        c.call(web.ctl);
        ASSERT_TRUE(web.WaitSignals(1));
        // Index 0 holds for the logged-in rows as well because LogIn leaves no signals of its own
        // behind in signals_.
        EXPECT_EQ(web.signals_[0].type, c.type);
        // Compares the text and not a parsed object, so key order, spacing and the difference
        // between 0 and "0" all count.
        EXPECT_EQ(web.signals_[0].data.toUtf8(), c.expect);
        EXPECT_EQ(!web.ctl.loginRecord().isEmpty(), c.loggedInAfter);
        if (!c.followUp.isEmpty()) {
            // The chained request may reach the peer after the signal has been seen, so it is
            // waited for before it is indexed.
            ASSERT_TRUE(web.WaitRequests(before + 2));
            EXPECT_EQ(web.peer.requests[before + 1].apiName(), c.followUp);
        } else {
            // That nothing follows can be checked only after the row's own request has finished.
            // Before that, a missing request might just be late.
            ASSERT_TRUE(web.WaitFinished(before + 1));
            EXPECT_EQ(web.peer.requests.size(), before + 1);
        }
    }
}

// A dropped connection, an error status with a readable body and a good status with no body all
// end in the same signal, so the user sees one message whatever went wrong on the way.
TEST(WebReplies, TransportFailuresReportTheNetworkMessage)
{
    struct Case {
        const char* name;
        Answer answer;
    } cases[] = {
        {"closed", Answer::Closed()},
        {"error status with text", [] { Answer a = Answer::Raw("Bad gateway"); a.status = 502; return a; }()},
        {"empty body", Answer::Raw("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before web and so destroyed after it, which keeps the capture in place while
        // the controller and the peer are torn down.
        LogCapture logs;
        Web web;
        const Answer a = c.answer;
        web.peer.answer = [a](const Request&) { return a; };
        web.ctl.userLogin("bob", "pw");
        ASSERT_TRUE(web.WaitSignals(1));
        EXPECT_EQ(web.signals_[0].type, WebController::Undef);
        EXPECT_EQ(web.signals_[0].data, kNetwork);
    }
}

// A body in GBK has to yield the same text as one in UTF-8 would, although the reply is handed
// over as plain bytes.
TEST(WebReplies, GbkBodyDecodes)
{
    // Qt owns the codec, so it is not deleted here. The pointer is null where Qt has no GBK codec,
    // hence the check before its use.
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    ASSERT_TRUE(gbk);
    const QString name = QString::fromUtf8("\xE6\x89\x93\xE5\x8D\xB0\xE9\x85\x8D\xE7\xBD\xAE");  // four CJK signs
    const QByteArray body = gbk->fromUnicode(R"({"apiName":"listPrintProfiles","result":0,"profiles":")" + name + "\"}");
    // Proves that the two encodings differ for this body. The name takes twelve bytes in UTF-8 and
    // eight in GBK; with plain ASCII they would be equal and the test would show nothing.
    ASSERT_NE(body, (R"({"apiName":"listPrintProfiles","result":0,"profiles":")" + name + "\"}").toUtf8());
    Web web;
    web.LogIn();
    web.peer.answer = [body](const Request&) { return Answer::Json(body); };
    web.ctl.getPrintProfileList();
    ASSERT_TRUE(web.WaitSignals(1));
    EXPECT_EQ(web.signals_[0].type, WebController::Profile_GetFilesList);
    EXPECT_EQ(web.signals_[0].object().value("profiles").toString(), name);
}

// Follows one target file through a save with no profile, a download, a download that cannot be
// parsed and a second save, which has to replace the earlier content completely.
TEST(WebReplies, DownloadedProfileIsSavedAsIndentedJson)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("cloud.conf");
    Web web;
    // Before any download an empty object is written.
    web.ctl.saveProfile(QUrl::fromLocalFile(target).toString());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The expected text comes from Qt's own writer, so the check does not depend on how Qt lays
    // out an empty object.
    EXPECT_EQ(f.readAll(), QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented));
    // Open fails on a QFile that is already open, so the object is closed here before it is used
    // again after the second save.
    f.close();

    web.LogIn();
    // The profile is JSON held as text within JSON. Decoding the reply gives the string
    // {"b":[1,2],"a":"x"}, which needs a second parse to become an object.
    web.peer.AlwaysJson(R"({"apiName":"getPrintProfile","result":0,"profileString":"{\"b\":[1,2],\"a\":\"x\"}"})");
    web.ctl.getPrintProfile("cloud");
    ASSERT_TRUE(web.WaitSignals(1));
    EXPECT_EQ(web.signals_[0].type, WebController::Profile_GetFile);
    // Objects compare by key, so it does not matter that the reply names b first.
    const QJsonObject expect{{"a", "x"}, {"b", QJsonArray{1, 2}}};
    EXPECT_EQ(web.ctl.lastProfile().toObject(), expect);

    // A later download that is no JSON keeps the profile.
    web.peer.AlwaysJson(R"({"apiName":"getPrintProfile","result":0,"profileString":"oops"})");
    web.ctl.getPrintProfile("cloud");
    // Signals add up within one Web, so the second download is done when there are two. It raises
    // a signal even though its profile text is useless.
    ASSERT_TRUE(web.WaitSignals(2));
    EXPECT_EQ(web.ctl.lastProfile().toObject(), expect);

    web.ctl.saveProfile(QUrl::fromLocalFile(target).toString());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QJsonDocument(expect).toJson(QJsonDocument::Indented));
    f.close();
    // A target that cannot be written leaves nothing behind.
    web.ctl.saveProfile(dir.filePath("no/such/folder/x.conf"));
    EXPECT_FALSE(QFile::exists(dir.filePath("no/such/folder/x.conf")));
}

// Pins the four results: 1 when a is higher, -1 when it is lower, -2 when both texts are the same,
// and 0 when a part is no number, as in "3.x", "3..4" or "" against a version. Identical texts win
// over that last rule, since "" against "" gives -2.
TEST(WebReplies, VersionCompare)
{
    struct Case {
        const char *a, *b;
        // Parts compare as numbers, so 3.3.10 is above 3.3.3 and 10.0 above 9.9.9. When one
        // version runs out first, the longer is higher: 3.3 is below 3.3.4. Texts that differ
        // while their numbers agree give -1, as 3.01 against 3.1 does.
        int expect;
    } cases[] = {
        {"3.3.5", "3.3.4", 1}, {"3.3", "3.3.4", -1},  {"3.3.4.1", "3.3.4", 1}, {"3.01", "3.1", -1},
        {"3.x", "3.3", 0},     {"3.3.4", "3.3.4", -2}, {"", "", -2},           {"", "3.3.4", 0},
        {"3..4", "3.3.4", 0},  {"10.0", "9.9.9", 1},   {"3.3.3", "3.3.10", -1}, {"3.3.4", "3.3.4 ", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebController::VersionCompare(c.a, c.b), c.expect) << c.a << " vs " << c.b;
}

TEST(WebReplies, UpdateCheckAnnouncesOnlyWhatTheUserShouldSee)
{
    struct Case {
        QString skip, server;
        // Latest turns from true to false between the server versions 3.3.4 and 3.3.5. It is
        // compared in announced rows only, since the others raise no signal to read it from.
        bool announced, latest;
    } cases[] = {
        {"3.3.4", "3.3.5", true, false}, {"3.3.5", "3.3.5", false, false}, {"", "3.3.4", true, true},
        {"", "3.3.5", true, false},      {"3.3.4", "3.3.4", false, true},  {"3.3.4", "3.3.3", false, true},
        {"", "3.3.3", true, true},       {"3.3.4", "3.3.6", true, false},
    };
    // One controller serves all rows, so the counts run on: finished goes up with every row, seen
    // only with an announced one. An announcement in a row that should be quiet would show up at
    // once.
    Web web;
    int finished = 0, seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.skip + " / " + c.server).toStdString());
        // NOTE is an array written as text, so its inner quotes are escaped. Only %1 is filled in,
        // with the server's version.
        const QByteArray body =
            QString(R"({"Status":"success","Version":"%1","URL":"https://x/d.dmg","NOTE":"[\"a\",\"b\"]"})")
                .arg(c.server)
                .toUtf8();
        web.peer.answer = [body](const Request&) { return Answer::Json(body); };
        web.ctl.checkUpdate(c.skip);
        // Waits for the request to finish and not for a signal, because a quiet row raises none.
        ASSERT_TRUE(web.WaitFinished(++finished));
        const Request& r = web.peer.requests.last();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/update/?os=brio_mac");
        ASSERT_EQ(web.signals_.size(), seen + (c.announced ? 1 : 0));
        if (!c.announced)
            continue;
        const Signal& s = web.signals_[seen++];
        EXPECT_EQ(s.type, WebController::Check_Update);
        const QJsonObject o = s.object();
        // Compared as a JSON value, so the text "true" would not pass for the boolean.
        EXPECT_EQ(o.value("showVersion"), QJsonValue(true));
        EXPECT_EQ(o.value("bLatest"), QJsonValue(c.latest));
        // Each note is followed by a line break, the last one too: ["a","b"] becomes "a\nb\n".
        EXPECT_EQ(o.value("NOTE").toString(), "a\nb\n");
        EXPECT_EQ(o.value("URL").toString(), "https://x/d.dmg");
        EXPECT_EQ(o.value("Status").toString(), "success");
    }
}

// A usable version is announced whatever state its notes are in. With a skip given, a closed
// connection, a body that is no JSON and a body that is an array all pass without a signal.
TEST(WebReplies, UpdateNotesAndFailures)
{
    struct Case {
        const char* name;
        Answer answer;
        bool announced;
        // Only text that parses to a filled array gives notes. A real array, a missing field, "[]"
        // and "{}" give the word Null as a string. Rows that are not announced leave this unread.
        QString note;
    } cases[] = {
        {"note array as text", Answer::Json(R"({"Version":"3.3.5","NOTE":"[\"a\",\"b\"]"})"), true, "a\nb\n"},
        {"note real array", Answer::Json(R"({"Version":"3.3.5","NOTE":["a","b"]})"), true, "Null"},
        {"note missing", Answer::Json(R"({"Version":"3.3.5"})"), true, "Null"},
        {"note empty array", Answer::Json(R"({"Version":"3.3.5","NOTE":"[]"})"), true, "Null"},
        {"note object text", Answer::Json(R"({"Version":"3.3.5","NOTE":"{}"})"), true, "Null"},
        {"closed", Answer::Closed(), false, ""},
        {"not JSON", Answer::Raw("<html>"), false, ""},
        {"array body", Answer::Json(R"([{"Version":"3.3.5"}])"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Web web;
        const Answer a = c.answer;
        web.peer.answer = [a](const Request&) { return a; };
        web.ctl.checkUpdate("3.3.4");
        ASSERT_TRUE(web.WaitFinished(1));
        ASSERT_EQ(web.signals_.size(), c.announced ? 1 : 0);
        if (c.announced) {
            EXPECT_EQ(web.signals_[0].object().value("NOTE").toString(), c.note);
        }
    }
    // A check the user asked for that fails in transport is answered with
    // the network message.
    Web web;
    web.peer.answer = [](const Request&) { return Answer::Closed(); };
    // The same closed connection raised nothing in the table above, where the argument was
    // "3.3.4". The empty argument alone makes the difference.
    web.ctl.checkUpdate("");
    ASSERT_TRUE(web.WaitFinished(1));
    ASSERT_EQ(web.signals_.size(), 1);
    EXPECT_EQ(web.signals_[0].type, WebController::Undef);
    EXPECT_EQ(web.signals_[0].object().value("message").toString(), "Please check the network status");
}

// The two lists fall back differently. Banners use the default one when the reply is empty or the
// connection closes, but a JSON object gives an empty list. Videos end with the tutorial in every
// row, after any items from the server: [item] becomes [item, tutorial].
TEST(WebReplies, HelpLists)
{
    const QJsonObject tutorial{{"title", "G-code Tutorial"},
                               {"url_pic", "qrc:///res/image/help_doc.png"},
                               {"url", "https://www.quillmar.example/gcode.pdf"}};
    const QJsonObject banner{{"url", "https://www.quillmar.example/"},
                             {"path", "qrc:///res/image/banner_default.png"}};
    const QJsonObject item{{"title", "t"}, {"url", "https://v/1"}, {"url_pic", "https://v/1.png"}};
    struct Case {
        const char* name;
        bool video;
        Answer answer;
        QJsonArray expect;
    } cases[] = {
        {"banner empty", false, Answer::Raw(""), QJsonArray{banner}},
        {"banner closed", false, Answer::Closed(), QJsonArray{banner}},
        {"banner object", false, Answer::Json(R"({"url":"x"})"), QJsonArray{}},
        {"banner array", false, Answer::Json(R"([{"url":"u","path":"p"}])"), QJsonArray{QJsonObject{{"url", "u"}, {"path", "p"}}}},
        {"video object", true, Answer::Json(R"({"title":"x"})"), QJsonArray{tutorial}},
        {"video closed", true, Answer::Closed(), QJsonArray{tutorial}},
        {"video array", true, Answer::Json(QJsonDocument(QJsonArray{item}).toJson()), QJsonArray{item, tutorial}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Web web;
        const Answer a = c.answer;
        web.peer.answer = [a](const Request&) { return a; };
        c.video ? web.ctl.getVideoInfo() : web.ctl.getBannerInfo();
        ASSERT_TRUE(web.WaitSignals(1));
        const Request& r = web.peer.requests[0];
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, c.video ? "/face/index.php?r=getVideo" : "/banner/");
        EXPECT_EQ(web.signals_[0].type, c.video ? WebController::Help_Video : WebController::Help_Banner);
        // The text is compared, so the order of the array counts. The order of fields in the
        // objects above does not, as QJsonObject sorts its keys.
        EXPECT_EQ(web.signals_[0].data, QString::fromUtf8(QJsonDocument(c.expect).toJson(QJsonDocument::Indented)));
        // The row with an empty list stops here; what follows holds for a list with entries.
        if (c.expect.isEmpty())
            continue;
        // A filled list answers the next call from its cache, within the
        // call, and starts no request.
        ASSERT_TRUE(web.WaitFinished(1));
        const int sent = web.peer.requests.size();
        c.video ? web.ctl.getVideoInfo() : web.ctl.getBannerInfo();
        // There is no wait between the call and this check, so the signal must have been raised
        // before the call returned.
        ASSERT_EQ(web.signals_.size(), 2);
        EXPECT_EQ(web.signals_[1].data, web.signals_[0].data);
        // A request that was started but has not yet reached the peer would be missing from the
        // count below. It would show here as an unfinished reply under the controller.
        for (QNetworkReply* r : web.ctl.findChildren<QNetworkReply*>())
            EXPECT_TRUE(r->isFinished());
        EXPECT_EQ(web.peer.requests.size(), sent);
    }
}
