// Small tasks and printers built in code for the job tests.
#pragma once

#include <cstring>
#include <vector>

#include "toolpath/PrintDevice.h"
#include "toolpath/PrintTask.h"
#include "testtask.h"

namespace jobtest {

// Builds the smallest complete input for the job tests: tasks of stacked squares and a printer
// that accepts them. FillTask fills the header and raft settings, then stacks layers from
// SquareLayer, each holding one path from SquarePath. Values in FillTask and Printer are paired,
// such as material ID 7 and the 0.4 nozzle, so changing one side alone makes the printer tests
// fail.
inline TaskMaterial Material(const char* name, int id, int temp, float density = 1.25f)
{
    return orvtest::MakeMaterial(name, id, temp, density);
}

// A closed square path (5 points) of side a at (x0, y0), height z.
inline CScanPath* SquarePath(float x0, float y0, float a, float z, int extruder = 0)
{
    CScanPath* p = new CScanPath;
    p->m_nType = 100;
    p->m_nFlag = 0x1;
    p->m_dHeight = z;
    p->m_dSpeed = 40.0f;
    p->m_dAcc = 1500.0f;
    p->m_dAcc2 = 1500.0f;
    p->m_nMaterial = 0;
    p->m_nExtruder = extruder;
    p->m_nTemp = 210;
    // The lifted start shares its XY with the next point, so tests can read the first corner from
    // index 0; index 2 is the corner at x0 + a.
    p->m_vecList.emplace_back(x0, y0, z + 0.5f, -1.0f);
    p->m_vecList.emplace_back(x0, y0, z, 0.0f);
    // Extrusion is 0.05 per millimetre: a side of 20 gives 1.0, the whole square 4.0.
    p->m_vecList.emplace_back(x0 + a, y0, z, a * 0.05f);
    p->m_vecList.emplace_back(x0 + a, y0 + a, z, a * 0.05f);
    p->m_vecList.emplace_back(x0, y0 + a, z, a * 0.05f);
    p->m_vecList.emplace_back(x0, y0, z, a * 0.05f);
    return p;
}

inline CScanLayer* SquareLayer(int index, float z, float x0, float y0, float a, int extruder = 0)
{
    CScanLayer* l = new CScanLayer;
    l->m_dHeight = z;
    l->m_dPrintTime = 10.0f;
    // The index sits above the low 16 bits, which hold the layer flags: index 3 gives 0x30000 with
    // no flag set.
    l->m_nLayerFlag = index << 16;
    l->m_nExtruder = extruder;
    l->m_nMaterial = extruder;
    l->m_PathList.push_back(SquarePath(x0, y0, a, z, extruder));
    return l;
}

// A task of `layers` square layers 0.2 mm apart, one material.
inline void FillTask(CPrintTask& t, int layers, float x0 = 20.0f, float y0 = 30.0f, float a = 20.0f, bool raft = true)
{
    TaskJobInfo& h = t.m_TaskInfo;
    SetTaskName(h.JobName, "part");
    SetTaskName(h.UserName, "tester");
    h.nPrintMode = 0x1C0 | 0x100000 | (raft ? 0u : uint32_t(PRINTMODE_NO_RAFT));
    h.nLayerNum = layers;
    h.dLayerThick = 0.2f;
    h.dPathWidth = 0.4f;
    h.dNozzleDia = 0.4f;
    // Entered by hand and not the sum of the layers' 10 s, so a total of 100 shows that the header
    // value was used.
    h.dPrintTime = 100.0f;
    // Mats and MatUsage run in parallel and are appended to, so fill a given task only once.
    h.Mats.push_back(Material("PLA", 7, 210));
    h.MatUsage.push_back(12.0f);
    h.NozzleOffset.emplace_back(0.0f, 0.0f, 0.0f);
    PrintTaskParam& p = t.m_TaskParam;
    p.dMatTemp = 210.0f;
    p.dSupMatTemp = 200.0f;
    p.dPlatTemp = 60.0f;
    p.dPlatTempAdjust = 5.0f;
    p.dRaftTempTune = 10.0f;
    p.dRaftThick = 0.3f;
    p.dRaftWidth = 0.5f;
    p.nRaftSpace[0] = 8;
    p.nRaftSpace[1] = 1;
    p.nRaftSpace[2] = 2;
    p.nRaftSpace[3] = 1;
    // Four different values per setting, so a test notices when a raft layer takes another layer's
    // entry.
    const float ex[4] = {1.2f, 1.1f, 1.0f, 0.9f};
    const float sp[4] = {20.0f, 30.0f, 40.0f, 50.0f};
    for (int i = 0; i < 4; ++i) {
        p.dRaftExtrude[i] = ex[i];
        p.dRaftSpeed[i] = sp[i];
    }
    for (int i = 1; i <= layers; ++i) t.m_ScanModel.m_LayerList.push_back(SquareLayer(i, 0.2f * float(i), x0, y0, a));
    // Has to follow the loop, since the box is taken from the layers.
    t.UpdateBoundBox();
}

inline tag_QMPrint Printer(double w = 200.0, double d = 200.0, double hgt = 180.0)
{
    tag_QMPrint q;
    q.nMachineType = 1001;
    // PrinterTypes is matched against this 42, PrinterModels against the 1001 above.
    std::strcpy(q.ModelID, "42");
    q.nNozzleNum = 1;
    q.dPlatMinX = 0.0;
    q.dPlatMaxX = w;
    q.dPlatMinY = 0.0;
    q.dPlatMaxY = d;
    q.dBuildHeight = hgt;
    q.dHeightLimit = hgt;
    for (double& s : q.dAxisScale) s = 100.0;
    q.nTimerFreq = 20000000;
    q.dNozzleDia = 0.4;
    q.nMat1ID = 7;
    q.nMat2ID = 8;
    q.dMat1Amount = 1000.0;
    q.dMat2Amount = 1000.0;
    return q;
}

}  // namespace jobtest
