// The task folder's lock and the removal of what earlier runs left in it.
#include "util/TaskFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char* const kLockName = ".instances.lock";

bool IsPrintFile(const QString& name)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    return ext == QLatin1String("tsk") || ext == QLatin1String("gcode") || ext == QLatin1String("tsg");
}

int Lock(int fd, int op)
{
    int r;
    do {
        r = flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

// Removes the leftovers of earlier runs; the number of entries removed.
int RemoveLeftovers(const QString& dir, const QStringList& keep)
{
    QSet<QString> kept;
    for (const QString& k : keep)
        if (!k.isEmpty()) kept.insert(QFileInfo(k).absoluteFilePath());
    int removed = 0;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& e : entries) {
        // A link is never followed nor removed: it is not the program's.
        if (e.isSymLink()) continue;
        const QString name = e.fileName();
        if (e.isFile() && IsPrintFile(name)) {
            if (kept.contains(e.absoluteFilePath())) continue;
            if (QFile::remove(e.absoluteFilePath())) ++removed;
        } else if (e.isDir() && name.startsWith(QLatin1String("Merge_"))) {
            bool holdsKept = false;
            for (const QString& k : kept) holdsKept = holdsKept || k.startsWith(e.absoluteFilePath() + '/');
            if (!holdsKept && QDir(e.absoluteFilePath()).removeRecursively()) ++removed;
        }
    }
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
    const QByteArray path = QFile::encodeName(dir + '/' + kLockName);
    // Never through a link, never blocking on something that is no file.
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    m_Fd = fd;
    int removed = -1;
    if (Lock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Alone: what is in the folder belongs to runs that are over.
        removed = RemoveLeftovers(dir, keep);
    }
    // Held shared from now on, so that later instances leave our files.
    if (Lock(fd, LOCK_SH) != 0) Leave();
    return removed;
}
