/*
 * Slices triangle meshes at a set of heights into layers of contours in whole micrometres.
 * ExecSlice prepares each mesh once, then lets SliceMeshAt collect the chains of each mesh at each
 * height, and closes gaps, orients loops by nesting and smooths the result. SliceMeshAt steps from
 * facet to facet through CalSliceEdge, which asks ChooseAcross where more than two facets share an
 * edge. These steps communicate through members: SliceMeshAt must set the current mesh, its
 * shared-edge table, the trace start and a fresh m_nLayerID before stepping, because that number
 * stamped on a facet marks it as visited.
 */
#include "slicer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "orvassert.h"

namespace {

// x * 1000 rounded half away from zero through a signed 32-bit value;
// values beyond its range saturate instead of overflowing.
long long ToMicron32(double mm) {
    // Adding half a unit away from zero lets the truncating cast round: 1.2346 mm gives 1234.6,
    // then 1235.1, then 1235; -1.2346 mm gives -1235.
    double v = mm * 1000.0;
    v = v > 0 ? v + 0.5 : v - 0.5;
    // Written as a negated comparison so that NaN also returns here and never reaches the int
    // cast.
    if (!(v > -2147483648.0)) return -2147483647LL - 1;
    if (!(v < 2147483647.0)) return 2147483647LL;
    return (long long)(int)v;
}

constexpr unsigned kNoFacet = unsigned(-1);

// Crossing test of point p against the closed loop c (p on the loop's edge
// may count either way).
bool InsideLoop(const Contour& c, const _Point2<long long>& p) {
    // Counts the edges that cross the horizontal line through p to its left; an odd count means
    // inside. The half-open y ranges count a vertex shared by two edges once and skip horizontal
    // edges, so the division by b.y - a.y never sees zero. The loop must repeat its first point at
    // the end.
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
    // Shoelace sum over a loop that repeats its first point. The unit square (0,0), (1,0), (1,1),
    // (0,1), (0,0) gives 0 + 1 + 1 + 0 = 2.
    double a = 0;
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        a += double(c[i].x) * double(c[i + 1].y) - double(c[i + 1].x) * double(c[i].y);
    return a;
}

// x and y where edge p0 -> p1 crosses height h, in mm.
inline void CutXY(const _Point3<double>& p0, const _Point3<double>& p1, double h, double& x,
                  double& y) {
    // The ends must differ in z. The result stays unrounded because ChooseAcross derives angles
    // from it, and short rays would turn noticeably on the micrometre grid.
    const double t = (h - p0.z) / (p1.z - p0.z);
    x = p0.x + t * (p1.x - p0.x);
    y = p0.y + t * (p1.y - p0.y);
}

}  // namespace

