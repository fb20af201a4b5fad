#include "slice/slicer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "mesh/cmesh_file.h"
#include "base/orvassert.h"

namespace {

// x * 1000 rounded half away from zero through a signed 32-bit value;
// values beyond its range saturate instead of overflowing.
long long ToMicron32(double mm) {
    double v = mm * 1000.0;
    v = v > 0 ? v + 0.5 : v - 0.5;
    if (!(v > -2147483648.0)) return -2147483647LL - 1;
    if (!(v < 2147483647.0)) return 2147483647LL;
    return (long long)(int)v;
}

constexpr unsigned kNoFacet = unsigned(-1);

// Crossing test of point p against the closed loop c (p on the loop's edge
// may count either way).
bool InsideLoop(const Contour& c, const _Point2<long long>& p) {
    bool in = false;
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const _Point2<long long>& a = c[i];
        const _Point2<long long>& b = c[i + 1];
        if ((p.y >= a.y && p.y < b.y) || (p.y >= b.y && p.y < a.y)) {
            const double x =
                double(a.x) + double(b.x - a.x) * double(p.y - a.y) / double(b.y - a.y);
            if (x < double(p.x)) in = !in;
        }
    }
    return in;
}

// Twice the signed area of a closed loop (positive counter-clockwise).
double LoopArea2(const Contour& c) {
    double a = 0;
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        a += double(c[i].x) * double(c[i + 1].y) - double(c[i + 1].x) * double(c[i].y);
    return a;
}

// x and y where edge p0 -> p1 crosses height h, in mm.
inline void CutXY(const _Point3<double>& p0, const _Point3<double>& p1, double h, double& x,
                  double& y) {
    const double t = (h - p0.z) / (p1.z - p0.z);
    x = p0.x + t * (p1.x - p0.x);
    y = p0.y + t * (p1.y - p0.y);
}

// Runs fn(p) for every part p in [0, parts) on at most threads threads,
// the calling one among them; each thread takes the next part nobody has
// taken, so the parts are all done even when fewer threads start. What a
// part throws is thrown again once every thread has stopped.
template <class Fn>
void RunParts(std::size_t parts, std::size_t threads, Fn fn) {
    threads = std::max<std::size_t>(1, std::min(threads, parts));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> errors(threads);
    auto run = [&](std::size_t t) {
        try {
            for (std::size_t p; !failed.load() && (p = next.fetch_add(1)) < parts;) fn(p);
        } catch (...) {
            errors[t] = std::current_exception();
            failed.store(true);
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(run, t);
        } catch (const std::system_error&) {
            break;  // the threads started and this one do the parts
        }
    }
    run(0);
    for (std::thread& th : pool) th.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

// The facing of a mesh: -1 when its signed volume is negative.
int MeshSign(const CMesh& mesh) {
    const std::vector<_Point3<double>>& V = mesh.Vertexes();
    double vol6 = 0;
    for (const CFacet& f : mesh.Facets()) {
        const _Point3<double>& a = V[f.m_VertexIdx[0]];
        const _Point3<double>& b = V[f.m_VertexIdx[1]];
        const _Point3<double>& c = V[f.m_VertexIdx[2]];
        vol6 += a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) +
                a.z * (b.x * c.y - b.y * c.x);
    }
    return vol6 < 0 ? -1 : 1;
}

using EdgeFacet = std::pair<uint64_t, uint32_t>;  // (edge key, facet)

