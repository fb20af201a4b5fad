#include "benchutil.h"

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <fstream>

namespace bench {

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double PeakRssMB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

std::string ModelPath(const std::string& file)
{
#ifdef ORV_MODELS_DIR
    std::string p = std::string(ORV_MODELS_DIR) + "/" + file;
    std::ifstream f(p);
    if (f.good()) return p;
#endif
    return "";
}

Stage::Stage(std::string name)
    : m_name(std::move(name)), m_wall0(std::chrono::steady_clock::now()), m_cpu0(CpuSeconds())
{
}

double Stage::Report()
{
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_wall0).count();
    double cpu = (CpuSeconds() - m_cpu0) * 1000.0;
    std::printf("%-32s wall %10.2f ms   cpu %10.2f ms   peak RSS %8.1f MB\n", m_name.c_str(), wall, cpu,
                PeakRssMB());
    std::fflush(stdout);
    return wall;
}

}  // namespace bench
