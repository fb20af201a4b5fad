// Every support area of a layer stands on something: the support of the
// layer below, the model below or, on the first layer, the platform. The
// support regions grow by "Support Expand" beyond what they carry; growth
// that would hang in the air beside the model is carried down to what is
// below it.
#include <clipper.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include <unistd.h>

#include "../../../../bench/coverage.h"
#include "../../../../bench/printed_support.h"
#include "../../pipeline/dpu/dpu_fixtures.h"
#include "crossbored.h"
#include "layer_helpers.h"
#include "pipeline/supportlayers.h"
#include "settings/setting_keys.h"
#include "slicecache.h"

using namespace dputest;
using namespace layertest;

namespace {

using namespace ClipperLib;

// A closed mesh made of the cells of a grid (coordinates in mm along each
// axis) for which solid(i, j, k) holds: the faces between solid and empty
// cells. Solid cells never touch along an edge alone, so the mesh is
// manifold.
CMesh GridMesh(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& zs,
               const std::function<bool(int, int, int)>& solidCell, int entityId)
{
    const int nx = int(xs.size()) - 1, ny = int(ys.size()) - 1, nz = int(zs.size()) - 1;
    auto solid = [&](int i, int j, int k) {
        return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz && solidCell(i, j, k);
    };
    std::vector<std::array<P3, 3>> tris;
    auto quad = [&](P3 a, P3 b, P3 c, P3 d) {
        tris.push_back({a, b, c});
        tris.push_back({a, c, d});
    };
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                if (!solid(i, j, k)) continue;
                const double x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1], z0 = zs[k], z1 = zs[k + 1];
                if (!solid(i - 1, j, k)) quad(P3(x0, y0, z0), P3(x0, y0, z1), P3(x0, y1, z1), P3(x0, y1, z0));
                if (!solid(i + 1, j, k)) quad(P3(x1, y0, z0), P3(x1, y1, z0), P3(x1, y1, z1), P3(x1, y0, z1));
                if (!solid(i, j - 1, k)) quad(P3(x0, y0, z0), P3(x1, y0, z0), P3(x1, y0, z1), P3(x0, y0, z1));
                if (!solid(i, j + 1, k)) quad(P3(x0, y1, z0), P3(x0, y1, z1), P3(x1, y1, z1), P3(x1, y1, z0));
                if (!solid(i, j, k - 1)) quad(P3(x0, y0, z0), P3(x0, y1, z0), P3(x1, y1, z0), P3(x1, y0, z0));
                if (!solid(i, j, k + 1)) quad(P3(x0, y0, z1), P3(x1, y0, z1), P3(x1, y1, z1), P3(x0, y1, z1));
            }
    CMesh m;
    m.InitStorage(unsigned(tris.size()));
    for (const auto& t : tris) m.AddFacet(t.data());
    m.DealFacets();
    if (!m.IsTopological()) m.BuildTopology();
    m.CalcBoundBox();
    m.m_nEntityID = entityId;
    return m;
}

// A bar 30 mm long, 10 mm deep and 12 mm tall with two grooves 4 mm deep
// and 2 mm high cut along its front side (y = 0): the roof of each groove
// overhangs, its floor is the bar below.
CMesh GroovedBar()
{
    return GridMesh({0, 30}, {0, 4, 10}, {0, 3, 5, 7, 9, 12},
                    [](int, int j, int k) { return !(j == 0 && (k == 1 || k == 3)); }, 7);
}

// A 10 mm table top 2 mm thick on a 2 mm leg: it overhangs on every side,
// and its support stands on the platform all round.
CMesh Table()
{
    return GridMesh({0, 4, 6, 10}, {0, 4, 6, 10}, {0, 4, 6},
                    [](int i, int j, int k) { return k == 1 || (i == 1 && j == 1); }, 7);
}

// That table with a second top of the same size 2 mm above it on the same
// leg: the upper top's support stands on the lower top, and its growth
// reaches beyond the lower top's edges all round.
CMesh TwoDeckTable()
{
    return GridMesh({0, 4, 6, 10}, {0, 4, 6, 10}, {0, 4, 6, 8, 10},
                    [](int i, int j, int k) { return k == 1 || k == 3 || (i == 1 && j == 1); }, 7);
}