// Appends the (edge key, facet) pairs of the edges whose lower vertex lies
// in [va, vb) and that more than two facets share, ordered by key, then
// facet. The edges' upper vertexes are bucketed by the lower one (a counting
// sort) and counted per bucket; the facets of the few edges found are then
// picked in one pass over the facets.
void SharedEdgesOfVertexes(const std::vector<CFacet>& F, std::size_t vertexes, uint32_t va, uint32_t vb,
                           std::vector<EdgeFacet>& out) {
    const uint32_t nv = vb - va;
    if (nv == 0) return;
    // Scratch tables on whole huge pages where offered: filled once, read
    // once.
    CScratchArray<uint32_t> start(std::size_t(nv) + 1);
    for (const CFacet& f : F) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t lo = std::min(f.m_VertexIdx[k], f.m_VertexIdx[(k + 1) % 3]);
            if (lo - va < nv) ++start[lo - va];
        }
    }
    for (uint32_t v = 1; v < nv; ++v) start[v] += start[v - 1];
    start[nv] = start[nv - 1];
    // Filled backwards, which leaves start[v] at the first entry of vertex
    // va + v.
    CScratchArray<uint32_t> upper(start[nv]);
    for (const CFacet& f : F) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = f.m_VertexIdx[k], b = f.m_VertexIdx[(k + 1) % 3];
            const uint32_t lo = std::min(a, b);
            if (lo - va < nv) upper[--start[lo - va]] = std::max(a, b);
        }
    }
    // Facets per upper vertex within one bucket, counted up to 3; zero
    // between buckets.
    CScratchArray<uint8_t> count(vertexes - va);
    std::vector<uint64_t> keys;
    for (uint32_t v = 0; v < nv; ++v) {
        const uint32_t* b = upper.data() + start[v];
        const uint32_t* e = upper.data() + start[v + 1];
        if (e - b < 3) continue;
        bool found = false;
        for (const uint32_t* x = b; x != e; ++x) {
            uint8_t& c = count[*x - va];
            c = uint8_t(c + (c < 3));
            found |= c == 3;
        }
        const std::size_t first = keys.size();
        for (const uint32_t* x = b; x != e; ++x) {
            uint8_t& c = count[*x - va];
            if (found && c == 3) keys.push_back((uint64_t(va + v) << 32) | *x);
            c = 0;
        }
        std::sort(keys.begin() + std::ptrdiff_t(first), keys.end());
    }
    if (keys.empty()) return;
    std::vector<uint8_t> hasKey(nv);
    for (uint64_t key : keys) hasKey[uint32_t(key >> 32) - va] = 1;
    const std::size_t from = out.size();
    for (std::size_t fi = 0; fi < F.size(); ++fi) {
        const CFacet& f = F[fi];
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = f.m_VertexIdx[k], b = f.m_VertexIdx[(k + 1) % 3];
            const uint32_t lo = std::min(a, b);
            if (lo - va >= nv || !hasKey[lo - va]) continue;
            const uint64_t key = (uint64_t(lo) << 32) | std::max(a, b);
            if (std::binary_search(keys.begin(), keys.end(), key)) out.emplace_back(key, uint32_t(fi));
        }
    }
    std::sort(out.begin() + std::ptrdiff_t(from), out.end());
}

// Run r of runs runs of a mesh's vertexes.
using VertexRun = std::pair<uint32_t, uint32_t>;
VertexRun VertexRunOf(const CMesh& mesh, std::size_t r, std::size_t runs) {
    const uint64_t nv = mesh.Vertexes().size();
    return VertexRun(uint32_t(nv * r / runs), uint32_t(nv * (r + 1) / runs));
}

// Marks in mask the edges of facets that the pairs name.
void MarkSharedEdges(const std::vector<CFacet>& F, const std::vector<EdgeFacet>& facets,
                     std::vector<uint8_t>& mask) {
    if (facets.empty()) return;
    mask.assign(F.size(), 0);
    for (const EdgeFacet& ef : facets) {
        const CFacet& f = F[ef.second];
        const uint32_t lo = uint32_t(ef.first >> 32), hi = uint32_t(ef.first);
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = f.m_VertexIdx[k], b = f.m_VertexIdx[(k + 1) % 3];
            if (std::min(a, b) == lo && std::max(a, b) == hi) mask[ef.second] |= uint8_t(1u << k);
        }
    }
}

// The z range of a sorted facet as the sweep tests it: the lowest corner's
// z, and a z below which the facet lies wholly (both other corners lower;
// not a number when one of them is not).
struct ZSpan {
    double z0, top;
};

}  // namespace

_Point2<long long> Cal2DIntersectioin(const _Point3<double>* p0, const _Point3<double>* p1,
                                      double h) {
    ORV_ASSERT(p1->z > p0->z);
    const double t = (h - p0->z) / (p1->z - p0->z);
    return _Point2<long long>(ToMicron32(p0->x + t * (p1->x - p0->x)),
                              ToMicron32(p0->y + t * (p1->y - p0->y)));
}

CSlicer::CSlicer(std::array<double, 3> err) {
    m_SmoothErr[0] = err[0];
    m_SmoothErr[1] = err[1];
    m_SmoothErr[2] = err[2];
}

