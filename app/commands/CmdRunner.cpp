// The runner of the command processor's lines that wait (see CmdRunner.h).
#include "commands/CmdRunner.h"

#include <QMetaObject>
#include <QPointer>

#include "commands/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "document/formats/ThumbnailBlock.h"
#include "render/CRenderBase.h"
#include "util/cfutility.h"

namespace {

// Rounds through the view after which a line is taken as settled even while
// lines keep coming (none of the program's own chains is that long).
constexpr int kMaxFenceRounds = 200;
QString WordOf(const QString& line)
{
    return SplitAtFirstSpace(line).at(0);
}

}  // namespace

CmdRunner::CmdRunner(CmdProcessor& processor) : QObject(&processor), m_Processor(processor)
{
    m_ViewGuard.setSingleShot(true);
    connect(&m_ViewGuard, &QTimer::timeout, this, &CmdRunner::GiveUp);
}

// ---- sources ---------------------------------------------------------------

void CmdRunner::ScriptLine(const QString& line)
{
    m_ScriptQueue.push_back(line);
    Advance();
}

bool CmdRunner::HoldOwnLine(const QString& line)
{
    // A word meant for a busy document runs at once.
    if (CmdProcessor::IsBusyAllowed(WordOf(line))) return false;
    RunFreedOwnLines();
    if (m_HeldOwnLines.empty() && !DocBusy()) return false;
    m_HeldOwnLines.push_back(line);
    return true;
}

void CmdRunner::RunFreedOwnLines()
{
    // A held line whose handler turns the event loop: the outer loop goes on
    // with the lines after it.
    if (m_bRunningHeld) return;
    m_bRunningHeld = true;
    bool ran = false;
    while (!m_HeldOwnLines.empty() && !DocBusy()) {
        const QString line = m_HeldOwnLines.front();
        m_HeldOwnLines.pop_front();
        m_Processor.Dispatch(line, false);
        ran = true;
    }
    m_bRunningHeld = false;
    // A line of the command file may have waited for them.
    if (ran && !m_bAdvancing) Advance();
}

// ---- what a line's effect includes -------------------------------------------

void CmdRunner::PictureAsked(const QString& path)
{
    m_Pictures.insert(SamePath(path));
    // Each picture asked for has the whole wait.
    m_ViewGuard.start(m_nViewWaitMs);
}

void CmdRunner::WatchView()
{
    const bool waits = m_Phase == Phase::AwaitingView || !m_Pictures.empty();
    if (!waits)
        m_ViewGuard.stop();
    else if (!m_ViewGuard.isActive())
        m_ViewGuard.start(m_nViewWaitMs);
}

void CmdRunner::GiveUp()
{
    const QString secs = QString::number(m_nViewWaitMs / 1000.0);
    if (!m_Pictures.empty()) {
        const QString reason = QStringLiteral("the view drew no picture within %1 s.").arg(secs);
        const QString line = m_bLineInHand ? m_LineInHand : QStringLiteral("a picture");
        CmdProcessor::LogLine(QStringLiteral("Line given up: ") + line + QStringLiteral(": ") + reason);
        // Each picture ends as one that failed: the save that waited for it
        // gives its box now, under the line in hand's word; a picture that
        // comes after finds no one waiting.
        const std::set<QString> paths(m_Pictures.begin(), m_Pictures.end());
        for (const QString& path : paths) {
            m_Processor.PictureGivenUp(path, reason);
            // Asked for more than once: every request ends.
            while (m_Pictures.count(path)) PictureDone(path);
        }
        return;
    }
    if (m_Phase != Phase::AwaitingView) return;
    const QString line = m_bLineInHand ? m_LineInHand : QStringLiteral("a line");
    CmdProcessor::LogLine(QStringLiteral("Line given up: ") + line +
                          QStringLiteral(": the view did not take in the line's work within %1 s.").arg(secs));
    // The call still on its way through the view is stale from now on.
    SettleNow();
    Advance();
}

void CmdRunner::PictureDone(const QString& path)
{
    const auto it = m_Pictures.find(SamePath(path));
    if (it == m_Pictures.end()) return;
    m_Pictures.erase(it);
    Advance();
}

void CmdRunner::WatchDoc(CDataDoc* doc)
{
    if (doc == m_pWatchedDoc) return;
    disconnect(m_DocEnded);
    m_pWatchedDoc = doc;
    if (!doc) return;
    // Told on the window's thread, after what the worker queued before it.
    m_DocEnded = connect(
        doc, &CDataDoc::signal_BusyEnded, this,
        [this] {
            RunFreedOwnLines();
            Advance();
        },
        Qt::QueuedConnection);
}

void CmdRunner::WorkerEnded()
{
    Advance();
}

