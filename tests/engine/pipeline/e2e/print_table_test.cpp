// Prints of ordinary models over the options they meet together (raft,
// supports in each version, brim, shipped and custom layer heights), read
// back from the G-code and the build's path layers: the brim lies on the
// print's first layer clear of the support of that layer and the next; the
// raft reaches its margin beyond what first stands on it, as far with
// supports as without; the header counts the layers the file prints; and
// every model's last printed layer lies within half a layer of its own top,
// however many bodies share the print; and every model's first printed
// layer lies on something printed under it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/task/PathPlan.h"
#include "print_models.h"
#include "slicecache.h"
#include "testconf.h"

namespace {

using namespace e2etest;
using slicecache::Options;
using slicecache::Result;

// A body of a model: its X range over the model's least X and its top over
// the model's bottom (mm).
struct Body {
    double x0, x1, top;
};

struct ModelWithTops {
    const char* name;
    slicecache::MeshMaker make;
    // Bodies whose top is a face as wide as a line or wider; a model whose
    // top thins below a line (the bored ball's rim) names its loss in a
    // warning instead.
    std::vector<Body> tops;
};

const double kAll = 1e9;

const ModelWithTops kModels[] = {
    {"cube", Cube, {{-kAll, kAll, 5}}},
    {"pin", Pin, {{-kAll, kAll, 10}}},
    {"cone on its point", ConeOnPoint, {{-kAll, kAll, 10}}},
    {"bored ball", SmallBoredBall, {}},
    {"table", Table, {{-kAll, kAll, 9.5}}},
    {"two boxes 20 and 8 mm tall", TwoBoxes, {{-0.1, 6.1, 20}, {9.9, 16.1, 8}}},
};

double SegDist(const _Point2<long long>& p, const _Point2<long long>& a, const _Point2<long long>& b)
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) / 1000;
}

// The least distance (mm) between the centre lines of two contours.
double Distance(const Contour& a, const Contour& b)
{
    double d = std::numeric_limits<double>::infinity();
    auto one = [&](const Contour& p, const Contour& q) {
        for (const auto& pt : p)
            for (size_t i = 0; i + 1 < q.size(); ++i) d = std::min(d, SegDist(pt, q[i], q[i + 1]));
        if (q.size() == 1)
            for (const auto& pt : p) d = std::min(d, std::hypot(double(pt.x - q[0].x), double(pt.y - q[0].y)) / 1000);
    };
    one(a, b);
    one(b, a);
    return d;
}

bool IsBrim(const Contour& c)
{
    return !c.empty() && (c.m_nContourFlag & CONTOUR_BRIM);
}

bool IsSupport(const Contour& c)
{
    return !c.empty() && (c.m_nContourFlag & CONTOUR_SUPPORT);
}

// The brim: made only without a raft; then on the print's first layer (the
// first that prints anything), on no other, and no support path of that
// layer or the next within a line of its rings' centre lines (they would
// print over each other).
void ExpectBrim(const Result& r, const Options& o)
{
    const CLayers& scan = r.scan;
    size_t first = 0;
    while (first < scan.size() && std::all_of(scan[first].m_Contours.begin(), scan[first].m_Contours.end(),
                                              [](const Contour& c) {
                                                  return c.empty() || (c.m_nContourFlag & (CONTOUR_RAFT | CONTOUR_BRIM));
                                              }))
        ++first;
    ASSERT_LT(first, scan.size());
    for (size_t i = 0; i < first; ++i)
        for (const Contour& c : scan[i].m_Contours)
            EXPECT_TRUE(c.empty() || (c.m_nContourFlag & CONTOUR_RAFT)) << "a path below the first layer " << i;
    size_t rings = 0;
    for (size_t i = 0; i < scan.size(); ++i)
        for (const Contour& c : scan[i].m_Contours)
            if (IsBrim(c)) {
                ++rings;
                EXPECT_EQ(i, first) << "a brim ring on layer " << i;
            }
    if (o.brim == 0 || o.raft) {
        EXPECT_EQ(rings, 0u) << "a brim where none is made";
        return;
    }
    EXPECT_GE(rings, size_t(o.brim)) << "no brim";
    const double line = GetDoubleParam(o.Conf(), "Inner Profile Width", 0.5);
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t n = first; n < std::min(first + 2, scan.size()); ++n)
        for (const Contour& s : scan[n].m_Contours) {
            if (!IsSupport(s)) continue;
            for (const Contour& b : scan[first].m_Contours)
                if (IsBrim(b)) nearest = std::min(nearest, Distance(b, s));
        }
    EXPECT_GE(nearest, line - 0.02) << "a support path " << nearest << " mm from the brim";
}

