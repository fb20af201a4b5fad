// Helpers shared by the mesh tests: meshes built by code, scratch files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "mesh/cmesh.h"
#include "testmesh.h"

namespace meshtest {

using P3 = _Point3<double>;

using orvtest::AddBox;
using orvtest::BoxCorners;
using orvtest::BoxFacets;

// InitStorage runs before any facet is added and is given 12, two triangles for each of six sides.
// With deal false the box comes back before DealFacets has run, so it must not be taken for a
// finished mesh.
inline CMesh MakeBox(P3 lo, P3 size, bool deal = true) {
    CMesh m;
    m.InitStorage(12);
    AddBox(m, lo, size);
    if (deal) m.DealFacets();
    return m;
}

// A unique scratch file path, removed by the owner.
class TempFile {
public:
    explicit TempFile(const std::string& suffix) {
        static int counter = 0;
        char buf[256];
        // The process id keeps test programs that run at once apart, and the counter keeps objects
        // within one program apart. Only the name is made here; the file appears when a test
        // writes it.
        std::snprintf(buf, sizeof(buf), "/tmp/orv_meshtest_%d_%d%s", int(getpid()), counter++,
                      suffix.c_str());
        m_Path = buf;
        std::remove(m_Path.c_str());
    }
    ~TempFile() { std::remove(m_Path.c_str()); }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// A path that cannot be opened gives an empty vector, not an error, so callers check the size
// before indexing.
inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline bool FileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Little-endian byte builders for hand-made files.
inline void PutU32(std::vector<unsigned char>& b, uint32_t v) {
    // Shifting sends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutF32(std::vector<unsigned char>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(b, v);
}
inline void PutF64(std::vector<unsigned char>& b, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    // Low word first, so all eight bytes run from lowest to highest.
    PutU32(b, uint32_t(v));
    PutU32(b, uint32_t(v >> 32));
}
inline uint32_t GetU32(const std::vector<unsigned char>& b, size_t at) {
    // The caller ensures at + 3 is inside b. Each byte is widened before its shift, so a top byte
    // of 0x80 or more never reaches the sign bit of an int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Checks that every link is symmetric: if a names b across edge (s, e), b
// names a across an edge between the same two vertices.
inline void ExpectSymmetricLinks(const CMesh& m) {
    const auto& F = m.Facets();
    for (size_t a = 0; a < F.size(); ++a) {
        for (int i = 0; i < 3; ++i) {
            int b = F[a].m_NeighborIdx[i];
            // An open edge has nothing to check, so a mesh with holes can pass.
            if (b < 0) continue;
            uint32_t s = F[a].m_VertexIdx[i], e = F[a].m_VertexIdx[(i + 1) % 3];
            bool back = false;
            for (int j = 0; j < 3; ++j) {
                uint32_t s2 = F[b].m_VertexIdx[j], e2 = F[b].m_VertexIdx[(j + 1) % 3];
                // Facets wound alike run along a shared edge in opposite directions, flipped ones
                // in the same direction; both count as a link back.
                if (F[b].m_NeighborIdx[j] == int(a) && ((s2 == s && e2 == e) || (s2 == e && e2 == s)))
                    back = true;
            }
            EXPECT_TRUE(back) << "facet " << a << " edge " << i << " -> " << b;
        }
    }
}

}  // namespace meshtest
