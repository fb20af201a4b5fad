// Job raft and prime line.
#include "toolpath/GenerateRaft.h"

#include <algorithm>
#include <cmath>

using ClipperLib::IntPoint;
using ClipperLib::IntRect;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// Millimetres (already scaled) to an integer coordinate, truncated. Values a
// broken task file may hold (NaN, huge) are kept inside a range the integer
// geometry handles.
inline ClipperLib::cInt ToInt(double v)
{
    // NaN is the one value unequal to itself. It is caught here, and large values below, because
    // converting them to an integer would be undefined.
    if (!(v == v)) return 0;
    if (v > 1e12) return ClipperLib::cInt(1e12);
    if (v < -1e12) return ClipperLib::cInt(-1e12);
    return ClipperLib::cInt(v);
}

IntRect BoundsOf(const Paths& paths)
{
    // Clipper is used only to measure here. With no usable polygon it reports an all-zero
    // rectangle.
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    return c.GetBounds();
}

}  // namespace

CGenerateRaft::CGenerateRaft() : m_LayerParams(4) {}

void CGenerateRaft::UpdateRaftParam(CPrintTask* task)
{
    const PrintTaskParam& tp = task->m_TaskParam;
    m_RaftParam.dRaftThick = tp.dRaftThick;
    m_RaftParam.dRaftWidth = tp.dRaftWidth;
    for (int i = 0; i < 4; ++i) {
        m_RaftParam.nRaftSpace[i] = tp.nRaftSpace[i];
        m_RaftParam.dRaftExtrude[i] = tp.dRaftExtrude[i];
        m_RaftParam.dRaftSpeed[i] = tp.dRaftSpeed[i];
    }
    const float tuneF = tp.dRaftTempTune;
    // A NaN or very large tuning value counts as 0, so the conversion to int stays defined.
    const int tune = (tuneF == tuneF && std::fabs(tuneF) < 1e6f) ? int(tuneF) : 0;

    const auto& mats = task->m_TaskInfo.Mats;
    auto it = task->m_ScanModel.m_LayerList.begin();
    // The task's first four layers supply the records of the four raft layers in order. A null
    // entry uses up its place in the list and is treated like a missing layer.
    for (int n = 0; n < 4; ++n) {
        RaftLayerParam& rec = m_LayerParams[size_t(n)];
        CScanLayer* layer = nullptr;
        if (it != task->m_ScanModel.m_LayerList.end()) layer = *it++;
        if (layer) {
            rec.nExtruder = layer->m_nExtruder;
            rec.nMaterial = layer->m_nMaterial;
            rec.Codes = layer->m_SwitchCodes;
        } else {
            rec.nExtruder = 0;
            rec.nMaterial = 0;
        }
        int idx = rec.nExtruder;
        // An extruder without a material entry borrows the temperature of the first one;
        // rec.nExtruder itself keeps its value.
        if (idx < 0 || idx >= int(mats.size())) idx = 0;
        const int temp = mats.empty() ? 0 : mats[size_t(idx)].nTemp;
        // The tuning fades out upward: with 200 and a tune of 15 the layers get 215, 207 (207.5
        // truncated), 200 and 200.
        if (n == 0) rec.nTemp = temp + tune;
        else if (n == 1) rec.nTemp = int(double(temp) + 0.5 * double(tune));
        else rec.nTemp = temp;
    }
}

