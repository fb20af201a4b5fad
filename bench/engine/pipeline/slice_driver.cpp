// End-to-end slice of one model without a user interface: loads an STL
// file, places it on the middle of the platform, builds it with a print
// configuration, plans the paths, makes the print task and writes G-code
// (the style the configuration chooses, style 1 for printers running Klipper
// firmware) or a task file, reporting the time and peak memory of every stage.
//
//   bench_slice_driver [model.stl] [-c config.conf] [-o output] [--tsk] [--ver 1..3] [--writes N] [--steps]
//
// Without a model the shared dragon_res2.stl is used when present. The
// configuration defaults to default.conf in the folder named by the
// environment variable ORV_DATA_DIR, else in the shipped Data folder. The
// output defaults to the model's base name with ".gcode" (".tsg" for the
// Brannow printers, ".tsk" with --tsk) in the current folder. The per-layer
// work runs on the processors the process may use (its affinity mask, at
// most 16); the environment variable ORV_WORKERS sets another worker count.
// --writes N saves the output N times (the same file each time), for a
// best-of figure of the write stage; its lines also give the CPU time of the
// writing thread. --steps reports every build step on a line of its own.
// The model is read on a thread beside the reading of the configuration:
// the load line gives the part of it left after the configuration, the line
// below it the reading thread's own wall and CPU time.
// Path planning and the print task are one stage: the task takes the
// layers planned so far while the planning goes on.
// The last lines sum up the CPU time of each stage with the cores it kept
// busy (CPU per wall second), and the share of the whole slice's CPU time
// that the main thread spent itself.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/task/TaskGen.h"
#include "benchutil.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramcheck.h"
#include "settings/paramtree.h"
#include "base/heap_growth.h"
#include "base/resulttext.h"

