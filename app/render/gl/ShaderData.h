// One render record of the 3D view: the geometry of an entity as the view
// draws it, its kind and state bits, colours, box, current transform with
// its undo history, and its links to other records.
//
// Slots never touch OpenGL: they leave the vertex arrays built for a record
// in its pending upload, and the frame uploads them (and frees the copy)
// the next time it draws.
#pragma once

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QVector3D>
#include <QVector4D>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <vector>

#include "preview/GLData.h"

class QOpenGLVertexArrayObject;

// Kind bits of a render record (typeFlag).
enum RenderType : int {
    T_Mesh = 1,
    T_Layers = 2,
    T_Plat = 4,
    T_Axis = 8,
    T_SubMesh = 16,
    T_SubModel = 32,
    T_MeshEdge = 64,
    T_SupSurf = 256,
    T_SupSuspend = 512,
    T_SupBody = 1024,
    T_SupTop = 2048,
    T_Plane = 4096,
    T_PathMesh = 8192,
    T_PurgeTower = 16384,
    T_PickSurf = 32768,
};

// Any support part.
constexpr unsigned T_SupportParts = T_SupSurf | T_SupSuspend | T_SupBody | T_SupTop;

// State bits of a render record (stateFlag): bit numbers.
enum RenderState : int {
    S_Selected = 0,
    S_GroupColor = 1,
    S_Hidden = 2,
    S_Transparent = 3,
    S_Wireframe = 4,
    S_Highlight = 5,
};

// How one state bit is changed: 0 clear, 1 set, 2 flip (any other value
// sets).
enum BitOperate : int {
    BIT_CLEAR = 0,
    BIT_SET = 1,
    BIT_FLIP = 2,
};

// Entity-ID ranges of the view.
inline bool IsEntity(int id) { return id >= 1000; }
inline bool IsPick(int id) { return id >= 400 && id <= 999; }
// IDs for which a new record asks for a selection command.
inline bool IsSelectableEntity(int id) { return id >= 1000 && id <= 65534; }

// A record's transform and box before one transform step.
struct UndoEntry {
    QMatrix4x4 TransMat;
    QVector3D boxMin;
    QVector3D boxMax;
};

class ShaderData {
public:
    ShaderData();
    explicit ShaderData(int id);
    ~ShaderData();
    ShaderData(const ShaderData&) = delete;
    ShaderData& operator=(const ShaderData&) = delete;

    // op 0 clears the bit, 2 flips it, anything else sets it; bits of 32 or
    // more are ignored.
    void SetStateFlag(unsigned bit, int op);
    // The state bit; false for bits of 32 or more.
    bool TestState(unsigned bit) const { return bit < 32 && stateFlag.test(bit); }
    // True when the kind bits share a bit with mask.
    bool HasType(unsigned mask) const { return (typeFlag.to_ulong() & mask) != 0; }
    bool IsSelected() const { return stateFlag.test(S_Selected); }
    bool IsHidden() const { return stateFlag.test(S_Hidden); }

    // Stores triangles for the next upload: PathHeadIdx grows by 0 and the
    // vertex count, LayerHeadIdx becomes the geometry's head list.
    void SetMeshData(GLMeshData&& data);
    // Stores line strips for the next upload, with their head lists.
    void SetLayersData(GLLayerData&& data);
    // Stores triangles that the frame writes straight into the buffer it
    // uploads (no array kept beside it): the head list and vertex count are
    // those of the finished triangles; fill writes count vertices to the
    // memory given, never more than the room given with it, and returns the
    // number it wrote.
    typedef std::function<size_t(GLMeshVertex* out, size_t room)> MeshFill;
    void SetMeshFill(std::vector<int> heads, std::uint64_t count, MeshFill fill);
    // Builds the lines of a preview stored as tubes (into an empty array),
    // for the frame to upload instead when the tubes cannot be uploaded
    // whole. Set after the tubes; every new geometry drops it.
    typedef std::function<void(GLLayerData& out)> LineFallback;
    // Vertex count the frame draws (the last PathHeadIdx entry, 0 without).
    int DrawCount() const { return PathHeadIdx.empty() ? 0 : PathHeadIdx.back(); }
    // Layers of the geometry (LayerHeadIdx length minus one, at least 0).
    int LayerCount() const { return LayerHeadIdx.empty() ? 0 : int(LayerHeadIdx.size()) - 1; }

    // Records made and not yet destroyed (in the map or as children).
    static std::atomic<int> s_DataCount;

    int nEntityID = -1;
    std::bitset<32> stateFlag;
    std::bitset<32> typeFlag;
    // Uploaded geometry (owned; created, replaced and destroyed by the
    // frame only).
    QOpenGLVertexArrayObject* vao = nullptr;
    QOpenGLBuffer vbo{QOpenGLBuffer::VertexBuffer};
    std::vector<int> PathHeadIdx;
    std::vector<int> LayerHeadIdx;
    std::vector<QVector4D> CustomColor;
    QVector3D boxMin;
    QVector3D boxMax;
    int curSurf = -1;
    int curFacet = -1;
    std::list<ShaderData> children;
    std::set<int> linkedIDs;
    ShaderData* parent = nullptr;
    QMatrix4x4 TransMat;
    std::vector<UndoEntry> undoList;

    // Geometry waiting for the frame to upload it: 0 nothing, 1 triangles
    // (meshUpload), 2 lines (lineUpload), 3 triangles written by meshFill
    // (fillCount vertices). Each new one replaces the previous one that was
    // not uploaded yet.
    int uploadKind = 0;
    GLMeshData meshUpload;
    GLLayerData lineUpload;
    MeshFill meshFill;
    std::uint64_t fillCount = 0;
    LineFallback lineFallback;
    // meshFill (and lineFallback) reads a model of the document, which the
    // GUI thread and the document's workers change: it runs only on the
    // renderer's own thread or while that thread waits for the frame, and
    // never while a worker holds the document.
    bool bFillReadsDoc = false;
    // Number of arrays stored for upload so far.
    int nUploads = 0;
    // A box of no geometry (an empty layer model or task): box unions skip
    // the record.
    bool bNoBox = false;
};
