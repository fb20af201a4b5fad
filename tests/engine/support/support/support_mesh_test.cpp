// Support meshes: closed top parts and bodies from the top surface (flat,
// sloped, lifted, widened), slicing them at the engine's heights, and the
// body layers clipped by the model.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/CSupportBuilder.h"
#include "pipeline/dpu.h"
#include "slice/slicer.h"
#include "support_fixtures.h"

using namespace suptest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The first surface support of a model (searched like the engine does).
CSupport& FirstSupport(CSupportBuilder& b, CMesh& m) {
    b.m_Mesh = &m;
    b.FindSupportRegion(30, 2);
    EXPECT_FALSE(b.m_Supports.empty());
    return b.m_Supports.front();
}

std::vector<double> Heights(double step, double top) {
    std::vector<double> h;
    for (int k = 1; k * step <= top + 1e-9; ++k) h.push_back(k * step);
    return h;
}

// Area (mm^2) where two layers differ by more than a sliver of two
// micrometres: the difference eroded by 2 micrometres.
double XorAreaBeyondRounding(const CLayer& a, const CLayer& b) {
    CLayer x, eroded;
    x.Clip(a, b, ClipperLib::ctXor, ClipperLib::pftPositive);
    if (x.m_Contours.empty()) return 0;
    x.Offset(eroded, -0.002, false, 0);
    return AbsArea(eroded);
}

// A closed star of n points around (cx, cy) at random radii from r0 to r1
// (units of the layers' integer coordinates); clockwise for a hole.
Contour RandomStar(std::mt19937& rng, double cx, double cy, double r0, double r1, int n, bool hole = false) {
    std::uniform_real_distribution<double> U(0, 1);
    Contour c;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n * (hole ? -1 : 1);
        const double r = r0 + (r1 - r0) * U(rng);
        c.push_back({(long long)std::llround(cx + r * std::cos(a)), (long long)std::llround(cy + r * std::sin(a))});
    }
    c.push_back(c.front());
    return c;
}

}  // namespace

// A flat overhang at z = 20, top thickness 0.8, no lift: the top part spans
// 19.2 to 20 with a flat underside, the body runs from there to the base
// with vertical walls; both are closed and face outward.
TEST(SupportMesh, FlatOverhangTopAndBody) {
    CMesh m;
    m.InitStorage(100);
    AddFlatSlab(m, 0, 0, 2, 2, 5, 5, 20, 25);
    Finish(m);
    CSupportBuilder b;
    CSupport& s = FirstSupport(b, m);
    const double base = -4;
    s.AddExtendPath(P3(0, 0, base), 1, 1, false);
    s.ExtendSupportMesh(0.8, 1.2);

    EXPECT_DOUBLE_EQ(s.m_dTopThick, 0.8);
    for (const CMesh* mesh : {&s.m_TopMesh, &s.m_BodyMesh}) {
        EXPECT_TRUE(ClosedAndOriented(*mesh));
        EXPECT_TRUE(mesh->IsTopological());
    }
    const _BoundBox3 top = UsedBox(s.m_TopMesh), body = UsedBox(s.m_BodyMesh);
    EXPECT_NEAR(top.min.z, 19.2, 1e-9);
    EXPECT_NEAR(top.max.z, 20, 1e-9);
    EXPECT_NEAR(body.max.z, 19.2, 1e-9);
    EXPECT_NEAR(body.min.z, base, 1e-9);
    EXPECT_NEAR(SignedVolume(s.m_TopMesh), 100 * 0.8, 1e-6);
    EXPECT_NEAR(SignedVolume(s.m_BodyMesh), 100 * 23.2, 1e-6);
    // Stretch angle 0: ratios 1, the body has the top surface's footprint.
    EXPECT_NEAR(body.min.x, 0, 1e-9);
    EXPECT_NEAR(body.max.x, 10, 1e-9);
    EXPECT_NEAR(body.max.y, 10, 1e-9);
    // The top surface ends where it started and holds one surface.
    EXPECT_EQ(s.m_TopSurf.m_Surfaces.size(), 1u);
    EXPECT_EQ(s.m_TopSurf.m_Surfaces.front().m_nEntityID, 1);
    for (const P3& v : s.m_TopSurf.Vertexes()) EXPECT_DOUBLE_EQ(v.z, 20);
}

