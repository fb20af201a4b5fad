// With the raft on, the model's first printed layer lies on the raft at the
// gap every model gets, also where the model's lowest slices print nothing
// (a ball with a bore through it, whose lowest ring is thinner than a line;
// a block standing on a thin frame): at a cube's height over the raft, with
// the height and flow of a cube's first layer, in the print task, in its
// task file and in the G-code. Every later layer follows as without the
// raft, the print lifted by what a cube's is. Across the options (raft,
// supports in each version, custom layer heights, brim) every model's first
// layer lies where a cube's does, the raft prints before the model, the
// G-code's Z never goes back, and a brim lies around the model's first
// printed layer. Each (model, options) pair is sliced once a process
// (slicecache.h) and every table checks its invariants on that slice.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/task/PathPlan.h"
#include "print_models.h"
#include "slicecache.h"
#include "testconf.h"
#include "toolpath/PrintTask.h"

namespace {

using namespace e2etest;


// A layer of a G-code file: its Z and height as written at the layer change,
// and the filament its first path lays per millimetre.
struct GLayer {
    double z = NAN, height = NAN, flow = NAN;
};

double Field(const std::string& line, char key)
{
    const size_t end = line.find(';');
    const size_t at = line.find(std::string(" ") + key);
    return at < end ? std::strtod(line.c_str() + at + 2, nullptr) : NAN;
}

std::vector<GLayer> ReadLayers(const std::string& text)
{
    std::vector<GLayer> layers;
    std::istringstream in(text);
    std::string line;
    double x = NAN, y = NAN, e = 0, len = 0;
    int paths = 0;
    auto close = [&] {
        if (!layers.empty() && len > 0) layers.back().flow = e / len;
    };
    while (std::getline(in, line)) {
        if (line == ";LAYER_CHANGE") {
            close();
            layers.emplace_back();
            e = len = 0;
            paths = 0;
        } else if (layers.empty()) {
            continue;
        } else if (line.rfind(";Z:", 0) == 0) {
            layers.back().z = std::strtod(line.c_str() + 3, nullptr);
        } else if (line.rfind(";HEIGHT:", 0) == 0) {
            layers.back().height = std::strtod(line.c_str() + 8, nullptr);
        } else if (line.rfind(";Path", 0) == 0) {
            ++paths;
        } else if (line.rfind("G0 ", 0) == 0 || line.rfind("G1 ", 0) == 0) {
            const double nx = Field(line, 'X'), ny = Field(line, 'Y'), ne = Field(line, 'E');
            if (std::isnan(nx) || std::isnan(ny)) continue;
            if (paths == 1 && line[1] == '1' && ne > 0 && !std::isnan(x)) {
                e += ne;
                len += std::hypot(nx - x, ny - y);
            }
            x = nx;
            y = ny;
        }
    }
    close();
    return layers;
}

// A model sliced with the shipped settings, the raft on or off, as its
// print task, the task read back from its task file and its G-code.
struct Print {
    std::vector<double> task, taskFile;
    std::vector<GLayer> gcode;  // the layers of the model
};

Print Slice(const char* name, slicecache::MeshMaker make, int raft, int workers)
{
    slicecache::Options o;
    o.raft = raft;
    o.workers = workers;
    const slicecache::Result& r = slicecache::Get(name, make, o);
    Print p;
    EXPECT_EQ(r.rc, 0);
    if (r.task.empty()) {
        ADD_FAILURE() << "no print task";
        return p;
    }
    p.task = r.task;
    EXPECT_TRUE(r.printed);
    p.taskFile = r.taskFile;
    // The job prints a prime line and its raft first, then the model's
    // layers, one each with one nozzle.
    p.gcode = ReadLayers(r.gcode);
    EXPECT_GE(p.gcode.size(), p.task.size());
    if (p.gcode.size() >= p.task.size()) p.gcode.erase(p.gcode.begin(), p.gcode.end() - long(p.task.size()));
    return p;
}

}  // namespace

