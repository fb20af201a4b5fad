// The task folder's lock, the record of what the program wrote there and the
// removal of what earlier runs left in it.
#include "util/TaskFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kLockName = ".instances.lock";
const char* const kRecordName = ".written";
const char* const kRecordTemp = ".written.new";
// Far more names than a folder of print files holds; a larger record is
// read only this far.
constexpr size_t kMaxRecordBytes = size_t(16) << 20;

bool IsPrintFile(const QString& name)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    return ext == QLatin1String("tsk") || ext == QLatin1String("gcode") || ext == QLatin1String("tsg");
}

bool IsMergeFolder(const QString& name)
{
    return name.startsWith(QLatin1String("Merge_"));
}

// A name that stands directly in the folder and on a line of its own.
bool IsPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\n') &&
           !name.contains('\0');
}

int Lock(int fd, int op)
{
    int r;
    do {
        r = flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

// The folder itself, never a link to one.
int OpenFolder(const QString& dir)
{
    return open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The names noted in the folder's record, each once, in the order noted.
std::vector<QByteArray> ReadRecord(int dfd)
{
    std::vector<QByteArray> names;
    const int fd = openat(dfd, kRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return names;
    struct stat st;
    QByteArray bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[65536];
        while (size_t(bytes.size()) < kMaxRecordBytes) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.append(buf, int(n));
        }
    }
    close(fd);
    QSet<QByteArray> seen;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty() || seen.contains(line)) continue;
        seen.insert(line);
        names.push_back(line);
    }
    return names;
}

// Replaces the record by the names given; no names, no record.
void WriteRecord(int dfd, const std::vector<QByteArray>& names)
{
    if (names.empty()) {
        unlinkat(dfd, kRecordName, 0);
        return;
    }
    QByteArray text;
    for (const QByteArray& n : names) text += n + '\n';
    // The temporary's name is the program's own in its own folder; one a
    // killed run left goes first.
    unlinkat(dfd, kRecordTemp, 0);
    const int fd = openat(dfd, kRecordTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool ok = WriteAll(fd, text.constData(), size_t(text.size()));
    if (close(fd) != 0 || !ok || renameat(dfd, kRecordTemp, dfd, kRecordName) != 0) unlinkat(dfd, kRecordTemp, 0);
}

// Removes the folder name in parent with all it holds; links inside are
// removed as links, never followed.
bool RemoveTree(int parent, const char* name)
{
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    std::vector<std::string> entries;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.push_back(e->d_name);
    bool ok = true;
    for (const std::string& e : entries) {
        struct stat st;
        if (fstatat(fd, e.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            ok = false;
        else if (S_ISDIR(st.st_mode))
            ok = RemoveTree(fd, e.c_str()) && ok;
        else
            ok = unlinkat(fd, e.c_str(), 0) == 0 && ok;
    }
    closedir(d);
    return ok && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// A line of the program's log on standard output.
void Say(const QString& text)
{
    std::printf("CTaskFolderLock::Join() %s\n", QFile::encodeName(text).constData());
    std::fflush(stdout);
}

// Removes the noted leftovers of earlier runs from the folder dfd opens;
// the number of entries removed.
int RemoveLeftovers(int dfd, const QString& dir, const QStringList& keep)
{
    const std::vector<QByteArray> noted = ReadRecord(dfd);
    if (noted.empty()) return 0;
    QSet<QString> kept;
    for (const QString& k : keep)
        if (!k.isEmpty()) kept.insert(QFileInfo(k).absoluteFilePath());
    std::vector<QByteArray> still;  // noted and there: noted again
    int removed = 0;
    for (const QByteArray& name : noted) {
        if (!IsPlainName(name)) continue;
        struct stat st;
        // Gone already: forgotten.
        if (fstatat(dfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const QString qname = QFile::decodeName(name);
        const QString full = QFileInfo(dir + '/' + qname).absoluteFilePath();
        if (S_ISREG(st.st_mode) && IsPrintFile(qname)) {
            if (kept.contains(full) || unlinkat(dfd, name.constData(), 0) != 0) {
                still.push_back(name);
                continue;
            }
        } else if (S_ISDIR(st.st_mode) && IsMergeFolder(qname)) {
            bool holdsKept = false;
            for (const QString& k : kept) holdsKept = holdsKept || k.startsWith(full + '/');
            if (holdsKept || !RemoveTree(dfd, name.constData())) {
                still.push_back(name);
                continue;
            }
        } else {
            // A link or anything else by that name now: not the program's.
            continue;
        }
        ++removed;
        Say(QStringLiteral("Removed what an earlier run left in the task folder: %1").arg(full));
    }
    WriteRecord(dfd, still);
    return removed;
}

}  // namespace

CTaskFolderLock::~CTaskFolderLock()
{
    Leave();
}

void CTaskFolderLock::Leave()
{
    if (m_Fd >= 0) close(m_Fd);
    m_Fd = -1;
}

int CTaskFolderLock::Join(const QString& dir, const QStringList& keep)
{
    Leave();
    const int dfd = OpenFolder(dir);
    if (dfd < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR)
            Say(QStringLiteral("The task folder %1 is a link or no folder; nothing in it is removed at start.")
                    .arg(dir));
        else
            Say(QStringLiteral("The task folder %1 cannot be opened (%2); nothing in it is removed at start.")
                    .arg(dir, QString::fromLocal8Bit(std::strerror(err))));
        return -1;
    }
    // Never through a link, never blocking on something that is no file.
    const int fd = openat(dfd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        close(dfd);
        return -1;
    }
    m_Fd = fd;
    int removed = -1;
    if (Lock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Alone: what is in the folder belongs to runs that are over.
        removed = RemoveLeftovers(dfd, dir, keep);
    }
    close(dfd);
    // Held shared from now on, so that later instances leave our files.
    if (Lock(fd, LOCK_SH) != 0) Leave();
    return removed;
}

void CTaskFolderLock::NoteWritten(const QString& path)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    if (!IsPlainName(name)) return;
    const int dfd = OpenFolder(info.path());
    if (dfd < 0) return;
    const int fd =
        openat(dfd, kRecordName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    close(dfd);
    if (fd < 0) return;
    struct stat st;
    // One write: lines of several writers do not mix.
    const QByteArray line = name + '\n';
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)WriteAll(fd, line.constData(), size_t(line.size()));
    close(fd);
}
