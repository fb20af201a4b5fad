// Print-task generation and saving: the task header and print parameters
// read from the settings, the printer description of a dry run, the task
// made from the engine's planned layers (with its layer times and purge
// tower), and the save of the task as a task file or G-code.
//
// The engine members are declared in dpu.h (the "print-task generation and
// saving" block): header and parameters in TaskHeader.cpp, generation in
// TaskGen.cpp, saving in SaveTask.cpp.
//
// Settings that an edited configuration controls (printer model ID, material
// names and IDs, the raft layer count) are checked and refused with a
// TaskGenResult instead of stopping the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolpath/PrintDevice.h"
#include "toolpath/PrintTask.h"
#include "settings/paramtree.h"

// Results of task generation and of the header members (>= 0 success).
enum TaskGenResult : int {
    TASKGEN_OK = 0,
    TASKGEN_ERR_PRINTER_MODEL = -1101,   // "Model ID" missing or below 1
    TASKGEN_ERR_MATERIAL = -1102,        // an extruder's material is not in the material list
    TASKGEN_ERR_RAFT_LAYER = -1103,      // a raft layer above the fourth, or one shared by extruders
    TASKGEN_ERR_PURGE = -1104,           // a purge-tower layer without part or support paths
    TASKGEN_ERR_HEADER = -1105,          // a header whose nozzle count exceeds its materials
    TASKGEN_ERR_NO_LAYERS = -1106,       // nothing planned
    TASKGEN_ERR_TASK_EXISTS = -1107,     // the engine already holds a task
    TASKGEN_ERR_LAYER_PARAMS = -1108,    // a planned height without its settings tree
};

// Results of DPU::SaveTask (>= 0 success); job assembly refusals (-1000 ..
// -1013, -901, -907) are passed through unchanged.
enum SaveTaskResult : int {
    SAVETASK_OK = 0,
    SAVETASK_ERR_TASKFILE = -1008,   // no task to save, or the task file could not be written
    SAVETASK_ERR_GCODE = -3501,      // the G-code file could not be created or written
};

// Name of the generated task in DPU::m_TaskData.
extern const char* const TASK_SLICE_RESULT;   // "Slice Result"

// Printer description of a dry run made from the settings. 0, or the
// TaskGenResult of DPU::SetTaskInfo on a scratch header.
int SimulatePrintInfo(tag_QMPrint& printer, ParamTree& tree);

// Hands a scan layer to the task's main model as layer number n (flag 0x40
// added, inserted after the last layer below it) and adds its time and
// material usage to the header.
void InsertScanLayer2Task(CPrintTask& task, CScanLayer* layer, int n);

// "E1 Dia" as a number: the text without its last two characters (the unit
// "mm"), read as a decimal number; 0 when nothing is left or no number.
double NozzleDiaFromText(const std::string& text);

// Slow-down factor of a layer estimated at sum seconds: sqrt(sum / minTime)
// when minTime > sum (and sum > 0), else 1 (not slowed).
double MinLayerTimeFactor(double sum, double minTime);

// Applies a slow-down factor f < 1 to a scan layer: time / f, every path's
// speed max(speed * f, slowest).
void SlowDownScanLayer(CScanLayer& layer, double f, double slowest);

// The JSON summary line of a G-code file (";" + compact JSON + "\n") of a
// task header; printer is "Model Name", used lists the extruders in use.
std::string TaskSummaryLine(const TaskJobInfo& info, const std::string& printer,
                            const std::vector<int>& used);

// Replaces CR, LF and NUL by a blank, so that outside text stays on its
// comment line.
void ReplaceLineBreaks(std::string& text);
