// The window against a web service whose every answer is a chunked body
// without end (run as a child process, streampeer_child, so that it goes on
// sending while the window's thread is busy): the update check the user
// asks for in the preferences and a login from the account view each end
// at the reply size limit, the window closes both connections itself, its
// resident memory stays within a small bound however long it is watched,
// and it keeps answering clicks. Logins whose answers trickle or flood
// without end while the window's thread is kept busy as by a large scene
// end at the request's deadline, their connections closed while the thread
// is still busy, with the network message in the login box.
//
// The watch lasts ORV_ENDLESS_WATCH_S seconds (10 when not set).
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlContext>
#include <QThread>

#include <algorithm>
#include <iostream>
#include <memory>

#include "shell/CredentialBridge.h"
#include "web/WebController.h"

using qmlharness::QmlHarness;
using qmlharness::Spin;
using qmlharness::TypeText;

// Under AddressSanitizer freed blocks are held back for a while to catch
// late uses of them; what they keep resident is the checker's memory, not
// the window's, so only a little is held back in this program.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
}

namespace {

// The client's own limit of a reply's body.
constexpr qint64 kLimit = 16 * 1024 * 1024;
// What the window's resident memory may grow by.
constexpr qint64 kGrowthKb = 64 * 1024;
// The stand-in gives up on an answer after this much, so that a window
// that never stops reading still ends.
constexpr qint64 kBudget = 256 * 1024 * 1024;
// How long the window's thread stays busy right after it sent a request,
// as while it draws a large scene.
constexpr int kBusyMs = 3000;
// The whole-request deadline the window is given in the deadline test.
// There the window's thread stays busy after each request until the
// request's connection is closed, or at most this long (a test that fails).
constexpr int kDeadlineMs = 2000;
constexpr int kStretchCapMs = 120000;

template <typename Cond>
bool WaitLong(Cond cond, int ms = 60000)
{
    return qmlharness::WaitFor(cond, ms);
}

// A field of /proc/self/status in kB, -1 when missing.
qint64 StatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak resident memory afresh at the current resident memory.
bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1 && f.flush();
}

// The service stand-in and the lines it reported.
class StreamPeer {
public:
    explicit StreamPeer(int seconds, const QString& modes = QStringLiteral("flood"))
    {
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_Process, &QProcess::readyReadStandardOutput, [this] {
            m_Out += m_Process.readAllStandardOutput();
            int nl;
            while ((nl = m_Out.indexOf('\n')) >= 0) {
                lines << QString::fromUtf8(m_Out.left(nl));
                m_Out.remove(0, nl + 1);
            }
        });
        m_Process.start(QString(ORV_TEST_BIN_DIR) + "/streampeer_child",
                        {QString::number(kBudget), QString::number(seconds), "0", modes});
    }
    ~StreamPeer()
    {
        // Its standard input closing ends it.
        m_Process.closeWriteChannel();
        if (!m_Process.waitForFinished(10000))
            m_Process.kill();
        m_Process.waitForFinished(10000);
        // A failed test shows the whole story, up to the window's end.
        if (::testing::Test::HasFailure())
            std::cout << "the service stand-in reported: " << lines.join(" | ").toStdString() << std::endl;
    }
    QString base()
    {
        WaitLong([&] { return !with("PORT ").isEmpty(); }, 30000);
        const QStringList port = with("PORT ");
        return port.isEmpty() ? QString() : "http://127.0.0.1:" + port[0];
    }
    // The reports of one kind, without their word.
    QStringList with(const QString& word) const
    {
        QStringList r;
        for (const QString& l : lines)
            if (l.startsWith(word))
                r << l.mid(word.size());
        return r;
    }
    // The connections closed so far, reading what the stand-in reported
    // without the window's event loop (which may be busy) for up to ms.
    int ClosedNow(int ms)
    {
        m_Process.waitForReadyRead(ms);
        return with("CLOSED ").size();
    }
    QStringList lines;

private:
    QProcess m_Process;
    QByteArray m_Out;
};

// Keeps the window's thread busy right after each request it sends (one
// object added to the manager each): the request has left, the next turn of
// the thread is a long one. Given a peer, each turn lasts until the peer
// reports that request's connection closed (the n-th turn until n are), at
// most kStretchCapMs; closedWhileBusy counts the turns that ended so.
class BusyAfterSend : public QObject {
public:
    explicit BusyAfterSend(QObject* manager, StreamPeer* peer = nullptr) : m_Peer(peer)
    {
        manager->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child()) {
            // Queued ahead of whatever the sender queues once the request is
            // made (the request's object is not whole yet when it is added).
            const int turn = ++m_Turns;
            QMetaObject::invokeMethod(qApp, [this, turn] { Turn(turn); }, Qt::QueuedConnection);
        }
        return false;
    }
    int closedWhileBusy = 0;