TEST(RaftFirstLayer, LiesOnTheRaftWhereACubesDoesWhateverItsFirstSlices)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    // The cube's first layer: on the raft, and on the platform without it.
    const Print cube[2] = {Slice("cube", Cube, 0, 4), Slice("cube", Cube, 1, 4)};
    for (const Print& c : cube) {
        ASSERT_GT(c.task.size(), 20u);
        ASSERT_EQ(c.gcode.size(), c.task.size());
    }
    // The raft lifts the print by this much.
    const double lift = cube[1].task[0] - cube[0].task[0];
    EXPECT_GT(lift, 1.0);
    EXPECT_NEAR(cube[1].gcode[0].z - cube[0].gcode[0].z, lift, 0.011);

    struct Case {
        const char* name;
        slicecache::MeshMaker make;
        int workers;
    };
    const Case cases[] = {
        {"bored ball, $fn 64", [](const ParamTree& c) { return OpenScadBoredBall(64, c); }, 4},
        {"bored ball, $fn 64", [](const ParamTree& c) { return OpenScadBoredBall(64, c); }, 1},
        // Its two lowest slices print nothing.
        {"bored ball, $fn 90", [](const ParamTree& c) { return OpenScadBoredBall(90, c); }, 4},
        {"bored ball of 180 rows", BoredBall, 4},
        {"block on a frame one layer high", [](const ParamTree& c) { return BlockOnFrame(0.2, c); }, 4},
        {"block on a frame two layers high", [](const ParamTree& c) { return BlockOnFrame(0.4, c); }, 1},
        {"cube", Cube, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.workers << " workers");
        const Print print[2] = {Slice(c.name, c.make, 0, c.workers), Slice(c.name, c.make, 1, c.workers)};
        for (const int raft : {0, 1}) {
            SCOPED_TRACE(raft ? "raft" : "no raft");
            const Print& p = print[raft];
            ASSERT_GT(p.task.size(), 10u);
            ASSERT_EQ(p.gcode.size(), p.task.size());
            EXPECT_EQ(p.taskFile, p.task);
            // The first printed layer where a cube's lies, as high and laying
            // as much filament a millimetre.
            EXPECT_NEAR(p.task[0], cube[raft].task[0], 1e-4);
            EXPECT_NEAR(p.gcode[0].z, cube[raft].gcode[0].z, 1e-6);
            EXPECT_NEAR(p.gcode[0].height, cube[raft].gcode[0].height, 1e-6);
            EXPECT_NEAR(p.gcode[0].flow, cube[raft].gcode[0].flow, 0.01 * cube[raft].gcode[0].flow);
        }
        // Every later layer as without the raft, lifted as a cube's: the
        // layers that are not, and the first of them.
        ASSERT_EQ(print[1].task.size(), print[0].task.size());
        size_t off = 0, first = 0;
        for (size_t k = 0; k < print[0].task.size(); ++k) {
            const GLayer &a = print[0].gcode[k], &b = print[1].gcode[k];
            const bool lifted = std::fabs(print[1].task[k] - print[0].task[k] - lift) < 1e-4 &&
                                std::fabs(b.z - a.z - lift) < 0.011 && (k == 0 || std::fabs(b.height - a.height) < 1e-6);
            if (!lifted && off++ == 0) first = k;
        }
        EXPECT_EQ(off, 0u) << "from layer " << first << ": " << print[1].task[first] << " mm with the raft, "
                           << print[0].task[first] << " mm without";
    }
}

namespace {

struct Model {
    const char* name;
    slicecache::MeshMaker make;
};

using Options = slicecache::Options;

const Model kCubeModel{"cube", Cube};

std::string Name(const Options& o)
{
    return o.Name();
}

// A layer of a G-code file: its Z and height as written at the layer
// change, and what it prints: the prime line (layer 0), the job's raft
// (support paths of no path type), supports, or the model (an outer wall,
// which every layer of the model that prints has; brim rings are printed
// as inner walls).
struct JobLayer {
    double z = NAN, height = NAN;
    bool prime = false, raft = false, support = false, model = false;
};

std::vector<JobLayer> ReadJob(const std::string& text)
{
    std::vector<JobLayer> layers;
    std::istringstream in(text);
    std::string line;
    const std::string flag = ";Path(Normal)-- Flag:";
    while (std::getline(in, line)) {
        if (line == ";LAYER_CHANGE") {
            layers.emplace_back();
        } else if (layers.empty()) {
            continue;
        } else if (line.rfind(";Z:", 0) == 0) {
            layers.back().z = std::strtod(line.c_str() + 3, nullptr);
        } else if (line.rfind(";HEIGHT:", 0) == 0) {
            layers.back().height = std::strtod(line.c_str() + 8, nullptr);
        } else if (line.rfind(";Layer ID: 0 ", 0) == 0) {
            layers.back().prime = true;
        } else if (line.rfind(flag, 0) == 0) {
            char* end = nullptr;
            const long f = std::strtol(line.c_str() + flag.size(), &end, 10);
            const bool typeless = std::string(end).rfind(", ID:0,", 0) == 0;
            JobLayer& l = layers.back();
            if (f & 8)
                (typeless ? l.raft : l.support) = true;
            else if (f & 1)
                l.model = true;
        }
    }
    return layers;
}

// A model sliced with the shipped settings and the options: its G-code's
// layers, the heights of the task's layers that a job prints, and what
// the build left in the engine.
struct Job {
    std::vector<JobLayer> layers;
    std::vector<double> task;
    std::vector<BuildWarning> warnings;
    CLayers scan;  // the build's path layers
    int rc = -1;

