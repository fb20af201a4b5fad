// The document: owns the loaded models and print results as entities and
// tells the renderer about every change through its signals.
//
// Entities are mesh entities (a CMesh with its EntityProperty) and layer
// models (a CLayers with its EntityProperty); both lists keep creation order
// and every walk over all entities visits the meshes first. The signals carry
// pointers into these lists; data that was deleted waits in a release list
// until the renderer hands its IDs back (ReleaseEntityData), so that a queued
// signal never points at freed memory.
//
// The document knows nothing of the window: prompts, UI commands and command
// lines leave it as signals that whoever wires it (the hub) relays; it
// reaches its renderer, and the colours it gives entities, through the
// pointer it is handed (SetRender), and its folders, general configuration
// and translations through the context it is handed (SetContext).
//
// While a support or build worker runs, the document is busy: calls that
// change it from any other thread change nothing (-410 where they return an
// int) and prompt "The document is busy"; lookups, progress and cancel stay
// open.
#pragma once

#include <QMatrix4x4>
#include <QObject>
#include <QString>
#include <QVector3D>
#include <QVector4D>
#include <QVector>

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "document/DocContext.h"
#include "document/warnings/CWarningList.h"
#include "pipeline/dpu.h"
#include "mesh/meshresolve.h"
#include "settings/paramtree.h"
#include "slice/path.h"
#include "fill/voxel.h"

class CRenderBase;

// Default purge-tower size for a model of height h (mm): the size s, the
// top ratio r and whether the tower is made wide.
void CalDefPurgeTowerSize(double h, double& size, double& ratio, bool& wide);

// Fixed IDs of the scene meshes.
constexpr int ID_PLAT = 100;
constexpr int ID_PLAT2 = 101;
constexpr int ID_PLAT_WALL = 102;
constexpr int ID_AXIS = 200;
constexpr int ID_PLANE = 300;

// Result of a document-changing call refused while a worker runs.
constexpr int DOC_ERR_BUSY = -410;

// Parts of an engine's build state that DPU::CleanBuildPathData resets: the
// bits of its mask.
enum BuildStatePart : uint32_t {
    Clean_MeshLink = 0x1,      // the engine's pointer to its mesh
    Clean_Settings = 0x2,      // setting trees and layer heights
    Clean_LayerSets = 0x4,
    Clean_Supports = 0x8,      // the model's supports
    Clean_SubSupports = 0x10,  // the sub-models' support builders
    Clean_Steps = 0x20,        // the marks of finished build steps
};
// A build starts without the settings, layer sets and step marks of the
// last one; the supports the user made stay.
constexpr uint32_t kCleanBeforeBuild = Clean_Settings | Clean_LayerSets | Clean_Steps;
// A build ends dropping its settings, sub-model support builders and step
// marks; its layer sets stay with the engine.
constexpr uint32_t kCleanAfterBuild = Clean_Settings | Clean_SubSupports | Clean_Steps;
// The same, and the supports the build made for itself.
constexpr uint32_t kCleanAfterBuildAndSupports = kCleanAfterBuild | Clean_Supports;

// One print configuration of an entity: the main one follows the general
// configuration, a Z-range sub-configuration the main one, each while bLink
// is set and only in the items whose own Link is set.
struct EntityConfig {
    ParamTree tree;
    double z0 = 0.0;
    double z1 = 0.0;
    bool bLink = true;
};

class CDataDoc : public QObject {
    Q_OBJECT
public:
    enum EntityType : int {
        UnknowEntity = 0,
        MeshEntity = 1,
        PathLayersEntity = 2,
        TaskLayersEntity = 3,
    };

    // The per-entity record.
    struct EntityProperty {
        QString path;
        QString name;
        QMatrix4x4 matrix;
        DPU dpu;
        EntityType type = UnknowEntity;
        EntityConfig config;
        std::map<int, EntityConfig> configs;
        VoxelMesh voxel;
    };
    using MeshNode = std::pair<CMesh, EntityProperty>;
    using LayerNode = std::pair<CLayers, EntityProperty>;