bool CmdRunner::DocBusy()
{
    CDataDoc* doc = m_Processor.CurDoc();
    // Heard before it is asked: an end that comes in between is told.
    WatchDoc(doc);
    return doc && doc->IsBusy();
}

bool CmdRunner::WorkRunning()
{
    return m_Processor.WorkersRunning() || DocBusy();
}

// ---- the command file --------------------------------------------------------

void CmdRunner::Advance()
{
    // The line in hand is still in its handler (which may turn the event
    // loop): it goes on from here once the handler has returned.
    if (m_bInLine || m_bAdvancing) return;
    Step();
    WatchView();
}

void CmdRunner::Step()
{
    m_bAdvancing = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_bAdvancing};
    for (;;) {
        // Held lines of the program's own came before whatever is run next.
        RunFreedOwnLines();
        switch (m_Phase) {
        case Phase::Idle: {
            if (m_ScriptQueue.empty()) return;
            m_Phase = Phase::AwaitingWork;
            m_nFenceRounds = 0;
            const QString line = m_ScriptQueue.front();
            // A line waits for a running worker as for a build of a line
            // before it; a word meant for that time does not.
            if (WorkRunning() && !CmdProcessor::IsBusyAllowed(WordOf(line))) continue;
            m_ScriptQueue.pop_front();
            RunScriptLine(line, false);
            continue;
        }
        case Phase::AwaitingWork:
            if (WorkRunning()) {
                // Only a word meant for that time goes ahead of the worker.
                if (m_ScriptQueue.empty() || !CmdProcessor::IsBusyAllowed(WordOf(m_ScriptQueue.front()))) return;
                const QString line = m_ScriptQueue.front();
                m_ScriptQueue.pop_front();
                RunScriptLine(line, true);
                continue;
            }
            // Held lines wait for a document that turned busy again; the
            // pictures for the frames that take them.
            if (!m_HeldOwnLines.empty() || !m_Pictures.empty()) return;
            if (SendFence()) return;
            SettleNow();
            continue;
        case Phase::AwaitingView:
            return;
        }
    }
}

void CmdRunner::RunScriptLine(const QString& line, bool ahead)
{
    QString outer;
    bool hadOuter = false;
    {
        std::lock_guard<std::mutex> lock(m_WordMutex);
        outer = m_Word;
        hadOuter = m_bWord;
        m_Word = WordOf(line);
        m_bWord = true;
    }
    if (!ahead) {
        m_LineInHand = line;
        m_bLineInHand = true;
    }
    const bool wasInLine = m_bInLine;
    m_bInLine = true;
    m_Processor.Dispatch(line, true);
    m_bInLine = wasInLine;
    // A word that went ahead of a running worker gives the boxes back to
    // the line in hand (none while a line only waits to run); the line in
    // hand keeps them until it has had its effect.
    if (ahead) {
        std::lock_guard<std::mutex> lock(m_WordMutex);
        m_Word = hadOuter ? outer : QString();
        m_bWord = hadOuter;
    }
}

bool CmdRunner::SendFence()
{
    CRenderBase* render = m_Processor.CurRender();
    if (!render) return false;
    m_Phase = Phase::AwaitingView;
    const quint64 ticket = ++m_nTicket;
    m_nActivityAtFence = m_nActivity;
    // A call through the view's queue comes back once the view has taken in
    // everything handed to it before; what the view sent back meanwhile
    // (its selection of a new model) is queued here ahead of the answer.
    QPointer<CmdRunner> self(this);
    QMetaObject::invokeMethod(
        render,
        [self, ticket] {
            if (!self) return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, ticket] {
                    if (self) self->FenceBack(ticket);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

void CmdRunner::FenceBack(quint64 ticket)
{
    if (m_Phase != Phase::AwaitingView || ticket != m_nTicket) return;
    // Lines ran or models were placed since the call went out: they may
    // have handed the view more, so once again through it.
    const bool moved = m_nActivity != m_nActivityAtFence && ++m_nFenceRounds < kMaxFenceRounds;
    if (!moved && !WorkRunning() && m_HeldOwnLines.empty() && m_Pictures.empty()) SettleNow();
    else m_Phase = Phase::AwaitingWork;
    Advance();
}

void CmdRunner::SettleNow()
{
    m_Phase = Phase::Idle;
    m_ViewGuard.stop();
    ++m_nTicket;
    m_LineInHand.clear();
    m_bLineInHand = false;
    std::lock_guard<std::mutex> lock(m_WordMutex);
    m_Word.clear();
    m_bWord = false;
}

// ---- the log -----------------------------------------------------------------

void CmdRunner::NoteMessageBox(const QString& text)
{
    QString word;
    {
        std::lock_guard<std::mutex> lock(m_WordMutex);
        if (!m_bWord) return;
        word = m_Word;
    }
    CmdProcessor::LogLine(QStringLiteral("Message box: ") + word + QStringLiteral(": ") + text);
}
