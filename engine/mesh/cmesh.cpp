// Triangle mesh: storage, welding, sorting, topology, transforms, measures.
#include "mesh/cmesh.h"

#include <sys/mman.h>
#include <unistd.h>


#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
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

// The cell window of the flat welding tables. The cells are taken relative
// to a corner chosen 2^20 cells below the first point, so each axis's cell
// fits 21 bits as long as the input stays within that window, and then the
// packed key is exact: equal keys mean the same signed cell, as the chained
// map decides. A point outside the window has no key.
class CWeldWindow {
public:
    // Centres the window on the cell of p.
    void Centre(const _Point3<double>& p) {
        constexpr int64_t kHalf = int64_t(1) << 20;
        m_Lo[0] = int64_t(CellOf(p.x, kKeyOffX)) - kHalf;
        m_Lo[1] = int64_t(CellOf(p.y, kKeyOffY)) - kHalf;
        m_Lo[2] = int64_t(CellOf(p.z, kKeyOffZ)) - kHalf;
    }

    // False when p lies outside the window; a key is never 0.
    bool Key(const _Point3<double>& p, uint64_t& key) const {
        const uint64_t x = uint64_t(int64_t(CellOf(p.x, kKeyOffX)) - m_Lo[0]);
        const uint64_t y = uint64_t(int64_t(CellOf(p.y, kKeyOffY)) - m_Lo[1]);
        const uint64_t z = uint64_t(int64_t(CellOf(p.z, kKeyOffZ)) - m_Lo[2]);
        if ((x | y | z) >> 21) return false;
        key = ((z << 42) | (y << 21) | x) + 1;  // 0 marks an empty slot
        return true;
    }

private:
    int64_t m_Lo[3] = {0, 0, 0};
};

// Open-addressing table from a key (never 0) to a value, with linear
// probing from a Fibonacci hash; it doubles once more than
// kLoadNum / kLoadDen of its slots are taken.
template <class Value, unsigned kLoadNum, unsigned kLoadDen>
class COpenKeyTable {
public:
    bool Ready() const { return !m_Slots.empty(); }

    // Makes it empty with n slots (a power of two).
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

    size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_Shift); }

    void Prefetch(uint64_t key) const { __builtin_prefetch(&m_Slots[Home(key)]); }

    // The value of key; inserted after entering key with value.
    Value FindOrInsert(uint64_t key, Value value, Value inserted) {
        for (size_t i = Home(key);; i = (i + 1) & m_Mask) {
            Slot& s = m_Slots[i];
            if (s.key == key) return s.value;
            if (s.key == 0) {
                s.key = key;
                s.value = value;
                if (kLoadDen * ++m_Used > kLoadNum * m_Slots.size()) Resize(m_Slots.size() * 2);
                return inserted;
            }
        }
    }

private:
    struct Slot {
        uint64_t key;
        Value value;
    };

    CScratchArray<Slot> m_Slots;  // key 0: empty
    size_t m_Mask = 0;
    int m_Shift = 64;
    size_t m_Used = 0;
};

// Open-addressing table from a packed cell key (CWeldWindow) to a vertex
// index, at most half full. A point outside the window is refused.
class CPackedWeldTable {
public:
    bool Ready() const { return m_Table.Ready(); }

    // Centres the window on the cell of p and sizes the table.
    void Init(const _Point3<double>& p, size_t expectedVertexes) {
        m_Window.Centre(p);
        size_t n = 64;
        while (n < 2 * expectedVertexes) n *= 2;
        m_Table.Resize(n);
    }

    // False when p lies outside the window.
    bool Key(const _Point3<double>& p, uint64_t& key) const { return m_Window.Key(p, key); }

    void Prefetch(uint64_t key) const { m_Table.Prefetch(key); }

