// Replies without end from a hostile web service: a chunked body that never
// ends, a gzip-encoded one that never ends, and one that declares 4 GB and
// never ends. Each request ends as failed in transport while the client's
// resident memory grows by at most twice the reply size limit. The client
// runs as a child process (bigreply_child), so that its memory alone is
// measured; this process serves it.
#include <QProcess>

#include <iostream>
#include <memory>

#include "webpeer.h"

using namespace webtest;

namespace {

using webtest::kNetwork;
// The client's own limit, which the child leaves as it is.
constexpr qint64 kLimit = 16 * 1024 * 1024;
// The service gives up after eight times the limit (decoded), so that a
// client that does not stop reading still ends.
constexpr qint64 kBudget = 8 * kLimit;

QByteArray Chunk(const QByteArray& piece)
{
    return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
}

// A gzip member whose one deflate block (fixed codes) holds a zero byte and
// then copies of 258 bytes at distance 1, without end: after the first
// three bytes of the block, every 13 bytes make 2,064 zero bytes.
const QByteArray kGzipStart = QByteArray::fromHex("1f8b0800000000000003" "621805");
const QByteArray kGzipRepeat = QByteArray::fromHex("a360148c8251300a46c1281805");
constexpr qint64 kGzipRepeatDecoded = 2064;

QByteArray Head(const QByteArray& headers)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + headers + "\r\n";
}

// Turns the event loop until the child has ended, at most two minutes.
bool WaitEnd(QProcess& p)
{
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return p.state() == QProcess::NotRunning;
}

}  // namespace

TEST(WebBigReply, EndlessRepliesFailWithinTwiceTheLimit)
{
    App();
    ASSERT_EQ(kGzipRepeat.size(), 13);
    const QByteArray spaces(64 * 1024, ' ');
    const QByteArray gzipRun = [] {
        QByteArray run;
        for (int i = 0; i < 4096; ++i) run += kGzipRepeat;
        return run;
    }();
    struct Case {
        const char* name;
        QByteArray head;
        std::function<QByteArray()> next;
        qint64 budget;
    };
    const Case cases[] = {
        {"chunked without end", Head("Transfer-Encoding: chunked\r\n"), [spaces] { return Chunk(spaces); }, kBudget},
        {"gzip without end", Head("Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"),
         [gzipRun, first = std::make_shared<bool>(true)] {
             const QByteArray piece = *first ? kGzipStart + gzipRun : gzipRun;
             *first = false;
             return Chunk(piece);
         },
         kBudget / kGzipRepeatDecoded * 13},
        {"4 GB declared, no end", Head("Content-Length: 4294967296\r\n"), [spaces] { return spaces; }, kBudget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer peer;
        int logins = 0;
        peer.answer = [&](const Request& r) {
            if (r.apiName() == "listPrintProfiles")
                return Answer::Json(R"({"apiName":"listPrintProfiles","result":0})");
            if (logins++ == 0)
                return Answer::Json(R"({"apiName":"login","tranId":"AbCdE12345"})");
            return Answer::Streamed(c.head, c.next, c.budget);
        };
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString(ORV_TEST_BIN_DIR) + "/bigreply_child", {peer.base()});
        ASSERT_TRUE(WaitEnd(child));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0);
        QMap<QByteArray, QByteArray> report;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
            report[line.left(line.indexOf(' '))] = line.mid(line.indexOf(' ') + 1);
        EXPECT_EQ(report.value("SIGNAL"), kNetwork);
        EXPECT_NE(report.value("ERROR").toInt(), 0);
        const qint64 grewKb = report.value("GREW", "-1").toLongLong();
        std::cout << c.name << ": resident memory grew by " << grewKb << " kB, the service sent " << peer.streamed
                  << " bytes" << std::endl;
        EXPECT_GE(grewKb, 0);
        EXPECT_LE(grewKb * 1024, 2 * kLimit);
    }
}