Paths ToPaths(const CLayer& l)
{
    Paths out;
    for (const Contour& c : l.m_Contours) {
        if (!c.IsClosed() || c.size() < 4) continue;
        Path p;
        for (size_t i = 0; i + 1 < c.size(); ++i) p.emplace_back(c[i].x, c[i].y);
        out.push_back(std::move(p));
    }
    return out;
}

Paths Union(const std::vector<const CLayer*>& layers)
{
    Clipper c;
    for (const CLayer* l : layers) c.AddPaths(ToPaths(*l), ptSubject, true);
    Paths out;
    c.Execute(ctUnion, out, pftNonZero, pftNonZero);
    return out;
}

// The whole support region of layer n: dense top, sparse body and, in the
// versions that make it, the region carried down.
Paths SupportRegion(DPU& dpu, size_t n)
{
    return Union({&dpu.m_LayerData.at(LMN_Sup_TopRegion)[n], &dpu.m_LayerData.at(LMN_Sup_SparseRegion)[n],
                  &dpu.m_LayerData.at(LMN_AllSupport)[n]});
}

double AreaOf(const Paths& ps)
{
    double a = 0;
    for (const Path& p : ps) a += Area(p);
    return a / 1e6;
}

// The part of layer n's support (mm², n >= 1) that has neither support nor the
// model's clearance outline under it, after an opening by tol mm (the
// offsets and point reductions of the regions move edges by a few
// hundredths).
double HangingArea(DPU& dpu, size_t n, double tol)
{
    const Paths here = SupportRegion(dpu, n);
    if (here.empty()) return 0;
    const Paths below = SupportRegion(dpu, n - 1);
    Clipper c;
    c.AddPaths(here, ptSubject, true);
    c.AddPaths(below, ptClip, true);
    c.AddPaths(ToPaths(dpu.m_LayerData.at(LMN_Outer)[n - 1]), ptClip, true);
    Paths hanging;
    c.Execute(ctDifference, hanging, pftNonZero, pftNonZero);
    ClipperOffset shrink;
    shrink.AddPaths(hanging, jtMiter, etClosedPolygon);
    Paths core;
    shrink.Execute(core, -tol * 1000);
    return AreaOf(core);
}

struct Shape {
    const char* name;
    CMesh (*make)();
};

const Shape kShapes[] = {{"grooved bar", GroovedBar}, {"table", Table}, {"two-deck table", TwoDeckTable}};

}  // namespace

namespace {

// What a support area of layer n may rest on: the printed support of the
// layer below, the model below, and under the first layer above a raft the
// raft's top layer (its lines, grown to the pitch of its fill).
struct Rests {
    DPU& dpu;
    size_t first;   // the layer that stands on the platform or the raft
    double width;   // a support line (mm)

    // The support region of layer n. Over the model's clearance outline of
    // the layer below it is not printed: it is the gap between the model
    // and the support standing on it.
    Paths Region(size_t n) const { return SupportRegion(dpu, n); }

    // The raft's top layer: its outline (one raft style prints it as one
    // region) or its lines, grown to the pitch of their fill.
    Paths Raft(size_t n) const
    {
        Paths lines, regions;
        for (const Contour& ct : dpu.m_LayerData.at(LMN_ScanPath)[n].m_Contours) {
            Path p;
            for (const auto& q : ct) p.emplace_back(q.x, q.y);
            if (ct.IsClosed() && p.size() >= 4)
                regions.push_back(std::move(p));
            else if (p.size() >= 2)
                lines.push_back(std::move(p));
        }
        ClipperOffset grow;
        grow.AddPaths(lines, jtSquare, etOpenSquare);
        Paths out;
        grow.Execute(out, width * 1000);
        Clipper c;
        c.AddPaths(out, ptSubject, true);
        c.AddPaths(regions, ptSubject, true);
        c.Execute(ctUnion, out, pftNonZero, pftNonZero);
        return out;
    }

