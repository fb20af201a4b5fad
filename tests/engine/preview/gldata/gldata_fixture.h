// Small meshes, layer stacks and print tasks built in code for the render
// geometry tests.
#pragma once

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "preview/GLData.h"
#include "toolpath/PrintTask.h"
#include "mesh/cmesh.h"
#include "slice/path.h"
#include "testtask.h"

namespace gltest {

using P3 = _Point3<double>;

// A mesh made of the given vertices and facets, without welding.
inline CMesh MakeMesh(const std::vector<P3>& v, const std::vector<std::vector<uint32_t>>& f, int id = 1005)
{
    CMesh m;
    m.m_nEntityID = id;
    m.m_Vertexes = v;
    for (const auto& t : f) {
        CFacet c;
        c.m_VertexIdx[0] = t[0];
        c.m_VertexIdx[1] = t[1];
        c.m_VertexIdx[2] = t[2];
        m.m_Facets.push_back(c);
    }
    return m;
}

// A contour of points given in millimetres.
inline Contour MakeContour(std::initializer_list<std::pair<double, double>> mm, int flag = 0x1, double width = 0.0)
{
    Contour c;
    for (const auto& p : mm) c.emplace_back(std::llround(p.first * 1000), std::llround(p.second * 1000));
    c.m_nContourFlag = flag;
    c.m_dPathWidth = width;
    return c;
}

inline CLayer MakeLayer(double height, double thick, std::vector<Contour> contours)
{
    CLayer l;
    l.m_dHeight = height;
    l.m_dThick = thick;
    l.m_Contours = std::move(contours);
    return l;
}

// A tool path through the given points (mm) at height z, each point after
// the first extruding e.
inline CScanPath* MakePath(std::initializer_list<std::pair<float, float>> xy, float z, uint32_t flag = 0x1,
                           int extruder = 0, float e = 0.05f)
{
    CScanPath* p = new CScanPath;
    p->m_nType = 100;
    p->m_nFlag = flag;
    p->m_dHeight = z;
    p->m_dSpeed = 40.0f;
    p->m_nTemp = 210;
    p->m_nExtruder = extruder;
    p->m_nMaterial = extruder < 0 ? 0 : extruder;
    bool first = true;
    for (const auto& q : xy) {
        p->m_vecList.emplace_back(q.first, q.second, z, first ? 0.0f : e, 40.0f, 0u);
        first = false;
    }
    return p;
}

inline CScanLayer* MakeScanLayer(int index, float z, int extruder, std::vector<CScanPath*> paths, float thick = 0.2f)
{
    CScanLayer* l = new CScanLayer;
    l->m_dHeight = z;
    l->m_nLayerFlag = int32_t(uint32_t(index) << 16);
    l->m_nExtruder = extruder;
    l->m_nMaterial = extruder;
    l->m_dThick = thick;
    for (CScanPath* p : paths) l->m_PathList.push_back(p);
    return l;
}

// Header of a task with the given nozzle offsets (one material each).
inline void SetHeader(CPrintTask& t, std::vector<CScanVector> offsets)
{
    TaskJobInfo& h = t.m_TaskInfo;
    SetTaskName(h.JobName, "preview");
    h.nLayerNum = 1;
    h.dLayerThick = 0.2f;
    h.dNozzleDia = 0.4f;
    for (size_t i = 0; i < offsets.size(); ++i) {
        h.Mats.push_back(orvtest::MakeMaterial("PLA", int(i) + 1, 210, 1.24f));
        h.MatUsage.push_back(0.0f);
    }
    h.NozzleOffset = std::move(offsets);
}

// Vertex k of a line array as (x, y, z, colour).
struct LV {
    float x, y, z, c;
};
inline LV At(const GLLayerData& d, size_t k) { return LV{d[k].x, d[k].y, d[k].z, d[k].color}; }

}  // namespace gltest
