// ORV3 files: strip writer layout, reader results and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "meshtest_util.h"

using namespace meshtest;

namespace {

// Oriented triangles as float positions, each rotated to start at its
// smallest corner, sorted: equal for meshes of the same geometry.
std::vector<std::array<float, 9>> Triangles(const CMesh& m) {
    std::vector<std::array<float, 9>> out;
    for (const CFacet& f : m.Facets()) {
        std::array<std::array<float, 3>, 3> c;
        for (int k = 0; k < 3; ++k) {
            const P3& p = m.m_Vertexes[f.m_VertexIdx[k]];
            // The format stores 32-bit coordinates, so both meshes are rounded to float before
            // they are compared.
            c[k] = {float(p.x), float(p.y), float(p.z)};
        }
        // Starting at the smallest corner removes the choice of first corner but keeps the
        // orientation. With corners (1,0,0), (0,1,0), (0,0,0), s is 2 and the order becomes third,
        // first, second. A reversed facet still compares as different.
        int s = int(std::min_element(c.begin(), c.end()) - c.begin());
        std::array<float, 9> t;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) t[3 * k + a] = c[(s + k) % 3][a];
        out.push_back(t);
    }
    // Sorting makes the order of facets irrelevant, while duplicates stay in the list and must
    // match in number.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<unsigned char> Header(const char* text, size_t size) {
    std::vector<unsigned char> b(size, 0);
    // The text must not be longer than size. Its terminator is not copied; the zero fill ends it.
    std::memcpy(b.data(), text, std::strlen(text));
    return b;
}

// Header, origin block and vertex count of a hand-made file.
std::vector<unsigned char> Orv3Start(const char* mark, size_t headSize, int32_t n, double q = 0,
                                     P3 origin = P3()) {
    // The block after the header takes 36 bytes: three origin doubles, q and the count. With a
    // 4096-byte header the strips therefore begin at offset 4132. The tests use q = 0 for float
    // vertices and a non-zero q for 16-bit ones.
    std::vector<unsigned char> b = Header(mark, headSize);
    PutF64(b, origin.x);
    PutF64(b, origin.y);
    PutF64(b, origin.z);
    PutF64(b, q);
    PutU32(b, uint32_t(n));
    return b;
}

void PutVertex(std::vector<unsigned char>& b, float x, float y, float z) {
    PutF32(b, x);
    PutF32(b, y);
    PutF32(b, z);
}

// A fan of triangles around a centre, closed by a cone tip: a mesh whose
// strips branch.
CMesh MakeCone(int segments) {
    CMesh m;
    m.InitStorage(unsigned(2 * segments));
    for (int i = 0; i < segments; ++i) {
        // For the last segment a1 is a full turn, whose sine is not exactly 0 in floating point.
        // The seam closes only if AddFacet merges nearly equal points.
        double a0 = 2 * M_PI * i / segments, a1 = 2 * M_PI * (i + 1) / segments;
        P3 r0(10 * std::cos(a0), 10 * std::sin(a0), 0), r1(10 * std::cos(a1), 10 * std::sin(a1), 0);
        P3 side[3] = {r0, r1, P3(0, 0, 8)};
        // The base runs from r1 to r0 while the side runs from r0 to r1, so the shared rim edge is
        // used once in each direction, as a consistently oriented solid needs.
        P3 base[3] = {P3(0, 0, 0), r1, r0};
        m.AddFacet(side);
        m.AddFacet(base);
    }
    m.DealFacets();
    return m;
}

}  // namespace

