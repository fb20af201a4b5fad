// Small timing helpers shared by the benchmark drivers: wall time, CPU time
// and peak resident memory, printed in one line per measured stage.
#pragma once

#include <chrono>
#include <string>

class CMesh;
class CSlicer;
class DPU;
class ParamTree;

namespace bench {

class Stage {
public:
    explicit Stage(std::string name);
    // Prints "<name>: wall X ms, cpu Y ms, peak RSS Z MB, page faults N" (minor
    // faults of the process during the stage) and returns wall ms.
    double Report();
    // Of the last Report: wall ms, CPU ms of the whole process and CPU ms of
    // the thread that made the stage (the caller's own share).
    double WallMs() const { return m_wallMs; }
    double CpuMs() const { return m_cpuMs; }
    double ThreadCpuMs() const { return m_threadMs; }

private:
    std::string m_name;
    std::chrono::steady_clock::time_point m_wall0;
    double m_cpu0;
    double m_thread0;
    long m_faults0;
    double m_wallMs = 0.0, m_cpuMs = 0.0, m_threadMs = 0.0;
};

double CpuSeconds();
// CPU seconds of the calling thread.
double ThreadCpuSeconds();
double PeakRssMB();
// Minor page faults of the process so far.
long MinorFaults();
// Path of a model of the shared real-model set, or "" when the set is absent.
std::string ModelPath(const std::string& file);

// Reads a slicing driver's "[model.stl] [layer height mm]" arguments: the
// shared dragon_res2.stl and 0.2 mm unless given. Returns -1 to go on,
// otherwise the exit code after printing why (0 when no model is at hand).
int ModelAndThickArgs(const char* prog, int argc, char** argv, std::string& path, double& thick);

// The model named by the first argument, else the shared dragon_res2.stl;
// "" after saying so when neither is at hand.
std::string ModelArg(int argc, char** argv);

// Reads a benchmark's configuration and STL model (with its box) and sets
// the engine up for the model on the given workers: false after saying
// what failed.
bool SetUpEngine(const std::string& confPath, const std::string& model, int workers, ParamTree& conf,
                 CMesh& mesh, DPU& dpu);

// Adds a cut every `thick` mm from half a layer above zMin up to zMax.
void AddSliceHeights(CSlicer& slicer, double zMin, double zMax, double thick);

}  // namespace bench