namespace {

void Usage()
{
    std::printf("usage: bench_slice_driver [model.stl] [-c config.conf] [-o output] [--tsk] [--ver 1..3] "
                "[--writes N] [--steps]\n");
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string LowerExt(const std::string& path)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// The failure line of a stage: what failed, the code and what it means.
int Failed(const std::string& what, int code, const char* sentence = nullptr)
{
    std::printf("%s failed with %d: %s\n", what.c_str(), code, sentence ? sentence : ResultText(code));
    return 1;
}

// Moves the mesh so that its box is centred on the platform and stands on it.
// Nothing here moves it back, so its first vertices are not kept.
void PlaceOnPlatform(CMesh& mesh, const ParamTree& conf)
{
    const _BoundBox3 m = mesh.CalcBoundBox();
    const _BoundBox3 p = MachineBuildSize(conf);
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    t[12] = (p.min.x + p.max.x) / 2 - (m.min.x + m.max.x) / 2;
    t[13] = (p.min.y + p.max.y) / 2 - (m.min.y + m.max.y) / 2;
    t[14] = -m.min.z;
    mesh.Transform(t, false);
}

uint64_t FileBytes(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

void ReportRate(uint64_t bytes, double wallMs, const char* what)
{
    if (wallMs > 0) std::printf("%32s %.1f MB/s %s (%.1f MB)\n", "", bytes / 1e6 / (wallMs / 1000.0), what, bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    // As the program does.
    SetHeapGrowthStep();
    std::string model, config, output;
    bool tsk = false;
    int ver = 3;
    int writes = 1;
    bool steps = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "-c") {
            if (!value(config)) return Usage(), 2;
        } else if (a == "-o") {
            if (!value(output)) return Usage(), 2;
        } else if (a == "--writes") {
            if (!value(v)) return Usage(), 2;
            writes = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--steps") {
            steps = true;
        } else if (a == "--tsk") {
            tsk = true;
        } else if (a == "--ver") {
            if (!value(v)) return Usage(), 2;
            ver = std::atoi(v.c_str());
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::printf("unknown option %s\n", a.c_str());
            Usage();
            return 2;
        } else if (model.empty()) {
            model = a;
        } else {
            Usage();
            return 2;
        }
    }
    if (ver < 1 || ver > 3) {
        std::printf("the algorithm version must be 1, 2 or 3\n");
        return 2;
    }
    if (model.empty()) model = bench::ModelPath("dragon_res2.stl");
    if (model.empty()) {
        std::printf("model set not found; pass an STL file\n");
        return 2;
    }
    if (config.empty()) {
        const char* dir = std::getenv("ORV_DATA_DIR");
        config = std::string(dir && *dir ? dir : ORV_DATA_DIR) + "/default.conf";
    }

    bench::Stage total("whole slice");
    // CPU time and wall time of the stages, for the summary lines.
    struct StageFigures {
        std::string name;
        double wall, cpu, thread;
    };
    std::vector<StageFigures> figures;
    auto keep = [&figures](const std::string& name, const bench::Stage& st) {
        figures.push_back({name, st.WallMs(), st.CpuMs(), st.ThreadCpuMs()});
    };
    // The model is read on a thread of its own while the configuration is
    // read and checked (neither needs the other); it is placed on the
    // platform, which the configuration gives, once both are done.
    CMesh mesh;
    struct Loader {
        std::thread thread;
        int result = 0;
        double wallMs = 0, cpuMs = 0;
        ~Loader() {
            if (thread.joinable()) thread.join();
        }
    } loader;
    auto loadModel = [&mesh, &loader, &model] {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = bench::ThreadCpuSeconds();
        loader.result = mesh.LoadSTL(model);
        loader.cpuMs = (bench::ThreadCpuSeconds() - c0) * 1e3;
        loader.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    try {
        loader.thread = std::thread(loadModel);
    } catch (const std::system_error&) {
        // read below on this thread
    }
    ParamTree conf;
    {
        bench::Stage s("read configuration " + config);
        // The check compares with the shipped settings, a second text of the
        // same size to parse: that one is parsed on a thread beside this
        // file's.
        std::thread shipped;
        try {
            shipped = std::thread([] { ShippedSettings(); });
        } catch (const std::system_error&) {
            // parsed by the check on this thread
        }
        const int parsed = conf.ParseFile(config);
        if (shipped.joinable()) shipped.join();
        if (parsed <= 0) {
            std::printf("cannot read the configuration %s\n", config.c_str());
            return 1;
        }
        // Unreadable values take their defaults here, before anything reads
        // them; a value outside its range refuses the whole run.
        const int r = CheckSettings(conf);
        s.Report();
        if (r < 0) return Failed("checking the configuration " + config, r);
    }
    const int modelID = GetIntParam(conf, "Model ID", -1);
    if (output.empty())
        output = BaseName(model) + (tsk ? ".tsk" : DPU::IsBrannowSystem(modelID) ? ".tsg" : ".gcode");
    const std::string ext = LowerExt(output);
    // Printers running Klipper firmware always get the Klipper style.
    int style = (ext == "gcode" || ext == "tsg") ? GetIntParam(conf, "GCode Style", 0) : -1;
    if (style >= 0 && DPU::IsKlipperSystem(modelID)) style = 1;

    {
        // The part of the load that the configuration did not hide.
        bench::Stage s("load " + model);
        if (loader.thread.joinable())
            loader.thread.join();
        else
            loadModel();
        const int r = loader.result;
        if (r < 0 || mesh.Facets().empty())
            return Failed("loading " + model, r < 0 ? r : -1,
                          "The file cannot be opened, or it is no STL file with facets.");
        PlaceOnPlatform(mesh, conf);
        s.Report();
        std::printf("%-32s wall %10.2f ms   cpu %10.2f ms   (its own thread, beside the configuration)\n",
                    "                                 read", loader.wallMs, loader.cpuMs);
        ReportRate(FileBytes(model), loader.wallMs, "of file");
        keep("load", s);
    }
    std::printf("%zu facets, %.2f x %.2f x %.2f mm\n", mesh.Facets().size(), mesh.m_Box.max.x - mesh.m_Box.min.x,
                mesh.m_Box.max.y - mesh.m_Box.min.y, mesh.m_Box.max.z - mesh.m_Box.min.z);

    DPU dpu;
    dpu.m_nThreadNum = DPU::MachineWorkerCount();
    std::printf("%d workers\n", dpu.m_nThreadNum);
    {
        bench::Stage s("layer heights");
        const int r = dpu.SliceInit(&mesh, conf, {});
        s.Report();
        keep("heights", s);
        if (r < 0) return Failed("layer heights", r);
    }
    {
        bench::Stage s("build (version " + std::to_string(ver) + ")");
        int r = 0;
        if (steps) {
            // Step by step (finished steps are skipped), a line for each.
            static const char* const kStepNames[] = {"start", "reset",  "level surfaces", "support design",
                                                     "slice", "profile", "hatch",          "support",
                                                     "merge", "raft",    "deal",           "end"};
            for (int k = 0; k <= int(BS_End) && r >= 0; ++k) {
                bench::Stage st(std::string("  step ") + kStepNames[k]);
                r = dpu.BuildModelPath(AlgorithmVer(ver), BuildStep(k), 0);
                st.Report();
            }
        } else {
            r = dpu.BuildModelPath(AlgorithmVer(ver), BS_End, 0);
        }
        s.Report();
        keep("build", s);
        if (r < 0) return Failed("build", r);
    }
    // What the window shows as warnings after a build, such as the heights
    // that print nothing.
    for (const BuildWarning& w : dpu.Warnings()) std::printf("%s\n", w.text.c_str());
    {
        // Planning and the print task in one call: the task's per-layer work
        // and dry run take the layers planned so far while the planning goes
        // on (on a thread of its own).
        bench::Stage s("plan paths + print task");
        // Nothing here shows the build's scan path layers, so planning takes
        // them over instead of a copy, and they go once planned.
        CLayers paths = std::move(dpu.LayerSet(LMN_ScanPath));
        dpu.LayerSet(LMN_ScanPath).clear();
        // Nor the build's other layer sets: they go now (freed on the
        // workers), as the program drops them once a build is read.
        std::vector<CLayers*> sets;
        for (auto& set : dpu.m_LayerData) sets.push_back(&set.second);
        const int freed = dpu.RunIndexed(sets.size(), [&sets](size_t i) { CLayers().swap(*sets[i]); });
        if (freed < 0) return Failed("path planning", freed);
        dpu.CleanBuildPathData(0x4);
        // The mesh was read by the build only: its storage goes too.
        mesh = CMesh();
        // Each layer's points are thinned and its boxes refreshed on the
        // workers; the stack's box then only gathers them.
        const int reduced = dpu.RunIndexed(paths.size(), [&paths](size_t i) {
            for (Contour& c : paths[i].m_Contours) {
                c.ReducePoints(0.01);
                c.RefreshBoundBox(true);
            }
        });
        if (reduced < 0) return Failed("path planning", reduced);
        paths.GetBoundBox(false);
        dpu.m_PathLayers = &paths;
        dpu.m_bTaskTakesPlanedLayers = true;
        int planned = 0;
        const int r = dpu.PlanAndGenTask(style >= 0, BaseName(model).c_str(), "bench", &planned);
        // The path layers go, and the planned layers once they are in the
        // task (nothing reads them later; their storage, freed on the
        // workers, serves the writing). Planning beside the task has mostly
        // freed them already (what is left of a planned layer is one
        // stand-in contour): what little is left goes here, without waking
        // the workers.
        auto dropLayers = [&dpu](CLayers& set) {
            size_t contours = 0;
            for (const CLayer& l : set) contours += l.m_Contours.size();
            constexpr size_t kFewContours = 4096;
            if (contours <= kFewContours) {
                for (CLayer& l : set) std::vector<Contour>().swap(l.m_Contours);
                return 0;
            }
            return dpu.RunIndexed(set.size(), [&set](size_t i) { std::vector<Contour>().swap(set[i].m_Contours); });
        };
        const int dropped = dropLayers(paths);
        CLayers().swap(paths);
        CLayers& plannedLayers = dpu.m_PlanedLayers;
        const int freedPlanned = dropLayers(plannedLayers);
        CLayers().swap(plannedLayers);
        s.Report();
        keep("plan+task", s);
        if (planned == -1) return Failed("path planning", planned, "There are no path layers to plan.");
        if (planned == -2) return Failed("path planning", planned, "The layer heights and their settings differ.");
        if (planned != 0) return Failed("path planning", planned);
        if (r < 0) return Failed("task generation", r);
        if (dropped < 0) return Failed("path planning", dropped);
        if (freedPlanned < 0) return Failed("task generation", freedPlanned);
    }
    for (int k = 0; k < writes; ++k) {
        bench::Stage s(std::string("write ") + (style < 0 ? "task file" : "G-code style " + std::to_string(style)));
        const double t0 = ThreadCpuMs();
        const int r = dpu.SaveTask(output.c_str(), style);
        const double wall = s.Report();
        std::printf("%32s writing thread cpu %.2f ms\n", "", ThreadCpuMs() - t0);
        if (k == 0) keep("write", s);
        ReportRate(FileBytes(output), wall, "of output");
        if (r < 0) return Failed("saving " + output, r);
    }
    total.Report();
    // CPU per stage, the cores it kept busy, and the main thread's own part.
    std::printf("stage cpu:");
    double buildTaskCpu = 0.0, buildTaskWall = 0.0;
    for (const StageFigures& f : figures) {
        std::printf(" %s %.0f ms (%.2f cores, main %.0f ms)", f.name.c_str(), f.cpu,
                    f.wall > 0 ? f.cpu / f.wall : 0.0, f.thread);
        if (f.name == "build" || f.name == "plan+task") {
            buildTaskCpu += f.cpu;
            buildTaskWall += f.wall;
        }
    }
    std::printf("\n");
    std::printf("main thread: %.0f ms of %.0f ms cpu of the whole slice (%.1f %%); build + plan + task %.2f cores per wall "
                "second; %d processors may be used\n",
                total.ThreadCpuMs(), total.CpuMs(), total.CpuMs() > 0 ? 100.0 * total.ThreadCpuMs() / total.CpuMs() : 0.0,
                buildTaskWall > 0 ? buildTaskCpu / buildTaskWall : 0.0, DPU::MachineWorkerCount());
    std::printf("%d layers, estimated print time %.0f s\n", dpu.m_LayerTaskInfo.nLayerNum,
                dpu.m_LayerTaskInfo.dPrintTime);
    std::printf("written: %s\n", output.c_str());
    // The file is written and closed: the system takes the memory back at
    // once, where freeing the task's many small blocks one by one would only
    // delay the end.
    std::fflush(stdout);
    std::_Exit(0);
}
