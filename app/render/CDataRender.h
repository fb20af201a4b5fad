// The renderer of the 3D view: render records of the document's entities,
// the camera, selection, transforms with undo, clip planes and edit modes,
// drawn with OpenGL under the QML scene.
//
// Threads: the document's queued signals arrive on the renderer's thread,
// mouse input and commands call in from the GUI thread, workers call a few
// members directly, and the frame reads everything on the render thread.
// One recursive lock (StateMutex) guards the record map, the view stack, the
// modes, clip planes, layer range and pause layers; every public operation
// takes it, and the frame holds it while it reads. Slots never touch
// OpenGL: they build vertex arrays and leave them in the record for the
// frame to upload.
#pragma once

#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QObject>
#include <QRect>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLFunctions>
#include <QElapsedTimer>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QVector3D>
#include <QVector4D>
#include <QVector>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "render/CRenderBase.h"
#include "render/gl/ShaderData.h"
#include "base/tpoint.h"

class CLayers;
class CMesh;
class CPickRegion;
class QMouseEvent;
class QOpenGLFunctions_2_0;
class QQuickWindow;
class QTimer;
class VoxelMesh;
struct UploadLimits;

// Edit modes of the view.
enum EditMode : int {
    Edit_None = 0,
    Edit_Support = 1,
    Edit_Texture = 2,
    Edit_Region = 3,
};

// Kinds of edit tested by the modify rule.
enum EditOp : int {
    Op_Rotate = 1,
    Op_Move = 2,
    Op_Scale = 3,
};

// Kinds of transform passed down to linked records.
enum TransKind : int {
    Trans_Orient = 0,
    Trans_Rotate = 1,
    Trans_Move = 2,
    Trans_Scale = 3,
};

typedef std::vector<uint32_t> UintVec;

// Number of clip planes.
constexpr unsigned MAX_CLIPS = 6;

// The camera of the view. The renderer keeps a stack of them; the last one
// is current.
struct ViewState {
    int viewSize[2] = {-1, -1};
    float fModelSize = 500.0f;
    bool bPerspective = true;
    float fFov = 15.0f;
    float fEyeDist = 1000.0f;
    float fDepthRange = 500.0f;
    float fKeyStep = 10.0f;
    QMatrix4x4 matRotate;
    QVector3D vPan{0, 0, 0};
    QVector3D vCenter{0, 0, 0};
    QMatrix4x4 matProject;
    QMatrix4x4 matCamera;
    QMatrix4x4 matModelView;
    QVector3D vLight{0.0f, 3.3f, 10.0f};
    QVector3D vLight2{0.0f, 0.0f, 5.0f};
};

// One clip plane: flags (low 4 bits the axis, 0xf0 inverted, 0xf00 enabled)
// and the position in mm.
struct ClipPlane {
    int flags = 0;
    double pos = 0.0;
};

class CDataRender : public CRenderBase, protected QOpenGLFunctions {
    Q_OBJECT
public:
    typedef std::map<int, ShaderData> ShaderDataMap;
    // Off-screen pass kinds.
    enum PaintMode : int {
        Paint_Normal = 0,
        Pick_Snapshot = 1,
        Pick_Entity = 2,
        Pick_Surf = 3,
        Pick_Facet = 4,
        Pick_OppositeSurf = 5,
        Pick_Axis = 6,
        Pick_Region = 7,
    };
    // A transform operation: value, entity IDs (empty: the handled
    // entities) and whether to refresh the boxes through the document.
    typedef void (CDataRender::*TransFunc)(QVector3D, std::vector<int>, bool);

    CDataRender();
    ~CDataRender() override;

    // The lock of the renderer's state; the frame holds it while it reads
    // records, views and modes.
    std::recursive_mutex& StateMutex() const { return m_StateMutex; }

    // Stores the viewport size in device pixels (ignored while a snapshot
    // is pending) and recomputes the projection.
    void setViewportSize(const QSize& size) override;