int CGenerateRaft::CreateRaft(std::list<CPrintTask*>& tasks, CPrintTask* extra)
{
    if (tasks.empty()) return 0;
    CPrintTask* firstTask = tasks.front();
    // This must come first: both branches below read the layer temperatures, speeds and extrusion
    // values it sets.
    UpdateRaftParam(firstTask);
    CopyTaskParam(&extra->m_TaskParam, &firstTask->m_TaskParam);

    float lowY = 10000000000.0f;
    float lowH = 0.0f;
    float maxX = -10000000000.0f;
    int contributing = 0;
    Paths outlines;

    for (CPrintTask* task : tasks) {
        // Tasks without a raft are scanned one layer index further but only widen the extents;
        // they add no outline. If no task contributes one, only the prime line is made.
        const bool noRaft = (task->m_TaskInfo.nPrintMode & PRINTMODE_NO_RAFT) != 0;
        const int lastIndex = noRaft ? 2 : 1;
        for (CScanLayer* layer : task->m_ScanModel.m_LayerList) {
            ORV_ASSERT(layer);
            // Stopping at the first layer above the limit relies on the list being in ascending
            // index order.
            if (layer->LayerIndex() > lastIndex) break;
            float bmin[3], bmax[3];
            layer->GetBoundBox(bmin, bmax);
            lowY = std::min(lowY, bmin[1]);
            // lowH starts at 0, so it only changes for layers that lie below zero.
            lowH = std::min(lowH, layer->m_dHeight);
            maxX = std::max(maxX, bmax[0]);
            if (!noRaft) {
                AddTaskRaft(layer, 1.0f, outlines);
                ++contributing;
            }
        }
        if (task == firstTask && !task->m_AuxiModel.m_LayerList.empty()) {
            float bmin[3], bmax[3];
            task->m_AuxiModel.GetBoundBox(bmin, bmax);
            lowY = std::min(lowY, bmin[1]);
            maxX = std::max(maxX, bmax[0]);
        }
    }
    // AddFirstLine reads both values while the raft is built, so they are stored before the branch
    // below.
    m_fMaxX = maxX;
    m_fLowestHeight = lowH;

    if (contributing == 0) {
        // The line stands 2 mm to the right of everything measured and starts 10 mm below the
        // lowest Y; AddHeadLine then fits it to the platform.
        AddHeadLine(maxX + 2.0f, lowY - 10.0f, lowH - 0.02f, 60.0f, GetLayerTemperature(0), &extra->m_ScanModel);
        SetTaskName(extra->m_TaskInfo.JobName, "NoRaft Task");
        extra->m_TaskInfo.dPrintTime = 5.0f;
    } else {
        CreateRaftTask(outlines, extra);
        SetTaskName(extra->m_TaskInfo.JobName, "Raft Task");
    }

    // Scripts of the first task's first layer and of its first path.
    std::vector<std::string> layerHead, layerTail, pathHead, pathTail;
    if (!firstTask->m_ScanModel.m_LayerList.empty()) {
        CScanLayer* l0 = firstTask->m_ScanModel.m_LayerList.front();
        if (l0) {
            layerHead = l0->m_LayerHeadCodes;
            layerTail = l0->m_LayerTailCodes;
            if (!l0->m_PathList.empty() && l0->m_PathList.front()) {
                pathHead = l0->m_PathList.front()->m_HeadCodes;
                pathTail = l0->m_PathList.front()->m_TailCodes;
            }
        }
    }
    // This runs after all layers exist, so the prime line and each raft layer get the same
    // scripts. The lists stay empty when the first task has no first layer or path to copy from.
    for (CScanLayer* layer : extra->m_ScanModel.m_LayerList) {
        layer->m_LayerHeadCodes = layerHead;
        layer->m_LayerTailCodes = layerTail;
        for (CScanPath* p : layer->m_PathList) {
            p->m_HeadCodes = pathHead;
            p->m_TailCodes = pathTail;
        }
    }
    return 1;
}

