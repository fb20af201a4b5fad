// The triangle mesh of every model, sub-model, support and generated shape:
// welded vertices in millimetres, triangles with links to their edge
// neighbours, optional facet groups, a height-sorted facet list for slicing
// and cached measures. Also the mesh file formats (STL, ORV3, MSH).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/tpoint.h"
#include "mesh/cmesh_file.h"

class CMesh;
class CBinReader;
class CBinWriter;
class CVertexGroup;

// One triangle. Edge i runs from corner i to corner (i+1) mod 3; the corner
// order is the orientation ((P1-P0) x (P2-P0) points to the front side).
struct CFacet {
    uint32_t m_VertexIdx[3] = {0, 0, 0};
    int32_t m_NeighborIdx[3] = {-1, -1, -1};  // facet across edge i, -1 when open
    int32_t m_nSurfID = 0;
    int32_t m_nTempFlag = 0;  // scratch of whichever pass runs
};

// True when a and b traverse a shared edge in the same direction, or share
// no edge at all; false when they are consistently oriented neighbours.
bool IsOppositeNormal(const CFacet& a, const CFacet& b);

// A group of facets of a mesh.
struct MeshSurface {
    std::vector<uint32_t> m_FacetIdxs;
    int32_t m_nEntityID = -1;
    std::vector<uint32_t> m_Edges;               // open edges as (start, end) pairs
    std::list<std::vector<uint32_t>> m_Loops;    // boundary loops as vertex chains
    CMesh* m_ParentMesh = nullptr;               // not owned

    _BoundBox3 SurfBoundBox() const;
    double GetSurfaceArea() const;
    double GetProjectArea() const;
};

// A chain of vertex indexes of one mesh.
class MeshEdge : public std::vector<uint32_t> {
public:
    MeshEdge() = default;
    explicit MeshEdge(CMesh* mesh) : m_ParentMesh(mesh) {}

    // Sum of the distances between consecutive vertices.
    double Len() const;

    CMesh* m_ParentMesh = nullptr;  // not owned
};

// {facet index, corner 0..2} at which a facet uses a vertex.
using FacetIdx = std::pair<uint32_t, uint32_t>;

// The facets using one vertex, in ascending facet order: a view into a
// CFacetReferVec (valid while that is unchanged).
class FacetIdxVec {
public:
    FacetIdxVec() = default;
    FacetIdxVec(const FacetIdx* b, const FacetIdx* e) : m_Begin(b), m_End(e) {}
    const FacetIdx* begin() const { return m_Begin; }
    const FacetIdx* end() const { return m_End; }
    size_t size() const { return size_t(m_End - m_Begin); }
    bool empty() const { return m_Begin == m_End; }
    const FacetIdx& operator[](size_t i) const { return m_Begin[i]; }

private:
    const FacetIdx* m_Begin = nullptr;
    const FacetIdx* m_End = nullptr;
};

// For every vertex the facets that use it, kept in two flat arrays
// (offsets and entries) instead of one heap array per vertex. The lists are
// fixed once built; a pass that merges vertices keeps its additions beside
// them (for example a per-vertex "merged into" index).
class CFacetReferVec {
public:
    size_t size() const { return m_Start.empty() ? 0 : m_Start.size() - 1; }
    bool empty() const { return size() == 0; }
    FacetIdxVec operator[](size_t v) const {
        return FacetIdxVec(m_Refs.data() + m_Start[v], m_Refs.data() + m_Start[v + 1]);
    }
    void clear() { m_Start.clear(); m_Refs.clear(); }

    std::vector<uint32_t> m_Start;  // vertex count + 1 offsets into m_Refs
    std::vector<FacetIdx> m_Refs;
};

// Facet indexes in ascending order of their lowest z. Consumers walk it from
// the front and drop entries as they pass them; dropping costs only the
// entries visited.
class CSortedFacetList {
public:
    enum WalkResult { Keep, Remove, Stop };

    size_t size() const { return m_Items.size() - m_Head; }
    bool empty() const { return size() == 0; }
    const int32_t* begin() const { return m_Items.data() + m_Head; }
    const int32_t* end() const { return m_Items.data() + m_Items.size(); }
    int32_t operator[](size_t i) const { return m_Items[m_Head + i]; }
    int32_t front() const { return m_Items[m_Head]; }
    void clear() { m_Items.clear(); m_Head = 0; }
    void reserve(size_t n) { m_Items.reserve(n); }
    void push_back(int32_t f) { m_Items.push_back(f); }
    void pop_front() { ++m_Head; }