    // The part of layer n's support (mm²) farther than a line from all it
    // may rest on, after an opening by a hundredth of a millimetre; where
    // it lies goes to *at.
    double Hanging(size_t n, const Paths& here, const Paths& below, std::string* at) const
    {
        if (here.empty()) return 0;
        // One union in, outlines counter-clockwise: the offsetter turns every
        // path round when the lowest one runs clockwise.
        Clipper join;
        join.AddPaths(below, ptSubject, true);
        join.AddPaths(ToPaths(dpu.m_LayerData.at(LMN_Outer)[n - 1]), ptSubject, true);
        Paths joined;
        join.Execute(ctUnion, joined, pftNonZero, pftNonZero);
        ClipperOffset grow;
        grow.AddPaths(joined, jtRound, etClosedPolygon);
        grow.ArcTolerance = 5;
        Paths reach;
        grow.Execute(reach, width * 1000);
        Clipper c;
        c.AddPaths(here, ptSubject, true);
        c.AddPaths(reach, ptClip, true);
        Paths hanging;
        c.Execute(ctDifference, hanging, pftNonZero, pftNonZero);
        ClipperOffset shrink;
        shrink.AddPaths(hanging, jtMiter, etClosedPolygon);
        Paths core;
        shrink.Execute(core, -10);
        const double area = AreaOf(core);
        if (area > 0 && at) {
            Clipper bounds;
            bounds.AddPaths(core, ptSubject, true);
            const IntRect b = bounds.GetBounds();
            *at = "x " + std::to_string(b.left / 1000.0) + ".." + std::to_string(b.right / 1000.0) + ", y " +
                  std::to_string(b.top / 1000.0) + ".." + std::to_string(b.bottom / 1000.0);
        }
        return area;
    }
};

// A model of the shared set; false when the set is absent.
bool SharedModel(const char* name, CMesh& mesh)
{
    const std::string path = std::string(ORV_MODELS_DIR) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return false;
    if (mesh.LoadSTL(path) != 0 || mesh.Facets().empty()) return false;
    mesh.m_nEntityID = 7;
    return true;
}

struct Model {
    const char* name;
    CMesh (*make)();   // null: the shared model of that name
};

// check(mesh, conf, raft) for each model with the shipped settings and
// supports on, without and with a raft, the mesh placed as the slice driver
// places it; false at the first shared model that is absent.
bool EachModelOnAndOffARaft(const std::vector<Model>& models,
                            const std::function<void(const Model&, CMesh&, const ParamTree&, int)>& check)
{
    for (const Model& model : models) {
        for (int raft : {0, 1}) {
            const ParamTree conf = Conf({{"Support Enable", 1}, {"Raft Enable", double(raft)}});
            CMesh mesh;
            if (model.make)
                mesh = model.make();
            else if (!SharedModel(model.name, mesh))
                return false;
            coverage::PlaceOnPlatform(mesh, conf);
            check(model, mesh, conf, raft);
        }
    }
    return true;
}

// The slice of a model of the tables with the shipped settings, supports on
// in the version given, and the raft on or off, as the slice driver makes it
// on four workers (one slice a process for each); keep: with its engine.
slicecache::Options OptionsOf(int raft, AlgorithmVer ver, bool keep)
{
    slicecache::Options o;
    o.raft = raft;
    o.support = int(ver);
    o.style = -1;
    o.keep = keep;
    return o;
}

const slicecache::Result& SliceOf(const std::string& name, const slicecache::MeshMaker& make, int raft,
                                  AlgorithmVer ver, bool keep)
{
    return slicecache::Get(name, make, OptionsOf(raft, ver, keep));
}

// The maker of a model of the tables (a shared one loaded from the set).
slicecache::MeshMaker MakerOf(const Model& model)
{
    return [model](const ParamTree&) {
        CMesh mesh;
        if (model.make)
            mesh = model.make();
        else
            SharedModel(model.name, mesh);
        return mesh;
    };
}

}  // namespace

