// Support regions of each layer: the dense top region grown and kept off the
// model, the whole region carried down to the platform, the sparse region
// and the keep-away from the model layer below.
#include <cmath>

#include "../../pipeline/dpu/dpu_fixtures.h"
#include "layer_helpers.h"

using namespace dputest;
using namespace layertest;

namespace {

using layertest::kPi;

// An engine with layer heights and freshly reset layer sets.
struct Stack {
    CMesh mesh;
    DPU dpu;
    explicit Stack(const ParamTree& conf = Conf({{"Raft Enable", 0}}))
        : mesh(MakeBox(P3(0, 0, 0), P3(10, 10, 3), 3))
    {
        EXPECT_EQ(dpu.SliceInit(&mesh, conf, {}), 0);
        dpu.ResetLayerData();
        EXPECT_GE(size(), 6u);
    }
    CLayers& Set(const char* name) { return dpu.m_LayerData.at(name); }
    size_t size() { return Set(LMN_Sliced).size(); }
    // Puts a copy of l into layer n of the set, at that layer's height.
    void Put(const char* name, size_t n, CLayer l)
    {
        l.m_dHeight = Set(name)[n].m_dHeight;
        Set(name)[n] = l;
    }
    double Expand(size_t n)
    {
        return GetDoubleParam(dpu.m_LayerPathParams.at(Set(LMN_Sliced)[n].m_dHeight),
                              "Support Expand", 2.0);
    }
};

// Area of a w x h rectangle grown by r with round corners.
double GrownRect(double w, double h, double r)
{
    return w * h + 2 * r * (w + h) + kPi * r * r;
}

}  // namespace

TEST(SupportRegions, DenseTopRegionGrowsAndAvoidsTheModel)
{
    Stack s;
    // Layer 0 has no top region: it only takes the height of "Out profile".
    s.Set(LMN_Sup_TopRegion)[0].m_dHeight = -1;
    s.Put(LMN_Outer, 0, RectLayer(0, 0, 5, 5));
    EXPECT_EQ(s.dpu.CalDensitySupportAt(0), 0);
    EXPECT_EQ(s.Set(LMN_Sup_TopRegion)[0].m_dHeight, s.Set(LMN_Outer)[0].m_dHeight);
    EXPECT_TRUE(s.Set(LMN_Sup_TopRegion)[0].m_Contours.empty());

    // Layer 2: a 10 mm square top over a model clearance covering its left half.
    s.Put(LMN_Sup_TopRegion, 2, RectLayer(0, 0, 10, 10));
    s.Put(LMN_Outer, 2, RectLayer(0, 0, 5, 10));
    EXPECT_EQ(s.dpu.CalDensitySupportAt(2), 0);
    const CLayer& top = s.Set(LMN_Sup_TopRegion)[2];
    const double e = s.Expand(2);
    EXPECT_NEAR(Area(top), GrownRect(10, 10, e) - 50, 0.5);
    const Box2 b = BoxOf(top);
    EXPECT_NEAR(b.x1, 10 + e, 0.05);
    EXPECT_NEAR(b.y0, -e, 0.05);
    EXPECT_EQ(top.m_dHeight, s.Set(LMN_Outer)[2].m_dHeight);
}

TEST(SupportRegions, WholeRegionReachesDownToThePlatform)
{
    Stack s;
    const size_t N = s.size();
    s.dpu.m_dSupportSmooth = 0;
    s.Put(LMN_Sup_TopRegion, N - 1, RectLayer(0, 0, 10, 10));
    // The model sits in the middle of layer 2: nothing below it is kept.
    s.Put(LMN_Outer, 2, RectLayer(3, 3, 7, 7));
    EXPECT_EQ(s.dpu.CalAllSupportRegion(), 0);
    const CLayers& all = s.Set(LMN_AllSupport);
    for (size_t n = 0; n < N; ++n) {
        EXPECT_NEAR(Area(all[n]), n <= 2 ? 84.0 : 100.0, 1e-6) << n;
        EXPECT_EQ(all[n].m_dHeight, s.Set(LMN_Sliced)[n].m_dHeight);
    }
}