// A sloped overhang spanning 5 mm in z with a flat limit of 1.2: the top
// part's underside follows the slope 0.8 lower. Widening ratios scale the
// body's foot about the centre.
TEST(SupportMesh, SlopedOverhangFollowsSlopeAndWidens) {
    CMesh m;
    m.InitStorage(200);
    AddSlab(m, 0, 0, 4, 2, 2.5, 5, [](double x, double) { return 20 + 0.5 * x; }, 30);
    Finish(m);
    CSupportBuilder b;
    CSupport& s = FirstSupport(b, m);
    ASSERT_EQ(s.m_TopSurf.Facets().size(), 16u);
    s.AddExtendPath(P3(0, 0, 0), 1.5, 2, false);
    s.ExtendSupportMesh(0.8, 1.2);

    ASSERT_TRUE(ClosedAndOriented(s.m_TopMesh));
    ASSERT_TRUE(ClosedAndOriented(s.m_BodyMesh));
    // A slab of constant vertical thickness: projected area x 0.8.
    EXPECT_NEAR(SignedVolume(s.m_TopMesh), 100 * 0.8, 1e-6);
    const _BoundBox3 top = UsedBox(s.m_TopMesh);
    EXPECT_NEAR(top.min.z, 19.2, 1e-9);
    EXPECT_NEAR(top.max.z, 25, 1e-9);
    // Every vertex of the top part lies on the slope or 0.8 below it.
    for (const CFacet& f : s.m_TopMesh.Facets())
        for (uint32_t v : f.m_VertexIdx) {
            const P3& p = s.m_TopMesh.Vertexes()[v];
            const double dz = 20 + 0.5 * p.x - p.z;
            EXPECT_TRUE(std::fabs(dz) < 1e-9 || std::fabs(dz - 0.8) < 1e-9) << p.x << " " << p.z;
        }
    // The body: from the lowered slope down to z 0, its foot 15 x 20 about
    // the centre (5, 5).
    const _BoundBox3 body = UsedBox(s.m_BodyMesh);
    EXPECT_NEAR(body.max.z, 24.2, 1e-9);
    EXPECT_NEAR(body.min.z, 0, 1e-9);
    EXPECT_NEAR(body.min.x, -2.5, 1e-9);
    EXPECT_NEAR(body.max.x, 12.5, 1e-9);
    EXPECT_NEAR(body.min.y, -5, 1e-9);
    EXPECT_NEAR(body.max.y, 15, 1e-9);
    EXPECT_GT(SignedVolume(s.m_BodyMesh), 0);
}

// Edge supports: the lift raises the top part and adds to its thickness;
// afterwards the strip is back at its own height. A lift of 0 (an allowed
// setting) builds the support at the strip, and no top layers with no lift
// leave the top part empty and its slice empty.
TEST(SupportMesh, EdgeSupportLift) {
    struct Case {
        double lift, thick;
        double topThick;
        bool hasTop;
    };
    const Case cases[] = {{1, 0.8, 1.8, true}, {0, 0.8, 0.8, true}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        CMesh keel = Keel(8, 1);
        CSupportBuilder b;
        b.m_Mesh = &keel;
        b.FindSupportRegion(30, 2);
        b.FindSuspendEdge(30, 3, c.lift, 5);
        ASSERT_FALSE(b.m_Supports.empty());
        CSupport& s = b.m_Supports[0];
        ASSERT_EQ(s.m_Type, EdgeSupport);
        const std::vector<P3> before = s.m_TopSurf.Vertexes();
        s.AddExtendPath(P3(0, 0, -4), 1, 1, false);
        s.ExtendSupportMesh(c.thick, 1.5 * c.thick);
        EXPECT_DOUBLE_EQ(s.m_dTopThick, c.topThick) << c.lift;
        EXPECT_EQ(s.m_TopSurf.Vertexes(), before) << c.lift;
        EXPECT_TRUE(ClosedAndOriented(s.m_BodyMesh)) << c.lift;
        EXPECT_NEAR(UsedBox(s.m_BodyMesh).max.z, c.lift - c.topThick, 1e-9);
        ASSERT_EQ(!s.m_TopMesh.Facets().empty(), c.hasTop);
        if (c.hasTop) {
            EXPECT_TRUE(ClosedAndOriented(s.m_TopMesh)) << c.lift;
            EXPECT_NEAR(UsedBox(s.m_TopMesh).max.z, c.lift, 1e-9);
        }
        s.m_bEnable = true;
        for (int k = -5; k <= 10; ++k) s.m_LayerHeights.push_back(0.2 * k);
        s.SliceSupportMesh(0, 0);
        EXPECT_EQ(s.m_LayersData[0].empty(), !c.hasTop);
    }
}

