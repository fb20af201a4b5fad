// The command processor over the hub, the real document and the renderer
// without a window, with a stand-in of the printer-connection application
// listening in a private runtime folder of the test's own.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "render/CDataRender.h"
#include "commands/CmdProcessor.h"
#include "printer/FrameBuffer.h"
#include "printer/PrinterClient.h"
#include "util/PlatformShell.h"
#include "util/cfutility.h"
#include "docfixture.h"
#include "settings/paramaccess.h"

// The printer-connection application: records the bytes it gets and
// answers with frames the test writes.
class TovePeer : public QObject {
public:
    explicit TovePeer(const QString& path)
    {
        QLocalServer::removeServer(path);
        server.setSocketOptions(QLocalServer::UserAccessOption);
        listening = server.listen(path);
        connect(&server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = server.nextPendingConnection()) {
                client = s;
                connect(s, &QLocalSocket::readyRead, this, [this, s] {
                    const QByteArray b = s->readAll();
                    bytes += b;
                    frames.AppendBytes(b);
                    for (const QString& f : frames.TakeFrames()) {
                        bodies << f;
                        if (onBody) onBody(f);
                    }
                });
            }
        });
    }
    // Writes a frame holding body (length in characters, UTF-8 bytes).
    void Reply(const QString& body) { Raw(PresPack("TR", body).toUtf8()); }
    void Raw(const QByteArray& b)
    {
        ASSERT_NE(client, nullptr) << "nobody connected";
        client->write(b);
        client->flush();
    }

    QLocalServer server;
    QLocalSocket* client = nullptr;
    bool listening = false;
    QByteArray bytes;
    CFrameBuffer frames;
    QStringList bodies;
    std::function<void(const QString&)> onBody;
};

// Records what the processor asks of the desktop.
class ShellRecorder : public PlatformShell {
public:
    std::shared_ptr<QStringList> starts = std::make_shared<QStringList>();
    void OpenFolder(const QString&) override {}
    void RevealFile(const QString&) override {}
    bool StartDetached(const QString& program, const QStringList& args) override
    {
        *starts << program + "|" + args.join(",");
        return true;
    }
};

// The view's renderer (without a window) whose picture service a test may
// stand in for: with one set, TakeThumbnail calls it instead, and the
// renderer counts as one that draws (the stand-in ends each request).
class StandInRender : public CDataRender {
public:
    std::function<void(const QString& path, int nEntityID)> thumbnails;
    void TakeThumbnail(QString path, int nEntityID) override
    {
        if (thumbnails)
            thumbnails(path, nEntityID);
        else
            CDataRender::TakeThumbnail(path, nEntityID);
    }
    bool DrawsPictures() const override { return thumbnails ? true : CDataRender::DrawsPictures(); }
};

class PrintTest : public DocTest {
protected:
    struct Wait {
        int ms;
        bool idle, progress;
        QString prompt, stop;
    };

    void SetUp() override
    {
        DocTest::SetUp();
        taskDir = folders.path() + "/Temp_Task";
        pc->m_Dirs["Temp_Task"] = taskDir;
        QDir().mkpath(taskDir);
        pc->m_Dirs["AMF"] = folders.path() + "/amf";
        pc->m_Dirs["Tove"] = "";
        QDir().mkpath(folders.path() + "/amf");
        runDir = folders.path() + "/run";
        QDir().mkpath(runDir);
        ::chmod(runDir.toUtf8().constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runDir.toUtf8());
        orvtest::Env().uiCmds.clear();
    }

    // Command table, the renderer without a window and the document; the
    // hub's command lines reach the processor queued, as in the program.
    void StartAll()
    {
        P = hub->CurProcessor();
        P->InitCmdMap();
        P->m_nBuildPauseMs = 0;
        auto shell = std::make_unique<ShellRecorder>();
        starts = shell->starts;
        P->SetShell(std::move(shell));
        QObject::connect(hub, &CUIBinder::signal_Cmd, P, &CmdProcessor::ProcessOwnCmd, Qt::QueuedConnection);
        QObject::connect(hub, &CUIBinder::signal_Wait, QCoreApplication::instance(),
                         [this](int ms, bool idle, bool prog, QString p, QString s) {
            waits.push_back({ms, idle, prog, p, s});
        });
        QObject::connect(P, &CmdProcessor::openWithFilter,
                         [this](QString f, QString k) { opens << f + "|" + k; });
        Ship("arrow.STL");
        Ship("arrow_rot.STL");
        auto view = std::make_unique<StandInRender>();
        standIn = view.get();
        hub->AddRender(nullptr, std::move(view));
        hub->AddDoc();
        doc = hub->CurDoc();
        R = dynamic_cast<CDataRender*>(hub->CurRender());
        ASSERT_NE(R, nullptr);
        Pump();
    }