// The state of the traces of one mesh at one height. The visited mark of a
// facet is the height's marker: in the facets' own m_nTempFlag, or in a
// separate array (one per thread, so that threads cutting different heights
// of one mesh do not share marks).
struct CSlicer::Trace {
    CMesh* mesh = nullptr;
    const SharedEdges* shared = nullptr;
    int marker = 0;
    unsigned chainStart = kNoFacet;  // first facet of the running trace
    int32_t* mark = nullptr;         // null: the facets' m_nTempFlag

    bool Visited(unsigned fi) const {
        return (mark ? mark[fi] : mesh->m_Facets[fi].m_nTempFlag) == marker;
    }
    void Visit(unsigned fi) {
        if (mark) mark[fi] = marker;
        else mesh->m_Facets[fi].m_nTempFlag = marker;
    }
};

namespace {

// A thread's view of a mesh's sorted facet list, walked as
// CSortedFacetList::Walk walks the list itself: the entries walked and kept
// so far, then the list's own entries from pos on (read only).
struct SweepList {
    const int32_t* shared = nullptr;
    const ZSpan* span = nullptr;  // of each entry of shared
    std::size_t n = 0, pos = 0;
    std::vector<int32_t> prefix, next;

    // Moves the entries a walk at height h would reach from pos on into
    // prefix, dropping those it would remove: a thread taking heights far
    // above its last one passes them from the packed z ranges, without
    // reading the facets. The walk at h then calls its function on the
    // same entries in the same order: nothing is visited before it starts,
    // and an entry kept here is no nearer its stop.
    void Advance(double h, bool removeBelow) {
        for (; pos < n; ++pos) {
            const ZSpan& z = span[pos];
            if (z.top < h) {
                if (!removeBelow) prefix.push_back(shared[pos]);
                continue;
            }
            if (z.z0 > h + 0.001) break;
            prefix.push_back(shared[pos]);
        }
    }

    template <class Fn>
    void Walk(Fn fn) {
        next.clear();
        std::size_t i = 0;
        bool stopped = false;
        for (; i < prefix.size(); ++i) {
            const CSortedFacetList::WalkResult r = fn(prefix[i]);
            if (r == CSortedFacetList::Stop) {
                stopped = true;
                break;
            }
            if (r == CSortedFacetList::Keep) next.push_back(prefix[i]);
        }
        if (stopped) {
            next.insert(next.end(), prefix.begin() + std::ptrdiff_t(i), prefix.end());
        } else {
            for (; pos < n; ++pos) {
                const CSortedFacetList::WalkResult r = fn(shared[pos]);
                if (r == CSortedFacetList::Stop) break;
                if (r == CSortedFacetList::Keep) next.push_back(shared[pos]);
            }
        }
        prefix.swap(next);
    }
};

// Per thread and mesh: the walk over the sorted facets (facets below the
// heights done leave it) and the visited marks.
struct MeshSweep {
    SweepList list;
    CScratchArray<int32_t> mark;
    bool used = false;
};

}  // namespace