    explicit CDataDoc(QObject* parent = nullptr);
    ~CDataDoc() override;

    // The renderer the document's calls go to; set once by whoever pairs
    // them, before the document is used. The document hears the ends of
    // the pictures it asks of it (signal_ThumbnailDone) from then on.
    void SetRender(CRenderBase* render);
    // The folders, configuration and translations the document uses: its
    // own defaults until a context is handed over (null gives them back).
    // Set once by whoever makes the document, before it is used.
    void SetContext(CDocContext* context) { m_pContext = context ? context : &m_Defaults; }
    CDocContext& Context() const { return *m_pContext; }

    // ---- busy guard
    // Marks the document busy for the calling (worker) thread while it
    // lives; scopes nest on that thread.
    class BusyScope {
    public:
        explicit BusyScope(CDataDoc* doc);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CDataDoc* m_pDoc;
    };
    bool IsBusy() const;
    // True (after the prompt "The document is busy") when another thread
    // holds the document busy; document-changing calls start with it.
    bool RefuseWhileBusy() const;
    // Busy for a thread other than the calling one.
    bool ForeignBusy() const;

    // ---- start-up
    // Loads the fill pattern, the platform, the axis gizmo and the planes.
    void InitDoc();
    // The gyroid pattern of the program's data folder, once per process.
    static void LoadFillModels(const QString& exeDataDir);
    void SetPlatform();
    void GenAxisData();
    void GenPlaneData();

    // ---- entities and IDs
    // A new top-level ID (nParentID <= 0) or sub-model ID of that parent;
    // IDs in use are skipped.
    int GenNewEntityID(int nParentID);
    CMesh* GetMeshModel(int id);
    // Whether mesh is one of the document's models: such a mesh stays at its
    // address until the renderer hands its ID back after a deletion.
    bool HoldsModelMesh(const CMesh* mesh) const;
    // Whether layers is one of the document's layer models: such a model
    // stays at its address until the renderer hands its ID back.
    bool HoldsLayerModel(const CLayers* layers) const;
    CLayers* GetLayerModel(int id);
    EntityProperty* GetEntityProperty(int id);
    int GetEntityType(int id);
    std::string GetEntityName(int id);
    int GetEntityID(const QString& text);
    bool IsHaveGLData(int id);
    QMatrix4x4 GetEntityCurMat(int id);
    std::vector<CMesh*> __GetAllMeshSubMesh();
    std::vector<CMesh*> BuildMeshVec(const std::vector<int>& ids);
    std::vector<std::list<MeshNode>::iterator> BuildMeshItList(const std::vector<int>& ids);
    bool GetLayerNumAndThick(int id, int& nLayers, double& dThick);
    // Display height of a 1-based layer of a layer model; -2147483648.0
    // when there is no such layer or entity.
    double GetLayerHeight(int id, int nLayer);
    // Appends a new empty layer-model node and returns it.
    LayerNode& NewLayerNode();
    void Add2ProcessedEntityList(const std::vector<int>& ids);
    void Warning(const QString& title, const QString& text);
    static void ShowDPUOutput(DPU& dpu);
    void InitPromptMap();

    // ---- the engine's warnings, as the window's warning bar shows them
    using ModelWarning = ::ModelWarning;
    // The warnings that stand, oldest first; from any thread.
    std::vector<ModelWarning> Warnings() const { return m_Warnings.Snapshot(); }
    // Forgets every warning that stands (the user put the bar away).
    void DismissWarnings();
    // Takes the engine's warnings as warnings of the entities ids, named
    // after the first: each is pushed as a warning prompt (the advanced
    // log's) and stands (signal_Warning) until the entities are all gone or
    // the user puts the bar away; a new build of the model leaves them to
    // what was made from it. The engine forgets them. Without ids (nothing
    // was made) they are prompts only.
    void ShowDPUWarning(DPU& dpu, const std::vector<int>& ids);

