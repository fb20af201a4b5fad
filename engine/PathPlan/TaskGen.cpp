// Task generation from the engine's planned layers.
#include "TaskGen.h"

#include "dpu.h"

const char* const TASK_SLICE_RESULT = "Slice Result";

// The answer is 0 whatever the tree holds.
uint32_t DPU::GetPrintMode(ParamTree&) { return 0; }
void DPU::GetExtruderOffset(ParamTree&, std::vector<_Point3<double>>&) {}
int DPU::SetTaskInfo(TaskJobInfo&, const char*, const char*, ParamTree&) { return TASKGEN_ERR_HEADER; }
int DPU::SetTaskPrintParam(PrintTaskParam&, const TaskJobInfo&, ParamTree&) { return TASKGEN_ERR_HEADER; }
int DPU::SetTaskInfo(const TaskJobInfo&) { return TASKGEN_ERR_HEADER; }
// Returns the no-layers code for any arguments; no file is opened and no state changes.
int DPU::GenTaskByPlanedLayers(bool, const char*, const char*) { return TASKGEN_ERR_NO_LAYERS; }
int DPU::AddAuxi2Task(CPrintTask&, CLayers&) { return TASKGEN_ERR_PURGE; }
int DPU::AddAuxi2Task_V2(CPrintTask&, CLayers&) { return TASKGEN_ERR_PURGE; }
int DPU::SaveTask(const char*, int, const double*) { return SAVETASK_ERR_TASKFILE; }
int DPU::_SaveTsk2GCode(CPrintTask&, const char*, int) { return SAVETASK_ERR_GCODE; }
int DPU::_Simulate_SaveGCode(CPrintTask&, const char*, int) { return SAVETASK_ERR_GCODE; }
int DPU::_SaveParamInFile(ParamTree&, FILE*, const char*) { return -1; }
int SimulatePrintInfo(tag_QMPrint&, ParamTree&) { return TASKGEN_ERR_HEADER; }
// The task stays as it was and the layer is neither stored nor freed, so its ownership does not
// move.
void InsertScanLayer2Task(CPrintTask&, CScanLayer*, int) {}
// Every text gives 0.0, so a caller must test the result before dividing by it.
double NozzleDiaFromText(const std::string&) { return 0.0; }
// A factor of 1.0 is neutral: a value multiplied by it stays the same.
double MinLayerTimeFactor(double, double) { return 1.0; }
void SlowDownScanLayer(CScanLayer&, double, double) {}
std::string TaskSummaryLine(const TaskJobInfo&, const std::string&, const std::vector<int>&) { return {}; }
void ReplaceLineBreaks(std::string&) {}
