// The program's work folders (its temporary folder, the folder archives are
// unpacked into) are used only while they are its own: a folder, not a
// link, of this user, that no one else may write in. A folder someone else
// made first under the name, or a link the user put there, is left as it is.
#pragma once

#include <mutex>
#include <string>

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
