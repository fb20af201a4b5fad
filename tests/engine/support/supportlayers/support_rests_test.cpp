// Every support area of a layer stands on something: the support of the
// layer below, the model below or, on the first layer, the platform. The
// support regions grow by "Support Expand" beyond what they carry; growth
// that would hang in the air beside the model is not printed.
#include <clipper.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "../../../../bench/coverage.h"
#include "../../pipeline/dpu/dpu_fixtures.h"
#include "layer_helpers.h"
#include "settings/setting_keys.h"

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
                // the trimmed regions of version 3 reach a line beyond what
                // is below at most.
                if (run.ver == ALGVER_3)
                    EXPECT_LT(rests.Hanging(n, rests.Region(n), rests.Region(n - 1), nullptr), 0.01)
                        << "layer " << n << " at " << support[n].m_dHeight << " mm";
                else
                    EXPECT_LT(HangingArea(dpu, n, 0.1), 0.01) << "layer " << n << " at " << support[n].m_dHeight << " mm";
            }
            EXPECT_GT(filled, 5u);
            if (run.ver != ALGVER_3 || run.raft) continue;
            // The layers trimmed and filled on eight workers are those of
            // one worker.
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

// The trim cuts the growth that hangs beside the grooved bar from the layer
// on each groove floor up, a line less on each layer, until it stands
// within a line of what is below; it leaves the supports that stand on the
// platform or wholly on the model as they are.
TEST(SupportRests, TrimTakesOnlyTheHangingGrowth)
{
    struct Case {
        const Shape* shape;
        std::vector<double> from;   // heights (mm) of the spans of changed layers
        std::vector<double> to;
    } cases[] = {{&kShapes[0], {3.1, 7.1}, {3.3, 7.3}}, {&kShapes[1], {}, {}}, {&kShapes[2], {6.1}, {6.3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape->name);
        CMesh mesh = c.shape->make();
        DPU dpu;
        ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Support Enable", 1}, {"Raft Enable", 0}}), {}), 0);
        ASSERT_GE(dpu.BuildModelPath(ALGVER_3, BS_Hatch, 1u << BS_Hatch), 0);
        ASSERT_EQ(dpu.CalDensitySupport(), 0);
        ASSERT_EQ(dpu.CalBodySupportRegion_V2(), 0);
        ASSERT_EQ(dpu.CalSparseSupport_V2(), 0);
        const CLayers& tops = dpu.m_LayerData.at(LMN_Sup_TopRegion);
        const CLayers& sparses = dpu.m_LayerData.at(LMN_Sup_SparseRegion);
        std::vector<double> before;
        for (size_t n = 0; n < tops.size(); ++n) before.push_back(Area(tops[n]) + Area(sparses[n]));

        std::vector<size_t> changed;
        ASSERT_EQ(dpu.TrimHangingSupport_V2(changed), 0);
        // The changed layers, as spans of consecutive layers.
        std::vector<double> from, to;
        for (size_t i = 0; i < changed.size(); ++i) {
            const double h = tops[changed[i]].m_dHeight;
            if (i == 0 || changed[i] != changed[i - 1] + 1) {
                from.push_back(h);
                to.push_back(h);
            }
            to.back() = h;
        }
        ASSERT_EQ(from.size(), c.from.size());
        for (size_t i = 0; i < from.size(); ++i) {
            EXPECT_NEAR(from[i], c.from[i], 0.1) << i;
            EXPECT_NEAR(to[i], c.to[i], 0.1) << i;
        }
        for (size_t n = 0; n < tops.size(); ++n) {
            const double after = Area(tops[n]) + Area(sparses[n]);
            if (std::find(changed.begin(), changed.end(), n) == changed.end()) {
                EXPECT_EQ(after, before[n]) << "layer " << n;
                continue;
            }
            // What is taken lies beside the model: the support under the
            // overhang, and the growth over the model, stay.
            EXPECT_LT(after, before[n] - 1) << "layer " << n;
            EXPECT_GT(after, 0.5 * before[n]) << "layer " << n;
        }
        // Trimmed once, nothing hangs any more.
        ASSERT_EQ(dpu.TrimHangingSupport_V2(changed), 0);
        EXPECT_TRUE(changed.empty());
    }
}

namespace {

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
    double Region(size_t n) { return Area(At(LMN_Sup_TopRegion, n)) + Area(At(LMN_Sup_SparseRegion, n)); }
};

}  // namespace

