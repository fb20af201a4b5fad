// The slicing engine of one model: the mesh and its sub-models, the settings
// trees (general, print and one per layer height), the support builders and
// the named layer sets that a build produces through the twelve-step
// pipeline, plus the members the print-task side fills.
//
// Threads: a DPU is used by one thread at a time. Inside a build the slicing
// step runs one thread per kind of mesh and the per-layer steps run
// m_nThreadNum workers over disjoint layer indexes; every layer set and map
// entry that those threads touch exists before they start (ResetLayerData),
// and each thread writes only its own entries (element n of a set for the
// per-layer workers).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/CSupportBuilder.h"
#include "mesh/cmesh.h"
#include "settings/paramtree.h"
#include "settings/setting_keys.h"
#include "slice/path.h"
#include "base/tpoint.h"
#include "pipeline/layers/buildlayers.h"

class CPrintTask;
class CScanLayer;
struct TaskJobInfo;
struct PrintTaskParam;
struct tag_QMPrint;
class PlannedLayerFeed;

// What a sub-model does.
enum SubModelType : int {
    SMT_Union = 0,        // sliced together with the model
    SMT_Subtract = 1,     // sliced with the model, facets reversed: cuts holes
    SMT_Fill100 = 2,      // region printed with solid infill
    SMT_Fill50 = 3,
    SMT_Fill33 = 4,
    SMT_Fill25 = 5,
    SMT_Fill15 = 6,
    SMT_Fill10 = 7,
    SMT_Fill_0 = 8,       // region printed without infill
    SMT_Separate = 9,     // addition: a body printed as a model of its own
    SMT_Extruder2 = 10,   // addition: printed with the second extruder
    SMT_Extruder3 = 11,   // addition: printed with the third extruder
    SMT_Support = 12,     // addition: printed as support
    SMT_Surface = 13,     // a surface whose shells are printed
    SMT_PurgeTower = 14,  // addition: the purge tower
};

// True for the types that get their own copies of the layer sets.
inline bool IsAdditionType(int t)
{
    return (t >= SMT_Separate && t <= SMT_Support) || t == SMT_PurgeTower;
}

// The addition types in ascending order.
extern const int s_AdditionTypes[5];

// Step table of a build.
enum AlgorithmVer : int { ALGVER_NONE = 0, ALGVER_1 = 1, ALGVER_2 = 2, ALGVER_3 = 3 };

// Index of a step in the build table.
enum BuildStep : int {
    BS_Start = 0,
    BS_Reset = 1,
    BS_LevelSurface = 2,
    BS_GenSupport = 3,
    BS_Slice = 4,
    BS_Profile = 5,
    BS_Hatch = 6,
    BS_Support = 7,
    BS_Merge = 8,
    BS_Raft = 9,
    BS_Deal = 10,
    BS_End = 11,
    BS_Count = 12,
};

// Results of the engine's own operations (>= 0 success).
enum DpuResult : int {
    DPU_OK = 0,
    DPU_ERR_NOT_SET = -1,          // no mesh, no layer heights or no settings
    DPU_ERR_ALGVER = -2,           // build version differs from the first build's
    DPU_ERR_THICKNESS = -3,        // a layer thickness of 0.001 mm or less
    DPU_ERR_THREAD = -4,           // a worker thread could not be started
    DPU_ERR_SETTING = -5,          // a setting lies outside its range (CheckSettings)
    DPU_ERR_WORKER = -6,           // a step ran out of memory or met numbers the polygon
                                   // library cannot take
    DPU_ERR_MESH_SIZE = -1004,     // the model's coordinates are not finite, or its box
                                   // exceeds the printer's build volume
    DPU_ERR_CANCELLED = -9,        // the caller's cancel flag was set
};

// A Z range with its own layer thickness (mm). Contains z when
// dFrom <= z <= dTo.
struct ThickSection {
    double dFrom = 0.0;
    double dTo = 0.0;
    double dThick = 0.0;
};

// A warning of a build, as the user reads it and as the window acts on it:
// the sentence, the setting (its name as the settings show it, "Thin Wall")
// that prints what the warning speaks of, empty when it names none, and the
// heights it speaks of as printed (NaN when it speaks of none).
struct BuildWarning {
    std::string text;
    std::string setting;
    double zFrom = std::numeric_limits<double>::quiet_NaN();
    double zTo = std::numeric_limits<double>::quiet_NaN();
};

