// The raft: its outline from the first layer above it, the automatic growth,
// the platform and purge-tower limits, the per-layer fill and the marks of
// its paths, and settings that make no raft.
#include <cmath>

#include "../../pipeline/dpu/dpu_fixtures.h"
#include "../../support/supportlayers/layer_helpers.h"

using namespace dputest;
using namespace layertest;

namespace {

// An engine with raft layers at the bottom and freshly reset layer sets.
struct RaftStack {
    CMesh mesh;
    DPU dpu;
    size_t k = 0;
    explicit RaftStack(std::vector<Setting> settings, AlgorithmVer ver = ALGVER_2)
        : mesh(MakeBox(P3(30, 30, 0), P3(70, 50, 3), 3))
    {
        settings.push_back({"Raft Enable", 1});
        EXPECT_EQ(dpu.SliceInit(&mesh, Conf(settings), {}), 0);
        dpu.m_AlgVer = ver;
        dpu.ResetLayerData();
        k = size_t(dpu.m_nRaftLayer);
    }
    CLayers& Set(const std::string& name) { return dpu.m_LayerData.at(name); }
    void Put(const std::string& name, size_t n, CLayer l)
    {
        l.m_dHeight = Set(name)[n].m_dHeight;
        Set(name)[n] = l;
    }
};

// Area of the part of a that lies inside b.
double OverlapArea(const CLayer& a, const CLayer& b)
{
    CLayer r;
    r.Clip(a, b, ClipperLib::ctIntersection, ClipperLib::pftPositive);
    return Area(r);
}

}  // namespace

TEST(Raft, OutlineGrowsAroundTheFootprint)
{
    // A 40 x 20 mm footprint: automatic growth 2 + 0.03 x 60 = 3.8 mm.
    struct Case {
        double expand;
        double grown;
    } cases[] = {{0.0, 3.8}, {5.0, 5.0}};
    for (const Case& c : cases) {
        RaftStack s({{"Raft Layer", 4}, {"Raft Mode", 0}, {"Raft Expand", c.expand}});
        ASSERT_EQ(s.k, 4u);
        ASSERT_GT(s.Set(LMN_ScanPath).size(), s.k);
        s.Put(LMN_Outer, s.k, RectLayer(30, 30, 70, 50));
        const std::vector<double> heights = Heights(s.dpu);
        EXPECT_EQ(s.dpu.CalRaft(), 0);
        for (size_t i = 0; i < s.k; ++i) {
            const CLayer& l = s.Set(LMN_ScanPath)[i];
            SCOPED_TRACE(testing::Message() << "expand " << c.expand << " layer " << i);
            const Box2 b = BoxOf(l);
            EXPECT_NEAR(b.x0, 30 - c.grown, 0.02);
            EXPECT_NEAR(b.x1, 70 + c.grown, 0.02);
            EXPECT_NEAR(b.y0, 30 - c.grown, 0.02);
            EXPECT_NEAR(b.y1, 50 + c.grown, 0.02);
            EXPECT_EQ(l.m_dHeight, heights[i]);
            ASSERT_FALSE(l.m_Contours.empty());
            for (const Contour& ct : l.m_Contours) {
                EXPECT_EQ(ct.m_nContourID, 3000 + int(i));
                EXPECT_EQ(ct.m_nContourFlag, CONTOUR_RAFT);
            }
        }
        // Layers above the raft are not touched.
        EXPECT_TRUE(s.Set(LMN_ScanPath)[s.k].m_Contours.empty());
    }
}

TEST(Raft, CutToThePlatformAndClearOfThePurgeTower)
{
    RaftStack s({{"Raft Layer", 2}, {"Raft Mode", 0}, {"Raft Expand", 5}});
    const _BoundBox3 vol = s.dpu.m_MachineBox;
    // A footprint reaching past the low x and y limits of the platform.
    s.Put(LMN_Outer, s.k, RectLayer(vol.min.x - 10, vol.min.y - 10, vol.min.x + 20, vol.min.y + 20));
    // The purge tower's clearance outline beside it.
    const CLayer tower = RectLayer(vol.min.x + 24, vol.min.y, vol.min.x + 30, vol.min.y + 40);
    s.Put(AdditionLayers(LMN_Outer, SMT_PurgeTower), s.k, tower);
    EXPECT_EQ(s.dpu.CalRaft(), 0);

    // The clearance is an offset simplified with ten times the chord error.
    const double tol = 10 * s.dpu.m_dChordError;
    CLayer keepOut;
    CLayer t = tower;
    t.Offset(keepOut, 0.5 - tol, true, 0.001);
    for (size_t i = 0; i < s.k; ++i) {
        const CLayer& l = s.Set(LMN_ScanPath)[i];
        const Box2 b = BoxOf(l);
        EXPECT_NEAR(b.x0, vol.min.x + 1, 1e-3);
        EXPECT_NEAR(b.y0, vol.min.y + 1, 1e-3);
        // Grown by 5 mm, the raft would reach into the tower: it stops 0.5 mm
        // before the tower's outline.
        EXPECT_NEAR(b.x1, vol.min.x + 23.5, tol);
        EXPECT_NEAR(OverlapArea(l, keepOut), 0.0, 1e-3);
    }
}

