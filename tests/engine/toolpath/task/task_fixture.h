// Small print tasks built in code for the task tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "toolpath/PrintTask.h"
#include "testtask.h"

namespace tasktest {

inline TaskMaterial Material(const char* name, int id, int temp)
{
    TaskMaterial m = orvtest::MakeMaterial(name, id, temp, 1.24f);
    m.dShrink[0] = m.dShrink[1] = m.dShrink[2] = 0.002f;
    return m;
}

// A path of n points along a slanted line at height z; extrusion and speed vary.
inline CScanPath* MakePath(int n, float x0, float y0, float z, int material, int extruder, uint32_t flagBase = 0)
{
    CScanPath* p = new CScanPath;
    p->m_nType = 100;
    p->m_nFlag = 0x1;
    p->m_dHeight = z;
    p->m_dSpeed = 40.0f;
    p->m_dAcc = 1500.0f;
    p->m_dAcc2 = 1500.0f;
    p->m_nMaterial = material;
    p->m_nExtruder = extruder;
    p->m_nTemp = 210;
    p->m_dPrintTime = 1.5f;
    p->m_dMatUsage = 0.25f;
    // z is the same for all points, which makes the quantised Z step zero. Y returns to y0 at
    // every third point (i = 3 adds 0, i = 4 adds 0.44), only the first point has no extrusion,
    // and flags stay within 0 to 7, so they fit the single byte of the quantised format.
    for (int i = 0; i < n; ++i) {
        float t = float(i);
        p->m_vecList.emplace_back(x0 + 0.37f * t, y0 + 0.11f * t * (i % 3), z, i ? 0.0123f * float(i % 7) + 0.001f : 0.0f,
                                  20.0f + float(i % 5) * 3.5f, (flagBase + uint32_t(i)) & 0x7u);
    }
    return p;
}

// Paths differ so that a mix-up shows: path k has points + k points and starts at (10 + k, 20 -
// k). The extruder number also serves as material on the layer and its paths, because the writer
// refuses a path whose material differs from its layer's.
inline CScanLayer* MakeLayer(int index, float z, int extruder, int paths, int points)
{
    CScanLayer* l = new CScanLayer;
    l->m_dHeight = z;
    l->m_dPrintTime = 12.5f;
    l->m_dMatUsage = 3.25f;
    l->m_nLayerFlag = index << 16;
    l->m_nMaterial = extruder;
    l->m_nExtruder = extruder;
    for (int k = 0; k < paths; ++k)
        l->m_PathList.push_back(MakePath(points + k, 10.0f + float(k), 20.0f - float(k), z, extruder, extruder, uint32_t(k)));
    return l;
}

// Three main layers (with scripts), one purge-tower layer, three materials.
inline void FillTask(CPrintTask& t, int pointsPerPath = 5)
{
    TaskJobInfo& h = t.m_TaskInfo;
    SetTaskName(h.JobName, "bracket");
    SetTaskName(h.UserName, "tester");
    h.nTag = 0x123456;
    h.nPrintMode = 0x1C0 | 0x300000;
    h.nLayerNum = 3;
    h.dLayerThick = 0.2f;
    h.dPathWidth = 0.5f;
    h.dPrintTime = 321.0f;
    h.dNozzleDia = 0.4f;
    h.PrinterModels = {10110, 10111};
    for (int i = 0; i < 3; ++i) {
        h.Mats.push_back(Material("PLA", 7 + i, 200 + i));
        h.MatUsage.push_back(1.5f * float(i));
        h.NozzleOffset.emplace_back(float(i) * 10.0f, -float(i), 0.5f * float(i));
    }
    t.m_TaskParam.dMatTemp = 210.0f;
    t.m_TaskParam.nRaftSpace[2] = 2;
    // Tests compute file offsets from the lengths of these lines, and the empty one makes sure
    // that a length of zero is written and read too.
    t.m_ScanModel.m_StartCodes = {"G28", "", "M104 S{temp}"};
    t.m_ScanModel.m_EndCodes = {"M84"};
    for (int i = 1; i <= 3; ++i) {
        CScanLayer* l = MakeLayer(i, 0.2f * float(i), i == 3 ? 1 : 0, 2, pointsPerPath);
        // Only the middle layer has scripts. The first must stay without, since tests find its
        // fields by counting 4 bytes for each empty script block.
        if (i == 2) {
            l->m_SwitchCodes = {"T1"};
            l->m_LayerHeadCodes = {"; head"};
            l->m_LayerTailCodes = {"; tail", "M400"};
            l->m_PathList.front()->m_HeadCodes = {"; path head"};
            l->m_PathList.front()->m_TailCodes = {"; path tail"};
        }
        t.m_ScanModel.m_LayerList.push_back(l);
    }
    t.m_AuxiModel.m_LayerList.push_back(MakeLayer(1, 0.2f, 1, 1, 4));
}

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// memcpy lets the value start at any offset, aligned or not. Nothing checks the range: off + 4
// must not pass the end of b.
inline int32_t I32At(const std::vector<unsigned char>& b, size_t off)
{
    int32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
inline float F32At(const std::vector<unsigned char>& b, size_t off)
{
    float v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
inline void PutI32At(std::vector<unsigned char>& b, size_t off, int32_t v) { std::memcpy(b.data() + off, &v, 4); }
inline void PutF32At(std::vector<unsigned char>& b, size_t off, float v) { std::memcpy(b.data() + off, &v, 4); }

// A file name in a per-process scratch folder, removed at exit.
inline std::string TempPath(const std::string& name)
{
    struct Dir {
        std::string path = "/tmp/orv_task_test_" + std::to_string(getpid());
        Dir() { ::mkdir(path.c_str(), 0700); }
        ~Dir()
        {
            // With an error_code a failed removal is reported in ec instead of thrown; an
            // exception leaving this destructor would end the program.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    // Built on the first call, so the folder is made before a name in it is handed out. The same
    // name gives the same path again, and a later save replaces the earlier file.
    static Dir dir;
    return dir.path + "/" + name;
}

inline std::vector<CScanVector> AllPoints(CScanModel& m)
{
    std::vector<CScanVector> pts;
    for (CScanLayer* l : m.m_LayerList) {
        std::list<CScanPath*>* paths = l->GetPathList();
        // A layer whose paths can't be loaded adds no points, so callers compare sizes before they
        // compare points by index.
        if (!paths) continue;
        for (CScanPath* p : *paths) pts.insert(pts.end(), p->m_vecList.begin(), p->m_vecList.end());
        // pts holds copies by now, so paths loaded from the file can go; layers held in memory
        // keep theirs.
        l->ReleaseTempPath();
    }
    return pts;
}

}  // namespace tasktest
