// Read-only access to zip archives through libzip.
#include "document/formats/ZipArchive.h"

#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "files/regularfile.h"
#include "files/safefile.h"

// Closing here releases the archive and its descriptor however the object goes out of use; copying
// is deleted, so no two objects discard the same handle.
ZipArchive::~ZipArchive()
{
    Close();
}

bool ZipArchive::Open(const std::string& path)
{
    // A second Open drops the earlier archive first, so after a failed Open nothing is open at
    // all.
    Close();
    // Only a regular file; the archive takes the descriptor over.
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    int err = 0;
    m_Zip = zip_fdopen(fd, 0, &err);
    // zip_fdopen owns the descriptor only when it succeeds. On failure it is still ours and would
    // leak without this close.
    if (!m_Zip)
        ::close(fd);
    return m_Zip != nullptr;
}

int64_t ZipArchive::EntryCount() const
{
    if (!m_Zip)
        return 0;
    const zip_int64_t n = zip_get_num_entries(m_Zip, 0);
    return n < 0 ? 0 : static_cast<int64_t>(n);
}

int64_t ZipArchive::EntrySize(int64_t idx) const
{
    if (!m_Zip || idx < 0 || idx >= EntryCount())
        return -1;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_Zip, static_cast<zip_uint64_t>(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return -1;
    // A size above INT64_MAX is capped, since the plain cast would turn it negative and make it
    // look like the -1 for "no size".
    return st.size > zip_uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(st.size);
}

template <class Put>
bool ZipArchive::CopyEntry(int64_t idx, uint64_t maxBytes, Put put)
{
    m_nUnpacked = 0;
    if (!m_Zip || idx < 0 || idx >= EntryCount())
        return false;
    zip_file_t* in = zip_fopen_index(m_Zip, static_cast<zip_uint64_t>(idx), 0);
    if (!in)
        return false;
    // Copied in fixed-size chunks: memory use does not depend on what the
    // archive claims about the entry's size.
    bool ok = true;
    uint64_t written = 0;
    char buf[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(in, buf, sizeof(buf));
        if (n < 0) {  // corrupt data or checksum mismatch
            ok = false;
            break;
        }
        if (n == 0)
            break;
        written += static_cast<uint64_t>(n);
        m_nUnpacked = written;
        // The chunk is counted before this check and handed on after it, so the one that crosses
        // the limit shows in LastUnpacked but never reaches put. With maxBytes 100 and a first
        // read of 65536 bytes, LastUnpacked gives 65536 and nothing is written.
        if (written > maxBytes) {  // expands beyond what the caller accepts
            ok = false;
            break;
        }
        if (!put(buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (zip_fclose(in) != 0)
        ok = false;
    return ok;
}

bool ZipArchive::ExtractEntry(int64_t idx, const std::string& target, uint64_t maxBytes)
{
    m_nUnpacked = 0;
    if (!m_Zip || idx < 0 || idx >= EntryCount() || target.empty())
        return false;
    CSafeFile file;
    if (!file.Open(target))
        return false;
    FILE* out = file.File();
    const bool ok = CopyEntry(idx, maxBytes, [out](const char* data, size_t n) {
        return std::fwrite(data, 1, n, out) == n;
    });
    // Commit runs after a failed copy too, told of the failure by its argument. Its own result is
    // returned, so a failure while finishing the file counts as well.
    return file.Commit(!ok);
}

bool ZipArchive::ExtractEntry(int64_t idx, int fd, uint64_t maxBytes)
{
    m_nWriteErrno = 0;
    if (fd < 0)
        return false;
    return CopyEntry(idx, maxBytes, [this, fd](const char* data, size_t n) {
        while (n > 0) {
            // write may take fewer bytes than offered: if 5000 of 8192 go out, the pointer moves
            // on by 5000 and the loop offers the other 3192.
            const ssize_t w = ::write(fd, data, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                m_nWriteErrno = w < 0 ? errno : ENOSPC;   // a write of nothing: no room
                return false;
            }
            data += w;
            n -= size_t(w);
        }
        return true;
    });
}

void ZipArchive::Close()
{
    if (m_Zip) {
        zip_discard(m_Zip);  // read-only: nothing to write back
        m_Zip = nullptr;
    }
}
