// MSH files: quantised writer layout, reader results and round trips.
#include <gtest/gtest.h>

#include <cstring>

#include "meshtest_util.h"
#include "savetemp.h"

using namespace meshtest;

namespace {

// Vertex block of a hand-made file: precision 0.001, given width and counts.
std::vector<unsigned char> MshStart(int32_t version, int32_t width, int32_t tiers, int32_t rows, int32_t cols) {
    std::vector<unsigned char> b;
    PutU32(b, uint32_t(version));
    PutF64(b, 0.001);
    PutU32(b, uint32_t(width));
    PutF64(b, 0);
    PutF64(b, 0);
    PutF64(b, 0);
    PutU32(b, uint32_t(tiers));
    PutU32(b, uint32_t(rows));
    PutU32(b, uint32_t(cols));
    return b;
}

// One cell with three vertices and one facet over them, numbers given.
std::vector<unsigned char> OneFacetFile(int32_t version, uint16_t n2) {
    std::vector<unsigned char> b = MshStart(version, 2, 1, 1, 1);
    PutU32(b, 3);
    const uint16_t v[9] = {0, 0, 0, 1000, 0, 0, 0, 1000, 0};
    for (uint16_t x : v) {
        b.push_back(uint8_t(x));
        b.push_back(uint8_t(x >> 8));
    }
    PutU32(b, 1);
    for (uint16_t n : {uint16_t(0), uint16_t(1), n2}) {
        b.push_back(uint8_t(n));
        b.push_back(uint8_t(n >> 8));
    }
    return b;
}

}  // namespace

TEST(MeshMsh, BoxLayout) {
    CMesh m = MakeBox(P3(5, 5, 0), P3(10, 10, 10));
    TempFile f(".msh");
    ASSERT_EQ(m.SaveMesh(f.Path(), 100), 0);
    std::vector<unsigned char> b = ReadBytes(f.Path());
    ASSERT_EQ(b.size(), 180u);
    EXPECT_EQ(GetU32(b, 0), 100u);
    double prec, origin[3];
    std::memcpy(&prec, &b[4], 8);
    EXPECT_EQ(prec, 0.001);
    EXPECT_EQ(GetU32(b, 12), 2u);
    std::memcpy(origin, &b[16], 24);
    EXPECT_EQ(origin[0], 5);
    EXPECT_EQ(origin[1], 5);
    EXPECT_EQ(origin[2], 0);
    EXPECT_EQ(GetU32(b, 40), 1u);
    EXPECT_EQ(GetU32(b, 44), 1u);
    EXPECT_EQ(GetU32(b, 48), 1u);
    EXPECT_EQ(GetU32(b, 52), 8u);
    EXPECT_EQ(GetU32(b, 104), 12u);

    CMesh back;
    ASSERT_EQ(back.ReadMesh(f.Path()), 0);
    EXPECT_EQ(back.m_Facets.size(), 12u);
    EXPECT_EQ(back.m_Vertexes.size(), 8u);
    EXPECT_NEAR(back.GetVolume(true), 1000, 1e-9);
    EXPECT_EQ(back.m_Box, m.m_Box);
    EXPECT_TRUE(back.m_bTopology);
}

TEST(MeshMsh, QuantisationAndCells) {
    // Vertices snap down to the micrometre grid of the box minimum (here at
    // x = -2.0005): 0.0003 and -0.0001 differ in welding cells but share a
    // grid cell, so they come back as one vertex.
    CMesh m;
    m.InitStorage(10);
    P3 a[3] = {P3(-2.0005, 0, 0), P3(0.0003, 0, 0), P3(0, 2, 1.0004)};
    P3 c[3] = {P3(-0.0001, 0, 0), P3(1, -1, 0), P3(0, 2, 1.0004)};
    m.AddFacet(a);
    m.AddFacet(c);
    ASSERT_EQ(m.m_Vertexes.size(), 5u);
    TempFile f(".msh");
    ASSERT_EQ(m.SaveMesh(f.Path(), 100), 0);
    CMesh back;
    ASSERT_EQ(back.ReadMesh(f.Path()), 0);
    EXPECT_EQ(back.m_Vertexes.size(), 4u);
    EXPECT_NEAR(back.m_Box.max.z, 1.000, 1e-12);

    // An extent of exactly 65.536 mm takes two cells; the far face sits in
    // the second at local value 0.
    CVertexGroup g;
    _BoundBox3 box(P3(0, 0, 0), P3(65.536, 1, 1));
    g.SetBoxPrecision(box, 0.001);
    EXPECT_EQ(g.m_nTotalCol, 2);
    EXPECT_EQ(g.m_nTotalRow, 1);
    g.AddVertex(0, P3(65.536, 0, 0));
    ASSERT_EQ(g.m_Cells[1].size(), 1u);
    EXPECT_EQ(g.m_Cells[1][0].x, 0);
}

