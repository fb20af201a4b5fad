// Opening outside files for reading, regular files only.
#include "files/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Refuses a kind of file that is not regular; -1 and errno set.
int Refuse(mode_t mode, bool* notRegular)
{
    if (notRegular) *notRegular = true;
    errno = S_ISDIR(mode) ? EISDIR : EINVAL;
    return -1;
}

}  // namespace

int OpenRegularFile(const std::string& path, bool* notRegular)
{
    if (notRegular) *notRegular = false;
    struct stat st;
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Looked at first, so that no device is even opened.
    if (stat(path.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return Refuse(st.st_mode, notRegular);
    // Without blocking: the path may name a FIFO by now.
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Refuse(st.st_mode, notRegular);
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

FILE* FOpenRegularFile(const std::string& path, const char* mode, bool* notRegular)
{
    const int fd = OpenRegularFile(path, notRegular);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (!f) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}