    // ---- adding meshes
    // Report, name, path, type and main configuration of a fresh mesh
    // entity already in m_Meshes. Without bMakeConfig the configuration is
    // made from the general one on its first use instead (for many entities
    // made at once).
    void UpdateMeshProperty(CMesh& mesh, const QString& path, bool bMakeConfig = true);
    // Adds a copy of the mesh as a new mesh entity (ID id, or a new one when
    // 0); typeFlags > 0 also sets its render kind bits and colours. Returns
    // the entity ID.
    int _AddMesh2Doc(const CMesh& mesh, QString path, int id, int typeFlags);
    // The colour of an entity (nParentID <= 0) or of a sub-model of that
    // type, from the renderer's palette.
    QVector4D _GenMeshColor(int nSubID, int nParentID, SubModelType type) const;

    // ---- configurations and view transforms
    ParamTree* GetEntityCurMainConfig(int nEntityID);
    ParamTree* GetEntitySubConfig(int nEntityID, int nIdx);
    DPU* GetConfigDpu(int nEntityID);
    // Vertices := kept untransformed vertices under the renderer's matrix.
    void ApplyGLTrans(CMesh& mesh);
    // Moves a copy of a layer model's layers by the renderer's matrix; false
    // without a render record.
    bool ApplyLayerGLTrans(CLayers& layers);

    // ---- placement
    // Arranges the models in the build area; with bTurn false no model is
    // turned (each keeps its footprint as it stands).
    int AutoPlace(std::vector<int> ids, int nGen, bool bTurn = true);
    // Brings one model onto the platform without turning it or moving the
    // others: into the middle when that is free, else into the free place
    // nearest to the middle, clear of the others' footprints by the
    // arrangement's margins; into the middle all the same when the platform
    // has no such place.
    int PlaceOntoPlatform(int nEntityID, std::vector<int> others);
    int Move2Plat(std::vector<int> ids);
    double __GetProperBtmZ(int nEntityID);
    _BoundBox3 GetEntityCurBox(int nEntityID, bool bUpdateVolArea);
    bool IsModelsInPlatform(std::vector<int> ids);

    // ---- deletion
    int ClearSubModel(std::vector<int> ids);
    int ClearVoxelModel(std::vector<int> ids);

    // ---- supports
    int SupportInit(int nEntityID);
    int ClearSupport(std::vector<int> ids);
    int EnableSupport(std::vector<int> ids, int flag);
    CSupport* GetSupportByID(int id);

    // ---- information
    _Point3<double> GetOriginFacetNormal(int nEntityID, int nFacet);

    // ---- pauses
    void UpdatePauseLayers();

