// A model part of whose height prints nothing (walls thinner than the line
// width with "Thin Wall" off) still slices, and the build says which heights
// are lost and which setting prints them, in one warning.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "pipeline/task/PathPlan.h"
#include "slice_road.h"
#include "testconf.h"
#include "testmesh.h"

namespace {

using orvtest::P3;

struct Box {
    P3 lo, size;
};

CMesh Boxes(const std::vector<Box>& boxes, const ParamTree& conf)
{
    CMesh m;
    m.InitStorage(12 * boxes.size());
    for (const Box& b : boxes) orvtest::AddBox(m, b.lo, b.size);
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// A 10 mm square block 3 mm high.
const Box kBlock{P3(0, 0, 0), P3(10, 10, 3)};
// A fin 0.3 mm thin reaching from inside the block to 13 mm.
const Box kFin{P3(2, 1, 2), P3(0.3, 8, 11)};
// A fin 0.8 mm thick: two lines wide.
const Box kThickFin{P3(2, 1, 2), P3(0.8, 8, 11)};
// Thin fins rising one layer (to 3.25 mm) and two layers (to 3.45 mm) above
// the block; the block's layers are sliced at 0.1, 0.3, ... mm.
const Box kOneLayerFin{P3(2, 1, 2), P3(0.3, 8, 1.25)};
const Box kTwoLayerFin{P3(2, 1, 2), P3(0.3, 8, 1.45)};

// Three 1 mm blocks 2.4 mm apart joined by thin fins (1.4 mm of fin between
// neighbours), with a fin reaching to 7.8 mm above the last when fins is 3.
// No face lies on a layer's slicing height.
std::vector<Box> Stack(int fins)
{
    std::vector<Box> b;
    for (int k = 0; k < 3; ++k) {
        b.push_back({P3(0, 0, 2.4 * k), P3(10, 10, 1)});
        if (k < fins) b.push_back({P3(2, 1, 2.4 * k + 0.5), P3(0.3, 8, 2.5)});
    }
    return b;
}

}  // namespace

TEST(CutShort, LayersThatPrintNothingAreNamedInOneWarning)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        int thinWall;
        int raft;
        std::string warning;  // empty: none
    };
    const std::string tail = " nothing is printed: walls thinner than the line width. Switch on \"Thin Wall\".";
    const Case cases[] = {
        {"thin fin on a block", {kBlock, kFin}, 0, 0, "From Z 3.00 to 13.00 mm" + tail},
        {"thin fin on a block, raft", {kBlock, kFin}, 0, 1, "From Z 3.00 to 13.00 mm" + tail},
        {"thin fin with thin wall on", {kBlock, kFin}, 1, 0, ""},
        {"thick fin on a block", {kBlock, kThickFin}, 0, 0, ""},
        {"block alone", {kBlock}, 0, 1, ""},
        // One layer is how a tip ends; two are told.
        {"thin fin one layer high", {kBlock, kOneLayerFin}, 0, 0, ""},
        {"thin fin two layers high", {kBlock, kTwoLayerFin}, 0, 0, "From Z 3.00 to 3.40 mm" + tail},
        {"two thin gaps", Stack(2), 0, 0,
         "From Z 1.00 to 2.40 mm and from Z 3.40 to 4.80 mm" + tail},
        {"three thin gaps", Stack(3), 0, 0,
         "From Z 1.00 to 2.40 mm and in 2 more ranges up to Z 7.80 mm" + tail},
    };
    for (const Case& c : cases) {
        for (const int workers : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", c.raft);
            conf.SetItemIntValue("Thin Wall", c.thinWall);
            CMesh mesh = Boxes(c.boxes, conf);
            DPU dpu;
            int planned = -1;
            // The print is made all the same.
            EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, workers, true, &planned), 0);
            EXPECT_EQ(planned, 0);
            EXPECT_FALSE(dpu.m_TaskData.empty());
            const std::vector<std::string> expected =
                c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning};
            EXPECT_EQ(dpu.m_Warnings, expected);
        }
    }
}

// A model that prints nothing at all is refused as an empty print; the
// refusal says why, so the build does not warn of the heights as well.
TEST(CutShort, NothingPrintedAtAllIsNoWarning)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    ParamTree conf = orvtest::DefaultConf();
    conf.SetItemIntValue("Raft Enable", 0);
    conf.SetItemIntValue("First Layer Brim", 2);
    CMesh mesh = Boxes({{P3(0, 0, 0), P3(0.3, 8, 5)}}, conf);
    DPU dpu;
    int planned = 0;
    EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, 1, true, &planned), PLAN_ERR_ALL_EMPTY);
    for (const std::string& w : dpu.m_Warnings) EXPECT_EQ(w.find("nothing is printed"), std::string::npos) << w;
}