// The progress record shared between the document and the engine of one
// model during a build. The engine reads the pointers and the range and
// writes m_dProgress and *m_pProgress after each step.
struct BuildProgress {
    std::atomic<int>* m_pCancelFlag = nullptr;   // non-zero asks the build to stop
    std::atomic<double>* m_pProgress = nullptr;  // the caller's progress value
    double m_dProgressStart = 0.0;               // this model's share of the range
    double m_dProgressEnd = 1.0;
    double m_dProgress = 0.0;                    // fraction of the current build done
    double m_dStep = 0.01;                       // kept for the document; not read

    bool IsCancelled() const { return m_pCancelFlag && m_pCancelFlag->load() != 0; }
};

// Summary of the latest print-task header of the engine, read by the model
// list (filled by the print-task side).
struct LayerTaskInfo {
    int nVersion = -1;
    std::string JobName;
    std::string UserName;
    int32_t nReserved[3] = {0, 0, 0};
    int32_t nTag = 0;
    int nPrintMode = 0;
    int nLayerNum = 0;
    double dLayerThick = 0.0;
    double dPathWidth = 0.0;
    double dSpare = 0.0;
    double dPrintTime = 0.0;
    double dNozzleDia = 0.0;
    double dSizeX[2] = {0.0, 0.0};
    double dSizeY[2] = {0.0, 0.0};
    double dSizeZ[2] = {0.0, 0.0};
    int nNozzleNum = 1;
    std::vector<int32_t> PrinterTypes;
    std::vector<int32_t> PrinterModels;
    std::vector<std::string> MatNames;
    std::vector<int32_t> MatIDs;
    std::vector<float> MatUsage;
};

// One sub-model of a model; mesh.m_nEntityID is its ID.
struct SubModel {
    int subType = SMT_Union;   // SubModelType
    int subFlag = 0;           // kept for the document
    std::string subName;
    CMesh mesh;
    CLayers layers;            // own slices of region and surface sub-models
};

// Names of the layer sets.
extern const char* const LMN_ScanPath;          // "Scan Path"
extern const char* const LMN_SecondScanPath;    // "Second Scan Path"
extern const char* const LMN_Sliced;            // "Sliced profile"
extern const char* const LMN_Preprocess;        // "Preprocess profile"
extern const char* const LMN_Outer;             // "Out profile"
extern const char* const LMN_Profiles;          // "porfiles"
extern const char* const LMN_Debug;             // "Debug layer"
extern const char* const LMN_Hatch;             // "Hatch"
extern const char* const LMN_Hatch_AllRegion;   // "Hatch All Region"
extern const char* const LMN_Hatch_LevelRegion; // "Hatch Level Region"
extern const char* const LMN_Hatch_SemiRegion;  // "Hatch Semi Region"
extern const char* const LMN_Hatch_SparseRegion;// "Hatch Sparse Region"
extern const char* const LMN_Hatch_Fill100Region; // "Hatch Fill100 Region"
extern const char* const LMN_Support;           // "Support"
extern const char* const LMN_AllSupport;        // "All Support"
extern const char* const LMN_Sup_TopRegion;     // "Support Top Region"
extern const char* const LMN_Sup_BodyRegion;    // "Support Body Region"
extern const char* const LMN_Sup_SemiRegion;    // "Support Semi Region"
extern const char* const LMN_Sup_SparseRegion;  // "Support Sparse Region"
extern const char* const LMN_SubModelSurface;   // "SubModel Surface profile"
extern const char* const LMN_Raft;              // "Raft"
extern const char* const LMN_PurgePath;         // "Purge Path"

// Every set the reset step creates for the model, in catalogue order.
extern const std::vector<std::string> s_ModelLayerSets;
// The base names that get one set per addition type.
extern const std::vector<std::string> s_AdditionLayerSets;

// Name of the per-type set of an addition model: base followed by the
// decimal type ("Hatch" and 14 give "Hatch14").
std::string AdditionLayers(const std::string& base, int type);

// Entity ID of support i's mesh k (0 top surface, 1 top mesh, 2 body) of a
// builder whose mesh has entity ID meshID: (meshID << 16) + 2^30 + 4i + k,
// computed modulo 2^32 (IDs of sub-model meshes exceed 16 bits).
int32_t SupportEntityID(int32_t meshID, uint32_t i, uint32_t k);

// ---- settings helpers (the engine reads settings through the keys of
// settings/setting_keys.h; others also by name through paramaccess.h)

// A line width scaled to the thickness of the layer whose tree is given:
// the width (default 0.5) x sqrt("Layer Thick" / "Slice Thick"), both
// default 0.2. The by-name form serves callers outside the engine.
double GetWidth(const ParamTree& tree, DoubleKey key);
ORV_BY_NAME double GetWidth(const ParamTree& tree, const std::string& name);
// Gap kept between the top of a support and the model.
double GetBondUP(const ParamTree& tree);
// Build volume from the origin and size settings ("_2N" ones when more than
// one extruder is switched on).
_BoundBox3 MachineBuildSize(const ParamTree& tree);
_BoundBox3 __MachineBuildSize_2N(const ParamTree& tree);

