// Models no printer can build are refused before any layer height is made,
// with -1004 and a line giving the model's and the printer's sizes.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/dpu.h"
#include "base/resulttext.h"
#include "testconf.h"
#include "testmesh.h"

using orvtest::P3;

namespace {

// Makes one mesh of all the boxes. Storage is sized at 12 facets a box, two for each of six faces,
// and DealFacets runs once after the last facet is added.
CMesh Boxes(const std::vector<std::pair<P3, P3>>& boxes)
{
    CMesh m;
    m.InitStorage(unsigned(12 * boxes.size()));
    for (const auto& b : boxes) orvtest::AddBox(m, b.first, b.second);
    m.DealFacets();
    return m;
}

}  // namespace

TEST(ModelSize, ModelsBeyondTheBuildVolumeAreRefusedWithBothSizes)
{
    struct Case {
        const char* what;
        CMesh mesh;
        const char* modelSize;   // expected in the line, or null
    };
    // A 20 mm cube with one sliver reaching z = 1e9 mm.
    CMesh spike = Boxes({{P3(0, 0, 0), P3(20, 20, 20)}});
    {
        CMesh s;
        s.InitStorage(16);
        orvtest::AddBox(s, P3(0, 0, 0), P3(20, 20, 20));
        // The sliver shares the cube's corner and stays within its x and y, so only the height
        // grows: the size expected below is still 20 x 20 across.
        orvtest::AddTri(s, P3(0, 0, 0), P3(1, 0, 0), P3(0, 0, 1e9));
        s.DealFacets();
        spike = s;
    }
    std::vector<Case> cases;
    cases.push_back({"vertex at 1e9 mm", spike, "20.00 x 20.00 x 1000000000.00 mm"});
    cases.push_back({"box of +-3.4e38", Boxes({{P3(-3.4e38, -3.4e38, -3.4e38), P3(6.8e38, 6.8e38, 6.8e38)}}),
                     nullptr});
    // Narrow enough for the platform but twice the 250 mm height, so z alone must be able to
    // refuse a model.
    cases.push_back({"500 mm column", Boxes({{P3(0, 0, 0), P3(10, 10, 500)}}), "10.00 x 10.00 x 500.00 mm"});

    const ParamTree& conf = orvtest::DefaultConf();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new DPU for each case, so the count of check lines below covers this model only.
        DPU dpu;
        testing::internal::CaptureStdout();
        const int r = dpu.SliceInit(&c.mesh, conf, {});
        // Called despite the refusal: building must give the same code again, not go on with a
        // model that was turned down.
        const int built = dpu.BuildModelPath(ALGVER_3, BS_End, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, DPU_ERR_MESH_SIZE) << out;
        EXPECT_EQ(built, DPU_ERR_MESH_SIZE);
        // No layer parameters exist, so the refusal came before the heights were made.
        EXPECT_TRUE(dpu.m_LayerPathParams.empty());
        // Stops the test here if there is no line, as front() on an empty vector is undefined.
        ASSERT_EQ(dpu.m_CheckLines.size(), 1u) << out;
        const std::string& line = dpu.m_CheckLines.front();
        // The printer's size is always given (the default printer builds
        // 220 x 220 x 250 mm).
        EXPECT_NE(line.find("220.00 x 220.00 x 250.00 mm"), std::string::npos) << line;
        if (c.modelSize) EXPECT_NE(line.find(c.modelSize), std::string::npos) << line;
        // The stored line must also have been printed, where a user of the driver sees it.
        EXPECT_NE(out.find(line), std::string::npos);
    }
    EXPECT_STREQ(ResultText(DPU_ERR_MESH_SIZE), "The model does not fit into the printer's build volume.");
}

TEST(ModelSize, AModelThatFitsIsAccepted)
{
    // At 249 mm the model stays just under the 250 mm height, which checks the accepting side
    // close to the limit.
    CMesh cube = Boxes({{P3(-10, -10, 0), P3(20, 20, 249)}});
    DPU dpu;
    testing::internal::CaptureStdout();
    const int r = dpu.SliceInit(&cube, orvtest::DefaultConf(), {});
    // Ends the capture; the text itself is not needed.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(dpu.m_LayerPathParams.empty());
}

TEST(ResultTexts, EveryFailureTheDriverReportsHasASentence)
{
    for (int code : {-1, -2, -3, -4, -5, -6, -9, -1004, -1103, -3501, -1008, -1009, -1101, -1102, -1104,
                     -1105, -1106, -1107, -1108, -1000, -1001, -1002, -1003, -1011, -1012, -1013, -901,
                     -907}) {
        // A code without its own sentence falls back to this text, so getting it back means the
        // code has no entry.
        EXPECT_STRNE(ResultText(code), "Unknown failure.") << code;
    }
    // Pins the fallback's wording with a code outside the list; if the wording changed alone, the
    // loop above would pass for codes with no sentence.
    EXPECT_STREQ(ResultText(-77777), "Unknown failure.");
}
