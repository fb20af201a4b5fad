// The slices of the tests' tables of options, each (model, options) pair
// made once in a test process: a model's name and mesh maker and the
// options give a const reference to what its slice left (the build's path
// layers and warnings, the print task's heights, the G-code as
// written, the task file's heights read back). Every table that slices the
// same pair checks its invariants on that one result.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../bench/coverage.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"
#include "testconf.h"
#include "toolpath/PrintTask.h"

namespace slicecache {

// The options a print is made with, on the shipped settings: raft,
// supports (0 off, else the build's version), brim rings, "Thin Wall",
// custom layer heights, and a uniform layer thickness (0 keeps the shipped
// one). Builds of version 3 without supports when support is 0.
struct Options {
    int raft = 0;
    int support = 0;
    int brim = 0;
    int thinWall = 0;
    std::string thick;        // "Custom Thick"
    double layer = 0;         // "Slice Thick", "Max Slice Thick" and "Layer Thick"
    int workers = 4;
    bool print = true;        // make the print task, its G-code and task file too
    // The G-code's style: 0 classic, -1 as the configuration and the
    // printer say (as the slice driver writes it).
    int style = 0;
    bool keep = false;        // keep the engine with its layer sets, and its mesh

    std::string Name() const
    {
        std::ostringstream s;
        s << "raft " << raft << ", supports " << (support ? "v" + std::to_string(support) : std::string("off"))
          << ", brim " << brim << (thinWall ? ", \"Thin Wall\"" : "");
        if (!thick.empty()) s << ", \"Custom Thick\" " << thick;
        if (layer > 0) s << ", layers of " << layer << " mm";
        if (workers != 4) s << ", " << workers << " workers";
        return s.str();
    }
    // What the slice depends on (not whether it was taken to the print).
    std::string Key() const
    {
        std::ostringstream s;
        s.precision(17);
        s << raft << '|' << support << '|' << brim << '|' << thinWall << '|' << thick << '|' << layer << '|'
          << workers << '|' << style;
        return s.str();
    }
    ParamTree Conf() const
    {
        ParamTree conf = orvtest::DefaultConf();
        conf.SetItemIntValue("Raft Enable", raft);
        conf.SetItemIntValue("Support Enable", support ? 1 : 0);
        conf.SetItemIntValue("First Layer Brim", brim);
        conf.SetItemIntValue("Thin Wall", thinWall);
        conf.SetItemStrValue("Custom Thick", thick);
        conf.SetItemIntValue("Compact Code", 0);
        if (layer > 0) {
            orvtest::SetNumber(conf, "Slice Thick", layer);
            orvtest::SetNumber(conf, "Max Slice Thick", layer);
            orvtest::SetNumber(conf, "Layer Thick", layer);
        }
        return conf;
    }
    AlgorithmVer Version() const { return support == 1 ? ALGVER_1 : support == 2 ? ALGVER_2 : ALGVER_3; }
};

using MeshMaker = std::function<CMesh(const ParamTree&)>;

// What one slice left.
struct Result {
    int init = -1, built = -1;   // SliceInit and BuildModelPath
    int rc = -1;                 // the print task's generation (when made)
    bool printRun = false;       // the print was asked for
    bool printed = false;        // the task, the G-code and the task file were made
    double xmin = 0, zmin = 0, zmax = 0;  // the placed mesh's least X and extent in Z
    CLayers scan;                // "Scan Path"
    std::map<double, double> thick;  // layer height -> "Layer Thick"
    std::vector<BuildWarning> warnings;
    // The heights of the print task's layers that a job prints (the raft
    // the slicer builds into the task is left out of a job, which prints
    // its own), in the task and in its task file read back.
    std::vector<double> task, taskFile;
    std::string gcode;           // the G-code as written
    // With Options::keep: the engine after the print, and the mesh it
    // holds.
    std::shared_ptr<CMesh> mesh;
    std::shared_ptr<DPU> dpu;
};

namespace detail {

inline std::map<std::string, std::unique_ptr<Result>>& Cache()
{
    static std::map<std::string, std::unique_ptr<Result>> s_Cache;
    return s_Cache;
}

inline size_t& SliceCount()
{
    static size_t s_Count = 0;
    return s_Count;
}

inline std::vector<double> PrintedHeights(const CPrintTask& task)
{
    std::vector<double> h;
    for (const CScanLayer* l : task.m_ScanModel.m_LayerList)
        if (!(l->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB)) h.push_back(l->m_dHeight);
    return h;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::unique_ptr<Result> Slice(const std::string& model, MeshMaker make, const Options& o)
{
    auto r = std::make_unique<Result>();
    const ParamTree conf = o.Conf();
    r->mesh = std::make_shared<CMesh>(make(conf));
    CMesh& mesh = *r->mesh;
    coverage::PlaceOnPlatform(mesh, conf);
    r->xmin = mesh.m_Box.min.x;
    r->zmin = mesh.m_Box.min.z;
    r->zmax = mesh.m_Box.max.z;
    ++SliceCount();
    r->dpu = std::make_shared<DPU>();
    DPU& dpu = *r->dpu;
    dpu.m_nThreadNum = o.workers;
    testing::internal::CaptureStdout();
    r->init = dpu.SliceInit(&mesh, conf, {});
    r->built = r->init < 0 ? r->init : dpu.BuildModelPath(o.Version(), BS_End, 0);
    if (r->built >= 0) {
        r->scan = dpu.LayerSet(LMN_ScanPath);
        r->warnings = dpu.Warnings();
        for (auto& kv : dpu.m_LayerPathParams) r->thick[kv.first] = GetDoubleParam(kv.second, "Layer Thick", -1);
    }
    r->printRun = o.print;
    if (r->built >= 0 && o.print) {
        // The slice driver's road: the paths reduced as the document does,
        // planned and made into the print task.
        CLayers paths = r->scan;
        for (CLayer& l : paths)
            for (Contour& c : l.m_Contours) c.ReducePoints(0.01);
        paths.GetBoundBox(true);
        dpu.m_PathLayers = &paths;
        r->rc = dpu.PlanAndGenTask(true, "model", "test", nullptr);
        dpu.m_PathLayers = nullptr;
        if (r->rc == 0 && !dpu.m_TaskData.empty()) {
            r->task = PrintedHeights(*dpu.m_TaskData.begin()->second);
            const std::string base = ::testing::TempDir() + "slicecache_" + std::to_string(::getpid());
            const std::string gcode = base + ".gcode", tsk = base + ".tsk";
            int style = o.style;
            if (style < 0) {
                style = GetIntParam(conf, "GCode Style", 0);
                if (DPU::IsKlipperSystem(GetIntParam(conf, "Model ID", -1))) style = 1;
            }
            const int g = dpu.SaveTask(gcode.c_str(), style);
            const int t = dpu.SaveTask(tsk.c_str(), -1);
            EXPECT_EQ(g, 0) << model;
            EXPECT_EQ(t, 0) << model;
            r->gcode = ReadAll(gcode);
            DPU loaded;
            ParamTree tree = conf;
            const int l = loaded.LoadTasktoLayerModel(tsk, nullptr, tree, false);
            EXPECT_EQ(l, 0) << model;
            if (l == 0 && !loaded.m_TaskData.empty())
                r->taskFile = PrintedHeights(*loaded.m_TaskData.begin()->second);
            std::remove(gcode.c_str());
            std::remove(tsk.c_str());
            r->printed = g == 0 && t == 0;
        }
    }
    testing::internal::GetCapturedStdout();
    if (!o.keep) {
        r->dpu.reset();
        r->mesh.reset();
    }
    return r;
}

}  // namespace detail

// The slice of the model (named name, made by make from the options'
// configuration and placed on the platform) with the options: made on the
// first call in the process, the same result after.
inline const Result& Get(const std::string& name, MeshMaker make, const Options& o)
{
    auto& cache = detail::Cache();
    const std::string key = name + '#' + o.Key();
    auto it = cache.find(key);
    if (it != cache.end() && (it->second->printRun || !o.print || it->second->built < 0) &&
        (it->second->dpu || !o.keep))
        return *it->second;
    std::unique_ptr<Result> r = detail::Slice(name, make, o);
    auto& slot = cache[key];
    slot = std::move(r);
    return *slot;
}

// Lets the engine kept for Options::keep of a slice go (a later request
// that keeps it slices again); the result stays.
inline void DropEngine(const std::string& name, const Options& o)
{
    auto it = detail::Cache().find(name + '#' + o.Key());
    if (it == detail::Cache().end()) return;
    it->second->dpu.reset();
    it->second->mesh.reset();
}

// How many slices this process has made.
inline size_t Slices()
{
    return detail::SliceCount();
}

namespace detail {

// Names at the end of the run how many slices the process made.
class CountReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (SliceCount() > 0) std::printf("slice cache: %zu slices made\n", SliceCount());
    }
};

inline const bool kCountReported = (::testing::AddGlobalTestEnvironment(new CountReport), true);

}  // namespace detail