// The trim on regions put by hand: layers 0 and 1 hold a 10 x 4 mm support
// standing on the platform, the layers above wider ones. A support line here
// is 0.6 mm wide: each layer keeps what lies within a line (a few
// micrometres less) of what is left below.
TEST(SupportRests, TrimOfRegionsPutByHand)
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
        std::vector<double> areas;   // regions of layers 2, 3, 4 after the trim (mm²)
    } cases[] = {
        {"6 mm over nothing, and what stands on it", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 10)},
          {LMN_Sup_SparseRegion, 3, RectLayer(0, 0, 10, 10)},
          {LMN_Sup_SparseRegion, 4, RectLayer(0, 0, 10, 10)}},
         {46, 52, 58}},
        {"the same in the dense top region", 0,
         {{LMN_Sup_TopRegion, 2, RectLayer(0, 0, 10, 10)},
          {LMN_Sup_TopRegion, 3, RectLayer(0, 0, 10, 10)},
          {LMN_Sup_TopRegion, 4, RectLayer(0, 0, 10, 10)}},
         {46, 52, 58}},
        {"a part within a line of a part cut below", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 6)}, {LMN_Sup_SparseRegion, 3, RectLayer(0, 0, 10, 5)}},
         {46, 50, 0}},
        {"0.4 mm beyond, less than a line", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 4.4)}, {LMN_Sup_SparseRegion, 3, RectLayer(0, 0, 10, 4.8)}},
         {44, 48, 0}},
        {"over the model's clearance outline", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 6)}, {LMN_Outer, 1, RectLayer(0, 3, 10, 7)}},
         {60, 0, 0}},
        {"the support's own body is cut as well", 0,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 6)}, {LMN_Sup_BodyRegion, 2, RectLayer(0, 3, 10, 6)}},
         {46, 0, 0}},
        {"first layer above a raft", 2,
         {{LMN_Sup_SparseRegion, 2, RectLayer(0, 0, 10, 6)}, {LMN_Sup_SparseRegion, 3, RectLayer(0, 0, 10, 8)}},
         {60, 66, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandLayers h;
        h.dpu.m_nRaftEnable = c.raftLayer > 0;
        h.dpu.m_nRaftLayer = c.raftLayer;
        for (size_t n : {0, 1}) h.Put(LMN_Sup_SparseRegion, n, RectLayer(0, 0, 10, 4));
        for (const Put& p : c.puts) h.Put(p.set, p.n, p.layer);
        std::vector<double> before;
        for (size_t n = 0; n < 6; ++n) before.push_back(h.Region(n));
        std::vector<size_t> changed;
        ASSERT_EQ(h.dpu.TrimHangingSupport_V2(changed), 0);
        EXPECT_NEAR(h.Region(1), 40, 1e-6);
        // A line is measured 3 micrometres short: 0.03 mm² on a 10 mm edge.
        for (size_t k = 0; k < c.areas.size(); ++k)
            EXPECT_NEAR(h.Region(2 + k), c.areas[k], 0.05 * double(k + 1)) << "layer " << 2 + k;
        // The layers reported are those that lost pieces.
        for (size_t n = 0; n < 6; ++n)
            EXPECT_EQ(std::count(changed.begin(), changed.end(), n) == 1, h.Region(n) != before[n]) << n;
    }
}


// Every support area of every layer lies within a line of the support, the
// model, the raft or the platform below, in each version with the shipped
// settings, with and without a raft: on the shared dragon (the belly of the
// one of 3 resolution carried a dense band over nothing on a raft) and on two
// models made here.
TEST(SupportRests, EveryAreaLiesWithinALineOfWhatIsBelow)
{
    struct Model {
        const char* name;
        CMesh (*make)();   // null: the shared model of that name
    } models[] = {{"grooved bar", GroovedBar}, {"two-deck table", TwoDeckTable}, {"dragon_res3.stl", nullptr}};
    for (const Model& model : models) {
        for (int raft : {0, 1}) {
            const ParamTree conf = Conf({{"Support Enable", 1}, {"Raft Enable", double(raft)}});
            CMesh mesh;
            if (model.make) {
                mesh = model.make();
            } else if (!SharedModel(model.name, mesh)) {
                GTEST_SKIP() << "model set absent";
            }
            // As the slice driver places a model.
            coverage::PlaceOnPlatform(mesh, conf);
            for (AlgorithmVer ver : {ALGVER_1, ALGVER_2, ALGVER_3}) {
                SCOPED_TRACE(testing::Message() << model.name << ", version " << ver << (raft ? ", on a raft" : ""));
                DPU dpu;
                dpu.m_nThreadNum = 4;
                ASSERT_EQ(dpu.SliceInit(&mesh, conf, {}), 0);
                ASSERT_GE(dpu.BuildModelPath(ver, BS_Raft, 1u << BS_Hatch), 0);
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
            }
        }
    }
}