// Parser of "Custom Thick": sections of from-Z, to-Z and thickness; any
// malformed section empties the whole list. Numbers use the C locale.
std::vector<ThickSection> AnalyzeCustomLayerThick(const std::string& text);
// Thickness of the first section containing z, else def.
double GetCustomThick(double z, const std::vector<ThickSection>& sections, double def);
// Decimal ints of a text split at commas, "]" and white space.
std::set<int> Str2IDs(const std::string& text);

class DPU {
public:
    // Per-layer member run by Thread_LayerFunc; step member of the build.
    using LayerFunc = int (DPU::*)(uint64_t);
    using StepFunc = int (DPU::*)();

    DPU();
    // Copies every member; pointer members are copied as they are.
    DPU(const DPU& o) = default;
    DPU& operator=(const DPU& o) = default;
    // Moves every member; the source is left valid but unspecified.
    DPU(DPU&& o) = default;
    DPU& operator=(DPU&& o) = default;
    ~DPU();

    void Ver() const;
    // Resets parts of the build state; bit 0 mesh pointer, 1 trees and layer
    // heights, 2 layer sets, 3 model supports, 4 sub-model support builders,
    // 5 finished steps.
    void CleanBuildPathData(uint32_t bits);

    // ---- sub-models (by ID = the mesh's m_nEntityID)
    bool AddSubModel(const CMesh& mesh, const std::string& name, int id, SubModelType type,
                     int flag);
    bool DeleteSubModel(int id);
    SubModel* GetSubModel(int id);
    bool SetSubModelTypeFlag(int id, SubModelType type, int flag);
    CMesh* GetSubMesh(int id);
    std::vector<int> GetSubModelIDs() const;
    int GetPurgeTowerID() const;

    // ---- settings
    // Caches the general parameters of tree (a copy becomes m_GeneralParams);
    // returns "Model ID".
    int SetGeneralParams(const ParamTree& tree);
    static bool IsGlobalParam(const std::string& name);
    static std::map<int, std::string> GetPrinterModelNameMap(const ParamTree& tree);
    // Indexes of the switched-on extruders; switches "Extruder 1" on when
    // none is.
    static std::vector<int> SelectedExtuder(ParamTree& tree, bool& bSingle, int& nFirst);

    // ---- layer heights
    // Checks the settings (CheckSettings: unreadable values take their
    // defaults in the engine's copies) and the model's size, then makes the
    // layer heights. 0, DPU_ERR_NOT_SET for a null mesh, DPU_ERR_SETTING for
    // a setting outside its range, DPU_ERR_MESH_SIZE for a model whose
    // coordinates are not finite or whose box exceeds the build volume,
    // DPU_ERR_THICKNESS when a layer thickness is 0.001 mm or less; no layer
    // heights are made on failure and BuildModelPath returns the code.
    int SliceInit(CMesh* mesh, const ParamTree& tree, const std::vector<ThickSection>& sections);
    int SliceInit4PointCloud(CMesh* mesh, const ParamTree& tree, double z0, double z1,
                             double step);
    void CalAdaptiveSliceHeight();
    bool CalAdaptiveThick_New(std::map<double, double>& heights);
    bool SetLayerHeightAndParam(double height, double thick, const ParamTree& tree, bool bInsert);
    // Checks the sub-configuration like SliceInit; a refused one is not
    // applied and the next build returns DPU_ERR_SETTING.
    void ApplyNewParam(double z0, double z1, const ParamTree& tree);
    // Refuses (DPU_ERR_MESH_SIZE, with a line giving both sizes) a model
    // whose meshes hold coordinates that are not finite or beyond 1e6 mm,
    // or whose joint box is larger than the build volume of tree.
    int CheckModelSize(const ParamTree& tree);
    double GetGeneralLayerThick() const;
    bool GetParamsOfLayer(int n, std::map<double, ParamTree>::iterator& it);
    bool GetParamsOfLayer(double height, std::map<double, ParamTree>::iterator& it);
    void GetModelsZRange(double& zmin, double& zmax) const;

    // An existing layer set. Slicing threads and per-layer members reach
    // their sets through this (a lookup, never an insertion, so threads
    // sharing m_LayerData do not race); the set must exist (ResetLayerData).
    CLayers& LayerSet(const std::string& name);
    const CLayers& LayerSet(const std::string& name) const;