// ---------------------------------------------------------------------------
// The G-code read back

// A path of a layer: its flag word and type ID as the path's comment names
// them, its points with extrusion (x, y in mm) and its extruded length.
struct GPath {
    long flag = 0;
    int id = 0;
    std::vector<std::pair<double, double>> points;  // the moves of the path
    std::vector<char> extrudes;                     // per point: the move to it extrudes
};

// A layer of the G-code: its ID and height as the layer head names them, its
// Z and thickness at the layer change, and its paths.
struct GLayer {
    int id = -1;
    double z = NAN, height = NAN;
    bool prime = false;
    std::vector<GPath> paths;
};

struct GCode {
    int headerLayers = -1, tailLayers = -1;  // "; total layer number:", "; total layers count ="
    std::vector<GLayer> layers;
};

inline double Field(const std::string& line, char key)
{
    const size_t end = line.find(';');
    const size_t at = line.find(std::string(" ") + key);
    return at < end ? std::strtod(line.c_str() + at + 2, nullptr) : NAN;
}

inline GCode ReadGCode(const std::string& text)
{
    GCode g;
    std::istringstream in(text);
    std::string line;
    const std::string flag = ";Path(Normal)-- Flag:";
    double x = NAN, y = NAN;
    while (std::getline(in, line)) {
        if (line.rfind("; total layer number:", 0) == 0) {
            g.headerLayers = std::atoi(line.c_str() + 21);
        } else if (line.rfind("; total layers count =", 0) == 0) {
            g.tailLayers = std::atoi(line.c_str() + 22);
        } else if (line == ";LAYER_CHANGE") {
            g.layers.emplace_back();
        } else if (g.layers.empty()) {
            continue;
        } else if (line.rfind(";Z:", 0) == 0) {
            g.layers.back().z = std::strtod(line.c_str() + 3, nullptr);
        } else if (line.rfind(";HEIGHT:", 0) == 0) {
            g.layers.back().height = std::strtod(line.c_str() + 8, nullptr);
        } else if (line.rfind(";Layer ID: ", 0) == 0) {
            g.layers.back().id = std::atoi(line.c_str() + 11);
            if (g.layers.back().id == 0) g.layers.back().prime = true;
        } else if (line.rfind(flag, 0) == 0) {
            GPath p;
            char* end = nullptr;
            p.flag = std::strtol(line.c_str() + flag.size(), &end, 10);
            const size_t id = line.find("ID:");
            if (id != std::string::npos) p.id = std::atoi(line.c_str() + id + 3);
            g.layers.back().paths.push_back(p);
            if (!std::isnan(x)) {
                g.layers.back().paths.back().points.emplace_back(x, y);
                g.layers.back().paths.back().extrudes.push_back(0);
            }
        } else if (line.rfind("G0 ", 0) == 0 || line.rfind("G1 ", 0) == 0) {
            const double nx = Field(line, 'X'), ny = Field(line, 'Y'), ne = Field(line, 'E');
            if (std::isnan(nx) || std::isnan(ny)) continue;
            x = nx;
            y = ny;
            GLayer& l = g.layers.back();
            if (l.paths.empty()) continue;
            GPath& p = l.paths.back();
            // A travel starts the path again from where it lands.
            const bool extrudes = line[1] == '1' && ne > 0;
            p.points.emplace_back(x, y);
            p.extrudes.push_back(extrudes ? 1 : 0);
        }
    }
    return g;
}

}  // namespace slicecache
