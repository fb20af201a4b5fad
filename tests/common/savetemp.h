// Checks for what a save leaves beside its target.
#pragma once

#include <dirent.h>

#include <string>

namespace orvtest {

// True when the folder of target holds a temporary file of a save to
// target: "." followed by (the first 200 bytes of) the target's name and a
// "." - the names CSafeFile writes before it renames.
inline bool HasSaveTemporary(const std::string& target)
{
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string stem = "." + name.substr(0, 200) + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* e = ::readdir(d))
        if (std::string(e->d_name).compare(0, stem.size(), stem) == 0) found = true;
    ::closedir(d);
    return found;
}

}  // namespace orvtest