// The body is sliced only at the heights inside its box, both ends
// included, in ascending order under the given result number.
TEST(SupportSlice, HeightsInsideTheMeshOnly) {
    CSupport s;
    CMesh& body = s.m_BodyMesh;
    body.InitStorage(100);
    AddFlatSlab(body, 0, 0, 1, 1, 4, 4, 3.05, 7.5);
    body.BuildTopology();
    s.m_bEnable = true;
    s.m_LayerHeights = Heights(0.2, 10);
    s.SliceSupportMesh(1, 7);
    ASSERT_EQ(s.m_LayersData.count(7), 1u);
    const CLayers& out = s.m_LayersData[7];
    ASSERT_EQ(out.size(), 22u);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].m_dHeight, 3.2 + 0.2 * double(i), 1e-9);
        EXPECT_NEAR(AbsArea(out[i]), 16, 1e-6);
        for (const Contour& c : out[i].m_Contours) EXPECT_EQ(c.m_nContourID, 0);
    }

    // A box ending exactly on a layer height takes that height.
    CSupport t;
    t.m_TopMesh.InitStorage(100);
    AddFlatSlab(t.m_TopMesh, 0, 0, 1, 1, 4, 4, 1.0, 2.0);
    t.m_TopMesh.BuildTopology();
    t.m_bEnable = true;
    t.m_LayerHeights = {0.5, 1.0, 1.5, 2.0, 2.5};
    t.SliceSupportMesh(0, 0);
    ASSERT_EQ(t.m_LayersData[0].size(), 3u);
    EXPECT_DOUBLE_EQ(t.m_LayersData[0].front().m_dHeight, 1.0);
    EXPECT_DOUBLE_EQ(t.m_LayersData[0].back().m_dHeight, 2.0);
}

// The walk down the body: model layers at and above each height block the
// body, except where the support's own top part lies at that height; the
// first fully blocked layer ends the result.
TEST(SupportBody, ModelBlocksBodyBelowIt) {
    const Contour body = Rect(0, 0, 10000, 10000);
    CLayers Y, M, T;
    for (int k = 1; k <= 10; ++k) M.push_back(LayerAt(0.2 * k));
    for (int k = 1; k <= 8; ++k) Y.push_back(LayerAt(0.2 * k, {body}));

    // A model layer covering the body completely at 1.0 (index 4).
    {
        CLayers M1 = M, R;
        M1[4].m_Contours = {Rect(-5000, -5000, 15000, 15000)};
        CSupport::ClipBodyLayers(M1, T, Y, true, R);
        ASSERT_EQ(R.size(), 4u);
        EXPECT_TRUE(R[0].m_Contours.empty());
        EXPECT_NEAR(R[0].m_dHeight, 1.0, 1e-9);
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_NEAR(R[i].m_dHeight, 1.0 + 0.2 * double(i), 1e-9);
            EXPECT_NEAR(AbsArea(R[i]), 100, 1e-9);
        }
    }
    // Half of the body blocked at 1.2: that layer and every one below keep
    // the other half.
    {
        CLayers M2 = M, R;
        M2[5].m_Contours = {Rect(-5000, -5000, 5000, 15000)};
        CSupport::ClipBodyLayers(M2, T, Y, true, R);
        ASSERT_EQ(R.size(), 8u);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(AbsArea(R[i]), i <= 5 ? 50 : 100, 1e-9) << i;
    }
    // The model at the body's top height is where the top part lies: it
    // does not block the body.
    {
        CLayers M3 = M, T3, R;
        M3[7].m_Contours = {Rect(-5000, -5000, 15000, 15000)};
        T3.push_back(LayerAt(1.6, {Rect(-1000, -1000, 11000, 11000)}));
        T3.push_back(LayerAt(1.8, {Rect(-1000, -1000, 11000, 11000)}));
        CSupport::ClipBodyLayers(M3, T3, Y, true, R);
        ASSERT_EQ(R.size(), 8u);
        for (const CLayer& l : R) EXPECT_NEAR(AbsArea(l), 100, 1e-9);
    }
    // Body layers without contours add nothing; the walk goes on below them.
    {
        CLayers Y4 = Y, R;
        Y4[6].m_Contours.clear();
        CSupport::ClipBodyLayers(M, T, Y4, true, R);
        ASSERT_EQ(R.size(), 7u);
        EXPECT_NEAR(R[6].m_dHeight, 1.6, 1e-9);
        EXPECT_NEAR(R[5].m_dHeight, 1.2, 1e-9);
    }
}

