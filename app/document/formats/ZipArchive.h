// Minimal read-only access to zip archives (libzip): open an archive, count
// its entries, extract one entry to a file, close.
#pragma once

#include <cstdint>
#include <string>

struct zip;

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the archive for reading; false when it is missing or not a zip.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_Zip != nullptr; }
    // Number of entries; 0 when no archive is open.
    int64_t EntryCount() const;
    // Uncompressed size the archive declares for entry idx; -1 when it
    // declares none or there is no such entry. The data may differ from it.
    int64_t EntrySize(int64_t idx) const;
    // Writes the uncompressed content of entry idx to the file target. The
    // content goes to a temporary file beside the target, which replaces the
    // target only when the whole entry was read and written (CSafeFile: links
    // followed, a target that is not a regular file refused); on failure the
    // target is left as it was. False on any failure (no such entry, corrupt
    // data, checksum mismatch, write error, or more than maxBytes of
    // content, where extraction stops).
    bool ExtractEntry(int64_t idx, const std::string& target, uint64_t maxBytes = UINT64_MAX);
    // The same into the open file fd, from where it stands; fd stays open.
    bool ExtractEntry(int64_t idx, int fd, uint64_t maxBytes = UINT64_MAX);
    // Bytes of content the last ExtractEntry unpacked (at most one chunk of
    // 64 KiB past maxBytes when it stopped there).
    uint64_t LastUnpacked() const { return m_nUnpacked; }
    // The system's error number of the write that stopped the last
    // ExtractEntry into a descriptor (ENOSPC for a full disk); 0 when no
    // write failed.
    int LastWriteError() const { return m_nWriteErrno; }
    void Close();

private:
    // Hands the content of entry idx to put in chunks; false as ExtractEntry.
    template <class Put>
    bool CopyEntry(int64_t idx, uint64_t maxBytes, Put put);

    zip* m_Zip = nullptr;
    uint64_t m_nUnpacked = 0;
    int m_nWriteErrno = 0;
};
