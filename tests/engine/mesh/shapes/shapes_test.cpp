/*
 * Runs CreateBasicShape with known sizes and compares the return value, the stored name and the
 * mesh with expected ones, for accepted as well as refused input. Build packs one call into a
 * value; tests that look at the caller's own array or mesh afterwards call the generator directly.
 * EdgesPaired reads neighbour indexes, so BuildTopology has to run on a mesh before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh/BasicModelGenerator.h"
#include "shape_util.h"

namespace {

struct Built {
    bool ok;
    std::wstring name;
    CMesh mesh;
};

// An empty list is passed as a null pointer, which selects the default sizes. The list is taken by
// value, so a correction the generator writes into the array is lost here and the case tables stay
// as written.
Built Build(unsigned code, std::vector<float> p)
{
    Built b;
    b.ok = CreateBasicShape(b.name, code, p.empty() ? nullptr : p.data(), b.mesh);
    return b;
}

}  // namespace

TEST(BasicShapes, ValidSizesGiveClosedOutwardMeshes)
{
    struct Case {
        const char* what;
        unsigned code;
        std::vector<float> p;
        size_t facets;
        // False ends the case after the facet count, without the pairing and volume checks.
        bool closed;
        const wchar_t* name;
    };
    // The counts follow from the side count. A fraction is cut, not rounded: 6.9 sides become 6,
    // giving 12 side facets and 6 in each cap, 24 in all. The cylinder's 120 sides give 4 * 120 =
    // 480. A pyramid top of 0.05 counts as a point (4 sides and 4 base facets), while 0.1 already
    // gets a top face and 16 facets. Stars have four facets per point, so 30.9 points give 4 * 30
    // = 120.
    const Case cases[] = {
        {"cube", 1, {10, 20, 30}, 12, true, L"cube.orv3"},
        {"cube defaults", 1, {}, 12, true, L"cube.orv3"},
        {"sphere", 2, {50}, 1280, true, L"Sphere.orv3"},
        {"cylinder", 3, {40, 100}, 480, true, L"cylinder.orv3"},
        {"prism 6.9 sides", 4, {40, 100, 6.9f}, 24, true, L"prism.orv3"},
        {"prism defaults", 4, {}, 24, true, L"prism.orv3"},
        {"cone", 5, {40, 100}, 240, true, L"cone.orv3"},
        {"pointed pyramid", 6, {40, 0.05f, 40, 4}, 8, true, L"pyramid.orv3"},
        {"truncated pyramid", 6, {40, 0.1f, 40, 4}, 16, true, L"pyramid.orv3"},
        {"pyramid defaults", 6, {}, 6, true, L"pyramid.orv3"},
        {"torus", 7, {60, 100}, 4800, true, L"Torus.orv3"},
        {"tube", 8, {20, 40, 40}, 960, true, L"tube.orv3"},
        {"roof", 9, {100, 100, 80}, 8, true, L"roof.orv3"},
        {"wedge", 10, {100, 100, 80}, 8, true, L"wedge.orv3"},
        {"star", 11, {30, 50, 15, 5}, 20, true, L"star.orv3"},
        {"star 30.9 points", 11, {30, 50, 15, 30.9f}, 120, true, L"star.orv3"},
        {"star, equal radii", 12, {40, 40, 15, 6}, 24, true, L"star.orv3"},
        // Inner radius 0: every base facet has two corners at the origin.
        {"star, inner radius 0", 11, {0, 50, 15, 5}, 10, false, L"star.orv3"},
        // Zero sizes never fail for roof and wedge; the degenerate facets drop.
        {"roof without width", 9, {100, 0, 80}, 4, false, L"roof.orv3"},
        {"empty wedge", 10, {0, 0, 0}, 0, false, L"wedge.orv3"},
    };
    for (const Case& c : cases) {
        Built b = Build(c.code, c.p);
        // Stops at the first refused shape, because the checks below would only describe a mesh
        // that was not built.
        ASSERT_TRUE(b.ok) << c.what;
        EXPECT_EQ(b.name, c.name) << c.what;
        EXPECT_EQ(b.mesh.m_Facets.size(), c.facets) << c.what;
        if (!c.closed)
            continue;
        b.mesh.BuildTopology();
        EXPECT_TRUE(EdgesPaired(b.mesh)) << c.what;
        // Pairing alone also holds for a shell turned inside out; the sign of the volume tells the
        // two apart.
        EXPECT_GT(SignedVolume6(b.mesh), 0) << c.what;
    }
}

TEST(BasicShapes, PlacementAndSizeOfTheShapes)
{
    Built cube = Build(1, {10, 20, 30});
    EXPECT_EQ(cube.mesh.m_Box.min, _Point3<double>(0, 0, 0));
    EXPECT_EQ(cube.mesh.m_Box.max, _Point3<double>(10, 20, 30));
    EXPECT_NEAR(cube.mesh.GetVolume(true), 6000, 1e-9);

    Built sphere = Build(2, {50});
    // The size is a diameter, hence the radius of 25 below. A closed sphere mesh with shared
    // vertices has F / 2 + 2 of them: 1280 / 2 + 2 = 642. More would mean unwelded corners.
    EXPECT_EQ(sphere.mesh.m_Vertexes.size(), 642u);
    for (const _Point3<double>& v : sphere.mesh.m_Vertexes)
        ASSERT_NEAR(v.Length(), 25.0, 1e-5);

    // The first prism corner lies on the +x axis; the cylinder has 120 sides.
    Built prism = Build(4, {40, 100, 6});
    EXPECT_NEAR(prism.mesh.m_Box.max.x, 20, 1e-5);
    EXPECT_NEAR(prism.mesh.m_Box.max.z, 100, 1e-9);
    // Six corners at the bottom, six at the top and the two cap centres.
    EXPECT_EQ(prism.mesh.m_Vertexes.size(), 14u);

    Built tube = Build(8, {20, 40, 40});
    // Start values lie outside the possible range so that the first vertex replaces both.
    // Diameters 20 and 40 must come out as radii 10 and 20; a vertex on the axis would pull rmin
    // to 0.
    double rmin = 1e9, rmax = 0;
    for (const _Point3<double>& v : tube.mesh.m_Vertexes) {
        const double r = std::hypot(v.x, v.y);
        rmin = std::min(rmin, r);
        rmax = std::max(rmax, r);
    }
    EXPECT_NEAR(rmin, 10, 1e-5);
    EXPECT_NEAR(rmax, 20, 1e-5);

    // The wedge's back face stands at y = W.
    Built wedge = Build(10, {100, 50, 80});
    size_t top = 0;
    for (const _Point3<double>& v : wedge.mesh.m_Vertexes)
        if (v.z == 80) {
            EXPECT_EQ(v.y, 50);
            ++top;
        }
    // Also keeps the loop from passing without a check when no vertex lies at z = 80.
    EXPECT_EQ(top, 2u);
}

TEST(BasicShapes, EquivalentCallsGiveTheSameMesh)
{
    // Passing no sizes must equal passing the torus defaults, 60 and 100.
    const Built def = Build(7, {});
    const Built torus = Build(7, {60, 100});
    ASSERT_TRUE(def.ok);
    ASSERT_TRUE(torus.ok);
    EXPECT_EQ(torus.mesh.m_Vertexes, def.mesh.m_Vertexes);

    const Built star = Build(11, {20, 45, 10, 7});
    const Built star2 = Build(12, {20, 45, 10, 7});
    EXPECT_EQ(star.mesh.m_Vertexes, star2.mesh.m_Vertexes);
    ASSERT_EQ(star.mesh.m_Facets.size(), star2.mesh.m_Facets.size());
}

TEST(BasicShapes, SideCountBelowThreeIsCorrectedInTheCallersArray)
{
    // Called directly, since the corrected count is written back into this array. 2.7 is below the
    // minimum and becomes 3, which gives 4 * 3 = 12 facets.
    float prism[3] = {40, 100, 2.7f};
    std::wstring name;
    CMesh mesh;
    ASSERT_TRUE(CreateBasicShape(name, 4, prism, mesh));
    EXPECT_EQ(prism[2], 3.0f);
    EXPECT_EQ(mesh.m_Facets.size(), 12u);

    float pyramid[4] = {40, 10, 40, 1};
    // The same mesh is used again: 12 facets afterwards, not 24, show that a successful call
    // replaces the earlier shape.
    ASSERT_TRUE(CreateBasicShape(name, 6, pyramid, mesh));
    EXPECT_EQ(pyramid[3], 3.0f);
    EXPECT_EQ(mesh.m_Facets.size(), 12u);
}

TEST(BasicShapes, RejectedSizesLeaveTheMeshUntouched)
{
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        unsigned code;
        std::vector<float> p;
        const wchar_t* name;  // stored even on failure; empty: name untouched
    };
    // Several sizes sit just outside a limit. Star points are cut to whole numbers before the
    // range 5 to 30 applies, so 4.9 is refused as 4 and 31 is too many, though 30.9 passes above.
    // The side count 1e30 does not fit an int, and converting such a float is undefined in C++, so
    // it has to be refused before any conversion.
    const Case cases[] = {
        {"code 0", 0, {10, 10, 10}, L""},
        {"code 15", 15, {10, 10, 10}, L""},
        {"cube too thin", 1, {10, 0.0009f, 10}, L"cube.orv3"},
        {"sphere too small", 2, {0.00009f}, L"Sphere.orv3"},
        {"cylinder without height", 3, {40, 0}, L"cylinder.orv3"},
        {"prism without diameter", 4, {0, 10, 6}, L"prism.orv3"},
        {"cone without height", 5, {40, 0.0005f}, L"cone.orv3"},
        {"pyramid without base", 6, {0, 10, 40, 4}, L"pyramid.orv3"},
        {"torus inside out", 7, {100, 60}, L"Torus.orv3"},
        {"torus without tube", 7, {50, 50}, L"Torus.orv3"},
        {"tube without hole", 8, {0, 40, 40}, L"tube.orv3"},
        {"tube wall too thin", 8, {40, 40, 40}, L"tube.orv3"},
        {"tube without height", 8, {20, 40, 0}, L"tube.orv3"},
        {"star, 4.9 points", 11, {30, 50, 15, 4.9f}, L"star.orv3"},
        {"star, 31 points", 12, {30, 50, 15, 31}, L"star.orv3"},
        {"star inside out", 11, {50, 30, 15, 5}, L"star.orv3"},
        {"cube NaN", 1, {10, nan, 10}, L"cube.orv3"},
        {"roof infinite", 9, {10, INFINITY, 10}, L"roof.orv3"},
        {"prism, huge side count", 4, {40, 100, 1e9f}, L"prism.orv3"},
        {"pyramid, huge side count", 6, {40, 1, 40, 1e30f}, L"pyramid.orv3"},
    };
    for (const Case& c : cases) {
        std::wstring name = L"";
        CMesh mesh;
        // One triangle is put in beforehand, so that a refused call which clears the mesh or adds
        // to it shows up in the counts below.
        mesh.InitStorage(1);
        const _Point3<double> tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        ASSERT_TRUE(mesh.AddFacet(tri));
        std::vector<float> p = c.p;
        EXPECT_FALSE(CreateBasicShape(name, c.code, p.data(), mesh)) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(mesh.m_Facets.size(), 1u) << c.what;
        EXPECT_EQ(mesh.m_Vertexes.size(), 3u) << c.what;
    }
}