// Through the record: an empty body leaves result 3 as it was; with layers
// it is filled from entries 0 and 1.
TEST(SupportBody, RecordEntries) {
    CSupport s;
    s.m_bEnable = true;
    CLayers M;
    for (int k = 1; k <= 5; ++k) M.push_back(LayerAt(0.2 * k));
    s.m_LayersData[3].push_back(LayerAt(7));
    s.CalBodySupLayer(M);
    ASSERT_EQ(s.m_LayersData[3].size(), 1u);
    EXPECT_DOUBLE_EQ(s.m_LayersData[3][0].m_dHeight, 7);
    EXPECT_EQ(s.m_LayersData.count(0), 1u);
    EXPECT_EQ(s.m_LayersData.count(1), 1u);

    s.m_LayersData.clear();
    for (int k = 1; k <= 3; ++k) s.m_LayersData[1].push_back(LayerAt(0.2 * k, {Rect(0, 0, 1000, 1000)}));
    s.CalBodySupLayer(M);
    ASSERT_EQ(s.m_LayersData[3].size(), 3u);
    EXPECT_NEAR(s.m_LayersData[3][0].m_dHeight, 0.2, 1e-12);
}

// Cutting the model layers to the body's box first gives the same body
// regions as the whole layers, up to the rounding of crossing points to whole
// micrometres: random model outlines (with holes, crossing the box and lying
// far outside it), random top parts and bodies.
TEST(SupportBody, CutToBodyBoxSameAsWholeLayers) {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> U(0, 1);
    auto star = [&](double cx, double cy, double r0, double r1, int n, bool hole) {
        return RandomStar(rng, cx, cy, r0, r1, n, hole);
    };
    for (int iter = 0; iter < 25; ++iter) {
        const int layers = 30;
        CLayers M, T, Y;
        for (int k = 1; k <= layers; ++k) {
            std::vector<Contour> cs;
            const int n = int(U(rng) * 4);
            for (int i = 0; i < n; ++i) {
                const double cx = -60000 + 120000 * U(rng), cy = -60000 + 120000 * U(rng);
                const double r = 5000 + 40000 * U(rng);
                cs.push_back(star(cx, cy, 0.6 * r, r, 20 + int(U(rng) * 200), false));
                if (U(rng) < 0.5) cs.push_back(star(cx, cy, 0.1 * r, 0.4 * r, 12, true));
            }
            M.push_back(LayerAt(0.2 * k, cs));
        }
        // The body: a ragged column around the origin below a top part.
        const int top = 10 + int(U(rng) * 20);
        for (int k = 1; k <= top; ++k)
            Y.push_back(LayerAt(0.2 * k, {star(0, 0, 8000, 12000, 40, false)}));
        for (int k = top; k <= std::min(layers, top + 3); ++k)
            T.push_back(LayerAt(0.2 * k, {star(0, 0, 5000, 14000, 30, false)}));

        CLayers plain, cut;
        CSupport::ClipBodyLayers(M, T, Y, false, plain);
        CSupport::ClipBodyLayers(M, T, Y, true, cut);
        ASSERT_EQ(plain.size(), cut.size()) << iter;
        for (size_t i = 0; i < plain.size(); ++i) {
            EXPECT_DOUBLE_EQ(plain[i].m_dHeight, cut[i].m_dHeight);
            EXPECT_EQ(plain[i].m_Contours.size(), cut[i].m_Contours.size()) << iter << " " << i;
            EXPECT_NEAR(SignedArea(plain[i]), SignedArea(cut[i]), 0.01) << iter << " " << i;
            EXPECT_LT(XorAreaBeyondRounding(plain[i], cut[i]), 1e-9) << iter << " " << i;
        }
    }
}