TEST(SupportRests, EveryAreaStandsOnSupportTheModelOrThePlatform)
{
    struct Run {
        AlgorithmVer ver;
        int workers;
        int raft;
    } runs[] = {{ALGVER_1, 1, 0}, {ALGVER_2, 1, 0}, {ALGVER_3, 1, 0}, {ALGVER_3, 8, 0}, {ALGVER_3, 8, 1}};
    for (const Shape& shape : kShapes) {
        CMesh mesh = shape.make();
        std::vector<CLayer> one;   // the support paths of version 3 on one worker
        for (const Run& run : runs) {
            SCOPED_TRACE(testing::Message() << shape.name << ", version " << run.ver << ", " << run.workers
                                            << " workers" << (run.raft ? ", on a raft" : ""));
            DPU dpu;
            dpu.m_nThreadNum = run.workers;
            ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Support Enable", 1}, {"Raft Enable", double(run.raft)}}), {}), 0);
            ASSERT_GE(dpu.BuildModelPath(run.ver, BS_Support, 1u << BS_Hatch), 0);
            const CLayers& support = dpu.m_LayerData.at(LMN_Support);
            // The raft carries the first layer above it.
            const size_t first = run.raft ? size_t(dpu.m_nRaftLayer) : 0;
            const Rests rests{dpu, first, GetWidth(Conf({}), kSupportWidth)};
            size_t filled = 0;
            for (size_t n = first; n < support.size(); ++n) {
                filled += support[n].m_Contours.empty() ? 0 : 1;
                if (n == first) continue;
                // Versions 1 and 2 carry every region down to the platform;
                // version 3 carries down what reaches farther than a line
                // beyond what is below.
                if (run.ver == ALGVER_3)
                    EXPECT_LT(rests.Hanging(n, rests.Region(n), rests.Region(n - 1), nullptr), 0.01)
                        << "layer " << n << " at " << support[n].m_dHeight << " mm";
                else
                    EXPECT_LT(HangingArea(dpu, n, 0.1), 0.01) << "layer " << n << " at " << support[n].m_dHeight << " mm";
            }
            EXPECT_GT(filled, 5u);
            if (run.ver != ALGVER_3 || run.raft) continue;
            // The layers carried down and filled on eight workers are those
            // of one worker.
            if (run.workers == 1) {
                one.assign(support.begin(), support.end());
                continue;
            }
            ASSERT_EQ(one.size(), support.size());
            for (size_t n = 0; n < one.size(); ++n) {
                ASSERT_EQ(one[n].m_Contours.size(), support[n].m_Contours.size()) << "layer " << n;
                for (size_t k = 0; k < one[n].m_Contours.size(); ++k)
                    EXPECT_TRUE(static_cast<const std::vector<_Point2<long long>>&>(one[n].m_Contours[k]) ==
                                static_cast<const std::vector<_Point2<long long>>&>(support[n].m_Contours[k]))
                        << "layer " << n << " path " << k;
            }
        }
    }
}

namespace {

// The stages of the support step of version 3 one after the other, in the
// order its run keeps; the dense and sparse regions of each layer as the
// regions are made, and as they are filled.
struct StageAreas {
    std::vector<double> made, filled;   // mm² a layer
};

double Region(DPU& dpu, size_t n)
{
    return Area(dpu.m_LayerData.at(LMN_Sup_TopRegion)[n]) + Area(dpu.m_LayerData.at(LMN_Sup_SparseRegion)[n]);
}

StageAreas RunStages(DPU& dpu, bool regionsGiven)
{
    StageAreas st;
    CSupportLayersRun run(dpu);
    for (size_t i = 0; i < run.Walks(); ++i) run.WalkBody(i);
    for (size_t n = 0; n < run.Count(); ++n) {
        if (regionsGiven)
            run.TakeRegions(n);
        else
            run.MakeRegions(n);
        st.made.push_back(Region(dpu, n));
    }
    for (size_t n = 0; n < run.Count(); ++n) run.FindHanging(n);
    for (size_t n = run.Count(); n-- > run.First() + 1;) run.CarryDown(n);
    for (size_t n = 0; n < run.Count(); ++n) {
        run.Fill(n);
        st.filled.push_back(Region(dpu, n));
    }
    return st;
}

}  // namespace