    // ---- build pipeline
    int BuildModelPath(AlgorithmVer ver, BuildStep last, uint32_t skip);
    bool IsRunStep(BuildStep step) const;
    int StartFunc();
    int EndFunc();
    int EmptyFunc();
    int ResetLayerData();
    int Slice();
    int Slice_V2();
    int CalProfile();
    int CalHatch();
    int CalSupport();
    // The support step of version 3 (CSupportLayersRun, supportlayers.h).
    int CalSupport_V3();
    int MergeResult();
    int MergePurgeTower();
    int DealResult();
    // Adds a warning for each range of layers that loses a part of the
    // model's slice a user would miss (walls thinner than the line width
    // with "Thin Wall" off; unprinted::FindRanges weighs them), named by the
    // heights the print task gives the layers (PrintHeightOfLayer).
    void WarnUnprintedLayers();
    // The height at which the print task prints the model's paths of the
    // layer of "Scan Path" at index i: the Z of the classic G-code and of
    // the layer view. The task counts its heights from its first layer that
    // holds a path (the raft's lowest with the raft on), so the model's place
    // on the platform does not change it.
    double PrintHeightOfLayer(size_t i);
    int Thread_LayerFunc(LayerFunc fn);
    // Runs fn(i) for every i below count on up to m_nThreadNum workers,
    // each taking the next free index (the calling thread is one of them;
    // it alone for one worker). The calls must not depend on one another.
    // A worker that cannot be started leaves its indexes to the others.
    // 0, or DPU_ERR_WORKER when a call threw (the failure is printed, the
    // workers take no further index and all have ended on return).
    int RunIndexed(size_t count, const std::function<void(size_t)>& fn);
    // Worker count for a caller that builds a whole model: the environment
    // variable ORV_WORKERS when it holds a positive number (at most 256),
    // else the processors this process may run on (its affinity mask, so a
    // process pinned to 6 cores gets 6 workers), at most 16.
    static int MachineWorkerCount();

    // Slicing thread bodies.
    int SliceModel();
    int SliceModelInto(CLayers& out);
    // The model's slice run beside the rest of the level step: started by
    // the level step when the build goes on to the slice step and nothing
    // before it changes what the slice reads, taken by the slice step.
    void StartSliceBeside();
    // Waits for a slice started beside; keep puts its layers into the
    // sliced set. 0 when none ran, else the slice's result.
    int JoinSliceBeside(bool keep);
    int SliceLevelModel();              // level surfaces (version 1)
    int SliceSupportModel();            // supports (version 1)
    int SliceLevelModel_V2();           // level slabs and Fill100 sub-models
    int SliceSupportModel_V2();         // supports of all builders
    int SliceSubModel();                // region and surface sub-models
    int SliceAdditionModels();          // addition meshes
    int SliceAdditionLevelModel_V2();   // level slabs of addition meshes

    // ---- level surfaces and level models
    int FindLevelAndSupportSurface();
    int GenLevelMesh();
    // With sliceBeside, the model's own slice may be started on a thread of
    // its own once the surfaces are found (see StartSliceBeside).
    int GenTopBtmMesh(CMesh* mesh, CMesh& top, CMesh& bottom, bool sliceBeside = false);
    bool FilterLevelMesh(CMesh& mesh, double area);

    // ---- supports
    // Designs the supports of a mesh into the builder: 0, DPU_ERR_WORKER, or
    // DPU_ERR_CANCELLED when the progress record's cancel flag is set
    // (checked before each step; the builder then holds a part).
    int SupportInit(CSupportBuilder& builder, CMesh* mesh, ParamTree& tree);
    int GenSupport_V2();
    // The enabled supports of the model's builder, then of each sub-model's.
    std::vector<CSupport*> AllEnabledSupports();
    int CalDensitySupportAt(uint64_t n);
    int CalAllSupportRegion();
    int FillSupportAt(uint64_t n);
    // Whether the support fill of layer n keeps off the model's clearance
    // outline of the layer below (one extruder prints it all), and the
    // region less that outline, taken near the region.
    bool SupportKeepsOffModelBelow(uint64_t n);
    void KeepSupportOffModelBelow(uint64_t n, const CLayer& region, CLayer& out);
    // "Support" layer n made anew: the dense fill of the one region and the
    // sparse fill of the other.
    void FillSupportRegionsAt(uint64_t n, const CLayer& dense, const CLayer& sparse);
    // Appends to "Support" layer n the sparse fill of a column of support
    // carried down into the layer, with its outline.
    void FillSupportColumnAt(uint64_t n, const CLayer& column);
    int CalSparseSupportAt_V2(uint64_t n);
    bool FilterSupportMesh(CMesh& mesh, double area);

