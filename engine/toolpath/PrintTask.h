// The print task: the planned result of slicing one model. A header
// (TaskJobInfo), a parameter block (PrintTaskParam), start and end scripts,
// the main scan model (layers of tool paths of points) and an auxiliary scan
// model holding the purge tower.
//
// Lengths are millimetres (float), speeds mm/s, times seconds, temperatures
// degrees Celsius. Ownership is by raw pointers in lists, released by the
// owner's destructor; the owning classes cannot be copied implicitly (use
// their Copy operations).
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "toolpath/PrintDevice.h"

// One scan point (24 bytes). Only the low 8 bits of the flags may be used;
// task files store one byte.
struct CScanVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float extrude = 0.0f;  // extrusion
    float speed = 0.0f;
    uint32_t flag = 0;

    CScanVector() = default;
    CScanVector(float x_, float y_, float z_, float e_ = 0.0f, float s_ = 0.0f, uint32_t f_ = 0)
        : x(x_), y(y_), z(z_), extrude(e_), speed(s_), flag(f_) {}
};
static_assert(sizeof(CScanVector) == 24, "CScanVector is stored as a 24-byte record");

// One material record, stored raw (60 bytes) in task files.
struct TaskMaterial {
    char Name[24];      // NUL-terminated, at most 23 characters
    int32_t nMatID;
    int32_t nTemp;      // nozzle temperature
    int32_t nPlatTemp;  // platform temperature
    int32_t nColor;     // 0xFFFFFF
    float dShrink[3];   // shrinkage X, Y, Z as fractions
    float dFactor;      // 1.0
    float dDensity;     // g/cm3
};
static_assert(sizeof(TaskMaterial) == 60, "TaskMaterial is stored as a 60-byte record");

// nPrintMode bits.
enum : uint32_t {
    PRINTMODE_NO_SUPPORT = 0x1,
    PRINTMODE_SUPPORT_PROFILE = 0x4,
    PRINTMODE_TWO_MATERIAL = 0x20,
    PRINTMODE_ALWAYS = 0x40 | 0x80 | 0x100,
    PRINTMODE_SPECIAL_MASK = 0xF000,
    PRINTMODE_NO_RAFT = 0x10000,
    PRINTMODE_AUTO_CLOSE = 0x20000,
    PRINTMODE_PREHEAT = 0x40000,
    PRINTMODE_SEPARATE_DRIVE = 0x80000,
    PRINTMODE_NOZZLE_MASK = 0xF00000,
};

// Header of a task and of a print job.
struct TaskJobInfo {
    int32_t nVersion = 105;
    char JobName[64] = {};   // NUL-terminated; at most 62 bytes, zero-filled
    char UserName[64] = {};
    int32_t nReserved[3] = {0, 0, 0};
    int32_t nTag = 0;         // 0x123456 when filled from the settings
    uint32_t nPrintMode = 0;
    int32_t nLayerNum = 0;    // valid 1..100000
    float dLayerThick = 0.0f; // valid 0.001..100
    float dPathWidth = 0.0f;
    float dSpare = 0.0f;
    float dPrintTime = 0.0f;
    float dNozzleDia = 0.0f;  // valid 0.001..10
    float dSizeX[2] = {0.0f, 0.0f};  // {min, max} over all paths of both models
    float dSizeY[2] = {0.0f, 0.0f};
    float dSizeZ[2] = {0.0f, 0.0f};
    std::vector<int32_t> PrinterTypes;   // printer-type IDs; empty = no restriction
    std::vector<int32_t> PrinterModels;  // printer-model IDs
    std::vector<TaskMaterial> Mats;      // one record per extruder
    std::vector<float> MatUsage;         // one per record
    std::vector<CScanVector> NozzleOffset;  // one per record; x, y, z used
};

// Stores a job or user name: at most 62 bytes of the text, zero-filled to 64.
void SetTaskName(char dst[64], const char* src);

