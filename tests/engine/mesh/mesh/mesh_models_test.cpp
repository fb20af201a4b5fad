// Real models through every mesh format: closed scans load closed, and the
// native formats give the same solid back. Skips when the model set is absent.
#include <gtest/gtest.h>

#include "meshtest_util.h"

using namespace meshtest;

namespace {

int OpenEdges(const CMesh& m) {
    int open = 0;
    for (const CFacet& f : m.Facets())
        for (int n : f.m_NeighborIdx) open += (n < 0);
    return open;
}

}  // namespace

TEST(MeshModels, LoadAndRoundTrip) {
    for (const char* name : {"bunny.stl", "torus.stl", "dragon_res3.stl"}) {
        const std::string path = std::string(ORV_MODELS_DIR) + "/" + name;
        if (!FileExists(path)) GTEST_SKIP() << "model set absent: " << path;
        SCOPED_TRACE(name);
        CMesh m;
        ASSERT_EQ(m.LoadSTL(path), 0);
        EXPECT_EQ(OpenEdges(m), 0);
        ExpectSymmetricLinks(m);
        const double volume = m.GetVolume(true);
        EXPECT_GT(volume, 0);

        TempFile orv3(".orv3"), msh(".msh");
        ASSERT_EQ(m.SaveORV3(orv3.Path(), ""), 0);
        CMesh a;
        ASSERT_EQ(a.LoadORV3(orv3.Path()), 0);
        EXPECT_EQ(a.Facets().size(), m.Facets().size());
        EXPECT_EQ(OpenEdges(a), 0);
        EXPECT_NEAR(a.GetVolume(true), volume, volume * 1e-6);

        ASSERT_EQ(m.SaveMesh(msh.Path(), 100), 0);
        CMesh b;
        ASSERT_EQ(b.ReadMesh(msh.Path()), 0);
        EXPECT_NEAR(b.GetVolume(true), volume, volume * 1e-3);
    }
}