void CSlicer::ExecSlice() {
    m_SliceLayers.clear();
    const std::vector<double> heights(m_SliceHeights.begin(), m_SliceHeights.end());
    const std::size_t H = heights.size(), M = m_SliceMeshes.size();
    m_SliceLayers.resize(H);
    // Marker of mesh i at height j: the one a height-by-height run gives.
    const int base = m_nLayerID;
    m_nLayerID = base + int(H * M);

    // Heights are cut in blocks taken in ascending order by each thread, so
    // a thread's walk only moves up; one thread cuts them all in order on
    // the facets' own lists and marks.
    const std::size_t kBlock = 4;
    const std::size_t blocks = (H + kBlock - 1) / kBlock;
    const std::size_t T = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(std::max(m_nThreads, 1)), blocks));

    m_SharedEdges.assign(M, SharedEdges());
    for (CMesh* mesh : m_SliceMeshes) mesh->GenSortedList(int(T));
    // Each thread's walk skips the heights of the others on the sorted
    // facets' z ranges.
    std::unique_ptr<CScratchArray<ZSpan>[]> spans(new CScratchArray<ZSpan>[M]);
    if (T == 1) {
        for (std::size_t i = 0; i < M; ++i) FindSharedEdges(*m_SliceMeshes[i], m_SharedEdges[i]);
    } else {
        // Per mesh: its facing, its shared edges in R runs of lower
        // vertexes, its sorted facets' z ranges in T runs of the list. Each
        // run of vertexes reads all facets, so there are fewer of them: a
        // third of the threads, beside the other parts.
        const std::size_t R = (T + 2) / 3;
        std::vector<std::vector<std::vector<EdgeFacet>>> found(M, std::vector<std::vector<EdgeFacet>>(R));
        for (std::size_t i = 0; i < M; ++i) {
            CScratchArray<ZSpan>(m_SliceMeshes[i]->m_SortedFacets.size()).swap(spans[i]);
            m_SharedEdges[i].mesh = m_SliceMeshes[i];
        }
        const std::size_t per = 1 + R + T;
        RunParts(M * per, T, [&](std::size_t part) {
            const std::size_t i = part / per, k = part % per;
            const CMesh& mesh = *m_SliceMeshes[i];
            if (k == 0) {
                m_SharedEdges[i].sign = MeshSign(mesh);
            } else if (k <= R) {
                const VertexRun vr = VertexRunOf(mesh, k - 1, R);
                SharedEdgesOfVertexes(mesh.Facets(), mesh.Vertexes().size(), vr.first, vr.second,
                                      found[i][k - 1]);
            } else {
                const std::vector<CFacet>& F = mesh.Facets();
                const std::vector<_Point3<double>>& V = mesh.Vertexes();
                const std::size_t n = mesh.m_SortedFacets.size(), q = k - 1 - R;
                const int32_t* list = mesh.m_SortedFacets.begin();
                ZSpan* out = spans[i].data();
                for (std::size_t e = n * q / T; e < n * (q + 1) / T; ++e) {
                    const CFacet& f = F[std::size_t(list[e])];
                    const double z1 = V[f.m_VertexIdx[1]].z, z2 = V[f.m_VertexIdx[2]].z;
                    out[e].z0 = V[f.m_VertexIdx[0]].z;
                    out[e].top = std::isnan(z1) || std::isnan(z2) ? z1 + z2 : std::max(z1, z2);
                }
            }
        });
        for (std::size_t i = 0; i < M; ++i) {
            SharedEdges& se = m_SharedEdges[i];
            std::size_t count = 0;
            for (const std::vector<EdgeFacet>& run : found[i]) count += run.size();
            se.facets.reserve(count);
            for (const std::vector<EdgeFacet>& run : found[i]) se.facets.insert(se.facets.end(), run.begin(), run.end());
            MarkSharedEdges(m_SliceMeshes[i]->Facets(), se.facets, se.mask);
        }
    }
    std::vector<std::string> notes(H);
    std::atomic<std::size_t> nextBlock{0};
    std::atomic<bool> failed{false};
    std::vector<std::unique_ptr<MeshSweep[]>> sweeps(T);
    std::vector<std::size_t> lastBlock(T, 0);

    auto work = [&](std::size_t t) {
        if (T > 1) sweeps[t].reset(new MeshSweep[M]);
        MeshSweep* own = sweeps[t].get();
        std::vector<Chain> chains;  // kept with their room from height to height
        std::vector<std::size_t> meshEnd(M);
        Trace tr;
        for (std::size_t b; !failed.load() && (b = nextBlock.fetch_add(1)) < blocks;) {
            lastBlock[t] = b + 1;
            for (std::size_t j = b * kBlock; j < std::min(H, (b + 1) * kBlock); ++j) {
                std::size_t used = 0;
                for (std::size_t i = 0; i < M; ++i) {
                    CMesh* mesh = m_SliceMeshes[i];
                    tr.mesh = mesh;
                    tr.shared = m_SharedEdges[i].mask.size() == mesh->m_Facets.size() ? &m_SharedEdges[i] : nullptr;
                    tr.marker = base + int(j * M + i) + 1;
                    if (T > 1) {
                        MeshSweep& ms = own[i];
                        if (!ms.used) {
                            ms.used = true;
                            ms.list.shared = mesh->m_SortedFacets.begin();
                            ms.list.span = spans[i].data();
                            ms.list.n = mesh->m_SortedFacets.size();
                            CScratchArray<int32_t>(mesh->m_Facets.size()).swap(ms.mark);
                        }
                        tr.mark = ms.mark.data();
                        ms.list.Advance(heights[j], m_bRemoveBelow);
                        Cut(tr, ms.list, heights[j], chains, used);
                    } else {
                        tr.mark = nullptr;
                        Cut(tr, mesh->m_SortedFacets, heights[j], chains, used);
                    }
                    meshEnd[i] = used;
                }
                FinishLayer(m_SliceLayers[j], heights[j], chains, used, meshEnd, notes[j]);
            }
        }
    };

    if (T == 1) {
        work(0);
    } else {
        std::vector<std::thread> threads;
        std::vector<std::exception_ptr> errors(T);
        auto guarded = [&](std::size_t t) {
            try {
                work(t);
            } catch (...) {
                errors[t] = std::current_exception();
                failed.store(true);
            }
        };
        for (std::size_t t = 1; t < T; ++t) {
            try {
                threads.emplace_back(guarded, t);
            } catch (const std::system_error&) {
                break;  // the threads started and this one do the work
            }
        }
        guarded(0);
        for (std::thread& th : threads) th.join();
        for (const std::exception_ptr& e : errors)
            if (e) std::rethrow_exception(e);
        // The facets' marks and lists as a height-by-height run leaves them:
        // the last marker that visited each facet, the walk past the last
        // height. The marks are merged in runs of facets on the threads.
        RunParts(M * T, T, [&](std::size_t part) {
            const std::size_t i = part / T, r = part % T;
            std::vector<CFacet>& F = m_SliceMeshes[i]->m_Facets;
            const std::size_t f0 = F.size() * r / T, f1 = F.size() * (r + 1) / T;
            for (std::size_t t = 0; t < T; ++t) {
                if (!sweeps[t] || !sweeps[t][i].used) continue;
                const int32_t* mark = sweeps[t][i].mark.data();
                for (std::size_t f = f0; f < f1; ++f)
                    if (mark[f] != 0 && mark[f] > F[f].m_nTempFlag) F[f].m_nTempFlag = mark[f];
            }
        });
        std::size_t last = 0;
        for (std::size_t t = 1; t < T; ++t)
            if (lastBlock[t] > lastBlock[last]) last = t;
        for (std::size_t i = 0; i < M; ++i) {
            if (sweeps[last] && sweeps[last][i].used) {
                const SweepList& sl = sweeps[last][i].list;
                CSortedFacetList rest;
                rest.reserve(sl.prefix.size() + (sl.n - sl.pos));
                for (int32_t f : sl.prefix) rest.push_back(f);
                for (std::size_t k = sl.pos; k < sl.n; ++k) rest.push_back(sl.shared[k]);
                m_SliceMeshes[i]->m_SortedFacets = std::move(rest);
            }
        }
    }
    if (H > 0 && M > 0) m_pCurMesh = m_SliceMeshes.back();
    for (const std::string& n : notes)
        if (!n.empty()) std::fputs(n.c_str(), stdout);
    for (CLayer& layer : m_SliceLayers)
        for (Contour& c : layer.m_Contours) c.m_nContourFlag |= CONTOUR_CLIP_CLOSED;
    m_SharedEdges.clear();
    m_pCurShared = nullptr;
}

