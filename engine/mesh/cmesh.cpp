// Triangle mesh: storage, welding, sorting, topology, transforms, measures.
#include "mesh/cmesh.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "mesh/cmesh_file.h"
#include "base/orvassert.h"

namespace {

// Offsets of the welding key per axis, in micrometres.
constexpr double kKeyOffX = 23417.0;
constexpr double kKeyOffY = 40543.0;
constexpr double kKeyOffZ = 5857.0;

// Largest magnitude a truncated cell coordinate is allowed to take; keeps
// the integer conversions defined for absurd (but finite) coordinates.
constexpr double kCellClamp = 4.0e18;

inline double CellOf(double v, double off) {
    double t = std::trunc(v * 1000.0 + off);
    if (t > kCellClamp) t = kCellClamp;
    if (t < -kCellClamp) t = -kCellClamp;
    return t;
}

inline bool IsFinite(const _Point3<double>& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

inline _Point3<double> FacetCross(const std::vector<_Point3<double>>& v, const CFacet& f) {
    const _Point3<double>& p0 = v[f.m_VertexIdx[0]];
    return (v[f.m_VertexIdx[1]] - p0).Cross(v[f.m_VertexIdx[2]] - p0);
}

// Turns f so that its lowest corner comes first, keeping the corner order
// (and so the orientation); the neighbour links turn with the corners. A
// facet already turned stays as it is.
inline void TurnLowestFirst(CFacet& f, double z0, double z1, double z2) {
    const int first = (z1 < z0 && z1 <= z2) ? 1 : (z2 < z0 && z2 < z1) ? 2 : 0;
    if (first == 0) return;
    const int second = first == 1 ? 2 : 0, third = first == 1 ? 0 : 1;
    const uint32_t v[3] = {f.m_VertexIdx[first], f.m_VertexIdx[second], f.m_VertexIdx[third]};
    const int32_t n[3] = {f.m_NeighborIdx[first], f.m_NeighborIdx[second], f.m_NeighborIdx[third]};
    for (int k = 0; k < 3; ++k) {
        f.m_VertexIdx[k] = v[k];
        f.m_NeighborIdx[k] = n[k];
    }
}

// int32 micrometre height of a z in mm, rounded half away from zero.
inline int32_t HeightKey(double z) {
    double t = z * 1000.0;
    t = t > 0 ? t + 0.5 : t - 0.5;
    if (!(t < 2147483647.0)) return INT32_MAX;  // also NaN
    if (t <= -2147483648.0) return INT32_MIN;
    return int32_t(t);
}

// The height of a sort key (height << 32 | facet index) moved to unsigned
// so that it orders as the signed height does.
inline uint32_t BiasedHeight(int64_t key) { return uint32_t(uint64_t(key) >> 32) ^ 0x80000000u; }

// Sorts sort keys into ascending order, as std::sort would. The keys come in
// ascending index order, so a stable sort on the height alone gives that
// order (equal heights keep their indices ascending); it runs as a radix
// sort over the digits of the height above lo. lo, hi: the smallest and
// largest BiasedHeight.
void SortHeightKeys(int64_t* keys, size_t n, uint32_t lo, uint32_t hi) {
    if (n < 2048) {
        std::sort(keys, keys + n);
        return;
    }
    int bits = 0;
    while (bits < 32 && ((hi - lo) >> bits) != 0) ++bits;
    if (bits == 0) return;
    const int passes = (bits + 10) / 11;
    const int digit = (bits + passes - 1) / passes;
    const uint32_t mask = (uint32_t(1) << digit) - 1;
    CScratchArray<int64_t> tmp(n);
    std::vector<size_t> start(size_t(mask) + 1);
    int64_t* src = keys;
    int64_t* dst = tmp.data();
    for (int p = 0; p < passes; ++p) {
        const int shift = p * digit;
        auto digitOf = [&](int64_t k) { return ((BiasedHeight(k) - lo) >> shift) & mask; };
        std::fill(start.begin(), start.end(), 0);
        for (size_t i = 0; i < n; ++i) ++start[digitOf(src[i])];
        size_t sum = 0;
        for (size_t& c : start) {
            const size_t t = c;
            c = sum;
            sum += t;
        }
        for (size_t i = 0; i < n; ++i) dst[start[digitOf(src[i])]++] = src[i];
        std::swap(src, dst);
    }
    if (src != keys) std::memcpy(keys, src, n * sizeof(int64_t));
}

}  // namespace

uint64_t MeshWeldKey(const _Point3<double>& p) {
    auto term = [](double t) { return uint64_t(std::fabs(t)); };
    uint64_t kz = term(CellOf(p.z, kKeyOffZ));
    uint64_t ky = term(CellOf(p.y, kKeyOffY));
    uint64_t kx = term(CellOf(p.x, kKeyOffX));
    return (kz << 42) + (ky << 21) + kx;
}

// ---------------------------------------------------------------- facets

bool IsOppositeNormal(const CFacet& a, const CFacet& b) {
    for (int i = 0; i < 3; ++i) {
        uint32_t s = a.m_VertexIdx[i], e = a.m_VertexIdx[(i + 1) % 3];
        for (int j = 0; j < 3; ++j) {
            if (b.m_VertexIdx[j] == e && b.m_VertexIdx[(j + 1) % 3] == s) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- surfaces

_BoundBox3 MeshSurface::SurfBoundBox() const {
    ORV_ASSERT(m_ParentMesh);
    _BoundBox3 box;
    const auto& facets = m_ParentMesh->m_Facets;
    const auto& verts = m_ParentMesh->m_Vertexes;
    for (uint32_t fi : m_FacetIdxs) {
        const CFacet& f = facets[fi];
        for (int c = 0; c < 3; ++c) box.Add(verts[f.m_VertexIdx[c]]);
    }
    return box;
}

double MeshSurface::GetSurfaceArea() const {
    ORV_ASSERT(m_ParentMesh);
    double sum = 0;
    for (uint32_t fi : m_FacetIdxs)
        sum += FacetCross(m_ParentMesh->m_Vertexes, m_ParentMesh->m_Facets[fi]).Length() / 2;
    return sum;
}

double MeshSurface::GetProjectArea() const {
    ORV_ASSERT(m_ParentMesh);
    double sum = 0;
    for (uint32_t fi : m_FacetIdxs)
        sum += std::fabs(FacetCross(m_ParentMesh->m_Vertexes, m_ParentMesh->m_Facets[fi]).z) / 2;
    return sum;
}

double MeshEdge::Len() const {
    ORV_ASSERT(size()>1);
    ORV_ASSERT(m_ParentMesh);
    const auto& verts = m_ParentMesh->m_Vertexes;
    double len = 0;
    for (size_t i = 1; i < size(); ++i) len += (verts[(*this)[i]] - verts[(*this)[i - 1]]).Length();
    return len;
}

// ---------------------------------------------------------------- vertex map

void CVertexMap::Reset(size_t buckets, size_t expectedVertexes) {
    m_Heads.assign(buckets, -1);
    m_Entries.clear();
    m_Entries.reserve(expectedVertexes);
}

void CVertexMap::Release() {
    std::vector<int32_t>().swap(m_Heads);
    std::vector<Entry>().swap(m_Entries);
}

// ---------------------------------------------------------------- mesh

CMesh::CMesh() = default;

void CMesh::InitStorage(unsigned n) {
    if (n <= 10) n = 10;
    ReserveHuge(m_Facets, n);
    size_t nv = size_t(0.55 * double(n) + 2000);
    ReserveHuge(m_Vertexes, nv);
    SetHashSize(int(n / 2));
    m_nEstFacets = n;
    m_nFacetCount = 0;
    m_nVertexCount = 0;
}

void CMesh::SetHashSize(int n) {
    long long i = (long long)(double(n) / m_dVertexPerBucket);
    if (i < 0) i = 0;
    if (i <= 2) {
        i = i + 1;
    } else {
        if (i % 2 == 0) ++i;
        for (;;) {
            long long lim = (long long)(std::sqrt(double(i)) + 1.001);
            bool divisible = false;
            for (long long d = 3; d < lim; d += 2) {
                if (i % d == 0) {
                    divisible = true;
                    break;
                }
            }
            if (!divisible) break;
            i += 2;
        }
    }
    m_nHashSize = uint64_t(i);
    m_VertexMap.Reset(size_t(i), 0);
}

void CMesh::ReleaseVertexMap() { m_VertexMap.Release(); }

void CMesh::HashStatic() const {
    long long nVertexes = (long long)m_VertexMap.EntryCount();
    ORV_ASSERT(m_nVertexCount == nVertexes || nVertexes==0);
}

int32_t CMesh::WeldVertex(const _Point3<double>& p) {
    const double cx = CellOf(p.x, kKeyOffX), cy = CellOf(p.y, kKeyOffY), cz = CellOf(p.z, kKeyOffZ);
    const uint64_t key = (uint64_t(std::fabs(cz)) << 42) + (uint64_t(std::fabs(cy)) << 21) +
                         uint64_t(std::fabs(cx));
    const int64_t cell[3] = {int64_t(cx), int64_t(cy), int64_t(cz)};
    const size_t bucket = size_t(key % m_nHashSize);
    auto& entries = m_VertexMap.m_Entries;
    if (entries.capacity() == 0) entries.reserve(size_t(0.55 * double(m_nEstFacets) + 2000));
    // The key folds each axis at its offset and lets far cells collide, so a
    // match also needs the same signed cell.
    for (int32_t e = m_VertexMap.m_Heads[bucket]; e >= 0; e = entries[e].next) {
        const CVertexMap::Entry& en = entries[e];
        if (en.key == key && en.cell[0] == cell[0] && en.cell[1] == cell[1] && en.cell[2] == cell[2])
            return en.vertex;
    }
    CVertexMap::Entry en;
    en.key = key;
    en.cell[0] = cell[0];
    en.cell[1] = cell[1];
    en.cell[2] = cell[2];
    en.vertex = m_nVertexCount;
    en.next = m_VertexMap.m_Heads[bucket];
    m_VertexMap.m_Heads[bucket] = int32_t(entries.size());
    entries.push_back(en);
    m_Vertexes.push_back(p);
    m_Box.Add(p);
    return m_nVertexCount++;
}

namespace {

// One corner of a binary STL record, widened and scaled.
inline _Point3<double> StlCorner(const unsigned char* rec, int c, bool scale, double f) {
    float v[3];
    std::memcpy(v, rec + 12 + 12 * c, 12);
    _Point3<double> p(v[0], v[1], v[2]);
    if (scale) p *= f;
    return p;
}

// Open-addressing table from a packed cell key to a vertex index. The cells
// are taken relative to a corner chosen 2^20 cells below the first point, so
// each axis's cell fits 21 bits as long as the input stays within that
// window, and then the packed key is exact: equal keys mean the same signed
// cell, as the chained map decides. A point outside the window is refused.
class CPackedWeldTable {
public:
    bool Ready() const { return !m_Slots.empty(); }

    // Centres the window on the cell of p and sizes the table.
    void Init(const _Point3<double>& p, size_t expectedVertexes) {
        constexpr int64_t kHalf = int64_t(1) << 20;
        m_Lo[0] = int64_t(CellOf(p.x, kKeyOffX)) - kHalf;
        m_Lo[1] = int64_t(CellOf(p.y, kKeyOffY)) - kHalf;
        m_Lo[2] = int64_t(CellOf(p.z, kKeyOffZ)) - kHalf;
        size_t n = 64;
        while (n < 2 * expectedVertexes) n *= 2;
        Resize(n);
    }

    // False when p lies outside the window.
    bool Key(const _Point3<double>& p, uint64_t& key) const {
        const uint64_t x = uint64_t(int64_t(CellOf(p.x, kKeyOffX)) - m_Lo[0]);
        const uint64_t y = uint64_t(int64_t(CellOf(p.y, kKeyOffY)) - m_Lo[1]);
        const uint64_t z = uint64_t(int64_t(CellOf(p.z, kKeyOffZ)) - m_Lo[2]);
        if ((x | y | z) >> 21) return false;
        key = ((z << 42) | (y << 21) | x) + 1;  // 0 marks an empty slot
        return true;
    }

    size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_Shift); }

    void Prefetch(uint64_t key) const { __builtin_prefetch(&m_Slots[Home(key)]); }

    // The vertex of key, or -1 after inserting key with the vertex next.
    int32_t FindOrInsert(uint64_t key, int32_t next) {
        size_t i = Home(key);
        for (;; i = (i + 1) & m_Mask) {
            Slot& s = m_Slots[i];
            if (s.key == key) return s.vertex;
            if (s.key == 0) {
                s.key = key;
                s.vertex = next;
                if (++m_Used * 2 > m_Slots.size()) Resize(m_Slots.size() * 2);
                return -1;
            }
        }
    }

private:
    struct Slot {
        uint64_t key;
        int32_t vertex;
    };

    void Resize(size_t n) {
        CScratchArray<Slot> old(n);
        old.swap(m_Slots);
        m_Mask = n - 1;
        m_Shift = 64;
        for (size_t k = n; k > 1; k >>= 1) --m_Shift;
        for (const Slot& s : old) {
            if (s.key == 0) continue;
            size_t i = Home(s.key);
            while (m_Slots[i].key != 0) i = (i + 1) & m_Mask;
            m_Slots[i] = s;
        }
    }

    CScratchArray<Slot> m_Slots;  // key 0: empty
    size_t m_Mask = 0;
    int m_Shift = 64;
    size_t m_Used = 0;
    int64_t m_Lo[3] = {0, 0, 0};
};

constexpr size_t kStlRecordBytes = 50;

// Reads up to n whole records into buf; returns how many were read.
size_t ReadRecords(CBinReader& file, unsigned char* buf, size_t n) {
    return file.ReadSome(buf, n * kStlRecordBytes) / kStlRecordBytes;
}

}  // namespace

size_t CMesh::ReadStlRecords(CBinReader& file, size_t count, bool& turned) {
    turned = false;
    ORV_ASSERT(m_nEstFacets>0);
    ORV_ASSERT(!m_VertexMap.empty() && "the vertex map was released");
    const bool scale = m_dLoadScale != 1.0;
    const double f = m_dLoadScale;
    const uint64_t start = file.Position();

    // The records pass through one buffer of about 2 MB (less for a small
    // file), a page of its own.
    const size_t chunk = std::max<size_t>(
        1, std::min(count, HugeBlockCapacity(size_t(1) << 20, 1) / kStlRecordBytes));
    CScratchArray<unsigned char> buf(chunk * kStlRecordBytes);

    auto decode = [&](const unsigned char* rec, _Point3<double>* p) {
        for (int c = 0; c < 3; ++c) p[c] = StlCorner(rec, c, scale, f);
        return IsFinite(p[0]) && IsFinite(p[1]) && IsFinite(p[2]);
    };

    // The flat table needs a mesh without welded vertices; it gives up on a
    // point outside its window and on a short read (the facets then go
    // through the vertex map, so the mesh stays weldable). Giving up undoes
    // what it added and reads the records again.
    if (m_VertexMap.EntryCount() == 0) {
        const size_t facets0 = m_Facets.size(), vertexes0 = m_Vertexes.size();
        const int32_t vertexCount0 = m_nVertexCount;
        const uint64_t facetCount0 = m_nFacetCount;
        const _BoundBox3 box0 = m_Box;
        const bool topology0 = m_bTopology;

        CPackedWeldTable table;
        const size_t expected = size_t(0.55 * double(count) + 2000);
        // Weld in input order. The keys of the next few facets are made
        // ahead and their table slots prefetched, so the slots are in cache
        // when their turn comes.
        auto weld = [&](const unsigned char* recs, size_t n) {
            constexpr size_t kAhead = 8;  // a power of two
            struct Ahead {
                uint64_t key[3];
                bool finite;
            } ring[kAhead];
            auto prepare = [&](size_t i) {
                Ahead& a = ring[i % kAhead];
                _Point3<double> p[3];
                a.finite = decode(recs + kStlRecordBytes * i, p);
                if (!a.finite) return true;
                if (!table.Ready()) table.Init(p[0], expected);
                for (int c = 0; c < 3; ++c) {
                    if (!table.Key(p[c], a.key[c])) return false;
                    table.Prefetch(a.key[c]);
                }
                return true;
            };
            for (size_t i = 0; i < n && i < kAhead; ++i) {
                if (!prepare(i)) return false;
            }
            for (size_t i = 0; i < n; ++i) {
                const Ahead a = ring[i % kAhead];
                if (i + kAhead < n && !prepare(i + kAhead)) return false;
                if (!a.finite) continue;
                int32_t v[3];
                for (int c = 0; c < 3; ++c) {
                    v[c] = table.FindOrInsert(a.key[c], m_nVertexCount);
                    if (v[c] < 0) {
                        const _Point3<double> p = StlCorner(recs + kStlRecordBytes * i, c, scale, f);
                        m_Vertexes.push_back(p);
                        m_Box.Add(p);
                        v[c] = m_nVertexCount++;
                    }
                }
                if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
                AppendFacet(uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]));
                // Turned as TurnFacets would, while its corners are at hand.
                CFacet& added = m_Facets.back();
                added.m_nTempFlag = -1;
                TurnLowestFirst(added, m_Vertexes[size_t(v[0])].z, m_Vertexes[size_t(v[1])].z,
                                m_Vertexes[size_t(v[2])].z);
                ++m_nFacetCount;
                m_bTopology = false;
            }
            return true;
        };
        size_t done = 0;
        bool packed = true;
        while (packed && done < count) {
            const size_t want = std::min(chunk, count - done);
            const size_t got = ReadRecords(file, buf.data(), want);
            packed = got == want && weld(buf.data(), got);
            done += got;
        }
        if (packed) {
            turned = facets0 == 0;
            return done;
        }

        m_Facets.resize(facets0);
        m_Vertexes.resize(vertexes0);
        m_nVertexCount = vertexCount0;
        m_nFacetCount = facetCount0;
        m_Box = box0;
        m_bTopology = topology0;
        if (!file.Rewind()) return 0;
        for (uint64_t skip = start; skip > 0;) {
            const size_t k = size_t(std::min<uint64_t>(skip, chunk * kStlRecordBytes));
            if (!file.Read(buf.data(), k)) return 0;
            skip -= k;
        }
    }

