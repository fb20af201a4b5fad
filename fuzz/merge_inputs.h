// The merge targets take several files in one input: the parts between
// separator lines, so that the seeds are the fixture files joined by it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"

namespace orvfuzz {

constexpr std::string_view kNextFile = "\n--orv-fuzz-next-file--\n";

// Writes each part (at most maxFiles, the last taking the rest) to its own
// file named prefix<i><suffix>; returns the paths.
inline std::vector<std::string> WriteParts(const uint8_t* data, size_t size, const std::string& prefix,
                                           const std::string& suffix, size_t maxFiles)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> paths;
    size_t from = 0;
    while (true) {
        const size_t at = paths.size() + 1 < maxFiles ? all.find(kNextFile, from) : std::string_view::npos;
        const std::string_view part = all.substr(from, at == std::string_view::npos ? all.npos : at - from);
        paths.push_back(WriteFile(prefix + std::to_string(paths.size()) + suffix,
                                  reinterpret_cast<const uint8_t*>(part.data()), part.size()));
        if (at == std::string_view::npos) break;
        from = at + kNextFile.size();
    }
    return paths;
}

}  // namespace orvfuzz