void CSlicer::FinishLayer(CLayer& layer, double h, const std::vector<Chain>& chains, std::size_t count,
                          const std::vector<std::size_t>& meshEnd, std::string& notes) const {
    const double gap = m_dMaxGap * 1000;
    const int nMaxGap = gap >= 1 ? (gap < 2147483647.0 ? int(gap) : 2147483647) : 0;
    const double minOpenGap2 = 0.81 * double(nMaxGap) * double(nMaxGap);

    layer.m_dHeight = h;
    layer.m_Contours.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        layer.m_Contours.emplace_back();
        // A copy of exactly the chain's size: the chain keeps its room for
        // the next height.
        static_cast<Chain&>(layer.m_Contours.back()) = chains[k];
    }

    // Join chain ends of open meshes; each call may enable further joins.
    for (int call = 0; call < 16; ++call)
        if (layer.ClosedAllContour(nMaxGap) == 0) break;

    // Ends that gap closing left closer than 0.9 x the gap come from a
    // badly broken mesh; such a contour stays open.
    for (const Contour& c : layer.m_Contours) {
        if (c.size() < 2 || c.front() == c.back()) continue;
        if ((c.front() - c.back()).Length2() <= minOpenGap2) {
            char line[128];
            std::snprintf(line, sizeof line, "CSlicer::ExecSlice() Not close profile with small gap! (height %g)\n", h);
            notes += line;
        }
    }

    // Directions from nesting, per mesh: a loop traced the wrong way
    // round (across an edge of touching solids, or on a mesh whose
    // facing is mixed) would otherwise turn material into a hole.
    for (std::size_t i = 0, first = 0; i < m_SliceMeshes.size(); first = meshEnd[i++])
        OrientByNesting(layer.m_Contours, first, meshEnd[i], m_SharedEdges[i].sign);

    const double e = m_SmoothErr[0];
    if (e > 0) {
        if (e >= m_SmoothErr[1]) {
            for (Contour& c : layer.m_Contours) c.ReducePoints(e);
        } else {
            for (Contour& c : layer.m_Contours) c.SmoothConcave(m_SmoothErr);
        }
    }
}

