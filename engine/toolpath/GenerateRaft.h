// The job raft: an extra print task printed together with a job's tasks.
// When some task has its raft enabled it is a four-layer raft under the
// tasks' first layers ("Raft Task"); otherwise a single prime line beside
// the tasks ("NoRaft Task").
//
// The raft outline is built in integer geometry (millimetres x m_nScale),
// filled with zig-zag lines and turned into scan layers. The heights of the
// first three raft layers absorb the platform's measured unevenness through
// the printer's Z-correction grid.
#pragma once

#include <clipper.hpp>
#include <list>
#include <string>
#include <vector>

#include "toolpath/CreateRaft.h"
#include "toolpath/PrintDevice.h"
#include "toolpath/PrintTask.h"
#include "base/orvassert.h"

// The raft words of a task's print parameters.
struct RaftParamBlock {
    float dRaftThick = 0.0f;
    float dRaftWidth = 0.0f;
    int32_t nRaftSpace[4] = {0, 0, 0, 0};  // [0] base layers, [2] upper layers
    float dRaftExtrude[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float dRaftSpeed[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Extruder, material, temperature and switch script of one raft layer.
struct RaftLayerParam {
    int32_t nExtruder = 0;
    int32_t nMaterial = 0;
    int32_t nTemp = 0;
    std::vector<std::string> Codes;
};

class CGenerateRaft {
public:
    CGenerateRaft();

    // Fills extra with the raft or the prime line; 1, or 0 for an empty list
    // (extra untouched).
    int CreateRaft(std::list<CPrintTask*>& tasks, CPrintTask* extra);
    // Raft words and the four raft layer records from a task.
    void UpdateRaftParam(CPrintTask* task);
    // Adds the grown outlines of the layer's paths; false when the layer's
    // paths cannot be had.
    bool AddTaskRaft(CScanLayer* layer, float growth, ClipperLib::Paths& outlines);
    void CreateRaftTask(ClipperLib::Paths& outlines, CPrintTask* extra);
    // The prime line layer along +Y, put at the front of the model.
    void AddHeadLine(float x, float y, float z, float length, int temp, CScanModel* model);
    void GenerateRaftScanModel(ClipperLib::Paths& outlines, ClipperLib::Paths& baseLines,
                               ClipperLib::Paths& upperLines, CScanModel* model);
    void AddFirstLine(ClipperLib::Paths& outlines, CScanModel* model);
    // Appends raft layer n (0..3): the line paths, then the outline paths.
    void AddLayer(const ClipperLib::Paths* outlines, const ClipperLib::Paths& lines, int nLayer, CScanModel* model);
    void AddScanPath(const ClipperLib::Path& path, int nLayer, double extrude, bool startAtLast, CScanPath* out);
    // Height correction of raft layer n at (x, y) and the per-layer step.
    void CaculateZCorrect(double x, double y, double& correct, double& step, int nLayer);

    int GetLayerTemperature(int nLayer) const
    {
        ORV_ASSERT(nLayer >= 0 && nLayer < 4);
        return m_LayerParams[size_t(nLayer)].nTemp;
    }

    // Copies of the printer description and of its grid.
    void SetPrinter(const tag_QMPrint& printer)
    {
        m_Printer = printer;
        m_ZGrid = printer.ZGrid;
    }

    CCreateRaft m_CreateRaft;
    RaftParamBlock m_RaftParam;
    std::vector<RaftLayerParam> m_LayerParams;
    tag_ZCorrectGrid m_ZGrid;
    int32_t m_nScale = 10;
    float m_fLowestHeight = 10000000000.0f;
    float m_fMaxX = -10000000000.0f;
    tag_QMPrint m_Printer;
};
