// Small timing helpers shared by the benchmark drivers: wall time, CPU time
// and peak resident memory, printed in one line per measured stage.
#pragma once

#include <chrono>
#include <string>

namespace bench {

class Stage {
public:
    explicit Stage(std::string name);
    // Prints "<name>: wall X ms, cpu Y ms, peak RSS Z MB" and returns wall ms.
    double Report();

private:
    std::string m_name;
    std::chrono::steady_clock::time_point m_wall0;
    double m_cpu0;
};

double CpuSeconds();
double PeakRssMB();
// Path of a model of the shared real-model set, or "" when the set is absent.
std::string ModelPath(const std::string& file);

}  // namespace bench
