// The safe folder writer: a hidden folder beside the target, synced and
// then put in the target's place; and the program's private work folders.
#include "base/safefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "base/freshname.h"
#include "base/safefile.h"
#include "base/savejournal.h"

namespace {

// Longest part of the target's name kept in the names beside it.
constexpr size_t kNameKept = 200;

// Indexed by Role, so both lists must keep the same order. Recover finds leftovers by these words,
// so changing one strands the folders saved under the old word.
const char* const kRoles[] = {"new", "ready", "old"};
enum Role { Role_New = 0, Role_Ready = 1, Role_Old = 2 };

std::atomic<bool> s_UseExchange{true};
std::atomic<void (*)(int)> s_StepHook{nullptr};

std::string Join(const std::string& dir, const std::string& name)
{
    return (dir.empty() ? std::string(".") : dir) + "/" + name;
}

// What a save of name calls its folder of that role, before its process's
// ID and a count.
std::string SideStem(const std::string& name, Role role)
{
    // For "job" and Role_Old this gives ".job.old-", to which the process ID and count are added.
    return "." + name.substr(0, kNameKept) + "." + kRoles[role] + "-";
}

bool AllDigits(const std::string& s, size_t from, size_t to)
{
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// A name that a save left beside its target: "." + prefix + "." + role +
// "-" + pid + "-" + count.
struct Leftover {
    std::string entry;
    std::string prefix;
    Role role = Role_New;
    pid_t pid = 0;
};

// Reads the name from its end, because the target's own name may hold dots and dashes. In
// ".my-job.old-512-3" the last dash is at 15 and the one before at 11; ".old" ends just before 11,
// which leaves the prefix "my-job", the role old and process 512.
bool ParseLeftover(const std::string& entry, Leftover& out)
{
    if (entry.size() < 8 || entry[0] != '.') return false;
    const size_t dash2 = entry.find_last_of('-');
    if (dash2 == std::string::npos || !AllDigits(entry, dash2 + 1, entry.size())) return false;
    const size_t dash1 = entry.find_last_of('-', dash2 - 1);
    if (dash1 == std::string::npos || dash2 - dash1 - 1 > 10 || !AllDigits(entry, dash1 + 1, dash2)) return false;
    unsigned long long pid = 0;
    for (size_t i = dash1 + 1; i < dash2; ++i) pid = pid * 10 + unsigned(entry[i] - '0');
    if (pid == 0 || pid > unsigned(INT_MAX)) return false;
    for (int r = 0; r < 3; ++r) {
        const std::string tail = std::string(".") + kRoles[r];
        // Leaves room for the leading dot and at least one character of prefix, and keeps the
        // subtractions below from wrapping.
        if (dash1 < tail.size() + 2) continue;
        if (entry.compare(dash1 - tail.size(), tail.size(), tail) != 0) continue;
        out.entry = entry;
        out.prefix = entry.substr(1, dash1 - tail.size() - 1);
        out.role = Role(r);
        out.pid = pid_t(pid);
        return true;
    }
    return false;
}

// lstat looks at the entry itself, so a link to a folder does not count as one.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    (void)::remove(path);
    // Returning 0 lets the walk go on after an entry that could not be removed; RemoveTree
    // therefore reports nothing, and callers that care check with Exists.
    return 0;
}

// Removes a folder and everything in it; links are removed, never followed.
void RemoveTree(const std::string& path)
{
    if (path.empty() || !Exists(path)) return;
    // FTW_DEPTH visits the contents before their folder, which must be empty to be removed.
    // FTW_PHYS keeps the walk from following links, and 16 limits the descriptors it holds open.
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool SyncPath(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // EINVAL means that the file system cannot sync a folder, which is not treated as a failed
    // save.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

void ReachStep(int step)
{
    // The hook is loaded once, so one that is cleared at the same moment cannot turn null between
    // the test and the call.
    if (void (*hook)(int) = s_StepHook.load()) hook(step);
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    // EINVAL and ENOSYS say that the file system or kernel lacks the no-replace flag; any other
    // error is final. The plain rename would replace an empty folder, hence the check for an
    // existing entry, which sets EEXIST so that callers see the same reason either way.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

CSafeFolder::~CSafeFolder()
{
    Abort();
}

void CSafeFolder::SetStepHook(void (*hook)(int step))
{
    s_StepHook.store(hook);
}

void CSafeFolder::UseExchange(bool use)
{
    s_UseExchange.store(use);
}

// Works in two passes: the first groups the leftovers of ended processes by target prefix, the
// second fills a missing target from its group and clears away the rest. Entries of running
// processes are skipped, as their save may still need them.
int CSafeFolder::Recover(const std::string& dir, const std::string& name, std::vector<std::string>* done)
{
    const std::string folder = dir.empty() ? std::string(".") : dir;
    DIR* d = opendir(folder.c_str());
    if (!d) return 0;
    std::map<std::string, std::vector<Leftover>> byPrefix;
    const std::string wanted = name.substr(0, kNameKept);
    while (const dirent* e = readdir(d)) {
        Leftover l;
        if (!ParseLeftover(e->d_name, l)) continue;
        if (!name.empty() && l.prefix != wanted) continue;
        if (ProcessRuns(l.pid) || !IsFolder(Join(folder, l.entry))) continue;
        byPrefix[l.prefix].push_back(l);
    }
    closedir(d);

    int count = 0;
    for (auto& group : byPrefix) {
        // A shortened name no longer tells the target.
        const std::string targetName = !name.empty() ? name : group.first;
        if (name.empty() && group.first.size() >= kNameKept) continue;
        const std::string target = Join(folder, targetName);
        auto say = [&](const Leftover& l, const std::string& what) {
            if (done) done->push_back("A killed save of " + target + " left " + Join(folder, l.entry) + "; " + what);
        };
        // The entry that was put back, if any. It stops the search after the first success, and
        // the loop that removes the group passes over it.
        std::string restored;
        if (!Exists(target)) {
            // The old folder first: the user last saw it whole. A ready one
            // was written and synced completely; a new one may be half.
            for (Role want : {Role_Old, Role_Ready}) {
                for (const Leftover& l : group.second) {
                    if (l.role != want || !restored.empty()) continue;
                    if (RenameNoReplace(Join(folder, l.entry), target)) {
                        restored = l.entry;
                        ++count;
                        say(l, "it was renamed to " + target + ".");
                    }
                }
            }
        }
        for (const Leftover& l : group.second) {
            if (l.entry == restored) continue;
            const std::string path = Join(folder, l.entry);
            RemoveTree(path);
            ++count;
            say(l, Exists(path) ? "it could not be removed." : "it was removed.");
        }
    }
    if (count > 0) SyncPath(folder);
    return count;
}

// Takes the error as a number because callers clean up first, which may change errno. It returns
// false so that a caller can report and leave in one statement.
bool CSafeFolder::Fail(const std::string& what, int err)
{
    m_Reason = std::strerror(err);
    m_Error = what + ": " + m_Reason;
    return false;
}

bool CSafeFolder::Open(const std::string& target)
{
    Abort();
    m_Error.clear();
    m_Reason.clear();
    m_Target = target;
    while (m_Target.size() > 1 && m_Target.back() == '/') m_Target.pop_back();
    const std::string dir = SavePathDir(m_Target), name = SavePathName(m_Target);
    if (name.empty() || name == "." || name == "..") return Fail(m_Target, EINVAL);
    // Runs before the target is examined, so that an old folder left aside by a killed save is
    // back in place and its permissions are the ones read below.
    Recover(dir, name);

    struct stat st;
    m_bKeepMode = false;
    if (lstat(m_Target.c_str(), &st) == 0) {
        // Since lstat does not follow links, a link to a folder is refused here as well, unlike in
        // CSafeFile, which follows it.
        if (!S_ISDIR(st.st_mode)) return Fail(m_Target, ENOTDIR);
        // Only noted here and applied in Commit: permissions without the write bit would keep the
        // caller from filling the folder.
        m_Mode = st.st_mode & 07777;
        m_bKeepMode = true;
    }

    // The journal names the target while the save runs.
    m_Journal = CSaveJournal::Note(CSaveJournal::Kind_FolderSave, m_Target);

    std::string stage;
    if (MakeUnderOwnName(Join(dir, SideStem(name, Role_New)), std::string(),
                         [](const std::string& s) { return ::mkdir(s.c_str(), 0777); }, &stage) == 0) {
        m_Stage = stage;
        return true;
    }
    // Saved before the journal entry is dropped, which may change errno.
    const int err = errno;
    CSaveJournal::Drop(m_Journal);
    // Every name taken: the target's save cannot be made.
    return Fail(err == EEXIST ? m_Target : stage, err);
}

// Moves the folder through its names in order: new, then ready, then the target's. m_Stage follows
// each rename until the folder is in place, so that Abort removes the right one on failure and
// finds nothing to remove after success.
bool CSafeFolder::Commit()
{
    if (m_Stage.empty()) return Fail(m_Target.empty() ? std::string("(no folder)") : m_Target, EBADF);
    const std::string dir = SavePathDir(m_Target), name = SavePathName(m_Target);
    if (!SyncPath(m_Stage)) {
        // Here and below the error is kept before Abort, whose file calls would overwrite errno.
        const int err = errno;
        Abort();
        return Fail(m_Target, err);
    }
    // A folder that replaces another gets its permissions.
    if (m_bKeepMode) (void)::chmod(m_Stage.c_str(), mode_t(m_Mode));
    const std::string ready = Join(dir, OwnName(SideStem(name, Role_Ready)));
    // The new name tells Recover that the folder is complete, so it must not be given before the
    // sync above has succeeded.
    if (::rename(m_Stage.c_str(), ready.c_str()) != 0) {
        const int err = errno;
        Abort();
        return Fail(m_Target, err);
    }
    m_Stage = ready;
    ReachStep(Step_Ready);

    if (!Exists(m_Target)) {
        // Fails with EEXIST if something has appeared under the target's name since the check,
        // rather than replacing it.
        if (!RenameNoReplace(ready, m_Target)) {
            const int err = errno;
            Abort();
            return Fail(m_Target, err);
        }
        m_Stage.clear();
        ReachStep(Step_InPlace);
        SyncPath(dir);
        CSaveJournal::Drop(m_Journal);
        return true;
    }

    // The new folder and the old swap places in one step where the file
    // system can; the old one then goes.
    if (s_UseExchange.load() &&
        renameat2(AT_FDCWD, ready.c_str(), AT_FDCWD, m_Target.c_str(), RENAME_EXCHANGE) == 0) {
        ReachStep(Step_InPlace);
        // The parent folder is synced before the old content is deleted, so the swap is sent to
        // disk ahead of the removal. The two-rename road below keeps the same order.
        SyncPath(dir);
        // After the exchange the name in ready belongs to the old folder, so this removes the
        // replaced content and not the new one.
        RemoveTree(ready);
        m_Stage.clear();
        CSaveJournal::Drop(m_Journal);
        return true;
    }

    // Else the old folder moves aside and the new one in; in between the
    // target's name shows nothing, which Recover puts right.
    const std::string old = Join(dir, OwnName(SideStem(name, Role_Old)));
    if (::rename(m_Target.c_str(), old.c_str()) != 0) {
        const int err = errno;
        Abort();
        return Fail(m_Target, err);
    }
    ReachStep(Step_OldAside);
    if (!RenameNoReplace(ready, m_Target)) {
        // Taken before the old folder is moved back, since that rename may set errno too. The move
        // back comes before Abort, so the target's name is filled again before the new folder is
        // deleted.
        const int err = errno;
        (void)RenameNoReplace(old, m_Target);
        Abort();
        return Fail(m_Target, err);
    }
    m_Stage.clear();
    ReachStep(Step_InPlace);
    SyncPath(dir);
    RemoveTree(old);
    CSaveJournal::Drop(m_Journal);
    return true;
}

void CSafeFolder::Abort()
{
    // m_Stage is empty before Open and after a successful Commit, so the destructor's call then
    // leaves the saved target alone.
    if (!m_Stage.empty()) {
        RemoveTree(m_Stage);
        m_Stage.clear();
    }
    CSaveJournal::Drop(m_Journal);
}

// ---- Work folders ------------------------------------------------------

bool IsPrivateFolder(int fd, std::string* why)
{
    // Checks the open descriptor and not a path, so the answer holds for the very folder the
    // caller goes on to use. Reading by others is allowed: mode 0755 passes, while 0775 fails on
    // the group's write bit.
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
    // The result is ignored because an entry that already exists is no error; the open and the
    // check that follow decide whether it will do.
    if (make) (void)mkdirat(dirFd, name.c_str(), 0700);
    // With O_NOFOLLOW a link under this name makes the open fail. The fstatat below only words the
    // reason and has no say in the result.
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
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
    // AT_FDCWD makes a relative path count from the current folder; an absolute path ignores it.
    return OpenPrivateFolderAt(AT_FDCWD, path, make, why);
}

namespace {

// Six characters as mkdtemp puts in a name.
std::string RandomSuffix()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive and sizeof counts the closing zero: 63 bytes hold 62 characters,
    // so the highest index is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string s(6, ' ');
    for (char& c : s) c = kChars[pick(random)];
    return s;
}

std::atomic<void (*)(const std::string&)> s_ClaimHook{nullptr};

}  // namespace

// Tries the name asked for, then earlier substitutes, then a fresh one. Only the first try
// receives why, so after a success under another name it still tells what was wrong with the
// first. name changes only when a substitute is chosen.
int ClaimPrivateFolderAt(int dirFd, std::string& name, std::string* why)
{
    const int fd = OpenPrivateFolderAt(dirFd, name, true, why);
    if (fd >= 0) return fd;
    // One that an earlier start made in the same place serves again, so
    // that a name taken for good does not cost a folder every start; it is
    // used only while it is still the program's own.
    const std::string stem = name + "-";
    // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and
    // the caller's dirFd stays open.
    const int listFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr) {
        // The duplicate shares its read position with dirFd, so an earlier listing through either
        // would otherwise leave this one starting at the end.
        rewinddir(d);
        std::vector<std::string> earlier;
        while (const dirent* e = readdir(d)) {
            const std::string entry = e->d_name;
            // For "work" the stem is "work-", so only names of 11 characters such as "work-a1B2c3"
            // qualify.
            if (entry.size() == stem.size() + 6 && entry.compare(0, stem.size(), stem) == 0) earlier.push_back(entry);
        }
        closedir(d);
        // readdir gives no fixed order; sorting makes each start settle on the same folder while
        // it remains usable.
        std::sort(earlier.begin(), earlier.end());
        for (const std::string& entry : earlier) {
            const int again = OpenPrivateFolderAt(dirFd, entry, false);
            if (again >= 0) {
                name = entry;
                return again;
            }
        }
    } else if (listFd >= 0) {
        // When fdopendir fails it does not take over the duplicate, which must then be closed
        // here.
        close(listFd);
    }
    std::string fresh;
    if (MakeUnderFreshName([&] { return stem + RandomSuffix(); },
                           [dirFd](const std::string& n) { return mkdirat(dirFd, n.c_str(), 0700); }, &fresh) != 0)
        return -1;
    name = fresh;
    // Even a folder just made goes through the full check, since the entry could have been
    // exchanged between making and opening it.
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
    // The root is left out when joining, so that "/" and "work-a1B2c3" give "/work-a1B2c3" and not
    // a doubled slash. An unchanged name leaves path as the caller wrote it, apart from trailing
    // slashes.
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

void CWorkFolder::ReleaseLocked()
{
    // The caller must hold m_Mutex. Descriptors handed out earlier are duplicates, so they stay
    // usable after these two are closed.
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

// The parent's descriptor and the name are kept even when the claim itself fails, so a later Open
// can try again in the same parent.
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

// Holds this folder's lock while parent.Open takes the parent's, so locks go from child to parent.
// A folder must never be its own ancestor, or it would wait for itself. m_ParentFd stays -1 here,
// because the parent is asked for a descriptor each time.
int CWorkFolder::Claim(CWorkFolder& parent, const std::string& name, bool replace, std::string* why)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReleaseLocked();
    m_pParent = &parent;
    m_Name = name;
    m_bReplace = replace;
    const int parentFd = parent.Open(why);
    if (parentFd < 0) return -1;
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
        // A removed folder can still be open, but its link count is then 0. The caller gets a
        // duplicate, so closing it does not end this object's hold.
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
        // Asking the parent to open itself makes a missing parent again first, and so on up the
        // chain.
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

// The caller must hold m_Mutex and have m_Fd closed, as it is overwritten here without being
// closed.
int CWorkFolder::ClaimInLocked(int parentFd, const std::string& parentPath, std::string* why)
{
    if (void (*hook)(const std::string&) = s_ClaimHook.load()) hook(parentPath);
    // Starts from the name asked for and not from the substitute used last, so the wanted name is
    // taken again once it is free; m_Path records the one that served.
    std::string name = m_Name;
    const int fd = m_bReplace ? ClaimPrivateFolderAt(parentFd, name, why) : OpenPrivateFolderAt(parentFd, name, true, why);
    if (fd < 0) return -1;
    m_Fd = fd;
    m_Path = (parentPath == "/" ? std::string() : parentPath) + "/" + name;
    return fcntl(m_Fd, F_DUPFD_CLOEXEC, 0);
}
