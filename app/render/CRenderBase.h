// What the document, the hub and the parameter model use of a renderer:
// the queries and transforms they call directly, the slots that take the
// document's render-data signals and the renderer's own signals.
//
// The renderer knows nothing of the window: prompts, UI commands and
// command lines leave it as signals that whoever wires it (the hub) relays.
//
// Workers call the direct operations from their own threads, so an
// implementation guards its records with a lock of its own.
#pragma once

#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVector3D>
#include <QVector4D>
#include <QVector>

#include <map>
#include <vector>

#include "render/ColorDef.h"
#include "render/ViewFlags.h"
#include "render/gl/ShaderData.h"

class CDataDoc;
class CLayers;
class CMesh;
class CPickRegion;
class QQuickWindow;
class VoxelMesh;

// Ascending layer indexes.
using IndexVec = std::vector<int>;

// What a document reports done through its signal_ActionFinish (the second
// number is the result); ActionFinish switches the views by it.
enum DocAction : int {
    DocAct_MeshAdded = 1,            // a mesh entity loaded or copied
    DocAct_LayersAdded = 2,          // a layer model loaded or copied
    DocAct_Built = 64,               // tool paths built; the result is the build's
    DocAct_TaskSaved = 80,           // a slice result saved and now a print task
    DocAct_Placed = 112,             // models laid out on the platform
    DocAct_Merged = 240,             // models merged
    DocAct_ShowLastMesh = 0x10000,   // the last mesh selected, meshes shown
    DocAct_ShowLastLayers = 0x20000, // the last layer model selected, layers shown
    DocAct_SupportsMade = 0x500000,  // supports made for a model
};

class CRenderBase : public QObject {
    Q_OBJECT
public:
    using ShaderData = ::ShaderData;

    explicit CRenderBase(QObject* parent = nullptr) : QObject(parent), m_OwnViewFlags(this) {}
    ~CRenderBase() override = default;

    // What the window shows (the two views, the pick-angle panel) and where
    // edit-mode notices go. A renderer has flags of its own until it is
    // handed shared ones (the hub hands the parameter model's); null gives
    // it its own back.
    CViewFlags& ViewFlags() const { return *m_pViewFlags; }
    void SetViewFlags(CViewFlags* flags) { m_pViewFlags = flags ? flags : &m_OwnViewFlags; }

    // Target of repaint requests; may be null, and goes null when the
    // window is deleted (the renderer may outlive it). Code that reads it
    // includes <QQuickWindow>.
    QPointer<QQuickWindow> m_pWindow;
    // The document whose entities this renderer draws, set by whoever pairs
    // them; null for a renderer on its own.
    CDataDoc* m_pDoc = nullptr;

    // The colours this renderer draws with: the program's palette unless a
    // renderer has one of its own. The document colours the entities it
    // adds from it.
    virtual const ColorDef& Palette() const { return *ColorDef::Instance(); }

    // Viewport size in device pixels.
    virtual void setViewportSize(const QSize& size) { m_ViewportSize = size; }
    QSize ViewportSize() const { return m_ViewportSize; }

    // Edit mode: 0 none, 1 support editing, 2 texture placement, 3 region
    // picking.
    int m_EditMode = 0;
    // First and last layer (0-based) the layer view shows.
    int m_nShowLayer[2] = {0, 0};

    // The record's current model transform; identity without a record.
    virtual QMatrix4x4 GetEntityCurMat(int nEntityID) = 0;
    // The record of an ID, or null.
    virtual ShaderData* GetShaderDataByID(int nEntityID) = 0;
    // Entity IDs of the visible records whose kind bits share a bit with the
    // mask and whose selected bit equals bSelected, in record order.
    virtual std::vector<int> GetSelectedIDs(int typeMask, bool bSelected) = 0;
    // Union box of the matching records; false and (0,0,0)-(100,100,100)
    // when none matches.
    virtual bool GetEntitiesBox(int typeMask, QVector3D& min, QVector3D& max, bool onlySelected,
                                bool onlyVisible) = 0;
    // Union of the boxes of the listed records that exist.
    virtual void GetEntitiesBox(std::vector<int> ids, QVector3D& min, QVector3D& max) = 0;
    // Stores the world box in the record; false without a record.
    virtual bool UpdateEntityBox(int nEntityID, QVector3D min, QVector3D max) = 0;
    // Sets, clears or flips one state bit; a missing record is left alone.
    virtual void SetEntityFlag(int nEntityID, unsigned bit, BitOperate op) = 0;
    // Translates the listed records (the handled ones when the list is
    // empty).
    virtual void _MoveSelectedEntities(QVector3D offset, std::vector<int> ids, bool flag) = 0;
    // Rotates each listed record about its box centre; the vector is the
    // axis and its length the angle in degrees. With bRefresh the document
    // recomputes their boxes afterwards.
    virtual void _RotateSelectedEntities(QVector3D angles, std::vector<int> ids, bool bRefresh) = 0;
    // Replaces the pause-layer map (layer-model ID to marked layers).
    virtual void SetPauseLayers(std::map<int, IndexVec> pauseLayers) = 0;
    // Translation of the record being textured; zero when there is none.
    virtual QVector3D GetTextureTransVector() = 0;
    // Layer-preview settings as JSON text.
    virtual void SetPrevConfig(QString json) = 0;

