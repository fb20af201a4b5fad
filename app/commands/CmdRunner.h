// The runner of the command processor's lines that must wait for something:
// the lines of the command file and of standard input, each of which acts
// on what the lines before it did, and the program's own lines (the hub's
// queued lines: the view selecting a model it was handed, a picture for a
// saved file) that arrive while a worker holds the document.
//
// A line of the command file runs once the line before it has had its whole
// effect, which is more than its handler returning: an opened model reaches
// the view through the view's queue, and the view then selects it through a
// line of its own; a build runs on a worker and hands its result to the view
// when it ends; a saved print file gets its preview picture from a later
// frame of the view, and its message box comes with it. The runner waits
// for these on the signals that tell of them (the document's end of work,
// the processor's end of a worker, the end of a picture request, a call
// returned through the view's queue), never on a clock. While a worker
// runs, only a word meant for that time ("cancel", say) goes ahead of it.
// "exit" is one of them: it does not wait for a running build, so the lines
// "open", "slice", "exit" in one file end the program while the slice runs
// (the build is cancelled with it). A line that waits for the end of a
// build ("save" after "slice") before "exit" makes it wait too.
//
// A view whose window shows nothing (unmapped, minimised) draws the
// pictures off screen; one it cannot draw ends at once as a failure that
// the save reports. A line that waits on the view (for a picture, or for
// the view to take in what it was handed) for more than two minutes is
// given up: the log gets "Line given up: LINE: REASON", the save that
// waited for a picture reports it missing, and the next line runs.
//
// The program's own lines that the busy document cannot take are held and
// run, in the order they came, as soon as it is free, and always before any
// line that came after them, from whatever source.
//
// Message boxes shown while a line of the command file has its effect are
// named after that line's word on standard error, so that a script driving
// the window can read them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <mutex>
#include <set>

#include "document/CDataDoc.h"

class CmdProcessor;

class CmdRunner : public QObject {
    Q_OBJECT
public:
    explicit CmdRunner(CmdProcessor& processor);

    // ---- the sources of lines that wait
    // A line of the command file or of standard input.
    void ScriptLine(const QString& line);
    // A line of the program's own: false when it may run now; true when it
    // is held (it runs later, in its turn).
    bool HoldOwnLine(const QString& line);
    // Runs the held lines of the program's own that the document can take
    // now; every line that comes after them calls this first.
    void RunFreedOwnLines();
    bool HoldsOwnLines() const { return !m_HeldOwnLines.empty(); }

    // ---- what a line's effect includes
    // A line ran or the view was handed something: a line awaiting its
    // effect goes through the view once more.
    void CountActivity() { ++m_nActivity; }
    // A picture of a view that draws was asked for that file; it is part of
    // the effect of the line in hand until PictureDone.
    void PictureAsked(const QString& path);
    void PictureDone(const QString& path);
    // The longest the line in hand waits on the view (two minutes).
    void SetViewWait(int ms) { m_nViewWaitMs = ms; }
    // The document whose end of work the runner hears (the current one).
    void WatchDoc(CDataDoc* doc);
    // A worker of the processor has ended (told on this thread).
    void WorkerEnded();

    // A message box is being shown; called from any thread. While a line of
    // the command file or standard input has its effect, standard error
    // gets "Message box: WORD: TEXT", WORD being that line's.
    void NoteMessageBox(const QString& text);

private:
    // Where the line in hand stands.
    enum class Phase {
        Idle,          // no line in hand: the next one may run
        AwaitingWork,  // workers, held lines or pictures are still to end
        AwaitingView,  // a call is on its way through the view's queue
    };

    // Decides what happens next; called on every change it waits for.
    void Advance();
    // One decision of Advance's, without the guard.
    void Step();
    // Runs one line of the command file, naming the boxes it brings; ahead:
    // a word that goes ahead of a running worker, the line in hand staying.
    void RunScriptLine(const QString& line, bool ahead);
    // A worker runs or holds the document.
    bool WorkRunning();
    bool DocBusy();
    // Sends a call through the view's queue (FenceBack when it is back);
    // false when there is no view.
    bool SendFence();
    void FenceBack(quint64 ticket);
    // The line in hand has had its effect.
    void SettleNow();
    // Keeps the guard running while the line in hand waits on the view
    // (a call through it, or pictures), and only then.
    void WatchView();
    // The line in hand waited on the view too long: its pictures each end
    // as failed, or, with none, the line counts as settled; the log names
    // the line that gave them up.
    void GiveUp();

    CmdProcessor& m_Processor;
    Phase m_Phase = Phase::Idle;
    std::deque<QString> m_ScriptQueue;
    std::deque<QString> m_HeldOwnLines;
    bool m_bRunningHeld = false;
    // A line of the command file is in its handler.
    bool m_bInLine = false;
    // The line of the command file whose effect is awaited, for the log.
    QString m_LineInHand;
    bool m_bLineInHand = false;
    // Advance is deciding: a wake meanwhile has nothing to add.
    bool m_bAdvancing = false;
    // Names the call out through the view; an older one that comes back is
    // stale.
    quint64 m_nTicket = 0;
    // Lines run and placements made, and their count when the call went out.
    quint64 m_nActivity = 0;
    quint64 m_nActivityAtFence = 0;
    int m_nFenceRounds = 0;
    // Pictures asked for and not yet ended, by path.
    std::multiset<QString> m_Pictures;
    // A view that stops drawing or taking calls does not hold the command
    // file for ever.
    QTimer m_ViewGuard;
    int m_nViewWaitMs = 120000;
    QPointer<CDataDoc> m_pWatchedDoc;
    QMetaObject::Connection m_DocEnded;
    // The word that message boxes are named after, and whether one is.
    mutable std::mutex m_WordMutex;
    QString m_Word;
    bool m_bWord = false;
};
