// Fresh names for the program's own new entries.
#include "files/freshname.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace {

// Builds names from process ID and a shared count, parses them back, and retries creation while
// names are taken.
constexpr int kTries = 100;

std::atomic<unsigned> s_Count{0};

}  // namespace

std::string OwnName(const std::string& stem, const std::string& tail)
{
    // The atomic increment gives concurrent callers different counts; numbers repeat after 100000
    // names, which the retry on EEXIST absorbs.
    return stem + std::to_string(unsigned(getpid())) + "-" + std::to_string(s_Count.fetch_add(1) % 100000u) + tail;
}

// Parses from the end: ".a.123-7" with no tail gives 123 and stemEnd 3.
long OwnNameWriter(const std::string& name, size_t tailSize, size_t* stemEnd)
{
    // Also keeps the unsigned subtraction below from wrapping.
    if (tailSize >= name.size()) return 0;
    const auto isDigit = [&](size_t i) { return name[i] >= '0' && name[i] <= '9'; };
    // The count, back from the tail to its dash.
    size_t i = name.size() - tailSize;
    const size_t countEnd = i;
    while (i > 0 && isDigit(i - 1)) --i;
    if (i == countEnd || i == 0 || name[i - 1] != '-') return 0;
    // The ID, back from that dash.
    const size_t idEnd = i - 1;
    i = idEnd;
    while (i > 0 && isDigit(i - 1)) --i;
    // Ten digits at most, so the sum below cannot overflow before the INT_MAX test.
    if (i == idEnd || idEnd - i > 10) return 0;
    unsigned long long pid = 0;
    for (size_t k = i; k < idEnd; ++k) pid = pid * 10 + unsigned(name[k] - '0');
    if (pid == 0 || pid > unsigned(INT_MAX)) return 0;
    if (stemEnd) *stemEnd = i;
    return long(pid);
}

int MakeUnderFreshName(const std::function<std::string()>& nextName,
                       const std::function<int(const std::string& name)>& make, std::string* made)
{
    int result = -1;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::string name = nextName();
        if (made) *made = name;
        result = make(name);
        // errno counts only when result is negative, so make must not disturb it after its failing
        // call.
        if (result >= 0 || errno != EEXIST) break;
    }
    return result;
}

int MakeUnderOwnName(const std::string& stem, const std::string& tail,
                     const std::function<int(const std::string& name)>& make, std::string* made)
{
    return MakeUnderFreshName([&] { return OwnName(stem, tail); }, make, made);
}

bool ProcessRuns(long pid)
{
    // Signal 0 delivers nothing and only tests existence; EPERM means the process exists but may
    // not be signalled.
    return pid == long(getpid()) || kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