    // ---- shells and infill per layer
    int CalProfileAt(uint64_t n);
    // The brim on the build's brim layer (the first that prints, model or
    // support), around all that layer prints and clear of the support of
    // that layer and the next; run once the layers are merged into "Scan
    // Path".
    void CalBrimAboveFirstLayer();
    int CalAdditionProfileAt(uint64_t n);
    int CalProfileSurfaceSubModel(uint64_t n, double dJerkLength);
    int CalHatchAt(uint64_t n);
    int CalAdditionHatchAt(uint64_t n);

    // Dense support under the model's first printed layer where the
    // model's slices below it print nothing while support prints beside
    // them; run once the layers are merged into "Scan Path".
    void CalSupportUnderFirstLayer();

    // ---- raft
    int CalRaft();

    // ---- point clouds and the pattern mesh
    int BuildPointCloud(double spacing, double x0);
    int BuildRingPointCloud(double step, double cx, double cy, double r0);
    int _PointCloud(double spacing, double x0);
    int _RingPointCloud(double step, double cx, double cy, double r0);
    static int SliceHatchMesh(CMesh& mesh, CLayers& out, double size, double step);

    // ---- automatic arrangement of models on the platform
    static int ModelLayout(const _BoundBox3& platform,
                           const std::vector<std::vector<_BoundBox3>>& candidates,
                           std::vector<_Point3<double>>& positions, std::vector<int>& indexes,
                           int generations, int runs);

    // ==== Print-task generation and saving (pipeline/task/TaskGen.h;
    // defined in pipeline/task/TaskHeader.cpp, TaskGen.cpp, SaveTask.cpp).
    // Result codes are those of TaskGenResult / SaveTaskResult.
    // Print-mode flags of a settings tree (may switch "Extruder 1" on).
    static uint32_t GetPrintMode(ParamTree& tree);
    // MAX_EXTRUDERS nozzle offsets (mm); offset must be empty.
    static void GetExtruderOffset(ParamTree& tree, std::vector<_Point3<double>>& offset);
    // Fills a header with empty lists from the settings; 0 or a negative
    // TaskGenResult when "Model ID" or a material does not fit the tree.
    static int SetTaskInfo(TaskJobInfo& taskInfo, const char* jobName, const char* userName,
                           ParamTree& tree);
    // Fills the parameter block; taskInfo must hold its material records.
    static int SetTaskPrintParam(PrintTaskParam& param, const TaskJobInfo& taskInfo,
                                 ParamTree& tree);
    // Where the print task places the model's layers: the heights of its
    // scan layers count from the model's base (PrintTaskParam::dModelBaseZ).
    struct TaskBase {
        double dZ = 0.0;  // the model's base
        bool bRaft = true;
        // The layers above the raft's top layer (at the stack's height
        // dRaftTop) are lowered by dDrop: the height of the layers between
        // the raft and the first layer above it with a path, which print
        // nothing.
        double dRaftTop = std::numeric_limits<double>::infinity();
        double dDrop = 0.0;
        // The height of the layer at height z counted from the height from:
        // z - from, less dDrop above the raft.
        double Over(double z, double from) const;
        // The height in the task of the paths of the layer at height z
        // whose settings tree is layer: over the base, lifted by the layer's
        // bond gap (GetBondUP) where they print with the layer's first
        // extruder group, and on the first layer with a path without the
        // raft.
        double LayerHeight(double z, const ParamTree& layer, bool firstGroup, bool firstLayer) const;
    };
    // The base from the general settings and layers [first, count) of a
    // stack, first being its first layer with a path: on the raft the
    // raft's lowest height (also where the stack holds no raft layer, as the
    // print job lays the raft under the first layer), where the first layer
    // with a path above the raft lies on its top, as far over it and as
    // thick as the layer just above the raft would; without the raft the
    // first layer lies where the raft's top would, lifted by the bond gap,
    // and with one nozzle by that nozzle's Z offset.
    TaskBase TaskBaseOf(const CLayers& layers, size_t first, size_t count);
    // Copies a header into m_LayerTaskInfo; 0, or TASKGEN_ERR_HEADER (nothing
    // copied) when its nozzle count exceeds its material records.
    int SetTaskInfo(const TaskJobInfo& taskInfo);
    // Turns m_PlanedLayers and m_PlanedPurgeLayers into the task "Slice
    // Result"; 0 or a negative TaskGenResult (no task is kept then).
    int GenTaskByPlanedLayers(bool bGCode, const char* jobName, const char* userName);
    // The same, taking the planned layers from feed as they are planned
    // (see PlanAndGenTask); null: they are all planned.
    int GenTaskByPlanedLayers(bool bGCode, const char* jobName, const char* userName,
                              PlannedLayerFeed* feed);
    // PlanScanPath followed by GenTaskByPlanedLayers, with their results.
    // With several workers the planning runs on a thread of its own while
    // the task's per-layer work and dry run take the layers planned so far.
    // PlanScanPath's code when the planning fails, else the task's; planRc
    // (when given) receives PlanScanPath's code.
    int PlanAndGenTask(bool bGCode, const char* jobName, const char* userName, int* planRc = nullptr);
    // Purge tower of the task from the planned purge layers (two algorithms).
    int AddAuxi2Task(CPrintTask& task, CLayers& purgeLayers);
    // base: where the task places the layers (the purge tower's layers
    // above the raft are lowered as the model's are).
    int AddAuxi2Task_V2(CPrintTask& task, CLayers& purgeLayers, const TaskBase& base);
    // Writes "Slice Result" (or, in an engine that loaded a task file, the
    // loaded task) as a task file (style < 0) or G-code (0..2), with an
    // optional 3x3 2.5D transform (nine doubles) applied to a copy.
    int SaveTask(const char* path, int style, const double* transform = nullptr);
    int _SaveTsk2GCode(CPrintTask& task, const char* path, int style);
    int _Simulate_SaveGCode(CPrintTask& task, const char* path, int style);
    // The settings block of a G-code file; 0, or -1 when a write failed.
    static int _SaveParamInFile(ParamTree& tree, FILE* fp, const char* caption = nullptr);
    // ==== end of print-task generation and saving ====

