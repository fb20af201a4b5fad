// The task folder ("Temp_Task" in the user's home) holds the print files
// that builds save, the work folders and results of task merges, the job
// folders handed to the printer-connection program and the relief images.
// Print files of earlier runs are shown by no run after them (a killed run
// never had the chance to clear anything), so they pile up.
//
// Every running instance of the program holds a shared lock on the folder's
// lock file ".instances.lock" for as long as it runs; the lock goes with the
// process, also when it is killed. An instance that starts while no other
// one holds the lock removes what earlier runs left; while another instance
// runs, nothing is removed, since its print files may be on its screen.
//
// Only what the program wrote there goes: each save into the folder first
// notes the file's name in the folder's record ".written", one name a line,
// and the start removes noted names only. The user's own files in the
// folder stay, whatever their names. A folder that is a symbolic link (to a
// folder of the user's, say) is never cleared, and nothing is followed
// through a link inside it.
#pragma once

#include <QString>
#include <QStringList>

class CTaskFolderLock
{
public:
    CTaskFolderLock() = default;
    ~CTaskFolderLock();
    CTaskFolderLock(const CTaskFolderLock&) = delete;
    CTaskFolderLock& operator=(const CTaskFolderLock&) = delete;

    // Joins the instances using dir (the folder must exist). When no other
    // one runs, first removes the noted print files of earlier runs directly
    // in the folder (".tsk", ".gcode", ".tsg", also the merged G-code files)
    // and the noted work folders of task merges ("Merge_*"), except the
    // files named in keep (the recent-file list may name one; they stay
    // noted). Job folders (the printer-connection program may still print
    // from one), images, the AMF work folder, symbolic links, files nobody
    // noted and anything else stay. Each removal is a line on standard
    // output. Returns the number of entries removed, or -1 when another
    // instance runs, the folder is a symbolic link or no folder, or the lock
    // file cannot be made (nothing removed then; a linked folder gets no
    // lock file either).
    int Join(const QString& dir, const QStringList& keep = QStringList());
    // Leaves the folder (the destructor does too).
    void Leave();

    // Notes that the program writes the file or work folder path, an entry
    // directly in a task folder, so that a later start may remove it. Call it
    // before the entry is made: a run killed in between leaves no unnoted
    // entry. Nothing is noted in a folder that is a link, nor a name that
    // cannot stand on a line of its own. Safe from any thread.
    static void NoteWritten(const QString& path);

private:
    int m_Fd = -1;
};
