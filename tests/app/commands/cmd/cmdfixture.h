// The command processor over the hub, the real document and the recording
// renderer, attached to a C++ stand-in of the QML root window: lines go in
// through the root's signals or ProcessCmd, replies are the root's signals.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "render/CDataRender.h"
#include "commands/CmdProcessor.h"
#include "util/PlatformShell.h"
#include "docfixture.h"

// The root window's signals as the hub connects them, with a log of what
// the core sent back.
class RootDouble : public QObject {
    Q_OBJECT
public:
    RootDouble();
    QStringList log;
    int Count(const QString& prefix) const;

signals:
    void keyPressed(int key, int modifiers);
    void processCmd(QString cmd);
    void processQueuedCmd(QString cmd);
    void cmdList(QString cmds);
    void openWithFilter(QString filter, QString fileType);
    void saveWithFilter(QString filter, QString fileType);
    void add2RecentFiles(QString path);
    void docStarted(QString param);
    void receivePrompt(QString prompt, int nType);
    void uiCmd(QString cmd);
    void uiJsonCmd(QString cmd);
    void waitOperate(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd);
    void updateCurSupList();
    void updateFilterSupList();
    void curSupIdxChanged(int idx);
    void mousePressed(qreal x, qreal y, int buttons, int modifiers, int flags);
    void mouseMove(qreal x, qreal y, int buttons, int modifiers, int flags);
    void mouseRelease(qreal x, qreal y, int buttons, int modifiers, int flags);
    void mouseWheel(int delta, int modifiers, int flags);
    void transmitCmd(QString cmd);
    void layerPos(int a, int b, int c);
    void setLayerPos(int a, int b, int c, int d);
};

// The recording renderer with the pick-orient switch and the key slot.
class OrientRender : public RecRender {
    Q_OBJECT
public:
    bool pickingOrient = false;
    std::vector<std::pair<int, int>> keys;

public slots:
    bool IsPickingOrient() { return pickingOrient; }
    void EnterPickOrientMode(bool b) { pickingOrient = b; }
    void keyPressEvent(int key, int modifier) { keys.emplace_back(key, modifier); }
};

// Records what the processor asks of the desktop.
class FakeShell : public PlatformShell {
public:
    struct Call {
        QString what;
        QString path;
        QStringList args;
    };
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    void OpenFolder(const QString& path) override { calls->push_back({"open", path, {}}); }
    void RevealFile(const QString& path) override { calls->push_back({"reveal", path, {}}); }
    bool StartDetached(const QString& program, const QStringList& args) override
    {
        calls->push_back({"start", program, args});
        return true;
    }
};

class CmdTest : public DocTest {
protected:
    // Attaches the root (which fills the table), then makes the renderer
    // and the document; the desktop is the recording one.
    void StartAll()
    {
        hub->SetUIRoot(&root);
        P = hub->CurProcessor();
        auto r = std::make_unique<OrientRender>();
        orient = r.get();
        render = r.get();
        Ship("arrow.STL");
        Ship("arrow_rot.STL");
        hub->AddRender(nullptr, std::move(r));
        hub->AddDoc();
        doc = hub->CurDoc();
        auto shell = std::make_unique<FakeShell>();
        shellCalls = shell->calls;
        P->SetShell(std::move(shell));
        Pump();
    }
    // As StartAll, with the view's renderer (no window) in place of the
    // recording one; the root's log and the prompts start empty.
    void StartView()
    {
        hub->SetUIRoot(&root);
        P = hub->CurProcessor();
        Ship("arrow.STL");
        Ship("arrow_rot.STL");
        hub->AddRender(nullptr);
        hub->AddDoc();
        doc = hub->CurDoc();
        view = dynamic_cast<CDataRender*>(hub->CurRender());
        ASSERT_NE(view, nullptr);
        auto shell = std::make_unique<FakeShell>();
        shellCalls = shell->calls;
        P->SetShell(std::move(shell));
        Pump();
        root.log.clear();
        Prompts().clear();
        orvtest::Env().uiCmds.clear();
    }
    // Replaces every handler by one that logs "word|args".
    void RecordAll()
    {
        for (const QString& w : P->CmdWords())
            P->SetCmdHandler(w, [this, w](const QString& a) { ran << w + "|" + a; });
    }

    RootDouble root;
    CmdProcessor* P = nullptr;
    OrientRender* orient = nullptr;
    CDataRender* view = nullptr;
    std::shared_ptr<std::vector<FakeShell::Call>> shellCalls;
    QStringList ran;
};
