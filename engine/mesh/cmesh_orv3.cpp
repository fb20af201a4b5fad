// ORV3 mesh files: each vertex stored once, facets written as strips in
// which every further facet costs a flag byte plus a new vertex or a
// back-reference.
#include <cmath>
#include <cstring>

#include "mesh/cmesh.h"
#include "mesh/cmesh_file.h"
#include "base/orvassert.h"

namespace {

constexpr size_t KBFHEADER_SIZE = 4096;
constexpr size_t kOldHeaderSize = 80;
const char* const kOrv3Mark = "Solid mesh -- KBF5.0 float coordinate <<*****>>";

// Largest vertex number that fits the 3-byte back-reference (21 bits).
constexpr int kMax3ByteIdx = 2097151;

inline bool IsFinitePoint(const _Point3<double>& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Reads the strips of an ORV3 file into a mesh's vertex and facet arrays.
class COrv3StripReader {
public:
    COrv3StripReader(CBinReader& file, std::vector<_Point3<double>>& verts, std::vector<CFacet>& facets,
                     const _Point3<double>& origin, double scale, int refBytes)
        : m_File(file), m_Verts(verts), m_Facets(facets), m_Origin(origin), m_Scale(scale),
          m_RefBytes(refBytes) {}

    // 0 at the end of the file (a truncated record counts as the end);
    // -1 on a back-reference of 0 or beyond the vertices read so far, or on
    // a coordinate that is not finite.
    int Run() {
        uint8_t h;
        while (m_File.ReadByte(h)) {
            uint32_t p[3];
            for (int i = 0; i < 3; ++i) {
                int r = (h >> i) & 1 ? NewVertex(p[i]) : OldVertex(p[i], 0, 0);
                if (r <= 0) return r;
            }
            Append(p[0], p[1], p[2]);
            for (;;) {
                uint8_t f;
                if (!m_File.ReadByte(f)) return 0;
                if (f == 0) break;
                uint32_t x;
                int r = (f & 4) ? NewVertex(x) : OldVertex(x, f, 1);
                if (r <= 0) return r;
                uint32_t q[3];
                if (f & 2) {
                    q[0] = x, q[1] = p[1], q[2] = p[0];
                } else {
                    q[0] = x, q[1] = p[0], q[2] = p[2];
                }
                Append(q[0], q[1], q[2]);
                std::memcpy(p, q, sizeof(p));
            }
        }
        return 0;
    }

private:
    // 1 with the new vertex's index, 0 when the file ended inside it, -1
    // for a coordinate that is not a finite number.
    int NewVertex(uint32_t& idx) {
        _Point3<double> p;
        if (m_Scale == 0) {
            float v[3];
            if (!m_File.ReadF32(v[0]) || !m_File.ReadF32(v[1]) || !m_File.ReadF32(v[2])) return 0;
            p = _Point3<double>(v[0], v[1], v[2]);
        } else {
            uint16_t u[3];
            if (!m_File.ReadU16(u[0]) || !m_File.ReadU16(u[1]) || !m_File.ReadU16(u[2])) return 0;
            p = _Point3<double>(u[0] * m_Scale + m_Origin.x, u[1] * m_Scale + m_Origin.y,
                                u[2] * m_Scale + m_Origin.z);
        }
        if (!IsFinitePoint(p)) return -1;
        idx = uint32_t(m_Verts.size());
        m_Verts.push_back(p);
        return 1;
    }

    // A back-reference of m_RefBytes bytes whose first `have` bytes (0 or 1)
    // are already read into low. Continuations keep their flags in the low
    // three bits.
    int OldVertex(uint32_t& idx, uint8_t low, int have) {
        uint32_t rest;
        if (!m_File.ReadUInt(rest, m_RefBytes - have)) return 0;
        uint32_t n = have ? ((rest << 8) | low) >> 3 : rest;
        if (n == 0 || n > m_Verts.size()) return -1;
        idx = n - 1;
        return 1;
    }

    void Append(uint32_t a, uint32_t b, uint32_t c) {
        if (a == b || b == c || a == c) return;
        CFacet f;
        f.m_VertexIdx[0] = a;
        f.m_VertexIdx[1] = b;
        f.m_VertexIdx[2] = c;
        m_Facets.push_back(f);
    }

    CBinReader& m_File;
    std::vector<_Point3<double>>& m_Verts;
    std::vector<CFacet>& m_Facets;
    _Point3<double> m_Origin;
    double m_Scale;
    int m_RefBytes;
};

}  // namespace

bool Is4BytesPointIdx(int count) { return count > kMax3ByteIdx; }

int CMesh::LoadORV3(const std::string& path) { return LoadORV3_Fast(path); }

int CMesh::LoadORV3_Fast(const std::string& path) {
    CBinReader file;
    if (!file.Open(path)) return -1;
    std::vector<char> head(KBFHEADER_SIZE + 1, 0);
    size_t got = file.ReadSome(head.data(), kOldHeaderSize);
    if (got == 0) return -2;
    const std::string text(head.data());  // up to the first zero byte
    const bool v5 = text.find("KBF5.0") != std::string::npos;
    if (!v5 && text.find("KBF3.0") == std::string::npos && text.find("KBF4.0") == std::string::npos)
        return -3;
    if (v5 && (!file.Rewind() || !file.Read(head.data(), KBFHEADER_SIZE))) return -4;

    double block[4];
    for (double& d : block) {
        if (!file.ReadF64(d)) return -5;
    }
    int32_t n;
    if (!file.ReadI32(n)) return -6;
    if (n < 0) return -1;  // a vertex count cannot be negative
    const _Point3<double> origin(block[0], block[1], block[2]);
    const double q = block[3];
    const double scale = q != 0 ? 1.0 / q : 0.0;
    const int refBytes = Is4BytesPointIdx(n) ? 4 : 3;

    // Storage for 2N facets, but never more than the rest of the file can
    // hold: a continuation facet takes at least refBytes bytes.
    uint32_t est = uint32_t(n) * 2u;
    if (est < 10) est = 10;
    const uint64_t fit = file.Remaining() / uint64_t(refBytes) + 10;
    if (est > fit) est = uint32_t(fit);
    InitStorage(est);

    COrv3StripReader strips(file, m_Vertexes, m_Facets, origin, scale, refBytes);
    const int r = strips.Run();
    file.Close();
    if (r < 0) return -1;

    m_nVertexCount = int32_t(m_Vertexes.size());
    CalcBoundBox();
    DealFacets();
    return m_Facets.empty() ? -1 : 0;
}

const CFacet* CMesh::FindNeighborWithRightNormal(const CFacet& c, uint32_t a, uint32_t b, int& idx) const {
    for (int s = 0; s < 3; ++s) {
        const int ni = c.m_NeighborIdx[s];
        if (ni < 0 || size_t(ni) >= m_Facets.size()) continue;
        const CFacet& n = m_Facets[ni];
        for (int k = 0; k < 3; ++k) {
            if (n.m_VertexIdx[k] == b && n.m_VertexIdx[(k + 1) % 3] == a) {
                idx = ni;
                return &n;
            }
        }
    }
    return nullptr;
}

namespace {
void WriteOrv3Vertex(CBinWriter& file, const _Point3<double>& p) {
    file.WriteF32(float(p.x));
    file.WriteF32(float(p.y));
    file.WriteF32(float(p.z));
}
}  // namespace

bool CMesh::WriteORV3HeadFacet(const CFacet& f, std::vector<int32_t>& written, int edgeCode,
                               CBinWriter& file, const _Point3<double>& origin, int refBytes) {
    uint32_t order[3] = {f.m_VertexIdx[0], f.m_VertexIdx[1], f.m_VertexIdx[2]};
    if (edgeCode == 2) {
        order[0] = f.m_VertexIdx[1];
        order[1] = f.m_VertexIdx[2];
        order[2] = f.m_VertexIdx[0];
    }
    uint8_t h = 0;
    for (int i = 0; i < 3; ++i)
        if (written[order[i]] < 0) h |= uint8_t(1 << i);
    file.WriteU8(h);
    for (int i = 0; i < 3; ++i) {
        if (h & (1 << i)) {
            WriteOrv3Vertex(file, m_Vertexes[order[i]]);
            written[order[i]] = ++m_nWrittenVertexes;
        } else {
            file.WriteUInt(uint32_t(written[order[i]]), refBytes);
        }
    }
    return !file.Failed();
}

bool CMesh::WriteORV3Facet(const CFacet& f, std::vector<int32_t>& written, int edgeCode, int flag2,
                           CBinWriter& file, const _Point3<double>& origin, int refBytes) {
    ORV_ASSERT(flag2>0 && flag2<4);
    const uint32_t x = f.m_VertexIdx[flag2 - 1];
    uint32_t flags = 1;
    if (edgeCode == 1 || edgeCode == 2) flags |= 2;
    if (written[x] < 0) {
        file.WriteU8(uint8_t(flags | 4));
        WriteOrv3Vertex(file, m_Vertexes[x]);
        written[x] = ++m_nWrittenVertexes;
    } else {
        file.WriteUInt(flags | (uint32_t(written[x]) << 3), refBytes);
    }
    return !file.Failed();
}

int CMesh::SaveORV3(const std::string& path, const std::string& headText) {
    CBinWriter file;
    if (!file.Open(path)) return -1;
    std::string head = std::string(kOrv3Mark) + headText;
    ORV_ASSERT(head.size() <= KBFHEADER_SIZE);
    head.resize(KBFHEADER_SIZE, '\0');
    file.Write(head.data(), head.size());

    CalcBoundBox();
    const _Point3<double> origin = m_Box.min;
    file.WriteF64(origin.x);
    file.WriteF64(origin.y);
    file.WriteF64(origin.z);
    file.WriteF64(0.0);
    const int32_t n = int32_t(m_Vertexes.size());
    file.WriteI32(n);

    for (CFacet& f : m_Facets) f.m_nTempFlag = 1;
    std::vector<int32_t> written(m_Vertexes.size(), -1);
    m_nWrittenVertexes = 0;
    const int refBytes = Is4BytesPointIdx(n) ? 4 : 3;

    for (size_t start = 0; start < m_Facets.size(); ++start) {
        if (m_Facets[start].m_nTempFlag == 0) continue;
        m_Facets[start].m_nTempFlag = 0;
        size_t cur = start;
        int entry = 1;
        int continuations = 0;
        for (;;) {
            const CFacet& c = m_Facets[cur];
            const uint32_t J = c.m_VertexIdx[(entry + 2) % 3];
            const uint32_t K = c.m_VertexIdx[entry % 3];
            const uint32_t L = c.m_VertexIdx[(entry + 1) % 3];
            // Candidates: code 1 holds K->J, code 2 holds L->K, code 3 holds
            // J->L. Code 2 is taken only at the head, whose rotation makes it
            // readable; later in a strip that edge leads back to the facet
            // the strip came from.
            const uint32_t edgeA[3] = {J, K, L}, edgeB[3] = {K, L, J};
            int next = -1, code = 0;
            for (int k = 0; k < 3 && next < 0; ++k) {
                if (k == 1 && continuations > 0) continue;
                int idx = -1;
                if (FindNeighborWithRightNormal(c, edgeA[k], edgeB[k], idx) && m_Facets[idx].m_nTempFlag != 0) {
                    next = idx;
                    code = k + 1;
                }
            }
            if (next < 0) {
                if (continuations == 0) WriteORV3HeadFacet(c, written, 0, file, origin, refBytes);
                file.WriteU8(0);
                break;
            }
            const CFacet& nf = m_Facets[next];
            const uint32_t s0 = edgeA[code - 1], s1 = edgeB[code - 1];
            int pos = 1;
            for (int k = 0; k < 3; ++k) {
                if (nf.m_VertexIdx[k] != s0 && nf.m_VertexIdx[k] != s1) {
                    pos = k + 1;
                    break;
                }
            }
            if (continuations == 0) WriteORV3HeadFacet(c, written, code, file, origin, refBytes);
            WriteORV3Facet(nf, written, code, pos, file, origin, refBytes);
            m_Facets[next].m_nTempFlag = 0;
            ++continuations;
            cur = size_t(next);
            entry = pos;
        }
        if (file.Failed()) return -1;
    }
    return file.Commit() ? 0 : -1;
}
