// The program's private work folders.
#include "files/workfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "files/freshname.h"
#include "files/safefile.h"

// Tests the open descriptor rather than a path, so the folder that passes is the very one the
// caller goes on to use. Of several problems, only the first found is reported.
bool IsPrivateFolder(int fd, std::string* why)
{
    struct stat st;
    const char* problem = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        problem = "it is no folder";
    else if (st.st_uid != geteuid())
        problem = "it belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problem = "others may write in it";
    if (problem && why) *why = problem;
    return !problem;
}

int OpenPrivateFolderAt(int dirFd, const std::string& name, bool make, std::string* why)
{
    // The result is not needed: an entry that is already there makes this fail, and the open and
    // the check below decide whether it will do.
    if (make) (void)mkdirat(dirFd, name.c_str(), 0700);
    // O_NOFOLLOW guards the last name only; links earlier in name are followed.
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Kept now, since fstatat below may overwrite errno.
        const int err = errno;
        struct stat st;
        if (why) {
            if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                *why = S_ISLNK(st.st_mode) ? "it is a link"
                       : S_ISDIR(st.st_mode) ? std::strerror(err)
                                             : "it is no folder";
            else
                *why = std::strerror(err);
        }
        return -1;
    }
    if (!IsPrivateFolder(fd, why)) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenPrivateFolder(const std::string& path, bool make, std::string* why)
{
    // With AT_FDCWD a relative path starts at the current folder; an absolute one ignores it.
    return OpenPrivateFolderAt(AT_FDCWD, path, make, why);
}

namespace {

// Six characters as mkdtemp puts in a name.
std::string RandomSuffix()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local std::mt19937 random{std::random_device{}()};
    // sizeof counts the closing zero byte too: 62 characters make 63 bytes, so the last index to
    // pick is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string s(6, ' ');
    for (char& c : s) c = kChars[pick(random)];
    return s;
}

std::atomic<void (*)(const std::string&)> s_ClaimHook{nullptr};

}  // namespace

// Tries the name asked for, then folders left from earlier calls, then a fresh one. Only the first
// try is given why, so why keeps telling what was wrong with the name asked for.
int ClaimPrivateFolderAt(int dirFd, std::string& name, std::string* why)
{
    const int fd = OpenPrivateFolderAt(dirFd, name, true, why);
    if (fd >= 0) return fd;
    // One that an earlier start made in the same place serves again, so
    // that a name taken for good does not cost a folder every start; it is
    // used only while it is still the program's own.
    const std::string stem = name + "-";
    // closedir closes the descriptor that fdopendir took over, so the listing gets a duplicate and
    // dirFd stays open for the caller.
    const int listFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr) {
        // A duplicate shares its read position with dirFd, so a listing made before through either
        // would otherwise leave this one starting at its end.
        rewinddir(d);
        std::vector<std::string> earlier;
        while (const dirent* e = readdir(d)) {
            const std::string entry = e->d_name;
            // For the name "tmp" the stem is "tmp-", and only entries of exactly 10 characters
            // that begin with it count, such as "tmp-a1B2c3".
            if (entry.size() == stem.size() + 6 && entry.compare(0, stem.size(), stem) == 0) earlier.push_back(entry);
        }
        closedir(d);
        // readdir gives no fixed order; sorted, the same folder is chosen again as long as it can
        // be used.
        std::sort(earlier.begin(), earlier.end());
        for (const std::string& entry : earlier) {
            const int again = OpenPrivateFolderAt(dirFd, entry, false);
            if (again >= 0) {
                name = entry;
                return again;
            }
        }
    } else if (listFd >= 0) {
        // Reached only when fdopendir failed, which leaves the descriptor to be closed here.
        close(listFd);
    }
    std::string fresh;
    if (MakeUnderFreshName([&] { return stem + RandomSuffix(); },
                           [dirFd](const std::string& n) { return mkdirat(dirFd, n.c_str(), 0700); }, &fresh) != 0)
        return -1;
    name = fresh;
    return OpenPrivateFolderAt(dirFd, name, false);
}