_Point2<long long> Cal2DIntersectioin(const _Point3<double>* p0, const _Point3<double>* p1,
                                      double h) {
    // Ordering the ends by height rather than by facet winding makes both facets at an edge
    // compute the identical point, so a traced loop closes with front() == back(). With z from 0
    // to 2, x from 0 to 10 and h = 0.5, t is 0.25 and x becomes 2500.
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

void CSlicer::ExecSlice() {
    m_SliceLayers.clear();
    m_SliceLayers.reserve(m_SliceHeights.size());
    m_SharedEdges.assign(m_SliceMeshes.size(), SharedEdges());
    for (std::size_t i = 0; i < m_SliceMeshes.size(); ++i) {
        // Must come before FindSharedEdges: that table stores facet indexes and edge slots, which
        // any later reordering of facets or their vertexes would invalidate.
        m_SliceMeshes[i]->GenSortedList();
        FindSharedEdges(*m_SliceMeshes[i], m_SharedEdges[i]);
    }
    // meshEnd[i] is one past the last chain of mesh i. Contours are created in chain order, so the
    // same bounds select a mesh's contours for OrientByNesting.
    std::vector<std::size_t> meshEnd(m_SliceMeshes.size());

    const double gap = m_dMaxGap * 1000;
    // Clamped before the cast to int; a gap below one micrometre, or NaN, becomes 0. The default
    // 3.0 mm gives 3000.
    const int nMaxGap = gap >= 1 ? (gap < 2147483647.0 ? int(gap) : 2147483647) : 0;
    // 0.81 is 0.9 squared, since the test below compares squared lengths: for a gap of 3000 the
    // limit is 7290000, a distance of 2700.
    const double minOpenGap2 = 0.81 * double(nMaxGap) * double(nMaxGap);

    std::vector<Chain> chains;
    // The set yields ascending heights, which SliceMeshAt relies on: facets it removes as lying
    // below one height are not seen again at later ones.
    for (double h : m_SliceHeights) {
        m_SliceLayers.emplace_back();
        CLayer& layer = m_SliceLayers.back();
        layer.m_dHeight = h;
        chains.clear();
        for (std::size_t i = 0; i < m_SliceMeshes.size(); ++i) {
            SliceMeshAt(m_SliceMeshes[i], h, chains);
            meshEnd[i] = chains.size();
        }
        layer.m_Contours.reserve(chains.size());
        for (Chain& ch : chains) {
            layer.m_Contours.emplace_back();
            Contour& c = layer.m_Contours.back();
            // Moves only the point vector into the contour; its other members stay as constructed.
            static_cast<Chain&>(c) = std::move(ch);
            // The chain grew point by point; keep no spare room.
            if (c.capacity() > c.size()) c.shrink_to_fit();
        }

        // Join chain ends of open meshes; each call may enable further joins.
        for (int call = 0; call < 16; ++call)
            if (layer.ClosedAllContour(nMaxGap) == 0) break;

        // Ends that gap closing left closer than 0.9 x the gap come from a
        // badly broken mesh; such a contour stays open.
        for (const Contour& c : layer.m_Contours) {
            // The size test also keeps front() and back() off an empty contour.
            if (c.size() < 2 || c.front() == c.back()) continue;
            if ((c.front() - c.back()).Length2() <= minOpenGap2)
                std::printf("CSlicer::ExecSlice() Not close profile with small gap! (height %g)\n",
                            h);
        }

        // Directions from nesting, per mesh: a loop traced the wrong way
        // round (across an edge of touching solids, or on a mesh whose
        // facing is mixed) would otherwise turn material into a hole.
        for (std::size_t i = 0, first = 0; i < m_SliceMeshes.size(); first = meshEnd[i++])
            OrientByNesting(layer.m_Contours, first, meshEnd[i], m_SharedEdges[i].sign);

        // A first tolerance of zero or less turns simplification off; the second one only decides
        // between the two methods.
        const double e = m_SmoothErr[0];
        if (e > 0) {
            if (e >= m_SmoothErr[1]) {
                for (Contour& c : layer.m_Contours) c.ReducePoints(e);
            } else {
                for (Contour& c : layer.m_Contours) c.SmoothConcave(m_SmoothErr);
            }
        }
    }
    for (CLayer& layer : m_SliceLayers)
        for (Contour& c : layer.m_Contours) c.m_nContourFlag |= CONTOUR_CLIP_CLOSED;
    m_SharedEdges.clear();
    // Pointed into the table just cleared, so it must not outlive it.
    m_pCurShared = nullptr;
}

void CSlicer::FindSharedEdges(const CMesh& mesh, SharedEdges& out) {
    const std::vector<CFacet>& F = mesh.Facets();
    const std::vector<_Point3<double>>& V = mesh.Vertexes();
    out.mesh = &mesh;
    out.mask.assign(F.size(), 0);
    out.facets.clear();

    // Edges bucketed by their lower vertex index (a counting sort), each
    // bucket then sorted by the other end: linear apart from the small
    // per-vertex sorts.
    struct EdgeRef {
        uint32_t other, facet, slot;
    };
    // Counts go one place to the right so that the prefix sum turns them into bucket starts:
    // counts 2 and 1 are stored as 0, 2, 1 and become 0, 2, 3.
    std::vector<uint32_t> start(V.size() + 1, 0);
    // Six times the signed volume, summed from the triple product of each facet's corners;
    // negative when the facets of a closed mesh face inwards.
    double vol6 = 0;
    for (const CFacet& f : F) {
        const _Point3<double>& a = V[f.m_VertexIdx[0]];
        const _Point3<double>& b = V[f.m_VertexIdx[1]];
        const _Point3<double>& c = V[f.m_VertexIdx[2]];
        vol6 += a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) +
                a.z * (b.x * c.y - b.y * c.x);
        for (int k = 0; k < 3; ++k)
            ++start[std::min(f.m_VertexIdx[k], f.m_VertexIdx[(k + 1) % 3]) + 1];
    }
    out.sign = vol6 < 0 ? -1 : 1;
    for (std::size_t v = 0; v < V.size(); ++v) start[v + 1] += start[v];
    std::vector<EdgeRef> refs(start.back());
    // A copy advances while the buckets fill, because start is still needed for their bounds.
    std::vector<uint32_t> cursor(start.begin(), start.end() - 1);
    for (uint32_t fi = 0; fi < F.size(); ++fi) {
        const CFacet& f = F[fi];
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t a = f.m_VertexIdx[k], b = f.m_VertexIdx[(k + 1) % 3];
            refs[cursor[std::min(a, b)]++] = EdgeRef{std::max(a, b), fi, k};
        }
    }
    for (std::size_t v = 0; v < V.size(); ++v) {
        EdgeRef* b = refs.data() + start[v];
        EdgeRef* e = refs.data() + start[v + 1];
        // Fewer than three entries cannot hold an edge with more than two facets.
        if (e - b < 3) continue;
        // Vertexes are visited in ascending order, so sorting each bucket by other end and then
        // facet leaves out.facets sorted as a whole, ready for the binary search in ChooseAcross.
        std::sort(b, e, [](const EdgeRef& x, const EdgeRef& y) {
            return x.other != y.other ? x.other < y.other : x.facet < y.facet;
        });
        for (EdgeRef* r = b; r != e;) {
            EdgeRef* q = r;
            while (q != e && q->other == r->other) ++q;
            if (q - r > 2) {
                // Lower vertex index in the upper 32 bits, higher one below; ChooseAcross must
                // build its key the same way.
                const uint64_t key = (uint64_t(v) << 32) | r->other;
                for (EdgeRef* x = r; x != q; ++x) {
                    out.mask[x->facet] |= uint8_t(1u << x->slot);
                    out.facets.emplace_back(key, x->facet);
                }
            }
            r = q;
        }
    }
}