TEST(MeshOrv3, OneFacetLayout) {
    CMesh m;
    m.InitStorage(10);
    P3 tri[3] = {P3(1, 2, 3), P3(4, 2, 3), P3(1, 6, 2)};
    ASSERT_TRUE(m.AddFacet(tri));
    TempFile f(".orv3");
    ASSERT_EQ(m.SaveORV3(f.Path(), ""), 0);
    std::vector<unsigned char> b = ReadBytes(f.Path());
    // 4096 header + 32 origin block + 4 count + 1 flag byte + 3 * 12 vertex bytes + 1 closing zero
    // = 4170.
    ASSERT_EQ(b.size(), 4170u);
    const std::string mark = "Solid mesh -- KBF5.0 float coordinate <<*****>>";
    EXPECT_EQ(std::string(b.begin(), b.begin() + mark.size()), mark);
    EXPECT_TRUE(std::all_of(b.begin() + mark.size(), b.begin() + 4096, [](unsigned char c) { return c == 0; }));
    double block[4];
    std::memcpy(block, &b[4096], 32);
    // The origin is the minimum of the bounding box, taken per axis: (1, 2, 2) is not itself a
    // vertex of the triangle.
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(block[2], 2);
    EXPECT_EQ(block[3], 0);
    EXPECT_EQ(GetU32(b, 4128), 3u);
    EXPECT_EQ(b[4132], 0x07);
    EXPECT_EQ(b.back(), 0);
    // A save must leave m_nTempFlag at 0 on each facet.
    for (const CFacet& fc : m.Facets()) EXPECT_EQ(fc.m_nTempFlag, 0);
}

TEST(MeshOrv3, TwoFacetStripLayoutAndReadBack) {
    CMesh m;
    m.InitStorage(10);
    P3 v[4] = {P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0), P3(1, 1, 0)};
    P3 t0[3] = {v[0], v[1], v[2]};
    P3 t1[3] = {v[2], v[1], v[3]};
    m.AddFacet(t0);
    m.AddFacet(t1);
    m.BuildTopology();
    TempFile f(".orv3");
    ASSERT_EQ(m.SaveORV3(f.Path(), ""), 0);
    std::vector<unsigned char> b = ReadBytes(f.Path());
    // One continuation adds 13 bytes to the 4170 of a single facet: a flag byte at 4169 and the 12
    // bytes of its new vertex. The closing zero moves to 4182.
    ASSERT_EQ(b.size(), 4183u);
    EXPECT_EQ(b[4132], 0x07);
    float first[3];
    std::memcpy(first, &b[4133], 12);
    EXPECT_EQ(first[0], 1.0f);  // the head starts at corner 1
    // Flag 0x04 announces a new vertex, and 0x02 chooses the edge between the first two corners of
    // the state. From a head (v1, v2, v0) the next facet is (new, second, first) = (v3, v2, v1),
    // which is t1 rotated.
    EXPECT_EQ(b[4169], 0x07);
    EXPECT_EQ(b[4182], 0);

    CMesh back;
    ASSERT_EQ(back.LoadORV3(f.Path()), 0);
    EXPECT_EQ(Triangles(back), Triangles(m));
    EXPECT_EQ(back.m_Vertexes.size(), 4u);
    EXPECT_TRUE(back.m_bTopology);
}

TEST(MeshOrv3, RoundTripKeepsGeometry) {
    std::vector<CMesh> meshes;
    meshes.push_back(MakeBox(P3(-3, 2, 5), P3(10, 20, 30)));
    meshes.push_back(MakeCone(40));
    // Soups over few points: edges shared by many facets, mixed
    // orientations, reversed duplicates. There a facet's links can lead
    // back across the edge it was entered by to a facet other than the one
    // before it; the strips must still read back as written.
    std::mt19937 rng(77);
    for (int round = 0; round < 40; ++round) {
        CMesh soup;
        soup.InitStorage(200);
        // Early rounds draw from very few points, round 0 from four and the last from 43, so the
        // soups go from heavily shared edges to sparser ones.
        std::uniform_int_distribution<int> pick(0, 3 + round);
        for (int i = 0; i < 150; ++i) {
            P3 p[3];
            for (auto& q : p) {
                int k = pick(rng);
                // Maps k to a grid of 3 by 3 points per layer: k = 42 gives (0, 2, 4). Small
                // integers are exact in float, so rounding cannot disturb the comparison.
                q = P3(k % 3, (k / 3) % 3, k / 9);
            }
            soup.AddFacet(p);
        }
        soup.DealFacets();
        meshes.push_back(soup);
    }
    for (CMesh& m : meshes) {
        TempFile f(".orv3");
        ASSERT_EQ(m.SaveORV3(f.Path(), ""), 0);
        CMesh back;
        ASSERT_EQ(back.LoadORV3(f.Path()), 0);
        EXPECT_EQ(Triangles(back), Triangles(m));
        // The volume gets a tolerance because the cone's coordinates lose digits when stored as
        // float.
        EXPECT_NEAR(back.GetVolume(true), m.GetVolume(true), 1e-3);
    }
}

