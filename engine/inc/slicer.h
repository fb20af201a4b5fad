// The mesh slicer: cuts triangle meshes with horizontal planes and traces
// each cut outline from facet to facet across shared edges.
#pragma once

#include <array>
#include <set>
#include <vector>

#include "cmesh.h"
#include "path.h"
#include "tpoint.h"

class CSlicer {
public:
    using Chain = std::vector<_Point2<long long>>;

    // err: simplification tolerances {err0, err1, err2} in mm.
    explicit CSlicer(std::array<double, 3> err);

    // Cuts every mesh at every height into m_SliceLayers (one layer per
    // height, ascending). The meshes must carry their edge neighbours.
    void ExecSlice();
    // Appends the chains of one mesh at height h (mm).
    void SliceMeshAt(CMesh* mesh, double h, std::vector<Chain>& chains);
    // One trace step through facet f entered across edge (low, high); low
    // and high become the exit edge. Returns the facet across the exit
    // edge, or unsigned(-1) at an open edge.
    unsigned CalSliceEdge(CFacet& f, unsigned& low, unsigned& high, double h, Chain& chain);

    std::vector<CMesh*> m_SliceMeshes;
    std::set<double> m_SliceHeights;
    CLayers m_SliceLayers;
    int m_nLayerID = 1;
    CMesh* m_pCurMesh = nullptr;
    bool m_bRemoveBelow = true;
    double m_SmoothErr[3] = {0, 0, 0};
    double m_dMaxGap = 3.0;
};

// Point where edge p0 -> p1 (p0 below h, p1 at or above) crosses height h,
// in whole micrometres rounded half away from zero.
_Point2<long long> Cal2DIntersectioin(const _Point3<double>* p0, const _Point3<double>* p1,
                                      double h);