// Below the top cap of a straight body every layer cuts the same outline,
// and the walk makes each clipped layer there from the one above it: the
// regions are those of the walk by the whole holder, up to the rounding of
// crossings. Random model outlines cross the body at every height, some
// layers cover it completely, top parts reach down into the straight part,
// the body has gaps, and some of its layers cut another outline after all
// (the walk then goes on with the holder).
TEST(SupportBody, StraightPartFromTheLayerAbove) {
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> U(0, 1);
    auto star = [&](double cx, double cy, double r0, double r1, int n) { return RandomStar(rng, cx, cy, r0, r1, n); };
    size_t cut = 0, ended = 0;
    for (int iter = 0; iter < 30; ++iter) {
        const int layers = 40;
        CLayers M, T, Y;
        for (int k = 1; k <= layers; ++k) {
            std::vector<Contour> cs;
            const int n = int(U(rng) * 3);
            for (int i = 0; i < n; ++i)
                cs.push_back(star(-15000 + 30000 * U(rng), -15000 + 30000 * U(rng), 1000, 6000, 30));
            if (U(rng) < 0.02) cs.push_back(Rect(-30000, -30000, 30000, 30000));
            M.push_back(LayerAt(0.2 * k, cs));
        }
        const Contour body = star(0, 0, 8000, 12000, 40);
        const Contour other = star(300, 0, 8000, 12000, 40);
        const bool odd = U(rng) < 0.4;
        const int top = 15 + int(U(rng) * 25);
        for (int k = 1; k <= top; ++k) Y.push_back(LayerAt(0.2 * k, {odd && U(rng) < 0.15 ? other : body}));
        if (U(rng) < 0.3) Y[size_t(U(rng) * (top - 1))].m_Contours.clear();
        const int topFrom = top - 2 - int(U(rng) * 8);
        for (int k = topFrom; k <= std::min(layers, top + 3); ++k)
            T.push_back(LayerAt(0.2 * k, {star(3000 * U(rng), 0, 2000, 9000, 24)}));
        const double prismTop = 0.2 * (top - 1 - int(U(rng) * 5)) + 0.1;

        CLayers whole, straight;
        CSupport::ClipBodyLayers(M, T, Y, true, whole);
        CSupport::ClipBodyLayers(M, T, Y, true, straight, prismTop);
        ASSERT_EQ(whole.size(), straight.size()) << iter;
        ended += whole.size() < Y.size();
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_DOUBLE_EQ(whole[i].m_dHeight, straight[i].m_dHeight);
            EXPECT_EQ(whole[i].m_Contours.empty(), straight[i].m_Contours.empty()) << iter << " " << i;
            EXPECT_NEAR(SignedArea(whole[i]), SignedArea(straight[i]), 0.01) << iter << " " << i;
            EXPECT_LT(XorAreaBeyondRounding(whole[i], straight[i]), 1e-9) << iter << " " << i;
            cut += whole[i].m_dHeight < prismTop && AbsArea(whole[i]) < AbsArea(LayerAt(0, {body})) - 1;
        }
    }
    // The model did cut the straight parts, and some bodies ended on it.
    EXPECT_GT(cut, 50u);
    EXPECT_GT(ended, 3u);
}

