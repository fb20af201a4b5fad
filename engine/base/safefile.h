// Writing a file so that the name never shows half a file: the content goes
// to a temporary file beside the target and replaces it in one rename once
// everything was written and synced. After a crash at any moment the target
// holds either its old or its new content (a stray temporary may remain).
//
// The target is the file the path names: a symbolic link is followed (the
// link stays and the file it points to is replaced), and a target that
// exists but is not a regular file (a device, a FIFO, a folder) is refused.
// The temporary name is ".", at most the first 200 bytes of the target's
// name, ".", the writing process's ID, "-" and a count, so it fits the file
// system's name limit whenever the target's name does. A replaced file keeps
// its permissions. A save killed before its rename leaves its temporary: the
// next save of the same target removes it, as RemoveLeftovers does for a
// whole folder at start-up; temporaries of running processes stay.
#pragma once

#include <cstdio>
#include <string>

class CSafeFile {
public:
    CSafeFile() = default;
    ~CSafeFile();   // an uncommitted file is removed
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // Creates the temporary file; false (with Error()) when the target is
    // refused or the temporary cannot be created.
    bool Open(const std::string& path);
    // The open temporary file (binary mode), or null.
    FILE* File() const { return m_File; }
    // Flushes, syncs and closes the temporary, then renames it over the
    // target. false (temporary removed, target unchanged) on any failure or
    // when failed is set by the caller.
    bool Commit(bool failed = false);
    // Closes and removes the temporary.
    void Abort();

    // Removes, from the folder dir, the temporaries of saves to name (to any
    // target when name is empty) whose writing process no longer runs.
    // Returns how many were removed.
    static int RemoveLeftovers(const std::string& dir, const std::string& name = std::string());

    // The file that is replaced (symbolic links followed).
    const std::string& Target() const { return m_Target; }
    // Why Open or Commit failed.
    const std::string& Error() const { return m_Error; }

private:
    FILE* m_File = nullptr;
    std::string m_Target;
    std::string m_Temp;
    std::string m_Error;
};