    // ---- members
    std::list<MeshNode> m_Meshes;
    std::list<LayerNode> m_LayerModels;
    std::list<CMesh> m_PlatMeshes;
    std::list<CMesh> m_AxisMeshes;
    std::list<CMesh> m_PlaneMeshes;
    std::map<int, std::string> m_PromptMap;
    CPickRegion m_PickRegion;
    // Normal-angle limits in degrees of region growing by picking.
    double m_PickAngles[2] = {10, 30};
    // Whoever made this document and wired its signals (the hub); null for
    // a document made on its own.
    QObject* m_pBinder = nullptr;
    int m_nEntityIDCounter = 1000;
    unsigned m_nSubIDCounter = 0;
    double m_dSliceStep = 0.2;
    int m_bPrjLoading = 0;
    std::list<std::pair<int, int>> m_ProcessedList;
    // Cancel flag and progress (0 to 1) of a running build or support
    // design, shared with the workers and the wait dialog.
    std::atomic<int> m_nCancel{0};
    std::atomic<double> m_dProgress{0.0};
    // Clears the cancel flag and the progress for an operation about to be
    // started on a worker (called by whoever starts it, before the wait is
    // shown): a "cancel" that arrives from then on, even before the worker
    // runs, stops it. Without it BuildPath and SupportInit start with the
    // flag cleared.
    void ArmCancel();
    BuildProgress m_Progress;
    // Points the progress record at the cancel flag and progress value and
    // sets it back to the whole range, from 0.
    void ResetProgress();
    int m_nPreviewID = -1;
    QString m_strAccount;

signals:
    void signal_AddMeshToGL(const CMesh* mesh, int nSelMode);
    void signal_AddLayerToGL(const CLayers* layer, int nSelMode);
    void signal_AddTaskToGL(const void* task, int nEntityID, int nSelMode);
    void signal_AddVoxelToGL(const VoxelMesh* voxel, int nSelMode);
    void signal_SetMeshTypeColor(int nEntityID, int nType, QVector<QVector4D> colors);
    void signal_SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values);
    void signal_UpdateMeshGLData(const CMesh* mesh, int nSelMode);
    void signal_UpdateSupportsData(const void* supBuilder);
    void signal_UpdateSupGLData(const void* sup, int nParentID);
    void signal_UpdateLayerGLData(const CLayers* layer, int nSelMode);
    void signal_UpdateTaskGLData(const void* task, int nEntityID, int nSelMode);
    void signal_SetParent(int nParentID, int nChildID);
    void signal_ActionFinish(int nFunc, int nRet);
    // The last busy scope ended (a build or support worker finished or was
    // cancelled); emitted on the thread that held the document.
    void signal_BusyEnded();
    void signal_DeleteGLData(QVector<int> nEntityIDs, QString name);
    void signal_UpdateDataRender();
    void signal_ProcessCmd(QString cmd);
    void signal_UpdateModelTreeByRender();
    void signal_UpdatePickRegion(CPickRegion* region);
    // A line for the prompt area at a level (0 note, 2 warning, 3 error).
    // Emitted on the calling thread, workers' threads included; the
    // receiver decides how it crosses.
    void signal_Prompt(QString text, int level);
    // A command for the QML user interface ("config_update").
    void signal_UICmd(QString cmd);
    // A command line for the command queue ("repaint").
    void signal_Cmd(QString cmd);
    // A warning that stands from now on (its Line()), once; and the
    // warnings that stand changed (one came, went or was renamed). Emitted
    // on the calling thread, workers' threads included.
    void signal_Warning(QString line);
    void signal_WarningsChanged();

public slots:
    // Replaces the general configuration by a whole settings file; false,
    // with the reason prompted, when the file is refused.
    bool LoadConfig(QString fileName);
    void SaveConfig(QString fileName);
    void Pause(int nID, int nLayerIdx);
    void TogglePauseAt(int nEntityID, int nLayer);
    void ClearAllEntity();
    void DelEntity(int nEntity);
    bool DelSubModel(int nEntityID, int nSubID);
    bool DelVoxelModel(int nEntityID, int nVoxelID);
    void ShowEntityInfo(int nEntityID);
    void SelectEntifyInfo(int nEntityID);
    void EntityInfo(int nEntityID);
    void ElementInfo(int nEntityID, int nElementID);
    void UpdateEntityBoxInRender(std::vector<int> entityIDs, bool bUpdateVolArea);
    void PreviewModeChanged();
    void SetPickAngle(double a0, double a1);
    void Emit_ProcessCmd(QString cmd);
    void PickRegion(int nEntityID, int nOp, QVector<int> elementSet);
    // The renderer no longer holds records of these IDs: frees the data
    // that was kept for them.
    void ReleaseEntityData(QVector<int> nEntityIDs);

    // ---- loading, saving, tool paths, print files and sub-models
    // Builds the mesh entities among ids (in list order) on the calling
    // worker thread; with bSave each result is written into the task
    // folder at once. 0, or the result of the last model built.
    int BuildPath(AlgorithmVer ver, std::vector<int> ids, bool bSave);
    int _AddSubMesh2Entity(int nParentID, CMesh& mesh, const std::string& name, SubModelType type, bool bFollow);
    int _InitSubMeshPos(int nParentID, CMesh& mesh);
    int _InitPurgeTower(int nParentID, CMesh& tower);
    void UpdateLayerModelProperty(CLayers& layers, const QString& path);