bool CGenerateRaft::AddTaskRaft(CScanLayer* layer, float growth, Paths& outlines)
{
    std::list<CScanPath*>* paths = layer->GetPathList();
    if (!paths) return false;
    const float scale = float(m_nScale);
    Paths polys;
    polys.reserve(paths->size());
    for (const CScanPath* p : *paths) {
        Path poly;
        poly.reserve(p->m_vecList.size());
        // Coordinates are cut to whole steps of 1 / m_nScale mm: at scale 10, 12.34 mm becomes
        // 123.
        for (const CScanVector& v : p->m_vecList) poly.emplace_back(ToInt(v.x * scale), ToInt(v.y * scale));
        polys.push_back(std::move(poly));
    }
    ClipperLib::ClipperOffset co(2.0, 0.25);
    co.AddPaths(polys, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    Paths grown;
    co.Execute(grown, double(scale * growth));
    // Outlines from several layers and tasks are simply collected and may overlap; CreateRaftTask
    // merges them.
    outlines.insert(outlines.end(), grown.begin(), grown.end());
    layer->ReleaseTempPath();
    return true;
}

void CGenerateRaft::CreateRaftTask(Paths& outlines, CPrintTask* extra)
{
    const float scale = float(m_nScale);
    Path rect(4);
    rect[0] = IntPoint(ToInt(m_Printer.dPlatMinX * scale), ToInt(m_Printer.dPlatMinY * scale));
    rect[1] = IntPoint(ToInt(m_Printer.dPlatMaxX * scale), ToInt(m_Printer.dPlatMinY * scale));
    rect[2] = IntPoint(ToInt(m_Printer.dPlatMaxX * scale), ToInt(m_Printer.dPlatMaxY * scale));
    rect[3] = IntPoint(ToInt(m_Printer.dPlatMinX * scale), ToInt(m_Printer.dPlatMaxY * scale));
    {
        ClipperLib::Clipper c;
        c.AddPaths(outlines, ClipperLib::ptSubject, true);
        c.AddPath(rect, ClipperLib::ptClip, true);
        Paths clipped;
        // The non-zero rule unites overlapping outlines in the same step that cuts them to the
        // platform rectangle. The result replaces the caller's outlines.
        c.Execute(ClipperLib::ctIntersection, clipped, ClipperLib::pftNonZero, ClipperLib::pftEvenOdd);
        outlines.swap(clipped);
    }

    // W is the line width in integer units. A width of 0.4 mm at scale 10 is 4, and a space value
    // of 5 then puts the scanlines 20 units, or 2 mm, apart. A spacing that truncates to 0
    // produces no lines.
    const float W = m_RaftParam.dRaftWidth * scale;
    const int minLen = int(ToInt(W));
    Paths baseLines, upperLines;
    {
        Paths base = outlines;
        // The two base layers also print the outline itself, so their fill is drawn back by two
        // line widths. The upper layers print no outline and fill the whole region.
        m_CreateRaft.Offset(base, -2.0f * W);
        const IntRect b = BoundsOf(base);
        const int spacing = int(ToInt(float(m_RaftParam.nRaftSpace[0]) * W));
        Paths segs;
        m_CreateRaft.AddZigZagX(base, b, minLen, spacing, true, segs);
        m_CreateRaft.OptimizedPath(segs, baseLines, 2 * m_nScale);
    }
    {
        const IntRect b = BoundsOf(outlines);
        const int spacing = int(ToInt(float(m_RaftParam.nRaftSpace[2]) * W));
        Paths segs;
        // Scanlines of constant Y run the upper lines along X, across the base lines, which run
        // along Y.
        m_CreateRaft.AddZigZagY(outlines, b, minLen, spacing, true, segs);
        m_CreateRaft.OptimizedPath(segs, upperLines, 2 * m_nScale);
    }

    GenerateRaftScanModel(outlines, baseLines, upperLines, &extra->m_ScanModel);

    auto& layers = extra->m_ScanModel.m_LayerList;
    // The front layer is the prime line, and its extra time is added before the sum so that the
    // task total includes it.
    if (!layers.empty()) layers.front()->m_dPrintTime += 100.0f;
    double time = 0.0, usage = 0.0;
    for (const CScanLayer* l : layers) {
        time += l->m_dPrintTime;
        usage += l->m_dMatUsage;
    }
    extra->m_TaskInfo.dPrintTime = float(time);
    const float density = extra->m_TaskInfo.Mats.empty() ? 1.0f : extra->m_TaskInfo.Mats[0].dDensity;
    // Element 0 must exist before the total is stored in it.
    if (extra->m_TaskInfo.MatUsage.empty()) extra->m_TaskInfo.MatUsage.push_back(0.0f);
    extra->m_TaskInfo.MatUsage[0] = float(usage * 0.0001 * density);
}

void CGenerateRaft::GenerateRaftScanModel(Paths& outlines, Paths& baseLines, Paths& upperLines, CScanModel* model)
{
    // The prime line is put at the front of the model and the raft layers are appended, so the
    // layer order is prime line, then 0 to 3. Layers 0 and 1 share one fill, layers 2 and 3 the
    // other.
    AddFirstLine(outlines, model);
    AddLayer(&outlines, baseLines, 0, model);
    AddLayer(&outlines, baseLines, 1, model);
    AddLayer(nullptr, upperLines, 2, model);
    AddLayer(nullptr, upperLines, 3, model);
}

void CGenerateRaft::AddFirstLine(Paths& outlines, CScanModel* model)
{
    const IntRect b = BoundsOf(outlines);
    // The integer division drops the fraction of a millimetre: a right edge of 1234 at scale 10
    // gives 123 + 2 = 125. The larger X wins, so the line clears both the raft and the tasks' own
    // extents.
    const float x = std::max(m_fMaxX + 2.0f, float(b.right / m_nScale + 2));
    const float y = float(b.top / m_nScale - 10);
    const float z = m_fLowestHeight - 0.02f;
    AddHeadLine(x, y, z, 60.0f, GetLayerTemperature(0), model);
}

void CGenerateRaft::AddHeadLine(float x, float y, float z, float length, int temp, CScanModel* model)
{
    const float platY = float(m_Printer.dPlatMaxY - m_Printer.dPlatMinY);
    const float len = std::min(length, platY - 10.0f);
    y = std::max(y, float(m_Printer.dPlatMinY));
    if (y + len > float(m_Printer.dPlatMaxY)) y = float(m_Printer.dPlatMaxY) - len;
    // The line may stand up to 1 mm beyond the platform's right edge, but no further.
    x = std::min(x, float(m_Printer.dPlatMaxX + 1.0));

    const RaftLayerParam& rec = m_LayerParams[0];
    const float speed0 = m_RaftParam.dRaftSpeed[0];
    CScanLayer* layer = new CScanLayer;
    layer->m_dHeight = z;
    layer->m_dPrintTime = len / speed0;
    layer->m_dMatUsage = 0.0f;
    layer->m_nLayerFlag |= SCANLAYER_FLAG_PRIME_LINE;
    layer->m_nExtruder = rec.nExtruder;
    layer->m_nMaterial = rec.nMaterial;
    layer->m_SwitchCodes = rec.Codes;

    CScanPath* p = new CScanPath;
    p->m_nType = 0;
    p->m_nFlag = SCANPATH_SUPPORT;
    p->m_dHeight = 1.0f;
    p->m_dSpeed = speed0;
    p->m_dAcc = 1000.0f;
    p->m_dAcc2 = 1000.0f;
    p->m_nTemp = temp;
    p->m_nExtruder = rec.nExtruder;
    p->m_nMaterial = rec.nMaterial;
    // The first point is the approach at height 1. The extrusion for the full length is then spent
    // on all but the last 3 mm, which are travelled at three times the speed with none: for 60 mm,
    // 57 carry the material of 60.
    p->m_vecList.emplace_back(x, y, 1.0f, 0.0f, speed0, 0);
    p->m_vecList.emplace_back(x, y + len - 3.0f, 0.0f, m_RaftParam.dRaftExtrude[0] * len, speed0, 0);
    p->m_vecList.emplace_back(x, y + len, 0.0f, 0.0f, 3.0f * speed0, 0);
    layer->m_PathList.push_back(p);
    model->m_LayerList.push_front(layer);
}

void CGenerateRaft::AddLayer(const Paths* outlines, const Paths& lines, int nLayer, CScanModel* model)
{
    ORV_ASSERT(nLayer < int(m_LayerParams.size()));
    const int temp = GetLayerTemperature(nLayer);
    const RaftLayerParam& rec = m_LayerParams[size_t(nLayer)];
    const double e = m_RaftParam.dRaftExtrude[nLayer];
    const float v = m_RaftParam.dRaftSpeed[nLayer];

    CScanLayer* layer = new CScanLayer;
    // This is the nominal height; the grid correction goes only into the points written by
    // AddScanPath.
    layer->m_dHeight = float(nLayer) * m_RaftParam.dRaftThick;
    int32_t manhattan = 0;
    double counts = 0.0;
    auto addPaths = [&](const Paths& set, bool startAtLast) {
        for (const Path& path : set) {
            if (path.size() < 2) continue;
            CScanPath* sp = new CScanPath;
            sp->m_nType = 0;
            sp->m_nFlag = SCANPATH_SUPPORT;
            sp->m_dHeight = layer->m_dHeight;
            sp->m_dSpeed = v;
            sp->m_dAcc = 1000.0f;
            sp->m_dAcc2 = 1000.0f;
            sp->m_nTemp = temp;
            sp->m_nExtruder = rec.nExtruder;
            sp->m_nMaterial = rec.nMaterial;
            AddScanPath(path, nLayer, e, startAtLast, sp);
            layer->m_PathList.push_back(sp);
            // Length is summed as |dx| + |dy|, so a step of 30 by 40 units counts 70, not 50. It
            // serves the time and material estimates only; the extrusion of each point uses the
            // true distance.
            for (size_t i = 1; i < path.size(); ++i)
                manhattan += int32_t(std::llabs(path[i].X - path[i - 1].X) + std::llabs(path[i].Y - path[i - 1].Y));
            // Each path adds a fixed 0.5 to the time estimate plus 0.01 per point.
            counts += 0.5 + 0.01 * double(path.size());
        }
    };
    addPaths(lines, false);
    // Outlines are closed polygons that do not repeat their first point, so they start at the last
    // one and then visit every point, which closes the ring.
    if (outlines) addPaths(*outlines, true);

    const double len = double(manhattan) / double(m_nScale);
    layer->m_dPrintTime = float(len / double(v) + counts);
    layer->m_dMatUsage = float(e * len);
    // The raft layer number, counted from 1, goes into the high 16 bits and the existing low bits
    // are kept: layer 2 adds 3 * 65536.
    layer->m_nLayerFlag = (nLayer + 1) * 65536 + (layer->m_nLayerFlag & 0xFFFF);
    layer->m_nExtruder = rec.nExtruder;
    layer->m_nMaterial = rec.nMaterial;
    layer->m_SwitchCodes = rec.Codes;
    model->m_LayerList.push_back(layer);
}

void CGenerateRaft::AddScanPath(const Path& path, int nLayer, double extrude, bool startAtLast, CScanPath* out)
{
    if (path.empty()) return;
    const float inv = float(m_nScale);
    auto X = [inv](const IntPoint& p) { return double(float(p.X) / inv); };
    auto Y = [inv](const IntPoint& p) { return double(float(p.Y) / inv); };

    const IntPoint& S = startAtLast ? path.back() : path.front();
    const double sx = X(S), sy = Y(S);
    double zc = 0.0, step = 0.0;
    // Only the correction at the start point sets the height, so a path stays level along its
    // whole length. The unevenness along the way is made up by the extrusion factor in emit.
    CaculateZCorrect(sx, sy, zc, step, nLayer);
    // The approach height above the path shrinks with each layer: 1.0, 0.75, 0.5, 0.25.
    const double lift = nLayer <= 3 ? (4 - nLayer) * 0.25 : 0.0;
    const double thick = m_RaftParam.dRaftThick;
    const double h = nLayer * thick - zc;
    out->m_vecList.reserve(out->m_vecList.size() + path.size() + 2);
    out->m_vecList.emplace_back(float(sx), float(sy), float(h + lift), 2.0f, 0.0f, 0);
    if (lift > 0.01) out->m_vecList.emplace_back(float(sx), float(sy), float(h), 0.0f, 0.0f, 0);

    double rx = sx, ry = sy;
    auto emit = [&](double px, double py) {
        double c = 0.0, s = 0.0;
        CaculateZCorrect(px, py, c, s, nLayer);
        // With the correction, neighbouring layers are thick + s apart instead of thick, so the
        // extrusion grows by that ratio, capped at 3. A step of 0.1 on a thickness of 0.2 gives
        // 1.5.
        const double factor = std::min(3.0, (s + thick) / thick);
        const double dist = std::hypot(px - rx, py - ry);
        out->m_vecList.emplace_back(float(px), float(py), float(h), float(factor * dist * extrude), 0.0f, 0);
        rx = px;
        ry = py;
    };
    const size_t from = startAtLast ? 0 : 1;
    for (size_t i = from; i < path.size(); ++i) {
        const double qx = X(path[i]), qy = Y(path[i]);
        const double adx = std::fabs(qx - rx), ady = std::fabs(qy - ry);
        // Repeated points would add moves without length. rx and ry stay at the last emitted
        // point, so the next distance is still measured from there.
        if (adx < 0.001 && ady < 0.001) continue;
        // A cheap length estimate that decides only the splitting: 30 by 40 gives 40 + 10.5 =
        // 50.5, for a true 50.
        const double d = std::max(adx, ady) + 0.35 * std::min(adx, ady);
        if (d > 30.0) {
            // Long moves are split so that the extrusion factor is sampled again along the way:
            // 50.5 gives int(2.68) = 2 pieces.
            const int k = int(d / 30.0 + 1.0);
            if (k >= 2) {
                // The start is saved because each emit moves rx and ry.
                const double bx = rx, by = ry;
                for (int j = 1; j < k; ++j) emit(bx + (qx - bx) * j / k, by + (qy - by) * j / k);
            }
        }
        emit(qx, qy);
    }
}

void CGenerateRaft::CaculateZCorrect(double x, double y, double& correct, double& step, int nLayer)
{
    const tag_ZCorrectGrid& g = m_ZGrid;
    // Rows and columns actually present; the interpolation needs two of each.
    int R = std::min<int>(g.nRows, int(g.Matrix.size()));
    // The shortest row limits the columns, so no lookup below runs past the end of a row.
    int C = g.nCols;
    for (int r = 0; r < R; ++r) C = std::min<int>(C, int(g.Matrix[size_t(r)].size()));
    float b = 0.0f;
    if (R >= 2 && C >= 2) {
        const float X = float(x), Y = float(y);
        // Rows run along X and columns along Y. The search stops at the last cell, so a point
        // outside the grid is extrapolated from the nearest edge cell.
        int i = 1;
        while (i < R - 1 && !(X < g.fOrgX + float(i) * g.fCellX)) ++i;
        int j = 1;
        while (j < C - 1 && !(Y < g.fOrgY + float(j) * g.fCellY)) ++j;
        const float xe = g.fOrgX + float(i) * g.fCellX;
        const float ye = g.fOrgY + float(j) * g.fCellY;
        const float fy = (ye - Y) * g.fInvCellY;
        const float fx = (xe - X) * g.fInvCellX;
        const auto& m = g.Matrix;
        // Bilinear interpolation: p lies on row i - 1 and q on row i, and both weights are 1 at
        // the lower index and 0 at the upper. With origin 0, cell 50 and inverse 0.02, X = 60
        // gives i = 2 and fx = 0.8, so row 1 counts for 80 percent.
        const float p = m[i - 1][j] + (m[i - 1][j - 1] - m[i - 1][j]) * fy;
        const float q = m[i][j] + (m[i][j - 1] - m[i][j]) * fy;
        b = q + (p - q) * fx;
    }
    step = double(b / 3.0f);
    // The correction is spread over the gaps between the four layers. For b = 0.3 they get 0.3,
    // 0.2, 0.1 and 0, so with a thickness of 0.2 their heights are -0.3, 0, 0.3 and 0.6: an even
    // spacing of thickness plus step, and a top layer at its nominal height. Without a usable grid
    // b is 0 and nothing shifts.
    correct = double(float(3 - nLayer) / 3.0f * b);
}
