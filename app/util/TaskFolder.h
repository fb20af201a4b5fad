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
// Only what the program wrote there goes: each save into the folder notes,
// once it has written the file, which file that is (device, inode, size and
// modification time) in the folder's record ".written"; the start removes a
// noted entry only while it is still that very file. A file of the user's
// put there under a noted name, or the program's file changed since, stays;
// so does everything nobody noted. A record that notes names alone (the
// earlier form) removes nothing. The record is read only as far as such a
// folder can need: a line per entry of it, and a margin. A folder that is a
// symbolic link (to a folder of the user's, say) is never cleared, and
// nothing is followed through a link inside it. Nothing is written through
// another name of the record either (a hard link to a file of the user's):
// a record whose file has other names gives way to a fresh file of its own.
#pragma once

#include <QString>
#include <QStringList>

#include "files/safefile.h"

class CTaskFolderLock
{
public:
    CTaskFolderLock() = default;
    ~CTaskFolderLock();
    CTaskFolderLock(const CTaskFolderLock&) = delete;
    CTaskFolderLock& operator=(const CTaskFolderLock&) = delete;

    // Joins the instances using dir (the folder must exist). When no other
    // one runs, first removes the print files of earlier runs directly in
    // the folder (".tsk", ".gcode", ".tsg", also the merged G-code files) and
    // the work folders of task merges ("Merge_*") that are still the very
    // entries the record notes, except the
    // files named in keep (the recent-file list may name one; they stay
    // noted). Job folders (the printer-connection program may still print
    // from one), images, the AMF work folder, symbolic links, files nobody
    // noted (or changed since) and anything else stay. The record then notes
    // only what stays of it. Each removal is a line on standard output.
    // Returns the number of entries removed, or -1 when another
    // instance runs, the folder is a symbolic link or no folder, or the lock
    // file cannot be made (nothing removed then; a linked folder gets no
    // lock file either).
    int Join(const QString& dir, const QStringList& keep = QStringList());
    // Leaves the folder (the destructor does too).
    void Leave();

    // Notes that the program has written the file or work folder path, an
    // entry directly in a task folder, so that a later start may remove it
    // while it is still that very entry. Call it after the save succeeded.
    // Nothing is noted in a folder that is a link, nor a name that cannot
    // stand on a line of its own, nor a link. Safe from any thread and
    // process.
    static void NoteWritten(const QString& path);
    // The program replaced a file it wrote with another version (a preview
    // picture added through the safe writer): when the record notes path
    // as the version was, it notes the file there now instead.
    static void NoteRewritten(const QString& path, const CFileVersion& was);
    // After the folder was emptied: the record keeps only the entries that
    // are still there as noted (those the emptying could not remove).
    static void ForgetRemoved(const QString& dir);

private:
    int m_Fd = -1;
};