    // Whether TakeThumbnail draws: then every call of it ends with one
    // signal_ThumbnailDone. A renderer without a view draws nothing.
    virtual bool DrawsPictures() const { return false; }

signals:
    void signal_SetLayerPos(int layer1, int layer2, int layerBottom, int layerTop);
    void signal_SetOrient(int nEntityID, int nElementID);
    void signal_TransmitCmd(QString cmd);
    void signal_SetCurSupIdx(int nEntityID);
    void signal_SelectEntity(int nEntityID);
    void signal_ElementInfo(int nEntityID, int nElementID);
    void signal_PreviewModeChanged();
    void signal_PickRegion(int nEntityID, int nOp, QVector<int> elementSet);
    // The records of these IDs are gone: the document may free their data.
    void signal_EntityDataReleased(QVector<int> nEntityIDs);
    // A line for the prompt area at a level (0 note, 2 warning, 3 error).
    // Emitted on the calling thread; the receiver decides how it crosses.
    void signal_Prompt(QString text, int level);
    // A command for the QML user interface ("modeltree update").
    void signal_UICmd(QString cmd);
    // A command line for the command processor ("sel add 1001").
    void signal_Cmd(QString cmd);
    // A picture is on its way into the file at path (asked of a view that
    // draws; emitted on the thread that asked).
    void signal_PictureAsked(QString path);
    // The picture asked for the file at path has ended: written (result 0),
    // left without one for want of a target or marker (1), left to a later
    // save of the same print file (2), or not added (-1, with the reason).
    // Emitted on any thread; receivers connect queued.
    void signal_ThumbnailDone(QString path, int result, QString reason);

public slots:
    // Window and input slots; a renderer without a view ignores them.
    virtual void paint() {}
    // Called while the frame synchronises with the window's items (the GUI
    // thread waits), on the thread that draws, with the context current.
    virtual void SyncDocGeometry() {}
    virtual void mousePressed(qreal, qreal, int, int, int) {}
    virtual void mouseMove(qreal, qreal, int, int, int) {}
    virtual void mouseRelease(qreal, qreal, int, int, int) {}
    virtual void mouseWheel(int, int, int) {}
    // Re-emits the line as signal_TransmitCmd, behind the render data queued
    // before it.
    virtual void TransmitCmd(QString cmd) { emit signal_TransmitCmd(cmd); }
    virtual void layerPos(int, int, int) {}

    // The document's render-data signals.
    virtual void AddMeshGLData(const CMesh* mesh, int nSelMode) = 0;
    virtual void AddLayerGLData(const CLayers* layers, int nSelMode) = 0;
    virtual void AddTaskGLData(const void* task, int nEntityID, int nSelMode) = 0;
    virtual void AddVoxelGLData(const VoxelMesh* voxel, int nSelMode) = 0;
    virtual void UpdateMeshGLData(const CMesh* mesh, int nSelMode) = 0;
    virtual void UpdateLayersGLData(const CLayers* layers, int nSelMode) = 0;
    virtual void UpdateTaskGLData(const void* task, int nEntityID, int nSelMode) = 0;
    virtual void UpdateSupportsData(const void* builder) = 0;
    virtual void UpdateSupportData(const void* support, int nParentID) = 0;
    virtual void SetEntityTypeColor(int nEntityID, int nType, QVector<QVector4D> colors) = 0;
    virtual void SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values) = 0;
    virtual void SetParent(int nParentID, int nChildID) = 0;
    // nFunc: a DocAction.
    virtual void ActionFinish(int nFunc, int nRet) = 0;
    // Erases the records of those IDs (ignoring IDs without one), prompts
    // "Delete entity: " and the name when the name is not empty, and then
    // must emit signal_EntityDataReleased with the IDs: the document keeps
    // the deleted data alive until then.
    virtual void DelEntityData(QVector<int> nEntityIDs, QString name) = 0;
    virtual void UpdateModelTreeByRender() = 0;
    virtual void UpdatePickRegion(CPickRegion* region) = 0;
    // The picture of a file just saved from the entity: the entity drawn
    // alone and framed, 480 by 480 pixels on a transparent background, put
    // into a print file (".gcode", ".tsg", any case) as its preview picture,
    // or written beside a model file (".stl", ".orv3") as a PNG of the same
    // base name; another kind is told as a warning. Takes the path as it
    // is, whatever characters it holds.
    virtual void TakeThumbnail(QString path, int nEntityID) {}

private:
    QSize m_ViewportSize;
    CViewFlags m_OwnViewFlags;
    CViewFlags* m_pViewFlags = &m_OwnViewFlags;
};