public slots:
    int LoadModel(QString fileName);
    // The writer's result; negative when nothing was written.
    int SaveModel(QString fileName, int nEntityID);
    int SaveScanPath(QString filePath, int nEntityID, int nMeshID, bool bThumbnail);
    int SaveScanPath(QString filePath, int nEntityID, int nMeshID);
    int SaveScanPath(QString filePath, int nEntityID);
    void AddSubModelByType(int nEntityID, int nType, int nSubType, QString name, double* param);
    int AddSubModelByFile(int nEntityID, int nSubType, bool bFollow, QString fileName);
    bool SetSubModelTypeFlag(int nEntityID, int subID, int nType, int nFlag);
    int SetMesh2SubMesh(int masterID, std::vector<int> subIDs, SubModelType nType, bool bRemove, bool bFollowMain);

public:
    // ---- preview pictures of saved files
    // Asks the renderer for the preview picture of entity id in the file
    // just saved (TakeThumbnail), behind what the document handed the
    // renderer before; from any thread.
    void RequestThumbnail(const QString& filePath, int id);
    // The picture asked for path has ended with the thumbnail writer's
    // result (negative: failed, for the reason given); the save of a G-code
    // or ".tsg" file that waited for it is reported. A save waits for its
    // picture when the renderer draws pictures, and is reported at once
    // otherwise. Ends of no such save are ignored.
    void PictureDone(const QString& path, int result, const QString& reason);

    // ---- merging, decomposing and copying models
    // Joins meshes into one mesh entity, task files into one loaded task, or
    // G-code results into one file; with bRemove the sources go once the
    // result exists. Always 0.
    int MergeModel(std::vector<int> ids, QString path, bool bRemove);
    int __MergeMesh(std::vector<int> ids, QString path);
    int __MergeLayerModels(std::vector<int> ids, QString path, bool& bKeep);
    // One mesh entity per connected shell; the source is deleted. Always 0.
    int DecomposeModel(int nEntityID);
    // The largest shell (by |volume|) stays the model, the others become
    // second-extruder sub-models "Color_<i>". Always 0.
    int Decompose2ColorModel(int nEntityID);
    // n copies laid out on a grid beside the source (2 mm gaps); -1 when the
    // ID names no mesh, sub-model or layer model.
    int CopyModel(int nEntityID, int n);
    int CopyMeshModel(int nEntityID, int n);
    int CopyLayerModel(int nEntityID, int n);

public slots:
    // ---- projects
    // Writes the general configuration, the models' configurations and
    // meshes and P.prj into the folder. 0 or a negative code.
    int SaveProject(std::vector<int> ids, QString folderName, QString prjName);
    // Adds the models of a ".prj" to the document and makes its general
    // configuration "Project Config" current. 0 or the first failure.
    int LoadProject(QString fileName);

public:
    // ---- surfaces and picked regions
    int AnalyseModel(int nMeshID, double angle);
    int ReverseMesh(int nMeshID);
    int ReverseSurface(int nMeshID, std::set<int> surfaces);

    // ---- relief surfaces from images
    // Builds the relief of the JSON request; 0 for a preview, else 1.
    int Image2Surface(const QString& json, QVector3D& position);

    // ---- voxels and point clouds
    struct PointCloudParam {
        int mode = 0;             // 0 scan lines ("X" cloud), 1 rays round an axis
        double z0 = 0;            // height range, mm; z0 >= z1: the mesh's own
        double z1 = 0;
        double step = 0.2;        // between slice heights, mm
        double spacing = 1;       // between scan lines (mm) or rays (degrees)
        double missing = -10000;  // written where a line or ray meets nothing
        double cx = 0;            // axis of the ring cloud, mm
        double cy = 0;
    };
    // The entity's voxel model with cubes of that size; 0 or -1.
    int Voxelization(int nEntityID, double pixelSize);
    int BuildXPointCloud(int nEntityID, CLayers& result, PointCloudParam& param);
    int BuildPointCloud_Test(std::vector<int> ids, double z0, double z1, double step, double spacing,
                             double missing);

public slots:
    void DesignRegion(QString param);

