// Writing a file so that the name never shows half a file: the content goes
// to a temporary file beside the target and replaces it in one rename once
// everything was written and synced. After a crash at any moment the target
// holds either its old or its new content (a stray temporary may remain).
//
// The target is the file the path names: a symbolic link is followed (the
// link stays and the file it points to is replaced), and a target that
// exists but is not a regular file (a device, a FIFO, a folder) is refused.
// The temporary is created new (never through an existing name or link)
// under the name ".", at most the first 200 bytes of the target's name, ".",
// the writing process's ID, "-" and a count, so it fits the file system's
// name limit whenever the target's name does. A replaced file keeps its
// permissions. A save killed before its rename leaves its temporary: the
// next save of the same target removes it, as RemoveLeftovers does for a
// whole folder at start-up; temporaries of running processes stay. While
// a save of an absolute path runs, the save journal names its target, so
// that the next start finds what a killed save left wherever it was
// (files/savejournal.h).
//
// A failed save tells why in the system's words ("No space left on
// device"): Reason() of the file, and LastFailure() of the thread that
// opened, committed or dropped it, for callers that only get a result code
// from the writer in between.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The folder and the last name of a path as the saves place their files
// beside it: "." for a bare name, "/" for a name in the root.
std::string SavePathDir(const std::string& path);
std::string SavePathName(const std::string& path);

// Which file a name shows, as far as saves are concerned: every save makes
// a new file, so a file replaced by a later save, or changed, gives another
// version.
struct CFileVersion {
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    long long size = -1;  // -1: no file
    long long mtimeNs = 0;

    bool Valid() const { return size >= 0; }
    bool operator==(const CFileVersion& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
    bool operator!=(const CFileVersion& o) const { return !(*this == o); }

    // The file a path names (links followed); invalid when there is none.
    static CFileVersion Of(const std::string& path);
    // The open file.
    static CFileVersion OfDescriptor(int fd);
};

class CSafeFile {
public:
    CSafeFile() = default;
    ~CSafeFile();   // an uncommitted file is removed
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // Creates the temporary file; false (with Error()) when the target is
    // refused or the temporary cannot be created.
    bool Open(const std::string& path);
    // The open temporary file (binary mode), or null. Writes to it that the
    // system refuses are remembered with their reason.
    FILE* File() const { return m_File; }
    // Flushes, syncs and closes the temporary, then renames it over the
    // target. false (temporary removed, target unchanged) on any failure or
    // when failed is set by the caller.
    bool Commit(bool failed = false);
    // As Commit, but the temporary replaces the target only while the
    // target is still the file expected: when another save replaced it in
    // the meantime, nothing is renamed, the newer file stays and
    // Superseded() is true. Commits of this process do not come between the
    // check and the rename.
    bool CommitOver(const CFileVersion& expected);
    // Closes and removes the temporary.
    void Abort();

    // The bytes as the whole new content of path, through a safe file:
    // false (the old file whole) on any failure, with why (when given)
    // holding Error().
    static bool WriteWhole(const std::string& path, const void* data, size_t size, std::string* why = nullptr);

    // Removes, from the folder dir, the temporaries of saves to name (to any
    // target when name is empty) whose writing process no longer runs.
    // Returns how many were removed.
    static int RemoveLeftovers(const std::string& dir, const std::string& name = std::string());
    // The same in the open folder dirFd (nothing is followed from there),
    // of the process writer alone when it is given; removed (when given)
    // gets the name of each temporary removed.
    static int RemoveLeftoversAt(int dirFd, const std::string& name = std::string(), long writer = 0,
                                 std::vector<std::string>* removed = nullptr);

    // The file that is replaced (symbolic links followed).
    const std::string& Target() const { return m_Target; }
    // Why Open or Commit failed: the target's path and the reason.
    const std::string& Error() const { return m_Error; }
    // The reason alone, in the system's words where it gave one; empty
    // when the caller failed the file for reasons of its own.
    const std::string& Reason() const { return m_Reason; }
    // The last CommitOver found the target replaced by another save.
    bool Superseded() const { return m_bSuperseded; }

    // The reason of the last save of this thread that failed with one
    // (Reason() of a file that failed to open or to commit, noted again
    // when that file is destroyed); ClearLastFailure before a save makes an
    // empty text mean "no reason known".
    static std::string LastFailure();
    static void ClearLastFailure();

    // The descriptor under a stream that File() gave, for syncing what was
    // written so far; -1 for any other stream.
    static int DescriptorOf(FILE* file);

    // Test hook, a disk with room for bytes more bytes: the files written
    // from now on take together at most that many; the write beyond fails
    // with the error number err. A negative count ends it.
    static void FailWritesAfter(long long bytes, int err);

private:
    bool Finish(bool failed, const CFileVersion* expected);
    void Fail(const std::string& reason);

    FILE* m_File = nullptr;
    int m_Fd = -1;
    struct SafeFileSink* m_Sink = nullptr;
    std::string m_Target;
    std::string m_Temp;
    std::string m_Journal;
    std::string m_Error;
    std::string m_Reason;
    bool m_bSuperseded = false;
};
