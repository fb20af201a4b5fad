// Preview geometry benchmark: builds an STL model (argument, default the
// shared dragon_res2.stl) with the shipped default configuration and
// algorithm version 2 on one thread (ORV_WORKERS sets another count), makes
// its print task, then times the line and tube builders of the 3D view on
// the task and on the layer model of the build's scan paths. Every array is
// reported with a checksum of its bytes and head indices, and the task with
// one of its points, so that runs and changes can be compared. The timed
// part of each line is the builder alone; ORV_BENCH_REUSE=n repeats the
// reused-array run n times.
//
//   bench_preview_geometry [model.stl] [algorithm version 1..3] [builder name part]
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "preview/GLData.h"
#include "toolpath/PrintTask.h"
#include "pipeline/task/TaskGen.h"
#include "benchutil.h"
#include "mesh/cmesh.h"
#include "mesh/cmesh_file.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"

namespace {

// The peak resident size is reset before each builder (Linux: "5" into
// clear_refs) so that each line reports the builder's own peak.
void ResetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

double PeakMB()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return bench::PeakRssMB();
}

double BaseMB()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// User and system CPU seconds of the process.
void UserSys(double& user, double& sys)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) * 1e-6;
    sys = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) * 1e-6;
}

// Some virtual machines hand memory a process freed back to the host after
// a moment and then charge for backing it again on first touch.
void Pause() { std::this_thread::sleep_for(std::chrono::seconds(3)); }

// Only builders whose name holds this text run (all when empty).
std::string s_filter;

// Times build() alone; describe() (array sizes and checksums, which read
// every byte of the array again) runs after the clock has stopped.
template <class Build, class Describe>
void Measure(const std::string& name, Build build, Describe describe)
{
    if (name.find(s_filter) == std::string::npos) return;
    ResetPeak();
    const double base = BaseMB();
    double u0, s0, u1, s1;
    UserSys(u0, s0);
    bench::Stage s(name);
    build();
    s.Report();
    UserSys(u1, s1);
    const double peak = PeakMB() - base;
    const std::string what = describe();
    std::printf("  %s; user %.0f ms, system %.0f ms; builder peak %.1f MB above %.1f MB\n", what.c_str(),
                (u1 - u0) * 1000, (s1 - s0) * 1000, peak, base);
}

// FNV-1a over bytes, continuing from h.
uint64_t Fnv(const void* p, size_t n, uint64_t h = 14695981039346656037ull)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

template <class T>
uint64_t FnvVec(const std::vector<T>& v, uint64_t h)
{
    return Fnv(v.data(), v.size() * sizeof(T), h);
}

std::string Lines(const GLLayerData& d)
{
    const uint64_t h = FnvVec(d.PathHeadIdx, FnvVec(d.LayerHeadIdx, FnvVec(d, Fnv(nullptr, 0))));
    char b[200];
    std::snprintf(b, sizeof(b), "%zu vertices (%.1f MB), %zu paths, %zu layers, checksum %016llx", d.size(),
                  double(d.size() * sizeof(GLLayerVertex)) / 1048576.0, d.PathHeadIdx.size() - 1,
                  d.LayerHeadIdx.size() - 1, (unsigned long long)h);
    return b;
}

std::string Tubes(bool ok, const GLMeshData& d)
{
    if (!ok) return "too many points: no tubes";
    const uint64_t h = FnvVec(d.HeadIdx, FnvVec(d, Fnv(nullptr, 0)));
    char b[240];
    // A builder that counted its triangles right fills its reserve exactly.
    std::snprintf(b, sizeof(b), "%zu vertices (%.1f MB, capacity %s), %zu layer heads, checksum %016llx", d.size(),
                  double(d.size() * sizeof(GLMeshVertex)) / 1048576.0, d.capacity() == d.size() ? "filled" : "spare",
                  d.HeadIdx.size(), (unsigned long long)h);
    return b;
}

