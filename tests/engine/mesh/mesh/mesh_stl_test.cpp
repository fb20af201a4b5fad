// STL reading (ASCII and binary) and binary writing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "meshtest_util.h"
#include "savetemp.h"

using namespace meshtest;

namespace {

// A binary STL of n small triangles with the given header text, declared
// count and trailing bytes.
std::vector<unsigned char> BinaryStl(int n, const char* header, int64_t declared = -1, int trailing = 0) {
    std::vector<unsigned char> b(80, 0);
    std::memcpy(b.data(), header, std::min<size_t>(std::strlen(header), 80));
    // A negative declared count means the true one, n; other values let a test make the header
    // disagree with the records.
    PutU32(b, uint32_t(declared < 0 ? n : declared));
    for (int i = 0; i < n; ++i) {
        // Facet i has the normal (0, 0, 1) and the corners (i, 0, 0), (i+1, 0, 0), (i, 1, 0). With
        // the two attribute bytes pushed below, a record is 50 bytes.
        const float v[12] = {0, 0, 1, float(i), 0, 0, float(i) + 1, 0, 0, float(i), 1, 0};
        for (float f : v) PutF32(b, f);
        b.push_back(0);
        b.push_back(0);
    }
    b.insert(b.end(), size_t(trailing), 0x20);
    return b;
}

// Two vertices are relied on by the tests below: 0.1 has no exact float value, which shows the
// precision of the reader, and (1, 2, 3) is the corner looked for after scaling. The tab checks
// that indentation may vary.
const char* kAsciiTri =
    "solid t\n"
    " facet normal 0 0 1\n"
    "  outer loop\n"
    "   vertex 0.1 0 0\n"
    "   vertex 1 2 3\n"
    "\tvertex 0 1 0\n"
    "  endloop\n"
    " endfacet\n"
    "endsolid t\n";

}  // namespace

TEST(MeshStl, WriterLayoutOfOneFacet) {
    CMesh m;
    m.InitStorage(10);
    P3 tri[3] = {P3(0, 0, 0), P3(2, 0, 0), P3(0, 2, 0)};
    ASSERT_TRUE(m.AddFacet(tri));
    TempFile f(".stl");
    ASSERT_EQ(m.SaveSTL(f.Path()), 0);
    std::vector<unsigned char> b = ReadBytes(f.Path());
    // 80 header bytes + 4 count bytes + one record of 50.
    ASSERT_EQ(b.size(), 134u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 9), "3D Solids");
    for (int i = 9; i < 80; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(GetU32(b, 80), 1u);
    float n[3];
    std::memcpy(n, &b[84], 12);
    // The corners run counterclockwise seen from +z. Their cross product is (0, 0, 4), so a normal
    // that was not scaled to unit length would fail here.
    EXPECT_EQ(n[2], 1.0f);  // unit normal
    EXPECT_EQ(b[132], 0);
    EXPECT_EQ(b[133], 0);
    EXPECT_FALSE(orvtest::HasSaveTemporary(f.Path()));
}

TEST(MeshStl, BinaryReaderResults) {
    // NaN in the first of two facets: that facet is dropped.
    std::vector<unsigned char> nan = BinaryStl(2, "x");
    const float qnan = NAN;
    // Skips the 84 bytes before the records and the 12-byte normal, which puts the NaN in x of the
    // first corner.
    std::memcpy(&nan[84 + 12], &qnan, 4);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int expect;
        size_t facets;
    } cases[] = {
        {"NaN coordinate", nan, 0, 1},
        {"49 trailing bytes", BinaryStl(10, "3D Solids", -1, 49), 0, 10},
        {"50 trailing bytes", BinaryStl(10, "3D Solids", -1, 50), -4, 0},
        {"header starting with solid", BinaryStl(10, "solid cube"), 0, 10},
        {"count 0, 84 bytes", BinaryStl(0, "x"), -1, 0},
        {"count above the records", BinaryStl(10, "x", 11), -4, 0},
        {"huge count", BinaryStl(2, "x", 0x7fffffff), -4, 0},
        {"empty file", {}, -1, 0},
    };
    for (const Case& c : cases) {
        TempFile f(".stl");
        WriteBytes(f.Path(), c.bytes);
        CMesh m;
        EXPECT_EQ(m.LoadSTL(f.Path()), c.expect) << c.name;
        EXPECT_EQ(m.m_Facets.size(), c.facets) << c.name;
        if (c.expect == 0) {
            EXPECT_TRUE(m.m_bTopology) << c.name;
            // The vertex map must be empty again once a load has succeeded.
            EXPECT_TRUE(m.m_VertexMap.empty()) << c.name;
        }
    }
    // Short header and short count through the binary reader itself.
    TempFile f(".stl");
    std::vector<unsigned char> b = BinaryStl(1, "x");
    // 50 bytes end inside the header and give -2; the 82 bytes below hold the whole header but
    // only half of the count, and give -3.
    WriteBytes(f.Path(), std::vector<unsigned char>(b.begin(), b.begin() + 50));
    CMesh m1;
    EXPECT_EQ(m1.LoadSTL_Binary(f.Path()), -2);
    WriteBytes(f.Path(), std::vector<unsigned char>(b.begin(), b.begin() + 82));
    CMesh m2;
    EXPECT_EQ(m2.LoadSTL_Binary(f.Path()), -3);
    CMesh m3;
    EXPECT_EQ(m3.LoadSTL("/nonexistent/dir/x.stl"), -1);
    EXPECT_FALSE(IsSTL_ASCII("/nonexistent/dir/x.stl"));
}

