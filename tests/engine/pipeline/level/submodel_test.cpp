// Slicing of addition models and region sub-models.
#include "../shells/engine_model.h"

using namespace shelltest;

TEST(SubModelSlicing, AdditionsOfOneTypeShareOneSet)
{
    // The second box is half as tall as the first, so the two additions can be told apart by
    // height. At 1.1 mm both are cut, giving two contours in the shared set, and at 3.1 mm just
    // the 4 mm box is left.
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 4), 3));
    m.Add(MakeBox(P3(12, 0, 0), P3(15, 3, 4)), SMT_Extruder2);
    m.Add(MakeBox(P3(16, 0, 0), P3(19, 3, 2)), SMT_Extruder2);
    m.Init(Plain());
    ASSERT_EQ(m.Run(BS_Slice), 1);
    ASSERT_EQ(m.dpu.m_AdditionMeshes.size(), 1u);
    EXPECT_EQ(m.dpu.m_AdditionMeshes.begin()->first, SMT_Extruder2);
    EXPECT_EQ(m.Set(LMN_Sliced, SMT_Extruder2)[m.At(1.1)].m_Contours.size(), 2u);
    EXPECT_EQ(m.Set(LMN_Sliced, SMT_Extruder2)[m.At(3.1)].m_Contours.size(), 1u);
    // Their level regions go to the type's own set.
    EXPECT_NEAR(AreaOf(m.Set(LMN_Hatch_LevelRegion, SMT_Extruder2)[m.At(1.9)]), 9, 1e-3);
    // No addition of this type exists, yet its set must still hold a layer 0 to index, with no
    // contours in it.
    EXPECT_EQ(m.Set(LMN_Sliced, SMT_Separate)[0].m_Contours.size(), 0u);
}

TEST(SubModelSlicing, PurgeTowerStandsOnThePlatform)
{
    for (int extruders : {1, 2}) {
        Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 8), 3));
        m.Add(MakeBox(P3(20, 0, 5), P3(24, 4, 8)), SMT_PurgeTower);
        // The loop value 1 turns the second extruder off and 2 turns it on, because the setting
        // receives extruders - 1.
        m.Init(Plain({{"Extruder 2", double(extruders - 1)}}));
        ASSERT_EQ(m.Run(BS_Slice), 1);
        const CLayers& tower = m.Set(LMN_Sliced, SMT_PurgeTower);
        if (extruders == 1) {
            EXPECT_TRUE(m.dpu.m_AdditionMeshes.empty());
            for (const CLayer& l : tower) EXPECT_TRUE(l.m_Contours.empty());
            continue;
        }
        ASSERT_EQ(m.dpu.m_AdditionMeshes.count(SMT_PurgeTower), 1u);
        // The box starts at 5 mm, so 5.1 falls in the first layer that really cuts it. All layers
        // below must repeat that outline, which fills the gap down to the platform.
        const size_t first = m.At(5.1);
        ASSERT_EQ(tower[first].m_Contours.size(), 1u);
        for (size_t i = 0; i < first; ++i) {
            ASSERT_EQ(tower[i].m_Contours.size(), 1u) << i;
            // The casts compare the contours as bare point lists, leaving their other fields out
            // of the comparison.
            EXPECT_EQ(static_cast<const std::vector<_Point2<long long>>&>(tower[i].m_Contours[0]),
                      static_cast<const std::vector<_Point2<long long>>&>(tower[first].m_Contours[0]));
            EXPECT_EQ(tower[i].m_dHeight, m.Set(LMN_Sliced)[i].m_dHeight);
        }
        // The tower gets no level slabs.
        for (const CLayer& l : m.Set(LMN_Hatch_LevelRegion, SMT_PurgeTower))
            EXPECT_TRUE(l.m_Contours.empty());
    }
}

TEST(SubModelSlicing, AdditionWithoutFacetsIsSkipped)
{
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 2), 3));
    m.Add(CMesh(), SMT_Separate);
    m.Add(CMesh(), SMT_Support);
    m.Init(Plain());
    // Running to the end instead of stopping after slicing shows that an empty mesh does not upset
    // the later steps either. The main model must still get its scan paths.
    ASSERT_EQ(m.Run(BS_End), 0);
    EXPECT_TRUE(m.dpu.m_AdditionMeshes.empty());
    EXPECT_FALSE(m.Set(LMN_ScanPath)[2].m_Contours.empty());
}

TEST(SubModelSlicing, RegionAndSurfaceSubModelsGetTheirOwnLayers)
{
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 4), 3));
    // These four types must come through slicing with their layers as they were, while the Fill25
    // and Surface models added below get one layer per model layer.
    const SubModelType kept[] = {SMT_Union, SMT_Fill100, SMT_Separate, SMT_PurgeTower};
    for (SubModelType t : kept) m.Add(MakeBox(P3(2, 2, 1), P3(3, 3, 2)), t);
    m.Add(MakeBox(P3(2, 2, 1), P3(4, 4, 2)), SMT_Fill25);
    m.Add(MakeBox(P3(2, 2, 30), P3(4, 4, 32)), SMT_Fill25);   // above the model
    m.Add(MakeBox(P3(5, 5, 0), P3(6, 6, 3)), SMT_Surface);
    for (SubModel& sm : m.dpu.m_SubModels) {
        sm.layers.resize(1);
        sm.layers[0].m_nJoinGap = 42;   // marks layers the slicing must not replace
    }
    m.Init(Plain());
    ASSERT_EQ(m.Run(BS_Slice), 1);
    const size_t n = m.dpu.m_LayerPathParams.size();
    // The checks walk the sub-models in the order they were added, so a new one inserted above
    // shifts every iterator step here.
    auto it = m.dpu.m_SubModels.begin();
    for (size_t i = 0; i < 4; ++i, ++it) {
        ASSERT_EQ(it->layers.size(), 1u);
        EXPECT_EQ(it->layers[0].m_nJoinGap, 42);
    }
    const SubModel& fill = *it++;
    const SubModel& above = *it++;
    const SubModel& surf = *it++;
    ASSERT_EQ(fill.layers.size(), n);
    // The box covers 2 x 2 mm from 1 to 2 mm, which gives area 4 at 1.5 mm and nothing at 2.5 mm.
    // The empty layers must be present, since layer indices are shared with the main model.
    EXPECT_NEAR(AreaOf(fill.layers[m.At(1.5)]), 4, 1e-3);
    EXPECT_TRUE(fill.layers[m.At(2.5)].m_Contours.empty());
    ASSERT_EQ(above.layers.size(), n);
    for (const CLayer& l : above.layers) EXPECT_TRUE(l.m_Contours.empty());
    ASSERT_EQ(surf.layers.size(), n);
    EXPECT_NEAR(AreaOf(surf.layers[m.At(0.1)]), 1, 1e-3);
}