void CSlicer::FindSharedEdges(const CMesh& mesh, SharedEdges& out, std::size_t runs) {
    out.mesh = &mesh;
    out.sign = MeshSign(mesh);
    out.mask.clear();
    out.facets.clear();
    runs = std::max<std::size_t>(runs, 1);
    for (std::size_t r = 0; r < runs; ++r) {
        const VertexRun vr = VertexRunOf(mesh, r, runs);
        SharedEdgesOfVertexes(mesh.Facets(), mesh.Vertexes().size(), vr.first, vr.second, out.facets);
    }
    MarkSharedEdges(mesh.Facets(), out.facets, out.mask);
}

unsigned CSlicer::ChooseAcross(unsigned fi, int k, double h) const {
    Trace tr;
    tr.mesh = m_pCurMesh;
    tr.shared = m_pCurShared;
    tr.marker = m_nLayerID;
    tr.chainStart = m_nChainStart;
    return ChooseAcross(tr, fi, k, h);
}

unsigned CSlicer::ChooseAcross(const Trace& tr, unsigned fi, int k, double h) {
    const std::vector<CFacet>& F = tr.mesh->m_Facets;
    const std::vector<_Point3<double>>& V = tr.mesh->m_Vertexes;
    const CFacet& f = F[fi];
    const unsigned a = f.m_VertexIdx[k], b = f.m_VertexIdx[(k + 1) % 3];
    const int fallback = f.m_NeighborIdx[k];
    unsigned lo = a, hi = b;
    if (!(V[lo].z < h)) std::swap(lo, hi);
    if (!(V[lo].z < h) || V[hi].z < h) return fallback < 0 ? kNoFacet : unsigned(fallback);

    const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
    auto range = std::equal_range(
        tr.shared->facets.begin(), tr.shared->facets.end(), std::make_pair(key, 0u),
        [](const std::pair<uint64_t, uint32_t>& x, const std::pair<uint64_t, uint32_t>& y) {
            return x.first < y.first;
        });

    // Every facet at the edge meets the plane in a ray from the edge's cut
    // point P towards its other cut point.
    double px, py;
    CutXY(V[lo], V[hi], h, px, py);
    auto ray = [&](const CFacet& g, double& rx, double& ry) {
        int kc = 0;
        while (kc < 2 && (g.m_VertexIdx[kc] == a || g.m_VertexIdx[kc] == b)) ++kc;
        const _Point3<double>& c = V[g.m_VertexIdx[kc]];
        double qx, qy;
        if (c.z < h)
            CutXY(c, V[hi], h, qx, qy);
        else
            CutXY(V[lo], c, h, qx, qy);
        rx = qx - px;
        ry = qy - py;
        if (rx == 0 && ry == 0) {
            rx = c.x - px;
            ry = c.y - py;
        }
    };
    auto sameWay = [&](const CFacet& g) {
        for (int j = 0; j < 3; ++j)
            if (g.m_VertexIdx[j] == a) return g.m_VertexIdx[(j + 1) % 3] == b;
        return false;
    };

    double fx, fy;
    ray(f, fx, fy);
    // The material lies against f's facing; the partner is the first ray
    // met turning from f's ray into the material.
    const _Point3<double>& v0 = V[f.m_VertexIdx[0]];
    const _Point3<double>& v1 = V[f.m_VertexIdx[1]];
    const _Point3<double>& v2 = V[f.m_VertexIdx[2]];
    const double nx = (v1.y - v0.y) * (v2.z - v0.z) - (v1.z - v0.z) * (v2.y - v0.y);
    const double ny = (v1.z - v0.z) * (v2.x - v0.x) - (v1.x - v0.x) * (v2.z - v0.z);
    const double mx = -nx * tr.shared->sign, my = -ny * tr.shared->sign;
    const bool ccw = fx * my - fy * mx >= 0;

    unsigned best = kNoFacet;
    bool bestUsable = false, bestSame = true;
    double bestAngle = 0;
    for (auto it = range.first; it != range.second; ++it) {
        const unsigned gi = it->second;
        if (gi == fi) continue;
        const CFacet& g = F[gi];
        double gx, gy;
        ray(g, gx, gy);
        double angle = std::atan2(fx * gy - fy * gx, fx * gx + fy * gy);
        if (!ccw) angle = -angle;
        if (angle <= 0) angle += 2 * M_PI;
        const bool usable = !tr.Visited(gi) || gi == tr.chainStart;
        const bool same = sameWay(g);
        bool better;
        if (best == kNoFacet || usable != bestUsable)
            better = best == kNoFacet || usable;
        else if (angle != bestAngle)
            better = angle < bestAngle;
        else
            better = !same && bestSame;  // equal rays: keep the facing consistent
        if (better) {
            best = gi;
            bestUsable = usable;
            bestSame = same;
            bestAngle = angle;
        }
    }
    if (best == kNoFacet) return fallback < 0 ? kNoFacet : unsigned(fallback);
    return best;
}

