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

#include "mesh/cmesh.h"
#include "slice/layerclip.h"
#include "slice/path.h"
#include "slice/slicer.h"

namespace {

constexpr double kStep = 3.14159265358979323846 / 9;  // the offsets' corner step
const HoleShrinkParam kNeutral{0, 1, 0, 0};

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