    // The vertex map, facet by facet.
    size_t done = 0;
    while (done < count) {
        const size_t want = std::min(chunk, count - done);
        const size_t got = ReadRecords(file, buf.data(), want);
        for (size_t i = 0; i < got; ++i) {
            _Point3<double> p[3];
            decode(buf.data() + kStlRecordBytes * i, p);
            AddFacet(p);
        }
        done += got;
        if (got < want) break;
    }
    return done;
}

void CMesh::AppendFacet(uint32_t a, uint32_t b, uint32_t c) {
    CFacet f;
    f.m_VertexIdx[0] = a;
    f.m_VertexIdx[1] = b;
    f.m_VertexIdx[2] = c;
    m_Facets.push_back(f);
}

bool CMesh::AddFacet(const _Point3<double>* p) { return AddFacet3P(p, p + 1, p + 2); }

bool CMesh::AddFacet3P(const _Point3<double>* p0, const _Point3<double>* p1, const _Point3<double>* p2) {
    ORV_ASSERT(m_nEstFacets>0);
    ORV_ASSERT(!m_VertexMap.empty() && "the vertex map was released");
    // A corner that is not a finite point cannot be welded, sorted or
    // sliced: the facet is dropped like a degenerate one.
    if (!IsFinite(*p0) || !IsFinite(*p1) || !IsFinite(*p2)) return false;
    const int32_t a = WeldVertex(*p0);
    const int32_t b = WeldVertex(*p1);
    const int32_t c = WeldVertex(*p2);
    return AddFacetOfVertexes(a, b, c);
}

