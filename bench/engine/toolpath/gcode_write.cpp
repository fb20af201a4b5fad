// Writes the G-code of a print task of two million points (200 layers of
// 100 paths of 100 points) in styles 1 and 0, as a save does: the job is
// assembled with its prime line and written through the safe save; style 0
// once more with the layer groups' text and the times made on the worker
// threads a slice gets. Prints the file size, the write rate and the
// writing thread's own CPU time.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <sys/stat.h>

#include "toolpath/gcode/GCode.h"
#include "benchutil.h"
#include "toolpath/ctask.h"
#include "pipeline/dpu.h"

namespace {

// Builds one synthetic task in memory and saves it three times, so the runs differ only in style
// and thread count. BuildTask fills the job header, the parameters and the layer list; main then
// assembles a new CPrintJob from that task and a made-up printer for each run. Only the save
// itself falls inside the reported wall time, as assembly comes before the timer and the file size
// is read after the report.
constexpr int kLayers = 200;
constexpr int kPaths = 100;
constexpr int kPoints = 100;

void BuildTask(CPrintTask& t)
{
    TaskJobInfo& h = t.m_TaskInfo;
    SetTaskName(h.JobName, "bench");
    SetTaskName(h.UserName, "bench");
    h.nPrintMode = 0x1C0 | 0x100000 | PRINTMODE_NO_RAFT;
    h.nLayerNum = kLayers;
    h.dLayerThick = 0.2f;
    h.dPathWidth = 0.4f;
    h.dNozzleDia = 0.4f;
    TaskMaterial m;
    // Cleared first, so the fields not set below are zero.
    std::memset(&m, 0, sizeof m);
    std::strcpy(m.Name, "PLA");
    m.nMatID = 7;
    m.nTemp = 210;
    m.dDensity = 1.24f;
    h.Mats.push_back(m);
    // Usage and nozzle offset get one entry each beside the single material, matching the index 0
    // that the layers and paths use for material and extruder.
    h.MatUsage.push_back(0.0f);
    h.NozzleOffset.emplace_back(0.0f, 0.0f, 0.0f);
    PrintTaskParam& p = t.m_TaskParam;
    p.dMatTemp = 210;
    p.dSupMatTemp = 200;
    p.dPlatTemp = 60;
    p.dPlatTempAdjust = 5;
    p.dRaftThick = 0.3f;
    p.dRaftWidth = 0.5f;
    for (int l = 1; l <= kLayers; ++l) {
        CScanLayer* layer = new CScanLayer;
        const float z = 0.2f * float(l);
        layer->m_dHeight = z;
        layer->m_dPrintTime = 60.0f;
        // The layer number, counted from 1, sits in the bits above the low 16: layer 3 gives
        // 0x30000.
        layer->m_nLayerFlag = l << 16;
        layer->m_nExtruder = 0;
        layer->m_nMaterial = 0;
        for (int k = 0; k < kPaths; ++k) {
            CScanPath* path = new CScanPath;
            // Odd paths are infill and even ones walls, so a layer holds 50 of each.
            const bool infill = k % 2 == 1;
            path->m_nType = infill ? 1200 : 100;
            path->m_nFlag = infill ? SCANPATH_HATCH : SCANPATH_OUTER_PROFILE;
            path->m_dHeight = z;
            path->m_dSpeed = infill ? 80.0f : 40.0f;
            path->m_dAcc = path->m_dAcc2 = 3000.0f;
            path->m_nMaterial = 0;
            path->m_nExtruder = 0;
            path->m_nTemp = 210;
            // Places the paths on a grid of 10 by 10 cells, 12 mm apart: k = 37 gives cx = 50 + 7
            // * 12 = 134 and cy = 50 + 3 * 12 = 86. Shapes reach 5 mm from their centre, so
            // neighbours stay 2 mm apart and all fit on the 250 mm plate.
            const float cx = 50.0f + float(k % 10) * 12.0f, cy = 50.0f + float(k / 10) * 12.0f;
            // The path starts 0.4 above its layer with -0.8 as fourth value. The next point comes
            // down to z with 0, and the remaining 98 points carry 0.03 each.
            path->m_vecList.emplace_back(cx + 5.0f, cy, z + 0.4f, -0.8f);
            for (int i = 1; i < kPoints; ++i) {
                float x, y;
                if (infill) {
                    // x jumps between cx - 5 and cx + 5 at every point while y climbs by 0.1, from
                    // cy - 4.9 to cy + 4.9.
                    x = cx - 5.0f + float(i % 2) * 10.0f;
                    y = cy - 5.0f + float(i) * 0.1f;
                } else {
                    // 64 steps make a full turn, so the 99 points go round about one and a half
                    // times.
                    const float a = 6.2831853f * float(i) / 64.0f;
                    x = cx + 5.0f * std::cos(a);
                    y = cy + 5.0f * std::sin(a);
                }
                path->m_vecList.emplace_back(x, y, z, i > 1 ? 0.03f : 0.0f);
            }
            layer->m_PathList.push_back(path);
        }
        t.m_ScanModel.m_LayerList.push_back(layer);
    }
    t.UpdateBoundBox();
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
    tag_QMPrint printer;
    printer.nMachineType = 1001;
    std::strcpy(printer.ModelID, "42");
    printer.nNozzleNum = 1;
    printer.dPlatMaxX = printer.dPlatMaxY = 250.0;
    printer.dBuildHeight = printer.dHeightLimit = 200.0;
    for (double& a : printer.dAxisScale) a = 100.0;
    printer.nTimerFreq = 20000000;
    printer.dNozzleDia = 0.4;
    printer.nMat1ID = 7;
    printer.dMat1Amount = printer.dMat2Amount = 1000.0;

    struct Run {
        int style;
        int threads;
    };
    // On a machine with a single worker the third run repeats the second.
    const Run runs[] = {{1, 1}, {0, 1}, {0, DPU::MachineWorkerCount()}};
    for (const Run& run : runs) {
        const int style = run.style;
        std::list<CPrintTask*> tasks = {&task};
        CTask assembler;
        assembler.SetQMPrintInfo(&printer);
        CPrintJob job;
        job.m_nGCodeStyle = style;
        job.m_nCompileThreads = run.threads;
        if (assembler.MakeJob(tasks, &job) != 0) {
            std::printf("job assembly failed\n");
            return 1;
        }
        // Both style 0 runs use the same file name; each run removes its file before the next one
        // starts.
        const std::string path = "/tmp/bench_gcode_write_" + std::to_string(style) + ".gcode";
        bench::Stage s("write G-code style " + std::to_string(style) + ", " + std::to_string(run.threads) +
                       " threads");
        const int rc = SaveJobToGCodeFile(&job, &printer, path.c_str(), "");
        const double ms = s.Report();
        struct stat st{};
        stat(path.c_str(), &st);
        std::printf("  result %d, %.1f MB, %.1f MB/s, writing thread cpu %.1f ms, estimated print time %.0f s\n", rc,
                    double(st.st_size) / 1e6, double(st.st_size) / 1e6 / (ms / 1000.0), s.ThreadCpuMs(),
                    double(job.m_JobInfo.dPrintTime));
        std::remove(path.c_str());
        // Relies on MakeJob having appended a heap-allocated task to the list. The list began with
        // only &task, which lives on the stack and must not be deleted. The job is written before
        // this point.
        delete tasks.back();
    }
    return 0;
}