    // ---- print tasks
    int GenLayerParamsOfTask(const CPrintTask& task, const ParamTree& tree);
    int InitParamByParamTask(const CPrintTask& task, const ParamTree& tree);
    bool GetPauseFlag(int layer) const;
    bool SetPauseFlag(int layer, bool flag);
    void GetAllPauseLayer(std::vector<uint32_t>& out) const;

    // ==== Scan-path planning and conversion (pipeline/task/PathPlan.h;
    // defined in pipeline/task/PathPlan.cpp, PathParam.cpp, Contour2Path.cpp)
    // Plans *m_PathLayers into m_PlanedLayers and m_PlanedPurgeLayers and
    // resets m_PathLayers. 0, -1 without path layers, -2 when a layer height
    // has no settings tree, -1009 when no path layer holds a path of the
    // model (every layer empty, or raft, supports, purge tower and brim alone).
    int PlanScanPath();
    // Sorts the layer's non-empty contours into three extruder groups.
    static void DevideLayerAccordID(CLayer& layer, std::vector<std::vector<Contour*>>& partContours,
                                    ParamTree& tree);
    // Contour type ID -> extruder index of the path kinds.
    static std::map<int, int> BuildEntityIDExtruderMap(ParamTree& tree);
    // Current material by name / by material ID; false when none matches.
    static bool SetCurMat(ParamTree& tree, std::string name);
    static bool SetCurMatByID(ParamTree& tree, int id);
    // Switch lines of the three extruders (all empty with fewer than two on).
    static void GetExtruderSwitchCode(ParamTree& tree,
                                      std::vector<std::vector<std::string>>& switchCodes);
    // Lines of a script setting, nothing when its enable setting is 0 (the
    // form without one always reads the script). The by-name form, where an
    // empty enable name means none, serves callers outside the engine.
    static void GetScriptCode(ParamTree& tree, IntKey enable, StrKey script,
                              std::vector<std::string>& lines);
    static void GetScriptCode(ParamTree& tree, StrKey script, std::vector<std::string>& lines);
    ORV_BY_NAME static void GetScriptCode(ParamTree& tree, const std::string& enableName,
                                          const std::string& scriptName,
                                          std::vector<std::string>& lines);
    // Converts one extruder group into scan paths of the layer; 0, or a
    // negative ConvertScanResult when a setting was refused and replaced.
    static int ConvertToScanLayer(std::vector<Contour*>& group, CScanLayer& layer, ParamTree& tree,
                                  _Point2<long long>& curPos, int nLayer);
    // ==== end of scan-path planning and conversion ====