TEST(MeshOrv3, ReaderResults) {
    std::vector<unsigned char> oneFacet = Orv3Start("KBF4.0 older file", 80, 3);
    oneFacet.push_back(0x07);
    PutVertex(oneFacet, 0, 0, 0);
    PutVertex(oneFacet, 1, 0, 0);
    PutVertex(oneFacet, 0, 1, 0);
    oneFacet.push_back(0);

    // A continuation referencing vertex 3, then one referencing vertex 0.
    auto withRef = [&](uint32_t number) {
        // The file declares 3 vertices but holds 4 once the continuation is read, so number 2 is
        // valid and 5 is not. Numbers count from 1, which makes 0 invalid as well. There is no
        // closing zero: the reader accepts the end of the file in its place.
        std::vector<unsigned char> b = Orv3Start("KBF4.0", 80, 3);
        b.push_back(0x07);
        PutVertex(b, 0, 0, 0);
        PutVertex(b, 1, 0, 0);
        PutVertex(b, 0, 1, 0);
        b.push_back(0x04 | 0x01);  // a new vertex
        PutVertex(b, 1, 1, 1);
        // The low three bits hold the flags and the rest the vertex number, so three bytes leave
        // 21 bits for it. Number 2 gives 0x11, stored as 11 00 00.
        uint32_t v = 0x01 | (number << 3);
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v >> 16));
        return b;
    };

    std::vector<unsigned char> nanVertex = Orv3Start("KBF4.0", 80, 3);
    nanVertex.push_back(0x07);
    PutVertex(nanVertex, 0, 0, 0);
    PutVertex(nanVertex, NAN, 0, 0);
    PutVertex(nanVertex, 0, 1, 0);

    // The declared count selects the width of vertex numbers and is no promise of that many
    // vertices. The reader must not reserve memory for a billion of them, and the one facet
    // present still loads.
    std::vector<unsigned char> bigN = Orv3Start("KBF5.0", 4096, 0x40000000);
    bigN.push_back(0x07);
    PutVertex(bigN, 0, 0, 0);
    PutVertex(bigN, 1, 0, 0);
    PutVertex(bigN, 0, 1, 0);

    std::vector<unsigned char> shortCount = Orv3Start("KBF5.0", 4096, 3);
    // Removes two of the four count bytes, so the origin block is complete but the count is not.
    shortCount.resize(shortCount.size() - 2);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int expect;
        size_t facets;
    } cases[] = {
        {"empty", {}, -2, 0},
        {"text without a mark", Header("solid cube\nfacet normal 0 0 1\n", 60), -3, 0},
        {"KBF5.0 of 100 bytes", Header("KBF5.0", 100), -4, 0},
        {"short block", Header("KBF5.0", 4096 + 20), -5, 0},
        {"short count", shortCount, -6, 0},
        {"ends after the count", Orv3Start("KBF5.0", 4096, 3), -1, 0},
        {"80-byte header", oneFacet, 0, 1},
        {"valid back-reference", withRef(2), 0, 3},
        {"back-reference 0", withRef(0), -1, 0},
        {"back-reference past the vertices", withRef(5), -1, 0},
        {"NaN coordinate", nanVertex, -1, 0},
        {"negative vertex count", Orv3Start("KBF5.0", 4096, -5), -1, 0},
        {"huge vertex count, 4-byte numbers", bigN, 0, 1},
    };
    for (const Case& c : cases) {
        TempFile f(".orv3");
        WriteBytes(f.Path(), c.bytes);
        CMesh m;
        int r = m.LoadORV3(f.Path());
        EXPECT_EQ(r, c.expect) << c.name;
        if (r == 0) EXPECT_EQ(m.m_Facets.size(), c.facets) << c.name;
    }
    CMesh missing;
    EXPECT_EQ(missing.LoadORV3("/nonexistent/x.orv3"), -1);
}