    // The vertex of key, or -1 after inserting key with the vertex next.
    int32_t FindOrInsert(uint64_t key, int32_t next) { return m_Table.FindOrInsert(key, next, -1); }

private:
    COpenKeyTable<int32_t, 1, 2> m_Table;
    CWeldWindow m_Window;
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
// Only edges whose other end is at least lowest are linked. An edge ends up
// linked the same whether it is linked at one of its ends or at both (at the
// second end its facets are paired already, bar the last of an odd count,
// which no later facet follows), so a caller may link every edge at its
// lower end only, and then the vertices apart touch the links of different
// edges: they may be linked on threads.
template <class Ref>
void LinkEdgesAtVertex(std::vector<CFacet>& facets, size_t k, Ref ref, int32_t* lastSeen,
                       std::vector<int32_t>& later, uint32_t lowest = 0) {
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
            if (other < lowest || facets[fi].m_NeighborIdx[slot] != -1) continue;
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

// ---------------------------------------------------------------- binary STL on threads

namespace {

// Start of share t when n items are split into T runs of nearly equal size.
inline size_t RunBegin(size_t n, size_t t, size_t T) { return size_t(uint64_t(n) * t / T); }

// A team of threads for the steps of one task: each step runs fn(t) for
// every share t < shares and returns once all shares have run. The calling
// thread and the members take the shares of a step one by one as they come
// to them, so a member that the system leaves waiting delays a step by no
// more than the share it holds; when fewer members could be started than
// asked for, those there are take all shares. The shares of a step must not
// depend on each other. An allocation failure in a share is thrown again by
// the step once every share has run.
class CTeam {
public:
    explicit CTeam(size_t shares) : m_Shares(shares) {
        m_Members.reserve(shares);
        for (size_t k = 1; k < shares; ++k) {
            try {
                m_Members.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~CTeam() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bQuit = true;
        }
        m_Wake.notify_all();
        for (std::thread& th : m_Members) th.join();
    }
    CTeam(const CTeam&) = delete;
    CTeam& operator=(const CTeam&) = delete;

    template <class Fn>
    void Run(const Fn& fn) {
        Job job{[](const void* f, size_t t) { (*static_cast<const Fn*>(f))(t); }, &fn};
        uint64_t step;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Job = job;
            m_nFinished = 0;
            step = ++m_nStep;
            m_Ticket.store(step << 32);
        }
        if (!m_Members.empty()) m_Wake.notify_all();
        Work(job, step);
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Finished.wait(lock, [this] { return m_nFinished == m_Shares; });
        if (m_bOutOfMemory) throw std::bad_alloc();
    }

private:
    struct Job {
        void (*run)(const void*, size_t);
        const void* fn;
    };

    // Takes the shares of the given step that are left, one at a time.
    void Work(const Job& job, uint64_t step) {
        for (;;) {
            uint64_t ticket = m_Ticket.load();
            do {
                if ((ticket >> 32) != step || (ticket & 0xFFFFFFFFu) >= m_Shares) return;
            } while (!m_Ticket.compare_exchange_weak(ticket, ticket + 1));
            bool outOfMemory = false;
            try {
                job.run(job.fn, size_t(ticket & 0xFFFFFFFFu));
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bOutOfMemory = m_bOutOfMemory || outOfMemory;
            if (++m_nFinished == m_Shares) m_Finished.notify_one();
        }
    }

    void Serve() {
        uint64_t seen = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Wake.wait(lock, [&] { return m_bQuit || m_nStep != seen; });
                if (m_bQuit) return;
                seen = m_nStep;
                job = m_Job;
            }
            Work(job, seen);
        }
    }

    const size_t m_Shares;
    std::vector<std::thread> m_Members;
    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Finished;
    Job m_Job{nullptr, nullptr};
    uint64_t m_nStep = 0;
    std::atomic<uint64_t> m_Ticket{0};  // step << 32 | the next share
    size_t m_nFinished = 0;
    bool m_bQuit = false;
    bool m_bOutOfMemory = false;
};

// One share of the distinct welding keys: an open-addressing table from a
// key to the first corner (in input order) that has it, at most three
// quarters full.
class CFirstCornerTable {
public:
    explicit CFirstCornerTable(size_t expected) {
        size_t n = 64;
        while (3 * n < 4 * expected) n *= 2;
        m_Table.Resize(n);
    }

    void Prefetch(uint64_t key) const { m_Table.Prefetch(key); }

    // The first corner of key; corner itself after entering key with it.
    uint32_t FindOrInsert(uint64_t key, uint32_t corner) { return m_Table.FindOrInsert(key, corner, corner); }

private:
    COpenKeyTable<uint32_t, 3, 4> m_Table;
};

// The share of the keys a welding key belongs to (a hash independent of the
// tables' slot hash).
inline uint8_t KeyShare(uint64_t key, size_t shares) {
    return uint8_t((((key * 0xC2B2AE3D27D4EB4Full) >> 32) * shares) >> 32);
}

// Has the system map the pages of [p, p + bytes) for writing now, so that
// the thread calling it, not the one that writes them later, waits for
// them. A hint only.
void PrefaultPages(const void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = uintptr_t(p) & ~(page - 1);
    const uintptr_t hi = (uintptr_t(p) + bytes + page - 1) & ~(page - 1);
    if (bytes > 0) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// The key share of the corners of a facet that is not finite.
constexpr uint8_t kNoShare = 0xFF;

// Marks a corner's entry that names an earlier corner with the same vertex
// (the entries of the other corners hold their vertex numbers).
constexpr uint64_t kCornerRef = uint64_t(1) << 40;

// The corners of binary STL records, widened and scaled by the mesh's load
// scale.
class CStlCorners {
public:
    explicit CStlCorners(double scale) : m_bScale(scale != 1.0), m_dScale(scale) {}

    _Point3<double> Corner(const unsigned char* rec, int c) const { return StlCorner(rec, c, m_bScale, m_dScale); }

    // The three corners of rec into p; whether all of them are finite.
    bool Facet(const unsigned char* rec, _Point3<double>* p) const {
        for (int c = 0; c < 3; ++c) p[c] = Corner(rec, c);
        return IsFinite(p[0]) && IsFinite(p[1]) && IsFinite(p[2]);
    }

private:
    bool m_bScale;
    double m_dScale;
};

// Centres window on the first corner of the first facet whose corners are
// all finite, as the welding in turn does. False when a record cannot be
// read or the first 64 facets are not finite (a file that starts so is left
// to the welding in turn).
bool CentreOnFirstFacet(const CBinReader& file, uint64_t start, size_t count, const CStlCorners& corners,
                        CWeldWindow& window) {
    for (size_t i = 0; i < count && i < 64; ++i) {
        unsigned char rec[kStlRecordBytes];
        if (file.ReadAt(start + kStlRecordBytes * i, rec, kStlRecordBytes) != kStlRecordBytes) return false;
        _Point3<double> p[3];
        if (corners.Facet(rec, p)) {
            window.Centre(p[0]);
            return true;
        }
    }
    return false;
}

// Reads binary STL records into an empty mesh on a team of threads and
// leaves the mesh as welding them in turn, turning and BuildTopology would.
// Every step splits its work into shares (runs of the facets, or of the
// welding keys, or of the vertices) that the team takes on:
//  1. every corner's welding key and the share of the keys it belongs to;
//  2. each key's first corner, found by the share of the keys;
//  3. the vertices, numbered in the order of their first corners;
//  4. the facets, turned;
//  5. the topology.
// The scratch arrays are mapped by the calling thread and first touched by
// the threads that use them; the steps take their scratch from the calling
// thread, so the threads allocate nothing on the heap.
class CStlLoadOnThreads {
public:
    CStlLoadOnThreads(CMesh& mesh, const CBinReader& file, uint64_t start, size_t count, size_t shares,
                      const CStlCorners& corners, const CWeldWindow& window)
        : m_Mesh(mesh), m_File(file), m_nStart(start), m_nRecords(count), m_nCorners(3 * count), m_nShares(shares),
          m_Corners(corners), m_Window(window), m_Team(shares), m_Records(shares * kChunk * kStlRecordBytes),
          m_Keys(m_nCorners), m_KeyShare(m_nCorners), m_First(m_nCorners), m_Tables(shares) {
        const size_t expected = size_t(0.55 * double(count) + 2000);
        for (auto& table : m_Tables) table.reset(new CFirstCornerTable(expected / shares + 64));
    }

    // False, with the mesh as it was, when a record cannot be read, lies
    // outside the window or changed between the readings.
    bool Run() {
        if (!KeyCorners()) return false;
        FindFirstCorners();
        SizeMesh();
        if (!PlaceVertexes()) {
            m_Mesh.m_Vertexes.clear();
            m_Mesh.m_Facets.clear();
            return false;
        }
        CScratchArray<unsigned char>().swap(m_Records);
        MakeFacets();
        CScratchArray<uint64_t>().swap(m_Keys);
        CScratchArray<uint8_t>().swap(m_KeyShare);
        // In the order of the vertices, as welding in turn widens it (a
        // share without vertices has an empty box, which adds nothing).
        for (const _BoundBox3& box : m_Boxes) m_Mesh.m_Box.Add(box);
        m_Mesh.m_nVertexCount = int32_t(m_nVertexes);
        m_Mesh.m_nFacetCount = m_nFacets;
        ListFacetsOfVertexes();
        LinkEdges();
        m_Mesh.m_bTopology = true;
        return true;
    }

private:
    static constexpr size_t kChunk = 8192;  // records read at once by a share

    // Start of share t of n items.
    size_t Begin(size_t n, size_t t) const { return RunBegin(n, t, m_nShares); }

    // Runs fn(i, rec) on the records of facet share t in order, reading
    // kChunk of them at a time into the share's buffer. Stops, marking the
    // load failed, on a short read or when fn returns false, and stops when
    // another share failed; false when this share failed.
    template <class Fn>
    bool ForRecordsOfShare(size_t t, const Fn& fn) {
        unsigned char* buf = m_Records.data() + t * kChunk * kStlRecordBytes;
        const size_t e = Begin(m_nRecords, t + 1);
        for (size_t i = Begin(m_nRecords, t); i < e && !m_bFailed.load(std::memory_order_relaxed);) {
            const size_t n = std::min(kChunk, e - i);
            if (m_File.ReadAt(m_nStart + kStlRecordBytes * i, buf, n * kStlRecordBytes) != n * kStlRecordBytes) {
                m_bFailed.store(true);
                return false;
            }
            for (size_t r = 0; r < n; ++r, ++i) {
                if (!fn(i, buf + kStlRecordBytes * r)) {
                    m_bFailed.store(true);
                    return false;
                }
            }
        }
        return true;
    }

    // Has the system map share t of the pages of the facets and vertices to
    // come (which SizeMesh sizes later) beside the work of the first step:
    // as many facets as records, and a vertex for every second facet (a
    // closed mesh has a few more).
    void PrefaultShare(size_t t) {
        const size_t N = m_nRecords;
        const size_t facetBytes = std::min(m_Mesh.m_Facets.capacity(), N) * sizeof(CFacet);
        const size_t vertexBytes = std::min(m_Mesh.m_Vertexes.capacity(), N / 2) * sizeof(m_Mesh.m_Vertexes[0]);
        PrefaultPages(reinterpret_cast<const char*>(m_Mesh.m_Facets.data()) + Begin(facetBytes, t),
                      Begin(facetBytes, t + 1) - Begin(facetBytes, t));
        PrefaultPages(reinterpret_cast<const char*>(m_Mesh.m_Vertexes.data()) + Begin(vertexBytes, t),
                      Begin(vertexBytes, t + 1) - Begin(vertexBytes, t));
    }

    // 1. Every corner's key and the share of the keys it belongs to
    // (kNoShare for the corners of a facet that is not finite); each share
    // of the facets counts the facets it keeps (three different keys) and
    // its corners in each share of the keys. False when a record cannot be
    // read or a corner lies outside the window.
    bool KeyCorners() {
        const size_t T = m_nShares;
        m_KeptIn.assign(T, 0);
        m_CornersIn.assign(T * T, 0);  // [facet share * T + key share]
        m_Team.Run([&](size_t t) {
            PrefaultShare(t);
            size_t kept = 0;
            size_t* corners = &m_CornersIn[t * T];
            const bool read = ForRecordsOfShare(t, [&](size_t i, const unsigned char* rec) {
                _Point3<double> p[3];
                uint64_t* k = &m_Keys[3 * i];
                uint8_t* share = &m_KeyShare[3 * i];
                if (!m_Corners.Facet(rec, p)) {
                    share[0] = share[1] = share[2] = kNoShare;
                    return true;
                }
                for (int c = 0; c < 3; ++c) {
                    if (!m_Window.Key(p[c], k[c])) return false;
                    share[c] = KeyShare(k[c], T);
                    ++corners[share[c]];
                }
                if (k[0] != k[1] && k[1] != k[2] && k[0] != k[2]) ++kept;
                return true;
            });
            if (read) m_KeptIn[t] = kept;
        });
        return !m_bFailed.load();
    }

    // 2. Each share of the keys finds, for every corner with one of its
    // keys, the first corner with that key, and counts these first corners
    // per share of the facets. It writes the first corners in the order of
    // its corners into a run of m_First of its own: the run of key share s
    // holds the corners of facet share t from m_CornerBase[s * T + t] on.
    void FindFirstCorners() {
        const size_t T = m_nShares;
        m_CornerBase.assign(T * T + 1, 0);
        for (size_t k = 0; k < T * T; ++k) m_CornerBase[k + 1] = m_CornerBase[k] + m_CornersIn[(k % T) * T + k / T];
        m_FirstsIn.assign(T * T, 0);  // [key share * T + facet share]
        m_Team.Run([&](size_t s) { FindFirstCornersOfKeyShare(s); });
        m_Tables.clear();
    }

    // Step 2 for key share s. The table slots of the next few corners are
    // prefetched, so they are in cache when their turn comes.
    void FindFirstCornersOfKeyShare(size_t s) {
        const size_t T = m_nShares;
        CFirstCornerTable& table = *m_Tables[s];
        const uint64_t* key = m_Keys.data();
        uint32_t* out = m_First.data() + m_CornerBase[s * T];
        size_t block = 0, blockEnd = 3 * Begin(m_nRecords, 1), firsts = 0;
        auto settle = [&](uint32_t i) {
            while (i >= blockEnd) {
                m_FirstsIn[s * T + block] = firsts;
                firsts = 0;
                blockEnd = 3 * Begin(m_nRecords, ++block + 1);
            }
            const uint32_t c = table.FindOrInsert(key[i], i);
            *out++ = c;
            firsts += c == i;
        };
        constexpr size_t kAhead = 16;  // a power of two
        uint32_t ring[kAhead];
        size_t queued = 0, done = 0;
        ForCornersOfKeyShare(s, [&](size_t i) {
            table.Prefetch(key[i]);
            if (queued - done == kAhead) settle(ring[done++ % kAhead]);
            ring[queued++ % kAhead] = uint32_t(i);
        });
        while (done < queued) settle(ring[done++ % kAhead]);
        for (; block < T; blockEnd = 3 * Begin(m_nRecords, ++block + 1)) {
            m_FirstsIn[s * T + block] = firsts;
            firsts = 0;
        }
    }

    // Runs take(i) on the corners i of key share s in order, found eight
    // at a time.
    template <class Take>
    void ForCornersOfKeyShare(size_t s, const Take& take) const {
        const uint8_t* share = m_KeyShare.data();
        const size_t C = m_nCorners;
        const uint64_t mine = 0x0101010101010101ull * s;
        size_t i = 0;
        for (; i + 8 <= C; i += 8) {
            uint64_t w;
            std::memcpy(&w, share + i, 8);
            w ^= mine;  // the bytes of this share become 0
            uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
            while (zero) {
                const size_t b = size_t(__builtin_ctzll(zero)) >> 3;
                zero &= zero - 1;
                // The test may also mark the byte above one of this share.
                if (share[i + b] == s) take(i + b);
            }
        }
        for (; i < C; ++i) {
            if (share[i] == s) take(i);
        }
    }

    // The vertices are numbered in the order of their first corners, and
    // the kept facets keep their order: each share of the facets starts at
    // the counts of the shares before it. Sizes the mesh for them.
    void SizeMesh() {
        const size_t T = m_nShares;
        m_VertexBase.assign(T + 1, 0);
        m_FacetBase.assign(T + 1, 0);
        for (size_t t = 0; t < T; ++t) {
            size_t firsts = 0;
            for (size_t s = 0; s < T; ++s) firsts += m_FirstsIn[s * T + t];
            m_VertexBase[t + 1] = m_VertexBase[t] + firsts;
            m_FacetBase[t + 1] = m_FacetBase[t] + m_KeptIn[t];
        }
        m_nVertexes = m_VertexBase[T];
        m_nFacets = m_FacetBase[T];
        ReserveHuge(m_Mesh.m_Vertexes, m_nVertexes);
        m_Mesh.m_Vertexes.resize(m_nVertexes);
        m_Mesh.m_Facets.resize(m_nFacets);
    }

    // 3. The vertices: each share of the facets reads its records again and
    // writes the points of its first corners. Each corner's key becomes its
    // vertex number, or a reference to an earlier corner of another share
    // of the facets, which may not be numbered yet. A record that no longer
    // gives the key it gave (the file changed) ends this road: false.
    bool PlaceVertexes() {
        const size_t T = m_nShares;
        m_Boxes.assign(T, _BoundBox3());
        m_Cursors.assign(T * T, nullptr);
        m_Team.Run([&](size_t t) {
            const uint32_t** firstOf = &m_Cursors[t * T];
            for (size_t s = 0; s < T; ++s) firstOf[s] = m_First.data() + m_CornerBase[s * T + t];
            size_t v = m_VertexBase[t];
            _BoundBox3 box;
            const size_t b = Begin(m_nRecords, t);
            const bool read = ForRecordsOfShare(t, [&](size_t i, const unsigned char* rec) {
                if (m_KeyShare[3 * i] == kNoShare) return true;
                for (int c = 0; c < 3; ++c) {
                    const size_t j = 3 * i + size_t(c);
                    const uint32_t at = *firstOf[m_KeyShare[j]]++;
                    if (at != j) {
                        m_Keys[j] = at >= 3 * b ? m_Keys[at] : kCornerRef | at;
                        continue;
                    }
                    const _Point3<double> p = m_Corners.Corner(rec, c);
                    uint64_t key;
                    if (!IsFinite(p) || !m_Window.Key(p, key) || key != m_Keys[j]) return false;
                    m_Mesh.m_Vertexes[v] = p;
                    box.Add(p);
                    m_Keys[j] = v++;
                }
                return true;
            });
            if (read) m_Boxes[t] = box;
        });
        return !m_bFailed.load();
    }

    // 4. The facets, each turned as TurnFacets would. Each share of the
    // facets also counts the corners at every vertex in a row of counts of
    // its own, for the topology.
    void MakeFacets() {
        const size_t V = m_nVertexes;
        CScratchArray<uint32_t>(m_nShares * V).swap(m_Counts);
        m_Team.Run([&](size_t t) {
            uint32_t* count = m_Counts.data() + t * V;
            size_t out = m_FacetBase[t];
            const size_t e = Begin(m_nRecords, t + 1);
            for (size_t i = Begin(m_nRecords, t); i < e; ++i) {
                if (m_KeyShare[3 * i] == kNoShare) continue;
                uint32_t v[3];
                for (int c = 0; c < 3; ++c) {
                    const uint64_t x = m_Keys[3 * i + size_t(c)];
                    v[c] = uint32_t(x & kCornerRef ? m_Keys[x & ~kCornerRef] : x);
                }
                if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
                CFacet& added = m_Mesh.m_Facets[out++];
                for (int c = 0; c < 3; ++c) {
                    added.m_VertexIdx[c] = v[c];
                    ++count[v[c]];
                }
                added.m_nTempFlag = -1;
                const std::vector<_Point3<double>>& p = m_Mesh.m_Vertexes;
                TurnLowestFirst(added, p[v[0]].z, p[v[1]].z, p[v[2]].z);
            }
        });
    }

    // 5. Topology, as BuildTopology links it. First the facets of every
    // vertex (facet << 2 | corner) in facet order: vertex v's entries begin
    // at m_Begin[v], those of facet share t at the sum of the counts before
    // (v, t), which each share of the vertices first totals, then turns
    // into cursors. The entries go where the first corners were (as many as
    // there are corners, at least three per kept facet).
    void ListFacetsOfVertexes() {
        const size_t T = m_nShares, V = m_nVertexes;
        CScratchArray<uint32_t>(V + 1).swap(m_Begin);
        std::vector<size_t> rangeBase(T + 1, 0);
        m_Team.Run([&](size_t t) {
            size_t sum = 0;
            for (size_t v = Begin(V, t); v < Begin(V, t + 1); ++v)
                for (size_t u = 0; u < T; ++u) sum += m_Counts[u * V + v];
            rangeBase[t + 1] = sum;
        });
        for (size_t t = 0; t < T; ++t) rangeBase[t + 1] += rangeBase[t];
        m_Begin[V] = uint32_t(rangeBase[T]);
        m_MostFacets.assign(T, 0);
        m_Team.Run([&](size_t t) {
            size_t at = rangeBase[t];
            for (size_t v = Begin(V, t); v < Begin(V, t + 1); ++v) {
                m_Begin[v] = uint32_t(at);
                for (size_t u = 0; u < T; ++u) {
                    const uint32_t k = m_Counts[u * V + v];
                    m_Counts[u * V + v] = uint32_t(at);
                    at += k;
                }
                m_MostFacets[t] = std::max(m_MostFacets[t], at - m_Begin[v]);
            }
        });
        uint32_t* refs = m_First.data();
        m_Team.Run([&](size_t t) {
            uint32_t* cursor = m_Counts.data() + t * V;
            for (size_t fi = m_FacetBase[t]; fi < m_FacetBase[t + 1]; ++fi) {
                const CFacet& g = m_Mesh.m_Facets[fi];
                for (uint32_t c = 0; c < 3; ++c) refs[cursor[g.m_VertexIdx[c]]++] = uint32_t(fi << 2) | c;
            }
        });
    }

    // Then each share of the vertices links their edges towards higher
    // vertices; its row of counts serves as its lastSeen.
    void LinkEdges() {
        const size_t T = m_nShares, V = m_nVertexes;
        std::vector<std::vector<int32_t>> later(T);
        for (size_t t = 0; t < T; ++t) later[t].reserve(2 * m_MostFacets[t]);
        const uint32_t* refs = m_First.data();
        m_Team.Run([&](size_t t) {
            int32_t* lastSeen = reinterpret_cast<int32_t*>(m_Counts.data() + t * V);
            std::fill(lastSeen, lastSeen + V, -1);
            for (size_t v = Begin(V, t); v < Begin(V, t + 1); ++v) {
                const uint32_t* r = refs + m_Begin[v];
                LinkEdgesAtVertex(m_Mesh.m_Facets, m_Begin[v + 1] - m_Begin[v],
                                  [r](size_t j) { return FacetIdx(r[j] >> 2, r[j] & 3); }, lastSeen, later[t],
                                  uint32_t(v));
            }
        });
    }

    CMesh& m_Mesh;
    const CBinReader& m_File;
    const uint64_t m_nStart;  // file position of the first record
    const size_t m_nRecords, m_nCorners, m_nShares;
    const CStlCorners m_Corners;
    const CWeldWindow m_Window;
    CTeam m_Team;
    CScratchArray<unsigned char> m_Records;  // kChunk records per share
    std::atomic<bool> m_bFailed{false};
    CScratchArray<uint64_t> m_Keys;     // per corner: key, then vertex or kCornerRef | corner
    CScratchArray<uint8_t> m_KeyShare;  // per corner
    CScratchArray<uint32_t> m_First;    // see FindFirstCorners; then the entries of the vertices' facets
    std::vector<std::unique_ptr<CFirstCornerTable>> m_Tables;  // per key share
    std::vector<size_t> m_KeptIn;                              // per facet share
    std::vector<size_t> m_CornersIn;                           // [facet share * T + key share]
    std::vector<size_t> m_CornerBase, m_FirstsIn;
    std::vector<size_t> m_VertexBase, m_FacetBase;  // per facet share, and the totals
    size_t m_nVertexes = 0, m_nFacets = 0;
    std::vector<_BoundBox3> m_Boxes;           // of the vertices, per facet share
    std::vector<const uint32_t*> m_Cursors;    // [facet share * T + key share] into m_First
    CScratchArray<uint32_t> m_Counts;          // [facet share * V + vertex]
    CScratchArray<uint32_t> m_Begin;           // per vertex: its first entry
    std::vector<size_t> m_MostFacets;          // of a vertex, per vertex share
};

std::atomic<unsigned> s_nStlLoadsOnThreads{0};

}  // namespace

unsigned CMesh::StlLoadsOnThreads() { return s_nStlLoadsOnThreads.load(); }

bool CMesh::ReadStlRecordsOnThreads(const CBinReader& file, size_t count, int threads) {
    if (threads < 2 || count == 0 || count >= (size_t(1) << 29) || !m_Facets.empty() || !m_Vertexes.empty() ||
        m_VertexMap.EntryCount() != 0 || m_nVertexCount != 0)
        return false;
    const uint64_t start = file.Position();
    const CStlCorners corners(m_dLoadScale);
    CWeldWindow window;
    if (!CentreOnFirstFacet(file, start, count, corners, window)) return false;
    CStlLoadOnThreads load(*this, file, start, count, size_t(std::min(threads, 64)), corners, window);
    if (!load.Run()) return false;
    s_nStlLoadsOnThreads.fetch_add(1);
    return true;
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