    // ==== Print results as layer models, and merging (TaskLayers.cpp,
    // MergeTask.cpp, MergeGCode.cpp) ====
    // Reads a task file into the task "Task File" and, when layers is given,
    // fills it with one display layer per layer index plus one per purge
    // layer. 0, or -1 when the file cannot be read or a purge layer's
    // extruder has no nozzle offset (the task stays under "Task File").
    int LoadTasktoLayerModel(const std::string& path, CLayers* layers, ParamTree& tree,
                             bool bKeepInFile);
    // One layer of segments per record of a path file; 0, or -1 when the
    // file cannot be opened.
    int LoadPathtoLayerModel(const std::string& path, CLayers& layers);
    // First key of m_TaskData, empty without a task.
    std::string GetPrintTaskSource() const;
    // The task of a key (empty: the first); the task must exist.
    CPrintTask* GetPrintTaskData(const std::string& key) const;
    // Copies srcDpu's task of key into this engine, then applies the 2.5D
    // transform (nine doubles) when given. Returns 0.
    int CopyTaskData(const DPU* srcDpu, const std::string& key, const double* transform,
                     ParamTree& tree);
    // Height of a 1-based layer index for the layer display; -2147483648.0
    // beyond the last layer.
    double GetLayerHeight4Display(int nLayerIdx);
    static _BoundBox3 GetTaskBoundBox(const CPrintTask& task);
    static bool IsBrannowSystem(int modelID);
    static bool IsKlipperSystem(int modelID);
    // Merges task files (each raised by its origin height) into one task
    // file of version 104; 0 or a negative code.
    static int MergeTask(const std::vector<std::string>& taskFiles,
                         const std::vector<double>& originHeight, const std::string& outPath);
    // Merges G-code files layer by layer into one; 0, -99, -3511 or -3501.
    static int MergeGCodeFiles(const std::vector<std::string>& files, const std::string& outPath);
    // Appends the paths of a scan layer to a display layer.
    static void AddScanLayerToLayer(CScanLayer& scanLayer, double layerThick,
                                    const float nozzleOffset[3], CLayer& layer);
    // The task whose heights m_DisplayHeights holds.
    std::weak_ptr<CPrintTask> m_DisplayHeightTask;
    // ==== end of print results as layer models ====

public:
    int m_nVersion = 30302;
    int m_nThreadNum = 1;
    std::vector<std::string> m_Messages;
    AlgorithmVer m_AlgVer = ALGVER_NONE;
    uint32_t m_FinishedSteps = 0;
    BuildStep m_nLastStep = BS_Start;
    uint32_t m_SkipSteps = 0;
    CMesh* m_Mesh = nullptr;   // not owned
    std::map<int, CMesh> m_AdditionMeshes;   // SubModelType -> merged mesh
    CSupportBuilder m_SupBuilder;
    std::list<CSupportBuilder> m_SubSupBuilder;
    std::list<CMesh> m_LevelTopMeshes;
    std::list<CMesh> m_LevelBtmMeshes;
    std::list<CMesh> m_SupportMeshes;
    std::list<SubModel> m_SubModels;
    std::map<int, CMesh> m_LevelMeshes;
    // Whether this build may slice the model beside the level step.
    bool m_bMaySliceBeside = false;
    // The model's slice made beside the level step. It never runs outside
    // BuildModelPath, so a copy or move of the DPU starts without one.
    struct SliceBeside {
        std::thread thread;
        int result = 0;
        CLayers layers;
        bool used = false;   // the last build sliced the model beside
        SliceBeside() = default;
        SliceBeside(const SliceBeside&) {}
        SliceBeside(SliceBeside&&) noexcept {}
        SliceBeside& operator=(const SliceBeside&) { return *this; }
        SliceBeside& operator=(SliceBeside&&) noexcept { return *this; }
        ~SliceBeside()
        {
            if (thread.joinable()) thread.join();
        }
    };
    SliceBeside m_SliceBeside;
    std::map<std::string, CLayers> m_LayerData;
    std::map<std::string, std::shared_ptr<CPrintTask>> m_TaskData;
    ParamTree m_GeneralParams;
    ParamTree m_PrintParams;
    std::map<double, ParamTree> m_LayerPathParams;

    // Print-task side.
    CLayers* m_PathLayers = nullptr;   // not owned
    CLayers m_PlanedLayers;
    CLayers m_PlanedPurgeLayers;
    // Set by a caller that reads no planned layer once the task is made or
    // refused:
    // PlanAndGenTask making the task beside the planning then frees each
    // planned layer's contours once it is converted (a raft layer's stay
    // for its estimate), which keeps them from all being held at once.
    bool m_bTaskTakesPlanedLayers = false;
    std::map<int, double> m_AuxiTimeMap;
    std::map<int, double> m_EstTimeMap;
    std::map<int, int> m_ExtruderLastLayer;
    LayerTaskInfo m_LayerTaskInfo;
    std::vector<double> m_DisplayHeights;

