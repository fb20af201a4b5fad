/*
 * Feeds a frame parser with byte streams cut in many places, checks which bodies come out, then
 * checks helpers for JSON, text decoding and random numbers. A frame is TR, a decimal length, one
 * space and a body, and the length counts UTF-16 units, not bytes. AppendBytes adds what arrived
 * and TakeFrame or TakeFrames hands out the bodies that are complete, so the tests alternate the
 * two and a frame cut short waits for the next append. The socket test needs App() before its
 * sockets and WaitFor to turn the event loop; the other parser tests call the buffer directly.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <random>

#include "printer/FrameBuffer.h"
#include "util/XNTools.h"
#include "util/cfutility.h"

namespace {

QCoreApplication* App()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must be static rather than locals of the first call.
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    // Qt allows one application object per process. An existing one is reused; otherwise the
    // static initialiser creates it on the first call and it lasts until the process ends.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return QCoreApplication::instance();
}

// Turns the event loop until the condition holds or a generous limit passes.
template <typename Cond>
bool WaitFor(Cond cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met during the last turn still counts and a
    // timeout gives false.
    return cond();
}

}  // namespace

TEST(FrameBuffer, FramesOverARealLocalSocket)
{
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("tove.sock");
    QLocalServer server;
    ASSERT_TRUE(server.listen(name));

    QLocalSocket client;
    CFrameBuffer frames;
    QStringList bodies;
    // One readyRead may carry part of a frame or several frames, so the bytes are added first and
    // all complete bodies are collected after that.
    QObject::connect(&client, &QLocalSocket::readyRead, [&] {
        frames.AppendBytes(client.readAll());
        bodies += frames.TakeFrames();
    });
    client.connectToServer(name);
    ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
    // The server is the parent of this socket and deletes it, so the test must not.
    QLocalSocket* peer = server.nextPendingConnection();
    ASSERT_TRUE(peer);

    // This body is 7 UTF-16 units but 8 bytes long, as é takes two bytes. A parser that counted
    // bytes would end it one character early.
    const QString e = QString::fromUtf8("caf\xc3\xa9 ok");
    // The second body starts with a space of its own, which must survive: just the one space after
    // the length is a separator.
    const QByteArray two = (PresPack("TR", "serv_getprinter") + PresPack("TR", " lead")).toUtf8();
    const QByteArray third = PresPack("TR", e).toUtf8();
    // Position of the first byte of é. The slices below end one past it, so a result of -1 has to
    // stop the test here.
    const int split = third.indexOf('\xc3');
    ASSERT_GT(split, 0);
    peer->write(two);
    peer->flush();
    ASSERT_TRUE(WaitFor([&] { return bodies.size() == 2; }));
    // Three writes, the second ending between the two bytes of the é.
    peer->write(third.left(3));
    peer->flush();
    WaitFor([&] { return client.bytesAvailable() == 0; });
    peer->write(third.mid(3, split + 1 - 3));
    peer->flush();
    WaitFor([&] { return client.bytesAvailable() == 0; });
    peer->write(third.mid(split + 1));
    peer->flush();
    ASSERT_TRUE(WaitFor([&] { return bodies.size() == 3; }));
    EXPECT_EQ(bodies, (QStringList{"serv_getprinter", " lead", e}));
    EXPECT_EQ(frames.PendingSize(), 0);
    EXPECT_EQ(frames.SkippedHeads(), 0);
}

TEST(FrameBuffer, MalformedHeadsAreSkippedAndLaterFramesRead)
{
    CFrameBuffer frames;
    // Skipped heads are reported on stdout. GoogleTest allows one stdout capture at a time, so it
    // has to be ended before the next one starts.
    testing::internal::CaptureStdout();
    // Three heads have no usable length: a minus sign, a letter, and twenty digits, which overflow
    // 64 bits. The stray "junk" lies between two good frames, and both of those must still come
    // out.
    frames.AppendBytes("TR-5 xTRx abcTR99999999999999999999 aTR2 okjunkTR3 end");
    const QStringList got = frames.TakeFrames();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, (QStringList{"ok", "end"}));
    EXPECT_EQ(frames.SkippedHeads(), 4);
    EXPECT_NE(out.find("malformed frame head"), std::string::npos);

    // Incomplete heads and bodies wait for more bytes.
    frames.AppendBytes("T");
    EXPECT_TRUE(frames.TakeFrames().isEmpty());
    // The digits so far read 1, but the next append begins with 0, which makes the length 10. The
    // length is final only once its space has arrived.
    frames.AppendBytes("R1");
    EXPECT_TRUE(frames.TakeFrames().isEmpty());
    frames.AppendBytes("0 01234");
    EXPECT_TRUE(frames.TakeFrames().isEmpty());
    // Completes the ten characters and adds a frame of length 0, which is delivered at once as an
    // empty body.
    frames.AppendBytes("56789TR0 ");
    EXPECT_EQ(frames.TakeFrames(), (QStringList{"0123456789", ""}));
    // A length above the limit is refused rather than waited for.
    testing::internal::CaptureStdout();
    frames.AppendBytes("TR16777217 xTR1 y");
    EXPECT_EQ(frames.TakeFrames(), (QStringList{"y"}));
    testing::internal::GetCapturedStdout();
}

TEST(FrameBuffer, FuzzedStreamsStayBounded)
{
    QByteArray good;
    for (int i = 0; i < 40; ++i)
        good += PresPack("TR", QString::fromUtf8("serv_printer \xc3\xa9 %1").arg(i)).toUtf8();
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    testing::internal::CaptureStdout();
    for (int round = 0; round < 300; ++round) {
        // The + 1 lets the prefix be anything from empty to the whole stream; it may end inside a
        // head, a body or the two bytes of é.
        QByteArray bytes = good.left(static_cast<int>(rng() % (good.size() + 1)));
        const int flips = static_cast<int>(rng() % 8);
        for (int f = 0; f < flips && !bytes.isEmpty(); ++f)
            bytes[static_cast<int>(rng() % bytes.size())] = static_cast<char>(rng() & 0xff);
        CFrameBuffer frames;
        int pos = 0;
        int taken = 0;
        while (pos < bytes.size()) {
            const int n = 1 + static_cast<int>(rng() % 17);
            frames.AppendBytes(bytes.mid(pos, n));
            pos += n;
            QString body;
            while (frames.TakeFrame(body)) {
                ++taken;
                // Holds for damaged text too: a UTF-16 unit never comes from less than one byte,
                // since four bytes give two units and a broken byte gives at most one.
                ASSERT_LE(body.size(), bytes.size());
            }
            ASSERT_LE(frames.PendingSize(), bytes.size());
        }
        // A good frame after the damage is still read, unless a damaged
        // length swallowed it while waiting for its body.
        frames.AppendBytes(" TR4 tail");
        QString body;
        while (frames.TakeFrame(body))
            ++taken;
        // 9 is the length of " TR4 tail", appended after the loop.
        ASSERT_LE(frames.PendingSize(), bytes.size() + 9);
        (void)taken;
    }
    testing::internal::GetCapturedStdout();
}

// Bytes that are no valid UTF-8 decode alike wherever the reads cut them:
// each broken sequence becomes one replacement character, so the lengths,
// and the frames, do not depend on how the socket delivered the bytes.
TEST(FrameBuffer, InvalidUtf8GivesTheSameFramesWhereverTheReadsCut)
{
    const QString r(QChar::ReplacementCharacter);
    // A hex escape in a literal swallows all hex digits that follow it, so the character after an
    // escape must not be one: t, T and ( are fine, a or 1 would change the byte.
    struct Case {
        QByteArray bytes;
        QStringList frames;
    } cases[] = {
        // A three-byte sequence broken off after two bytes.
        {"TR2 \xef\xbftTR1 x", {r + "t", "x"}},
        // A four-byte character: two UTF-16 units.
        {"TR3 a\xf0\x9f\x98\x80TR1 y", {QString::fromUtf8("a\xf0\x9f\x98\x80"), "y"}},
        // Overlong, surrogate and beyond U+10FFFF: every byte replaced.
        {"TR8 \xe0\x80\xed\xa0\x80\xf4\x90\x80TR1 z", {r + r + r + r + r + r + r + r, "z"}},
        // Lone continuation bytes and a lead byte before ASCII.
        {"TR4 \x80\xbf\xc3(TR1 w", {r + r + r + "(", "w"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        // Cut 0 makes the first read empty; the last cut leaves one byte for the second read.
        for (int cut = 0; cut < c.bytes.size(); ++cut) {
            CFrameBuffer frames;
            frames.AppendBytes(c.bytes.left(cut));
            QStringList got = frames.TakeFrames();
            frames.AppendBytes(c.bytes.mid(cut));
            got += frames.TakeFrames();
            EXPECT_EQ(got, c.frames) << "cut at " << cut;
        }
        // Here a four-byte character is spread over four reads, which a single cut cannot do.
        CFrameBuffer bytewise;
        QStringList got;
        for (char b : c.bytes) {
            bytewise.AppendBytes(QByteArray(1, b));
            got += bytewise.TakeFrames();
        }
        EXPECT_EQ(got, c.frames) << "byte by byte";
    }
}

TEST(XNTools, JsonHelpers)
{
    QJsonObject obj{{"keep", 1}};
    // Valid JSON that is not an object also returns 0 and leaves obj alone, so the return code
    // does not tell the caller that obj was filled.
    EXPECT_EQ(XNTools::string2JsonObject("[1]", obj), 0);
    EXPECT_EQ(obj, (QJsonObject{{"keep", 1}}));
    // The object is replaced, not merged: "keep" is gone afterwards.
    EXPECT_EQ(XNTools::string2JsonObject("{\"a\": \"b\"}", obj), 0);
    EXPECT_EQ(obj, (QJsonObject{{"a", "b"}}));
    EXPECT_EQ(XNTools::string2JsonObject("nope", obj), -102);
    EXPECT_EQ(obj, (QJsonObject{{"a", "b"}}));

    QJsonValue v(5);
    EXPECT_EQ(XNTools::string2JsonValue("[1, 2]", v), 0);
    EXPECT_TRUE(v.isArray());
    EXPECT_EQ(XNTools::string2JsonValue("{", v), -102);
    EXPECT_TRUE(v.isArray());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(XNTools::FileData2Json(dir.filePath("missing.json"), obj), -207);
    QFile bad(dir.filePath("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not json at all");
    bad.close();
    EXPECT_EQ(XNTools::FileData2Json(dir.filePath("bad.json"), obj), -102);
    QFile good(dir.filePath("good.json"));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    // The length is given because the text holds a NUL: 8 bytes of JSON, the NUL and 8 more make
    // 17. Loading must ignore what follows the NUL.
    good.write(QByteArray("{\"x\": 2}\0trailing", 17));
    good.close();
    EXPECT_EQ(XNTools::FileData2Json(dir.filePath("good.json"), obj), 0);
    EXPECT_EQ(obj, (QJsonObject{{"x", 2}}));

    // QJsonObject keeps its keys sorted, so "a" comes first although "b" was inserted first.
    EXPECT_EQ(XNTools::jsonObject2String(QJsonObject{{"b", 1}, {"a", "t"}}), "{\"a\":\"t\",\"b\":1}");
    EXPECT_EQ(XNTools::jsonArray2String(QJsonArray{1, 2}), "[\n    1,\n    2\n]\n");
}

TEST(XNTools, DecodingAndRandom)
{
    EXPECT_EQ(XNTools::GetCorrectUnicode(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_TRUE(XNTools::GetCorrectUnicode(QByteArray()).isNull());
    // "中文" in GBK is not valid UTF-8.
    EXPECT_EQ(XNTools::GetCorrectUnicode(QByteArray("\xd6\xd0\xce\xc4")), QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"));
    // The second argument is a count, not an upper bound: 5 plus 0 to 9 gives 5 to 14.
    for (int i = 0; i < 20; ++i) {
        const long r = XNTools::Random(5, 10);
        EXPECT_GE(r, 5);
        EXPECT_LE(r, 14);
    }
    const QString s = XNTools::GetRandom();
    ASSERT_TRUE(s.startsWith("&"));
    bool ok = false;
    // toInt returns 0 on failure, which would pass the range check, so ok is tested as well.
    const int n = s.mid(1).toInt(&ok);
    EXPECT_TRUE(ok);
    EXPECT_LT(n, 999999);
}