    // ---- Records and queries ---------------------------------------------
    ShaderData* GetShaderDataByID(int id) override;
    // Records whose kind bits share a bit with mask and whose state bit
    // equals the value for every condition.
    std::vector<ShaderData*> GetShaderDatas(unsigned mask, const std::vector<std::pair<int, bool>>& conds = {});
    // The same without conditions, children included (recursively).
    std::vector<ShaderData*> GetAllShaderDatas(unsigned mask);
    std::vector<ShaderData*> GetUnTransparentMeshEntities();
    std::vector<ShaderData*> GetTransparentMeshEntities();
    // Number of records in the map.
    size_t RecordCount() const;

    bool IsVisible(int id);
    bool GetEntityFlag(int id, unsigned bit);
    bool IsSelected(int id) { return GetEntityFlag(id, S_Selected); }
    bool IsTransparent(int id) { return GetEntityFlag(id, S_Transparent); }
    QVector4D GetEntityColor(int id);
    int GetCurGroupIndex(int id);
    std::vector<ShaderData*> GetSelectedShaders(int mask, bool bSelected);
    std::vector<int> GetSelectedIDs(int mask, bool bSelected) override;
    std::vector<int> GetHandlingIDs();
    std::vector<int> GetVisibleIDs(int mask);
    std::vector<int> GetCurMasterMeshes();
    std::vector<int> GetAllMasterMeshes();
    bool GetEntitiesBox(int mask, QVector3D& min, QVector3D& max, bool onlySelected, bool onlyVisible) override;
    void GetEntitiesBox(std::vector<int> ids, QVector3D& min, QVector3D& max) override;

    // ---- Selection and flags ---------------------------------------------
    void SelectAllEntity(int mask, int op);
    // IDs of the selected records of the kinds in mask, ascending; all
    // tells whether every record of those kinds is selected.
    std::vector<int> SelectedOfKind(int mask, bool* all);
    void UnSelectAllEntity();
    void SelectEntities(bool bClearFirst, const std::vector<int>& ids);
    void SelectSingletonEntity(int mask, int id);
    void SelectNextEntity(int mask);
    void SetEntityFlag(int id, unsigned bit, BitOperate op) override;
    void SetAllEntityFlag(int mask, unsigned bit, int op);
    void SetSelectedEntityFlag(int mask, bool bSelected, unsigned bit, int op);
    void SetExclusiveFlag(int mask, const std::vector<int>& ids, unsigned bit);
    void ShowMesh(bool b);
    void ShowLayers(bool b);

    // ---- Transforms --------------------------------------------------------
    void _MoveSelectedEntities(QVector3D offset, std::vector<int> ids, bool bUpdateBox) override;
    void _RotateSelectedEntities(QVector3D rot, std::vector<int> ids, bool bUpdateBox) override;
    void _ScaleSelectedEntities(QVector3D scale, std::vector<int> ids, bool bUpdateBox);
    void ScaleSelectedEntities2(QVector3D size, std::vector<int> ids, bool bUpdateBox);
    void ScaleSelectedEntitiesA2(QVector3D size, std::vector<int> ids, bool bUpdateBox);
    // The sizes a scale may leave a model at on each axis (mm): the scale
    // operations leave alone a model that a scale would shrink below the
    // first or grow above the second on some axis (one already outside may
    // be scaled back towards them).
    static constexpr float kMinScaledSize = 0.01f;
    static constexpr float kMaxScaledSize = 10000.0f;
    // Whether scaling a model of size before to size after (mm, per axis)
    // crosses those bounds; axis gets the first axis that does.
    static bool ScaleOutOfBounds(const QVector3D& before, const QVector3D& after, int* axis = nullptr);
    // What one of the scale operations (_ScaleSelectedEntities,
    // ScaleSelectedEntities2, ScaleSelectedEntitiesA2) given value and the
    // handled entities would do, entity by entity, without doing it: the
    // entities it may scale, each with its size before and after (mm).
    struct ScaledSize {
        int id;
        QVector3D before, after;
    };
    std::vector<ScaledSize> PlanScale(TransFunc func, QVector3D value);
    void MoveCenter2SelectedEntities(QVector3D pos, std::vector<int> ids, bool bUpdateBox);
    void MoveMin2SelectedEntities(QVector3D pos, std::vector<int> ids, bool bUpdateBox);
    void ApplyOrientNormal(int id, _Point3<double> normal);
    void Undo();
    void ResetSelectedEntities();
    QMatrix4x4 GetEntityCurMat(int id) override;
    bool IsCanModify(const ShaderData& sData, int op, QVector3D value) const;

