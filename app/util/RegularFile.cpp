// Opening outside files for reading through Qt, regular files only.
#include "util/RegularFile.h"

#include <QFileInfo>
#include <QImageReader>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/regularfile.h"

bool OpenRegularQFile(QFile& file, QIODevice::OpenMode mode, QString* why)
{
    bool notRegular = false;
    const int fd = OpenRegularFile(QFile::encodeName(file.fileName()).toStdString(), &notRegular);
    if (fd < 0) {
        // Saved at once, because building the strings below may change errno.
        const int err = errno;
        if (why) {
            if (notRegular)
                *why = QStringLiteral("It is not a file.");
            else if (err == ENOENT)
                *why = QStringLiteral("The file does not exist.");
            else
                *why = QStringLiteral("The file cannot be read: ") + QString::fromLocal8Bit(std::strerror(err)) +
                       QLatin1Char('.');
        }
        return false;
    }
    // On success file owns the descriptor and closes it; on failure it is closed here, or it would
    // leak. ReadOnly is added so that a caller may pass just Text.
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why) *why = QStringLiteral("The file cannot be read: ") + file.errorString() + QLatin1Char('.');
        return false;
    }
    return true;
}

QImage ReadRegularImage(const QString& path)
{
    QFile file(path);
    if (!OpenRegularQFile(file, QIODevice::ReadOnly)) return QImage();
    // The suffix is what follows the last dot: "part.v2.png" gives "png". The reader works on file
    // without owning it, so file has to live until read() returns.
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1());
    return reader.read();
}
