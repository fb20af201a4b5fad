// Buffered little-endian binary file access for the mesh readers and writers.
//
// CBinReader knows the file size, so readers can bound what a count declared
// in the file may allocate by the bytes that remain. CBinWriter writes to a
// temporary file beside the target and renames it into place only when every
// write and the close succeeded, so a failed save never leaves a half file
// under the target name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "files/safefile.h"

class CBinReader {
public:
    CBinReader() = default;
    ~CBinReader();
    CBinReader(const CBinReader&) = delete;
    CBinReader& operator=(const CBinReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_File != nullptr; }

    // Size of the file in bytes (0 when it could not be determined).
    uint64_t Size() const { return m_Size; }
    uint64_t Position() const { return m_BufStart + m_BufPos; }
    uint64_t Remaining() const { return m_Size > Position() ? m_Size - Position() : 0; }
    bool Rewind();

    // Reads exactly n bytes; false (with fewer bytes consumed) at the end.
    bool Read(void* dst, size_t n);
    // Reads up to n bytes, returns the count read.
    size_t ReadSome(void* dst, size_t n);
    // Reads up to n bytes from the given file offset, returns the count
    // read; the reading position stays where it is. Several threads may read
    // at once.
    size_t ReadAt(uint64_t offset, void* dst, size_t n) const;
    bool ReadByte(uint8_t& b);
    bool ReadU16(uint16_t& v);
    bool ReadU32(uint32_t& v);
    bool ReadI32(int32_t& v);
    bool ReadF32(float& v);
    bool ReadF64(double& v);
    // Unsigned little-endian integer of n (1..4) bytes.
    bool ReadUInt(uint32_t& v, int n);
    // Like fgets: at most cap - 1 characters, stopping after a newline; the
    // result is zero-terminated. False at the end of the file.
    bool ReadLine(char* buf, size_t cap);

private:
    bool Fill();

    FILE* m_File = nullptr;
    uint64_t m_Size = 0;
    std::vector<unsigned char> m_Buf;
    size_t m_BufLen = 0;
    size_t m_BufPos = 0;
    uint64_t m_BufStart = 0;  // file offset of m_Buf[0]
};

class CBinWriter {
public:
    CBinWriter() = default;
    ~CBinWriter();
    CBinWriter(const CBinWriter&) = delete;
    CBinWriter& operator=(const CBinWriter&) = delete;

    // Creates the temporary file; false when it cannot be created.
    bool Open(const std::string& path);
    // Flushes, closes and renames the temporary file to the target; false
    // (and no file left behind) when any write, the close or the rename
    // failed.
    bool Commit();
    // Drops the temporary file.
    void Abort();
    bool Failed() const { return m_bFailed; }

    void Write(const void* src, size_t n);
    void WriteU8(uint8_t v) { Put(v); }
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v) { WriteU32(uint32_t(v)); }
    void WriteF32(float v);
    void WriteF64(double v);
    // The n (1..4) low bytes of v, little-endian.
    void WriteUInt(uint32_t v, int n);

private:
    void Put(uint8_t b) {
        if (m_Len == sizeof(m_Buf)) Flush();
        m_Buf[m_Len++] = b;
    }
    void Flush();

    FILE* m_File = nullptr;
    std::string m_Target;
    CSafeFile m_Out;   // the temporary beside the target
    bool m_bFailed = false;
    size_t m_Len = 0;
    unsigned char m_Buf[1 << 16];
};

// Lets the kernel back the whole 2 MB pages inside [p, p + bytes) with huge
// pages where it supports that: a large array filled at once then costs a
// few page faults instead of one per 4 KB. A hint only; the memory stays as
// it is.
void AdviseHugePages(const void* p, size_t bytes);

// A capacity of at least n elements of elemSize bytes. Blocks of 1 MB and
// more are rounded up so that the C library maps them on whole 2 MB pages
// of their own; smaller counts are returned as they are.
size_t HugeBlockCapacity(size_t n, size_t elemSize);

// AdviseHugePages for a block allocated at a HugeBlockCapacity capacity:
// when the block's mapping starts on a 2 MB boundary, its first and last
// 2 MB pages are included too. A hint only.
void AdviseHugeBlock(const void* p, size_t bytes);

// Reserves room for n elements in a block backed by huge pages where the
// system offers them (large arrays filled at once). A hint only: the vector
// behaves as after reserve(n).
template <class T>
void ReserveHuge(std::vector<T>& v, size_t n) {
    if (v.capacity() >= n) return;
    v.reserve(HugeBlockCapacity(n, sizeof(T)));
    AdviseHugeBlock(v.data(), v.capacity() * sizeof(T));
}

// Zero-filled memory of at least bytes bytes for a short-lived table. Blocks
// of 256 KB and more get a mapping of their own on whole 2 MB pages, backed by huge
// pages where the system offers them, and do not pass through the C
// library's heap (whose mapping threshold grows with every large block it
// gives back, which would move later large arrays onto the heap). Throws
// std::bad_alloc when no memory is left. mapped receives what ScratchFree
// needs.
void* ScratchAlloc(size_t bytes, size_t& mapped);
void ScratchFree(void* p, size_t mapped);
// The mapped value ScratchAlloc gives for a block of bytes bytes.
size_t ScratchMapping(size_t bytes);

// A vector allocator for arrays filled at once from empty: their blocks
// come from ScratchAlloc (large ones on huge pages of their own).
template <class T>
struct CScratchAllocator {
    using value_type = T;
    CScratchAllocator() = default;
    template <class U>
    CScratchAllocator(const CScratchAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
        size_t mapped;
        return static_cast<T*>(ScratchAlloc(n * sizeof(T), mapped));
    }
    void deallocate(T* p, size_t n) { ScratchFree(p, ScratchMapping(n * sizeof(T))); }
    template <class U>
    bool operator==(const CScratchAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const CScratchAllocator<U>&) const { return false; }
};

// A zero-filled array of n trivially copyable T from ScratchAlloc.
template <class T>
class CScratchArray {
public:
    CScratchArray() = default;
    explicit CScratchArray(size_t n) : m_Size(n) { m_Data = static_cast<T*>(ScratchAlloc(n * sizeof(T), m_Mapped)); }
    ~CScratchArray() { ScratchFree(m_Data, m_Mapped); }
    CScratchArray(const CScratchArray&) = delete;
    CScratchArray& operator=(const CScratchArray&) = delete;

    void swap(CScratchArray& o) {
        std::swap(m_Data, o.m_Data);
        std::swap(m_Size, o.m_Size);
        std::swap(m_Mapped, o.m_Mapped);
    }
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }

private:
    T* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Mapped = 0;
};
