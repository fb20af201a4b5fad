// The save journal: notes of running saves and the recovery of what killed
// ones left.
#include "files/savejournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "files/freshname.h"
#include "files/regularfile.h"
#include "files/safefile.h"
#include "files/safefolder.h"

namespace {

// What tells the kinds apart, in the order of SaveKind.
struct KindInfo {
    SaveKind kind;
    const char* head;  // of the journal file's name
};
const KindInfo kKinds[] = {
    {SaveKind_File, "filesave-"},
    {SaveKind_Folder, "foldersave-"},
};
const char kTail[] = ".journal";

std::mutex s_DirMutex;
std::string s_Dir;

// The journal as the saves see it.
class JournalNoter : public CSaveNoter {
public:
    std::string Note(SaveKind kind, const std::string& target) override { return CSaveJournal::Note(kind, target); }
    void Drop(const std::string& note) override
    {
        std::string journal = note;
        CSaveJournal::Drop(journal);
    }
};
JournalNoter s_Noter;

std::string Join(const std::string& dir, const std::string& name)
{
    return (dir.empty() ? std::string(".") : dir) + "/" + name;
}

// The target with its folder's path as the system resolves it, links
// followed, so that recovery can reach the folder without following any:
// one that became a link since is not the folder the save wrote in. The
// target as given when that path is none a journal can name.
std::string ResolvedTarget(const std::string& target)
{
    char* real = ::realpath(SavePathDir(target).c_str(), nullptr);
    if (!real) return target;
    const std::string dir = real;
    std::free(real);
    const std::string resolved = (dir == "/" ? std::string() : dir) + "/" + SavePathName(target);
    return IsJournalTarget(resolved) ? resolved : target;
}

// A file save's note, straight into a new file of its own.
std::string NoteFileSave(const std::string& dir, const std::string& target)
{
    const std::string line = ResolvedTarget(target) + "\n";
    std::string path;
    const int fd = MakeUnderOwnName(
        dir + "/" + kKinds[SaveKind_File].head, kTail,
        [](const std::string& p) { return open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); },
        &path);
    if (fd < 0) return std::string();
    const bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (::close(fd) != 0 || !ok) {
        unlink(path.c_str());
        return std::string();
    }
    return path;
}

// A folder save's note, written whole through a safe file.
std::string NoteFolderSave(const std::string& dir, const std::string& target)
{
    const std::string path = OwnName(dir + "/" + kKinds[SaveKind_Folder].head, kTail);
    const std::string line = ResolvedTarget(target) + "\n";
    return CSafeFile::WriteWhole(path, line.data(), line.size()) ? path : std::string();
}

// The longest journal a save writes: a path of at most PATH_MAX - 1 bytes
// and its line feed.
constexpr size_t kJournalMax = PATH_MAX;

// Reads the target a journal notes. False, with why, when the journal is
// nothing a save wrote: no regular file (a FIFO would block the open and
// every read, a device may never end), longer than a path and its line
// feed, or a line that names no target as a save does. At most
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

// A journal file of a process that no longer runs.
struct Journal {
    std::string path;
    SaveKind kind;
    long pid;  // of the save's process
};

// The journal of a dead process that entry names, if it names one:
// head + pid + "-" + count + tail.
bool ParseJournalName(const std::string& entry, SaveKind& kind, long& writer)
{
    const size_t tail = sizeof kTail - 1;
    if (entry.size() <= tail || entry.compare(entry.size() - tail, tail, kTail) != 0) return false;
    size_t stem = 0;
    const long pid = OwnNameWriter(entry, tail, &stem);
    if (pid == 0) return false;
    for (const KindInfo& k : kKinds) {
        if (entry.compare(0, stem, k.head) != 0) continue;
        if (ProcessRuns(pid)) return false;
        kind = k.kind;
        writer = pid;
        return true;
    }
    return false;
}

