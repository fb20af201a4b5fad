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
    double v = mm * 1000.0;
    v = v > 0 ? v + 0.5 : v - 0.5;
    if (!(v > -2147483648.0)) return -2147483647LL - 1;
    if (!(v < 2147483647.0)) return 2147483647LL;
    return (long long)(int)v;
}

constexpr unsigned kNoFacet = unsigned(-1);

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

void CSlicer::ExecSlice() {
    m_SliceLayers.clear();
    m_SliceLayers.reserve(m_SliceHeights.size());
    for (CMesh* mesh : m_SliceMeshes) mesh->GenSortedList();

    const double gap = m_dMaxGap * 1000;
    const int nMaxGap = gap >= 1 ? (gap < 2147483647.0 ? int(gap) : 2147483647) : 0;
    const double minOpenGap2 = 0.81 * double(nMaxGap) * double(nMaxGap);

    std::vector<Chain> chains;
    for (double h : m_SliceHeights) {
        m_SliceLayers.emplace_back();
        CLayer& layer = m_SliceLayers.back();
        layer.m_dHeight = h;
        chains.clear();
        for (CMesh* mesh : m_SliceMeshes) SliceMeshAt(mesh, h, chains);
        layer.m_Contours.reserve(chains.size());
        for (Chain& ch : chains) {
            layer.m_Contours.emplace_back();
            static_cast<Chain&>(layer.m_Contours.back()) = std::move(ch);
        }

        // Join chain ends of open meshes; each call may enable further joins.
        for (int call = 0; call < 16; ++call)
            if (layer.ClosedAllContour(nMaxGap) == 0) break;

        // Ends that gap closing left closer than 0.9 x the gap come from a
        // badly broken mesh; such a contour stays open.
        for (const Contour& c : layer.m_Contours) {
            if (c.size() < 2 || c.front() == c.back()) continue;
            if ((c.front() - c.back()).Length2() <= minOpenGap2)
                std::printf("CSlicer::ExecSlice() Not close profile with small gap! (height %g)\n",
                            h);
        }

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
}

void CSlicer::SliceMeshAt(CMesh* mesh, double h, std::vector<Chain>& chains) {
    ++m_nLayerID;
    m_pCurMesh = mesh;
    std::vector<CFacet>& facets = mesh->m_Facets;
    const std::vector<_Point3<double>>& V = mesh->m_Vertexes;
    const int marker = m_nLayerID;
    Chain back;

    mesh->m_SortedFacets.Walk([&](int32_t fi) {
        CFacet& f = facets[std::size_t(fi)];
        if (f.m_nTempFlag == marker) return CSortedFacetList::Keep;
        const unsigned v0 = f.m_VertexIdx[0], v1 = f.m_VertexIdx[1], v2 = f.m_VertexIdx[2];
        const double z0 = V[v0].z, z1 = V[v1].z, z2 = V[v2].z;
        if (z1 < h && z2 < h)
            return m_bRemoveBelow ? CSortedFacetList::Remove : CSortedFacetList::Keep;
        if (z0 > h + 0.001) return CSortedFacetList::Stop;
        if (z0 >= h) return CSortedFacetList::Keep;

        // f is cut: the start edge and the facet behind it.
        unsigned low, high;
        int backIdx;
        if (z2 >= h) {
            low = v0;
            high = v2;
            backIdx = f.m_NeighborIdx[2];
        } else {
            low = v2;
            high = v1;
            backIdx = f.m_NeighborIdx[1];
        }
        chains.emplace_back();
        Chain& chain = chains.back();
        chain.push_back(Cal2DIntersectioin(&V[low], &V[high], h));

        unsigned lo = low, hi = high;
        unsigned next = CalSliceEdge(f, lo, hi, h, chain);
        while (next != kNoFacet && facets[next].m_nTempFlag != marker)
            next = CalSliceEdge(facets[next], lo, hi, h, chain);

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
    f.m_nTempFlag = m_nLayerID;
    int kb = 0;
    while (kb < 3 && (f.m_VertexIdx[kb] == low || f.m_VertexIdx[kb] == high)) ++kb;
    ORV_ASSERT(kb < 3 && "(it2!=it0) && (it2!=it1)");
    const unsigned b = f.m_VertexIdx[kb];
    const std::vector<_Point3<double>>& V = m_pCurMesh->m_Vertexes;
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
    const int n = f.m_NeighborIdx[edge];
    return n < 0 ? kNoFacet : unsigned(n);
}
