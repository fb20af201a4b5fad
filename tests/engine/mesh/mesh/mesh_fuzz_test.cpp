// Robustness of the mesh readers: seeded random truncations and byte flips
// of valid files must give a result code, never a crash, hang or runaway
// allocation (run under AddressSanitizer in the test build).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "meshtest_util.h"

using namespace meshtest;

namespace {

using Loader = std::function<int(CMesh&, const std::string&)>;

// A small closed mesh with enough facets for strips and several vertices.
CMesh Fixture() {
    CMesh m;
    m.InitStorage(64);
    AddBox(m, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(m, P3(10, 0, 0), P3(5, 5, 5));
    m.DealFacets();
    return m;
}

// The draw of k picks the damage: 0 only truncates, 1 flips bytes past protectHead, 2 flips bytes
// anywhere, 3 truncates and then flips in what is left.
void Mutate(std::vector<unsigned char>& b, std::mt19937& rng, size_t protectHead) {
    std::uniform_int_distribution<int> kind(0, 3);
    const int k = kind(rng);
    if ((k == 0 || k == 3) && !b.empty()) {
        // The new length is at most size - 1, so the file does get shorter and may become empty.
        // That is why emptiness is tested again before flipping, where b.size() - 1 would wrap
        // around.
        b.resize(std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng));
    }
    if (k >= 1 && !b.empty()) {
        const int flips = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int i = 0; i < flips && !b.empty(); ++i) {
            // Mostly flip bytes past a long fixed header, where the data is.
            size_t lo = (k == 2 || b.size() <= protectHead) ? 0 : protectHead;
            // The range stays valid because lo is protectHead only when the data is longer than
            // that: with 85 bytes and protectHead 84, both bounds are 84.
            size_t at = std::uniform_int_distribution<size_t>(lo, b.size() - 1)(rng);
            // The XOR mask is never 0, so a single flip does change its byte.
            b[at] ^= uint8_t(std::uniform_int_distribution<int>(1, 255)(rng));
        }
    }
}

void Fuzz(const std::vector<unsigned char>& good, const Loader& load, const std::set<int>& codes,
          size_t protectHead, unsigned seed) {
    // The fixed seed repeats the same sequence of mutations on each run with the same standard
    // library, so a reported iteration number can be reproduced.
    std::mt19937 rng(seed);
    TempFile f(".bin");
    int loaded = 0;
    for (int iter = 0; iter < 300; ++iter) {
        // Each round damages a fresh copy, so mutations do not pile up over the 300 iterations.
        std::vector<unsigned char> b = good;
        Mutate(b, rng, protectHead);
        WriteBytes(f.Path(), b);
        CMesh m;
        const int r = load(m, f.Path());
        ASSERT_TRUE(codes.count(r)) << "iteration " << iter << " returned " << r;
        if (r == 0) {
            ++loaded;
            // A damaged file may still load, but then the mesh has to be usable: topology built
            // and each facet index inside the vertex array.
            EXPECT_TRUE(m.m_bTopology);
            for (const CFacet& fc : m.Facets())
                for (uint32_t v : fc.m_VertexIdx) ASSERT_LT(v, m.m_Vertexes.size());
        }
    }
    EXPECT_GT(loaded, 0);  // some mutations leave a readable file
}

std::vector<unsigned char> Saved(const std::function<int(CMesh&, const std::string&)>& save) {
    CMesh m = Fixture();
    TempFile f(".bin");
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(save(m, f.Path()), 0);
    return ReadBytes(f.Path());
}

}  // namespace

TEST(MeshFuzz, BinaryStl) {
    auto good = Saved([](CMesh& m, const std::string& p) { return m.SaveSTL(p); });
    // 84 bytes are the 80-byte header and the 4-byte facet count, so most flips land in the facet
    // records.
    Fuzz(good, [](CMesh& m, const std::string& p) { return m.LoadSTL(p); }, {0, -1, -2, -3, -4}, 84, 11);
}

TEST(MeshFuzz, AsciiStl) {
    std::string text = "solid fixture\n";
    CMesh fx = Fixture();
    char line[160];
    for (const CFacet& f : fx.Facets()) {
        text += " facet normal 0 0 0\n  outer loop\n";
        for (uint32_t v : f.m_VertexIdx) {
            const P3& p = fx.m_Vertexes[v];
            std::snprintf(line, sizeof(line), "   vertex %g %g %g\n", p.x, p.y, p.z);
            text += line;
        }
        text += "  endloop\n endfacet\n";
    }
    text += "endsolid fixture\n";
    std::vector<unsigned char> good(text.begin(), text.end());
    Fuzz(good, [](CMesh& m, const std::string& p) { return m.LoadSTL(p); }, {0, -1, -2, -3, -4}, 0, 12);
}

TEST(MeshFuzz, Orv3) {
    auto good = Saved([](CMesh& m, const std::string& p) { return m.SaveORV3(p, ""); });
    Fuzz(good, [](CMesh& m, const std::string& p) { return m.LoadORV3(p); }, {0, -1, -2, -3, -4, -5, -6},
         4096, 13);
}

TEST(MeshFuzz, Msh) {
    auto good = Saved([](CMesh& m, const std::string& p) { return m.SaveMesh(p, 100); });
    // Nothing is protected here: number width and cell counts lie in the first 52 bytes, and
    // damage to them has to end in a result code too.
    Fuzz(good, [](CMesh& m, const std::string& p) { return m.ReadMesh(p); }, {0, -1, -2}, 0, 14);
}

TEST(MeshFuzz, NonRegularPathsFail) {
    for (const char* path : {"/tmp", "/dev/null", "/nonexistent/x"}) {
        CMesh a, b, c;
        EXPECT_EQ(a.LoadSTL(path), -1) << path;
        EXPECT_EQ(b.LoadORV3(path), -1) << path;
        EXPECT_EQ(c.ReadMesh(path), -1) << path;
    }
}
