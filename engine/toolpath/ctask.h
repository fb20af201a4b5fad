// Job assembly: tests print tasks against one printer, centres them on the
// platform when they stick out, adds the raft or prime-line task and hands
// every task to the job writer.
#pragma once

#include <list>
#include <string>

#include "toolpath/GenerateRaft.h"
#include "toolpath/PrintDevice.h"
#include "toolpath/gcode/PrintJob.h"
#include "toolpath/PrintTask.h"

class CTask {
public:
    CTask();
    ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // Copies the printer description into the assembler and its raft
    // generator. Call once before MakeJob.
    void SetQMPrintInfo(const tag_QMPrint* printer);
    // The whole assembly: 0, or the first failure code of CanPrint or
    // PlaceTask. On success the raft or prime-line task (owned by the
    // caller from then on) is appended to printTasks.
    int MakeJob(std::list<CPrintTask*>& printTasks, CPrintJob* outJob);
    // Printer test: 0, -1009, -1012, -1004, -1002, -1003, -1000, -1001,
    // -1011, -1013, -901 or -907.
    int CanPrint(std::list<CPrintTask*>& printTasks);
    // Oversize test and centring: 0 or -1004.
    int PlaceTask(std::list<CPrintTask*>& printTasks);
    // Joint box of the tasks' stored boxes (not refreshed).
    void GetTotalBoxInTaskInfo(const std::list<CPrintTask*>& printTasks, float minP[3], float maxP[3]) const;

    CPrintTask* m_pTask = nullptr;  // owned; not used by the assembly
    std::string m_strFile;
    tag_QMPrint m_PrintInfo;
    CGenerateRaft m_GenRaft;
};
