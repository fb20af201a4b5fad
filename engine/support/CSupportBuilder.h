// Supports of one mesh: the builder finds where the mesh needs support
// (overhanging surfaces, hanging edges, hanging points) and keeps one
// CSupport record per support, with its top surface, its solid top and body
// meshes and their sliced layers.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "mesh/Mesher.h"
#include "mesh/cmesh.h"
#include "slice/path.h"
#include "base/tpoint.h"

enum SupportType : int32_t {
    SurfaceSupport = 1,   // under an overhanging surface
    EdgeSupport = 2,      // under a hanging edge
    PointSupport = 3,     // under a hanging point
};

// Keys of CSupport::m_LayersData.
enum SupportResult : int32_t {
    SUPRES_TOP = 0,        // sliced top mesh
    SUPRES_BODY = 1,       // sliced body mesh
    SUPRES_BODY_REGION = 3 // body layers clipped by the model
};

class CSupport {
public:
    explicit CSupport(CMesh* modelMesh = nullptr);
    // Copies and moves keep the surfaces of the record's own meshes pointing
    // at the meshes of the new record.
    CSupport(const CSupport& o);
    CSupport(CSupport&& o) noexcept;
    CSupport& operator=(const CSupport& o);
    CSupport& operator=(CSupport&& o) noexcept;

    bool IsEnabled() const { return m_bEnable; }
    // Box of m_TopSurf (recomputed); the surface must have vertices.
    _BoundBox3 GetSurfBox();
    // Appends an extension step; empties the path first when bClear is set.
    void AddExtendPath(const _Point3<double>& p, double xRatio, double yRatio, bool bClear);
    // Builds m_TopMesh and m_BodyMesh from the top surface (once per record).
    void ExtendSupportMesh(double dTopThick, double dFlatLimit);
    // Slices the body (nonzero) or top mesh at m_LayerHeights into
    // m_LayersData[resultID]. Below PrismTop the body is sliced once, at the
    // highest height there, and the layers below take that outline.
    void SliceSupportMesh(int body, int resultID);
    // Entry 3 of m_LayersData: the body layers minus the model layers above.
    void CalBodySupLayer(const CLayers& holder);

    // Height below which every layer of the body cuts the same outline
    // (the body of one straight step down without widening, under its top
    // cap); minus infinity for any other body, and before the body is made.
    double PrismTop() const;

    // The walk of CalBodySupLayer on explicit stacks: appends to result the
    // body layers, from the top down, minus the union of the holder layers
    // at and above each height less the top layer there, stopping after the
    // first empty one, then reverses result. With bClipToBody the holder
    // layers are first cut to the XY box of the body (plus a margin), which
    // leaves the result inside the body unchanged. Below prismTop, where the
    // body layers cut one outline, each clipped layer is made from the one
    // above it (the same region up to the rounding of crossings, in far less
    // time). Contours narrower than a few micrometres on average (slivers of
    // that rounding) are dropped from the result.
    static void ClipBodyLayers(const CLayers& holder, const CLayers& top, const CLayers& body,
                               bool bClipToBody, CLayers& result,
                               double prismTop = -std::numeric_limits<double>::infinity());
    // The walk of ClipBodyLayers, each clipped layer handed to visit(k,
    // layer) as it is made (to keep: it may be moved away), from the top
    // down; the walk ends after the first empty one or when visit returns
    // false.
    static void WalkBody(const CLayers& holder, const CLayers& top, const CLayers& body, bool bClipToBody,
                         double prismTop, const std::function<bool(size_t, CLayer&)>& visit);

private:
    // Points the surfaces of the three meshes at their own mesh.
    void RelinkSurfaces();

public:
    int32_t m_Type = 0;
    CMesh m_TopSurf;
    CMesh m_TopMesh;
    CMesh m_BodyMesh;
    MeshSurface m_SupSurface;
    MeshEdge m_SupEdge;
    std::vector<StretchStep> m_VerticalPath;
    double m_dLiftDis = 0.0;
    double m_dTopThick = -1.0;
    std::vector<double> m_LayerHeights;
    std::map<int32_t, CLayers> m_LayersData;
    bool m_bEnable = false;
    bool m_bVisible = true;
};

class CSupportBuilder {
public:
    CSupportBuilder();
    ~CSupportBuilder();
    CSupportBuilder(const CSupportBuilder&) = default;
    CSupportBuilder& operator=(const CSupportBuilder&) = default;
    // Moving hands the records over without copying their meshes; they keep
    // their addresses.
    CSupportBuilder(CSupportBuilder&&) = default;
    CSupportBuilder& operator=(CSupportBuilder&&) = default;

    // Removes every support record.
    void Cleanup();
    // Runs fn(i) for every i below count, in any order or at once; it must
    // have run them all when it returns.
    using Runner = std::function<void(size_t count, const std::function<void(size_t)>& fn)>;

    // Replaces the records by one surface support per overhang region; run,
    // when given, makes the records' top meshes.
    void FindSupportRegion(double angle, double expand, const Runner& run = Runner());
    // Enables the records whose supported region covers at least area mm².
    void EnableSupByArea(double area);
    // Appends one edge support per hanging edge path; run, when given, makes
    // their top meshes.
    void FindSuspendEdge(double angle, double width, double lift, double minLength,
                         const Runner& run = Runner());
    // Appends one (disabled) point support per hanging point group.
    void FindSuspendPoint(double width, double lift);
    // Pointers to the records in order (only the enabled ones when asked);
    // valid until the records change.
    std::vector<CSupport*> GetEnabledSupport(bool bOnlyEnabled);
    // Entity IDs of each record's top surface, top mesh and body, in order.
    std::vector<int32_t> GetAllEntityID() const;
    int GetSupportCount() const { return int(m_Supports.size()); }

public:
    CMesh m_EdgeMesh;
    CMesh* m_Mesh = nullptr;   // not owned
    CMesher m_Mesher;
    std::vector<CSupport> m_Supports;
    double m_dMinArea = 0.01;
};
