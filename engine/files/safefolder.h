// Writing a folder of files so that its name always shows a whole folder:
// the files go into a new hidden folder beside the target, which takes the
// target's place once everything in it was written and synced. At every
// moment the target's name shows either the old folder whole or the new
// one whole; a failed save leaves the old folder as it was.
//
// Beside the target (in its parent folder) a save keeps, under names that
// start with "." and at most the first 200 bytes of the target's name:
//   .<name>.new-<pid>-<n>    the folder being written
//   .<name>.ready-<pid>-<n>  the same, written and synced, about to move in
//   .<name>.old-<pid>-<n>    the folder it replaces, until it is removed
// Where the system can exchange two names in one step the new folder and
// the old one swap places; elsewhere the old folder moves aside first and
// the new one into its place, and a save killed between the two renames
// leaves no folder under the target's name: Recover puts the old one back
// (or, for a target that had none, the ready one). Leftovers of killed saves
// go with the next save of the same target (Open), and at start-up for every
// save the save journal names (files/savejournal.h).
#pragma once

#include <string>
#include <vector>

class CSafeFolder {
public:
    CSafeFolder() = default;
    ~CSafeFolder();   // an unfinished folder is removed
    CSafeFolder(const CSafeFolder&) = delete;
    CSafeFolder& operator=(const CSafeFolder&) = delete;

    // Puts right what killed saves of target left, then makes the hidden
    // folder to write into. False (with Error and Reason) when target is
    // there but is no folder, or the folder cannot be made.
    bool Open(const std::string& target);
    // The folder the files go into, while open.
    const std::string& Stage() const { return m_Stage; }
    // Syncs the written folder and puts it in the target's place; the old
    // folder is removed. False (target as it was) on any failure.
    bool Commit();
    // Removes the written folder; the target stays as it was.
    void Abort();

    // Puts right what killed saves left in the folder dir: for the target
    // name (every target whose leftovers name it whole, when name is
    // empty), a missing target gets its old folder back, else a ready one;
    // leftovers of saves whose process no longer runs are removed. Returns
    // how many leftovers were removed or put back. done (when given) gets a
    // line for each folder renamed or removed.
    static int Recover(const std::string& dir, const std::string& name = std::string(),
                       std::vector<std::string>* done = nullptr);
    // The same in the open folder dirFd, whose path dir names it in the
    // lines: nothing there is reached through a link (a leftover that is a
    // link is no folder a save left, and a folder is removed without
    // following any link in it), and with writer (not 0) only what that
    // process left is acted on.
    static int RecoverAt(int dirFd, const std::string& dir, const std::string& name, long writer = 0,
                         std::vector<std::string>* done = nullptr);

    const std::string& Target() const { return m_Target; }
    // What failed, with the path and the system's reason.
    const std::string& Error() const { return m_Error; }
    // The system's reason alone ("No space left on device").
    const std::string& Reason() const { return m_Reason; }

    // Test hooks. The steps of Commit after which the hook is called: the
    // folder was written and synced (1), the old folder was moved aside
    // (2, two-rename road only), the new folder is in place (3).
    enum Step { Step_Ready = 1, Step_OldAside = 2, Step_InPlace = 3 };
    static void SetStepHook(void (*hook)(int step));
    // false: always take the two-rename road.
    static void UseExchange(bool use);

private:
    bool Fail(const std::string& what, int err);

    std::string m_Target;
    std::string m_Stage;
    std::string m_Journal;
    std::string m_Error;
    std::string m_Reason;
    unsigned m_Mode = 0777;
    bool m_bKeepMode = false;
};

// Moves from into the free name to, never over an entry there: false with
// errno (EEXIST when to exists).
bool RenameNoReplace(const std::string& from, const std::string& to);
