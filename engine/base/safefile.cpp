/*
 * Replaces a single file by way of a temporary beside it. Open resolves links to the real target,
 * sweeps out temporaries of processes that have ended and creates a new one, which the caller
 * fills through File(). Commit then flushes, syncs, closes and renames, while Abort discards.
 * m_File is set while the stream is open and m_Temp while a temporary still has to be renamed or
 * removed, so the destructor can call Abort in any state. The process ID in each temporary's name
 * is what lets the sweep tell an abandoned one from one in use.
 */
#include "base/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Longest part of the target's name kept in the temporary name.
constexpr size_t kNameKept = 200;
// Links followed before a target counts as a loop.
constexpr int kMaxLinks = 40;

std::string DirOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names, following symbolic links (also dangling ones, whose
// target is then created). False when the links loop.
bool FollowLinks(std::string path, std::string& out)
{
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = path;
            return true;
        }
        // Some file systems report a size of 0 for links, so PATH_MAX is used then; the extra byte
        // is not needed as a terminator because n gives the length.
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) {
            out = path;
            return true;
        }
        const std::string link(buf.data(), size_t(n));
        // A relative link counts from the folder that holds the link: /a/b pointing to c/d becomes
        // /a/c/d.
        path = (!link.empty() && link[0] == '/') ? link : DirOf(path) + "/" + link;
    }
    return false;
}

std::atomic<unsigned> s_Counter{0};

// The process that wrote a temporary name "." + name + "." + pid + "-" +
// count, or 0 when the entry is no such name (for the given target name,
// when one is given).
pid_t WriterOf(const std::string& entry, const std::string& name)
{
    if (entry.size() < 5 || entry[0] != '.') return 0;
    const size_t dash = entry.find_last_of('-');
    if (dash == std::string::npos || dash + 1 >= entry.size()) return 0;
    for (size_t i = dash + 1; i < entry.size(); ++i)
        if (entry[i] < '0' || entry[i] > '9') return 0;
    // For ".part.gcode.1234-7" the dash is at 16 and the dot at 11, which gives the four digits
    // 1234 as the process ID and "part.gcode" as the name. Searching from the end lets the name
    // itself hold dots and dashes. The limit of ten digits keeps the sum from overflowing before
    // the INT_MAX check.
    const size_t dot = entry.find_last_of('.', dash);
    if (dot == std::string::npos || dot == 0 || dot + 1 >= dash || dash - dot - 1 > 10) return 0;
    unsigned long long pid = 0;
    for (size_t i = dot + 1; i < dash; ++i) {
        if (entry[i] < '0' || entry[i] > '9') return 0;
        pid = pid * 10 + unsigned(entry[i] - '0');
    }
    if (pid == 0 || pid > unsigned(INT_MAX)) return 0;
    // Open cuts the name to the same length, so a long target name has to be cut here too or its
    // temporaries would not match.
    if (!name.empty() && entry.compare(1, dot - 1, name.substr(0, kNameKept)) != 0) return 0;
    if (name.empty() && dot < 2) return 0;
    return pid_t(pid);
}

// A process that still runs may still be writing its temporary.
bool IsAlive(pid_t pid)
{
    // Signal 0 sends nothing and only tests whether the process exists; EPERM means that it does,
    // but belongs to another user.
    return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

int CSafeFile::RemoveLeftovers(const std::string& dir, const std::string& name)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    // The names are collected first and removed after closedir, so the folder does not change
    // while it is being read.
    std::vector<std::string> gone;
    while (const dirent* e = readdir(d)) {
        const pid_t pid = WriterOf(e->d_name, name);
        if (pid == 0 || IsAlive(pid)) continue;
        gone.push_back(e->d_name);
    }
    closedir(d);
    int removed = 0;
    for (const std::string& entry : gone) {
        const std::string path = (dir.empty() ? "." : dir) + "/" + entry;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

CSafeFile::~CSafeFile()
{
    Abort();
}

bool CSafeFile::Open(const std::string& path)
{
    Abort();
    m_Error.clear();
    if (path.empty()) {
        m_Error = "no file name";
        return false;
    }
    if (!FollowLinks(path, m_Target)) {
        m_Error = path + ": too many symbolic links";
        return false;
    }
    // The umask applies to 0666 for a new file; an existing target's exact bits are set with
    // fchmod instead, which ignores the umask.
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st;
    if (stat(m_Target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            m_Error = m_Target + " exists and is not a regular file; it is not replaced";
            return false;
        }
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    const std::string name = NameOf(m_Target);
    // Temporaries that saves of this target left when they were killed.
    RemoveLeftovers(DirOf(m_Target), name);
    const std::string stem = DirOf(m_Target) + "/." + name.substr(0, kNameKept) + ".";
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        m_Temp = stem + std::to_string(unsigned(getpid())) + "-" + std::to_string(s_Counter.fetch_add(1) % 100000u);
        // O_EXCL refuses any existing entry, a link included, and only that case is worth another
        // count. A replacement starts as 0600, so nobody else can open it before it has the
        // target's permissions.
        fd = open(m_Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode ? 0600 : mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        m_Error = m_Target + ": cannot create a file beside it (" + std::strerror(errno) + ")";
        m_Temp.clear();
        return false;
    }
    if (keepMode) (void)fchmod(fd, mode);
    m_File = fdopen(fd, "wb");
    if (!m_File) {
        close(fd);
        unlink(m_Temp.c_str());
        m_Temp.clear();
        m_Error = m_Target + ": cannot open the temporary file";
        return false;
    }
    return true;
}

bool CSafeFile::Commit(bool failed)
{
    if (!m_File) {
        if (m_Error.empty()) m_Error = "no file is open";
        return false;
    }
    // Each call stands left of "&& ok", so it runs even after an earlier failure and the stream is
    // closed in every case. The sync has to come before the rename, or the new name could reach
    // the disk ahead of the content.
    bool ok = !failed;
    ok = std::fflush(m_File) == 0 && ok;
    ok = fsync(fileno(m_File)) == 0 && ok;
    ok = std::fclose(m_File) == 0 && ok;
    m_File = nullptr;
    if (ok && std::rename(m_Temp.c_str(), m_Target.c_str()) != 0) ok = false;
    if (!ok) {
        if (m_Error.empty()) m_Error = m_Target + ": write error";
        unlink(m_Temp.c_str());
        m_Temp.clear();
        return false;
    }
    m_Temp.clear();
    return true;
}

void CSafeFile::Abort()
{
    if (m_File) {
        std::fclose(m_File);
        m_File = nullptr;
    }
    if (!m_Temp.empty()) {
        unlink(m_Temp.c_str());
        m_Temp.clear();
    }
}