unsigned CSlicer::ChooseAcross(unsigned fi, int k, double h) const {
    const std::vector<CFacet>& F = m_pCurMesh->m_Facets;
    const std::vector<_Point3<double>>& V = m_pCurMesh->m_Vertexes;
    const CFacet& f = F[fi];
    const unsigned a = f.m_VertexIdx[k], b = f.m_VertexIdx[(k + 1) % 3];
    const int fallback = f.m_NeighborIdx[k];
    // Sorts the edge ends into lo below h and hi at or above it. An edge that does not straddle
    // the plane has no cut point, so the stored neighbour is used instead.
    unsigned lo = a, hi = b;
    if (!(V[lo].z < h)) std::swap(lo, hi);
    if (!(V[lo].z < h) || V[hi].z < h) return fallback < 0 ? kNoFacet : unsigned(fallback);

    const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
    auto range = std::equal_range(
        m_pCurShared->facets.begin(), m_pCurShared->facets.end(), std::make_pair(key, 0u),
        [](const std::pair<uint64_t, uint32_t>& x, const std::pair<uint64_t, uint32_t>& y) {
            // Compares keys only, so the range covers every facet at the edge and the 0 in the
            // probe has no effect.
            return x.first < y.first;
        });

    // Every facet at the edge meets the plane in a ray from the edge's cut
    // point P towards its other cut point.
    double px, py;
    CutXY(V[lo], V[hi], h, px, py);
    auto ray = [&](const CFacet& g, double& rx, double& ry) {
        // Finds the corner c opposite the edge. If c is below h the facet's other cut lies on
        // c-hi, otherwise on lo-c.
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
        // When the plane passes exactly through hi and c lies below, both cuts can fall on the
        // same point; the direction towards c then stands in for the missing ray.
        if (rx == 0 && ry == 0) {
            rx = c.x - px;
            ry = c.y - py;
        }
    };
    // Tells whether g runs along the edge in the same direction as f. Consistently facing
    // neighbours run in opposite directions.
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
    // The normal's horizontal part, turned round to point into the material; sign corrects for
    // meshes that face inwards. For a ray (1, 0) and outward normal (0, -1) the material is at (0,
    // 1), which makes ccw true.
    const double mx = -nx * m_pCurShared->sign, my = -ny * m_pCurShared->sign;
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
        // Turn from f's ray to g's, measured towards the material and brought into (0, 2 pi]. A
        // ray lying on f's own therefore counts as a full turn and comes last. A quarter turn on
        // the far side gives 3/2 pi.
        double angle = std::atan2(fx * gy - fy * gx, fx * gx + fy * gy);
        if (!ccw) angle = -angle;
        if (angle <= 0) angle += 2 * M_PI;
        // A visited facet would end the trace, except that returning to the trace's first facet is
        // how a loop closes.
        const bool usable = g.m_nTempFlag != m_nLayerID || gi == m_nChainStart;
        const bool same = sameWay(g);
        bool better;
        // Usability outranks angle: a visited facet wins only if no usable one exists.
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
        // Open contours and loops under three distinct positions are left as traced and do not
        // count towards depth.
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
    // With sign 1, depths 0, 1, 2 want counter-clockwise, clockwise, counter-clockwise.
    auto wanted = [&](std::size_t depth) { return depth % 2 == 0 ? sign : -sign; };
    if (loops.size() == 1) {
        Contour& c = contours[loops[0].idx];
        // A negative product means the area has the wrong sign; a loop of zero area is left alone.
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
        // Compacts the list in place. A loop ending at or before this min x cannot hold any later
        // one either, as min x never decreases.
        for (const Loop* a : active)
            if (a->x1 > l.x0) active[w++] = a;
        active.resize(w);
        const Contour& c = contours[l.idx];
        std::size_t depth = 0;
        // The strict box test cheaply rules out most candidates before the crossing test. One
        // point of the loop is enough as long as loops of a mesh do not cross.
        for (const Loop* a : active)
            if (a->x0 < l.x0 && a->x1 > l.x1 && a->y0 < l.y0 && a->y1 > l.y1 &&
                InsideLoop(contours[a->idx], c.front()))
                ++depth;
        active.push_back(&l);
        if (LoopArea2(c) * wanted(depth) < 0) {
            // Reversing during the sweep is harmless, since neither the boxes nor InsideLoop
            // depend on direction.
            Contour& m = contours[l.idx];
            std::reverse(m.begin(), m.end());
        }
    }
}