    // Calls fn(facet) for the entries from the front in order until it
    // returns Stop (that entry stays) or the list ends; entries for which it
    // returns Remove leave the list, the others keep their order.
    template <class Fn>
    void Walk(Fn fn) {
        size_t i = m_Head, w = m_Head;
        for (; i < m_Items.size(); ++i) {
            WalkResult r = fn(m_Items[i]);
            if (r == Stop) break;
            if (r == Keep) m_Items[w++] = m_Items[i];
        }
        // Kept entries sit at [m_Head, w); move them up against entry i.
        size_t kept = w - m_Head;
        size_t newHead = i - kept;
        for (size_t k = kept; k > 0; --k) m_Items[newHead + k - 1] = m_Items[m_Head + k - 1];
        m_Head = newHead;
    }

private:
    // Filled at once: large lists on huge pages of their own.
    std::vector<int32_t, CScratchAllocator<int32_t>> m_Items;
    size_t m_Head = 0;
};

// The welding hash table: bucket heads and one flat array of entries chained
// per bucket. An entry keeps the key and the signed cell of the first point
// that reached it.
class CVertexMap {
public:
    struct Entry {
        uint64_t key;
        int64_t cell[3];
        int32_t vertex;
        int32_t next;  // next entry of the same bucket, -1 at the end
    };

    size_t size() const { return m_Heads.size(); }  // number of buckets
    bool empty() const { return m_Heads.empty(); }
    size_t EntryCount() const { return m_Entries.size(); }
    void Reset(size_t buckets, size_t expectedVertexes);
    void Release();

    std::vector<int32_t> m_Heads;
    std::vector<Entry> m_Entries;
};

class CMesh {
public:
    CMesh();

    const std::vector<CFacet>& Facets() const { return m_Facets; }
    const std::vector<_Point3<double>>& Vertexes() const { return m_Vertexes; }

    // Storage and welding.
    void InitStorage(unsigned n);
    void SetHashSize(int n);
    void ReleaseVertexMap();
    void HashStatic() const;
    bool AddFacet(const _Point3<double>* p);
    bool AddFacet3P(const _Point3<double>* p0, const _Point3<double>* p1, const _Point3<double>* p2);
    bool AddFacetToLastSurf(const _Point3<double>* p, int id);
    // AddFacet3P in two halves, for a caller that welds each distinct point
    // once: AddVertex welds a finite point as AddFacet3P welds a corner and
    // returns its vertex; AddFacetOfVertexes then adds the facet of three
    // such vertices as AddFacet3P does after welding (nothing, and false,
    // when two are the same).
    int32_t AddVertex(const _Point3<double>& p);
    bool AddFacetOfVertexes(int32_t a, int32_t b, int32_t c);

    // Finishing and structure. DealFacets ends the adding of facets: it
    // turns the facets (TurnFacets), links their neighbours and drops the
    // vertex map.
    void DealFacets();
    // Turns every facet so that its lowest corner comes first and clears
    // its scratch flag (to -1).
    void TurnFacets();
    // Both turn and key the facets on up to threads threads; the result
    // does not depend on the count. SortFacets leaves the sorted keys in
    // m_SortKeys; GenSortedList leaves the facets in m_SortedFacets and
    // m_SortKeys empty.
    void SortFacets(int threads = 1);
    void GenSortedList(int threads = 1);
    void BuildTopology();
    void CreateFacetReferVec(CFacetReferVec& facetsOfVertex) const;
    // Scratch of BuildTopology: lastSeen is sized to the vertex count and
    // holds -1 between calls; later holds per-entry search results.
    struct TopologyScratch {
        std::vector<int32_t> lastSeen;
        std::vector<int32_t> later;
    };
    // One vertex's share of BuildTopology (refs: that vertex's facets).
    void FindEdgesAtVertex(const FacetIdxVec& refs, TopologyScratch& scratch);
    _BoundBox3 CalcBoundBox();

