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
// save the save journal names (base/savejournal.h).
#pragma once

#include <mutex>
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

// The program's work folders (its temporary folder, the folder archives are
// unpacked into) are used only while they are its own: a folder, not a
// link, of this user, that no one else may write in. A folder someone else
// made first under the name, or a link the user put there, is left as it is.

// Opens path as such a folder (never through a link), making it (mode 0700)
// when make is set and nothing is there. -1 otherwise, with why (when
// given) saying what the entry is instead.
int OpenPrivateFolder(const std::string& path, bool make, std::string* why = nullptr);
// The same for the entry name of the open folder dirFd.
int OpenPrivateFolderAt(int dirFd, const std::string& name, bool make, std::string* why = nullptr);
// Whether the open folder fd is such a folder.
bool IsPrivateFolder(int fd, std::string* why = nullptr);
// Opens path as OpenPrivateFolder makes it; when the entry there is not
// the program's, a private folder beside it serves instead (path, "-" and
// six random characters, as mkdtemp makes it; one an earlier call made
// there while it is still the program's own, else a fresh one), path
// becomes that one and why says why the first one was passed over. -1
// when neither can be had.
int ClaimPrivateFolder(std::string& path, std::string* why = nullptr);
// The same for the entry name of the open folder dirFd: name becomes the
// name of the folder that serves.
int ClaimPrivateFolderAt(int dirFd, std::string& name, std::string* why = nullptr);

// A work folder that the program keeps open while it runs. It is made and
// opened in the open folder it lives in, which stays open too, so that no
// path is looked up again between the check of that folder and the use of
// this one: a link swapped in for a folder on the way leads nowhere. When
// it was removed meanwhile (or is no longer the program's own), the next
// Open makes it again there.
class CWorkFolder {
public:
    CWorkFolder() = default;
    ~CWorkFolder();
    CWorkFolder(const CWorkFolder&) = delete;
    CWorkFolder& operator=(const CWorkFolder&) = delete;

    // Claims the folder name in the folder parentPath, which is opened
    // (not through a link at its last name) and kept open; or in the work
    // folder parent, which must outlive this one. With replace, an entry
    // under name that is not the program's gives way to a private folder
    // beside it, as ClaimPrivateFolder finds or makes one; without, the
    // claim fails then. A descriptor of the folder (the caller closes it),
    // or -1 with why (when given).
    int Claim(const std::string& parentPath, const std::string& name, bool replace, std::string* why = nullptr);
    int Claim(CWorkFolder& parent, const std::string& name, bool replace, std::string* why = nullptr);
    // A descriptor of the folder (the caller closes it): the one claimed,
    // while it is still there and the program's own; else the folder is
    // claimed again in its parent, made again when it is missing. -1 with
    // why (when given) when none can be had: none was claimed, or the
    // parent is gone too.
    int Open(std::string* why = nullptr);
    // The folder's path as claimed last; empty while there is none.
    std::string Path() const;
    // Closes the folder and its parent and forgets both.
    void Release();

    // Test hook, called with the parent's path once the parent is open and
    // checked, before the folder is made or opened in it; null: none.
    static void SetClaimHook(void (*hook)(const std::string& parentPath));

private:
    void ReleaseLocked();
    int ClaimInLocked(int parentFd, const std::string& parentPath, std::string* why);

    mutable std::mutex m_Mutex;
    CWorkFolder* m_pParent = nullptr;
    int m_ParentFd = -1;  // when no parent work folder is given
    std::string m_ParentPath;
    std::string m_Name;  // the name asked for
    bool m_bReplace = false;
    std::string m_Path;
    int m_Fd = -1;
};
