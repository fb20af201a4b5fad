// Writes a print task of 2 million points as a task file and reads it back,
// for the current format (105) and the older unquantised one (103).
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "toolpath/PrintTask.h"
#include "benchutil.h"

namespace {

// 400 layers of 50 paths of 100 points: 2 000 000 points.
void BuildTask(CPrintTask& t)
{
    TaskJobInfo& h = t.m_TaskInfo;
    SetTaskName(h.JobName, "bench");
    h.nLayerNum = 400;
    h.dLayerThick = 0.2f;
    h.dNozzleDia = 0.4f;
    // Value-initialised, so the fields not set here are zero.
    TaskMaterial m{};
    std::snprintf(m.Name, sizeof(m.Name), "PLA");
    h.Mats.push_back(m);
    h.MatUsage.push_back(0.0f);
    h.NozzleOffset.emplace_back();
    for (int li = 1; li <= 400; ++li) {
        CScanLayer* l = new CScanLayer;
        l->m_dHeight = 0.2f * float(li);
        // The layer number goes above the low 16 bits: layer 2 gives 0x20000.
        l->m_nLayerFlag = li << 16;
        l->m_nMaterial = l->m_nExtruder = 0;
        for (int pi = 0; pi < 50; ++pi) {
            CScanPath* p = new CScanPath;
            p->m_nType = 100;
            p->m_dHeight = l->m_dHeight;
            p->m_dSpeed = 40.0f;
            p->m_nMaterial = p->m_nExtruder = 0;
            p->m_vecList.reserve(100);
            for (int k = 0; k < 100; ++k) {
                // 100 steps of 0.0628 rad make almost exactly one turn. Here pi is the path index,
                // so each path starts one radian further round than the one before.
                float a = float(k) * 0.0628f + float(pi);
                // Radii run from 10 to 59 mm, one circle per millimetre. The first point carries 0
                // and the others 0.03, while the fifth value cycles through 40, 41 and 42 so that
                // it varies within a path.
                p->m_vecList.emplace_back(100.0f + (10.0f + float(pi)) * std::cos(a), 100.0f + (10.0f + float(pi)) * std::sin(a),
                                          l->m_dHeight, k ? 0.03f : 0.0f, 40.0f + float(k % 3), 0u);
            }
            l->m_PathList.push_back(p);
        }
        t.m_ScanModel.m_LayerList.push_back(l);
    }
}

double FileMB(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? double(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

}  // namespace

int main()
{
    CPrintTask task;
    {
        bench::Stage s("build task (2M points)");
        BuildTask(task);
        s.Report();
    }
    // The process ID keeps benchmarks running at the same time from overwriting each other's file.
    std::string path = "/tmp/orv_bench_task_" + std::to_string(getpid()) + ".tsk";
    int failures = 0;
    for (int version : {105, 103}) {
        double ms = 0;
        {
            bench::Stage s("write v" + std::to_string(version));
            // Both calls report success as 1. Failures are only counted here, so the other version
            // still runs, and the exit code turns 1 at the end.
            if (task.SaveTaskFile(path.c_str(), version) != 1) ++failures;
            ms = s.Report();
        }
        // Taken once after the write, since the read rate below is worked out from the same size.
        double mb = FileMB(path);
        std::printf("  %.1f MB, %.0f MB/s\n", mb, ms > 0 ? mb / (ms / 1000.0) : 0.0);
        {
            // A new task for each read, so the layer count printed comes from this file alone; a
            // full read gives 400.
            CPrintTask back;
            bench::Stage s("read v" + std::to_string(version));
            if (back.ReadTaskFile(path.c_str(), 0, nullptr, nullptr) != 1) ++failures;
            ms = s.Report();
            std::printf("  %.0f MB/s, %zu layers\n", ms > 0 ? mb / (ms / 1000.0) : 0.0, back.m_ScanModel.m_LayerList.size());
        }
    }
    std::remove(path.c_str());
    if (failures) std::printf("FAILED: %d task-file operations\n", failures);
    return failures ? 1 : 0;
}
