// Planning of the engine's layer sets into print order and conversion of the
// planned contours into the tool paths of a print task.
//
// The engine members that drive these steps are declared in dpu.h (the
// "scan-path planning" block) and defined in PathPlan*.cpp, PathParam.cpp and
// Contour2Path.cpp:
//   DPU::PlanScanPath, DPU::DevideLayerAccordID   ordering and extruder groups
//   DPU::BuildEntityIDExtruderMap, DPU::SetCurMat, DPU::SetCurMatByID,
//   DPU::GetExtruderSwitchCode, DPU::GetScriptCode  per-path settings
//   DPU::ConvertToScanLayer                        contours -> scan paths
//
// Extruder marks: Contour::m_nExtruder is read as a 1-based extruder number
// (1 = first extruder) with 0 meaning "no preset extruder, choose by the
// contour's type ID". Steps that collect contours for planning (the build's
// merge and purge-tower steps) must write it the same way.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "toolpath/PrintTask.h"
#include "settings/paramtree.h"
#include "slice/path.h"

// Contour flag set by planning on a wall joined into a spiral.
constexpr int CONTOUR_SPIRAL = 0x2000;

// Extruder groups of one layer: group n holds the contours that extruder
// index n (0-based) prints, in layer order. The groups do not own them.
using ExtruderGroups = std::vector<std::vector<Contour*>>;

// How DPU::DevideLayerAccordID splits a layer's contours by extruder, read
// once from a settings tree: a preset extruder mark first, else the
// extruder of the contour's type ID, else the default one.
struct ExtruderSplit {
    std::map<int, int> idMap;   // type ID -> extruder index
    int def = 0;                // extruder of unlisted types

    explicit ExtruderSplit(ParamTree& tree);
    // Fills the (empty) groups with the layer's non-empty contours.
    void Split(CLayer& layer, ExtruderGroups& groups) const;
};

// Per-extruder switch lines, one vector per extruder index.
using SwitchCodeList = std::vector<std::vector<std::string>>;

// The planned layers as the planning pass makes them, for task generation
// running beside it (DPU::PlanAndGenTask): DPU::m_PlanedLayers gets its
// final size once, then its layers are planned in order, and the planning's
// result code closes the feed. A reader touches m_PlanedLayers only once it
// is sized, and each layer only once it is planned; the purge layers only
// once the feed is closed.
class PlannedLayerFeed {
public:
    // The planner's side.
    void Sized(std::size_t count);
    void Planned(std::size_t count);   // layers [0, count) are planned
    void End(int rc);
    // The reader's side. False when the planning ended before it sized the
    // layers; count receives the layer count.
    bool WaitSized(std::size_t& count);
    // Waits until at least want layers are planned or the planning has
    // ended; the number planned.
    std::size_t WaitPlanned(std::size_t want);
    // Waits for the planning's end; its result code.
    int WaitEnd();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_bSized = false;
    bool m_bEnded = false;
    std::size_t m_nCount = 0;
    std::size_t m_nPlanned = 0;
    // The fewest planned layers a waiting reader wants (kNobodyWaits: none).
    static constexpr std::size_t kNobodyWaits = ~std::size_t(0);
    std::size_t m_nWakeAt = kNobodyWaits;
    int m_nResult = 0;
};

// DPU::PlanScanPath, handing the planned layers to feed (when given) as
// they are made; the stack's box is then left to the reader. The feed is
// closed with the result.
class DPU;
int PlanScanPathInto(DPU& dpu, PlannedLayerFeed* feed);

// Results of DPU::PlanScanPath.
enum PlanScanResult : int {
    PLAN_OK = 0,
    PLAN_ERR_NO_LAYERS = -1,      // m_PathLayers is null
    PLAN_ERR_PARAMS = -2,         // the layer heights and the per-layer settings differ
    PLAN_ERR_ALL_EMPTY = -1009,   // no path layer holds a path of the model
};

// Results of DPU::ConvertToScanLayer. The layer is converted in every case;
// a negative code names a setting that was refused and replaced.
enum ConvertScanResult : int {
    CONVERT_OK = 0,
    CONVERT_ERR_MATERIAL = -1,    // the extruder's material is not stored: the
                                  // tree's current material was used
    CONVERT_ERR_WITHDRAW = -2,    // "Retract Length" x scale below 0: 0 was used
};

