// Supports of a real model: every support path of every layer lies inside
// the build volume and keeps the configured clearance from the model's own
// layer at that height.
#include <clipper.hpp>

#include <fstream>

#include "../../pipeline/dpu/dpu_fixtures.h"

using namespace dputest;

namespace {

using namespace ClipperLib;

Paths ClosedPaths(const CLayer& l)
{
    Paths out;
    for (const Contour& c : l.m_Contours) {
        if (!c.IsClosed()) continue;
        Path p;
        for (const auto& q : c) p.emplace_back(q.x, q.y);
        out.push_back(std::move(p));
    }
    return out;
}

// Length (mm) of the support paths that run inside the model layer grown by
// dist mm.
double LengthInside(const CLayer& support, const CLayer& model, double dist)
{
    Paths grown;
    ClipperOffset off;
    off.AddPaths(ClosedPaths(model), jtRound, etClosedPolygon);
    off.ArcTolerance = 5;
    off.Execute(grown, dist * 1000);
    if (grown.empty()) return 0;
    Clipper clip;
    for (const Contour& c : support.m_Contours) {
        Path p;
        for (const auto& q : c) p.emplace_back(q.x, q.y);
        if (p.size() >= 2) clip.AddPath(p, ptSubject, false);
    }
    clip.AddPaths(grown, ptClip, true);
    PolyTree tree;
    clip.Execute(ctIntersection, tree, pftNonZero, pftNonZero);
    Paths open;
    OpenPathsFromPolyTree(tree, open);
    double len = 0;
    for (const Path& p : open)
        for (size_t i = 1; i < p.size(); ++i)
            len += std::hypot(double(p[i].X - p[i - 1].X), double(p[i].Y - p[i - 1].Y)) / 1000;
    return len;
}

// Checks every support layer against the build volume and the model's own
// layer; returns the number of support paths.
size_t CheckSupportLayers(DPU& dpu, const _BoundBox3& vol)
{
    const CLayers& support = dpu.m_LayerData.at(LMN_Support);
    const CLayers& model = dpu.m_LayerData.at(LMN_Preprocess);
    EXPECT_EQ(support.size(), model.size());
    size_t paths = 0;
    for (size_t n = 0; n < support.size() && n < model.size(); ++n) {
        const CLayer& s = support[n];
        if (s.m_Contours.empty()) continue;
        paths += s.m_Contours.size();
        bool inside = true;
        for (const Contour& c : s.m_Contours)
            for (const auto& p : c)
                inside = inside && p.x >= vol.min.x * 1000 && p.x <= vol.max.x * 1000 &&
                         p.y >= vol.min.y * 1000 && p.y <= vol.max.y * 1000;
        EXPECT_TRUE(inside) << "layer " << n;
        const ParamTree& tree = dpu.m_LayerPathParams.at(s.m_dHeight);
        // Path centres keep the clearance plus half a path width; the
        // outlines are simplified with ten times the chord error.
        const double clearance = GetDoubleParam(tree, "Space of Part Support", 0.3) +
                                 0.5 * GetWidth(tree, "Support Width") - 10 * dpu.m_dChordError;
        EXPECT_LT(LengthInside(s, model[n], clearance), 0.01) << "layer " << n << " at " << s.m_dHeight;
    }
    return paths;
}

}  // namespace

TEST(SupportModel, DragonSupportsKeepClearOfTheModel)
{
    const std::string path = std::string(ORV_MODELS_DIR) + "/dragon_res2.stl";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "model set not present";
    CMesh mesh;
    ASSERT_GE(mesh.LoadSTL(path), 0);
    ASSERT_FALSE(mesh.Facets().empty());

    const ParamTree conf = Conf({{"Support Enable", 1}});
    DPU probe;
    probe.SetGeneralParams(conf);
    const _BoundBox3 vol = probe.m_MachineBox;
    // Centre the model on the platform, standing on it.
    const _BoundBox3 box = mesh.CalcBoundBox();
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                          (vol.min.x + vol.max.x - box.min.x - box.max.x) / 2,
                          (vol.min.y + vol.max.y - box.min.y - box.max.y) / 2, -box.min.z, 1};
    mesh.Transform(m);
    mesh.CalcBoundBox();

    for (AlgorithmVer ver : {ALGVER_2, ALGVER_3}) {
        SCOPED_TRACE(testing::Message() << "version " << ver);
        DPU dpu;
        ASSERT_EQ(dpu.SliceInit(&mesh, conf, {}), 0);
        // Infill plays no part in the supports.
        ASSERT_GE(dpu.BuildModelPath(ver, BS_Support, 1u << BS_Hatch), 0);
        const size_t paths = CheckSupportLayers(dpu, vol);
        EXPECT_EQ(paths > 0, !dpu.m_SupBuilder.GetEnabledSupport(true).empty());
    }
}
