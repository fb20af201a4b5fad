// Shared by the fuzz targets: a scratch folder of the process's own, where
// the input is written for the readers that take a file path, and the
// application object for the targets that run application code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace orvfuzz {

namespace detail {
inline std::string& ScratchPath()
{
    static std::string path;
    return path;
}
inline void RemoveScratch()
{
    std::error_code ec;
    if (!ScratchPath().empty()) std::filesystem::remove_all(ScratchPath(), ec);
}
}  // namespace detail

// A folder made once per process and removed when the process ends normally:
// under $ORV_FUZZ_TMP when set, else on the memory file system /dev/shm
// where there is one, else under $TMPDIR or /tmp.
inline const std::string& ScratchDir()
{
    std::string& path = detail::ScratchPath();
    if (!path.empty()) return path;
    std::string root;
    if (const char* env = std::getenv("ORV_FUZZ_TMP"); env && *env)
        root = env;
    else if (::access("/dev/shm", W_OK) == 0)
        root = "/dev/shm";
    else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        root = tmp;
    else
        root = "/tmp";
    std::string templ = root + "/orvfuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror("orvfuzz: cannot make the scratch folder");
        std::abort();
    }
    path = templ;
    std::atexit(detail::RemoveScratch);
    return path;
}

// Writes bytes to the file of that name in the scratch folder (the same
// file for every input of a process) and returns its path.
inline std::string WriteFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = ScratchDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror("orvfuzz: cannot write the input file");
        std::abort();
    }
    return path;
}

inline std::string WriteFile(const std::string& name, const std::string& text)
{
    return WriteFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace orvfuzz
