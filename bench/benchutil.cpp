/*
 * Gives the bench drivers their measuring, argument handling and engine set-up. A Stage stores the
 * wall, CPU and page-fault readings at construction, and Report prints the differences from them.
 * The argument helpers fall back on a shared model and report through their return values, leaving
 * the exit to the caller.
 */
#include "benchutil.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"
#include "slice/slicer.h"

namespace bench {

// Sums the time of all threads in the process, so a stage with several busy workers can show more
// CPU than wall time.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long MinorFaults()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

double PeakRssMB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// The path is returned only if the file opens for reading.
std::string ModelPath(const std::string& file)
{
#ifdef ORV_MODELS_DIR
    std::string p = std::string(ORV_MODELS_DIR) + "/" + file;
    std::ifstream f(p);
    if (f.good()) return p;
#endif
    return "";
}

std::string ModelArg(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : ModelPath("dragon_res2.stl");
    if (path.empty()) std::printf("model set not found; pass an STL file\n");
    return path;
}

// Stops at the first step that fails, so conf and mesh may already be filled when it returns
// false. The engine is given the mesh's address, so the caller must keep the mesh alive while the
// engine uses it.
bool SetUpEngine(const std::string& confPath, const std::string& model, int workers, ParamTree& conf,
                 CMesh& mesh, DPU& dpu)
{
    if (conf.ParseFile(confPath) < 0) {
        std::printf("cannot read the configuration %s\n", confPath.c_str());
        return false;
    }
    if (mesh.LoadSTL(model) < 0 || mesh.Facets().empty()) {
        std::printf("cannot read %s\n", model.c_str());
        return false;
    }
    mesh.CalcBoundBox();
    dpu.m_nThreadNum = workers;
    if (dpu.SliceInit(&mesh, conf, {}) < 0) {
        std::printf("the engine refused %s with these settings\n", model.c_str());
        return false;
    }
    return true;
}

int ModelAndThickArgs(const char* prog, int argc, char** argv, std::string& path, double& thick)
{
    path = argc > 1 ? argv[1] : ModelPath("dragon_res2.stl");
    thick = argc > 2 ? std::atof(argv[2]) : 0.2;
    if (path.empty()) {
        std::printf("%s: no model given and the shared model set is absent\n", prog);
        return 0;
    }
    // Written as a negation so that NaN is refused too; text that isn't a number becomes 0 in atof
    // and ends here as well.
    if (!(thick > 0.001)) {
        std::printf("%s: the layer height must be above 0.001 mm\n", prog);
        return 1;
    }
    return -1;
}

// Cuts lie at mid-layer: from 0 to 1 with thick 0.2 they are 0.1, 0.3, 0.5, 0.7 and 0.9. thick
// must be positive, or z never reaches zMax and the loop doesn't end.
void AddSliceHeights(CSlicer& slicer, double zMin, double zMax, double thick)
{
    for (int k = 0;; ++k) {
        const double z = zMin + thick * (k + 0.5);
        if (z >= zMax) break;
        slicer.m_SliceHeights.insert(z);
    }
}

Stage::Stage(std::string name)
    : m_name(std::move(name)), m_wall0(std::chrono::steady_clock::now()), m_cpu0(CpuSeconds()),
      m_thread0(ThreadCpuSeconds()), m_faults0(MinorFaults())
{
}

// The start readings stay unchanged, so a second call measures from construction again. Call it on
// the thread that made the stage, since m_thread0 is that thread's clock.
double Stage::Report()
{
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_wall0).count();
    double cpu = (CpuSeconds() - m_cpu0) * 1000.0;
    m_wallMs = wall;
    m_cpuMs = cpu;
    m_threadMs = (ThreadCpuSeconds() - m_thread0) * 1000.0;
    std::printf("%-32s wall %10.2f ms   cpu %10.2f ms   peak RSS %8.1f MB   page faults %7ld\n", m_name.c_str(),
                wall, cpu, PeakRssMB(), MinorFaults() - m_faults0);
    std::fflush(stdout);
    return wall;
}

}  // namespace bench