    // The stand-in of the peer at the default server name.
    std::unique_ptr<TovePeer> StartPeer()
    {
        auto peer = std::make_unique<TovePeer>(runDir + "/ToveLocalServer");
        EXPECT_TRUE(peer->listening);
        return peer;
    }

    // Waits for the build workers to end and delivers what they queued.
    void WaitBuild(const std::function<void()>& tick = nullptr)
    {
        PumpUntil([&] {
            if (tick) tick();
            return P->m_nBuildWorkers == 0;
        });
        Pump();
    }

    // A box STL standing on z = 0.
    QString Cube(const QString& name = "cube.stl", double size = 10)
    {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(size, size, size));
        const QString path = folders.path() + "/" + name;
        EXPECT_EQ(m.SaveSTL(path.toStdString()), 0);
        return path;
    }
    // Loads a cube, places it and returns its entity ID.
    int PlacedCube(const QString& name = "cube.stl", double size = 10)
    {
        const size_t before = doc->m_Meshes.size();
        EXPECT_EQ(doc->LoadModel(Cube(name, size)), 0);
        if (doc->m_Meshes.size() == before) return -1;
        const int id = doc->m_Meshes.back().first.m_nEntityID;
        Pump();
        EXPECT_EQ(doc->AutoPlace({id}, 0), 0);
        Pump();
        return id;
    }
    // A print-task entity made from a placed cube by a saving build on this
    // thread; the cube itself is deleted.
    int PrintTask(const QString& name)
    {
        const int mesh = PlacedCube(name + ".stl");
        EXPECT_EQ(doc->BuildPath(ALGVER_2, {mesh}, true), 0);
        Pump();
        const int task = doc->m_ProcessedList.back().second;
        doc->DelEntity(mesh);
        Pump();
        return task;
    }
    // Connects through a list request and makes the peer's answer the
    // printer list given.
    void ListPrinters(TovePeer& peer, const QString& json)
    {
        P->ProcessCmd("serv_getprinter");
        ASSERT_TRUE(PumpUntil([&] { return peer.client != nullptr; }));
        UiCmds().clear();
        peer.Reply("serv_getprinter " + json);
        ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_getprinter 0"); }));
    }
    // Lists the printer "Shop" (serial number A1) on the network and
    // connects it: the client then asks for its state.
    void ConnectShopPrinter(TovePeer& peer)
    {
        ListPrinters(peer, R"([{"sn":"A1","name":"Shop","bLink":1,"typeConnect":2}])");
        peer.Reply("serv_contnetdev 0 A1");
        ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_contnetdev 0"); }));
        ASSERT_TRUE(PumpUntil([&] { return peer.bodies.contains("serv_getcurprinterinfo   A1"); }));
    }
    // The connected printer A1 reports the material records (JSON objects)
    // on its nozzle; true once the client has taken the report. What the
    // client printed meanwhile goes to out.
    bool ReportShopMaterials(TovePeer& peer, const QStringList& records, std::string& out)
    {
        UiCmds().clear();
        testing::internal::CaptureStdout();
        peer.Reply(R"(serv_getcurprinterinfo {"sn":"A1","typeID":10135,"nozzleNumber":1,"mats":[)" +
                   records.join(',') + "]}");
        const bool answered = PumpUntil([&] { return UiCmds().contains("serv_getcurprinterinfo 0"); });
        Pump();
        out = testing::internal::GetCapturedStdout();
        return answered;
    }
    QStringList& UiCmds() { return orvtest::Env().uiCmds; }
    int CountCmds(const QString& line) const { return int(cmds.count(line)); }

    QString taskDir, runDir;
    CmdProcessor* P = nullptr;
    CDataRender* R = nullptr;
    StandInRender* standIn = nullptr;
    std::vector<Wait> waits;
    QStringList opens;
    std::shared_ptr<QStringList> starts;
};