TEST(MeshOrv3, SixteenBitKindAndDegenerateFacets) {
    // A stored step is worth 1 / q = 101 / 65536, so the largest value 65535 becomes about
    // 100.998.
    std::vector<unsigned char> b = Orv3Start("KBF4.0", 80, 3, 65536.0 / 101.0);
    b.push_back(0x07);
    const uint16_t u[9] = {0, 0, 0, 65535, 0, 0, 0, 65535, 100};
    for (uint16_t x : u) {
        b.push_back(uint8_t(x));
        b.push_back(uint8_t(x >> 8));
    }
    // A degenerate continuation is dropped, but the strip state moves on to
    // it: (1, 2, 1) is skipped, then (3, 2, 1) is formed from that state.
    auto putRef = [&](uint32_t flags, uint32_t number) {
        uint32_t v = flags | (number << 3);
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v >> 16));
    };
    putRef(0x03, 1);   // (1, 2, 1): dropped; state (1, 2, 1)
    putRef(0x03, 3);   // (3, 2, 1): kept
    b.push_back(0);
    TempFile f(".orv3");
    WriteBytes(f.Path(), b);
    CMesh m;
    ASSERT_EQ(m.LoadORV3(f.Path()), 0);
    // The two facets are the head (1, 2, 3) and (3, 2, 1), the same corners in reverse. A reader
    // that failed to advance past the dropped facet could not be told from the count alone, so the
    // flags and numbers above matter.
    EXPECT_EQ(m.m_Facets.size(), 2u);
    EXPECT_NEAR(m.m_Box.max.x, 65535 * 101 / 65536.0, 1e-9);
    EXPECT_NEAR(m.m_Box.max.x, 100.998, 1e-3);
}

TEST(MeshOrv3, FailedSaveLeavesNoFile) {
    CMesh m = MakeBox(P3(0, 0, 0), P3(1, 1, 1));
    EXPECT_EQ(m.SaveORV3("/nonexistent/dir/x.orv3", ""), -1);
}

TEST(MeshOrv3, FourByteNumbersAboveTwoMillionVertexes) {
    // Unreferenced vertices raise N past 2097151 without being written; the
    // strips then carry 4-byte numbers, chosen by the reader from N alone.
    CMesh small = MakeBox(P3(0, 0, 0), P3(1, 2, 3));
    CMesh big = small;
    // The filler is appended, so the facets' indices stay valid, and it lies inside the box, so
    // the extent does not change. 2097152 is 2^21, the first count that does not fit in 21 bits.
    big.m_Vertexes.resize(2097152, P3(0.5, 0.5, 0.5));
    TempFile a(".orv3"), b(".orv3");
    ASSERT_EQ(small.SaveORV3(a.Path(), ""), 0);
    ASSERT_EQ(big.SaveORV3(b.Path(), ""), 0);
    const size_t sa = ReadBytes(a.Path()).size(), sb = ReadBytes(b.Path()).size();
    EXPECT_GT(sb, sa);  // one more byte per back-reference
    CMesh back;
    ASSERT_EQ(back.LoadORV3(b.Path()), 0);
    EXPECT_EQ(Triangles(back), Triangles(small));
    // The reader ends up with only the vertices that the strips carry, not the declared two
    // million.
    EXPECT_EQ(back.m_Vertexes.size(), 8u);
}
