// A model whose walls are thinner than the line width gives no path of its
// own: its print is refused as an empty one, with the raft on or off and
// however many workers make the task: no print task is made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "pipeline/task/PathPlan.h"
#include "slice_road.h"
#include "testconf.h"
#include "testmesh.h"

namespace {

// A 20 mm square tube 10 mm high with walls w thick, on the platform.
CMesh Tube(double w, const ParamTree& conf)
{
    CMesh m;
    m.InitStorage(32);
    orvtest::AddSquareTube(m, orvtest::P3(0, 0, 0), 20, w, 10);
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

}  // namespace

TEST(EmptyPrint, WallsThinnerThanTheLineAreNothingToPrint)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const std::string out = ::testing::TempDir() + "empty_print_" + std::to_string(::getpid()) + ".gcode";
    for (const int raft : {1, 0}) {
        for (const int workers : {1, 4}) {
            SCOPED_TRACE(std::string(raft ? "raft" : "no raft") + ", " + std::to_string(workers) + " workers");
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", raft);
            CMesh thin = Tube(0.3, conf);
            DPU dpu;
            int planned = 0;
            EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, thin, conf, workers, true, &planned), PLAN_ERR_ALL_EMPTY);
            EXPECT_EQ(planned, PLAN_ERR_ALL_EMPTY);
            EXPECT_TRUE(dpu.m_TaskData.empty());

            // Walls a line wide print.
            CMesh wide = Tube(0.8, conf);
            DPU printed;
            ASSERT_EQ(e2etest::BuildAndMakeTask(printed, wide, conf, workers, true), 0);
            testing::internal::CaptureStdout();
            EXPECT_EQ(printed.SaveTask(out.c_str(), 0), 0);
            testing::internal::GetCapturedStdout();
            struct stat st;
            EXPECT_EQ(::stat(out.c_str(), &st), 0);
            std::remove(out.c_str());
        }
    }
}

// A brim, like a raft, is not the model: rings around a first layer that
// prints nothing of its own are refused as an empty print, while a model
// that prints keeps its brim.
TEST(EmptyPrint, ABrimAloneIsNothingToPrint)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    struct Case {
        double wall;  // mm
        int brim;     // rings
        int result;
    };
    const Case cases[] = {
        {0.3, 3, PLAN_ERR_ALL_EMPTY},
        {0.3, 1, PLAN_ERR_ALL_EMPTY},
        {0.8, 3, 0},
    };
    for (const Case& c : cases) {
        for (const int workers : {1, 4}) {
            SCOPED_TRACE("walls " + std::to_string(c.wall) + " mm, " + std::to_string(c.brim) + " brim rings, " +
                         std::to_string(workers) + " workers");
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", 0);
            conf.SetItemIntValue("First Layer Brim", c.brim);
            CMesh tube = Tube(c.wall, conf);
            DPU dpu;
            int planned = 0;
            EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, tube, conf, workers, true, &planned), c.result);
            EXPECT_EQ(planned, c.result);
            EXPECT_EQ(dpu.m_TaskData.empty(), c.result != 0);
            // The brim is there: the first layer is not empty.
            const CLayers& scan = dpu.LayerSet(LMN_ScanPath);
            ASSERT_FALSE(scan.empty());
            EXPECT_FALSE(scan[0].IsEmptyLayer());
        }
    }
}