// X and Y extent (mm) of the extruding moves of G-code layers.
struct Extent {
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    bool Empty() const { return x1 < x0; }
    void Add(double x, double y)
    {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
};

// The job's raft (the layers of typeless support paths before the print)
// and the first layer after it.
struct RaftFacts {
    Extent raft, first;
};

RaftFacts RaftOf(const slicecache::GCode& g)
{
    RaftFacts f;
    bool past = false;
    for (const slicecache::GLayer& l : g.layers) {
        if (l.prime) continue;
        bool raft = !l.paths.empty();
        for (const slicecache::GPath& p : l.paths) raft = raft && (p.flag & 8) && p.id == 0;
        if (raft && !past) {
            for (const slicecache::GPath& p : l.paths)
                for (size_t i = 0; i < p.points.size(); ++i)
                    if (p.extrudes[i]) f.raft.Add(p.points[i].first, p.points[i].second);
            continue;
        }
        past = true;
        for (const slicecache::GPath& p : l.paths)
            for (size_t i = 0; i < p.points.size(); ++i)
                if (p.extrudes[i]) f.first.Add(p.points[i].first, p.points[i].second);
        if (!f.first.Empty()) break;
    }
    return f;
}

// The raft reaches 2 mm beyond every side of what first stands on it, and
// with supports as far as without them (never less on any side).
void ExpectRaft(const Result& r, const Result& plain, const Options& o)
{
    if (!o.raft) return;
    const RaftFacts f = RaftOf(slicecache::ReadGCode(r.gcode));
    ASSERT_FALSE(f.raft.Empty()) << "no raft";
    ASSERT_FALSE(f.first.Empty());
    for (const double d : {f.first.x0 - f.raft.x0, f.first.y0 - f.raft.y0, f.raft.x1 - f.first.x1, f.raft.y1 - f.first.y1})
        EXPECT_GE(d, 2.0) << "the raft reaches " << d << " mm beyond the first layer";
    if (&r == &plain) return;
    const RaftFacts p = RaftOf(slicecache::ReadGCode(plain.gcode));
    ASSERT_FALSE(p.raft.Empty());
    EXPECT_LE(f.raft.x0, p.raft.x0 + 0.05);
    EXPECT_LE(f.raft.y0, p.raft.y0 + 0.05);
    EXPECT_GE(f.raft.x1, p.raft.x1 - 0.05);
    EXPECT_GE(f.raft.y1, p.raft.y1 - 0.05);
}

// The header and the tail count the layers the file prints (the prime line
// is not a layer of the print), and the layers' IDs run on from 1 through
// the raft and the print, never starting again (a layer of the task that
// prints nothing leaves its ID out). Layer changes that follow each other
// under one ID are one layer: the support and the model of one layer print
// at heights of their own.
void ExpectLayerCount(const Result& r)
{
    const slicecache::GCode g = slicecache::ReadGCode(r.gcode);
    int printed = 0, id = 0;
    for (const slicecache::GLayer& l : g.layers) {
        if (l.prime) continue;
        if (printed == 0) EXPECT_EQ(l.id, 1) << "the first layer's ID";
        else EXPECT_GE(l.id, id) << "layer ID " << l.id << " after " << id;
        if (printed == 0 || l.id != id) ++printed;
        id = l.id;
    }
    EXPECT_GT(printed, 0);
    EXPECT_EQ(g.headerLayers, printed);
    EXPECT_EQ(g.tailLayers, printed);
}

// Each body's last layer with a path of the model lies within half a layer
// of the body's top: sliced at or below it, printed up to within half its
// thickness of it.
void ExpectTops(const Result& r, const ModelWithTops& m)
{
    for (const Body& b : m.tops) {
        SCOPED_TRACE(testing::Message() << "the body from x " << b.x0 << " to " << b.x1);
        size_t last = r.scan.size();
        for (size_t n = 0; n < r.scan.size(); ++n)
            for (const Contour& c : r.scan[n].m_Contours) {
                if (c.empty() || (c.m_nContourFlag & (CONTOUR_RAFT | CONTOUR_SUPPORT | CONTOUR_BRIM))) continue;
                const _BoundBox2& box = c.RefreshBoundBox();
                const double x0 = box.min.x / 1000.0 - r.xmin, x1 = box.max.x / 1000.0 - r.xmin;
                if (x0 >= b.x0 && x1 <= b.x1) last = n;
            }
        ASSERT_LT(last, r.scan.size()) << "nothing printed";
        const double z = r.scan[last].m_dHeight - r.zmin;
        const auto t = r.thick.find(r.scan[last].m_dHeight);
        ASSERT_NE(t, r.thick.end());
        const double printed = z + t->second / 2;
        EXPECT_LE(printed, b.top + t->second / 2 + 1e-6) << "the last layer at " << z;
        EXPECT_GT(printed, b.top - t->second / 2 + 1e-6) << "the last layer at " << z << ", " << t->second << " thick";
    }
}

// The distance (mm) from (x, y) to the segment a-b.
double ToSegment(double x, double y, const std::pair<double, double>& a, const std::pair<double, double>& b)
{
    const double dx = b.first - a.first, dy = b.second - a.second, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((x - a.first) * dx + (y - a.second) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(a.first + t * dx - x, a.second + t * dy - y);
}

// The model's first printed layer lies on what is printed under it: it is
// the print's first layer, on the bed, or every point of its outer walls
// has a path printed within a line of it in the half millimetre below (the
// layer below and the gap its paths are lifted by).
void ExpectFirstLayerOnSomething(const Result& r, const Options& o)
{
    const slicecache::GCode g = slicecache::ReadGCode(r.gcode);
    size_t first = g.layers.size(), model = g.layers.size();
    for (size_t k = 0; k < g.layers.size() && model == g.layers.size(); ++k) {
        if (g.layers[k].prime || g.layers[k].paths.empty()) continue;
        if (first == g.layers.size()) first = k;
        for (const slicecache::GPath& p : g.layers[k].paths)
            if (p.flag & 1) model = k;
    }
    ASSERT_LT(model, g.layers.size()) << "no layer prints the model";
    if (model == first) return;
    const double z = g.layers[model].z;
    using Seg = std::pair<std::pair<double, double>, std::pair<double, double>>;
    std::vector<Seg> below;
    for (size_t k = 0; k < model; ++k) {
        const slicecache::GLayer& l = g.layers[k];
        if (l.prime || !(l.z >= z - 0.5 && l.z < z - 0.005)) continue;
        for (const slicecache::GPath& p : l.paths)
            for (size_t i = 1; i < p.points.size(); ++i)
                if (p.extrudes[i]) below.emplace_back(p.points[i - 1], p.points[i]);
    }
    const double line = GetDoubleParam(o.Conf(), "Profile Width", 0.5);
    size_t points = 0, bare = 0;
    double worst = 0;
    for (const slicecache::GPath& p : g.layers[model].paths) {
        if (!(p.flag & 1)) continue;
        for (size_t i = 1; i < p.points.size(); ++i) {
            if (!p.extrudes[i]) continue;
            const auto &a = p.points[i - 1], &b = p.points[i];
            const int steps = std::max(1, int(std::hypot(b.first - a.first, b.second - a.second) / 0.5));
            for (int s = 0; s < steps; ++s) {
                const double x = a.first + (b.first - a.first) * s / steps, y = a.second + (b.second - a.second) * s / steps;
                double d = std::numeric_limits<double>::infinity();
                for (const Seg& q : below) d = std::min(d, ToSegment(x, y, q.first, q.second));
                ++points;
                worst = std::max(worst, d);
                if (d > line) ++bare;
            }
        }
    }
    EXPECT_GT(points, 0u);
    EXPECT_EQ(bare, 0u) << "of " << points << " points of the model's first layer at Z " << z
                        << ", the farthest " << worst << " mm from a path printed under it";
}

}  // namespace

TEST(PrintTable, BrimRaftLayerCountAndTopsOverTheOptions)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    for (const char* thick : {"", "[0,0.3,0.3]"})
        for (const int raft : {0, 1})
            for (const int brim : {0, 3}) {
                // The brim is made only without the raft.
                if (raft && brim) continue;
                for (const int support : {0, 1, 2, 3}) {
                    Options o;
                    o.raft = raft;
                    o.support = support;
                    o.brim = brim;
                    o.thick = thick;
                    Options plain = o;
                    plain.support = 0;
                    SCOPED_TRACE(o.Name());
                    for (const ModelWithTops& m : kModels) {
                        SCOPED_TRACE(m.name);
                        const Result& r = slicecache::Get(m.name, m.make, o);
                        ASSERT_EQ(r.rc, 0);
                        ASSERT_TRUE(r.printed);
                        ExpectBrim(r, o);
                        ExpectRaft(r, slicecache::Get(m.name, m.make, plain), o);
                        ExpectLayerCount(r);
                        ExpectTops(r, m);
                        ExpectFirstLayerOnSomething(r, o);
                    }
                }
            }
}
