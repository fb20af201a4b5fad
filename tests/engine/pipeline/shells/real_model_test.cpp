// Shells and level regions of a real model with the shipped settings.
#include <fstream>

#include "engine_model.h"

using namespace shelltest;

TEST(ShellsOnARealModel, DragonLayersNest)
{
    const std::string path = std::string(ORV_MODELS_DIR) + "/dragon_res3.stl";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "model set absent";
    CMesh mesh;
    ASSERT_GE(mesh.LoadSTL(path), 0);
    mesh.CalcBoundBox();
    DPU dpu;
    // One shell per island, so that every shell is an outer wall.
    ParamTree conf = dputest::DefaultConf();
    ASSERT_TRUE(conf.SetItemIntValue("Profile Number", 1));
    ASSERT_EQ(dpu.SliceInit(&mesh, conf, {}), 0);
    ASSERT_EQ(dpu.BuildModelPath(ALGVER_2, BS_Profile, 0), 0);

    const CLayers& sliced = dpu.m_LayerData.at(LMN_Sliced);
    const CLayers& shells = dpu.m_LayerData.at(LMN_Profiles);
    const CLayers& pre = dpu.m_LayerData.at(LMN_Preprocess);
    const CLayers& out = dpu.m_LayerData.at(LMN_Outer);
    const CLayers& region = dpu.m_LayerData.at(LMN_Hatch_AllRegion);
    const CLayers& level = dpu.m_LayerData.at(LMN_Hatch_LevelRegion);
    size_t modelLayers = 0, firstModelLayer = sliced.size();
    for (size_t n = 0; n < sliced.size(); ++n) {
        if (sliced[n].m_Contours.empty()) {
            EXPECT_TRUE(shells[n].m_Contours.empty()) << n;
            continue;
        }
        firstModelLayer = std::min(firstModelLayer, n);
        ++modelLayers;
        const double aPre = AreaOf(pre[n]), aRegion = AreaOf(region[n]), aOut = AreaOf(out[n]);
        EXPECT_GT(aPre, 0) << n;
        // Only a tip thinner than a shell may have none.
        if (aPre > 1) EXPECT_FALSE(shells[n].m_Contours.empty()) << n;
        EXPECT_LT(aRegion, aPre) << n;
        EXPECT_GT(aOut, aPre) << n;
        if (n % 8) continue;
        // Every shell point lies inside the cleaned slice and the clearance
        // outline; the infill region lies inside the cleaned slice.
        for (const Contour& c : shells[n].m_Contours) {
            EXPECT_EQ(c.m_nContourID, 100);
            for (size_t i = 0; i < c.size(); i += 7) {
                EXPECT_TRUE(out[n].IsInLayer(c[i])) << n;
                EXPECT_TRUE(pre[n].IsInLayer(c[i])) << n;
            }
        }
        for (const Contour& c : region[n].m_Contours)
            for (size_t i = 0; i < c.size(); i += 7) EXPECT_TRUE(pre[n].IsInLayer(c[i])) << n;
    }
    EXPECT_GT(modelLayers, 400u);
    // The dragon stands on flat feet: its first layer has bottom-skin regions.
    ASSERT_LT(firstModelLayer, level.size());
    EXPECT_FALSE(level[firstModelLayer].m_Contours.empty());
}
