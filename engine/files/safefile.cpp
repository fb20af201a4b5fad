// The safe writer: temporaries beside the target, renamed over it once
// written and synced.
#include "files/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "files/freshname.h"
#include "files/savenote.h"

namespace {

// Longest part of the target's name kept in the temporary name.
constexpr size_t kNameKept = 200;
// Links followed before a target counts as a loop.
constexpr int kMaxLinks = 40;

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
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) {
            out = path;
            return true;
        }
        const std::string link(buf.data(), size_t(n));
        path = (!link.empty() && link[0] == '/') ? link : SavePathDir(path) + "/" + link;
    }
    return false;
}

// The test hook's bytes left for all saves (-1: no limit) and its error
// number.
std::atomic<long long> s_FailAfter{-1};
std::atomic<int> s_FailErrno{ENOSPC};

// Commits take it around their rename, so that CommitOver's look at the
// target and its rename see no other commit of this process in between.
std::mutex s_RenameMutex;

// Streams of open saves and the descriptors under them.
std::mutex s_StreamsMutex;
std::vector<std::pair<FILE*, int>> s_Streams;

thread_local std::string t_LastFailure;

std::string SystemText(int err)
{
    return std::strerror(err);
}

}  // namespace

std::string SavePathDir(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string SavePathName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the stream of a save writes through: the descriptor, and the first
// error the system gave, kept for the reason of the failed save.
struct SafeFileSink {
    int fd = -1;
    int err = 0;
    int closeErr = 0;
    long long written = 0;
};

namespace {

ssize_t SinkWrite(void* cookie, const char* buf, size_t n)
{
    SafeFileSink* s = static_cast<SafeFileSink*>(cookie);
    size_t done = 0;
    while (done < n && s->err == 0) {
        size_t chunk = n - done;
        long long left = s_FailAfter.load();
        while (left >= 0) {
            const long long take = std::min<long long>(left, static_cast<long long>(chunk));
            if (s_FailAfter.compare_exchange_weak(left, left - take)) {
                chunk = size_t(take);
                break;
            }
        }
        if (chunk == 0) {
            s->err = s_FailErrno.load();
            break;
        }
        const ssize_t w = ::write(s->fd, buf + done, chunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            s->err = errno;
            break;
        }
        if (w == 0) {
            s->err = EIO;
            break;
        }
        done += size_t(w);
        s->written += w;
    }
    if (done < n) errno = s->err;
    // Fewer bytes than asked for mark the stream failed.
    return ssize_t(done);
}

int SinkClose(void* cookie)
{
    SafeFileSink* s = static_cast<SafeFileSink*>(cookie);
    if (s->fd < 0) return 0;
    const int r = ::close(s->fd);
    if (r != 0) s->closeErr = errno;
    s->fd = -1;
    return r == 0 ? 0 : -1;
}

void Register(FILE* f, int fd)
{
    std::lock_guard<std::mutex> lock(s_StreamsMutex);
    s_Streams.emplace_back(f, fd);
}

void Unregister(FILE* f)
{
    std::lock_guard<std::mutex> lock(s_StreamsMutex);
    for (size_t i = 0; i < s_Streams.size(); ++i)
        if (s_Streams[i].first == f) {
            s_Streams[i] = s_Streams.back();
            s_Streams.pop_back();
            return;
        }
}

// The process that wrote a temporary name "." + name + "." + pid + "-" +
// count, or 0 when the entry is no such name (for the given target name,
// when one is given).
pid_t WriterOf(const std::string& entry, const std::string& name)
{
    if (entry.size() < 5 || entry[0] != '.') return 0;
    size_t stem = 0;
    const long pid = OwnNameWriter(entry, 0, &stem);
    // The stem is "." + the target's name + ".", a name of one byte or more.
    if (pid == 0 || stem < 3 || entry[stem - 1] != '.') return 0;
    if (!name.empty() && entry.compare(1, stem - 2, name.substr(0, kNameKept)) != 0) return 0;
    return pid_t(pid);
}

}  // namespace

int CSafeFile::RemoveLeftovers(const std::string& dir, const std::string& name)
{
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int removed = RemoveLeftoversAt(fd, name);
    close(fd);
    return removed;
}

int CSafeFile::RemoveLeftoversAt(int dirFd, const std::string& name, long writer, std::vector<std::string>* removedNames)
{
    const int fd = dup(dirFd);
    if (fd < 0) return 0;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    rewinddir(d);
    std::vector<std::string> gone;
    while (const dirent* e = readdir(d)) {
        const pid_t pid = WriterOf(e->d_name, name);
        // A process that still runs may still be writing its temporary.
        if (pid == 0 || (writer != 0 && pid != writer) || ProcessRuns(pid)) continue;
        gone.push_back(e->d_name);
    }
    closedir(d);
    int removed = 0;
    for (const std::string& entry : gone) {
        struct stat st;
        if (fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            unlinkat(dirFd, entry.c_str(), 0) != 0)
            continue;
        ++removed;
        if (removedNames) removedNames->push_back(entry);
    }
    return removed;
}

CFileVersion CFileVersion::Of(const std::string& path)
{
    CFileVersion v;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return v;
    v.dev = st.st_dev;
    v.ino = st.st_ino;
    v.size = st.st_size;
    v.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return v;
}

CFileVersion CFileVersion::OfDescriptor(int fd)
{
    CFileVersion v;
    struct stat st;
    if (::fstat(fd, &st) != 0) return v;
    v.dev = st.st_dev;
    v.ino = st.st_ino;
    v.size = st.st_size;
    v.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return v;
}

CSafeFile::~CSafeFile()
{
    Abort();
    // A file opened on another thread tells this one why it failed.
    if (!m_Reason.empty()) t_LastFailure = m_Reason;
}

std::string CSafeFile::LastFailure()
{
    return t_LastFailure;
}

void CSafeFile::ClearLastFailure()
{
    t_LastFailure.clear();
}

int CSafeFile::DescriptorOf(FILE* file)
{
    std::lock_guard<std::mutex> lock(s_StreamsMutex);
    for (const auto& s : s_Streams)
        if (s.first == file) return s.second;
    return -1;
}

void CSafeFile::FailWritesAfter(long long bytes, int err)
{
    s_FailErrno.store(err);
    s_FailAfter.store(bytes < 0 ? -1 : bytes);
}

void CSafeFile::Fail(const std::string& reason)
{
    m_Reason = reason;
    m_Error = (m_Target.empty() ? std::string("(no file)") : m_Target) + ": " +
              (reason.empty() ? std::string("not written") : reason);
    if (!reason.empty()) t_LastFailure = reason;
}

bool CSafeFile::Open(const std::string& path)
{
    Abort();
    m_Error.clear();
    m_Reason.clear();
    m_Target.clear();
    m_bSuperseded = false;
    if (path.empty()) {
        Fail("No file name");
        return false;
    }
    if (!FollowLinks(path, m_Target)) {
        m_Target = path;
        Fail(SystemText(ELOOP));
        return false;
    }
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st;
    if (stat(m_Target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            Fail("It exists and is not a regular file; it is not replaced");
            return false;
        }
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    const std::string name = SavePathName(m_Target);
    // Temporaries that saves of this target left when they were killed.
    RemoveLeftovers(SavePathDir(m_Target), name);
    const std::string stem = SavePathDir(m_Target) + "/." + name.substr(0, kNameKept) + ".";
    m_Journal = CSaveNoter::NoteSave(SaveKind_File, m_Target);
    const int fd = MakeUnderOwnName(stem, std::string(), [&](const std::string& temp) {
        return open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keepMode ? 0600 : mode);
    }, &m_Temp);
    if (fd < 0) {
        const int err = errno;
        m_Temp.clear();
        CSaveNoter::DropNote(m_Journal);
        Fail(SystemText(err));
        return false;
    }
    if (keepMode) (void)fchmod(fd, mode);
    SafeFileSink* sink = new SafeFileSink;
    sink->fd = fd;
    cookie_io_functions_t io{};
    io.write = SinkWrite;
    io.close = SinkClose;
    m_File = fopencookie(sink, "wb", io);
    if (!m_File) {
        const int err = errno;
        ::close(fd);
        delete sink;
        unlink(m_Temp.c_str());
        m_Temp.clear();
        CSaveNoter::DropNote(m_Journal);
        Fail(SystemText(err));
        return false;
    }
    m_Sink = sink;
    m_Fd = fd;
    Register(m_File, fd);
    return true;
}

bool CSafeFile::Commit(bool failed)
{
    return Finish(failed, nullptr);
}

bool CSafeFile::CommitOver(const CFileVersion& expected)
{
    return Finish(false, &expected);
}

bool CSafeFile::Finish(bool failed, const CFileVersion* expected)
{
    m_bSuperseded = false;
    if (!m_File) {
        if (m_Error.empty()) m_Error = "no file is open";
        return false;
    }
    bool ok = !failed;
    std::string reason;
    if (std::fflush(m_File) != 0) ok = false;
    if (m_Sink->err != 0) {
        ok = false;
        reason = SystemText(m_Sink->err);
    }
    if (ok && fsync(m_Fd) != 0) {
        ok = false;
        reason = SystemText(errno);
    }
    Unregister(m_File);
    const int closed = std::fclose(m_File);
    if (closed != 0 && ok) {
        ok = false;
        reason = SystemText(m_Sink->closeErr ? m_Sink->closeErr : EIO);
    }
    m_File = nullptr;
    m_Fd = -1;
    delete m_Sink;
    m_Sink = nullptr;
    if (ok) {
        std::lock_guard<std::mutex> lock(s_RenameMutex);
        if (expected && CFileVersion::Of(m_Target) != *expected) {
            // No failure of the system: the newer file is what the name
            // should show.
            m_bSuperseded = true;
            m_Error = m_Target + ": replaced by another save in the meantime";
            unlink(m_Temp.c_str());
            m_Temp.clear();
            CSaveNoter::DropNote(m_Journal);
            return false;
        }
        if (std::rename(m_Temp.c_str(), m_Target.c_str()) != 0) {
            ok = false;
            reason = SystemText(errno);
        }
    }
    if (!ok) {
        Fail(reason);
        unlink(m_Temp.c_str());
        m_Temp.clear();
        CSaveNoter::DropNote(m_Journal);
        return false;
    }
    m_Temp.clear();
    CSaveNoter::DropNote(m_Journal);
    return true;
}

bool CSafeFile::WriteWhole(const std::string& path, const void* data, size_t size, std::string* why)
{
    CSafeFile out;
    bool ok = out.Open(path);
    if (ok) ok = out.Commit(size > 0 && std::fwrite(data, 1, size, out.File()) != size);
    if (!ok && why) *why = out.Error();
    return ok;
}

void CSafeFile::Abort()
{
    if (m_File) {
        Unregister(m_File);
        std::fclose(m_File);
        m_File = nullptr;
    }
    m_Fd = -1;
    delete m_Sink;
    m_Sink = nullptr;
    if (!m_Temp.empty()) {
        unlink(m_Temp.c_str());
        m_Temp.clear();
    }
    CSaveNoter::DropNote(m_Journal);
}