// Workers of the build: ORV_WORKERS when set to a positive number, else 1.
int WorkerCount()
{
    const char* env = std::getenv("ORV_WORKERS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 1;
}

// Runs into the reused array: ORV_BENCH_REUSE when set to a positive number
// (on a busy machine the smallest of several figures is the one to compare),
// else 1.
int ReuseRuns()
{
    const char* env = std::getenv("ORV_BENCH_REUSE");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = bench::ModelArg(argc, argv);
    if (path.empty()) return 0;
    const int ver = argc > 2 ? std::atoi(argv[2]) : 2;
    if (argc > 3) s_filter = argv[3];
    if (ver < 1 || ver > 3) {
        std::printf("algorithm version must be 1..3\n");
        return 1;
    }
    ParamTree conf;
    if (conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf") < 0) {
        std::printf("cannot read the default configuration\n");
        return 1;
    }
    CMesh mesh;
    if (mesh.LoadSTL(path) < 0 || mesh.Facets().empty()) {
        std::printf("cannot read %s\n", path.c_str());
        return 1;
    }
    // Centred on the platform, standing on it.
    const _BoundBox3 mb = mesh.CalcBoundBox();
    const _BoundBox3 plat = MachineBuildSize(conf);
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    t[12] = (plat.min.x + plat.max.x) / 2 - (mb.min.x + mb.max.x) / 2;
    t[13] = (plat.min.y + plat.max.y) / 2 - (mb.min.y + mb.max.y) / 2;
    t[14] = -mb.min.z;
    mesh.Transform(t);
    mesh.CalcBoundBox();

    DPU dpu;
    dpu.m_nThreadNum = WorkerCount();
    {
        bench::Stage s("build model (version " + std::to_string(ver) + ", " + std::to_string(dpu.m_nThreadNum) +
                       (dpu.m_nThreadNum == 1 ? " worker" : " workers") + ") and print task");
        if (dpu.SliceInit(&mesh, conf, {}) < 0 || dpu.BuildModelPath(AlgorithmVer(ver), BS_End, 0) < 0) {
            std::printf("build failed\n");
            return 1;
        }
        CLayers paths = dpu.LayerSet(LMN_ScanPath);
        paths.GetBoundBox(true);
        dpu.m_PathLayers = &paths;
        if (dpu.PlanScanPath() < 0 || dpu.GenTaskByPlanedLayers(false, "preview", "bench") < 0) {
            std::printf("no print task\n");
            return 1;
        }
        s.Report();
    }
    const CPrintTask& task = *dpu.m_TaskData.at(TASK_SLICE_RESULT);
    size_t nLayers = 0, nPaths = 0, nPoints = 0;
    uint64_t taskSum = Fnv(nullptr, 0);
    for (const auto* model : {&task.m_ScanModel, &task.m_AuxiModel})
        for (CScanLayer* l : model->m_LayerList) {
            const bool main = model == &task.m_ScanModel;
            if (main) ++nLayers;
            const float lh[2] = {float(l->m_dHeight), float(l->m_dThick)};
            taskSum = Fnv(lh, sizeof(lh), taskSum);
            for (const CScanPath* p : *l->GetPathList()) {
                if (main) {
                    ++nPaths;
                    nPoints += p->m_vecList.size();
                }
                const int32_t head[2] = {int32_t(p->m_nFlag), int32_t(p->m_nExtruder)};
                taskSum = Fnv(head, sizeof(head), taskSum);
                for (const CScanVector& v : p->m_vecList) {
                    const float xyz[4] = {v.x, v.y, v.z, v.extrude};
                    taskSum = Fnv(xyz, sizeof(xyz), taskSum);
                }
            }
            l->ReleaseTempPath();
        }
    const CLayers& layers = dpu.LayerSet(LMN_ScanPath);
    size_t nContours = 0, nContourPoints = 0;
    for (const CLayer& l : layers)
        for (const Contour& c : l.m_Contours) {
            ++nContours;
            nContourPoints += c.size();
        }
    std::printf("task: %zu layers, %zu paths, %zu points, tube level %d (automatic), %d (3D), checksum %016llx\n",
                nLayers, nPaths, nPoints, GLData::TubeLevel(nPoints, true), GLData::TubeLevel(nPoints, false),
                (unsigned long long)taskSum);
    std::printf("layer model \"%s\": %zu layers, %zu contours, %zu points, tube level %d (automatic)\n",
                LMN_ScanPath, layers.size(), nContours, nContourPoints, GLData::TubeLevel(nContourPoints, true));

    // Each builder runs twice: into a new array, then again into the same
    // array after clearing it (its memory already mapped). On virtual
    // machines that back fresh memory lazily the first figure is dominated
    // by touching new pages; the second is the builder's own work. Before a
    // new array the run pauses, so that memory the previous builder freed
    // has gone back to the host as it would between two real rebuilds.
    auto clearData = [](auto& d) { d.clear(); };
    auto twice = [&](const std::string& name, auto& d, auto build) {
        if (name.find(s_filter) == std::string::npos) return;
        Pause();
        std::function<std::string()> describe;
        Measure(name + ", new array", [&] { describe = build(d); }, [&] { return describe(); });
        for (int k = 0; k < ReuseRuns(); ++k) {
            clearData(d);
            Measure(name + ", array reused", [&] { describe = build(d); }, [&] { return describe(); });
        }
    };
    {
        // The model's own triangles, built when it is opened.
        GLMeshData d;
        twice("GenMeshGLData", d, [&](GLMeshData& m) {
            GLData::GenMeshGLData(mesh, m);
            return [&m] { return Tubes(true, m); };
        });
    }
    {
        GLMeshData d;
        twice("GenTaskMeshGLData (automatic)", d, [&](GLMeshData& m) {
            m.HeadIdx.clear();
            const bool ok = GLData::GenTaskMeshGLData(task, m, 0, true, 1, 0, 1);
            return [ok, &m] { return Tubes(ok, m); };
        });
    }
    {
        GLMeshData d;
        twice("GenTaskMeshGLData (3D mode)", d, [&](GLMeshData& m) {
            const bool ok = GLData::GenTaskMeshGLData(task, m, 0, false, 0, 0, 1);
            return [ok, &m] { return Tubes(ok, m); };
        });
    }
    {
        GLMeshData d;
        twice("GenLayer2MeshGLData (automatic)", d, [&](GLMeshData& m) {
            const bool ok = GLData::GenLayer2MeshGLData(layers, m, true);
            return [ok, &m] { return Tubes(ok, m); };
        });
    }
    for (bool outline : {false, true}) {
        const std::string mode = outline ? " (outline)" : "";
        {
            GLLayerData d;
            twice("GenTaskGLData" + mode, d, [&](GLLayerData& l) {
                l.LayerHeadIdx.clear();
                l.PathHeadIdx.clear();
                GLData::GenTaskGLData(task, l, outline, 0, 0, 0, 1);
                return [&l] { return Lines(l); };
            });
        }
        {
            GLLayerData d;
            twice("GenLayerGLData" + mode, d, [&](GLLayerData& l) {
                l.LayerHeadIdx.clear();
                l.PathHeadIdx.clear();
                GLData::GenLayerGLData(layers, l, true, outline);
                return [&l] { return Lines(l); };
            });
        }
    }
    // What the machine charges for new memory alone: an array of about the
    // automatic tubes' size, advised like theirs and written once. A
    // builder's new-array time is about this plus its reused-array time.
    Pause();
    const size_t bytes = size_t(300) << 20;
    std::unique_ptr<char[]> a;
    Measure(
        "fresh memory baseline",
        [&] {
            a.reset(new char[bytes]);
            AdviseHugePages(a.get(), bytes);
            std::memset(a.get(), 1, bytes);
        },
        [&] {
            char b[120];
            std::snprintf(b, sizeof(b), "%.1f MB written once (%d)", double(bytes) / 1048576.0, int(a[bytes / 2]));
            return std::string(b);
        });
    return 0;
}