private:
    void Turn(int turn)
    {
        if (!m_Peer) {
            QThread::msleep(kBusyMs);
            return;
        }
        QElapsedTimer cap;
        cap.start();
        while (cap.elapsed() < kStretchCapMs)
            if (m_Peer->ClosedNow(20) >= turn) {
                ++closedWhileBusy;
                return;
            }
    }
    StreamPeer* m_Peer;
    int m_Turns = 0;
};

// Keeps the window's thread busy as drawing a large scene does: most of
// every turn goes to a frame, a little to everything else.
class Drawing {
public:
    Drawing()
    {
        m_Frames.setInterval(10);
        QObject::connect(&m_Frames, &QTimer::timeout, [] { QThread::msleep(400); });
    }
    void start() { m_Frames.start(); }
    void stop() { m_Frames.stop(); }

private:
    QTimer m_Frames;
};

// The window with its web views, a credential store in memory and no web
// service at first: the start's update check stays at home.
struct OfflineWindow {
    CredentialBridge bridge{std::make_unique<MemoryCredentialStore>()};
    QmlHarness h;
    WebController* web = nullptr;
    QNetworkAccessManager* manager = nullptr;

    bool Load()
    {
        QmlHarness::SetSetting("webProductSite", "https://www.quillmar.example/");
        h.engine()->rootContext()->setContextProperty("credentialStore", &bridge);
        if (!h.Load()) return false;
        web = qobject_cast<WebController*>(h.Eval("webController").value<QObject*>());
        manager = web ? web->findChild<QNetworkAccessManager*>() : nullptr;
        return manager != nullptr;
    }
    // The account view open on its login page, a user name and password typed.
    bool FillInLogin()
    {
        QMetaObject::invokeMethod(h.find("accountView"), "open");
        if (!h.opened("accountView")) return false;
        for (const char* field : {"loginName", "loginPassword"}) {
            h.Click(h.item(field));
            TypeText(h.window, field == QString("loginName") ? "bob" : "pw");
        }
        return true;
    }
};

}  // namespace

TEST(EndlessReplies, TheWindowCutsThemClosesTheirConnectionsAndKeepsAnswering)
{
    const int watchS = std::max(1, qEnvironmentVariableIsSet("ORV_ENDLESS_WATCH_S")
                                       ? qEnvironmentVariableIntValue("ORV_ENDLESS_WATCH_S")
                                       : 10);
    StreamPeer peer(watchS + 300);
    const QString base = peer.base();
    ASSERT_FALSE(base.isEmpty()) << "the service stand-in did not start";

    OfflineWindow w;
    ASSERT_TRUE(w.Load());
    QmlHarness& h = w.h;
    WebController* web = w.web;
    QNetworkAccessManager* manager = w.manager;
    int finished = 0;
    QObject::connect(manager, &QNetworkAccessManager::finished, web, [&] { ++finished; });
    // Both views once, so that what their first showing takes is not
    // counted.
    for (const char* view : {"preferencesDlg", "accountView"}) {
        QMetaObject::invokeMethod(h.find(view), "open");
        ASSERT_TRUE(h.opened(view));
        QMetaObject::invokeMethod(h.find(view), "close");
        ASSERT_TRUE(WaitLong([&] { return !h.find(view)->property("visible").toBool(); }, 30000));
    }
    Spin(1000);

    ASSERT_TRUE(ResetPeak());
    const qint64 before = StatusKb("VmRSS");
    ASSERT_GT(before, 0);
    BusyAfterSend busy(manager);
    QmlHarness::SetSetting("webHost", base);

    // The update check the user asks for: the network message.
    QMetaObject::invokeMethod(h.find("preferencesDlg"), "open");
    ASSERT_TRUE(h.opened("preferencesDlg"));
    h.Click(h.item("footer_Check Update"));
    ASSERT_TRUE(WaitLong([&] { return finished >= 1; })) << "the update check never ended";
    ASSERT_TRUE(WaitLong([&] { return peer.with("CLOSED ").size() >= 1 || !peer.with("BUDGET ").isEmpty(); }));
    QObject* message = h.find("msgDialog");
    ASSERT_TRUE(message);
    ASSERT_TRUE(WaitLong([&] { return message->property("opened").toBool(); })) << "the check said nothing";
    EXPECT_EQ(h.item("msgText")->property("text").toString(), "Please check the network status");
    h.Click(h.item("msgOk"));
    ASSERT_TRUE(WaitLong([&] { return !message->property("visible").toBool(); }, 10000));
    h.Click(h.item("footer_Ok"));

    // A login: the network message, still on the login page.
    ASSERT_TRUE(w.FillInLogin());
    h.Click(h.item("loginButton"));
    ASSERT_TRUE(WaitLong([&] { return message->property("opened").toBool(); })) << "the login never ended";
    EXPECT_EQ(h.item("msgText")->property("text").toString(), "Please check the network status");
    EXPECT_TRUE(h.item("loginPage")->isVisible());
    h.Shot("web_endless_login.png");

    // Watched for a while: nothing more comes in.
    qint64 peak = 0;
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < watchS * 1000LL) {
        Spin(500);
        peak = std::max(peak, StatusKb("VmHWM"));
    }
    peak = std::max(peak, StatusKb("VmHWM"));
    const qint64 after = StatusKb("VmRSS");

    // The window still answers: the message closes on a click.
    h.Click(h.item("msgOk"));
    EXPECT_TRUE(WaitLong([&] { return !message->property("visible").toBool(); }, 10000));
    h.Shot("web_endless_after.png");

    std::cout << "resident memory " << before << " kB before, peak " << peak << " kB, " << after << " kB after "
              << watchS << " s; the service reported: " << peer.lines.join(" | ").toStdString() << std::endl;
    EXPECT_LE(peak - before, kGrowthKb) << "resident memory grew by " << (peak - before) << " kB";
    // Both answers ended because the window closed their connections, each
    // after no more than the limit (and what was on its way) went out.
    EXPECT_EQ(peer.with("REQUEST ").size(), 2) << peer.lines.join(" | ").toStdString();
    EXPECT_TRUE(peer.with("BUDGET ").isEmpty()) << peer.lines.join(" | ").toStdString();
    const QStringList closed = peer.with("CLOSED ");
    EXPECT_EQ(closed.size(), 2) << peer.lines.join(" | ").toStdString();
    for (const QString& sent : closed)
        EXPECT_LE(sent.section(' ', 0, 0).toLongLong(), 2 * kLimit) << sent.toStdString();
    h.ExpectNoWarnings();
}