// The height below which a body cuts one outline: the flat underside of a
// straight body's top part, the lowest point of the lowered slope of a
// sloped one; none for a body that widens towards its base. Sliced, the
// layers of a straight body below that height all take the outline of the
// highest of them; those of a widening body grow towards the base.
TEST(SupportBody, StraightBelowTheTopCapOnly) {
    struct Case {
        const char* name;
        bool sloped;
        double rx, ry;    // widening of the body at its base
        double top;       // the height expected; NaN: none
    } cases[] = {{"flat", false, 1, 1, 19.2}, {"sloped", true, 1, 1, 19.2}, {"widening", false, 1.5, 1, NAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMesh m;
        m.InitStorage(200);
        if (c.sloped)
            AddSlab(m, 0, 0, 4, 2, 2.5, 5, [](double x, double) { return 20 + 0.5 * x; }, 30);
        else
            AddFlatSlab(m, 0, 0, 2, 2, 5, 5, 20, 25);
        Finish(m);
        CSupportBuilder b;
        CSupport& s = FirstSupport(b, m);
        EXPECT_TRUE(std::isinf(s.PrismTop()));  // no body yet
        s.AddExtendPath(P3(0, 0, -4), c.rx, c.ry, false);
        s.ExtendSupportMesh(0.8, 1.2);
        if (std::isnan(c.top))
            EXPECT_TRUE(std::isinf(s.PrismTop()) && s.PrismTop() < 0);
        else
            EXPECT_NEAR(s.PrismTop(), c.top, 1e-9);

        s.m_bEnable = true;
        s.m_LayerHeights = Heights(0.2, 30);
        s.SliceSupportMesh(1, 1);
        const CLayers& body = s.m_LayersData[1];
        const _BoundBox3 box = UsedBox(s.m_BodyMesh);
        size_t inside = 0;
        for (double h : s.m_LayerHeights) inside += h >= box.min.z && h <= box.max.z;
        ASSERT_EQ(body.size(), inside);
        const CLayer* highest = nullptr;   // the highest layer below the top cap
        for (size_t k = body.size(); k-- > 0;) {
            if (body[k].m_dHeight >= 19.2 - 1e-9) continue;
            EXPECT_NEAR(body[k].m_dHeight, s.m_LayerHeights[k], 1e-12);
            if (!highest) {
                highest = &body[k];
                continue;
            }
            if (std::isnan(c.top)) {
                EXPECT_GT(AbsArea(body[k]), AbsArea(body[k + 1]) + 0.1) << body[k].m_dHeight;
                continue;
            }
            ASSERT_EQ(body[k].m_Contours.size(), highest->m_Contours.size());
            for (size_t i = 0; i < body[k].m_Contours.size(); ++i)
                EXPECT_TRUE(body[k].m_Contours[i] == highest->m_Contours[i]) << body[k].m_dHeight;
        }
        ASSERT_NE(highest, nullptr);
        if (!std::isnan(c.top)) EXPECT_NEAR(AbsArea(*highest), 100, 0.5);
    }
}

// The whole chain on a model: a slab floating above a block. The slab's
// support body ends on the block's top: its result begins with an empty
// layer at the block's highest layer and holds consecutive layers above.
TEST(SupportBody, SlabAboveBlockEndsOnTheBlock) {
    CMesh m;
    m.InitStorage(200);
    AddFlatSlab(m, 0, 0, 1, 1, 30, 30, 0, 5.1);
    AddFlatSlab(m, 10, 10, 2, 2, 5, 5, 10, 12);
    Finish(m);
    CSupportBuilder b;
    b.m_Mesh = &m;
    b.FindSupportRegion(30, 2);
    b.EnableSupByArea(5);
    ASSERT_EQ(b.GetEnabledSupport(true).size(), 2u);

    const std::vector<double> heights = Heights(0.2, 12);
    CSlicer slicer({0.05, 0.05, 0});
    slicer.m_SliceMeshes.push_back(&m);
    slicer.m_SliceHeights.insert(heights.begin(), heights.end());
    slicer.ExecSlice();
    const CLayers& model = slicer.m_SliceLayers;

    const double base = m.CalcBoundBox().min.z - 20 * 0.2;
    CSupport* slab = nullptr;
    for (CSupport* s : b.GetEnabledSupport(true)) {
        s->AddExtendPath(P3(0, 0, base), 1, 1, false);
        s->ExtendSupportMesh(0.8, 1.2);
        s->m_LayersData.clear();
        s->m_LayerHeights = heights;
        s->SliceSupportMesh(1, 1);
        s->SliceSupportMesh(0, 0);
        s->CalBodySupLayer(model);
        if (s->GetSurfBox().min.z > 5) slab = s;
    }
    ASSERT_NE(slab, nullptr);
    const CLayers& r = slab->m_LayersData[3];
    ASSERT_GE(r.size(), 2u);
    EXPECT_NEAR(r.front().m_dHeight, 5.0, 1e-9);
    EXPECT_TRUE(r.front().m_Contours.empty());
    EXPECT_NEAR(r.back().m_dHeight, 9.2, 0.2 + 1e-9);
    for (size_t i = 1; i < r.size(); ++i) {
        EXPECT_NEAR(r[i].m_dHeight - r[i - 1].m_dHeight, 0.2, 1e-9);
        EXPECT_NEAR(AbsArea(r[i]), 100, 1e-3) << r[i].m_dHeight;
    }
    // Top part slices lie at 9.2 .. 10.
    const CLayers& t = slab->m_LayersData[0];
    ASSERT_FALSE(t.empty());
    EXPECT_GE(t.front().m_dHeight, 9.2 - 1e-9);
    EXPECT_LE(t.back().m_dHeight, 10 + 1e-9);
}
