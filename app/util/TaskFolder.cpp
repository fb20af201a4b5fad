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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const kLockName = ".instances.lock";
const char* const kRecordName = ".written";
const char* const kRecordTemp = ".written.new";
// The record's first line. Earlier versions noted names alone, one a line,
// without it.
const char kHeader[] = "orv-task-record 2\n";
constexpr size_t kHeaderSize = sizeof kHeader - 1;
// The longest line a note makes: four numbers of at most 20 digits with a
// blank after each, a name of at most NAME_MAX bytes and the line feed.
constexpr size_t kMaxLine = 4 * 21 + NAME_MAX + 1;
// Lines read beyond one per entry of the folder: notes of entries that were
// removed or replaced since, which a start then forgets.
constexpr size_t kSpareLines = 4096;

// Which entry a note means: the very file or folder, not its name.
struct Identity {
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    long long size = 0;
    long long mtimeNs = 0;

    bool operator==(const Identity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
    bool operator!=(const Identity& o) const { return !(*this == o); }
};

using Notes = std::map<QByteArray, Identity>;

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
    return !name.isEmpty() && size_t(name.size()) <= NAME_MAX && name != "." && name != ".." &&
           !name.contains('/') && !name.contains('\n') && !name.contains('\0');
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

// The entry name in the folder dfd opens, when it is a file or a folder
// (never a link).
bool IdentityOf(int dfd, const char* name, Identity& id, mode_t* type = nullptr)
{
    struct stat st;
    if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    if (type) *type = st.st_mode & S_IFMT;
    return true;
}

QByteArray Line(const QByteArray& name, const Identity& id)
{
    char head[4 * 21 + 1];
    const int n = std::snprintf(head, sizeof head, "%llu %llu %lld %lld ", id.dev, id.ino, id.size, id.mtimeNs);
    return QByteArray(head, n) + name + '\n';
}

// Appends the note to the record fd (held locked).
void AppendNote(int fd, const QByteArray& name, const Identity& id)
{
    // A line a failed write cut short ends before this one.
    struct stat st;
    char last = '\n';
    if (fstat(fd, &st) != 0 || (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1)) return;
    const QByteArray line = (last == '\n' ? QByteArray() : QByteArray("\n")) + Line(name, id);
    // One write: a line is never split between writers.
    (void)WriteAll(fd, line.constData(), size_t(line.size()));
}

// One number of a line and the blank after it.
bool Number(const char*& p, const char* end, unsigned long long& value)
{
    const char* start = p;
    value = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - start < 20) value = value * 10 + unsigned(*p++ - '0');
    if (p == start || p >= end || *p != ' ') return false;
    ++p;
    return true;
}

bool ParseLine(const char* p, const char* end, QByteArray& name, Identity& id)
{
    unsigned long long v[4];
    for (unsigned long long& x : v)
        if (!Number(p, end, x)) return false;
    if (v[2] > (unsigned long long)LLONG_MAX || v[3] > (unsigned long long)LLONG_MAX) return false;
    id.dev = v[0];
    id.ino = v[1];
    id.size = (long long)v[2];
    id.mtimeNs = (long long)v[3];
    name = QByteArray(p, int(end - p));
    return IsPlainName(name);
}

// The names of the entries of the folder dfd opens.
QSet<QByteArray> Entries(int dfd)
{
    QSet<QByteArray> names;
    const int fd = dup(dfd);
    if (fd < 0) return names;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return names;
    }
    rewinddir(d);
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
    return names;
}

enum RecordKind { Record_Empty, Record_Current, Record_Earlier };
RecordKind ReadRecord(int fd, size_t present, const QSet<QByteArray>& wanted, Notes& notes);
bool WriteFresh(int dfd, const QByteArray& text);

// Gives the record (fd, held locked) a file of its own when the file at its
// name has other names too, a hard link to a file of the user's say: a
// fresh file with the notes it holds of the folder's entries is renamed
// over the record's name, and the other names keep their file unchanged.
// Whether the fresh file is in place.
bool ReplaceShared(int dfd, int fd)
{
    const QSet<QByteArray> present = Entries(dfd);
    Notes notes;
    ReadRecord(fd, size_t(present.size()), present, notes);
    QByteArray text(kHeader, int(kHeaderSize));
    for (const auto& n : notes) text += Line(n.first, n.second);
    return WriteFresh(dfd, text);
}