void CSlicer::OrientByNesting(std::vector<Contour>& contours, std::size_t first,
                              std::size_t last, int sign) {
    struct Loop {
        std::size_t idx;
        long long x0, x1, y0, y1;
    };
    std::vector<Loop> loops;
    for (std::size_t i = first; i < last && i < contours.size(); ++i) {
        const Contour& c = contours[i];
        if (c.size() < 4 || c.front() != c.back()) continue;
        Loop l{i, c[0].x, c[0].x, c[0].y, c[0].y};
        for (const auto& p : c) {
            l.x0 = std::min(l.x0, p.x);
            l.x1 = std::max(l.x1, p.x);
            l.y0 = std::min(l.y0, p.y);
            l.y1 = std::max(l.y1, p.y);
        }
        loops.push_back(l);
    }
    auto wanted = [&](std::size_t depth) { return depth % 2 == 0 ? sign : -sign; };
    if (loops.size() == 1) {
        Contour& c = contours[loops[0].idx];
        if (LoopArea2(c) * wanted(0) < 0) std::reverse(c.begin(), c.end());
        return;
    }
    // A sweep by min x: only loops whose box still reaches the current min x
    // can hold the current loop.
    std::sort(loops.begin(), loops.end(), [](const Loop& p, const Loop& q) {
        return p.x0 != q.x0 ? p.x0 < q.x0 : p.idx < q.idx;
    });
    std::vector<const Loop*> active;
    for (const Loop& l : loops) {
        std::size_t w = 0;
        for (const Loop* a : active)
            if (a->x1 > l.x0) active[w++] = a;
        active.resize(w);
        const Contour& c = contours[l.idx];
        std::size_t depth = 0;
        for (const Loop* a : active)
            if (a->x0 < l.x0 && a->x1 > l.x1 && a->y0 < l.y0 && a->y1 > l.y1 &&
                InsideLoop(contours[a->idx], c.front()))
                ++depth;
        active.push_back(&l);
        if (LoopArea2(c) * wanted(depth) < 0) {
            Contour& m = contours[l.idx];
            std::reverse(m.begin(), m.end());
        }
    }
}

void CSlicer::SliceMeshAt(CMesh* mesh, double h, std::vector<Chain>& chains) {
    ++m_nLayerID;
    m_pCurMesh = mesh;
    m_pCurShared = nullptr;
    for (const SharedEdges& se : m_SharedEdges)
        if (se.mesh == mesh && se.mask.size() == mesh->m_Facets.size()) m_pCurShared = &se;
    Trace tr;
    tr.mesh = mesh;
    tr.shared = m_pCurShared;
    tr.marker = m_nLayerID;
    std::size_t used = chains.size();
    Cut(tr, mesh->m_SortedFacets, h, chains, used);
    m_nChainStart = tr.chainStart;
}

