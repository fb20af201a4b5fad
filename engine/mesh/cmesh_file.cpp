/*
 * Moves bytes between mesh files and memory, and obtains large memory blocks that the kernel can
 * back with 2 MB pages. Reading goes through one buffer whose file offset is tracked, so the
 * position stays right even when a large read bypasses the buffer. Multi-byte values are built and
 * split by shifts, lowest byte first. The writer remembers a failed write until Commit, so callers
 * can write a whole file and check once. A scratch block must be freed with its own mapped value,
 * which selects between munmap and free.
 */
#include "mesh/cmesh_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/regularfile.h"

namespace {
// The reader's buffer: small, since large reads go straight into place and
// every page of a fresh buffer costs a fault.
constexpr size_t kReadChunk = 1 << 16;
constexpr size_t kHugePage = size_t(2) << 20;
// A request this much below a multiple of 2 MB makes the C library map
// exactly that multiple (its chunk header and alignment fill the rest); the
// kernel places mappings of whole 2 MB pages on a 2 MB boundary.
constexpr size_t kMapSlack = 24;
#ifdef MADV_COLLAPSE
constexpr int kMadvCollapse = MADV_COLLAPSE;
#else
constexpr int kMadvCollapse = 25;  // Linux 6.1
#endif
}

// ---------------------------------------------------------------- reader

CBinReader::~CBinReader() { Close(); }