// Print parameter block: 39 32-bit words (156 bytes), stored raw in task
// files. Negative defaults mark "not set".
struct PrintTaskParam {
    float dMatTemp = -123.0f;
    float dSupMatTemp = -123.0f;
    float dPlatTemp = -123.0f;
    float dPlatTempAdjust = -123.0f;
    float dMatSpeedRatio = 0.0f;
    float dFeedFactor = 0.0f;
    float dXYSpeed = -10.0f;
    float dZSpeed = -10.0f;
    float dESpeed = -10.0f;
    float dXYAcc = -10.0f;
    float dZAcc = -10.0f;
    float dEAcc = -10.0f;
    float dProfileExtrude = -1.0f;
    float dInfillExtrude = -1.0f;
    float dSupportExtrude = -1.0f;
    float dProfileTempTune = -100.0f;
    float dHatchTempTune = -100.0f;
    float dSupportTempTune = -100.0f;
    float dRaftTempTune = 0.0f;
    float dBottomExtrude = -1.0f;
    float dJointWidth = -1.0f;
    float dRetractLength = 1000.0f;
    float dReserved[2] = {0.0f, 0.0f};
    float dModelBaseZ = 0.0f;
    float dRaftThick = -1.0f;
    float dRaftWidth = -1.0f;
    int32_t nRaftSpace[4] = {1, 1, 1, 1};
    float dRaftExtrude[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float dRaftSpeed[4] = {50.0f, 50.0f, 50.0f, 50.0f};
};
static_assert(sizeof(PrintTaskParam) == 156, "PrintTaskParam is stored as a 156-byte block");

// Path flags (CScanPath::m_nFlag): one kind bit plus 0x10..0x80.
enum : uint32_t {
    SCANPATH_OUTER_PROFILE = 0x1,
    SCANPATH_INNER_PROFILE = 0x2,
    SCANPATH_HATCH = 0x4,
    SCANPATH_SUPPORT = 0x8,
};

// Layer flags (low 16 bits of CScanLayer::m_nLayerFlag).
enum : int32_t {
    SCANLAYER_FLAG_PRIME_LINE = 0x1,
    SCANLAYER_FLAG_SKIP_IN_JOB = 0x10,
    SCANLAYER_FLAG_PAUSE = 0x20,
    SCANLAYER_FLAG_NORAFT_FIRST = 0x80,
};

// One tool path.
class CScanPath {
public:
    CScanPath() = default;
    CScanPath(const CScanPath&) = delete;
    CScanPath& operator=(const CScanPath&) = delete;

    // Copies every field, the points and both scripts.
    void Copy(const CScanPath* src);
    // Adds d to every point and d[2] to the height.
    void Transfer(const float d[3]);
    // 2.5D transform: (m0 x + m3 y + m6, m1 x + m4 y + m7, z + m8).
    void Transform2_5D(const float m[9]);
    // Box over the points, starting from 1e10 / -1e10.
    void GetBoundBox(float min[3], float max[3]) const;
    // Extrusion per millimetre: extrusion/d of the first point whose XY step
    // d from the previous point is > 0.01 with extrusion/d > 1e-4; else 0.
    float GetFeedScale() const;