// The folder at the absolute path dir, reached from the root without
// following any link; -1 when a link or no folder is on the way.
int OpenFolderFollowingNoLink(const std::string& dir)
{
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t from = 1;
    while (fd >= 0 && from < dir.size()) {
        size_t to = dir.find('/', from);
        if (to == std::string::npos) to = dir.size();
        if (to > from) {
            const int next =
                ::openat(fd, dir.substr(from, to - from).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        from = to + 1;
    }
    return fd;
}

// Removes the temporaries that the killed file save of target, by the
// process writer, left beside it; a line each.
void RemoveFileSaveLeftovers(const std::string& target, long writer, std::vector<std::string>* recovered)
{
    const std::string dir = SavePathDir(target);
    const int fd = OpenFolderFollowingNoLink(dir);
    if (fd < 0) return;
    std::vector<std::string> removed;
    CSafeFile::RemoveLeftoversAt(fd, SavePathName(target), writer, &removed);
    ::close(fd);
    if (!recovered) return;
    std::sort(removed.begin(), removed.end());
    for (const std::string& entry : removed)
        recovered->push_back("A killed save of " + target + " left its temporary file " + Join(dir, entry) +
                             "; it was removed.");
}

// Puts right what the killed folder save of target, by the process writer,
// left beside it; a line each.
void RecoverFolderSave(const std::string& target, long writer, std::vector<std::string>* recovered)
{
    const std::string dir = SavePathDir(target);
    const int fd = OpenFolderFollowingNoLink(dir);
    if (fd < 0) return;
    CSafeFolder::RecoverAt(fd, dir, SavePathName(target), writer, recovered);
    ::close(fd);
}

// Puts right what the killed save a journal names left beside its target.
void RecoverTarget(const Journal& journal, const std::string& target, std::vector<std::string>* recovered)
{
    switch (journal.kind) {
    case SaveKind_Folder:
        RecoverFolderSave(target, journal.pid, recovered);
        break;
    case SaveKind_File:
        RemoveFileSaveLeftovers(target, journal.pid, recovered);
        break;
    }
}

}  // namespace

void CSaveJournal::SetDir(const std::string& dir)
{
    {
        std::lock_guard<std::mutex> lock(s_DirMutex);
        s_Dir = dir;
    }
    CSaveNoter::Set(&s_Noter);
}

std::string CSaveJournal::Dir()
{
    std::lock_guard<std::mutex> lock(s_DirMutex);
    return s_Dir;
}

std::string CSaveJournal::Note(SaveKind kind, const std::string& target)
{
    const std::string dir = Dir();
    if (dir.empty() || !IsJournalTarget(target)) return std::string();
    switch (kind) {
    case SaveKind_File:
        // Not a save into the journal folder itself.
        return SavePathDir(target) == dir ? std::string() : NoteFileSave(dir, target);
    case SaveKind_Folder:
        return NoteFolderSave(dir, target);
    }
    return std::string();
}

void CSaveJournal::Drop(std::string& journal)
{
    if (journal.empty()) return;
    ::unlink(journal.c_str());
    journal.clear();
}

int CSaveJournal::Recover(std::vector<std::string>* setAside, std::vector<std::string>* recovered)
{
    const std::string dir = Dir();
    if (dir.empty()) return 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    std::vector<Journal> journals;
    while (const dirent* e = readdir(d)) {
        Journal j;
        if (ParseJournalName(e->d_name, j.kind, j.pid)) {
            j.path = Join(dir, e->d_name);
            journals.push_back(j);
        }
    }
    closedir(d);
    int count = 0;
    for (const Journal& journal : journals) {
        const std::string& j = journal.path;
        std::string target, why;
        if (ReadJournal(j, target, why)) {
            RecoverTarget(journal, target, recovered);
            ++count;
            ::unlink(j.c_str());
            continue;
        }
        // A file save killed before it noted its target left it empty.
        struct stat st;
        if (journal.kind == SaveKind_File && lstat(j.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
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

bool IsJournalTarget(const std::string& target)
{
    if (target.size() < 2 || target.size() >= PATH_MAX || target[0] != '/' || target.back() == '/') return false;
    if (target.find('\0') != std::string::npos || target.find('\n') != std::string::npos) return false;
    size_t from = 1;
    while (from <= target.size()) {
        size_t to = target.find('/', from);
        if (to == std::string::npos) to = target.size();
        const std::string part = target.substr(from, to - from);
        if (part == "." || part == "..") return false;
        from = to + 1;
    }
    return true;
}