// Parameters of converting one contour.
struct ScanParam {
    double dExtrudeScale = 0.0;   // extrusion per mm of path
    double dWithdraw = 0.0;       // withdraw amount; only the integer part is used
    double dDensity = 1.0;        // material density
    double dStringFactor = 0.0;   // tail length factor, percent
    double dEndingFactor = 0.0;   // extrusion factor of the tail (fraction)
    double dLayerThick = 0.2;     // mm
};

// Path-kind maps keyed by contour type ID, built from one layer's settings.
// Entries are never overwritten: when two kinds share an ID the earlier
// kind (walls, inner walls, top, bottom, infill, support, support hatch,
// raft) keeps it. The raft takes "Raft ID" and the nine IDs above it.
using TempMap = std::map<int, int>;
using SpeedAccMap = std::map<int, std::pair<float, float>>;   // (mm/s, acceleration)
using ExtrudeScaleMap = std::map<int, double>;

TempMap GenTempMap(ParamTree& tree);
// Speeds are multiplied by m; accelerations are not.
SpeedAccMap GenSpeedAccMap(ParamTree& tree, float m);
// Line width x extrusion factor x "Layer Thick" x m.
ExtrudeScaleMap GenExtrudeScaleMap(ParamTree& tree, double m);

// Scan-path flags of a contour flag word; the contour must carry one of the
// kind bits 0x1, 0x2, 0x4, 0x8.
uint32_t ContourFlag2ScanPathFlag(int contourFlag);

// Fills the path's type, flags, points, print time and material usage from
// the contour (at least two points). The path's height and speed must be set.
void ContourToScanPath(const Contour& c, CScanPath& path, const ScanParam& param);

// Lowers the extrusion over the last part of the path (length in mm) so that
// the nozzle leaves no string: the tail gets endingFactor times the normal
// extrusion and the segment holding the tail's start is split there.
void TailShrink(CScanPath& path, double length, double stringFactor, double endingFactor);

// The percentage that "First Layer Speed" holds: the leading decimal integer
// of the text as std::stoi reads it. Text without one prints the
// conversion's message on standard output and gives 50.
int FirstLayerSpeedPercent(const std::string& text);

// Planner settings of one layer, read from its settings tree.
struct LayerPlanSettings {
    int layerStart = 0;      // "Layer Start": how the layer's start point is chosen
    int startX = 0;          // "Layer Start X" / "Layer Start Y", whole mm
    int startY = 0;
    int profileStart = 0;    // "Profile Start": seam start word index
    int infillFirst = 0;
    int supportFirst = 0;
    int jointSize = 0;       // percent of "Profile Width"
    int jointCross = 0;
    int specialMode = 0;     // 2: single walls become spirals
    double profileWidth = 0.5;
    double jointExtend = 5.0;   // mm

    explicit LayerPlanSettings(const ParamTree& tree);
    // Planner flag word: the seam start word plus the option bits.
    uint32_t FlagWord() const;
    // Joint size and joint extension in micrometres.
    long long JointSizeUm() const;
    long long JointExtendUm() const;
};

// Whether the layer holds a path of the model itself: a contour with points
// that is neither raft, support, purge tower nor brim. A plan without one prints
// nothing of the model and is refused like an empty one.
bool LayerHasModelPath(const CLayer& layer);
bool LayersHaveModelPath(const CLayers& layers);

// Whether the layer is one of the raft's: its first contour is a raft
// contour.
bool IsRaftLayer(const CLayer& layer);
// Where the model's print starts over a raft: the first of layers
// [first, count) with a path that is not the raft's, when the stack starts
// at first (its first layer with a path) with the raft's layers; first when
// it starts without them, count when nothing lies above them.
size_t FirstLayerAboveRaft(const CLayers& layers, size_t first, size_t count);

// Box of the layer's non-empty contours (micrometres); stale contour boxes
// are recomputed and stored.
_BoundBox2 LayerContourBox(const CLayer& layer);

// Start point of a layer by "Layer Start" (box in micrometres): 0 the fixed
// point, 1 the box centre, 2 the low corner, 3 the high corner, 4 none
// (-2147483648, -2147483648), 5 a random point in whole percent steps of the
// box; other values keep the previous start point.
void UpdateLayerStartPoint(const LayerPlanSettings& s, const _BoundBox2& box,
                           _Point2<long long>& start);

// Splits text at '\n' and drops the empty parts.
std::vector<std::string> SplitScriptLines(const std::string& text);