    // Cached general parameters (SetGeneralParams).
    double m_dChordError = 0.01;
    double m_dProfileGap = 3.0;
    double m_dSliceThick = 0.2;
    std::string m_strCustomThick;
    std::vector<ThickSection> m_ThickSections;
    double m_dMaxSliceThick = 0.2;
    double m_dThickRatio = 1.0;
    int m_nLevelEnable = 1;
    double m_dLevelAngle = 30.0;
    int m_nTopLayers = 4;
    int m_nBottomLayers = 4;
    double m_dMinLevelArea = 3.0;
    int m_nSupportEnable = 1;
    int m_nSupportLayers = 3;
    double m_dSupportAngle = 40.0;
    double m_dMinSupportArea = 5.0;
    double m_dSupportSpace = 2.0;
    double m_dSupportSmooth = 2.0;
    int m_nRaftEnable = 1;
    int m_nRaftLayer = 4;
    double m_dRaftThick = 0.25;
    double m_dRaftExpand = 0.0;
    int m_nRaftMode = 0;
    int m_nFirstLayerBrim = 0;
    int m_nPreheat = 0;
    int m_nAutoClose = 0;
    _BoundBox3 m_MachineBox;
    int m_nExtruderNum = 0;
    int m_nModelID = -1;

    // Cancel flag and progress of the current build.
    BuildProgress m_Progress;
    // The failure of the last SliceInit or ApplyNewParam check (0 when
    // none); BuildModelPath returns it.
    int m_nInitError = 0;
    // Lines of the last settings and model checks, for the caller to show.
    std::vector<std::string> m_CheckLines;

    // The infill pattern mesh and its slices, shared by all engines.
    static CMesh m_GyroidMesh;
    static CLayers m_GyroidHatchs;

    // The warnings of the builds since they were last taken, in the order
    // they were found.
    const std::vector<BuildWarning>& Warnings() const { return m_Warnings; }
    // Hands the warnings over to be shown once and forgets them.
    std::vector<BuildWarning> TakeWarnings()
    {
        std::vector<BuildWarning> out;
        out.swap(m_Warnings);
        return out;
    }
    // Per layer of the build (index as in "Sliced profile"): the area in
    // mm^2 of the model's slice that the shells (or the thin-wall paths) do
    // not reach, so that no path of the layer prints it, summed over its
    // parts of unprinted::kSpeckArea and more and its pieces apart without a
    // shell of unprinted::kNoiseArea and more; 0 where no shell is made. Set
    // by the shell step, each layer by its own worker; read by
    // WarnUnprintedLayers.
    const std::vector<double>& UnprintedArea() const { return m_UnprintedArea; }
    // Per layer as above: non-zero where a piece of the slice of
    // unprinted::kNoiseArea and more stands apart without any shell.
    const std::vector<char>& UnprintedApart() const { return m_UnprintedApart; }
    // The layer facts of the build: its raft's layers, the first layer that
    // prints, the brim's layer, each layer's height and whether it prints.
    // The heights are noted by SliceInit, what prints once the layers are
    // merged into "Scan Path".
    const CBuildLayers& BuildLayers() const { return m_BuildLayers; }
    // The number of raft layers at the bottom of the stack with the cached
    // settings (the record's count once the heights are made).
    size_t RaftLayerCount() const { return CBuildLayers::RaftLayers(m_nRaftEnable, m_nRaftLayer); }
    // Per layer as above: the outlines (um) of the parts and pieces apart
    // counted in UnprintedArea, for where they lie.
    const std::vector<ClipperLib::Paths>& UnprintedParts() const { return m_UnprintedParts; }

private:
    // Reverses the facets of the Subtract sub-models (reset step) or turns
    // them back (deal step, or a build that ends early).
    void ReverseSubtractMeshes(bool bReversed);
    // Runs one step of the build; DPU_ERR_WORKER when it threw.
    int RunStep(StepFunc fn);
    // True for a step that changes no layer set (nothing to trim after it):
    // the steps that only find surfaces or design supports, and the support
    // and raft steps when they are off.
    bool StepKeepsLayerSets(StepFunc fn) const;
    // Starts one detached thread per body and waits for all of them;
    // DPU_ERR_WORKER when a body threw.
    int RunSliceThreads(const std::vector<StepFunc>& bodies, const char* caller);
    // Builds the name indexes of the per-height trees before workers read
    // them together.
    void PrepareLayerParamIndexes() const;

    bool m_bSubtractReversed = false;
    std::vector<BuildWarning> m_Warnings;
    std::vector<double> m_UnprintedArea;
    std::vector<char> m_UnprintedApart;
    CBuildLayers m_BuildLayers;
    std::vector<ClipperLib::Paths> m_UnprintedParts;
};
