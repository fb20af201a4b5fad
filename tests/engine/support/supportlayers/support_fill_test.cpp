// Support paths of a layer: dense paths in the top region, sparse paths in
// the rest, their IDs, marks and hatch angles, and the keep-away from the
// model layer below.
#include <cmath>

#include "../../pipeline/dpu/dpu_fixtures.h"
#include "fill/FillRegion.h"
#include "layer_helpers.h"
#include "pipeline/supportlayers.h"

using namespace dputest;
using namespace layertest;

namespace {

constexpr double kPi = 3.141592653589793;

// Direction (degrees in [0, 180)) of the longest segment of the contours
// with the given ID; -1 when there is none.
double LineDirection(const CLayer& l, int id)
{
    double best = 0, dir = -1;
    for (const Contour& c : l.m_Contours) {
        if (c.m_nContourID != id) continue;
        for (size_t i = 1; i < c.size(); ++i) {
            const double dx = double(c[i].x - c[i - 1].x), dy = double(c[i].y - c[i - 1].y);
            const double len = std::hypot(dx, dy);
            if (len <= best) continue;
            best = len;
            dir = std::fmod(std::atan2(dy, dx) * 180 / kPi + 360, 180);
        }
    }
    return dir;
}

// Direction of zig-zag lines that FillRegion draws at the given angle.
double ReferenceDirection(double angle)
{
    FillParam p;
    p.nFillMode = FM_ZigZag;
    p.nEntityID = 1;
    p.bNoInset = true;
    p.dTurnOverlap = 0;
    p.dPathWidth = 0.5;
    p.dHatchSpace = 0.5;
    p.dHatchOffset = 0;
    p.dAngle = angle;
    p.dChordErr = 0.1;
    p.dMinHatchLen = 0.01;
    CLayer out;
    FillRegion(RectLayer(0, 0, 10, 10), out, p, CONTOUR_SUPPORT);
    return LineDirection(out, 1);
}

double AngleGap(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 180 - d);
}

bool AnyPointLeftOf(const CLayer& l, int id, long long x)
{
    for (const Contour& c : l.m_Contours)
        if (c.m_nContourID == id)
            for (const auto& p : c)
                if (p.x < x) return true;
    return false;
}

}  // namespace

TEST(SupportFill, IdsMarksAnglesAndKeepAway)
{
    struct Case {
        AlgorithmVer ver;
        double sparseAngle;   // 0: both fills turn by 90 degrees a layer
        int extruder2;
        double dense, sparse; // expected hatch angles of layer 3
    } cases[] = {
        {ALGVER_2, 0, 0, 285, 285},
        {ALGVER_3, 0, 0, 285, 285},
        {ALGVER_2, 105, 0, 15, 105},
        {ALGVER_3, 105, 1, 15, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.ver << " sparse angle " << c.sparseAngle
                                        << " extruder 2 " << c.extruder2);
        CMesh mesh = MakeBox(P3(0, 0, 0), P3(10, 10, 3), 3);
        DPU dpu;
        ASSERT_EQ(dpu.SliceInit(&mesh,
                                Conf({{"Raft Enable", 0}, {"Support Sparse Angle", c.sparseAngle},
                                      {"Support Hatch Angle", 15}, {"Support Fill", FM_ZigZag},
                                      {"Support Profile", 0}, {"Extruder 2", double(c.extruder2)}}),
                                {}),
                  0);
        dpu.ResetLayerData();
        auto put = [&](const char* name, size_t n, CLayer l) {
            l.m_dHeight = dpu.m_LayerData.at(name)[n].m_dHeight;
            dpu.m_LayerData.at(name)[n] = l;
        };
        // Dense top over x 0..10, sparse support over x 10..30; the model's
        // clearance on the layer below covers x 0..5.
        put(LMN_Sup_TopRegion, 3, RectLayer(0, 0, 10, 10));
        put(LMN_AllSupport, 3, RectLayer(0, 0, 30, 10));
        put(LMN_Sup_SparseRegion, 3, RectLayer(10, 0, 30, 10));
        put(LMN_Outer, 2, RectLayer(0, 0, 5, 10));
        if (c.ver == ALGVER_3) {
            // The support run's own stages: the layer's regions taken, then filled.
            CSupportLayersRun run(dpu);
            run.TakeRegions(3);
            run.Fill(3);
        } else {
            EXPECT_EQ(dpu.FillSupportAt(3), 1);
        }

        const CLayer& support = dpu.m_LayerData.at(LMN_Support)[3];
        size_t dense = 0, sparse = 0;
        for (const Contour& ct : support.m_Contours) {
            if (ct.m_nContourID == 2000) {
                ++dense;
                EXPECT_EQ(ct.m_nContourFlag, 0x44 | 0x10);
            } else {
                ++sparse;
                EXPECT_EQ(ct.m_nContourID, 2100);
                EXPECT_EQ(ct.m_nContourFlag, 0x4 | 0x10);
            }
        }
        ASSERT_GT(dense, 0u);
        ASSERT_GT(sparse, 0u);
        // Dense paths first.
        EXPECT_EQ(support.m_Contours.front().m_nContourID, 2000);
        EXPECT_EQ(support.m_Contours.back().m_nContourID, 2100);
        EXPECT_LT(AngleGap(LineDirection(support, 2000), ReferenceDirection(c.dense)), 0.5);
        EXPECT_LT(AngleGap(LineDirection(support, 2100), ReferenceDirection(c.sparse)), 0.5);
        // One extruder: no dense path over the model's clearance below.
        EXPECT_EQ(AnyPointLeftOf(support, 2000, 4900), c.extruder2 != 0);
    }
}
