// Support paths of a layer: dense paths in the top region, sparse paths in
// the rest, their IDs, marks and hatch angles, and the keep-away from the
// model layer below.
#include <algorithm>
#include <cmath>
#include <vector>

#include "../../pipeline/dpu/dpu_fixtures.h"
#include "fill/FillRegion.h"
#include "layer_helpers.h"
#include "pipeline/supportlayers.h"
#include "settings/setting_keys.h"
#include "slice/layerclip.h"

using namespace dputest;
using namespace layertest;

namespace {

using layertest::kPi;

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

namespace {

// Distance (mm) from (x, y) to the nearest segment of any support path of
// the layer.
double DistanceToPaths(const CLayer& l, double x, double y)
{
    double best = 1e9;
    for (const Contour& c : l.m_Contours)
        for (size_t i = 0; i < c.size(); ++i) {
            const double ax = c[i].x / 1000.0, ay = c[i].y / 1000.0;
            const double bx = c[i + 1 < c.size() ? i + 1 : i].x / 1000.0, by = c[i + 1 < c.size() ? i + 1 : i].y / 1000.0;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
            t = std::max(0.0, std::min(1.0, t));
            best = std::min(best, std::hypot(ax + t * dx - x, ay + t * dy - y));
        }
    return best;
}

// Whether (x, y) lies at least d inside one of the rectangles (mm).
struct RectMm {
    double x0, y0, x1, y1;
};
bool Inside(const std::vector<RectMm>& rs, double x, double y, double d)
{
    for (const RectMm& r : rs)
        if (x >= r.x0 + d && x <= r.x1 - d && y >= r.y0 + d && y <= r.y1 - d) return true;
    return false;
}

// A strip of the width given, 8 mm long, filled alone as the sparse
// region of layer n, placed along the sparse lines of the layer halfway
// between two of them: whether anything is printed.
struct CSupportProbe {
    bool printed = false;
};
CSupportProbe ProbeStrip(DPU& dpu, size_t n, double width)
{
    CSupportProbe probe;
    const double h = dpu.m_LayerData.at(LMN_Preprocess)[n].m_dHeight;
    // Where the lines of a wide block run: the direction of its longest
    // segment, and a line's offset across it.
    dpu.FillSupportRegionsAt(n, CLayer(), RectLayer(0, 0, 40, 40, h));
    const CLayer& block = dpu.m_LayerData.at(LMN_Support)[n];
    double best = 0, ax = 0, ay = 0, ux = 1, uy = 0;
    for (const Contour& c : block.m_Contours)
        for (size_t i = 1; i < c.size(); ++i) {
            const double dx = (c[i].x - c[i - 1].x) / 1000.0, dy = (c[i].y - c[i - 1].y) / 1000.0;
            const double len = std::hypot(dx, dy);
            if (len <= best) continue;
            best = len;
            ax = c[i - 1].x / 1000.0, ay = c[i - 1].y / 1000.0, ux = dx / len, uy = dy / len;
        }
    // The strip's middle line runs half the spacing beside that line,
    // through the middle of the block.
    const double nx = -uy, ny = ux, s = dpu.m_dSupportSpace / 2;
    double cx = ax + nx * s, cy = ay + ny * s;
    const double t = (20 - cx) * ux + (20 - cy) * uy;
    cx += t * ux, cy += t * uy;
    Contour c;
    for (const auto& k : {std::make_pair(-4.0, -0.5), std::make_pair(4.0, -0.5), std::make_pair(4.0, 0.5), std::make_pair(-4.0, 0.5)})
        c.push_back(_Point2<long long>(std::llround((cx + k.first * ux + k.second * width * nx) * 1000),
                                       std::llround((cy + k.first * uy + k.second * width * ny) * 1000)));
    c.push_back(c.front());
    CLayer strip;
    strip.m_Contours.push_back(c);
    strip.m_dHeight = h;
    dpu.FillSupportRegionsAt(n, CLayer(), strip);
    probe.printed = !dpu.m_LayerData.at(LMN_Support)[n].m_Contours.empty();
    return probe;
}

}  // namespace

// The sparse support is hatched at its spacing; a part of its region that
// no line passes within half that spacing of (a lobe past the last line,
// a strip between two lines) is printed as a column with its outline, so
// that the layer above stands on something there. Every point of the
// region lies within half the spacing and a line of a printed path, on a
// region of a 20 x 10 mm block with lobes of swept sizes along both axes,
// and on strips narrower than the spacing alone, in steps across the lines.
// A region the lines reach all over prints its lines alone.
TEST(SupportFill, SparseLinesOrAnOutlineReachEveryPartOfTheRegion)
{
    CMesh mesh = MakeBox(P3(0, 0, 0), P3(10, 10, 3), 3);
    DPU dpu;
    ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Raft Enable", 0}, {"Support Profile", 0}}), {}), 0);
    dpu.ResetLayerData();
    const ParamTree& tree = dpu.m_LayerPathParams.begin()->second;
    const double w = GetWidth(tree, kSupportWidth);
    const double reach = dpu.m_dSupportSpace / 2 + w / 2 + w;
    ASSERT_GT(dpu.m_dSupportSpace, 2 * w);

    std::vector<std::vector<RectMm>> regions;
    for (double width : {0.7, 1.2, 2.0, 2.9})
        for (double length : {0.7, 1.5, 2.5, 4.0, 8.0}) {
            regions.push_back({{0, 0, 20, 10}, {20, 4, 20 + length, 4 + width}});
            regions.push_back({{0, 0, 20, 10}, {8, 10, 8 + width, 10 + length}});
        }
    for (double width : {0.7, 1.5, 2.5})
        for (double at = 0; at < dpu.m_dSupportSpace; at += 0.5) {
            regions.push_back({{at, 0, at + width, 12}});
            regions.push_back({{0, at, 12, at + width}});
        }
    for (size_t n : {2, 3}) {
        for (const std::vector<RectMm>& rs : regions) {
            SCOPED_TRACE(testing::Message() << "layer " << n << ", " << rs.back().x0 << ".." << rs.back().x1 << " x "
                                            << rs.back().y0 << ".." << rs.back().y1);
            CLayer sparse;
            {
                ClipperLib::Clipper c;
                for (const RectMm& r : rs) {
                    CLayer l = RectLayer(r.x0, r.y0, r.x1, r.y1);
                    AddLayerToClip(c, l, ClipperLib::ptSubject, true);
                }
                ClipperLib::Paths u;
                c.Execute(ClipperLib::ctUnion, u, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
                SaveClipResult(sparse, u, false, 0);
            }
            sparse.m_dHeight = dpu.m_LayerData.at(LMN_Preprocess)[n].m_dHeight;
            dpu.FillSupportRegionsAt(n, CLayer(), sparse);
            const CLayer& support = dpu.m_LayerData.at(LMN_Support)[n];
            ASSERT_FALSE(support.m_Contours.empty());
            size_t far = 0;
            for (double x = -1; x <= 30; x += 0.25)
                for (double y = -1; y <= 20; y += 0.25)
                    if (Inside(rs, x, y, w / 2) && DistanceToPaths(support, x, y) > reach && ++far <= 3)
                        ADD_FAILURE() << "nothing printed within " << reach << " mm of " << x << ", " << y;
            EXPECT_EQ(far, 0u);
            // Every path lies in the region.
            for (const Contour& ct : support.m_Contours)
                for (const auto& p : ct) EXPECT_TRUE(Inside(rs, p.x / 1000.0, p.y / 1000.0, -0.01));
        }
        // A strip along the lines between two of them: left when it is
        // narrower than a line (a line laid in it would not fit), printed
        // when it is wider.
        for (double width : {w - 0.1, w + 0.1}) {
            SCOPED_TRACE(testing::Message() << "a strip " << width << " mm wide");
            const CSupportProbe probe = ProbeStrip(dpu, n, width);
            EXPECT_EQ(probe.printed, width > w);
        }
        // A block the lines reach all over: the lines alone, as FillRegion
        // lays them.
        CLayer block = RectLayer(0, 0, 20, 10, dpu.m_LayerData.at(LMN_Preprocess)[n].m_dHeight);
        dpu.FillSupportRegionsAt(n, CLayer(), block);
        const CLayer& support = dpu.m_LayerData.at(LMN_Support)[n];
        for (const Contour& ct : support.m_Contours) EXPECT_EQ(ct.m_nContourID, 2100);
        size_t points = 0;
        for (const Contour& ct : support.m_Contours) points += ct.size();
        FillParam p;
        p.nFillMode = GetIntParam(tree, "Support Fill", 1);
        p.nEntityID = 2100;
        p.dTurnOverlap = 0;
        p.dPathWidth = w;
        p.dHatchSpace = dpu.m_dSupportSpace;
        p.dHatchOffset = 0;
        const double sparseAngle = GetDoubleParam(tree, "Support Sparse Angle", 105);
        p.dAngle = sparseAngle != 0 ? sparseAngle : GetDoubleParam(tree, "Support Hatch Angle", 15) + 90.0 * double(n);
        p.dChordErr = 10 * dpu.m_dChordError;
        p.dMinHatchLen = dpu.m_dChordError;
        CLayer plain;
        FillRegion(block, plain, p, CONTOUR_SUPPORT);
        size_t plainPoints = 0;
        for (const Contour& ct : plain.m_Contours) plainPoints += ct.size();
        EXPECT_EQ(support.m_Contours.size(), plain.m_Contours.size()) << "layer " << n;
        EXPECT_EQ(points, plainPoints) << "layer " << n;
    }
}