// Growth that hangs beside the grooved bar's grooves and beyond the lower
// top of the two-deck table goes down, layer by layer, to what is below:
// the lower groove's growth to the platform, the upper groove's onto the
// lower one's, the upper top's onto the lower top's growth, which stands on
// the platform. The layers below gain it; what stands on the platform or
// wholly on the model stays as it is.
TEST(SupportRests, HangingGrowthGoesDownToThePlatform)
{
    struct Case {
        const Shape* shape;
        std::vector<double> from;   // heights (mm) of the spans of layers that gain
        std::vector<double> to;
    } cases[] = {{&kShapes[0], {0.1, 5.1}, {2.9, 6.9}}, {&kShapes[1], {}, {}}, {&kShapes[2], {4.1}, {5.9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape->name);
        CMesh mesh = c.shape->make();
        DPU dpu;
        ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Support Enable", 1}, {"Raft Enable", 0}}), {}), 0);
        ASSERT_GE(dpu.BuildModelPath(ALGVER_3, BS_Hatch, 1u << BS_Hatch), 0);
        const StageAreas st = RunStages(dpu, false);
        const CLayers& pre = dpu.m_LayerData.at(LMN_Preprocess);
        std::vector<double> from, to;
        for (size_t n = 0; n < st.made.size(); ++n) {
            if (st.filled[n] == st.made[n]) continue;
            // What comes down is a sparse support beside what is there.
            EXPECT_GT(st.filled[n], st.made[n]) << "layer " << n;
            if (from.empty() || st.filled[n - 1] == st.made[n - 1]) {
                from.push_back(pre[n].m_dHeight);
                to.push_back(pre[n].m_dHeight);
            }
            to.back() = pre[n].m_dHeight;
        }
        EXPECT_EQ(from.size(), c.from.size());
        for (size_t i = 0; i < from.size() && i < c.from.size(); ++i) {
            EXPECT_NEAR(from[i], c.from[i], 0.1) << i;
            EXPECT_NEAR(to[i], c.to[i], 0.1) << i;
        }
        // Every layer is filled.
        const CLayers& support = dpu.m_LayerData.at(LMN_Support);
        for (size_t n = 0; n < st.filled.size(); ++n)
            EXPECT_EQ(st.filled[n] > 1, !support[n].m_Contours.empty()) << "layer " << n;
    }
}

namespace {

CLayer Layer(const Contour& c)
{
    CLayer l;
    l.m_Contours.push_back(c);
    return l;
}

// A closed counter-clockwise polygon, corners in mm.
Contour Poly(const std::vector<std::pair<double, double>>& corners)
{
    Contour c;
    for (const auto& p : corners) c.push_back(_Point2<long long>(std::llround(p.first * 1000), std::llround(p.second * 1000)));
    c.push_back(c.front());
    return c;
}

CLayer TwoRects(const Contour& a, const Contour& b)
{
    CLayer l = Layer(a);
    l.m_Contours.push_back(b);
    return l;
}

// Support regions put by hand on the layers of an engine.
struct HandLayers {
    CMesh mesh;
    DPU dpu;
    HandLayers() : mesh(MakeBox(P3(0, 0, 0), P3(10, 10, 3), 3))
    {
        EXPECT_EQ(dpu.SliceInit(&mesh, Conf({{"Raft Enable", 0}}), {}), 0);
        dpu.ResetLayerData();
        EXPECT_GE(dpu.m_LayerData.at(LMN_Sliced).size(), 5u);
    }
    CLayer& At(const char* name, size_t n) { return dpu.m_LayerData.at(name)[n]; }
    void Put(const char* name, size_t n, CLayer l)
    {
        l.m_dHeight = At(LMN_Preprocess, n).m_dHeight;
        At(name, n) = l;
    }
};

}  // namespace

// The carry on regions put by hand: layers 0 and 1 hold a 10 x 4 mm support
// standing on the platform, the layers above other ones. A support line
// here is 0.6 mm wide: what lies farther than a line from the support and
// the model's outline below goes down, until it stands on them or on the
// platform or the raft.
TEST(SupportRests, CarryOfRegionsPutByHand)
{
    struct Put {
        const char* set;
        size_t n;
        CLayer layer;
    };
    struct Case {
        const char* name;
        int raftLayer;          // 0: no raft
        std::vector<Put> puts;
        std::vector<double> areas;   // regions of layers 0 to 4 once filled (mm²)
        std::vector<double> prints;  // x0, y0, x1, y1 (mm) of a box layers 0 and 1 print in
    } cases[] = {
        {"6 mm over nothing, and what stands on it", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 10)},
          {LMN_Sup_SparseRegion, 3, RectLayer(0, 0, 10, 10)},
          {LMN_Sup_SparseRegion, 4, RectLayer(0, 0, 10, 10)}},
         {100, 100, 100, 100, 100}, {}},
        {"the same in the dense top region", 0,
         {{LMN_Sup_TopRegion, 2, RectLayer(0, 0, 10, 10)},
          {LMN_Sup_TopRegion, 3, RectLayer(0, 0, 10, 10)},
          {LMN_Sup_TopRegion, 4, RectLayer(0, 0, 10, 10)}},
         {100, 100, 100, 100, 100}, {}},
        {"on a part that hangs itself", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 6)}, {LMN_Sup_SparseRegion, 3, RectLayer(0, 0, 10, 5)}},
         {60, 60, 60, 50, 0}, {}},
        {"0.4 mm beyond, less than a line", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 4.4)}, {LMN_Sup_SparseRegion, 3, RectLayer(0, 0, 10, 4.8)}},
         {40, 40, 44, 48, 0}, {}},
        {"over the model's clearance outline", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 6)}, {LMN_Outer, 1, RectLayer(0, 3, 10, 7)}},
         {40, 40, 60, 0, 0}, {}},
        {"down onto the model's outline", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 10)}, {LMN_Outer, 0, RectLayer(0, 4, 10, 10)}},
         {40, 100, 100, 0, 0}, {}},
        {"round the model's outline", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 10)}, {LMN_Outer, 1, RectLayer(0, 6, 10, 8)}},
         {80, 80, 100, 0, 0}, {}},
        {"what the body region holds does not count", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 6)}, {LMN_Sup_BodyRegion, 1, RectLayer(0, 3, 10, 6)}},
         {60, 60, 60, 0, 0}, {}},
        {"a 2 mm square over nothing", 0,
         {{LMN_Sup_SparseRegion, 2, TwoRects(Rect(0, 0, 10, 4), Rect(4, 6, 6, 8))}},
         {44, 44, 44, 0, 0},
         {4, 6, 6, 8}},
        {"a square with an arm, narrower than a line on average", 0,
         {{LMN_Sup_SparseRegion, 2,
           TwoRects(Rect(0, 0, 10, 4), Poly({{4, 6}, {6, 6}, {6, 7}, {26, 7}, {26, 7.5}, {6, 7.5}, {6, 8}, {4, 8}}))}},
         {54, 54, 54, 0, 0}, {}},
        {"down to the first layer above a raft", 2,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 6)}, {LMN_Sup_SparseRegion, 3, RectLayer(0, 0, 10, 8)}},
         {40, 40, 80, 80, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandLayers h;
        h.dpu.m_nRaftEnable = c.raftLayer > 0;
        h.dpu.m_nRaftLayer = c.raftLayer;
        for (size_t n : {0, 1}) h.Put(LMN_Sup_SparseRegion, n, RectLayer(0, 0, 10, 4));
        for (const Put& p : c.puts) h.Put(p.set, p.n, p.layer);
        const StageAreas st = RunStages(h.dpu, true);
        // A line is measured 3 micrometres short: 0.03 mm² on a 10 mm edge.
        for (size_t k = 0; k < c.areas.size(); ++k)
            EXPECT_NEAR(st.filled[k], c.areas[k], 0.05) << "layer " << k;
        // Every layer with support is filled, within its region.
        const CLayers& support = h.dpu.m_LayerData.at(LMN_Support);
        for (size_t k = 0; k < c.areas.size(); ++k) {
            EXPECT_EQ(c.areas[k] > 0, !support[k].m_Contours.empty()) << "layer " << k;
            const Box2 b = BoxOf(support[k]);
            if (b.any) {
                EXPECT_LE(b.y1, 10.01) << "layer " << k;
            }
        }
        // A column narrower than the sparse spacing prints, with its outline:
        // its paths span it but for half a line on each side.
        for (size_t k = 0; k < 2 && !c.prints.empty(); ++k) {
            CLayer inside;
            for (const Contour& ct : support[k].m_Contours) {
                const Box2 b = BoxOf(Layer(ct));
                if (b.x0 >= c.prints[0] && b.y0 >= c.prints[1] && b.x1 <= c.prints[2] && b.y1 <= c.prints[3])
                    inside.m_Contours.push_back(ct);
            }
            const Box2 b = BoxOf(inside);
            EXPECT_GT(b.x1 - b.x0, c.prints[2] - c.prints[0] - 0.7) << "layer " << k;
            EXPECT_GT(b.y1 - b.y0, c.prints[3] - c.prints[1] - 0.7) << "layer " << k;
        }
    }
}