    // ---- Camera ------------------------------------------------------------
    void SetProjectMatrix();
    void PushView();
    // Copy of the current view.
    ViewState CurView() const;
    float PixelSize() const;
    float DragStep() const;

    // ---- Modes and states --------------------------------------------------
    int EditModeNow() const;
    int CurMaster() const;
    int PickMode() const;
    void SetShownLayers(int first, int last);
    std::pair<int, int> ShownLayers() const;
    int TotalLayers() const;
    ClipPlane GetClipPlane(unsigned idx) const;
    int ShowFlags() const;
    std::map<int, IndexVec> PauseLayers() const;

    // Refreshes entity boxes through the document. Tests set a stand-in.
    std::function<void(std::vector<int>, bool)> m_BoxRefresher;

    // ---- Members (guarded by StateMutex) -----------------------------------
    ShaderDataMap m_SDataMap;
    std::vector<ViewState> m_ViewStack;
    float m_fPixelSize = 1.0f;
    float m_fDragStep = 1.0f;

    bool m_bRecordUndo = true;
    bool m_bDragStart = false;
    int m_nCurAxis = -1;

    int m_nPaintMode = Paint_Normal;
    std::vector<int> m_SnapIDs;

    // ---- Picking and snapshots ---------------------------------------------
    // One requested snapshot: target file (empty: none), image format, size
    // in pixels, white made transparent, entities framed and drawn alone.
    struct SnapRequest {
        QString path;
        QString format;
        int size[2] = {0, 0};
        bool bTransparent = false;
        std::vector<int> ids;
    };
    // Snapshots wait here in request order; each frame serves one.
    std::deque<SnapRequest> m_SnapQueue;
    // Last mouse position in logical pixels.
    int m_MousePos[2] = {0, 0};
    // Half-size of the square a pick reads around the cursor.
    int m_nPickRadius = 1;
    // A click replaces the selection (1) or toggles the entity (0).
    int m_bSingleSelect = 1;
    bool m_bAxisDragging = false;
    // Pending region gesture: bit 1 starts a new group, bit 0 adds.
    int m_nRegionOp = 0;
    bool m_bRegionRemove = false;
    // The next facet pick lays the model on that facet.
    bool m_bOrientArmed = false;
    // Waits until every snapshot handed to the worker has been written.
    void WaitSnapshotsWritten();
    // Snapshots asked for and not yet drawn.
    size_t SnapshotsWaiting() const;

    std::vector<ClipPlane> m_ClipPlanes;
    // The edit mode and the shown layer range live in the base, where the
    // parameter model reaches them.
    int& m_nEditMode = m_EditMode;
    int m_nCurMaster = -1;
    int m_nTexEntity = -1;
    QVector3D m_TexTrans{0, 0, 0};
    int m_nPickMode = Pick_Entity;
    bool m_bRTPick = false;
    bool m_bPickingOrient = false;
    int m_nFixTimes = 100;
    int m_nFixCount = 0;
    int m_nFixStep = 10;
    QString m_FixParam;
    int& m_nLayerFirst = m_nShowLayer[0];
    int& m_nLayerLast = m_nShowLayer[1];
    int m_nTotalLayers = 100;
    std::map<int, IndexVec> m_PauseLayers;
    int m_nGeoMode = 0;
    int m_nColorMode = 1;
    double m_dValueFrom = 0.0;
    double m_dValueTo = 10.0;
    int m_nShowFlags = 0;

    // Per surface, the most front-facing pixels one normal-repair pass saw.
    std::vector<int> m_SurfPositivePixels;

    // ---- Mouse gesture -----------------------------------------------------
    QPoint m_PressPos{0, 0};
    bool m_bMoved = false;
    bool m_bUpdateVolArea = false;
    // The last key the keyboard acted on (-1 after an A that cleared the
    // selection).
    static int s_nLastKey;
    // The records the select-all key selected last (empty once a second A
    // cleared them).
    std::vector<int> m_SelectAllKeyIDs;
    // Moves the handled entities by a screen drag given in world units
    // (y up) along the chosen move handle; whether anything moved.
    bool __MoveSelectedEntitiesOnScreen(float dx, float dy);