void CSlicer::SliceMeshAt(CMesh* mesh, double h, std::vector<Chain>& chains) {
    // A new number makes the marks of earlier heights and meshes stale at once, without resetting
    // any facet.
    ++m_nLayerID;
    m_pCurMesh = mesh;
    m_pCurShared = nullptr;
    // The facet count must match too, because the mask is indexed by facet. Without a table the
    // trace simply follows the stored neighbours.
    for (const SharedEdges& se : m_SharedEdges)
        if (se.mesh == mesh && se.mask.size() == mesh->m_Facets.size()) m_pCurShared = &se;
    std::vector<CFacet>& facets = mesh->m_Facets;
    const std::vector<_Point3<double>>& V = mesh->m_Vertexes;
    const int marker = m_nLayerID;
    Chain back;

    mesh->m_SortedFacets.Walk([&](int32_t fi) {
        CFacet& f = facets[std::size_t(fi)];
        if (f.m_nTempFlag == marker) return CSortedFacetList::Keep;
        const unsigned v0 = f.m_VertexIdx[0], v1 = f.m_VertexIdx[1], v2 = f.m_VertexIdx[2];
        const double z0 = V[v0].z, z1 = V[v1].z, z2 = V[v2].z;
        // These tests rely on vertex 0 being the facet's lowest and on the list ascending by that
        // height. Only then do two corners prove the facet is below h, and only then may the walk
        // stop at the first facet starting above it.
        if (z1 < h && z2 < h)
            return m_bRemoveBelow ? CSortedFacetList::Remove : CSortedFacetList::Keep;
        if (z0 > h + 0.001) return CSortedFacetList::Stop;
        // A corner exactly at h counts as above, so a facet that only touches the plane from
        // above, or lies flat in it, adds nothing.
        if (z0 >= h) return CSortedFacetList::Keep;

        // f is cut: the start edge and the facet behind it.
        unsigned low, high;
        int backIdx;
        // Edge k joins corners k and k + 1. The start is the cut edge that descends in winding
        // order, so with outward-facing facets the trace keeps the material on its left.
        const int backEdge = z2 >= h ? 2 : 1;
        if (z2 >= h) {
            low = v0;
            high = v2;
        } else {
            low = v2;
            high = v1;
        }
        backIdx = f.m_NeighborIdx[backEdge];
        // Set before the first ChooseAcross call, which reads it.
        m_nChainStart = unsigned(fi);
        if (m_pCurShared && (m_pCurShared->mask[std::size_t(fi)] & (1u << backEdge))) {
            const unsigned b = ChooseAcross(unsigned(fi), backEdge, h);
            backIdx = b == kNoFacet ? -1 : int(b);
        }
        chains.emplace_back();
        Chain& chain = chains.back();
        chain.push_back(Cal2DIntersectioin(&V[low], &V[high], h));

        unsigned lo = low, hi = high;
        // The trace ends at an open edge or a visited facet. On a closed mesh that is normally f
        // itself, whose start point has then just been repeated.
        unsigned next = CalSliceEdge(f, lo, hi, h, chain);
        while (next != kNoFacet && facets[next].m_nTempFlag != marker)
            next = CalSliceEdge(facets[next], lo, hi, h, chain);

        // Extends an open chain beyond its start. After a closed loop the facet behind is normally
        // visited already and nothing is added. Forward points S, A, B and backward points P, Q
        // join as Q, P, S, A, B.
        if (backIdx >= 0) {
            back.clear();
            lo = low;
            hi = high;
            next = unsigned(backIdx);
            while (next != kNoFacet && facets[next].m_nTempFlag != marker)
                next = CalSliceEdge(facets[next], lo, hi, h, back);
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
    ORV_ASSERT(f.m_nTempFlag != m_nLayerID);
    // Marking each facet on entry guarantees that the tracing loops finish.
    f.m_nTempFlag = m_nLayerID;
    int kb = 0;
    while (kb < 3 && (f.m_VertexIdx[kb] == low || f.m_VertexIdx[kb] == high)) ++kb;
    ORV_ASSERT(kb < 3 && "(it2!=it0) && (it2!=it1)");
    const unsigned b = f.m_VertexIdx[kb];
    const std::vector<_Point3<double>>& V = m_pCurMesh->m_Vertexes;
    unsigned c;
    // Replaces the entry end on b's side of the plane, so low stays below h and high at or above
    // it for the next facet. c is the end that entry and exit edge share.
    if (V[b].z < h) {
        chain.push_back(Cal2DIntersectioin(&V[b], &V[high], h));
        c = high;
        low = b;
    } else {
        chain.push_back(Cal2DIntersectioin(&V[low], &V[b], h));
        c = low;
        high = b;
    }
    // An edge's slot is that of its first corner in winding order. With kb = 0 and c at slot 2, c
    // precedes b and the exit edge is 2.
    const int kc = f.m_VertexIdx[(kb + 1) % 3] == c ? (kb + 1) % 3 : (kb + 2) % 3;
    const int edge = kc == (kb + 1) % 3 ? kb : kc;
    if (m_pCurShared) {
        // Recovers the index from the address, so f must be an element of the current mesh's facet
        // array, not a copy.
        const std::size_t fi = std::size_t(&f - m_pCurMesh->m_Facets.data());
        if (m_pCurShared->mask[fi] & (1u << edge)) return ChooseAcross(unsigned(fi), edge, h);
    }
    const int n = f.m_NeighborIdx[edge];
    return n < 0 ? kNoFacet : unsigned(n);
}
