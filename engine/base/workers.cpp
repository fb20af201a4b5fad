// The default thread count of the engine's parallel work.
#include "base/workers.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

int ProcessWorkerCount()
{
    if (const char* env = std::getenv("ORV_WORKERS")) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n > 0) return int(std::min(n, 256L));
    }
    // The processors the process may use, not the machine's count: a
    // process pinned to some cores (taskset, a container's cpuset) gets one
    // worker per core it may run on.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return std::min(n, 16);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : int(std::min(hw, 16u));
}