// Every support area of every layer lies within a line of the support, the
// model, the raft or the platform below, in each version with the shipped
// settings, with and without a raft: on the shared dragon (the belly of the
// one of 3 resolution carried a dense band over nothing on a raft) and on two
// models made here.
TEST(SupportRests, EveryAreaLiesWithinALineOfWhatIsBelow)
{
    const bool all = EachModelOnAndOffARaft(
        {{"grooved bar", GroovedBar}, {"two-deck table", TwoDeckTable}, {"dragon_res3.stl", nullptr}},
        [](const Model& model, CMesh&, const ParamTree& conf, int raft) {
            for (AlgorithmVer ver : {ALGVER_1, ALGVER_2, ALGVER_3}) {
                SCOPED_TRACE(testing::Message() << model.name << ", version " << ver << (raft ? ", on a raft" : ""));
                // The slice the printed paths are checked on, with its
                // engine's layer sets.
                const slicecache::Result& slice = SliceOf(model.name, MakerOf(model), raft, ver, true);
                ASSERT_EQ(slice.init, 0);
                ASSERT_GE(slice.built, 0);
                ASSERT_TRUE(slice.dpu);
                DPU& dpu = *slice.dpu;
                const size_t first = raft ? size_t(dpu.m_nRaftLayer) : 0;
                Rests rests{dpu, first, GetWidth(conf, kSupportWidth)};
                const size_t count = dpu.m_LayerData.at(LMN_Support).size();
                size_t filled = 0, hanging = 0;
                Paths below = rests.Region(first);
                if (first > 0) {
                    std::string at;
                    EXPECT_LT(rests.Hanging(first, below, rests.Raft(first - 1), &at), 0.01) << "on the raft, " << at;
                }
                for (size_t n = first + 1; n < count; ++n) {
                    Paths here = rests.Region(n);
                    filled += here.empty() ? 0 : 1;
                    std::string at;
                    const double a = rests.Hanging(n, here, below, &at);
                    if (a >= 0.01 && ++hanging <= 5)
                        ADD_FAILURE() << a << " mm² hang at layer " << n << ", z "
                                      << dpu.m_LayerData.at(LMN_Support)[n].m_dHeight << ", " << at;
                    below.swap(here);
                }
                EXPECT_EQ(hanging, 0u);
                EXPECT_GT(filled, 5u);
                // The printed paths are checked on the same slice; its
                // engine is needed no more.
                slicecache::DropEngine(model.name, OptionsOf(raft, ver, true));
            }
        });
    if (!all) GTEST_SKIP() << "model set absent";
}