int ClaimPrivateFolder(std::string& path, std::string* why)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string dir = SavePathDir(path), asked = SavePathName(path);
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (why) *why = std::strerror(errno);
        return -1;
    }
    std::string name = asked;
    const int fd = ClaimPrivateFolderAt(dirFd, name, why);
    close(dirFd);
    // path stays as it was when the name asked for served. For the root the folder part is
    // dropped, so that the result does not start with two slashes.
    if (name != asked) path = (dir == "/" ? std::string() : dir) + "/" + name;
    return fd;
}

CWorkFolder::~CWorkFolder()
{
    Release();
}

void CWorkFolder::SetClaimHook(void (*hook)(const std::string& parentPath))
{
    s_ClaimHook.store(hook);
}

void CWorkFolder::Release()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReleaseLocked();
}

// The caller holds m_Mutex, which is not recursive; that is why Claim calls this and not Release.
void CWorkFolder::ReleaseLocked()
{
    for (int* fd : {&m_Fd, &m_ParentFd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    m_pParent = nullptr;
    m_ParentPath.clear();
    m_Name.clear();
    m_Path.clear();
}

std::string CWorkFolder::Path() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Path;
}

int CWorkFolder::Claim(const std::string& parentPath, const std::string& name, bool replace, std::string* why)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReleaseLocked();
    m_ParentPath = parentPath;
    m_Name = name;
    m_bReplace = replace;
    m_ParentFd = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_ParentFd < 0) {
        if (why) *why = "the folder " + parentPath + " cannot be opened: " + std::strerror(errno);
        return -1;
    }
    return ClaimInLocked(m_ParentFd, m_ParentPath, why);
}

// Holds this folder's mutex while parent.Open takes the parent's, so locks go from child to
// parent. A folder must therefore never be its own parent, directly or through others.
int CWorkFolder::Claim(CWorkFolder& parent, const std::string& name, bool replace, std::string* why)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReleaseLocked();
    m_pParent = &parent;
    m_Name = name;
    m_bReplace = replace;
    const int parentFd = parent.Open(why);
    if (parentFd < 0) return -1;
    // The path is asked for after parent.Open, which may have claimed the parent again under
    // another name.
    const int fd = ClaimInLocked(parentFd, parent.Path(), why);
    close(parentFd);
    return fd;
}

int CWorkFolder::Open(std::string* why)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Fd >= 0) {
        // Still there (not removed) and still the program's own.
        struct stat st;
        // A removed folder can still be open; its link count of 0 gives it away. The caller gets a
        // duplicate, so closing it leaves m_Fd open.
        if (fstat(m_Fd, &st) == 0 && st.st_nlink > 0 && IsPrivateFolder(m_Fd))
            return fcntl(m_Fd, F_DUPFD_CLOEXEC, 0);
        close(m_Fd);
        m_Fd = -1;
    }
    if (m_Name.empty()) {
        if (why) *why = "none was made";
        return -1;
    }
    if (m_pParent) {
        // The parent is checked, and if need be claimed again, before this folder is made in it.
        const int parentFd = m_pParent->Open(why);
        if (parentFd < 0) return -1;
        const int fd = ClaimInLocked(parentFd, m_pParent->Path(), why);
        close(parentFd);
        return fd;
    }
    if (m_ParentFd < 0) {
        if (why) *why = "none was made";
        return -1;
    }
    return ClaimInLocked(m_ParentFd, m_ParentPath, why);
}

// The caller holds m_Mutex and keeps ownership of parentFd. m_Fd must be closed already, as it is
// overwritten here.
int CWorkFolder::ClaimInLocked(int parentFd, const std::string& parentPath, std::string* why)
{
    // Runs with m_Mutex held, so the hook must not call this folder's Open, Path, Claim or
    // Release.
    if (void (*hook)(const std::string&) = s_ClaimHook.load()) hook(parentPath);
    // A copy, since the claim may change it: m_Name keeps the name asked for, and the next claim
    // tries that one first again.
    std::string name = m_Name;
    const int fd = m_bReplace ? ClaimPrivateFolderAt(parentFd, name, why) : OpenPrivateFolderAt(parentFd, name, true, why);
    if (fd < 0) return -1;
    m_Fd = fd;
    m_Path = (parentPath == "/" ? std::string() : parentPath) + "/" + name;
    return fcntl(m_Fd, F_DUPFD_CLOEXEC, 0);
}
