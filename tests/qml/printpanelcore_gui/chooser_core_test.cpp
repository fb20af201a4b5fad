// The printer chooser in the whole program against a stand-in of the
// printer-connection application on a private local socket: Refresh lists
// the printers, the printer with access control asks for its password,
// and the password reaches the application and no log line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "CoreWindow.h"
#include "printer/FrameBuffer.h"
#include "QmlHarness.h"
#include "shell/TGuiApplication.h"
#include "util/cfutility.h"

using namespace qmlharness;

namespace {

// Every message of the run, whatever its kind; warnings also go to the
// harness's list.
QStringList& AllMessages()
{
    static QStringList l;
    return l;
}
void RecordingHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    AllMessages() << msg;
    MessageHandler(type, ctx, msg);
}

// The printer-connection application: answers the printer search with one
// printer behind a password and accepts the connection.
class Peer : public QObject {
public:
    explicit Peer(const QString& path)
    {
        QLocalServer::removeServer(path);
        server.setSocketOptions(QLocalServer::UserAccessOption);
        listening = server.listen(path);
        connect(&server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = server.nextPendingConnection()) {
                connect(s, &QLocalSocket::readyRead, this, [this, s] {
                    frames.AppendBytes(s->readAll());
                    for (const QString& body : frames.TakeFrames()) {
                        bodies << body;
                        if (body.startsWith("serv_searchprinter") || body.startsWith("serv_getprinter"))
                            Reply(s, body.section(' ', 0, 0) +
                                         R"( [{"name":"Locked","sn":"SNB","bLink":0,"typeConnect":2,)"
                                         R"("accessCtrl":1,"typeID":1}])");
                        else if (body.startsWith("serv_contnetdev"))
                            Reply(s, "serv_contnetdev 0 SNB");
                    }
                });
            }
        });
    }
    static void Reply(QLocalSocket* s, const QString& body)
    {
        s->write(PresPack("TR", body).toUtf8());
        s->flush();
    }

    QLocalServer server;
    bool listening = false;
    CFrameBuffer frames;
    QStringList bodies;
};

using corewindow::Centre;
using corewindow::FindItem;

}  // namespace

TEST(PrinterChooserOnTheCore, RefreshListsThePrinterAndThePasswordOnlyReachesThePeer)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    ASSERT_TRUE(corewindow::WriteQuietProfile(dir.filePath("config"), "bAuotLoad=0\n"));
    const QString run = dir.filePath("run");
    QDir().mkpath(run);
    ::chmod(run.toUtf8().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", run.toUtf8());
    qInstallMessageHandler(RecordingHandler);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());

    // Standard output (where the program's log lines go too) into a file.
    const QString outPath = dir.filePath("stdout.txt");
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int outFd = ::open(outPath.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(outFd, 0);
    ASSERT_GE(dup2(outFd, 1), 0);
    close(outFd);

    const QString password = "Secr3tPw";
    // A model in the window, as when printing is asked for.
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 10, 10, 10);

    std::unique_ptr<Peer> peer;
    bool listening = false, chooser = false, asked = false, fieldEmpty = false, shot = false;
    QString label;
    QStringList lines, bodies, prompts;
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        peer = std::make_unique<Peer>(run + "/ToveLocalServer");
        listening = peer->listening;
        QObject* rec = corewindow::AttachRecorder(engine, root);
        ASSERT_TRUE(rec);
        auto eval = [&engine, root](const QString& js) { return corewindow::Eval(engine, root, js); };
        auto click = [window](QQuickItem* item) {
            if (item)
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(item));
            Spin(50);
        };
        auto* started = new bool(false);
        auto* poll = new QTimer(root);
        QObject::connect(poll, &QTimer::timeout, [&, window, rec, poll, eval, click, started] {
            // The command table exists once the start notice has been sent.
            if (!*started) {
                *started = rec->property("lines").toStringList().contains("processQueuedCmd:view a");
                static int ticks = 0;
                if (!*started && ++ticks < 300)
                    return;
            }
            poll->stop();
            delete started;
            Spin(300);
            eval("selectPrinterDlg.open()");
            chooser = WaitFor([&] { return eval("selectPrinterDlg.opened").toBool(); }, 3000);
            click(FindItem(window, "footer_Refresh"));
            // The list arrives, and the chooser connects to its first
            // printer a moment later: it needs a password.
            asked = WaitFor([&] { return eval("printerPwdDlg.opened").toBool(); }, 20000);
            if (QQuickItem* name = FindItem(window, "pwdPrinterName"))
                label = name->property("text").toString();
            QPointer<QQuickItem> field = FindItem(window, "pwdField");
            TypeText(window, password);
            Spin(100);
            shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/chooser_core_password.png");
            click(FindItem(window, "footer_Ok"));
            WaitFor([&] { return !peer->bodies.filter("serv_contnetdev").isEmpty(); }, 10000);
            WaitFor([&] { return !eval("printerPwdDlg.visible").toBool(); }, 3000);
            fieldEmpty = field && field->property("text").toString().isEmpty();
            // The connection answered: the window asks for the list again.
            WaitFor([&] { return peer->bodies.filter("serv_searchprinter").size() >= 2; }, 10000);
            Spin(300);
            lines = rec->property("lines").toStringList();
            bodies = peer->bodies;
            prompts = eval("promptList").toStringList();
            // The connection's wait ends as the core ends it, before the exit.
            eval("mainWnd.waitOperate(-1, false, false, '', '')");
            WaitFor([&] { return !eval("waitDlg.visible").toBool(); }, 3000);
            Spin(300);
            click(FindItem(window, "footer_Close"));
            WaitFor([&] { return !eval("selectPrinterDlg.visible").toBool(); }, 3000);
            Spin(300);
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(200);
    });
    input.Close();
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    peer.reset();

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(listening);
    EXPECT_TRUE(chooser);
    EXPECT_TRUE(asked) << Str(lines);
    EXPECT_EQ(label, "Locked");
    EXPECT_TRUE(lines.contains("processCmd:serv_searchprinter  ")) << Str(lines);
    EXPECT_TRUE(lines.contains("processCmd:serv_contnetdev SNB " + password)) << Str(lines);
    // The application got the password in the connect message (the current
    // printer's serial number, none yet, follows it).
    EXPECT_TRUE(bodies.contains("serv_contnetdev SNB " + password + " ")) << Str(bodies);
    EXPECT_TRUE(fieldEmpty);
    EXPECT_TRUE(shot);

    // No log line, message or prompt holds the password.
    QFile out(outPath);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray printed = out.readAll();
    EXPECT_FALSE(printed.contains(password.toUtf8()));
    EXPECT_FALSE(AllMessages().filter(password).size()) << Str(AllMessages().filter(password));
    EXPECT_TRUE(prompts.filter(password).isEmpty()) << Str(prompts);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
