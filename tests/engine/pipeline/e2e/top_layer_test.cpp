// A box's last printed layer ends at its top face, the same way whatever the
// box's height: the layer heights are sums of thicknesses, and a slice that
// lands on the top face counts whether the sum came out a hair above or
// below it. Boxes of a table of heights and a sweep are built to their
// print paths with the shipped layer thicknesses and with a custom section,
// the raft off and on.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "slicecache.h"
#include "testconf.h"
#include "testmesh.h"

namespace {

using orvtest::P3;

// The layer settings a test runs under: a uniform thickness and a
// "Custom Thick" text.
struct Layers {
    const char* name;
    double thick;
    const char* custom;
};

// The shipped profiles' thicknesses, and the custom section that lays a
// 0.3 mm second layer under 0.2 mm ones.
const Layers kLayers[] = {{"0.1 mm", 0.1, ""},  {"0.15 mm", 0.15, ""}, {"0.2 mm", 0.2, ""},
                          {"0.25 mm", 0.25, ""}, {"0.3 mm", 0.3, ""},  {"[0,0.3,0.3]", 0.2, "[0,0.3,0.3]"}};

slicecache::Options OptionsOf(const Layers& l, int raft)
{
    slicecache::Options o;
    o.layer = l.thick;
    o.raft = raft;
    o.thick = l.custom;
    o.print = false;
    o.workers = 1;
    return o;
}

// The last printed layer of a box 6 x 6 mm and h mm tall, placed on the
// platform and built to its print paths: the height it is sliced at above
// the box's bottom, its thickness, the height the next layer would have,
// and the extent of its paths.
struct Top {
    bool ok = false;
    double z = 0, thick = 0, next = 0, dx = 0, dy = 0;
};

Top SliceBox(double h, const slicecache::Options& o)
{
    const std::string name = "box 6 x 6 x " + std::to_string(h);
    const slicecache::Result& r = slicecache::Get(name, [h](const ParamTree&) {
        CMesh mesh;
        mesh.InitStorage(12);
        orvtest::AddBox(mesh, P3(0, 0, 0), P3(6, 6, h));
        mesh.DealFacets();
        mesh.CalcBoundBox();
        return mesh;
    }, o);
    Top t;
    EXPECT_EQ(r.init, 0);
    EXPECT_GE(r.built, 0);
    if (r.init < 0 || r.built < 0) return t;
    const CLayers& paths = r.scan;
    size_t last = paths.size();
    for (size_t n = 0; n < paths.size(); ++n)
        if (!paths[n].m_Contours.empty()) last = n;
    if (last == paths.size()) return t;
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const Contour& c : paths[last].m_Contours)
        for (const auto& p : c) {
            x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x));
            y0 = std::min(y0, double(p.y)), y1 = std::max(y1, double(p.y));
        }
    const double z = paths[last].m_dHeight;
    t.ok = true;
    t.z = z - r.zmin;
    t.thick = r.thick.count(z) ? r.thick.at(z) : -1;
    t.next = t.z + GetCustomThick(z, AnalyzeCustomLayerThick(o.thick), o.layer);
    t.dx = (x1 - x0) / 1000;
    t.dy = (y1 - y0) / 1000;
    return t;
}

// The last layer is sliced at the highest height at or below the top face
// (the next would lie above it): printed to within half a layer of the
// face, below it by less than half a layer or above it by at most half a
// layer; and it holds the box's whole outline.
void ExpectTopAtTheFace(double h, const Top& t)
{
    ASSERT_TRUE(t.ok);
    EXPECT_GT(t.thick, 0.09);
    EXPECT_LE(t.z, h + 1e-9) << "a layer is sliced at " << t.z << ", above the top";
    EXPECT_GT(t.next, h + 1e-6) << "the last layer is sliced at " << t.z << ": the one at " << t.next << " is lost";
    const double printed = t.z + t.thick / 2;
    EXPECT_GT(printed, h - t.thick / 2 + 1e-6);
    EXPECT_LE(printed, h + t.thick / 2 + 1e-6);
    EXPECT_GT(t.dx, 6 - 1.0);
    EXPECT_GT(t.dy, 6 - 1.0);
}

}  // namespace

// Boxes 8, 12 and 20 mm tall (the sums of 0.2 mm layers reach 8 and 12 a
// hair above the face and 20 a hair below; 2.9 mm comes out above with 0.2
// mm layers alone), and tops a little off the slicing heights, with each
// layer setting, the raft off and on.
TEST(TopLayer, TheLastLayerEndsAtTheTopFaceWhateverTheHeight)
{
    const double heights[] = {2.9, 8, 12, 20, 8.05, 7.95};
    for (const Layers& l : kLayers)
        for (int raft : {0, 1})
            for (double h : heights) {
                SCOPED_TRACE(testing::Message() << l.name << (raft ? ", on a raft" : "") << ", " << h << " mm tall");
                ExpectTopAtTheFace(h, SliceBox(h, OptionsOf(l, raft)));
            }
}

// Two boxes whose heights differ by a whole number of layers end that far
// apart, whichever way the sums round.
TEST(TopLayer, TopsLieAsFarApartAsTheBoxes)
{
    for (const Layers& l : kLayers) {
        SCOPED_TRACE(l.name);
        const slicecache::Options o = OptionsOf(l, 0);
        const Top a = SliceBox(8, o), b = SliceBox(20, o);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_NEAR(b.z - a.z, 12, 1e-3);
    }
}

// A sweep of heights in tenths of a millimetre, under the 0.2 mm layers
// alone and with the custom section: every top ends at the face the same
// way.
TEST(TopLayer, SweepOfHeights)
{
    for (const Layers* l : {&kLayers[2], &kLayers[5]}) {
        const slicecache::Options o = OptionsOf(*l, 0);
        for (int tenth = 10; tenth <= 60; ++tenth) {
            const double h = tenth / 10.0;
            SCOPED_TRACE(testing::Message() << l->name << ", " << h << " mm tall");
            ExpectTopAtTheFace(h, SliceBox(h, o));
        }
    }
}