TEST(Raft, SupportRegionsOfVersion3AreCovered)
{
    RaftStack s({{"Raft Layer", 3}, {"Raft Mode", 0}, {"Raft Expand", 1}}, ALGVER_3);
    s.Put(LMN_Outer, s.k, RectLayer(30, 30, 70, 50));
    s.Put(LMN_Sup_TopRegion, s.k, RectLayer(80, 30, 90, 40));
    s.Put(LMN_Sup_SparseRegion, s.k, RectLayer(80, 40, 90, 60));
    EXPECT_EQ(s.dpu.CalRaft(), 0);
    EXPECT_NEAR(Area(s.Set(LMN_AllSupport)[s.k]), 300.0, 1e-6);
    const Box2 b = BoxOf(s.Set(LMN_ScanPath)[0]);
    EXPECT_NEAR(b.x1, 91, 0.02);
    EXPECT_NEAR(b.y1, 61, 0.02);
}

TEST(Raft, SettingsThatMakeNoRaft)
{
    // None of these stops the program; "Scan Path" keeps what it held.
    struct Case {
        const char* what;
        std::vector<Setting> settings;
        int raftLayers;   // overrides the cached count when >= 0
    } cases[] = {
        {"no raft layers", {{"Raft Layer", 0}}, -1},
        {"raft off", {{"Raft Layer", 4}}, -1},
        {"unknown mode", {{"Raft Layer", 4}, {"Raft Mode", 0}}, -1},
        {"no layer above the raft", {{"Raft Layer", 4}}, 1000},
    };
    for (const Case& c : cases) {
        RaftStack s(c.settings);
        if (std::string(c.what) == "raft off") s.dpu.m_nRaftEnable = 0;
        if (std::string(c.what) == "unknown mode") s.dpu.m_nRaftMode = 7;
        if (c.raftLayers >= 0) s.dpu.m_nRaftLayer = c.raftLayers;
        CLayers& scan = s.Set(LMN_ScanPath);
        for (size_t n = 0; n < scan.size(); ++n) s.Put(LMN_Outer, n, RectLayer(30, 30, 70, 50));
        scan[0] = RectLayer(1, 1, 2, 2, scan[0].m_dHeight);
        const CLayers before = scan;
        testing::internal::CaptureStdout();
        EXPECT_EQ(s.dpu.CalRaft(), 0) << c.what;
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(scan.size(), before.size());
        for (size_t n = 0; n < scan.size(); ++n) {
            EXPECT_EQ(scan[n].m_Contours.size(), before[n].m_Contours.size()) << c.what << " " << n;
            EXPECT_EQ(scan[n].m_dHeight, before[n].m_dHeight);
        }
    }
}

TEST(Raft, FilledLayers)
{
    // Zig-zag mode with 4 raft layers: a border loop and inset hatching on
    // layers 0 and 1, hatching to the outline on layers 2 and 3, each at the
    // hatch angle of its layer's settings; concentric mode: rings only.
    for (int mode : {1, 2}) {
        RaftStack s({{"Raft Layer", 4}, {"Raft Mode", double(mode)}, {"Raft Expand", 2}});
        s.Put(LMN_Outer, s.k, RectLayer(30, 30, 70, 50));
        EXPECT_EQ(s.dpu.CalRaft(), 0);
        for (size_t i = 0; i < s.k; ++i) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " layer " << i);
            const CLayer& l = s.Set(LMN_ScanPath)[i];
            ASSERT_FALSE(l.m_Contours.empty());
            size_t loops = 0;
            CLayer lines;
            for (const Contour& ct : l.m_Contours) {
                EXPECT_EQ(ct.m_nContourID, 3000 + int(i));
                EXPECT_TRUE(ct.m_nContourFlag & CONTOUR_RAFT);
                if (ct.IsClosed())
                    ++loops;
                else
                    lines.m_Contours.push_back(ct);
            }
            if (mode == 2) {
                EXPECT_EQ(lines.m_Contours.size(), 0u);
                continue;
            }
            EXPECT_EQ(loops, i < 2 ? 1u : 0u);
            ASSERT_FALSE(lines.m_Contours.empty());
            // The outline reaches from 28 to 72 in x; inset lines keep half a
            // path width (0.5 mm) inside the border loop's path.
            const Box2 b = BoxOf(lines);
            if (i < 2)
                EXPECT_GT(b.x0, 28.7);
            else
                EXPECT_LT(b.x0, 28.3);
            // Direction of the longest piece: the layer's hatch angle.
            double best = 0, dir = -1;
            for (const Contour& ct : lines.m_Contours)
                for (size_t j = 1; j < ct.size(); ++j) {
                    const double dx = double(ct[j].x - ct[j - 1].x), dy = double(ct[j].y - ct[j - 1].y);
                    if (std::hypot(dx, dy) > best) {
                        best = std::hypot(dx, dy);
                        dir = std::fmod(std::atan2(dy, dx) * 180 / 3.141592653589793 + 360, 180);
                    }
                }
            const double angle = GetDoubleParam(s.dpu.m_LayerPathParams.at(l.m_dHeight), "Fill Hatch Angle", 45);
            EXPECT_NEAR(dir, std::fmod(angle + 360, 180), 0.5);
        }
    }
}
