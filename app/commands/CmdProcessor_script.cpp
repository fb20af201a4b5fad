// Lines of the command file and of standard input: each acts on what the
// lines before it did. A line runs only once the one before it has had its
// effect, which is more than its handler returning: an opened model reaches
// the view through the view's queue, and the view then selects it through a
// command line of its own; a build runs on a worker and hands its result to
// the view when it ends. Message boxes shown meanwhile are named after the
// line on standard error, so a script driving the window can read them; so
// are the warnings the window's bar shows.
#include "commands/CmdProcessor.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "util/cfutility.h"

namespace {

// How often a line waiting for workers to end looks again.
constexpr int kWorkerPollMs = 50;
// Rounds through the view after which a line is taken as settled even while
// command lines keep coming (none of the program's own chains is that long).
constexpr int kMaxFenceRounds = 200;

}  // namespace

void CmdProcessor::ProcessScriptCmd(QString cmdStr)
{
    m_ScriptQueue.push_back(cmdStr);
    RunScriptQueue();
}

void CmdProcessor::RunScriptQueue()
{
    while (!m_ScriptQueue.empty()) {
        const QString line = m_ScriptQueue.front();
        // While a build or support design runs, only a word meant for that
        // time goes ahead of it ("cancel", say); the others wait for it.
        const bool goesAhead = IsBusyAllowed(SplitAtFirstSpace(line).at(0));
        if (m_bScriptSettling) {
            if (!m_bScriptWaitsForWorkers || !goesAhead)
                return;
            m_ScriptQueue.pop_front();
            RunScriptLine(line);
            continue;
        }
        // Set first: a line arriving while this one runs (a handler may turn
        // the event loop) waits for it.
        m_bScriptSettling = true;
        m_bScriptWaitsForWorkers = false;
        m_nFenceRounds = 0;
        CDataDoc* doc = CurDoc();
        if (goesAhead || !(WorkersRunning() || (doc && doc->IsBusy()))) {
            m_ScriptQueue.pop_front();
            RunScriptLine(line);
        }
        // Else the line waits, as for a build of a line before it.
        AwaitScriptSettled();
        return;
    }
}

void CmdProcessor::RunScriptLine(const QString& line)
{
    QString outer;
    bool hadOuter = false;
    {
        std::lock_guard<std::mutex> lock(m_ScriptWordMutex);
        outer = m_ScriptWord;
        hadOuter = m_bScriptWord;
        m_ScriptWord = SplitAtFirstSpace(line).at(0);
        m_bScriptWord = true;
    }
    m_bScriptLine = true;
    ProcessCmd(line);
    m_bScriptLine = false;
    // A word that went ahead of a running build gives the boxes back to the
    // line that started the build; a line awaiting its effect keeps them.
    std::lock_guard<std::mutex> lock(m_ScriptWordMutex);
    if (hadOuter) {
        m_ScriptWord = outer;
    } else if (!m_bScriptSettling) {
        m_ScriptWord.clear();
        m_bScriptWord = false;
    }
}

void CmdProcessor::AwaitScriptSettled()
{
    const quint64 ticket = ++m_nScriptTicket;
    CDataDoc* doc = CurDoc();
    // The program's own lines held for a worker are part of its effect.
    if (WorkersRunning() || (doc && doc->IsBusy()) || !m_HeldOwnLines.empty()) {
        m_bScriptWaitsForWorkers = true;
        QTimer::singleShot(kWorkerPollMs, this, [this, ticket] {
            if (m_bScriptSettling && ticket == m_nScriptTicket)
                AwaitScriptSettled();
        });
        RunScriptQueue();
        return;
    }
    m_bScriptWaitsForWorkers = false;
    CRenderBase* render = CurRender();
    if (!render) {
        ScriptSettled();
        return;
    }
    // A call through the view's queue comes back once the view has taken
    // in everything handed to it before; what the view sent back meanwhile
    // (its selection of a new model) is queued here ahead of the answer.
    m_nActivityAtFence = m_nActivity;
    QPointer<CmdProcessor> self(this);
    QMetaObject::invokeMethod(
        render,
        [self, ticket] {
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, ticket] {
                    if (self)
                        self->ScriptFenceBack(ticket);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CmdProcessor::ScriptFenceBack(quint64 ticket)
{
    if (!m_bScriptSettling || ticket != m_nScriptTicket)
        return;
    // Lines ran or models were placed since the call went out: they may
    // have handed the view more, so once again through it.
    const bool moved = m_nActivity != m_nActivityAtFence && ++m_nFenceRounds < kMaxFenceRounds;
    CDataDoc* doc = CurDoc();
    if (moved || WorkersRunning() || (doc && doc->IsBusy()) || !m_HeldOwnLines.empty()) {
        AwaitScriptSettled();
        return;
    }
    ScriptSettled();
}

void CmdProcessor::ScriptSettled()
{
    m_bScriptSettling = false;
    m_bScriptWaitsForWorkers = false;
    ++m_nScriptTicket;
    {
        std::lock_guard<std::mutex> lock(m_ScriptWordMutex);
        m_ScriptWord.clear();
        m_bScriptWord = false;
    }
    RunScriptQueue();
}

void CmdProcessor::NoteMessageBox(const QString& text)
{
    QString word;
    {
        std::lock_guard<std::mutex> lock(m_ScriptWordMutex);
        if (!m_bScriptWord)
            return;
        word = m_ScriptWord;
    }
    LogLine(QStringLiteral("Message box: ") + word + QStringLiteral(": ") + text);
}

void CmdProcessor::NoteWarning(QString text)
{
    LogLine(QStringLiteral("Warning: ") + text);
}
