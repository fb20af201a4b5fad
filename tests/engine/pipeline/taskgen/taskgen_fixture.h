// Settings trees and hand-made planned layers for the task generation and
// saving tests.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/task/TaskGen.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"
#include "slice/path.h"

namespace taskgentest {

// A copy of the shipped default configuration (parsed once).
inline ParamTree DefaultTree()
{
    static const ParamTree s_Tree = [] {
        ParamTree t;
        EXPECT_GT(t.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
        return t;
    }();
    return s_Tree;
}

// Default configuration with the given extruders (1-based) on, the others off.
inline ParamTree TreeWithExtruders(const std::vector<int>& on)
{
    ParamTree t = DefaultTree();
    for (int i = 1; i <= 3; ++i) {
        bool enabled = false;
        for (int e : on) enabled = enabled || e == i;
        EXPECT_TRUE(t.SetItemIntValue("Extruder " + std::to_string(i), enabled ? 1 : 0));
    }
    return t;
}

// Closed square (micrometres) of the given flag and type ID.
inline Contour Square(long long cx, long long cy, long long half, int flag, int id)
{
    Contour c;
    c.assign({{cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half}, {cx - half, cy + half},
              {cx - half, cy - half}});
    c.m_nContourFlag = flag;
    c.m_nContourID = id;
    return c;
}

// Centre of the tree's platform in micrometres.
inline _Point2<long long> PlatformCentre(const ParamTree& t)
{
    const _BoundBox3 b = MachineBuildSize(t);
    return {(long long)((b.min.x + b.max.x) * 500), (long long)((b.min.y + b.max.y) * 500)};
}

// An engine holding tree as its settings, and layers given one layer per
// entry of contours, 0.2 mm apart from 0.2 mm up, each height with its own
// settings tree.
inline void FillLayers(DPU& dpu, const ParamTree& tree, const std::vector<std::vector<Contour>>& contours,
                       CLayers& layers)
{
    dpu.m_GeneralParams = tree;
    dpu.m_PrintParams = tree;
    for (size_t i = 0; i < contours.size(); ++i) {
        CLayer l;
        l.m_dHeight = 0.2 * double(i + 1);
        l.m_dThick = 0.2;
        l.m_Contours = contours[i];
        dpu.m_LayerPathParams[l.m_dHeight] = tree;
        layers.push_back(l);
    }
    layers.GetBoundBox(true);
}

// The same, as the engine's planned layers.
inline void SetPlanned(DPU& dpu, const ParamTree& tree, const std::vector<std::vector<Contour>>& contours)
{
    FillLayers(dpu, tree, contours, dpu.m_PlanedLayers);
}

// Two tasks hold the same scan layers: flags, heights, times, extruders,
// scripts and every path's speed, scripts and vectors.
inline void ExpectSameScanLayers(const CPrintTask& a, const CPrintTask& b)
{
    ASSERT_EQ(a.m_ScanModel.m_LayerList.size(), b.m_ScanModel.m_LayerList.size());
    auto ib = b.m_ScanModel.m_LayerList.begin();
    for (const CScanLayer* la : a.m_ScanModel.m_LayerList) {
        const CScanLayer* lb = *ib++;
        EXPECT_EQ(la->m_nLayerFlag, lb->m_nLayerFlag);
        EXPECT_EQ(la->m_dHeight, lb->m_dHeight);
        EXPECT_EQ(la->m_dPrintTime, lb->m_dPrintTime) << "layer " << la->LayerIndex();
        EXPECT_EQ(la->m_nExtruder, lb->m_nExtruder);
        EXPECT_EQ(la->m_LayerHeadCodes, lb->m_LayerHeadCodes);
        ASSERT_EQ(la->m_PathList.size(), lb->m_PathList.size());
        auto pb = lb->m_PathList.begin();
        for (const CScanPath* pa : la->m_PathList) {
            const CScanPath* q = *pb++;
            EXPECT_EQ(pa->m_dSpeed, q->m_dSpeed);
            EXPECT_EQ(pa->m_HeadCodes, q->m_HeadCodes);
            ASSERT_EQ(pa->m_vecList.size(), q->m_vecList.size());
            for (size_t i = 0; i < pa->m_vecList.size(); ++i) {
                EXPECT_EQ(pa->m_vecList[i].x, q->m_vecList[i].x);
                EXPECT_EQ(pa->m_vecList[i].y, q->m_vecList[i].y);
                EXPECT_EQ(pa->m_vecList[i].extrude, q->m_vecList[i].extrude);
            }
        }
    }
}

// n layers of one part square (ID 100) at the platform centre, plus a
// support square (ID 2000) beside it when withSupport.
inline std::vector<std::vector<Contour>> Column(const ParamTree& t, int n, bool withSupport)
{
    const _Point2<long long> c = PlatformCentre(t);
    std::vector<std::vector<Contour>> out;
    for (int i = 0; i < n; ++i) {
        std::vector<Contour> layer{Square(c.x, c.y, 5000, 0x1, 100)};
        if (withSupport) layer.push_back(Square(c.x + 12000, c.y, 3000, 0x4, 2000));
        out.push_back(layer);
    }
    return out;
}

// First scan layer of every layer number of the task's main model.
inline std::vector<CScanLayer*> FirstOfEachNumber(CPrintTask& task)
{
    std::vector<CScanLayer*> out;
    int prev = -1;
    for (CScanLayer* l : task.m_ScanModel.m_LayerList) {
        if (l->LayerIndex() == prev) continue;
        prev = l->LayerIndex();
        out.push_back(l);
    }
    return out;
}

}  // namespace taskgentest