    int32_t m_nType = 0;        // path type ID
    uint32_t m_nFlag = 0;       // path flags
    float m_dHeight = 0.0f;
    float m_dSpeed = 0.0f;
    float m_dAcc = 0.0f;
    float m_dAcc2 = 0.0f;       // equal to m_dAcc when planned; not stored
    int32_t m_nMaterial = -1;   // the layer's material
    int32_t m_nExtruder = -1;   // extruder or mix-ratio code (>= 8)
    int32_t m_nTemp = 0;
    float m_dPrintTime = 0.0f;
    float m_dMatUsage = 0.0f;
    std::vector<CScanVector> m_vecList;
    std::vector<std::string> m_HeadCodes;
    std::vector<std::string> m_TailCodes;
    float m_dSpeedScale = 1.0f;
    // The point grid of the task file the path was read from (format 104
    // on): lowest value and step of x, y, z and speed. A value still on it
    // is written back as it was read, so a task saved again unchanged gives
    // the same file.
    bool m_bFileGrid = false;
    float m_GridLo[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_GridStep[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Where a grid step is finer than a float's resolution at the values,
    // neighbouring steps decode to the same float and the value alone no
    // longer tells which one the file holds. The stored step of every value
    // whose nearest step is another one is kept here, in point order and
    // axis order (0 x, 1 y, 2 z, 3 speed).
    struct GridPin {
        uint32_t point;
        uint16_t q;
        uint8_t axis;
    };
    std::vector<GridPin> m_GridPins;
};

// One layer of a scan model. Its paths live in memory (SCANLAYER_IN_MEM) or
// stay in the open task file and are read on demand (SCANLAYER_IN_FILE).
class CScanLayer {
public:
    enum { SCANLAYER_IN_MEM = 2, SCANLAYER_IN_FILE = 4 };
    // ReadPathFromFile modes: read everything, or the load pass (a kept layer
    // only reads past its points).
    enum ReadMode { READ_ALL = 0, READ_LOAD = 1 };

    CScanLayer();
    ~CScanLayer();
    CScanLayer(const CScanLayer&) = delete;
    CScanLayer& operator=(const CScanLayer&) = delete;

    // Copies the layer; a kept source gives a kept copy sharing the file
    // handle and position, without paths. Without withPaths the paths of a
    // source in memory are left out too (AddPathsOf adds them later).
    void Copy(const CScanLayer* src, bool withPaths = true);
    // Appends copies of the paths of src (in memory), each transformed by
    // m as Transform2_5D transforms them.
    void AddPathsOf(const CScanLayer* src, const float m[9]);
    // The paths, read again first for a kept layer; null when that fails.
    std::list<CScanPath*>* GetPathList();
    void ReleasePath();
    // Deletes the paths read on demand of a kept layer.
    void ReleaseTempPath();
    // 1 or 0. Reads the layer record at m_nFilePos of m_pFile.
    int ReadPathFromFile(ReadMode mode);
    // 0, -2 when the layer record (or a kept layer) cannot be read or
    // written, -3 when a path record cannot be written.
    int SaveToTaskFile(FILE* fp, int version);
    void SetPosInFile(FILE* fp, int32_t pos);
    void Transfer(const float d[3]);
    void Transform2_5D(const float m[9]);
    // Cached box, or the box over every point (a kept layer is read for it);
    // min x stays 1e10 when there is no point or a kept layer cannot be read.
    void GetBoundBox(float min[3], float max[3]);
    // 1 with the first point of the first path, 0 when there is none.
    int GetHeadVector(CScanVector* v);
    // Purge-layer edit: path speed := b when b > 0; from the second point on,
    // extrusion *= a when a > 0 and speed := b when b > 0.
    void ModifyFeedSpeed(float a, float b);
    void ModifyTemperature(int temp);

    bool IsBoxSet() const { return m_BoxMin[0] < 1e9f; }

    float m_dHeight = 0.0f;
    float m_dPrintTime = 0.0f;
    float m_dMatUsage = 0.0f;
    int32_t m_nLayerFlag = 0;   // layer index << 16 | layer flags
    uint32_t m_nWorkFlag = 0;   // scratch word of the job writer
    int32_t m_nStoreMode = SCANLAYER_IN_MEM;
    std::vector<std::string> m_SwitchCodes;
    std::vector<std::string> m_LayerHeadCodes;
    std::vector<std::string> m_LayerTailCodes;
    std::list<CScanPath*> m_PathList;
    int32_t m_nMaterial = -1;
    int32_t m_nExtruder = -1;
    int32_t m_nVersion = -1;
    FILE* m_pFile = nullptr;
    int32_t m_nFilePos = -1;
    float m_Transform[9];       // pending transform of a kept layer
    float m_BoxMin[3];
    float m_BoxMax[3];
    CScanVector m_HeadPoint;    // unset while x is -1e10
    float m_dThick = 0.25f;

    int LayerIndex() const { return m_nLayerFlag >> 16; }

private:
    void ResetCache();
    void AddToBox(const CScanVector& v);
};

// A list of layers in ascending height with the start and end scripts.
class CScanModel {
public:
    CScanModel() = default;
    ~CScanModel();
    CScanModel(const CScanModel&) = delete;
    CScanModel& operator=(const CScanModel&) = delete;

    void ReleaseLayer();
    void Copy(const CScanModel* src);
    void transfer(const float d[3]);
    void Transform2_5D(const float m[9]);
    // Union of the layers' boxes (a kept layer is read for it when its box is
    // not cached), starting from 1e10 / -1e10.
    void GetBoundBox(float min[3], float max[3]) const;

    std::list<CScanLayer*> m_LayerList;
    std::vector<std::string> m_StartCodes;
    std::vector<std::string> m_EndCodes;
};

class CPrintTask {
public:
    CPrintTask();
    ~CPrintTask();
    CPrintTask(const CPrintTask&) = delete;
    CPrintTask& operator=(const CPrintTask&) = delete;

    void CloseModelFile();
    // Copies the header, parameters and both models. Layers the source keeps
    // in its file are read into memory: the copy holds no file. 1, or 0 when
    // a kept layer cannot be read.
    int CopyTask(const CPrintTask* src);
    // Header box := box of the main model, widened by the auxiliary model.
    void UpdateBoundBox();
    void UpdateLayerThick();
    int32_t UpdateMaxSwitchLayer() const;
    void VerifyLayers(const char* /*caller*/) const {}

    // 1; -1 when the file cannot be created; -2 when a write or the close
    // fails (nothing is left under the target name then).
    int32_t SaveTaskFile(const char* path, int version);
    // 1 on success, 0 on failure (message on standard output).
    int32_t ReadTaskFile(const char* path, int headerOnly, int* cancel, int* progress);
    int32_t __ReadTaskFile(FILE* fp, int headerOnly, int* cancel, int* progress);

    TaskJobInfo m_TaskInfo;
    PrintTaskParam m_TaskParam;
    int32_t m_bKeepInFile = 0;
    CScanModel m_ScanModel;
    CScanModel m_AuxiModel;
    FILE* m_pTaskFile = nullptr;
    mutable std::map<int32_t, int32_t> m_SwitchLayers;
    mutable int32_t m_nMaxSwitchLayer = 0;

private:
    // The header box of the file the task was read from, and every layer as
    // read (main layers, then auxiliary ones). The file's box came from the
    // points before they were quantised, so it can lie a step beyond the
    // points read back; a task whose layers are all as read is written with
    // the file's box again.
    struct ReadLayer {
        const CScanLayer* layer;
        bool kept;          // kept in the file: its points are read anew each time
        float min[3], max[3];
    };
    bool m_bFileBox = false;
    float m_FileBox[6] = {0, 0, 0, 0, 0, 0};
    std::vector<ReadLayer> m_ReadLayers;
    void NoteReadLayers();
    bool LayersAsRead();
};

void CopyTaskJobInfo(TaskJobInfo* dst, const TaskJobInfo* src);
void CopyTaskParam(PrintTaskParam* dst, const PrintTaskParam* src);
// Inserts before the first layer strictly higher; the model takes ownership.
void InsertToScanModelAccordHeight(CScanModel* model, CScanLayer* layer);
// Printer calibration and the caller's scale factors applied per layer.
void ScaleCorrect(CScanModel* model, const tag_QMPrint* printer, double sx, double sy, double sz);
// The transform ScaleCorrect applies to a layer at height h.
void ScaleCorrectMatrix(const tag_QMPrint* printer, double sx, double sy, double sz, double h, float m[9]);

// Task-file sections. SaveScriptCode returns 0 or -1; ReadScriptCode 0 or
// -1..-4. SaveTaskJobInfo returns 0 or -1; ReadTaskJobInfo 1 or 0.
int SaveScriptCode(FILE* fp, const std::vector<std::string>& lines);
int ReadScriptCode(FILE* fp, std::vector<std::string>& lines);
int SaveTaskJobInfo(const TaskJobInfo* info, FILE* fp);
int ReadTaskJobInfo(TaskJobInfo* info, FILE* fp);