bool CBinReader::Open(const std::string& path) {
    Close();
    // Only regular files: a FIFO would block the open, and a directory or a
    // device has no meaningful size to bound the reader's allocations by.
    m_File = FOpenRegularFile(path, "rb");
    if (!m_File) return false;
    struct stat st;
    if (fstat(fileno(m_File), &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_Size = uint64_t(st.st_size);
    m_Buf.resize(kReadChunk);
    m_BufLen = m_BufPos = 0;
    m_BufStart = 0;
    return true;
}

void CBinReader::Close() {
    if (m_File) std::fclose(m_File);
    m_File = nullptr;
    m_BufLen = m_BufPos = 0;
    m_BufStart = 0;
}

bool CBinReader::Rewind() {
    if (!m_File || std::fseek(m_File, 0, SEEK_SET) != 0) return false;
    m_BufLen = m_BufPos = 0;
    m_BufStart = 0;
    return true;
}

// Called only when m_BufPos equals m_BufLen, since bytes still unread would be lost. m_BufStart
// must move on by the old length before m_BufLen is overwritten. End of file and a read error both
// give false.
bool CBinReader::Fill() {
    if (!m_File) return false;
    m_BufStart += m_BufLen;
    m_BufPos = 0;
    m_BufLen = std::fread(m_Buf.data(), 1, m_Buf.size(), m_File);
    return m_BufLen > 0;
}

size_t CBinReader::ReadSome(void* dst, size_t n) {
    unsigned char* out = static_cast<unsigned char*>(dst);
    size_t done = 0;
    while (done < n) {
        // The buffer must be empty first, or its bytes would be skipped. A read of 200000 bytes
        // with 1000 buffered copies those 1000, then asks the file for the other 199000 directly.
        if (m_BufPos == m_BufLen && n - done >= m_Buf.size() && m_File) {
            // A large request goes straight from the file into place.
            m_BufStart += m_BufLen;
            m_BufLen = m_BufPos = 0;
            const size_t k = std::fread(out + done, 1, n - done, m_File);
            m_BufStart += k;
            done += k;
            if (k == 0) break;
            continue;
        }
        if (m_BufPos == m_BufLen && !Fill()) break;
        size_t k = m_BufLen - m_BufPos;
        if (k > n - done) k = n - done;
        std::memcpy(out + done, m_Buf.data() + m_BufPos, k);
        m_BufPos += k;
        done += k;
    }
    return done;
}

size_t CBinReader::ReadAt(uint64_t offset, void* dst, size_t n) const {
    if (!m_File) return 0;
    const int fd = fileno(m_File);
    unsigned char* out = static_cast<unsigned char*>(dst);
    size_t done = 0;
    while (done < n) {
        // pread takes its own offset and leaves the file position alone, so m_Buf and m_BufStart
        // stay valid. An interrupted call is retried; an error or the end of the file gives a
        // short count.
        const ssize_t k = pread(fd, out + done, n - done, off_t(offset + done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        done += size_t(k);
    }
    return done;
}

bool CBinReader::Read(void* dst, size_t n) { return ReadSome(dst, n) == n; }

bool CBinReader::ReadByte(uint8_t& b) {
    if (m_BufPos == m_BufLen && !Fill()) return false;
    b = m_Buf[m_BufPos++];
    return true;
}

// The loop starts from the last byte, the highest: 34 12 (hex) gives 0x12, then 0x1234. On failure
// v is left as it was, though bytes may have been consumed.
bool CBinReader::ReadUInt(uint32_t& v, int n) {
    unsigned char b[4];
    if (n < 1 || n > 4 || !Read(b, size_t(n))) return false;
    v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
    return true;
}

bool CBinReader::ReadU16(uint16_t& v) {
    uint32_t t;
    if (!ReadUInt(t, 2)) return false;
    v = uint16_t(t);
    return true;
}

bool CBinReader::ReadU32(uint32_t& v) { return ReadUInt(v, 4); }

bool CBinReader::ReadI32(int32_t& v) {
    uint32_t t;
    if (!ReadUInt(t, 4)) return false;
    v = int32_t(t);
    return true;
}

bool CBinReader::ReadF32(float& v) {
    uint32_t t;
    if (!ReadUInt(t, 4)) return false;
    std::memcpy(&v, &t, 4);
    return true;
}

bool CBinReader::ReadF64(double& v) {
    uint32_t lo, hi;
    if (!ReadUInt(lo, 4) || !ReadUInt(hi, 4)) return false;
    uint64_t t = (uint64_t(hi) << 32) | lo;
    std::memcpy(&v, &t, 8);
    return true;
}

// cap must be at least 1, as the terminator is written in every case. A line longer than cap - 1
// characters is handed out in pieces by successive calls.
bool CBinReader::ReadLine(char* buf, size_t cap) {
    size_t n = 0;
    while (n + 1 < cap) {
        if (m_BufPos == m_BufLen && !Fill()) break;
        char c = char(m_Buf[m_BufPos++]);
        buf[n++] = c;
        if (c == '\n') break;
    }
    buf[n] = 0;
    return n > 0;
}

// ---------------------------------------------------------------- writer

CBinWriter::~CBinWriter() { Abort(); }

bool CBinWriter::Open(const std::string& path) {
    Abort();
    m_Target = path;
    m_bFailed = !m_Out.Open(path);
    m_File = m_Out.File();
    m_Len = 0;
    return m_File != nullptr;
}

// The buffer is emptied even when the write failed, so Put and Write find room again; m_bFailed
// carries the failure to Commit.
void CBinWriter::Flush() {
    if (m_Len == 0) return;
    if (!m_File || std::fwrite(m_Buf, 1, m_Len, m_File) != m_Len) m_bFailed = true;
    m_Len = 0;
}

void CBinWriter::Write(const void* src, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(src);
    while (n > 0) {
        if (m_Len == sizeof(m_Buf)) Flush();
        size_t k = sizeof(m_Buf) - m_Len;
        if (k > n) k = n;
        std::memcpy(m_Buf + m_Len, p, k);
        m_Len += k;
        p += k;
        n -= k;
    }
}

void CBinWriter::WriteUInt(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) Put(uint8_t(v >> (8 * i)));
}

void CBinWriter::WriteU16(uint16_t v) { WriteUInt(v, 2); }
void CBinWriter::WriteU32(uint32_t v) { WriteUInt(v, 4); }

void CBinWriter::WriteF32(float v) {
    uint32_t t;
    std::memcpy(&t, &v, 4);
    WriteUInt(t, 4);
}

void CBinWriter::WriteF64(double v) {
    uint64_t t;
    std::memcpy(&t, &v, 8);
    WriteUInt(uint32_t(t), 4);
    WriteUInt(uint32_t(t >> 32), 4);
}

bool CBinWriter::Commit() {
    if (!m_File) return false;
    // Flush comes first because it may still set m_bFailed, which m_Out.Commit has to be told.
    Flush();
    m_File = nullptr;
    if (!m_Out.Commit(m_bFailed)) m_bFailed = true;
    return !m_bFailed;
}

void CBinWriter::Abort() {
    m_File = nullptr;
    m_Out.Abort();
    m_Len = 0;
}

size_t HugeBlockCapacity(size_t n, size_t elemSize) {
    // Dividing instead of multiplying keeps the product, and the rounding up after it, from
    // overflowing.
    if (elemSize == 0 || n > (SIZE_MAX - 2 * kHugePage) / elemSize) return n;
    const size_t bytes = n * elemSize;
    if (bytes < kHugePage / 2) return n;
    // 250000 elements of 12 bytes are 3000000 bytes; with the slack they round up to two pages,
    // 4194304, and less 24 that is 4194280, room for 349523 elements.
    const size_t block = (bytes + kMapSlack + kHugePage - 1) / kHugePage * kHugePage - kMapSlack;
    return block / elemSize;
}

// The result must depend on bytes alone: CScratchAllocator does not store it but works it out
// again when it frees. 300000 bytes give 2097152; 0 means the block comes from calloc.
size_t ScratchMapping(size_t bytes) {
#if defined(MADV_HUGEPAGE) && defined(MAP_ANONYMOUS)
    if (bytes >= kHugePage / 8 && bytes <= SIZE_MAX / 2) return (bytes + kHugePage - 1) & ~(kHugePage - 1);
#endif
    (void)bytes;
    return 0;
}

void* ScratchAlloc(size_t bytes, size_t& mapped) {
    mapped = 0;
#if defined(MADV_HUGEPAGE) && defined(MAP_ANONYMOUS)
    if (ScratchMapping(bytes) > 0) {
        // Map one 2 MB page more than needed and cut back to a 2 MB boundary.
        const size_t len = ScratchMapping(bytes);
        void* m = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t a = uintptr_t(m);
        const uintptr_t b = (a + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        // If mmap returns an address 1 MB past a boundary, 1 MB is cut off here and 1 MB behind
        // the block below. An address already on a boundary loses the whole spare 2 MB behind.
        if (b > a) munmap(m, b - a);
        if (a + kHugePage > b) munmap(reinterpret_cast<void*>(b + len), a + kHugePage - b);
        madvise(reinterpret_cast<void*>(b), len, MADV_HUGEPAGE);
        mapped = len;
        return reinterpret_cast<void*>(b);
    }
#endif
    // Zeroed like a fresh anonymous mapping. One byte is asked for when bytes is 0, since calloc
    // may then return null, which would look like a failure.
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void ScratchFree(void* p, size_t mapped) {
    if (!p) return;
#if defined(MADV_HUGEPAGE) && defined(MAP_ANONYMOUS)
    if (mapped > 0) {
        munmap(p, mapped);
        return;
    }
#endif
    std::free(p);
}

void AdviseHugeBlock(const void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    const uintptr_t a = uintptr_t(p);
    const uintptr_t base = a & ~uintptr_t(kHugePage - 1);
    if (bytes >= kHugePage / 2 && a - base == 2 * sizeof(size_t)) {
        // Only the chunk header lies before the block: its mapping starts
        // here and, at a HugeBlockCapacity size, ends on a 2 MB boundary.
        const uintptr_t hi = (a + bytes + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        madvise(reinterpret_cast<void*>(base), hi - base, MADV_HUGEPAGE);
        // Writing the header has already given the first 2 MB small pages;
        // collapse them into a huge page now (ignored by older kernels).
        madvise(reinterpret_cast<void*>(base), kHugePage, kMadvCollapse);
        return;
    }
#endif
    AdviseHugePages(p, bytes);
}

void AdviseHugePages(const void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    // Rounded inwards, so neighbouring memory is not advised: a block from 1 MB to 5 MB past a
    // boundary yields only the page from 2 MB to 4 MB.
    const uintptr_t lo = (uintptr_t(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t hi = (uintptr_t(p) + bytes) & ~(kHuge - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