template <class List>
void CSlicer::Cut(Trace& tr, List& list, double h, std::vector<Chain>& chains, std::size_t& used) const {
    std::vector<CFacet>& facets = tr.mesh->m_Facets;
    const std::vector<_Point3<double>>& V = tr.mesh->m_Vertexes;
    const bool removeBelow = m_bRemoveBelow;
    Chain back;

    list.Walk([&](int32_t fi) {
        CFacet& f = facets[std::size_t(fi)];
        if (tr.Visited(unsigned(fi))) return CSortedFacetList::Keep;
        const unsigned v0 = f.m_VertexIdx[0], v1 = f.m_VertexIdx[1], v2 = f.m_VertexIdx[2];
        const double z0 = V[v0].z, z1 = V[v1].z, z2 = V[v2].z;
        if (z1 < h && z2 < h)
            return removeBelow ? CSortedFacetList::Remove : CSortedFacetList::Keep;
        if (z0 > h + 0.001) return CSortedFacetList::Stop;
        if (z0 >= h) return CSortedFacetList::Keep;

        // f is cut: the start edge and the facet behind it.
        unsigned low, high;
        int backIdx;
        const int backEdge = z2 >= h ? 2 : 1;
        if (z2 >= h) {
            low = v0;
            high = v2;
        } else {
            low = v2;
            high = v1;
        }
        backIdx = f.m_NeighborIdx[backEdge];
        tr.chainStart = unsigned(fi);
        if (tr.shared && (tr.shared->mask[std::size_t(fi)] & (1u << backEdge))) {
            const unsigned b = ChooseAcross(tr, unsigned(fi), backEdge, h);
            backIdx = b == kNoFacet ? -1 : int(b);
        }
        if (used == chains.size()) chains.emplace_back();
        Chain& chain = chains[used++];
        chain.clear();
        chain.push_back(Cal2DIntersectioin(&V[low], &V[high], h));

        unsigned lo = low, hi = high;
        unsigned next = CalSliceEdge(tr, f, lo, hi, h, chain);
        while (next != kNoFacet && !tr.Visited(next))
            next = CalSliceEdge(tr, facets[next], lo, hi, h, chain);

        if (backIdx >= 0) {
            back.clear();
            lo = low;
            hi = high;
            next = unsigned(backIdx);
            while (next != kNoFacet && !tr.Visited(next))
                next = CalSliceEdge(tr, facets[next], lo, hi, h, back);
            if (!back.empty()) {
                std::reverse(back.begin(), back.end());
                back.insert(back.end(), chain.begin(), chain.end());
                chain.swap(back);
            }
        }
        return CSortedFacetList::Keep;
    });
}

unsigned CSlicer::CalSliceEdge(CFacet& f, unsigned& low, unsigned& high, double h, Chain& chain) {
    Trace tr;
    tr.mesh = m_pCurMesh;
    tr.shared = m_pCurShared;
    tr.marker = m_nLayerID;
    tr.chainStart = m_nChainStart;
    return CalSliceEdge(tr, f, low, high, h, chain);
}

unsigned CSlicer::CalSliceEdge(Trace& tr, CFacet& f, unsigned& low, unsigned& high, double h,
                               Chain& chain) {
    const std::size_t fi = std::size_t(&f - tr.mesh->m_Facets.data());
    ORV_ASSERT(!tr.Visited(unsigned(fi)));
    tr.Visit(unsigned(fi));
    int kb = 0;
    while (kb < 3 && (f.m_VertexIdx[kb] == low || f.m_VertexIdx[kb] == high)) ++kb;
    ORV_ASSERT(kb < 3 && "(it2!=it0) && (it2!=it1)");
    const unsigned b = f.m_VertexIdx[kb];
    const std::vector<_Point3<double>>& V = tr.mesh->m_Vertexes;
    unsigned c;
    if (V[b].z < h) {
        chain.push_back(Cal2DIntersectioin(&V[b], &V[high], h));
        c = high;
        low = b;
    } else {
        chain.push_back(Cal2DIntersectioin(&V[low], &V[b], h));
        c = low;
        high = b;
    }
    const int kc = f.m_VertexIdx[(kb + 1) % 3] == c ? (kb + 1) % 3 : (kb + 2) % 3;
    const int edge = kc == (kb + 1) % 3 ? kb : kc;
    if (tr.shared && (tr.shared->mask[fi] & (1u << edge))) return ChooseAcross(tr, unsigned(fi), edge, h);
    const int n = f.m_NeighborIdx[edge];
    return n < 0 ? kNoFacet : unsigned(n);
}