namespace {

// On the paths as printed (the G-code written) of the mesh sliced with conf
// in each version given: the model's overhangs have support (or model)
// within a line below them, and every support path has support, model,
// raft or the platform within a line below it; the support and raft fills
// hold the area between their lines (see bench/printed_support.h). Less
// than "Min Support Area" a layer may be left: the program leaves smaller
// overhangs bare.
// airLimit, when positive, bounds the support in the air a layer may hold
// instead.
void ExpectPrintedPathsHoldAndStand(const char* name, const slicecache::MeshMaker& make, const ParamTree& conf,
                                    int raft, double airLimit = -1)
{
    printedsupport::Settings s;
    s.line = GetWidth(conf, kSupportWidth);
    // The widest gap of a fill: the sparse support's or the infill's.
    const double sparse = GetDoubleParam(conf, "Support Width", 0.6) * 100 / GetIntParam(conf, "Support Density", 20);
    const double infill = GetDoubleParam(conf, "Infill Width", 0.5) * 100 / GetIntParam(conf, "Infill Density", 20);
    s.close = std::max(sparse, infill) / 2;
    const double few = GetDoubleParam(conf, "Min Support Area", 5.0);
    const double airFew = airLimit > 0 ? airLimit : few;
    for (AlgorithmVer ver : {ALGVER_1, ALGVER_2, ALGVER_3}) {
        SCOPED_TRACE(testing::Message() << name << ", version " << ver << (raft ? ", on a raft" : ""));
        const slicecache::Result& slice = SliceOf(name, make, raft, ver, false);
        ASSERT_EQ(slice.rc, 0);
        ASSERT_TRUE(slice.printed);
        const std::string out = ::testing::TempDir() + "printed_support_" + std::to_string(::getpid()) + ".gcode";
        {
            FILE* f = std::fopen(out.c_str(), "wb");
            ASSERT_TRUE(f);
            ASSERT_EQ(std::fwrite(slice.gcode.data(), 1, slice.gcode.size(), f), slice.gcode.size());
            ASSERT_EQ(std::fclose(f), 0);
        }
        const std::vector<printedsupport::PrintedLayer> layers = printedsupport::ReadGCode(out);
        std::remove(out.c_str());
        size_t supported = 0, bare = 0, air = 0;
        for (const printedsupport::PrintedLayer& l : layers)
            for (const printedsupport::PrintedPath& p : l.paths) supported += p.kind == printedsupport::kSupport;
        for (const printedsupport::LayerFigures& f : printedsupport::Measure(layers, s)) {
            if (f.Bare() >= few && ++bare <= 5)
                ADD_FAILURE() << f.Bare() << " mm² of the model bare at layer " << f.id << ", z " << f.z
                              << ", the largest at x " << f.bare[0].x0 << ".." << f.bare[0].x1 << ", y "
                              << f.bare[0].y0 << ".." << f.bare[0].y1;
            if (f.Air() >= airFew && ++air <= 5)
                ADD_FAILURE() << f.Air() << " mm² of support in the air at layer " << f.id << ", z " << f.z
                              << ", the largest at x " << f.air[0].x0 << ".." << f.air[0].x1 << ", y "
                              << f.air[0].y0 << ".." << f.air[0].y1;
        }
        EXPECT_EQ(bare, 0u);
        EXPECT_EQ(air, 0u);
        EXPECT_GT(supported, 5u);
    }
}

}  // namespace