    // The first layer after the prime line and the raft that prints.
    const JobLayer* First() const
    {
        for (const JobLayer& l : layers)
            if (!l.prime && !l.raft && (l.model || l.support)) return &l;
        return nullptr;
    }
};

Job MakeJob(const Model& m, const Options& o)
{
    const slicecache::Result& r = slicecache::Get(m.name, m.make, o);
    Job j;
    j.rc = r.rc;
    j.warnings = r.warnings;
    j.scan = r.scan;
    if (j.rc != 0 || r.task.empty()) return j;
    j.task = r.task;
    EXPECT_TRUE(r.printed);
    j.layers = ReadJob(r.gcode);
    return j;
}

// The G-code's Z never goes back after the prime line, the job's raft
// prints before everything else, and the first layer on the raft (or the
// bed) lies where a cube's does, as high: where the first layer of a cube
// without supports lies when it prints the model, where that of a cube
// with supports lies when it prints supports (over the raft, on the
// support layers that supports put under a model there).
void ExpectOnTheBase(const Job& j, const Job& cube, const Job& cubeOnSupports)
{
    ASSERT_EQ(j.rc, 0);
    ASSERT_FALSE(j.layers.empty());
    for (size_t k = 1; k < j.layers.size(); ++k)
        if (!j.layers[k - 1].prime)
            EXPECT_GE(j.layers[k].z, j.layers[k - 1].z - 1e-6)
                << "layer " << k << " at Z " << j.layers[k].z << " after Z " << j.layers[k - 1].z;
    bool above = false;
    for (size_t k = 0; k < j.layers.size(); ++k) {
        const JobLayer& l = j.layers[k];
        if (l.model || l.support) above = true;
        EXPECT_FALSE(above && l.raft) << "the raft's layer " << k << " at Z " << l.z << " over the print";
    }
    const JobLayer* first = j.First();
    ASSERT_TRUE(first);
    const JobLayer* ref = (first->model ? cube : cubeOnSupports).First();
    ASSERT_TRUE(ref);
    EXPECT_NEAR(first->z, ref->z, 1e-6) << (first->model ? "the model" : "supports");
    EXPECT_NEAR(first->height, ref->height, 1e-6) << (first->model ? "the model" : "supports");
}

}  // namespace

// Whatever the options, the model's first printed layer lies on the raft
// (or on the bed) where a cube's does, also for a model that gets no
// support under it with supports on, and the G-code's Z never goes back.
TEST(RaftFirstLayer, EveryModelLiesWhereACubeDoesWithRaftAndSupports)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const Model models[] = {{"cube", Cube},
                            {"pin", Pin},
                            {"cone on its point", ConeOnPoint},
                            {"cone on a 2 mm tip", [](const ParamTree& c) { return ConeOnTip(c); }},
                            {"bored ball", SmallBoredBall},
                            {"table", Table}};
    for (const char* thick : {"", "[0,0.3,0.3]"})
        for (const int raft : {0, 1})
            for (const int support : {0, 1, 2, 3}) {
                Options o;
                o.raft = raft;
                o.support = support;
                o.thick = thick;
                SCOPED_TRACE(Name(o));
                Options plain = o;
                plain.support = 0;
                const Job cube = MakeJob(kCubeModel, plain), cubeOnSupports = MakeJob(kCubeModel, o);
                ASSERT_EQ(cube.rc, 0);
                ASSERT_EQ(cubeOnSupports.rc, 0);
                ASSERT_TRUE(cube.First() && cube.First()->model);
                // With supports the cube stands on support layers over the
                // raft, on the bed without the raft.
                ASSERT_TRUE(cubeOnSupports.First());
                EXPECT_EQ(cubeOnSupports.First()->support, raft && support);
                for (const Model& m : models) {
                    SCOPED_TRACE(m.name);
                    ExpectOnTheBase(MakeJob(m, o), cube, cubeOnSupports);
                }
            }
}