TEST(EndlessReplies, TricklingAndFloodingLoginsEndAtTheDeadlineHoweverBusyTheWindowIs)
{
    // The first login's answer trickles, the second floods.
    StreamPeer peer(300, "trickle,flood");
    const QString base = peer.base();
    ASSERT_FALSE(base.isEmpty()) << "the service stand-in did not start";

    OfflineWindow w;
    ASSERT_TRUE(w.Load());
    QmlHarness& h = w.h;
    WebController* web = w.web;
    QNetworkAccessManager* manager = w.manager;
    web->setRequestDeadlineMs(kDeadlineMs);
    QmlHarness::SetSetting("webHost", base);

    ASSERT_TRUE(w.FillInLogin());
    BusyAfterSend busy(manager, &peer);
    Drawing drawing;
    QObject* message = h.find("msgDialog");
    ASSERT_TRUE(message);
    for (const char* answer : {"trickle", "flood"}) {
        SCOPED_TRACE(answer);
        drawing.start();
        h.Click(h.item("loginButton"));
        const bool ended = WaitLong([&] { return message->property("opened").toBool(); }, 60000);
        drawing.stop();
        ASSERT_TRUE(ended) << "the login never ended; the service reported: " << peer.lines.join(" | ").toStdString();
        EXPECT_EQ(h.item("msgText")->property("text").toString(), "Please check the network status");
        EXPECT_TRUE(h.item("loginPage")->isVisible());
        h.Shot(QString("web_deadline_%1.png").arg(answer));
        h.Click(h.item("msgOk"));
        ASSERT_TRUE(WaitLong([&] { return !message->property("visible").toBool(); }, 10000));
    }

    ASSERT_TRUE(WaitLong([&] { return peer.with("CLOSED ").size() >= 2; }, 10000))
        << peer.lines.join(" | ").toStdString();
    std::cout << "the service reported: " << peer.lines.join(" | ").toStdString() << std::endl;
    EXPECT_EQ(peer.with("REQUEST ").size(), 2);
    // Each connection was closed while the window's thread was still busy
    // with the request's aftermath (the deadline is kept off that thread);
    // the flood never went far past the size limit.
    EXPECT_EQ(busy.closedWhileBusy, 2) << peer.lines.join(" | ").toStdString();
    for (const QString& closed : peer.with("CLOSED "))
        EXPECT_LE(closed.section(' ', 0, 0).toLongLong(), 2 * kLimit) << closed.toStdString();
    h.ExpectNoWarnings();
}
