// The save journal: while a save of an absolute path runs, a small file in
// the journal folder names its target, so that the next start finds what a
// killed save left wherever it was. Each save notes its target in a file of
// its own, "<kind's head><pid>-<n>.journal" holding one line, and removes
// the file when it ends, however it ends.
//
// Two kinds of saves note their targets:
//   file saves (CSafeFile), "filesave-": a killed one leaves its temporary
//     file beside the target; the note is written straight into its file,
//     unsynced (it serves after a killed process, whose writes the system
//     still holds), and saves into the journal folder itself note nothing;
//   folder saves (CSafeFolder), "foldersave-": a killed one may leave no
//     folder under the target's name; the note is written whole and synced
//     (through a safe file), as a start after a power cut needs it too.
// Both note the target with its folder's path resolved, links followed, so
// that the recovery can reach that folder without following any.
//
// The saves reach the journal through their narrow door (files/savenote.h),
// which SetDir opens; the journal's recovery calls the savers.
#pragma once

#include <string>
#include <vector>

#include "files/savenote.h"

class CSaveJournal {
public:
    // The journal folder; empty (the default): saves note nothing. Makes
    // the journal the noter the saves tell.
    static void SetDir(const std::string& dir);
    static std::string Dir();

    // Notes target for a save of that kind by this process. The journal
    // file's path, or an empty text when none is kept: no folder set, a
    // target no journal can name, a file save into the journal folder, or a
    // note that failed.
    static std::string Note(SaveKind kind, const std::string& target);
    // Removes the journal file a note made; journal is emptied.
    static void Drop(std::string& journal);

    // Recovers the target of every journal file of a process that no longer
    // runs, and removes the journal file. Returns how many targets. Only a
    // regular file of one line that names a target as a save does (an
    // absolute path with a last name and no "." or ".." in it) is acted on,
    // and no more than a path's length of it is read; any other journal
    // touches nothing: it is renamed to "<journal>.damaged" and setAside
    // (when given) gets one line that says which and why. recovered (when
    // given) gets a line for each entry beside a target that was renamed or
    // removed. Only what the journal's own process left is acted on, and
    // it is reached without following any link: a folder on the way that
    // became a link since is not the one the save wrote in, and nothing
    // there is touched.
    //   a folder save's target is put right as CSafeFolder::Recover does,
    //   from that process's folders beside it;
    //   a file save's temporaries beside its target that process wrote are
    //   removed; an empty file save's journal, of a save killed before it
    //   noted its target, is removed alone.
    static int Recover(std::vector<std::string>* setAside = nullptr, std::vector<std::string>* recovered = nullptr);
};

// Whether a save's journal can name target: an absolute path with a last
// name, no "." or ".." among its names, on one line of less than PATH_MAX
// bytes.
bool IsJournalTarget(const std::string& target);