// The printed paths of the shipped settings, with and without a raft, in
// each version: on two models made here, the bunny (its ear's narrow sparse
// support) and the dragon.
TEST(SupportRests, PrintedPathsHoldTheModelAndStandOnWhatIsBelow)
{
    const bool all = EachModelOnAndOffARaft(
        {{"grooved bar", GroovedBar},
         {"two-deck table", TwoDeckTable},
         {"bunny.stl", nullptr},
         {"dragon_res3.stl", nullptr}},
        [](const Model& model, CMesh&, const ParamTree& conf, int raft) {
            ExpectPrintedPathsHoldAndStand(model.name, MakerOf(model), conf, raft);
        });
    if (!all) GTEST_SKIP() << "model set absent";
}

// A ball 20 mm across with a vertical bore 6 mm across and a horizontal one
// 5 mm across crossing it at mid height. The support under the horizontal
// bore's roof stands on its floor and, over the crossing, on the column that
// comes up the vertical bore; it grows past the bore's mouths beside the
// ball. Where the sparse lines under it miss a part of its region (the
// bands beside the crossing, the lobes at the mouths) the column there
// prints with its outline, so that no layer's support stands on air. Checked
// on the printed paths, in each version, with and without a raft: on the
// ball as a modeller makes it at two resolutions (`$fn = 32` and 48;
// `difference() { sphere(d = 20); cylinder(d = 6, h = 40, center = true);
// rotate([0, 90, 0]) cylinder(d = 5, h = 40, center = true); }`) and as a
// voxel modeller does at grids of 0.5 and 0.3 mm. Less than 2 mm² of
// support a layer may lie beyond the measure's reach (slivers along the
// ball's side at the mouths).
TEST(SupportRests, SupportInCrossingBoresStandsOnWhatIsBelow)
{
    struct Ball {
        const char* name;
        const char* file;  // in the test data, or null: a grid of `cell` mm
        double cell;
    } balls[] = {{"$fn 32", "crossbores_32.stl", 0},
                 {"$fn 48", "crossbores_48.stl", 0},
                 {"grid 0.5 mm", nullptr, 0.5},
                 {"grid 0.3 mm", nullptr, 0.3}};
    for (const Ball& ball : balls)
        for (int raft : {0, 1}) {
            const ParamTree conf = Conf({{"Support Enable", 1}, {"Raft Enable", double(raft)}});
            if (ball.file) {
                CMesh mesh;
                ASSERT_EQ(mesh.LoadSTL(std::string(ORV_TEST_DATA_DIR) + "/meshes/" + ball.file), 0) << ball.file;
            }
            const Ball b = ball;
            ExpectPrintedPathsHoldAndStand(ball.name, [b](const ParamTree&) {
                CMesh mesh;
                if (b.file)
                    mesh.LoadSTL(std::string(ORV_TEST_DATA_DIR) + "/meshes/" + b.file);
                else
                    mesh = crossbored::CrossBoredBall(b.cell);
                mesh.m_nEntityID = 7;
                return mesh;
            }, conf, raft, 2.0);
        }
}