    // ---- Normal repair and turntable ---------------------------------------
    // The master whose surfaces a repair pass draws (-1: none).
    int m_nFixMaster = -1;
    // A rejected SetFixNormalCount keeps the next CatchErrorNormal idle.
    bool m_bFixRejected = false;
    // Surface reversals sent to the document whose new geometry has not
    // come back yet; the next pass waits for them.
    std::atomic<int> m_nFixPending{0};
    QElapsedTimer m_FixClock;
    // Started when a repair pass is asked for.
    QElapsedTimer m_FixPassClock;
    QTimer* m_pFixTimer = nullptr;
    QTimer* m_pAnimTimer = nullptr;
    long long m_nAnimTicks = 0;

    // Vertex arrays and buffers of erased or refilled records, for the frame
    // to destroy with its context current.
    std::vector<std::pair<QOpenGLVertexArrayObject*, QOpenGLBuffer>> m_DeadGL;

    // Layer-preview settings as JSON text.
    void SetPrevConfig(QString json) override;
    // With a window to draw in.
    bool DrawsPictures() const override;

    // ---- Frame (render thread; the frame holds StateMutex) ---------------
    typedef std::array<QVector4D, 64> ColorTable;
    // The 64 colours and the back colour a triangle record is drawn with in
    // the current pass (bLinePass: the wireframe pass).
    void GetMeshColor(const ShaderData& sData, ColorTable& colors, QVector4D& backColor, bool bLinePass);
    // Whether meshes are shown (the view flags' 3D view).
    bool IsShowMesh();
    // Reads an off-screen pass's pixels back as picks.
    void PickEntityByColor(UintVec& pixelBuf);