TEST(MeshMsh, FacetNumberWidthFollowsVertexCount) {
    // One cell, one facet, many unreferenced vertices: the file size shows
    // the width of the facet numbers.
    for (auto [count, width] : {std::pair<size_t, size_t>{65534, 2}, {65535, 3}}) {
        CMesh m;
        m.InitStorage(10);
        P3 t[3] = {P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 1)};
        m.AddFacet(t);
        while (m.m_Vertexes.size() < count) m.m_Vertexes.push_back(P3(0.5, 0.5, 0.5));
        TempFile f(".msh");
        ASSERT_EQ(m.SaveMesh(f.Path(), 100), 0);
        EXPECT_EQ(ReadBytes(f.Path()).size(), 4 + 48 + 4 + count * 6 + 4 + 3 * width) << count;
        CMesh back;
        EXPECT_EQ(back.ReadMesh(f.Path()), 0);
        EXPECT_EQ(back.m_Facets.size(), 1u);
    }
}

TEST(MeshMsh, ReaderResults) {
    std::vector<unsigned char> cut = OneFacetFile(100, 2);
    cut.resize(cut.size() - 3);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int expect;
    } cases[] = {
        {"valid", OneFacetFile(100, 2), 0},
        {"version 101", OneFacetFile(101, 2), -2},
        {"cut inside the facet block", cut, -1},
        {"facet number past the vertices", OneFacetFile(100, 3), -1},
        {"degenerate only", OneFacetFile(100, 1), -1},
        {"width 4", MshStart(100, 4, 1, 1, 1), -1},
        {"a million cells per axis", MshStart(100, 2, 1000000, 1000000, 1000000), -1},
        {"negative cells", MshStart(100, 2, -1, 1, 1), -1},
        {"empty", {}, -1},
    };
    for (const Case& c : cases) {
        TempFile f(".msh");
        WriteBytes(f.Path(), c.bytes);
        CMesh m;
        EXPECT_EQ(m.ReadMesh(f.Path()), c.expect) << c.name;
    }
    // Per-cell and facet counts beyond what the file holds.
    std::vector<unsigned char> hugeCell = MshStart(100, 2, 1, 1, 1);
    PutU32(hugeCell, 0x7fffffff);
    std::vector<unsigned char> hugeFacets = OneFacetFile(100, 2);
    hugeFacets[hugeFacets.size() - 10] = 0xff;  // F becomes 255
    for (const auto& bytes : {hugeCell, hugeFacets}) {
        TempFile f(".msh");
        WriteBytes(f.Path(), bytes);
        CMesh m;
        EXPECT_EQ(m.ReadMesh(f.Path()), -1);
    }
    CMesh missing;
    EXPECT_EQ(missing.ReadMesh("/nonexistent/x.msh"), -1);
}

TEST(MeshMsh, FlatMeshIsNotWritten) {
    CMesh flat;
    flat.InitStorage(10);
    P3 t[3] = {P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0)};
    flat.AddFacet(t);
    TempFile f(".msh");
    EXPECT_EQ(flat.SaveMesh(f.Path(), 100), -1);
    EXPECT_FALSE(FileExists(f.Path()));
    EXPECT_FALSE(orvtest::HasSaveTemporary(f.Path()));
    CMesh empty;
    EXPECT_EQ(empty.SaveMesh(f.Path(), 100), -1);
    CMesh nan = MakeBox(P3(0, 0, 0), P3(1, 1, 1));
    nan.m_Vertexes.push_back(P3(NAN, 0, 0));
    EXPECT_EQ(nan.SaveMesh(f.Path(), 100), -1);
    EXPECT_FALSE(FileExists(f.Path()));
}