// The record of the folder dfd opens, held locked: the file at its name
// (made when create is set), never a link or anything but a file, and never
// a file with another name: every write into it changes only the record.
// -1 when there is none.
int OpenRecord(int dfd, bool create)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openat(dfd, kRecordName,
                              O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (fd < 0) return -1;
        struct stat st, now;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || Lock(fd, LOCK_EX) != 0) {
            close(fd);
            return -1;
        }
        // A rewrite that came first put another file under the name.
        if (fstatat(dfd, kRecordName, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
            if (now.st_nlink <= 1) return fd;
            // Writing into it would change the file under its other names:
            // a fresh record takes the name, and the next turn opens that.
            const bool replaced = ReplaceShared(dfd, fd);
            close(fd);
            if (!replaced) return -1;
            continue;
        }
        close(fd);
    }
    return -1;
}

// The notes of the record fd for the names in wanted, the last one of each
// name; no more lines are read than the folder's entries (present) and the
// margin need.
RecordKind ReadRecord(int fd, size_t present, const QSet<QByteArray>& wanted, Notes& notes)
{
    char head[kHeaderSize];
    ssize_t got;
    do {
        got = pread(fd, head, kHeaderSize, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return Record_Empty;
    if (size_t(got) != kHeaderSize || std::memcmp(head, kHeader, kHeaderSize) != 0) return Record_Earlier;

    const unsigned long long limit = (unsigned long long)(present + kSpareLines) * kMaxLine;
    unsigned long long taken = 0;
    off_t at = off_t(kHeaderSize);
    char buf[65536];
    std::string line;
    line.reserve(kMaxLine);
    bool overlong = false;
    while (taken < limit) {
        const size_t want = size_t(std::min<unsigned long long>(sizeof buf, limit - taken));
        const ssize_t n = pread(fd, buf, want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        taken += size_t(n);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                if (line.size() < kMaxLine)
                    line.push_back(buf[i]);
                else
                    overlong = true;
                continue;
            }
            QByteArray name;
            Identity id;
            if (!overlong && ParseLine(line.data(), line.data() + line.size(), name, id) && wanted.contains(name))
                notes[name] = id;
            line.clear();
            overlong = false;
        }
    }
    return Record_Current;
}

// Puts a fresh file holding text under the record's name; the file that
// was there is left as it is (only its name goes). Called with the record's
// lock held. Whether it is in place; else the record is as it was.
bool WriteFresh(int dfd, const QByteArray& text)
{
    // The temporary's name is the program's own in its own folder; one a
    // killed run left goes first. Rewrites hold the record's lock, so one
    // runs at a time.
    unlinkat(dfd, kRecordTemp, 0);
    const int fd = openat(dfd, kRecordTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, text.constData(), size_t(text.size()));
    if (close(fd) != 0 || !ok || renameat(dfd, kRecordTemp, dfd, kRecordName) != 0) {
        unlinkat(dfd, kRecordTemp, 0);
        return false;
    }
    return true;
}

// Replaces the record (fd, held locked) by the notes given; no notes, no
// record. A failed rewrite leaves the record as it was.
void RewriteRecord(int dfd, const Notes& notes)
{
    if (notes.empty()) {
        unlinkat(dfd, kRecordName, 0);
        return;
    }
    QByteArray text(kHeader, int(kHeaderSize));
    for (const auto& n : notes) text += Line(n.first, n.second);
    WriteFresh(dfd, text);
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
    const int fd = OpenRecord(dfd, false);
    if (fd < 0) {
        // No record, nothing noted; one that cannot serve is told, as the
        // print files stay for it.
        const int err = errno;
        struct stat st;
        if (fstatat(dfd, kRecordName, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
        const QString what = S_ISLNK(st.st_mode)  ? QStringLiteral("is a link")
                             : !S_ISREG(st.st_mode) ? QStringLiteral("is no file")
                                                    : QStringLiteral("cannot be used (%1)")
                                                          .arg(QString::fromLocal8Bit(std::strerror(err)));
        Say(QStringLiteral("The record %1/%2 of what the program wrote in the task folder %3; the print files "
                           "that earlier runs left there are kept, as nothing tells them from the user's.")
                .arg(dir, QString::fromLatin1(kRecordName), what));
        return 0;
    }
    const QSet<QByteArray> present = Entries(dfd);
    Notes noted;
    const RecordKind kind = ReadRecord(fd, size_t(present.size()), present, noted);
    if (kind == Record_Earlier)
        Say(QStringLiteral("The record of what earlier runs wrote in the task folder %1 names files alone; "
                           "nothing is removed on its strength, and it is started anew.")
                .arg(dir));
    QSet<QString> kept;
    for (const QString& k : keep)
        if (!k.isEmpty()) kept.insert(QFileInfo(k).absoluteFilePath());
    Notes still;  // noted and there as noted: noted again
    int removed = 0;
    for (const auto& n : noted) {
        const QByteArray& name = n.first;
        Identity now;
        mode_t type = 0;
        // Gone, or another file or folder by that name now: forgotten.
        if (!IdentityOf(dfd, name.constData(), now, &type) || now != n.second) continue;
        const QString qname = QFile::decodeName(name);
        const QString full = QFileInfo(dir + '/' + qname).absoluteFilePath();
        if (type == S_IFREG && IsPrintFile(qname)) {
            if (kept.contains(full) || unlinkat(dfd, name.constData(), 0) != 0) {
                still.insert(n);
                continue;
            }
        } else if (type == S_IFDIR && IsMergeFolder(qname)) {
            bool holdsKept = false;
            for (const QString& k : kept) holdsKept = holdsKept || k.startsWith(full + '/');
            if (holdsKept || !RemoveTree(dfd, name.constData())) {
                still.insert(n);
                continue;
            }
        } else {
            continue;
        }
        ++removed;
        Say(QStringLiteral("Removed what an earlier run left in the task folder: %1").arg(full));
    }
    RewriteRecord(dfd, still);
    close(fd);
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
    Identity id;
    const int fd = IdentityOf(dfd, name.constData(), id) ? OpenRecord(dfd, true) : -1;
    if (fd >= 0) {
        struct stat st;
        char head[kHeaderSize];
        const bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
        const bool current = !empty && pread(fd, head, kHeaderSize, 0) == ssize_t(kHeaderSize) &&
                             std::memcmp(head, kHeader, kHeaderSize) == 0;
        // A record of the earlier form is of no use: it starts anew.
        bool ok = current || ((empty || ftruncate(fd, 0) == 0) && WriteAll(fd, kHeader, kHeaderSize));
        // Taken again under the lock: a rewrite of the file noted meanwhile
        // (NoteRewritten) is either before this or finds this note.
        ok = ok && IdentityOf(dfd, name.constData(), id);
        if (ok) AppendNote(fd, name, id);
        close(fd);
    }
    close(dfd);
}

void CTaskFolderLock::NoteRewritten(const QString& path, const CFileVersion& was)
{
    if (!was.Valid()) return;
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    if (!IsPlainName(name)) return;
    const int dfd = OpenFolder(info.path());
    if (dfd < 0) return;
    const int fd = OpenRecord(dfd, false);
    if (fd >= 0) {
        Notes noted;
        const size_t present = size_t(Entries(dfd).size());
        Identity before, now;
        before.dev = was.dev;
        before.ino = was.ino;
        before.size = was.size;
        before.mtimeNs = was.mtimeNs;
        if (ReadRecord(fd, present, {name}, noted) == Record_Current && noted.count(name) &&
            noted[name] == before && IdentityOf(dfd, name.constData(), now))
            AppendNote(fd, name, now);
        close(fd);
    }
    close(dfd);
}

void CTaskFolderLock::ForgetRemoved(const QString& dir)
{
    const int dfd = OpenFolder(dir);
    if (dfd < 0) return;
    const int fd = OpenRecord(dfd, false);
    if (fd >= 0) {
        const QSet<QByteArray> present = Entries(dfd);
        Notes noted, still;
        ReadRecord(fd, size_t(present.size()), present, noted);
        for (const auto& n : noted) {
            Identity now;
            if (IdentityOf(dfd, n.first.constData(), now) && now == n.second) still.insert(n);
        }
        RewriteRecord(dfd, still);
        close(fd);
    }
    close(dfd);
}