    bool m_bGLInited = false;
    // Set by every frame, cleared by the repaint watchdog.
    std::atomic<int> m_bPainted{1};
    // Counts changes of render data (records added, refilled, deleted,
    // recoloured, flagged or linked); the frame remembers the count it drew,
    // and the watchdog repaints only for changes no frame has drawn yet.
    std::atomic<unsigned> m_nDataSerial{0};
    std::atomic<unsigned> m_nDrawnSerial{0};
    void NoteDataChanged() { ++m_nDataSerial; }
    QOpenGLShaderProgram* m_MeshProgram = nullptr;
    QOpenGLShaderProgram* m_PathProgram = nullptr;
    // Compiler and linker messages of the two programs (empty when both
    // built).
    QString m_ShaderLog;
    bool m_bViewFromBelow = false;
    float m_PosClip[3] = {1e10f, 1e10f, 1e10f};
    float m_NegClip[3] = {-1e10f, -1e10f, -1e10f};
    int m_nClipEnable = 0;
    QVector3D m_PlatMin{0, 0, 0};
    QVector3D m_PlatMax{0, 0, 0};
    // What the last frame did: draw calls and vertices sent, uploads made.
    struct FrameStats {
        long long nFrames = 0;
        int nDrawCalls = 0;
        long long nVertices = 0;
        int nUploads = 0;
        // Time of the last paint, finished with glFinish (m_bTimeFrames).
        long long nPaintNs = 0;
    };
    FrameStats m_FrameStats;
    bool m_bTimeFrames = false;
    // The largest vertex buffer the renderer makes, in bytes (tests lower
    // it).
    std::atomic<std::uint64_t> m_nUploadByteLimit{UINT64_MAX};
    // What one vertex buffer may hold now; with bMemory also no more than
    // the memory the system has available (a preview, which has its lines
    // to give way to, is not drawn at the cost of swapping).
    UploadLimits UploadLimitsNow(bool bMemory) const;

signals:
    // The other signals are the base's.
    void signal_PickRenderDone();
    // The base's signal_ThumbnailDone comes once per ScreenShot request
    // (from the thumbnail worker once its file is written), and once per
    // TakeThumbnail of a kind that takes no picture.

public slots:
    void paint() override;
    void SyncDocGeometry() override;
    void cleanup();
    void UpdateRender();
    void RotateXY(float angleX, float angleY);
    void RotateZ(float angleZ);
    void ResetRot(float angle, float x, float y, float z);
    void ResetRot_XYZ(float x, float y, float z);
    void MoveXY(float x, float y);
    void RotateCurAxis(float angle);
    void MoveCurAxis(float dis);
    void ResetProject(float fModelSize);
    void ResetProject();
    void ResetWorld(QVector3D min, QVector3D max);
    void ResetView();
    void SetRotateCenter(QVector3D center);
    void SetViewCenter(float x, float y, float z);
    void ShowSingleLayer(int nLayer);
    void onAnimating();
    void Animat(int nFlag);
    void ShowPlane(bool bShow, int nID, QVector3D origin, QVector3D size);
    void ShowEntityPlane(bool bShow, int nEntityID, int nPlaneID, double height);
    void Clip_Init();
    void Clip_SetPos(uint nClipIdx, double dPos);
    void Clip_Enable(uint nClipIdx, int bEnable);
    void Clip_Toggle(uint nClipIdx);
    void Clip_Invert(uint nClipIdx);
    void Clip_Turn(uint nClipIdx);
    void Clip_VerifyPos(uint nClipIdx);
    void EnterSupMode();
    void ExitSupMode();
    void EnterTextureMode(int nMasterID);
    void ExitTextureMode();
    void EnterRegionMode(int nMasterID);
    void ExitRegionMode();
    QVector3D GetTextureTransVector() override;
    void onForceUpdate();
    void ShowGroupColor(int nEntityID, int nFlag);
    // Asks for a picture into a file; with a window, signal_PictureAsked
    // tells of it before anything else happens.
    void ScreenShot(QString path, QString imgFormat, int nWidth, int nHeight, bool bTransparent,
                    std::vector<int> snapIDs);
    void ScreenShot(QString path, QString imgFormat, int nWidth, int nHeight, bool bTransparent);
    void ScreenShot(QString path, QString imgFormat, int nWidth, int nHeight);
    void GetLayerImages();
    // Serves the waiting snapshots at once when the window shows nothing
    // (unmapped or minimised: no frame comes to serve them). Where the view
    // draws on the GUI thread they are drawn on an off-screen surface through
    // the view's own context, its state restored for the scene graph
    // afterwards; where it draws on a render thread of its own, that thread
    // draws them, one frame each, brought by grabs of the window. A snapshot
    // that cannot be drawn so ends with a failure and its reason. Nothing
    // happens while the window is on screen. GUI thread only.
    void ServeSnapshotsOffScreen();
    void StatisticNegativeSurf(UintVec& pixelBuf, std::vector<int>& surf_Negative, std::vector<int>& surf_Positive);
    void CatchErrorNormal();
    void FixNegativeSurfByImg(UintVec& imgBuf);
    void ToggleShowPoint();
    void ToggleShowLink();
    void SetPickMode(int nMode);
    bool IsPickingOrient();
    void EnterPickOrientMode(bool bEnter);
    void SetRTPick(bool bRTPick);
    void PaintAndReadPickBuffer(UintVec& resultBuf);
    void PickThingByID(int nMode, int nEntityID, UintVec idVec);
    void PickAxisByID(int nEntityID);
    void mousePressed(qreal x, qreal y, int button, int buttons, int modifiers) override;
    void mouseMove(qreal x, qreal y, int button, int buttons, int modifiers) override;
    void mouseRelease(qreal x, qreal y, int button, int buttons, int modifiers) override;
    void mouseWheel(int x, int y, int modifiers) override;
    void SetTotalLayers(int nLayers, bool bShowAll);
    void layerPos(int nStart, int nEnd, int nSpace) override;
    void UpdateTotalLayer();
    void keyPressEvent(int key, int modifier);
    void AddMeshGLData(const CMesh* mesh, int nSelMode) override;
    void AddLayerGLData(const CLayers* layers, int nSelMode) override;
    void AddTaskGLData(const void* task, int nEntityID, int nSelMode) override;
    void AddVoxelGLData(const VoxelMesh* voxel, int nSelMode) override;
    void UpdateMeshGLData(const CMesh* mesh, int nSelMode) override;
    void UpdateSupportsData(const void* builder) override;
    void UpdateSupportData(const void* support, int nParentID) override;
    void UpdateLayersGLData(const CLayers* layers, int nSelMode) override;
    void UpdateTaskGLData(const void* task, int nEntityID, int nSelMode) override;
    void UpdateVoxelGLData(const VoxelMesh* voxel, int nSelMode);
    void ActionFinish(int nFunc, int nRet) override;
    void DelEntityData(QVector<int> nEntityIDs, QString name) override;
    bool UpdateEntityBox(int nEntityID, QVector3D min, QVector3D max) override;
    void SetEntityTypeColor(int nEntityID, int nType, QVector<QVector4D> colors) override;
    void SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values) override;
    void SetParent(int nParentID, int nChildID) override;
    void SetFixNormalCount(int nTimes, int nStep, QString fixParam);
    void ElementInfo(int nEntityID, int nElementID);
    void UpdateEntityBoxByDoc(std::vector<int> entityIDs, bool bUpdateVolArea);
    void SetEntityGroupBit(int nTypeMask, int nBit, int bitOp);
    void HideEntityGroup(int nTypeMask, int bitOp);
    void SetPauseLayers(std::map<int, IndexVec> pauseLayers) override;
    void SetPathColorMode(int nMode);
    void SetPathSimuMode(int nMode);
    void UpdateModelTreeByRender() override;
    void TransmitCmd(QString cmd) override;
    void UpdatePickRegion(CPickRegion* region) override;
    void TakeThumbnail(QString path, int nEntityID) override;