// With a brim or without, on the raft or the bed, a model whose first
// slice prints nothing has its first printed layer where a cube's lies,
// with the brim around it on that layer and on no other; the layers below
// print nothing, and no warning says that nothing prints at a height where
// something does.
TEST(RaftFirstLayer, TheBrimLiesAroundTheFirstPrintedLayer)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    // Cones on tips just narrower and just wider than a line (0.5 mm),
    // whose first slice is about a line across.
    const Model models[] = {{"cube", Cube},
                            {"cone on its point", ConeOnPoint},
                            {"cone on a tip of 0.4 mm", [](const ParamTree& c) { return ConeOnTip(c, 0.4); }},
                            {"cone on a tip of 0.6 mm", [](const ParamTree& c) { return ConeOnTip(c, 0.6); }},
                            {"bored ball", SmallBoredBall},
                            {"bored ball, $fn 90",
                             [](const ParamTree& c) { return OpenScadBoredBall(90, c); }}};
    for (const int thinWall : {0, 1})
        for (const int raft : {0, 1})
            for (const int brim : {0, 3}) {
                Options o;
                o.raft = raft;
                o.brim = brim;
                o.thinWall = thinWall;
                SCOPED_TRACE(Name(o));
                const Job cube = MakeJob(kCubeModel, o);
                ASSERT_EQ(cube.rc, 0);
                for (const Model& m : models) {
                    SCOPED_TRACE(m.name);
                    const Job j = MakeJob(m, o);
                    ExpectOnTheBase(j, cube, cube);
                    // The model's first printed layer is the first layer.
                    ASSERT_TRUE(j.First());
                    EXPECT_TRUE(j.First()->model);
                    ASSERT_FALSE(j.task.empty());

                    // The brim: only on the first layer that prints the model,
                    // around that layer's paths; nothing below it but the raft.
                    size_t first = j.scan.size();
                    for (size_t i = 0; i < j.scan.size() && first == j.scan.size(); ++i)
                        if (LayerHasModelPath(j.scan[i])) first = i;
                    ASSERT_LT(first, j.scan.size());
                    for (size_t i = 0; i < first; ++i)
                        EXPECT_TRUE(j.scan[i].IsEmptyLayer() || IsRaftLayer(j.scan[i])) << "layer " << i;
                    _BoundBox2 model, ring;
                    for (size_t i = 0; i < j.scan.size(); ++i)
                        for (const Contour& c : j.scan[i].m_Contours) {
                            if (c.empty()) continue;
                            const bool isBrim = (c.m_nContourFlag & CONTOUR_BRIM) != 0;
                            if (isBrim) EXPECT_EQ(i, first) << "a brim ring on layer " << i;
                            if (i != first) continue;
                            (isBrim ? ring : model).Add(Contour(c).RefreshBoundBox());
                        }
                    if (brim > 0 && raft == 0) {
                        EXPECT_FALSE(ring.IsEmpty()) << "no brim";
                        // Three rings of 0.5 mm outside the paths' outline.
                        if (!ring.IsEmpty())
                            for (const long long d : {model.min.x - ring.min.x, model.min.y - ring.min.y,
                                                      ring.max.x - model.max.x, ring.max.y - model.max.y}) {
                                EXPECT_GT(d, 1000);
                                EXPECT_LT(d, 2000);
                            }
                    } else {
                        EXPECT_TRUE(ring.IsEmpty()) << "a brim where none is made";
                    }

                    // No warning says nothing prints where the task prints.
                    for (const BuildWarning& w : j.warnings) {
                        if (std::isnan(w.zFrom)) continue;  // names no height
                        SCOPED_TRACE(w.text);
                        EXPECT_GE(w.zFrom, j.task.front() - 1e-4);
                        if (w.text.find("nothing is printed") == std::string::npos) continue;
                        for (const double z : j.task) EXPECT_FALSE(z > w.zFrom - 1e-4 && z < w.zTo + 1e-4) << z;
                    }
                }
            }
}