    // Transforms: column-major 4x4 matrix, fourth row ignored. The first
    // transform keeps the vertices as they were in m_OrgVertexes, unless
    // keepOriginal is false (a mesh that is never moved back).
    void Transform(const double* m, bool keepOriginal = true);
    // A float matrix, as the window keeps them: each new coordinate is
    // rounded to float, as the window draws it.
    void Transform(const float* m);

    // Orientation.
    void ReverseFacet();
    int ReverseSurface(std::set<int>& ids);
    void ReverseFacetByFlags(const std::vector<uint32_t>& flags);

    bool MergeMesh(std::vector<CMesh*>& meshes, bool deal);

    // Measures (cached; recompute after changing vertices).
    double GetSurfaceArea(bool recompute);
    double GetProjectArea(bool recompute);
    double GetVolume(bool recompute);

    // STL files.
    int LoadSTL(const std::string& path);
    int LoadSTL_Ascii(const std::string& path);
    // threads: how many threads read, weld and link the facets; 0 takes the
    // processors the process may use (ProcessWorkerCount) for a file of at
    // least kStlThreadsFrom facets and one thread below that. The mesh comes
    // out the same whatever the count.
    int LoadSTL_Binary(const std::string& path, int threads = 0);
    static const uint32_t kStlThreadsFrom;
    // How many binary STL loads of this process have run on threads.
    static unsigned StlLoadsOnThreads();
    int SaveSTL(const std::string& path);

    // ORV3 files.
    int LoadORV3(const std::string& path);
    int LoadORV3_Fast(const std::string& path);
    int SaveORV3(const std::string& path, const std::string& head);
    const CFacet* FindNeighborWithRightNormal(const CFacet& c, uint32_t a, uint32_t b, int& idx) const;
    bool WriteORV3HeadFacet(const CFacet& f, std::vector<int32_t>& written, int edgeCode,
                            CBinWriter& file, const _Point3<double>& origin, int refBytes);
    bool WriteORV3Facet(const CFacet& f, std::vector<int32_t>& written, int edgeCode, int flag2,
                        CBinWriter& file, const _Point3<double>& origin, int refBytes);

    // MSH files.
    int SaveMesh(const std::string& path, int version);
    int ReadMesh(const std::string& path);
    int SaveFacet_1(CBinWriter& file, const std::vector<uint32_t>& numbers);
    int ReadFacet_1(CBinReader& file, CVertexGroup& group);

    // ================================================ Surface operations
    // (mesh/cmesh_surface.cpp)

    // How Stretch_Z places the copy: raised by the value, or any other value:
    // at z = value.
    enum StretchMode : int { StretchRaise = 0, StretchToZ = 1 };

    bool IsTopological() const { return m_bTopology; }

    // Nearly level facets (unit-normal z above cos(angle) for angle > 0, below
    // -cos(angle) otherwise), grouped across neighbour links; one new mesh per
    // group appended to out, in the order of their lowest selected facet.
    int FindLevelSurface(double angle, std::list<CMesh>& out);
    // Closes a surface into a shell: adds a reversed copy moved along z and
    // walls along the open edges. Needs the vertex map (an undealt mesh).
    void Stretch_Z(StretchMode mode, double value);
    // Largest |normal z| of the facets reaching into the band [h0, h1];
    // consumes m_SortedFacets. An empty cache starts a new pass.
    double GetMaxNormalZAtHeight(std::vector<double>& cache, double h0, double h1);
    bool GetMaxNormalZ(std::map<double, double>& heights);
    // Splits into feature surfaces (one surface of all facets for an angle
    // above 180 degrees), numbers them 1.. and finds their boundary loops.
    int AnalyseSurface(double angle);
    // Moves every vertex along the mean unit normal of the facets using it.
    int Offset(double dis);
    // Builds in out a closed plate between this surface and its offset.
    int Stretch(CMesh& out, double dis);
    void FindNonClosedEdges(std::vector<uint32_t>& edges, std::set<uint32_t>& edgeVertexes);
    // Collapses edges shorter than dis by merging their ends.
    void ShrinkVertex(double dis);
    void Shrink2NewMesh(CMesh& newMesh, double dis);
    void RemoveFacets(const std::vector<uint32_t>& idxs);
    void RemoveFacetsByFlags(const std::vector<uint32_t>& flags, int removedCount);

