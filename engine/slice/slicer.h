// The mesh slicer: cuts triangle meshes with horizontal planes and traces
// each cut outline from facet to facet across shared edges.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mesh/cmesh.h"
#include "slice/path.h"
#include "base/tpoint.h"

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

    // Facets of one mesh around the edges that more than two facets share
    // (solids touching along an edge). Tracing across such an edge pairs
    // each facet with the one that closes the thinnest wedge of material
    // with it, so touching solids give separate loops.
    struct SharedEdges {
        const CMesh* mesh = nullptr;
        int sign = 1;                 // -1 when the facets face inwards
        std::vector<uint8_t> mask;    // per facet: bit k when edge k is shared; empty when none is
        std::vector<std::pair<uint64_t, uint32_t>> facets;  // (edge key, facet), sorted
    };
    // Finds the shared edges of a mesh whose facets were sorted, taking its
    // vertexes in runs (threads take a run each); the result does not
    // depend on the count.
    static void FindSharedEdges(const CMesh& mesh, SharedEdges& out, std::size_t runs = 1);
    // The facet that continues a trace leaving facet fi across its edge k,
    // an edge shared by more than two facets.
    unsigned ChooseAcross(unsigned fi, int k, double h) const;
    // Gives each closed loop of one mesh the direction its nesting depth
    // among that mesh's loops calls for (even depth outer, odd depth hole,
    // sign the mesh's facing).
    static void OrientByNesting(std::vector<Contour>& contours, std::size_t first,
                                std::size_t last, int sign);

    // Threads of ExecSlice (blocks of heights each); the layers do not
    // depend on the count.
    int m_nThreads = 1;

    std::vector<CMesh*> m_SliceMeshes;
    std::set<double> m_SliceHeights;
    CLayers m_SliceLayers;
    int m_nLayerID = 1;
    CMesh* m_pCurMesh = nullptr;
    bool m_bRemoveBelow = true;
    double m_SmoothErr[3] = {0, 0, 0};
    double m_dMaxGap = 3.0;

    std::vector<SharedEdges> m_SharedEdges;  // per mesh of the running ExecSlice
    const SharedEdges* m_pCurShared = nullptr;
    unsigned m_nChainStart = unsigned(-1);    // first facet of the running trace

private:
    struct Trace;
    // Appends the chains of one mesh at height h to chains[used...] (reusing
    // the chains there, adding more when needed), walking list.
    template <class List>
    void Cut(Trace& tr, List& list, double h, std::vector<Chain>& chains, std::size_t& used) const;
    static unsigned CalSliceEdge(Trace& tr, CFacet& f, unsigned& low, unsigned& high, double h,
                                 Chain& chain);
    static unsigned ChooseAcross(const Trace& tr, unsigned fi, int k, double h);
    // Turns the chains of one height into its layer: gap closing, loop
    // directions, smoothing. Messages go to notes.
    void FinishLayer(CLayer& layer, double h, const std::vector<Chain>& chains, std::size_t count,
                     const std::vector<std::size_t>& meshEnd, std::string& notes) const;
};

// Point where edge p0 -> p1 (p0 below h, p1 at or above) crosses height h,
// in whole micrometres rounded half away from zero.
_Point2<long long> Cal2DIntersectioin(const _Point3<double>* p0, const _Point3<double>* p1,
                                      double h);