protected:
    CRenderBase* Render() const;
    // The warnings that speak of entity from speak of entity to instead
    // (a print task made from a layer model that then goes).
    void PassWarnings(int from, int to) { m_Warnings.Pass(from, to); }
    // The entities ids are gone, or the models among them are built anew:
    // their warnings speak of what is left of theirs (the layer models and
    // print tasks made before), named after the first of it, and go with
    // the last.
    void ForgetWarningsOf(const std::vector<int>& ids);
    void ForgetWarningsOf(int id) { ForgetWarningsOf(std::vector<int>{id}); }
    void Prompt(const QString& text, int level) const;
    // The prompt of a failed build of the model named: the code with its
    // text and the engine's sentences naming the setting or sizes at fault.
    QString BuildFailureText(int code, const QString& model, const std::vector<std::string>& checkLines);
    // The prompt of a file that could not be opened: "Can't open file", the
    // path and the reason.
    QString OpenFailureText(const QString& fileName, const QString& reason);
    // The same for a model file that could not be read, with the reason its
    // suffix and the reader's code give.
    QString ModelOpenFailureText(const QString& fileName, int code);
    // Whether the report of a saved print file waits for its picture: a
    // G-code or ".tsg" file whose picture is asked for and will be answered.
    bool ReportWaitsForPicture(const QString& filePath, bool bThumbnail) const;
    // Keeps the report (text at level) of the file's save until PictureDone.
    void ReportAfterPicture(const QString& filePath, const QString& text, int level);
    // The prompt of a failed save: head and why, in the system's words the
    // file layer gave (CSafeFile::LastFailure, cleared before the save),
    // else the writer's code.
    QString SaveFailureText(const QString& head, int code) const;
    // Announces the removal of render records and keeps the data given
    // until the renderer hands the IDs back.
    struct Released {
        QVector<int> ids;
        std::list<MeshNode> meshes;
        std::list<LayerNode> layers;
        std::list<SubModel> subModels;
        std::list<CMesh> sceneMeshes;
        std::vector<CSupport> supports;
    };
    void EmitDelete(Released&& keep, const QString& name);
    bool IsIDInUse(int id);
    std::list<MeshNode>::iterator FindMeshNode(int id);
    std::list<LayerNode>::iterator FindLayerNode(int id);
    // The entity's box without touching its vertices.
    _BoundBox3 MeshWorldBox(const CMesh& mesh, const QMatrix4x4& m) const;
    // AutoPlace without a word on what the arrangement could not do.
    int Arrange(std::vector<int> ids, int nGen, bool bTurn);
    // The warning for models just placed (placed) that stand beyond the
    // platform, on one another or on the standing models: it names those
    // too large for the platform, else says that the models could not be
    // placed side by side; empty when every placed model stands clear on
    // the platform.
    QString PlacementFault(const std::vector<int>& placed, const std::vector<int>& standing, bool bTurn);
    // The mesh the pick region is bound to while it is still in the
    // document; unbinds a region whose mesh is gone.
    CMesh* PickedMesh();

private:
    CRenderBase* m_pRender = nullptr;
    CDocDefaults m_Defaults;
    CDocContext* m_pContext = &m_Defaults;
    // Guards the first keeping of a mesh's untransformed vertices against a
    // box read from another thread.
    mutable std::mutex m_TransMutex;
    std::list<Released> m_ReleaseList;
    std::mutex m_ReleaseMutex;

    // Set by ArmCancel; the next build or support design keeps the flag.
    std::atomic<bool> m_bCancelArmed{false};
    // The warnings that stand (see ShowDPUWarning).
    CWarningList m_Warnings;
    // Clears the cancel flag unless ArmCancel did so for this operation.
    void StartCancellable();

    // Saves reported once their picture step ends, in request order.
    struct PendingReport {
        QString key;  // the file's clean absolute path
        QString text;
        int level = 0;
    };
    std::mutex m_ReportMutex;
    std::list<PendingReport> m_PendingReports;
    QMetaObject::Connection m_PictureEnds;

    mutable std::mutex m_BusyMutex;
    int m_nBusyDepth = 0;
    std::thread::id m_BusyThread;

    friend class BusyScope;
};
