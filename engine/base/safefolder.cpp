// The safe folder writer: a hidden folder beside the target, synced and
// then put in the target's place.
#include "base/safefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "base/regularfile.h"
#include "base/safefile.h"

namespace {

// Longest part of the target's name kept in the names beside it.
constexpr size_t kNameKept = 200;

const char* const kRoles[] = {"new", "ready", "old"};
enum Role { Role_New = 0, Role_Ready = 1, Role_Old = 2 };

std::atomic<unsigned> s_Counter{0};
std::atomic<bool> s_UseExchange{true};
std::atomic<void (*)(int)> s_StepHook{nullptr};

std::string Join(const std::string& dir, const std::string& name)
{
    return (dir.empty() ? std::string(".") : dir) + "/" + name;
}

std::string SideName(const std::string& name, Role role, unsigned count)
{
    return "." + name.substr(0, kNameKept) + "." + kRoles[role] + "-" + std::to_string(unsigned(getpid())) + "-" +
           std::to_string(count % 100000u);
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

bool IsAlive(pid_t pid)
{
    return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM;
}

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

// Moves from into the free name to; false with errno when to exists.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// The longest journal a save writes: a path of at most PATH_MAX - 1 bytes
// and its line feed.
constexpr size_t kJournalMax = PATH_MAX;

// Reads the target a journal notes. False, with why, when the journal is
// nothing a save wrote: no regular file (a FIFO would block the open and
// every read, a device may never end), longer than a path and its line
// feed, or a line that names no folder as a save does. At most
// kJournalMax + 1 bytes are read.
bool ReadJournal(const std::string& path, std::string& target, std::string& why)
{
    bool notRegular = false;
    const int fd = OpenRegularFile(path, &notRegular);
    if (fd < 0 && !notRegular && errno == ENOENT) {
        why.clear();  // gone meanwhile
        return false;
    }
    if (fd < 0) {
        why = notRegular ? std::string("it is not a regular file")
                         : std::string("it cannot be read: ") + std::strerror(errno);
        return false;
    }
    std::string bytes(kJournalMax + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::string("it cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (got > kJournalMax) {
        why = "it is longer than a path";
        return false;
    }
    if (bytes.empty() || bytes.back() != '\n' || bytes.find('\n') != bytes.size() - 1) {
        why = "it does not hold one whole line";
        return false;
    }
    bytes.pop_back();
    if (!IsJournalTarget(bytes)) {
        why = "its line names no folder as a save does";
        return false;
    }
    target = bytes;
    return true;
}

}  // namespace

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

void CSafeFolder::SetJournalDir(const std::string& dir)
{
    CSafeFile::SetJournalDir(dir);
}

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
        if (IsAlive(l.pid) || !IsFolder(Join(folder, l.entry))) continue;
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

int CSafeFolder::RecoverJournal(std::vector<std::string>* setAside, std::vector<std::string>* recovered)
{
    const std::string dir = CSafeFile::JournalDir();
    if (dir.empty()) return 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    // Journals of folder saves ("foldersave-" + pid + "-" + count +
    // ".journal") and of file saves ("filesave-" and the same).
    std::vector<std::pair<std::string, bool>> journals;  // path, of a folder save
    while (const dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        const std::string tail = ".journal";
        for (const std::string head : {"foldersave-", "filesave-"}) {
            if (entry.size() <= head.size() + tail.size() || entry.compare(0, head.size(), head) != 0 ||
                entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            const size_t dash = entry.find('-', head.size());
            if (dash == std::string::npos || !AllDigits(entry, head.size(), dash)) continue;
            const long long pid = std::atoll(entry.substr(head.size(), dash - head.size()).c_str());
            if (pid <= 0 || pid > INT_MAX || IsAlive(pid_t(pid))) continue;
            journals.emplace_back(Join(dir, entry), head[1] == 'o');
        }
    }
    closedir(d);
    int count = 0;
    for (const auto& journal : journals) {
        const std::string& j = journal.first;
        std::string target, why;
        if (ReadJournal(j, target, why)) {
            if (journal.second) {
                Recover(SavePathDir(target), SavePathName(target), recovered);
            } else if (CSafeFile::RemoveLeftovers(SavePathDir(target), SavePathName(target)) > 0 && recovered) {
                recovered->push_back("A killed save of " + target + " left its temporary file beside it; it was removed.");
            }
            ++count;
            ::unlink(j.c_str());
            continue;
        }
        // A file save killed before it noted its target left it empty.
        struct stat st;
        if (!journal.second && lstat(j.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
            ::unlink(j.c_str());
            continue;
        }
        if (why.empty()) continue;
        // Not one of ours: no folder is touched, and the journal itself
        // moves out of the way under a name no start reads again.
        const std::string aside = j + ".damaged";
        const bool moved = RenameNoReplace(j, aside);
        if (setAside)
            setAside->push_back("The save journal " + j + " was not used (" + why + "); " +
                                (moved ? "it is kept as " + aside + "." : "it was left as it is."));
    }
    return count;
}

bool CSafeFolder::Fail(const std::string& what, int err)
{
    m_Reason = std::strerror(err);
    m_Error = what + ": " + m_Reason;
    return false;
}

void CSafeFolder::RemoveJournal()
{
    if (m_Journal.empty()) return;
    ::unlink(m_Journal.c_str());
    m_Journal.clear();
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
    const std::string journalDir = CSafeFile::JournalDir();
    if (!journalDir.empty() && IsJournalTarget(m_Target)) {
        const std::string journal = Join(journalDir, "foldersave-" + std::to_string(unsigned(getpid())) + "-" +
                                                         std::to_string(s_Counter.fetch_add(1) % 100000u) +
                                                         ".journal");
        CSafeFile out;
        if (out.Open(journal)) {
            const bool ok = std::fputs((m_Target + "\n").c_str(), out.File()) >= 0;
            if (out.Commit(!ok)) m_Journal = journal;
        }
    }

    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string stage = Join(dir, SideName(name, Role_New, s_Counter.fetch_add(1)));
        if (::mkdir(stage.c_str(), 0777) == 0) {
            m_Stage = stage;
            return true;
        }
        if (errno != EEXIST) {
            const int err = errno;
            RemoveJournal();
            return Fail(stage, err);
        }
    }
    RemoveJournal();
    return Fail(m_Target, EEXIST);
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
    const std::string ready = Join(dir, SideName(name, Role_Ready, s_Counter.fetch_add(1)));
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
        RemoveJournal();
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
        RemoveJournal();
        return true;
    }

    // Else the old folder moves aside and the new one in; in between the
    // target's name shows nothing, which Recover puts right.
    const std::string old = Join(dir, SideName(name, Role_Old, s_Counter.fetch_add(1)));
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
    RemoveJournal();
    return true;
}

void CSafeFolder::Abort()
{
    if (!m_Stage.empty()) {
        RemoveTree(m_Stage);
        m_Stage.clear();
    }
    RemoveJournal();
}
