// The safe folder writer: a hidden folder beside the target, synced and
// then put in the target's place.
#include "files/safefolder.h"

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
#include <vector>

#include "files/freshname.h"
#include "files/safefile.h"
#include "files/savenote.h"

namespace {

// Longest part of the target's name kept in the names beside it.
constexpr size_t kNameKept = 200;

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
    return "." + name.substr(0, kNameKept) + "." + kRoles[role] + "-";
}

// A name that a save left beside its target: "." + prefix + "." + role +
// "-" + pid + "-" + count.
struct Leftover {
    std::string entry;
    std::string prefix;
    Role role = Role_New;
    pid_t pid = 0;
};

bool ParseLeftover(const std::string& entry, Leftover& out)
{
    if (entry.size() < 8 || entry[0] != '.') return false;
    size_t stem = 0;
    const long pid = OwnNameWriter(entry, 0, &stem);
    // The stem ends in "." + role + "-".
    if (pid == 0 || entry[stem - 1] != '-') return false;
    const size_t dash = stem - 1;
    for (int r = 0; r < 3; ++r) {
        const std::string tail = std::string(".") + kRoles[r];
        if (dash < tail.size() + 2) continue;
        if (entry.compare(dash - tail.size(), tail.size(), tail) != 0) continue;
        out.entry = entry;
        out.prefix = entry.substr(1, dash - tail.size() - 1);
        out.role = Role(r);
        out.pid = pid_t(pid);
        return true;
    }
    return false;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The same for the entry name of the open folder dirFd.
bool IsFolderAt(int dirFd, const std::string& name)
{
    struct stat st;
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool ExistsAt(int dirFd, const std::string& name)
{
    struct stat st;
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Moves the entry from of the open folder fromFd into the free name to of
// toFd, never over an entry there: false with errno (EEXIST when to
// exists).
bool RenameNoReplaceAt(int fromFd, const std::string& from, int toFd, const std::string& to)
{
    if (renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (ExistsAt(toFd, to)) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0;
}

// Removes the entry name of the open folder dirFd, a folder with everything
// in it; each folder is opened without following a link, and links are
// removed, never followed.
void RemoveTreeAt(int dirFd, const std::string& name)
{
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        (void)unlinkat(dirFd, name.c_str(), 0);
        return;
    }
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        std::vector<std::string> entries;
        const int listFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr) {
            while (const dirent* e = readdir(d)) {
                const std::string entry = e->d_name;
                if (entry != "." && entry != "..") entries.push_back(entry);
            }
            closedir(d);
        } else if (listFd >= 0) {
            ::close(listFd);
        }
        for (const std::string& entry : entries) RemoveTreeAt(fd, entry);
        ::close(fd);
    }
    (void)unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    (void)::remove(path);
    return 0;
}

// Removes a folder and everything in it; links are removed, never followed.
void RemoveTree(const std::string& path)
{
    if (path.empty() || !Exists(path)) return;
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool SyncPath(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

void ReachStep(int step)
{
    if (void (*hook)(int) = s_StepHook.load()) hook(step);
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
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

int CSafeFolder::Recover(const std::string& dir, const std::string& name, std::vector<std::string>* done)
{
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int count = RecoverAt(fd, dir, name, 0, done);
    ::close(fd);
    return count;
}

int CSafeFolder::RecoverAt(int dirFd, const std::string& dir, const std::string& name, long writer,
                           std::vector<std::string>* done)
{
    const std::string folder = dir.empty() ? std::string(".") : dir;
    const int listFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        return 0;
    }
    rewinddir(d);
    std::map<std::string, std::vector<Leftover>> byPrefix;
    const std::string wanted = name.substr(0, kNameKept);
    while (const dirent* e = readdir(d)) {
        Leftover l;
        if (!ParseLeftover(e->d_name, l)) continue;
        if (!name.empty() && l.prefix != wanted) continue;
        if ((writer != 0 && l.pid != writer) || ProcessRuns(l.pid) || !IsFolderAt(dirFd, l.entry)) continue;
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
        std::string restored;
        if (!ExistsAt(dirFd, targetName)) {
            // The old folder first: the user last saw it whole. A ready one
            // was written and synced completely; a new one may be half.
            for (Role want : {Role_Old, Role_Ready}) {
                for (const Leftover& l : group.second) {
                    if (l.role != want || !restored.empty()) continue;
                    if (RenameNoReplaceAt(dirFd, l.entry, dirFd, targetName)) {
                        restored = l.entry;
                        ++count;
                        say(l, "it was renamed to " + target + ".");
                    }
                }
            }
        }
        for (const Leftover& l : group.second) {
            if (l.entry == restored) continue;
            RemoveTreeAt(dirFd, l.entry);
            ++count;
            say(l, ExistsAt(dirFd, l.entry) ? "it could not be removed." : "it was removed.");
        }
    }
    if (count > 0) (void)fsync(dirFd);
    return count;
}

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
    Recover(dir, name);

    struct stat st;
    m_bKeepMode = false;
    if (lstat(m_Target.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return Fail(m_Target, ENOTDIR);
        m_Mode = st.st_mode & 07777;
        m_bKeepMode = true;
    }

    // The journal names the target while the save runs.
    m_Journal = CSaveNoter::NoteSave(SaveKind_Folder, m_Target);

    std::string stage;
    if (MakeUnderOwnName(Join(dir, SideStem(name, Role_New)), std::string(),
                         [](const std::string& s) { return ::mkdir(s.c_str(), 0777); }, &stage) == 0) {
        m_Stage = stage;
        return true;
    }
    const int err = errno;
    CSaveNoter::DropNote(m_Journal);
    // Every name taken: the target's save cannot be made.
    return Fail(err == EEXIST ? m_Target : stage, err);
}

bool CSafeFolder::Commit()
{
    if (m_Stage.empty()) return Fail(m_Target.empty() ? std::string("(no folder)") : m_Target, EBADF);
    const std::string dir = SavePathDir(m_Target), name = SavePathName(m_Target);
    if (!SyncPath(m_Stage)) {
        const int err = errno;
        Abort();
        return Fail(m_Target, err);
    }
    // A folder that replaces another gets its permissions.
    if (m_bKeepMode) (void)::chmod(m_Stage.c_str(), mode_t(m_Mode));
    const std::string ready = Join(dir, OwnName(SideStem(name, Role_Ready)));
    if (::rename(m_Stage.c_str(), ready.c_str()) != 0) {
        const int err = errno;
        Abort();
        return Fail(m_Target, err);
    }
    m_Stage = ready;
    ReachStep(Step_Ready);

    if (!Exists(m_Target)) {
        if (!RenameNoReplace(ready, m_Target)) {
            const int err = errno;
            Abort();
            return Fail(m_Target, err);
        }
        m_Stage.clear();
        ReachStep(Step_InPlace);
        SyncPath(dir);
        CSaveNoter::DropNote(m_Journal);
        return true;
    }

    // The new folder and the old swap places in one step where the file
    // system can; the old one then goes.
    if (s_UseExchange.load() &&
        renameat2(AT_FDCWD, ready.c_str(), AT_FDCWD, m_Target.c_str(), RENAME_EXCHANGE) == 0) {
        ReachStep(Step_InPlace);
        SyncPath(dir);
        RemoveTree(ready);
        m_Stage.clear();
        CSaveNoter::DropNote(m_Journal);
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
        const int err = errno;
        (void)RenameNoReplace(old, m_Target);
        Abort();
        return Fail(m_Target, err);
    }
    m_Stage.clear();
    ReachStep(Step_InPlace);
    SyncPath(dir);
    RemoveTree(old);
    CSaveNoter::DropNote(m_Journal);
    return true;
}

void CSafeFolder::Abort()
{
    if (!m_Stage.empty()) {
        RemoveTree(m_Stage);
        m_Stage.clear();
    }
    CSaveNoter::DropNote(m_Journal);
}