TEST(SupportRegions, SmoothingClosesNarrowGaps)
{
    // Two squares 0.2 mm apart: a closing by 0.2 mm joins them, none keeps
    // them apart.
    struct Case {
        double smooth;
        size_t contours;
    } cases[] = {{0.0, 2}, {0.1, 2}, {0.2, 1}};
    for (const Case& c : cases) {
        Stack s;
        s.dpu.m_dSupportSmooth = c.smooth;
        const size_t N = s.size();
        CLayer top = RectLayer(0, 0, 5, 5);
        top.m_Contours.push_back(Rect(5.2, 0, 10, 5));
        s.Put(LMN_Sup_TopRegion, N - 1, top);
        s.dpu.CalAllSupportRegion();
        EXPECT_EQ(s.Set(LMN_AllSupport)[0].m_Contours.size(), c.contours) << c.smooth;
    }
}

TEST(SupportRegions, SparseRegionKeepsAwayFromTheLayerBelow)
{
    // "All Support" 10 x 10, top region its lowest 3 mm, the model's
    // clearance of the layer below its top 3 mm.
    struct Case {
        size_t n;
        int extruder2;
        int density;
        double area;
    } cases[] = {
        {1, 0, 20, 40.0},   // one extruder: the layer below is kept away from
        {0, 0, 20, 70.0},   // layer 0 has no layer below
        {1, 1, 20, 70.0},   // two extruders: nothing is kept away
        {1, 0, 0, 0.0},     // no sparse support at density 0
    };
    for (const Case& c : cases) {
        Stack s(Conf({{"Raft Enable", 0}, {"Extruder 2", double(c.extruder2)},
                      {"Support Density", double(c.density)}}));
        for (size_t n = 0; n < 2; ++n) {
            s.Put(LMN_AllSupport, n, RectLayer(0, 0, 10, 10));
            s.Put(LMN_Sup_TopRegion, n, RectLayer(0, 0, 10, 3));
            s.Put(LMN_Outer, n, RectLayer(0, 7, 10, 10));
        }
        // The keep-away layer is the one below, not the own layer.
        s.Put(LMN_Outer, c.n, CLayer());
        EXPECT_EQ(s.dpu.FillSupportAt(c.n), 1);
        const CLayer& sparse = s.Set(LMN_Sup_SparseRegion)[c.n];
        EXPECT_NEAR(Area(sparse), c.area, 1e-6) << c.n << " " << c.extruder2 << " " << c.density;
        EXPECT_EQ(sparse.m_dHeight, s.Set(LMN_Preprocess)[c.n].m_dHeight);
        EXPECT_EQ(s.Set(LMN_Support)[c.n].m_dHeight, s.Set(LMN_Preprocess)[c.n].m_dHeight);
    }
}

TEST(SupportRegions, SparseRegionOfTheBody)
{
    Stack s;
    // An empty body layer gives an empty sparse layer at the body's height.
    s.Set(LMN_Sup_BodyRegion)[0].m_dHeight = 0.123;
    EXPECT_EQ(s.dpu.CalSparseSupportAt_V2(0), 0);
    EXPECT_TRUE(s.Set(LMN_Sup_SparseRegion)[0].m_Contours.empty());
    EXPECT_EQ(s.Set(LMN_Sup_SparseRegion)[0].m_dHeight, 0.123);

    // Body grown by "Support Expand", minus the model's clearance, minus the
    // dense top region.
    s.Put(LMN_Sup_BodyRegion, 3, RectLayer(0, 0, 10, 10));
    s.Put(LMN_Outer, 3, RectLayer(0, 0, 5, 10));
    s.Put(LMN_Sup_TopRegion, 3, RectLayer(5, -5, 15, 15));
    EXPECT_EQ(s.dpu.CalSparseSupportAt_V2(3), 0);
    const double e = s.Expand(3);
    const CLayer& sparse = s.Set(LMN_Sup_SparseRegion)[3];
    // Left of x = 5: the grown square's strip of width e around the clearance.
    EXPECT_NEAR(Area(sparse), 2 * 5 * e + 10 * e + kPi * e * e / 2, 0.5);
    const Box2 b = BoxOf(sparse);
    EXPECT_NEAR(b.x0, -e, 0.05);
    EXPECT_NEAR(b.x1, 5, 0.01);
    EXPECT_EQ(sparse.m_dHeight, s.Set(LMN_Outer)[3].m_dHeight);
}
