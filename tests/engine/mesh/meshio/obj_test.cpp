/*
 * Feeds small OBJ texts to the parser and to the whole file reader, and compares the outcome with
 * results worked out by hand. The ObjParse tests parse from memory and look at the raw lists in
 * ObjRW, where face indices are still the numbers written in the text. The ObjFile tests write a
 * real file into a scratch directory, run ReadObjFile on it and look at the CMesh, where indices
 * have been resolved and collapsed facets are gone. There they expect 0 for a model with at least
 * one usable face and -1 otherwise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mesh/ObjRW.h"
#include "mesh/cmesh.h"

namespace fs = std::filesystem;

namespace {

ObjRW ParseText(const std::string& text)
{
    ObjRW obj;
    // The mode "r" only reads, which is what makes casting the const away acceptable. The stream
    // ends at text.size(), so a text without a final line end really tests that case.
    FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_NE(fp, nullptr);
    if (fp) {
        EXPECT_TRUE(obj.Parse(fp));
        std::fclose(fp);
    }
    return obj;
}

class ObjFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together give each running test its own directory, so tearing
        // one down cannot remove another's files.
        m_dir = fs::temp_directory_path() /
                ("orv_obj_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path p = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is returned. Binary mode keeps "\r\n" and arbitrary bytes as given.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    fs::path m_dir;
};

// A unit cube of eight vertices and six quads, outward winding.
const char* kCubeObj =
    "# cube\n"
    "o cube\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vn 0 0 1\n"
    "vt 0.5 0.5\n"
    "g sides\n"
    "s off\n"
    "f 1 4 3 2\n"
    "f 5 6 7 8\n"
    "f 1 2 6 5\n"
    "f 2 3 7 6\n"
    "f 3 4 8 7\n"
    "f 4 1 5 8\n";

// True when no edge lacks a neighbour, which also holds for a mesh without facets; check the facet
// count first.
bool Closed(const CMesh& m)
{
    for (const CFacet& f : m.m_Facets)
        for (int e = 0; e < 3; ++e)
            if (f.m_NeighborIdx[e] < 0)
                return false;
    return true;
}

}  // namespace

TEST(ObjParse, FaceLinesTriangulateAsAFanAndRejectMalformedCorners)
{
    struct Case {
        const char* line;
        std::vector<int> v;  // resulting vertex indices, three per triangle
    };
    // A face of n corners gives n - 2 triangles that all start at its first corner: 1 2 3 4 5
    // gives 1 2 3, 1 3 4 and 1 4 5. No vertices are defined here, so the parser must store the
    // indices without resolving them, negative ones included. In the line with "5/6" the 5 is lost
    // but the 6 still counts as a corner.
    const Case cases[] = {
        {"f 1 2 3\n", {1, 2, 3}},
        {"f 1 2 3", {1, 2, 3}},  // last line without its line end
        {"f 1 2 3\r\n", {1, 2, 3}},
        {"fo 1 2 3\n", {1, 2, 3}},
        {"f\t1  2\t 3   \n", {1, 2, 3}},
        {"f 1 2 3 4 5\n", {1, 2, 3, 1, 3, 4, 1, 4, 5}},
        {"f 1/1 2/2 3/3\n", {1, 2, 3}},
        {"f 1//1 2//2 3//3\n", {1, 2, 3}},
        {"f 1/1/1 2/2/2 3/3/3\n", {1, 2, 3}},
        {"f -1 -2 -3\n", {-1, -2, -3}},
        {"f +1 2 3\n", {1, 2, 3}},
        // A malformed corner after the fourth is passed over.
        {"f 1 2 3 4 5/6 7\n", {1, 2, 3, 1, 3, 4, 1, 4, 6, 1, 6, 7}},
        // Reading stops at a token that is not a number.
        {"f 1 2 3 4 x 5\n", {1, 2, 3, 1, 3, 4}},
        // Ignored lines.
        {"f 1 2\n", {}},
        {"f 1\n", {}},
        {"f\n", {}},
        {"F 1 2 3\n", {}},
        {"f1 2 3\n", {}},
        {"f 1/1 2//2 3/3\n", {}},  // forms mixed
        {"f 1 2 3 4/5 6\n", {}},   // fourth corner malformed
        {"f 1 2 3 # note\n", {}},
        {"f 1 2 x\n", {}},
        {"f 1 2 99999999999\n", {}},  // beyond int
        {"# f 1 2 3\n", {}},
        {"   # f 1 2 3\n", {}},
    };
    for (const Case& c : cases) {
        const ObjRW obj = ParseText(c.line);
        EXPECT_EQ(obj.objFaceVertexIdx, c.v) << c.line;
    }

    // Texture and normal indices follow their vertex indices corner by corner.
    ObjRW both = ParseText("f 1/4/7 2/5/8 3/6/9 10/11/12\n");
    // The fan repeats the first and third corners in all three lists, so entry i of each list
    // belongs to the same corner. When a form has no texture index, that list stays empty instead
    // of being padded.
    EXPECT_EQ(both.objFaceVertexIdx, (std::vector<int>{1, 2, 3, 1, 3, 10}));
    EXPECT_EQ(both.objFaceTexIdx, (std::vector<int>{4, 5, 6, 4, 6, 11}));
    EXPECT_EQ(both.objFaceNormalIdx, (std::vector<int>{7, 8, 9, 7, 9, 12}));
    ObjRW vn = ParseText("f 1//4 2//5 3//6\n");
    EXPECT_TRUE(vn.objFaceTexIdx.empty());
    EXPECT_EQ(vn.objFaceNormalIdx, (std::vector<int>{4, 5, 6}));
}

TEST(ObjParse, OtherLinesAreAcceptedOnlyInTheirExactForm)
{
    const ObjRW obj = ParseText(
        "v 1 2 3\n"
        "v 1 2 3 4\n"          // a w value: ignored
        "v 1 2\n"              // too few
        "v 4 5 6 # note\n"     // trailing text
        "v1 2 3\n"             // unknown keyword
        "v nan 0 0\n"          // not a number
        "v 1e999 0 0\n"        // out of range
        "  v\t-1.5e1 +.5 7.\r\n"
        "vt 0.5 0.5\n"
        "vt 0.5 0.5 0\n"
        "vt 0.5 0.5 0.25\n"
        "vt 0.5\n"
        "vn 0 0 1\n"
        "vn 0 0\n"
        "g\n"
        "g part\n"
        "g a b\n"
        "s off\n"
        "s 4\n"
        "s 4x\n"
        "s\n"
        "o body\n"
        "o two names\n"
        "mtllib m.mtl\n"
        "usemtl red\n"
        "usemtl\n");

    // Only the first and the last "v" line count. A rejected line takes no vertex number, and the
    // box below is built from these two points alone.
    ASSERT_EQ(obj.GetGeometricVertexNum(), 2u);
    EXPECT_EQ(obj.objVertices[0], _Point3<double>(1, 2, 3));
    EXPECT_EQ(obj.objVertices[1], _Point3<double>(-15, 0.5, 7));
    EXPECT_EQ(obj.objBox.min, _Point3<double>(-15, 0.5, 3));
    EXPECT_EQ(obj.objBox.max, _Point3<double>(1, 2, 7));

    ASSERT_EQ(obj.GetTextureVertexNum(), 3u);
    EXPECT_EQ(obj.objTexPnts[0].w, -1);
    EXPECT_FALSE(obj.objTexPnts[0].has_w);
    // An explicit third value of 0 is reported just like a missing one: w is -1 and has_w is
    // false. Only the 0.25 line sets has_w.
    EXPECT_EQ(obj.objTexPnts[1].w, -1);
    EXPECT_FALSE(obj.objTexPnts[1].has_w);
    EXPECT_EQ(obj.objTexPnts[2].w, 0.25);
    EXPECT_TRUE(obj.objTexPnts[2].has_w);

    EXPECT_EQ(obj.GetVertexNormalNum(), 1u);
    EXPECT_EQ(obj.objgroupnames, (std::vector<std::string>{"default", "part"}));
    EXPECT_EQ(obj.GetGroupNamesNum(), 2u);
    // "s 4x" and the bare "s" add no entry, just as "g a b", "o two names" and the bare "usemtl"
    // add none to their lists.
    EXPECT_EQ(obj.objsmoothgroup, (std::vector<int>{0, 4}));
    EXPECT_EQ(obj.GetSmoothGroupsNum(), 2u);
    EXPECT_EQ(obj.objobjectnames, (std::vector<std::string>{"body"}));
    EXPECT_EQ(obj.GetObjectNameNum(), 1u);
    EXPECT_EQ(obj.GetMaterialLibNum(), 1u);
    EXPECT_EQ(obj.objmaterialnames, (std::vector<std::string>{"red"}));
    EXPECT_EQ(obj.GetMaterialNameNum(), 1u);
}

TEST(ObjParse, LongLineIsCutIntoPiecesOf1023Characters)
{
    // The cut falls inside the number 456789: the first piece ends in "456"
    // and the remainder "789" is a line of its own, with no known keyword.
    std::string line = "f 1 2 3";
    // Padding to 1020 characters puts the number at index 1020, so exactly three of its digits fit
    // in the first 1023.
    line.append(1020 - line.size(), ' ');
    line += "456789\nf 7 8 9\n";
    ASSERT_EQ(line.substr(1020, 3), "456");
    const ObjRW obj = ParseText(line);
    // The cut number still serves as a fourth corner, giving 1 3 456, and the face on the next
    // line shows that reading recovers after the remainder.
    EXPECT_EQ(obj.objFaceVertexIdx, (std::vector<int>{1, 2, 3, 1, 3, 456, 7, 8, 9}));
}

TEST_F(ObjFile, QuadCubeBecomesAClosedTwelveFacetMesh)
{
    CMesh mesh;
    ASSERT_EQ(ReadObjFile(Write("cube.obj", kCubeObj), mesh), 0);
    EXPECT_EQ(mesh.m_Facets.size(), 12u);
    EXPECT_EQ(mesh.m_Vertexes.size(), 8u);
    EXPECT_TRUE(mesh.m_bTopology);
    EXPECT_TRUE(Closed(mesh));
    EXPECT_NEAR(mesh.GetVolume(true), 1.0, 1e-12);
    // The file's winding decides the normals: the first facet faces down.
    const CFacet& f = mesh.m_Facets[0];
    const _Point3<double>& a = mesh.m_Vertexes[f.m_VertexIdx[0]];
    const _Point3<double>& b = mesh.m_Vertexes[f.m_VertexIdx[1]];
    const _Point3<double>& c = mesh.m_Vertexes[f.m_VertexIdx[2]];
    // The first quad is 1 4 3 2, so its first triangle has the edges (0,1,0) and (1,1,0), whose
    // cross product has z = 0*1 - 1*1 = -1. Turning the corners cyclically would not change that
    // sign.
    EXPECT_LT((b - a).Cross(c - a).z, 0);
}

TEST_F(ObjFile, IndicesResolveFromBothEndsAndOutOfRangeMeansTheFirstVertex)
{
    std::string text;
    // Each x equals the vertex number, so a corner can be identified by its x alone. The squares
    // in y keep any three points off one line, and the equal z leaves no lower corner to be turned
    // to the front, so the file's corner order can be compared directly.
    for (int i = 1; i <= 8; ++i)
        text += "v " + std::to_string(i) + " " + std::to_string(i * i) + " 0\n";
    // -1 -2 -3 are vertices 8, 7, 6; 9 and 0 become vertex 1; -9 too.
    text += "f -1 -2 -3\nf 9 2 3\nf 4 0 5\nf 6 -9 7\n";
    CMesh mesh;
    ASSERT_EQ(ReadObjFile(Write("idx.obj", text), mesh), 0);
    ASSERT_EQ(mesh.m_Facets.size(), 4u);
    auto corner = [&](int f, int c) {
        return mesh.m_Vertexes[mesh.m_Facets[f].m_VertexIdx[c]].x;
    };
    // With eight vertices, -k means vertex 9 - k: -1 is 8 and -3 is 6, while -9 would be 0 and
    // falls back to vertex 1.
    const double expect[4][3] = {{8, 7, 6}, {1, 2, 3}, {4, 1, 5}, {6, 1, 7}};
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(corner(f, c), expect[f][c]) << "facet " << f << " corner " << c;
}

TEST_F(ObjFile, FilesWithoutTrianglesOrVerticesFailAndLeaveTheMeshAlone)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"empty.obj", ""},
        {"twocorners.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\nf 2 3\n"},
        {"novertex.obj", "f 1 2 3\n"},
        {"binary.obj", "\x7f" "ELF\x02\x01\x01\xff\xfe"},
    };
    for (const Case& c : cases) {
        CMesh mesh;
        EXPECT_EQ(ReadObjFile(Write(c.name, c.text), mesh), -1) << c.name;
        EXPECT_TRUE(mesh.m_Facets.empty()) << c.name;
        EXPECT_TRUE(mesh.m_Vertexes.empty()) << c.name;
        // A zero estimate shows that a failed read has not set up storage either.
        EXPECT_EQ(mesh.m_nEstFacets, 0u) << c.name;
    }
    CMesh mesh;
    EXPECT_EQ(ReadObjFile((m_dir / "missing.obj").string(), mesh), -1);

    // Faces that are all invalid give no model: corners on one vertex, out
    // of range (the first vertex), or collapsing in the 1 micrometre weld.
    const Case invalid[] = {
        {"deg.obj", "v 0 0 0\nf 1 1 1\n"},
        {"range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 7 8 9\nf 1 0 -9\n"},
        {"weld.obj", "v 0 0 0\nv 0.0000001 0 0\nv 5 5 5\nf 1 2 3\nf 3 3 1\n"},
    };
    for (const Case& c : invalid) {
        CMesh mesh;
        EXPECT_EQ(ReadObjFile(Write(c.name, c.text), mesh), -1) << c.name;
        // These files do hold vertices, so the mesh must be empty even though parsing found some.
        // In range.obj all six corners resolve to vertex 1; in weld.obj the first two vertices lie
        // 0.0000001 apart and merge, which leaves the first face only two distinct corners.
        EXPECT_TRUE(mesh.m_Facets.empty()) << c.name;
        EXPECT_TRUE(mesh.m_Vertexes.empty()) << c.name;
        EXPECT_EQ(mesh.m_nEstFacets, 0u) << c.name;
    }
    // One usable face among invalid ones is a model of that face.
    CMesh one;
    EXPECT_EQ(ReadObjFile(Write("one.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 1 1\nf 9 9 9\nf 1 2 3\n"), one), 0);
    EXPECT_EQ(one.m_Facets.size(), 1u);
}

TEST_F(ObjFile, TruncatedAndCorruptedFilesNeverBreakTheReader)
{
    const std::string good = kCubeObj;
    // The fixed seed and the plain remainders give the same 400 inputs on every run, so the
    // iteration number in a failure message identifies its input.
    std::mt19937 rng(20261214);
    for (int it = 0; it < 400; ++it) {
        std::string bad = good;
        if (it % 2 == 0) {
            // The new length runs from 0 to one less than the full text, so this always cuts
            // something off and sometimes leaves an empty file.
            bad.resize(rng() % good.size());
        } else {
            const int flips = 1 + rng() % 8;
            for (int k = 0; k < flips; ++k)
                bad[rng() % bad.size()] = static_cast<char>(rng() % 256);
        }
        CMesh mesh;
        const int res = ReadObjFile(Write("fuzz.obj", bad), mesh);
        // Damage may still leave a readable model, so either result is accepted. What must hold in
        // both cases is that facets point at existing vertices and coordinates are finite; for an
        // empty mesh the loops have nothing to check.
        ASSERT_TRUE(res == 0 || res == -1) << "iteration " << it;
        for (const CFacet& f : mesh.m_Facets)
            for (int c = 0; c < 3; ++c)
                ASSERT_LT(f.m_VertexIdx[c], mesh.m_Vertexes.size()) << "iteration " << it;
        for (const _Point3<double>& v : mesh.m_Vertexes)
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}