int32_t CMesh::AddVertex(const _Point3<double>& p) {
    ORV_ASSERT(m_nEstFacets>0);
    ORV_ASSERT(!m_VertexMap.empty() && "the vertex map was released");
    ORV_ASSERT(IsFinite(p));
    return WeldVertex(p);
}

bool CMesh::AddFacetOfVertexes(int32_t a, int32_t b, int32_t c) {
    if (a == b || b == c || a == c) return false;
    AppendFacet(uint32_t(a), uint32_t(b), uint32_t(c));
    ++m_nFacetCount;
    m_bTopology = false;
    return true;
}

bool CMesh::AddFacetToLastSurf(const _Point3<double>* p, int id) {
    if (m_Surfaces.empty() || m_Surfaces.back().m_nEntityID != id) {
        MeshSurface s;
        s.m_nEntityID = id;
        s.m_ParentMesh = this;
        m_Surfaces.push_back(std::move(s));
    }
    bool added = AddFacet(p);
    if (added) m_Surfaces.back().m_FacetIdxs.push_back(uint32_t(m_nFacetCount - 1));
    return added;
}

void CMesh::DealFacets() {
    HashStatic();
    TurnFacets();
    BuildTopology();
    ReleaseVertexMap();
}

void CMesh::TurnFacets() {
    for (CFacet& f : m_Facets) {
        f.m_nTempFlag = -1;
        TurnLowestFirst(f, m_Vertexes[f.m_VertexIdx[0]].z, m_Vertexes[f.m_VertexIdx[1]].z,
                        m_Vertexes[f.m_VertexIdx[2]].z);
    }
}