    // Lower band edge of the last GetMaxNormalZAtHeight call (one for all
    // meshes).
    static double s_prevHeight;
    // ================================================ end of surface operations

public:
    int32_t m_nEntityID = -1;
    std::vector<CFacet> m_Facets;
    std::vector<_Point3<double>> m_Vertexes;
    CSortedFacetList m_SortedFacets;
    std::list<MeshSurface> m_Surfaces;
    std::vector<int32_t> m_VertexValues;
    _BoundBox3 m_Box;
    CVertexMap m_VertexMap;
    std::vector<_Point3<double>> m_OrgVertexes;
    bool m_bTopology = false;
    uint32_t m_nEstFacets = 0;
    int32_t m_nVertexCount = 0;
    uint64_t m_nFacetCount = 0;
    uint64_t m_nHashSize = 23417;
    double m_dVertexPerBucket = 4.0;
    std::vector<int64_t> m_SortKeys;
    double m_dLoadScale = 1.0;
    double m_dProjectArea = 0;
    double m_dSurfaceArea = 0;
    double m_dVolume = 0;
    int32_t m_nWrittenVertexes = 0;

private:
    int32_t WeldVertex(const _Point3<double>& p);
    void AppendFacet(uint32_t a, uint32_t b, uint32_t c);
    // Copies the vertices to m_OrgVertexes unless that holds them already.
    void KeepOrgVertexes();
    // Turns the facets and writes their sorted height keys to keys (one per
    // facet), on up to threads threads.
    void KeyFacets(int64_t* keys, int threads);
    // Reads up to count binary STL records (50 bytes each) from file and
    // adds their facets as AddFacet would one after the other, with the
    // same vertex numbering, but welding through one flat table sized for
    // the whole input. Returns the number of records read; when that is
    // short of count, the facets went through the vertex map, so further
    // facets can weld. turned: set when every facet of the mesh is turned
    // already, as TurnFacets would.
    size_t ReadStlRecords(CBinReader& file, size_t count, bool& turned);
    // Reads the count binary STL records that follow the reading position of
    // file on threads threads (without moving that position) into an empty
    // mesh, and leaves the mesh as ReadStlRecords, turning and BuildTopology
    // leave it. False, with the mesh as it was, when it cannot: a mesh that
    // is not empty, a point outside the flat table's window, a short read.
    bool ReadStlRecordsOnThreads(const CBinReader& file, size_t count, int threads);
    int LoadSTL_AsciiImpl(const std::string& path);
};

// Joins directed edges, given as (start, end) vertex pairs, into chains;
// a closed loop repeats its first vertex at the end. (mesh/cmesh_surface.cpp)
void EdgeToLoop(const std::vector<uint32_t>& edges, std::list<std::vector<uint32_t>>& loops);

// True when the STL file looks like text (the reader choice of LoadSTL);
// false when it cannot be opened.
bool IsSTL_ASCII(const std::string& path);

// True when ORV3 vertex numbers of a mesh of count vertices take 4 bytes.
bool Is4BytesPointIdx(int count);

// Welding key of a point (1 micrometre cells).
uint64_t MeshWeldKey(const _Point3<double>& p);

// The quantised vertex grid of MSH files: cubic cells of 256^m_nBytes steps
// of m_dPrecision millimetres, cell-local coordinates of m_nBytes bytes.
class CVertexGroup {
public:
    struct Entry {
        uint32_t idx;
        int32_t x, y, z;
    };

    void SetBoxPrecision(const _BoundBox3& box, double precision);
    void AddVertex(uint32_t idx, const _Point3<double>& p);
    void BuildIdxVec(std::vector<uint32_t>& idxs) const;
    int SaveVertexes(CBinWriter& file) const;
    int ReadVertexes(CBinReader& file);
    void BuildVertexes(std::vector<_Point3<double>>& out) const;
    double CalCellSize();
    size_t VertexCount() const;

    double m_dPrecision = 0.001;
    double m_dInvPrecision = 1000.0;
    int32_t m_nBytes = 2;
    int32_t m_nShift = 16;
    int32_t m_nMask = 65535;
    double m_dCellSize = 65.536;
    _Point3<double> m_Origin;
    int32_t m_nTotalTier = 0;
    int32_t m_nTotalRow = 0;
    int32_t m_nTotalCol = 0;
    std::vector<std::vector<Entry>> m_Cells;
};