TEST(MeshStl, AsciiReader) {
    TempFile f(".stl");
    WriteBytes(f.Path(), std::vector<unsigned char>(kAsciiTri, kAsciiTri + std::strlen(kAsciiTri)));
    EXPECT_TRUE(IsSTL_ASCII(f.Path()));
    CMesh m;
    ASSERT_EQ(m.LoadSTL(f.Path()), 0);
    ASSERT_EQ(m.m_Facets.size(), 1u);
    bool found = false;
    // This is 0.1 rounded to float and widened again. The exact comparison shows that text
    // coordinates pass through float, as binary ones do.
    for (const P3& p : m.m_Vertexes) found |= (p.x == 0.10000000149011612);
    EXPECT_TRUE(found);

    // Text without vertex lines, and text whose examined half holds UTF-8
    // (taken as binary, then the size does not match).
    const std::string noVerts = "solid empty\nendsolid empty\n";
    // The letter after \x9f is written as \x65 because a plain e would be read as another digit of
    // the hex escape.
    std::string utf8 = std::string(kAsciiTri) + "endsolid Gr\xc3\xb6\xc3\x9f\x65 \xe2\x82\xac\n";
    struct Case {
        std::string text;
        int expect;
    } cases[] = {{noVerts, -1}, {utf8, -4}};
    for (const Case& c : cases) {
        WriteBytes(f.Path(), std::vector<unsigned char>(c.text.begin(), c.text.end()));
        CMesh m2;
        EXPECT_EQ(m2.LoadSTL(f.Path()), c.expect);
    }
}

TEST(MeshStl, LoadScaleAppliesToBothReaders) {
    // A triangle with one corner at (1, 2, 3), in both forms.
    std::vector<unsigned char> bin(80, 0);
    PutU32(bin, 1);
    const float v[12] = {0, 0, 1, 1, 2, 3, 0, 0, 0, 0, 1, 0};
    for (float x : v) PutF32(bin, x);
    bin.push_back(0);
    bin.push_back(0);
    std::vector<unsigned char> text(kAsciiTri, kAsciiTri + std::strlen(kAsciiTri));
    for (const auto& bytes : {bin, text}) {
        TempFile f(".stl");
        WriteBytes(f.Path(), bytes);
        CMesh m;
        // The scale has to be set before loading, since it is applied to the coordinates as they
        // are read.
        m.m_dLoadScale = 25.4;
        ASSERT_EQ(m.LoadSTL(f.Path()), 0);
        bool found = false;
        // x and y are compared exactly, which needs the product to be formed in double: 25.4
        // doubled is exactly the double 50.8. Three times 25.4 may be rounded, so z gets a
        // tolerance.
        for (const P3& p : m.m_Vertexes)
            found |= (p.x == 25.4 && p.y == 50.8 && std::fabs(p.z - 76.2) < 1e-12);
        EXPECT_TRUE(found);
    }
}

TEST(MeshStl, RoundTripAndFailedSave) {
    CMesh box = MakeBox(P3(1, 2, 3), P3(10, 10, 10));
    TempFile f(".stl");
    ASSERT_EQ(box.SaveSTL(f.Path()), 0);
    CMesh back;
    ASSERT_EQ(back.LoadSTL(f.Path()), 0);
    EXPECT_EQ(back.m_Facets.size(), 12u);
    // The file stores three separate corners per facet, 36 in all; the reader has to merge them
    // back into 8 vertices.
    EXPECT_EQ(back.m_Vertexes.size(), 8u);
    EXPECT_NEAR(back.GetVolume(true), 1000, 1e-6);
    // Exact equality is possible because the box corners are small integers, which float holds
    // without loss.
    EXPECT_EQ(back.m_Box, box.m_Box);
    ExpectSymmetricLinks(back);

    EXPECT_EQ(box.SaveSTL("/nonexistent/dir/x.stl"), -1);
    // The target is a directory: the data is written, but it cannot replace
    // the target, so the save fails and leaves no temporary file.
    TempFile dir("");
    ASSERT_EQ(mkdir(dir.Path().c_str(), 0755), 0);
    EXPECT_EQ(box.SaveSTL(dir.Path()), -1);
    EXPECT_FALSE(orvtest::HasSaveTemporary(dir.Path()));
    rmdir(dir.Path().c_str());
}
