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
    // one runs, first removes the print files of earlier runs directly in
    // the folder (".tsk", ".gcode", ".tsg", also the merged G-code files)
    // and the work folders of task merges ("Merge_*"), except the files
    // named in keep (the recent-file list may name one). Job folders (the
    // printer-connection program may still print from one), images, the
    // AMF work folder, symbolic links and anything else stay. Returns the
    // number of entries removed, or -1 when another instance runs or the
    // lock file cannot be made (nothing removed then).
    int Join(const QString& dir, const QStringList& keep = QStringList());
    // Leaves the folder (the destructor does too).
    void Leave();

private:
    int m_Fd = -1;
};
