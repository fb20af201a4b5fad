// Offsets of real slices: the layer offset, with the storage it keeps per
// thread from one offset to the next, gives contour for contour what a fresh
// union of the same outlines gives, for the distances the shells and the
// supports use one after the other on each layer, with layers offset on
// several threads at once.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <clipper.hpp>

#include "layer_fixtures.h"
#include "mesh/cmesh.h"
#include "slice/layerclip.h"
#include "slice/path.h"
#include "slice/slicer.h"

namespace {

constexpr double kStep = 3.14159265358979323846 / 9;  // the offsets' corner step
using fixtures::kNeutral;

// The offset as a fresh polygon-library union of the contours' outlines.
void FreshOffset(const CLayer& src, CLayer& out, double d, double reduce, const HoleShrinkParam& sp)
{
    using namespace ClipperLib;
    out.m_dHeight = src.m_dHeight;
    out.m_Contours.clear();
    if (src.m_Contours.empty()) return;
    const bool inward = d < 0;
    Paths paths(src.m_Contours.size() + (inward ? 1 : 0));
    for (size_t i = 0; i < src.m_Contours.size(); ++i)
        src.m_Contours[i].PreOffset(d * 1000, kStep, paths[i], true, sp);
    if (inward)
        paths.back() = {IntPoint(kOffsetFrameMin, kOffsetFrameMin), IntPoint(kOffsetFrameMax, kOffsetFrameMin),
                        IntPoint(kOffsetFrameMax, kOffsetFrameMax), IntPoint(kOffsetFrameMin, kOffsetFrameMax)};
    Clipper clipper;
    clipper.AddPaths(paths, ptSubject, true);
    Paths solution;
    clipper.Execute(ctUnion, solution, pftPositive, pftPositive);
    SaveClipResult(out, solution, inward, reduce);
}

struct Step {
    double d, reduce;
    HoleShrinkParam shrink;
    bool fromPrevious;  // offsets the previous step's result, else the slice
};

// The offsets one layer goes through: the clearance outline, the shells
// at successive distances (the first with the hole correction), the infill
// region, the support growth and a closing.
const std::vector<Step>& Steps()
{
    static const std::vector<Step> steps = {
        {0.55, 0.02, kNeutral, false},        {-0.2, 0.01, {10, 0.3, 0.5, 0.5}, false},
        {-0.4, 0.02, kNeutral, true},         {-0.4, 0.04, kNeutral, true},
        {-0.2, 0.05, kNeutral, true},         {2.0, 0.1, kNeutral, false},
        {0.3, 0.01, kNeutral, false},         {-0.3, 0.01, kNeutral, true}};
    return steps;
}

// Every step's contours of one layer, made with f.
template <class F>
std::vector<CLayer> RunSteps(const CLayer& slice, F f)
{
    std::vector<CLayer> out;
    for (const Step& s : Steps()) {
        const CLayer& from = s.fromPrevious ? out.back() : slice;
        CLayer r;
        f(from, r, s);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

TEST(OffsetModels, OffsetsOfRealSlicesAreThoseOfFreshUnions)
{
    size_t models = 0, compared = 0;
    for (const char* name : {"bunny.stl", "torus.stl", "dragon_res3.stl"}) {
        const std::string path = std::string(ORV_MODELS_DIR) + "/" + name;
        CMesh mesh;
        if (FILE* f = std::fopen(path.c_str(), "rb")) std::fclose(f);
        else continue;
        ASSERT_GE(mesh.LoadSTL(path), 0) << name;
        ++models;
        const _BoundBox3 box = mesh.CalcBoundBox();
        CSlicer slicer({0.01, 0.01, 0});
        slicer.m_SliceMeshes = {&mesh};
        for (double z = box.min.z + 0.1; z < box.max.z; z += 0.7) slicer.m_SliceHeights.insert(z);
        slicer.ExecSlice();
        const CLayers& layers = slicer.m_SliceLayers;
        ASSERT_FALSE(layers.empty());

        // The layer offsets on four threads, each taking the next layer.
        std::vector<std::vector<CLayer>> got(layers.size());
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < 4; ++k)
            threads.emplace_back([&] {
                for (size_t i; (i = next.fetch_add(1)) < layers.size();) {
                    got[i] = RunSteps(layers[i], [](const CLayer& from, CLayer& r, const Step& s) {
                        CLayer work = from;
                        work.Offset(r, s.d, true, s.reduce, s.shrink);
                    });
                }
            });
        for (std::thread& t : threads) t.join();

        for (size_t i = 0; i < layers.size(); ++i) {
            const std::vector<CLayer> want =
                RunSteps(layers[i], [](const CLayer& from, CLayer& r, const Step& s) {
                    FreshOffset(from, r, s.d, s.reduce, s.shrink);
                });
            for (size_t k = 0; k < want.size(); ++k) {
                const CLayer& a = got[i][k];
                const CLayer& b = want[k];
                EXPECT_EQ(a.m_dHeight, b.m_dHeight);
                ASSERT_EQ(a.m_Contours.size(), b.m_Contours.size()) << name << " layer " << i << " step " << k;
                for (size_t c = 0; c < a.m_Contours.size(); ++c)
                    ASSERT_TRUE(static_cast<const std::vector<_Point2<long long>>&>(a.m_Contours[c]) ==
                                static_cast<const std::vector<_Point2<long long>>&>(b.m_Contours[c]))
                        << name << " layer " << i << " step " << k << " contour " << c;
                compared += a.m_Contours.size();
            }
        }
    }
    if (models == 0) GTEST_SKIP() << "model set absent";
    EXPECT_GT(compared, 100u);
}

// Inward offsets put a smaller frame around outlines that lie well inside
// the polygon library's 64-bit range and the wide frame around any other:
// contours near the edge of that range, beyond it and far from it give what
// the wide frame gives, point for point.
TEST(OffsetModels, InwardOffsetsNearTheFrameEdgeAreThoseOfTheWideFrame)
{
    auto square = [](long long x, long long y, long long s, bool ccw) {
        Contour c;
        const _Point2<long long> p[4] = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
        for (int i = 0; i < 4; ++i) c.push_back(ccw ? p[i] : p[3 - i]);
        c.push_back(c.front());
        return c;
    };
    auto ring = [](long long cx, long long cy, double r, int n) {
        Contour c;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * 3.14159265358979323846 * i / n;
            c.emplace_back(cx + std::llround(r * std::cos(a)), cy + std::llround(r * std::sin(a)));
        }
        c.push_back(c.front());
        return c;
    };
    const long long E = kOffsetInnerFrame;
    struct Case {
        const char* what;
        std::vector<Contour> contours;
    } cases[] = {
        {"near the origin", {square(0, 0, 10000, true), square(2000, 2000, 3000, false), ring(20000, 0, 4000, 90)}},
        {"just inside the edge", {square(E - 20000, E - 20000, 19000, true), ring(-E + 9000, 0, 8000, 60)}},
        {"touching the edge", {square(E - 10000, -5000, 10000, true)}},
        {"across the edge", {square(E - 5000, 0, 10000, true), square(-E - 3000, -E - 3000, 9000, true)}},
        {"far beyond the edge", {square(2 * E, 2 * E, 50000, true), ring(0, 0, 7000, 45)}},
    };
    for (const Case& k : cases) {
        CLayer src;
        src.m_Contours = k.contours;
        for (double d : {-0.3, -1.0}) {
            CLayer got, want;
            CLayer work = src;
            ASSERT_EQ(work.Offset(got, d, true, 0.01, kNeutral), 1) << k.what;
            FreshOffset(src, want, d, 0.01, kNeutral);
            ASSERT_FALSE(want.m_Contours.empty()) << k.what;
            ASSERT_EQ(got.m_Contours.size(), want.m_Contours.size()) << k.what << " " << d;
            for (size_t c = 0; c < got.m_Contours.size(); ++c)
                EXPECT_TRUE(static_cast<const std::vector<_Point2<long long>>&>(got.m_Contours[c]) ==
                            static_cast<const std::vector<_Point2<long long>>&>(want.m_Contours[c]))
                    << k.what << " " << d << " contour " << c;
        }
    }
}