void CMesh::SortFacets(int threads) {
    const size_t n = m_Facets.size();
    if (m_SortKeys.capacity() < n) {
        std::vector<int64_t>().swap(m_SortKeys);
        ReserveHuge(m_SortKeys, n);
    }
    m_SortKeys.resize(n);
    KeyFacets(m_SortKeys.data(), threads);
}

void CMesh::KeyFacets(int64_t* keys, int threads) {
    const size_t n = m_Facets.size();
    // The facets are turned and keyed in runs, on threads when asked for
    // and worth it; each run keeps its smallest and largest height.
    const size_t T = std::max<size_t>(1, std::min<size_t>(size_t(std::max(threads, 1)), 1 + n / 16384));
    std::vector<uint32_t> los(T, UINT32_MAX), his(T, 0);
    auto run = [this, keys, n, T, &los, &his](size_t t) {
        uint32_t lo = UINT32_MAX, hi = 0;
        for (size_t i = n * t / T; i < n * (t + 1) / T; ++i) {
            CFacet& f = m_Facets[i];
            f.m_nTempFlag = -1;
            TurnLowestFirst(f, m_Vertexes[f.m_VertexIdx[0]].z, m_Vertexes[f.m_VertexIdx[1]].z,
                            m_Vertexes[f.m_VertexIdx[2]].z);
            ORV_ASSERT(!(m_Vertexes[f.m_VertexIdx[0]].z > m_Vertexes[f.m_VertexIdx[1]].z) &&
                       !(m_Vertexes[f.m_VertexIdx[0]].z > m_Vertexes[f.m_VertexIdx[2]].z));
            const int32_t h = HeightKey(m_Vertexes[f.m_VertexIdx[0]].z);
            keys[i] = int64_t((uint64_t(uint32_t(h)) << 32) | uint64_t(uint32_t(i)));
            const uint32_t b = BiasedHeight(keys[i]);
            lo = std::min(lo, b);
            hi = std::max(hi, b);
        }
        los[t] = lo;
        his[t] = hi;
    };
    std::vector<std::thread> pool;
    size_t t = 1;
    for (; t < T; ++t) {
        try {
            pool.emplace_back(run, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    for (size_t u = t; u < T; ++u) run(u);  // the runs no thread took
    run(0);
    for (std::thread& th : pool) th.join();
    const uint32_t lo = *std::min_element(los.begin(), los.end());
    const uint32_t hi = *std::max_element(his.begin(), his.end());
    SortHeightKeys(keys, n, lo, hi);
}

void CMesh::GenSortedList(int threads) {
    // The keys live only for this call: a scratch block of their own (fresh
    // memory mapped in large pages) instead of m_SortKeys, which stays empty.
    std::vector<int64_t>().swap(m_SortKeys);
    const size_t n = m_Facets.size();
    CScratchArray<int64_t> keys(n);
    KeyFacets(keys.data(), threads);
    m_SortedFacets.clear();
    m_SortedFacets.reserve(n);
    for (int64_t k : keys) m_SortedFacets.push_back(int32_t(uint32_t(uint64_t(k))));
}

void CMesh::CreateFacetReferVec(CFacetReferVec& facetsOfVertex) const {
    ORV_ASSERT(facetsOfVertex.empty());
    const size_t nv = m_Vertexes.size();
    facetsOfVertex.m_Start.assign(nv + 1, 0);
    auto& start = facetsOfVertex.m_Start;
    for (const CFacet& f : m_Facets) {
        for (int c = 0; c < 3; ++c) {
            ORV_ASSERT(f.m_VertexIdx[c] < nv);
            ++start[f.m_VertexIdx[c] + 1];
        }
    }
    for (size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
    facetsOfVertex.m_Refs.resize(start[nv]);
    // Fill with a running cursor per vertex (reusing a copy of the offsets),
    // in facet order so each vertex's entries ascend.
    std::vector<uint32_t> cursor(start.begin(), start.end() - 1);
    for (size_t fi = 0; fi < m_Facets.size(); ++fi) {
        const CFacet& f = m_Facets[fi];
        for (uint32_t c = 0; c < 3; ++c)
            facetsOfVertex.m_Refs[cursor[f.m_VertexIdx[c]]++] = FacetIdx(uint32_t(fi), c);
    }
}

namespace {

// For each entry (facet f, corner a) of vertex V, in order, an open edge of f
// at V is linked to the first later entry whose facet also holds the edge's
// other end. That first later entry is found through a reverse pass that
// remembers, per other vertex, the nearest later entry holding it, so a
// vertex of valence k costs O(k) instead of O(k^2). ref(j) gives entry j as
// {facet, corner}.
// lastSeen: one entry per vertex, -1 between calls.
template <class Ref>
void LinkEdgesAtVertex(std::vector<CFacet>& facets, size_t k, Ref ref, int32_t* lastSeen,
                       std::vector<int32_t>& later) {
    if (k < 2) return;  // [2i] for the edge to corner a+1, [2i+1] to corner a+2
    if (later.size() < 2 * k) later.resize(2 * k);
    for (size_t j = k; j-- > 0;) {
        const FacetIdx r = ref(j);
        const CFacet& g = facets[r.first];
        const uint32_t c = r.second;
        const uint32_t b = g.m_VertexIdx[(c + 1) % 3], w = g.m_VertexIdx[(c + 2) % 3];
        later[2 * j] = lastSeen[b];
        later[2 * j + 1] = lastSeen[w];
        lastSeen[b] = int32_t(j);
        lastSeen[w] = int32_t(j);
    }
    for (size_t j = 0; j < k; ++j) {
        const FacetIdx r = ref(j);
        const CFacet& g = facets[r.first];
        const uint32_t c = r.second;
        lastSeen[g.m_VertexIdx[(c + 1) % 3]] = -1;
        lastSeen[g.m_VertexIdx[(c + 2) % 3]] = -1;
    }
    for (size_t i = 0; i < k; ++i) {
        const FacetIdx r = ref(i);
        const uint32_t fi = r.first;
        const uint32_t a = r.second;
        for (int step = 0; step < 2; ++step) {
            // Step 0: edge a (V -> corner a+1); step 1: edge a+2 (corner a+2 -> V).
            const uint32_t slot = step == 0 ? a : (a + 2) % 3;
            const uint32_t other = facets[fi].m_VertexIdx[step == 0 ? (a + 1) % 3 : (a + 2) % 3];
            if (facets[fi].m_NeighborIdx[slot] != -1) continue;
            const int32_t j = later[2 * i + step];
            if (j < 0) continue;
            const FacetIdx rj = ref(size_t(j));
            const uint32_t gi = rj.first;
            const uint32_t c = rj.second;
            CFacet& g = facets[gi];
            const uint32_t gslot = g.m_VertexIdx[(c + 1) % 3] == other ? c : (c + 2) % 3;
            facets[fi].m_NeighborIdx[slot] = int32_t(gi);
            g.m_NeighborIdx[gslot] = int32_t(fi);
        }
    }
}

}  // namespace

void CMesh::BuildTopology() {
    ORV_ASSERT(!m_bTopology);
    const size_t nv = m_Vertexes.size(), nf = m_Facets.size();
    if (nf >= (size_t(1) << 30)) {
        TopologyScratch scratch;
        scratch.lastSeen.assign(nv, -1);
        CFacetReferVec refs;
        CreateFacetReferVec(refs);
        for (size_t v = 0; v < refs.size(); ++v) FindEdgesAtVertex(refs[v], scratch);
        m_bTopology = true;
        return;
    }
    // The facets of every vertex as in CreateFacetReferVec, packed into one
    // word each (facet << 2 | corner): start[v] .. start[v + 1] are vertex
    // v's entries, in ascending facet order.
    CScratchArray<uint32_t> start(nv + 1);
    for (const CFacet& f : m_Facets) {
        for (int c = 0; c < 3; ++c) {
            ORV_ASSERT(f.m_VertexIdx[c] < nv);
            ++start[f.m_VertexIdx[c]];
        }
    }
    for (size_t v = 1; v < nv; ++v) start[v] += start[v - 1];
    if (nv > 0) start[nv] = start[nv - 1];
    // Filled from the last entry backwards, which leaves start[v] at the
    // first entry of v.
    CScratchArray<uint32_t> refs(3 * nf);
    for (size_t fi = nf; fi-- > 0;) {
        const CFacet& f = m_Facets[fi];
        for (uint32_t c = 3; c-- > 0;) refs[--start[f.m_VertexIdx[c]]] = uint32_t(fi << 2) | c;
    }
    CScratchArray<int32_t> lastSeen(nv);
    std::fill(lastSeen.begin(), lastSeen.end(), -1);
    std::vector<int32_t> later;
    for (size_t v = 0; v < nv; ++v) {
        const uint32_t* r = refs.data() + start[v];
        LinkEdgesAtVertex(m_Facets, start[v + 1] - start[v],
                          [r](size_t j) { return FacetIdx(r[j] >> 2, r[j] & 3); }, lastSeen.data(), later);
    }
    m_bTopology = true;
}

void CMesh::FindEdgesAtVertex(const FacetIdxVec& refs, TopologyScratch& scratch) {
    LinkEdgesAtVertex(m_Facets, refs.size(), [&refs](size_t j) { return refs[j]; }, scratch.lastSeen.data(),
                      scratch.later);
}

_BoundBox3 CMesh::CalcBoundBox() {
    m_Box.Reset();
    for (const auto& p : m_Vertexes) m_Box.Add(p);
    return m_Box;
}

void CMesh::KeepOrgVertexes() {
    if (!m_OrgVertexes.empty()) return;
    ReserveHuge(m_OrgVertexes, m_Vertexes.size());
    m_OrgVertexes.assign(m_Vertexes.begin(), m_Vertexes.end());
}

void CMesh::Transform(const double* m, bool keepOriginal) {
    if (keepOriginal) KeepOrgVertexes();
    m_Box.Reset();
    for (auto& p : m_Vertexes) {
        const double x = p.x, y = p.y, z = p.z;
        p.x = m[0] * x + m[4] * y + m[8] * z + m[12];
        p.y = m[1] * x + m[5] * y + m[9] * z + m[13];
        p.z = m[2] * x + m[6] * y + m[10] * z + m[14];
        m_Box.Add(p);
    }
}

void CMesh::Transform(const float* m) {
    KeepOrgVertexes();
    double d[16];
    for (int i = 0; i < 16; ++i) d[i] = m[i];
    m_Box.Reset();
    for (auto& p : m_Vertexes) {
        const double x = p.x, y = p.y, z = p.z;
        p.x = double(float(d[0] * x + d[4] * y + d[8] * z + d[12]));
        p.y = double(float(d[1] * x + d[5] * y + d[9] * z + d[13]));
        p.z = double(float(d[2] * x + d[6] * y + d[10] * z + d[14]));
        m_Box.Add(p);
    }
}

namespace {
inline void FlipFacet(CFacet& f) {
    std::swap(f.m_VertexIdx[1], f.m_VertexIdx[2]);
    std::swap(f.m_NeighborIdx[0], f.m_NeighborIdx[2]);
}
}  // namespace

void CMesh::ReverseFacet() {
    for (CFacet& f : m_Facets) FlipFacet(f);
}

int CMesh::ReverseSurface(std::set<int>& ids) {
    if (ids.empty()) {
        ReverseFacet();
        return 0;
    }
    for (const MeshSurface& s : m_Surfaces) {
        auto it = ids.find(s.m_nEntityID);
        if (it == ids.end()) continue;
        for (uint32_t fi : s.m_FacetIdxs) FlipFacet(m_Facets[fi]);
        ids.erase(it);
        if (ids.empty()) return 0;
    }
    return -1;
}

void CMesh::ReverseFacetByFlags(const std::vector<uint32_t>& flags) {
    ORV_ASSERT(flags.size() == m_Facets.size());
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i] != 0) FlipFacet(m_Facets[i]);
}

bool CMesh::MergeMesh(std::vector<CMesh*>& meshes, bool deal) {
    ORV_ASSERT(m_Facets.empty() && "The mesh should empty to Merege other meshes");
    if (m_nEstFacets == 0) {
        uint64_t total = 0;
        for (const CMesh* m : meshes) total += m->m_Facets.size();
        InitStorage(unsigned(std::min<uint64_t>(total, UINT32_MAX)));
    }
    ORV_ASSERT(m_nEstFacets && m_VertexMap.size());
    for (const CMesh* m : meshes) {
        for (const CFacet& f : m->m_Facets) {
            AddFacet3P(&m->m_Vertexes[f.m_VertexIdx[0]], &m->m_Vertexes[f.m_VertexIdx[1]],
                       &m->m_Vertexes[f.m_VertexIdx[2]]);
        }
    }
    if (deal) DealFacets();
    return true;
}

double CMesh::GetSurfaceArea(bool recompute) {
    if (m_dSurfaceArea > 0 && !recompute) return m_dSurfaceArea;
    double sum = 0;
    for (const CFacet& f : m_Facets) sum += FacetCross(m_Vertexes, f).Length() / 2;
    m_dSurfaceArea = sum;
    return sum;
}

double CMesh::GetProjectArea(bool recompute) {
    if (m_dProjectArea > 0 && !recompute) return m_dProjectArea;
    double sum = 0;
    for (const CFacet& f : m_Facets) sum += std::fabs(FacetCross(m_Vertexes, f).z) / 2;
    m_dProjectArea = sum;
    return sum;
}

double CMesh::GetVolume(bool recompute) {
    if (m_dVolume > 0 && !recompute) return m_dVolume;
    double sum = 0;
    for (const CFacet& f : m_Facets) {
        _Point3<double> n = FacetCross(m_Vertexes, f);
        const double len = n.Length();
        const double area = len / 2;
        if (len > 0) n /= len;
        sum += n.Dot(m_Vertexes[f.m_VertexIdx[0]]) * area;
    }
    m_dVolume = std::fabs(sum) / 3;
    return m_dVolume;
}