private:
    // Values of the visibility rule read once per enumeration.
    struct VisContext {
        bool show3D = true;
        bool show2D = false;
        bool twoNozzles = false;
    };
    VisContext MakeVisContext() const;
    bool __IsVisible(const ShaderData* sData, const VisContext& ctx) const;
    ViewState& View() { return m_ViewStack.back(); }
    const ViewState& View() const { return m_ViewStack.back(); }
    void Repaint();
    void ReportEditMode(int mode);

    // Record creation and uploads (the lock is held).
    ShaderData& InsertRecord(int id);
    // A layer model's, print task's or voxel model's record: the kind bits and
    // the entity's distinct colour, warning red and grid grey (takes the lock).
    void InsertEntityRecord(int id, unsigned typeBits);
    void SetRangeTypeAndColor(ShaderData& sData);
    void RetireGL(ShaderData& sData);
    void SetSelection(int id, int nSelMode);
    std::vector<ShaderData*> __GetSelectedShaders(int mask, bool bSelected, const VisContext& ctx);
    bool __GetEntitiesBox(int mask, QVector3D& min, QVector3D& max, bool onlySelected, bool onlyVisible,
                          bool warn);
    void __SelectSingleton(int mask, int id);
    void __ShowLayers(bool b);

    // Transform helpers (the lock is held).
    void TransformShaderData(ShaderData& sData, const QMatrix4x4& m, int kind, QVector3D value);
    void __MoveEntities(QVector3D offset, const std::vector<int>& ids);
    void __RotateEntities(QVector3D rot, const std::vector<int>& ids);
    void __ScaleEntities(QVector3D scale, const std::vector<int>& ids);
    void __ScaleTo(QVector3D size, const std::vector<int>& ids, bool bUpdateBox);
    // The factors that scale the record so that one of its sizes reaches
    // the first positive target of size; 1 on the axes size leaves at 0.
    static QVector3D __ScaleToFactors(const ShaderData& sData, QVector3D size);
    void __MoveTo(QVector3D pos, const std::vector<int>& ids, bool bCenter);
    std::vector<int> __HandlingIDs();
    void __FrameBox(QVector3D min, QVector3D max);
    void __ResetProject(float size);
    void __ResetWorld(QVector3D min, QVector3D max);

    // Frame internals (the frame's thread, context current, lock held).
    void initializeGL();
    void paintGL();
    // Uploads what the slots left in the records; fills that read the
    // document only with bDocFills, and nothing else with bOnlyDocFills.
    void UploadPending(bool bDocFills, bool bOnlyDocFills = false);
    void UploadRecord(ShaderData& sData, const UploadLimits& limits);
    // Tells the user, once per upload or build, that an entity's geometry
    // of bytes could not be drawn whole and is shown as lines (bLines) or
    // not at all; bQueued from a frame.
    void TellGaveWay(int nEntityID, std::uint64_t bytes, bool bLines, bool bQueued);
    void BindGeometry(ShaderData& sData, bool bLines);
    void ReleaseGeometry(ShaderData& sData);
    void SetMeshUniforms(const ShaderData& sData, const QMatrix4x4& model, const QMatrix4x4& camera,
                         const ColorTable& colors, const QVector4D& backColor, const QVector4D& highlight,
                         int pickMode);
    void DrawMeshList(const std::vector<ShaderData*>& list, const VisContext& ctx);
    void RenderMesh(ShaderData& sData, unsigned frontMode, unsigned backMode, const VisContext& ctx);
    void RenderMeshEdge(ShaderData& sData, unsigned mode, const VisContext& ctx);
    void RenderMeshShadow(ShaderData& sData);
    void RenderLayerList(const std::vector<ShaderData*>& list, const VisContext& ctx);
    void RenderLayers(ShaderData& sData, unsigned mode, const VisContext& ctx);
    void RenderPathMesh(ShaderData& sData, unsigned frontMode, unsigned backMode, const VisContext& ctx);
    void RenderPauseLayers(const VisContext& ctx);
    void RenderPauseLayer(ShaderData& sData, int layer, const VisContext& ctx);
    void RenderPauseLayerMesh(ShaderData& sData, int layer, const VisContext& ctx);
    void RenderPlat(const VisContext& ctx);
    void RenderPlatFrame(QVector3D boxMin, QVector3D boxMax);
    void RenderPlane(const VisContext& ctx);
    void RenderAxis(const VisContext& ctx);
    void RenderAxisSign(const VisContext& ctx);
    void SetPathColors(const std::vector<QVector4D>& colors);
    // Draws paths [first, last) of a line record with one call.
    void DrawPaths(const ShaderData& sData, int first, int last, unsigned mode, bool bSkipLinks);
    bool IsSelectedLike(const ShaderData& sData) const;
    void StartWatchdog();

    // Mouse gestures (GUI thread).
    void mousePressEvent(QMouseEvent* e);
    void mouseMoveEvent(QMouseEvent* e);
    void mouseReleaseEvent(QMouseEvent* e);

    QOpenGLFunctions_2_0* m_pGL2 = nullptr;
    QTimer* m_pWatchdog = nullptr;
    // Uniform locations of the mesh program (index by MeshUniform) and of
    // the path program.
    enum MeshUniform {
        MU_Proj, MU_MV, MU_ME, MU_Normal, MU_PickMode, MU_Light, MU_Colors, MU_Highlight, MU_Back,
        MU_CurSurf, MU_CurFacet, MU_ClipEnable, MU_PosClip, MU_NegClip, MU_InPlat, MU_PlatMin, MU_PlatMax,
        MU_Count
    };
    int m_MeshLoc[MU_Count] = {};
    int m_PathLoc[3] = {};
    // Scratch arrays of the multi-path draws, kept between frames.
    std::vector<int> m_MultiFirst;
    std::vector<int> m_MultiCount;

    // Picking internals (render thread, lock held).
    void ServeSnapshot();
    // The square a pick reads, in framebuffer coordinates.
    QRect PickSquare(int fbHeight) const;
    void ReadPickSquare(UintVec& buf, const QRect& square, int fbWidth, int fbHeight);
    std::unique_ptr<QOpenGLFramebufferObject> m_PickFBO;
    // The surface snapshots are drawn on while the window shows nothing.
    std::unique_ptr<QOffscreenSurface> m_pOffScreen;
    // Writes snapshot files one after another, off the render thread.
    std::unique_ptr<QThreadPool> m_pSnapWorker;

    mutable std::recursive_mutex m_StateMutex;
};
