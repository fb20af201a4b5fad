/*
 * Builds L-shaped and hexagonal towers through CreateBasicShape, and a single foot through
 * GenFoot, then checks facet counts, vertex heights, outline and orientation. Tower makes the mesh
 * for the tests of whole towers, and Heights reduces it to its distinct z levels. Closedness is
 * tested on bodies without feet and on a lone foot, each time after BuildTopology has filled the
 * neighbour indexes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mesh/BasicModelGenerator.h"
#include "shape_util.h"

namespace {

// The tower codes leave the name alone, unlike the basic shapes, so a marker text must survive the
// call.
CMesh Tower(unsigned code, std::vector<float> p)
{
    CMesh mesh;
    std::wstring name = L"untouched";
    EXPECT_TRUE(CreateBasicShape(name, code, p.data(), mesh));
    EXPECT_EQ(name, L"untouched");
    return mesh;
}

// The set merges equal heights, and the comparison is exact: a level off by a rounding error would
// appear as an extra entry.
std::set<double> Heights(const CMesh& m)
{
    std::set<double> z;
    for (const _Point3<double>& v : m.m_Vertexes)
        z.insert(v.z);
    return z;
}

}  // namespace

TEST(PurgeTowers, FacetCountsWithAndWithoutFeet)
{
    struct Case {
        const char* what;
        unsigned code;
        std::vector<float> p;
        size_t facets;
        std::set<double> heights;
    };
    // Feet add one level between bottom and top. With H = 20 a foot of 30 is cut to 19, giving the
    // levels 0, 19 and 20.
    const Case cases[] = {
        {"L tower with feet", BMT_LTOWER, {40, 60, 20, 20, 100, 0.6f, 30}, 60, {0, 30, 100}},
        {"L tower, foot 0", BMT_LTOWER, {40, 60, 20, 20, 100, 0.6f, 0}, 24, {0, 100}},
        // H = 1 leaves no straight part: no feet either.
        {"L tower, H = 1", BMT_LTOWER, {40, 60, 20, 20, 1, 0.6f, 30}, 24, {0, 1}},
        // The foot is cut to H - 1 in height.
        {"L tower, foot above H - 1", BMT_LTOWER, {40, 60, 20, 20, 20, 0.6f, 30}, 60, {0, 19, 20}},
        {"hexagonal prism", BMT_HEXAGONTOWER, {20, 80, 1, 0}, 24, {0, 80}},
        {"hexagonal tower with feet", BMT_HEXAGONTOWER, {20, 80, 0.5f, 20}, 60, {0, 20, 80}},
    };
    for (const Case& c : cases) {
        const CMesh m = Tower(c.code, c.p);
        EXPECT_EQ(m.m_Facets.size(), c.facets) << c.what;
        EXPECT_EQ(Heights(m), c.heights) << c.what;
    }
}

TEST(PurgeTowers, LTowerOutlineTopAndFeet)
{
    const CMesh m = Tower(BMT_LTOWER, {40, 60, 20, 20, 100, 0.6f, 30});
    double topMaxX = -1e9, topMaxY = -1e9, maxX = -1e9, maxY = -1e9, minX = 1e9;
    for (const _Point3<double>& v : m.m_Vertexes) {
        // Only the top ring counts here, as the feet widen the outline further down.
        if (v.z == 100) {
            topMaxX = std::max(topMaxX, v.x);
            topMaxY = std::max(topMaxY, v.y);
        }
        maxX = std::max(maxX, v.x);
        maxY = std::max(maxY, v.y);
        minX = std::min(minX, v.x);
    }
    // Top arms: a*F - w/2 and b*F - w/2.
    EXPECT_NEAR(topMaxX, 14, 1e-5);
    EXPECT_NEAR(topMaxY, 26, 1e-5);
    // The feet reach 30 mm beyond the arm ends and the back of the square.
    EXPECT_NEAR(maxX, 30 + 30, 1e-9);
    EXPECT_NEAR(maxY, 50 + 30, 1e-9);
    EXPECT_NEAR(minX, -10 - 30, 1e-9);
}

TEST(PurgeTowers, BodiesAreClosedAndFaceOutward)
{
    struct Case {
        const char* what;
        unsigned code;
        std::vector<float> p;
    };
    // The last size is 0 in every case, so the body is tested without feet.
    const Case cases[] = {
        {"L tapered", BMT_LTOWER, {40, 60, 20, 20, 100, 0.6f, 0}},
        {"L straight", BMT_LTOWER, {40, 60, 20, 20, 100, 1, 0}},
        {"hexagon", BMT_HEXAGONTOWER, {20, 80, 0.4f, 0}},
    };
    for (const Case& c : cases) {
        CMesh m = Tower(c.code, c.p);
        m.BuildTopology();
        EXPECT_TRUE(EdgesPaired(m)) << c.what;
        EXPECT_GT(SignedVolume6(m), 0) << c.what;
    }

    // The hexagon's corners lie on the circumcircle, corner 0 at (0, R).
    const CMesh hex = Tower(BMT_HEXAGONTOWER, {20, 80, 1, 0});
    bool corner0 = false;
    for (const _Point3<double>& v : hex.m_Vertexes) {
        // Vertices on the axis are cap centres, not corners.
        if (v.x == 0 && v.y == 0)
            continue;
        EXPECT_NEAR(std::hypot(v.x, v.y), 20, 1e-9);
        corner0 = corner0 || (std::fabs(v.x) < 1e-9 && std::fabs(v.y - 20) < 1e-9);
    }
    EXPECT_TRUE(corner0);
}

TEST(PurgeTowers, FootIsAWedgeTurnedAndMovedIntoPlace)
{
    CMesh mesh;
    mesh.InitStorage(20);
    // Length 10, width 4, height 3, a quarter turn, then the position (5, 6). After the turn the
    // width spreads around x = 5, from 3 to 7, and the length runs from y = 6 to 16.
    double blk[7] = {10, 4, 3, M_PI / 2, 5, 6, 0};
    ASSERT_TRUE(BasicModelGenerator::GenFoot(blk, mesh));
    // Two triangular ends and three four-sided faces of two facets each: 2 + 6 = 8.
    ASSERT_EQ(mesh.m_Facets.size(), 8u);
    mesh.BuildTopology();
    EXPECT_TRUE(EdgesPaired(mesh));
    EXPECT_GT(SignedVolume6(mesh), 0);
    // Turned a quarter: its length now runs along +y from (5, 6).
    EXPECT_NEAR(mesh.m_Box.min.x, 3, 1e-9);
    EXPECT_NEAR(mesh.m_Box.max.x, 7, 1e-9);
    EXPECT_NEAR(mesh.m_Box.min.y, 6, 1e-9);
    EXPECT_NEAR(mesh.m_Box.max.y, 16, 1e-9);
    EXPECT_NEAR(mesh.m_Box.max.z, 3, 1e-9);
}
