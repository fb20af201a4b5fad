// Line geometry of layer stacks and print tasks for the 3D view, and the
// colour indices of contours and tool paths.
#include <algorithm>
#include <cmath>
#include <limits>

#include "preview/GLData.h"
#include "toolpath/motion/MachineCmd.h"
#include "toolpath/PrintTask.h"
#include "mesh/cmesh_file.h"
#include "base/orvassert.h"
#include "slice/path.h"

namespace GLData {

namespace {

int ClampExtruder(int e) { return e < 0 ? 0 : (e > 3 ? 3 : e); }

}  // namespace

int GetColorIdxByFlag(int f, int extruder)
{
    int cls = 0;
    if (f & 0x1) {
        cls = (f & 0x20) ? 1 : 0;
    } else if (f & 0x2) {
        cls = 2;
        if (f & 0x10) cls = (f & 0x40) ? 3 : 4;
    } else if (f & 0x4) {
        cls = 5;
        if (f & 0x10) cls = (f & 0x40) ? 6 : 7;
    } else if (f & 0x8) {
        cls = (f & 0x10) ? 8 : 9;
    }
    // Layer models read from task files carry four extruder bits; the table
    // has shades for four extruders only.
    const int nIdx = cls + 16 * ClampExtruder(extruder);
    ORV_ASSERT(nIdx<GL_MAX_COLORS);
    return nIdx;
}

int GetColorIdxByScanPathFlag(int p, int extruder)
{
    int cls = 0;
    if (p & 0x1) {
        cls = 0;
    } else if (p & 0x2) {
        cls = 1;
    } else if (p & 0x4) {
        cls = 2;
        if (p & 0x10) cls = (p & 0x20) ? 3 : 4;
    } else if (p & 0x8) {
        if (p & 0x40) {
            cls = (p & 0x10) ? 9 : 8;
        } else {
            cls = 5;
            if (p & 0x10) cls = (p & 0x20) ? 6 : 7;
        }
    }
    return cls + 16 * ClampExtruder(extruder);
}

int GetColorIdxByValue(double value, double from, double to)
{
    const double step = (to - from) / 63;
    ORV_ASSERT(step>0 && "The value range is invalid!");
    const double v = (value - from) / step + 0.5;
    // Also keeps values that are not numbers (damaged files) at step 0.
    if (!(v >= 1.0)) return 0;
    if (v >= 63.0) return 63;
    return int(v);
}

int GetScanPathColorIdx(const CScanPath& path, int colorMode, double from, double to)
{
    switch (colorMode) {
    case COLORMODE_CENTER_LINE:
        return COLOR_CENTER_LINE;
    case COLORMODE_CLASS:
    case COLORMODE_EXTRUDER:
        return GetColorIdxByScanPathFlag(int(path.m_nFlag), MixRatio2Extruder(path.m_nExtruder));
    case COLORMODE_SPEED:
        return GetColorIdxByValue(double(path.m_dSpeed), from, to);
    case COLORMODE_TEMPERATURE:
        return GetColorIdxByValue(double(path.m_nTemp), from, to);
    default:
        return 0;
    }
}

namespace {

constexpr long long kGapX = 2147483647;

// Outlines are made for paths within 100 m of the origin (micrometres) and
// up to 1 m wide (millimetres): far beyond any printer, and far inside the
// range where the offsets' 64-bit cross products cannot overflow.
constexpr long long kOutlineReach = 100000000;
constexpr double kOutlineMaxWidth = 1000.0;

struct Vec3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The outline of a path of width w: the path run out and back (so that it
// closes), grown by 0.4 w with the layer offset, then by 0.1 w with the plain
// offset (30 degree corners). Each result takes the flag word, ID and index
// pairs of the path's contour. The layers are kept between paths so that
// their storage is reused.
class OutlineMaker {
public:
    const std::vector<Contour>& Make(const Contour& outAndBack, const Contour& c, double w)
    {
        m_outline.m_Contours.clear();
        // A width that is not a number, or a path or width beyond the reach
        // where the offsets' integer arithmetic is exact (a damaged file),
        // has no outline.
        if (!std::isfinite(w) || std::fabs(w) > kOutlineMaxWidth) return m_outline.m_Contours;
        for (const auto& p : outAndBack)
            if (p.x != kGapX &&
                (p.x > kOutlineReach || p.x < -kOutlineReach || p.y > kOutlineReach || p.y < -kOutlineReach))
                return m_outline.m_Contours;
        m_src.m_Contours.resize(1);
        Contour& s = m_src.m_Contours[0];
        s.assign(outAndBack.begin(), outAndBack.end());
        s.CopyData(outAndBack);
        m_src.Offset(m_grown, 0.4 * w, true, 0.01, HoleShrinkParam());
        m_grown.Offset_Simple(m_outline, 0.1 * w, true, 30.0, true);
        for (Contour& o : m_outline.m_Contours) {
            o.m_nContourFlag = c.m_nContourFlag;
            o.m_nContourID = c.m_nContourID;
            o.m_JointPoints = c.m_JointPoints;
        }
        return m_outline.m_Contours;
    }

private:
    CLayer m_src, m_grown, m_outline;
};

void AppendReversed(Contour& c)
{
    const size_t n = c.size();
    c.reserve(2 * n);
    for (size_t i = n; i-- > 0;) c.push_back(c[i]);
}

// Emits the link pair and the points of contour c at height z.
class LineWriter {
public:
    explicit LineWriter(GLLayerData& out) : m_out(out) {}

    // Adds c as a path: link from prev (linked) or from its own first point,
    // then its points in colour. Gap points are skipped (box is widened by
    // the drawn points when given). A linked path moves prev to its last
    // point.
    void AddPath(const Contour& c, float z, int colour, bool linked, Vec3f& prev, _BoundBox3* box = nullptr,
                 double boxZ = 0.0)
    {
        if (c.empty()) return;
        m_out.PathHeadIdx.push_back(int(m_out.size()));
        const Vec3f first = Point(c.front(), z);
        const Vec3f from = linked ? prev : first;
        m_out.push_back(GLLayerVertex{from.x, from.y, from.z, float(COLOR_LINK)});
        m_out.push_back(GLLayerVertex{first.x, first.y, first.z, float(COLOR_LINK)});
        const float col = float(colour);
        for (const auto& p : c) {
            if (p.x == kGapX) continue;
            m_out.push_back(GLLayerVertex{float(double(p.x) * 0.001), float(double(p.y) * 0.001), z, col});
            if (box) box->Add(_Point3<double>(double(p.x) * 0.001, double(p.y) * 0.001, boxZ));
        }
        if (linked) prev = Point(c.back(), z);
    }

    // A connector: a path of two points in the link colour.
    void AddConnector(const _Point2<long long>& a, const _Point2<long long>& b, float z)
    {
        m_out.PathHeadIdx.push_back(int(m_out.size()));
        const Vec3f p = Point(a, z), q = Point(b, z);
        m_out.push_back(GLLayerVertex{p.x, p.y, p.z, float(COLOR_LINK)});
        m_out.push_back(GLLayerVertex{q.x, q.y, q.z, float(COLOR_LINK)});
    }

    static Vec3f Point(const _Point2<long long>& p, float z)
    {
        return Vec3f{float(double(p.x) * 0.001), float(double(p.y) * 0.001), z};
    }

private:
    GLLayerData& m_out;
};

// Reserves room for n vertices, with the huge-page hint (see the tube
// builders): most of the time of a build into a new array can otherwise go
// to page faults on some virtual machines.
void ReserveLines(GLLayerData& out, size_t n)
{
    out.reserve(n);
    AdviseHugePages(out.data(), out.capacity() * sizeof(GLLayerVertex));
}

void CloseLines(GLLayerData& out)
{
    out.PathHeadIdx.push_back(int(out.size()));
    out.LayerHeadIdx.push_back(int(out.PathHeadIdx.size()));
}

// The connector of a closed shell drawn without outline: between the points
// its index pair bounds, or between its first and last point when they
// differ. A pair that bounds no part of the shell gives none.
bool ShellConnector(const Contour& c, _Point2<long long>& a, _Point2<long long>& b)
{
    const long long n = (long long)c.size();
    if (c.m_JointPoints.size() == 2) {
        const long long n0 = c.m_JointPoints[0], n1 = n - 1 - c.m_JointPoints[1];
        if (n0 < 0 || n1 > n - 1 || !(n0 < n1)) return false;
        a = c[size_t(n0)];
        b = c[size_t(n1)];
        return true;
    }
    if (c.front() == c.back()) return false;
    a = c.front();
    b = c.back();
    return true;
}

// Vertices of a stack without outline: points, links and connectors. With
// outline a guess: the centre line twice, its outline about three times the
// points plus the round ends (the array grows when the guess is short).
size_t LineVertexCount(const CLayers& layers, bool bOutline)
{
    size_t n = 0;
    for (const CLayer& l : layers)
        for (const Contour& c : l.m_Contours) {
            if (bOutline)
                n += 5 * c.size() + 40;
            else
                n += c.size() + ((c.m_nContourFlag & CONTOUR_PROFILE) ? 4 : 2);
        }
    return n;
}

}  // namespace

void GenLayerGLData(const CLayers& layers, GLLayerData& glData, bool bLink, bool bOutline)
{
    ORV_ASSERT(glData.empty() && glData.LayerHeadIdx.empty() && glData.PathHeadIdx.empty());
    ReserveLines(glData, LineVertexCount(layers, bOutline));
    LineWriter writer(glData);
    Vec3f prev;
    _BoundBox3 box;
    OutlineMaker outliner;
    Contour t;  // outline mode: a contour run out and back
    std::vector<std::pair<_Point2<long long>, _Point2<long long>>> connectors;
    for (const CLayer& layer : layers) {
        glData.LayerHeadIdx.push_back(int(glData.PathHeadIdx.size()));
        const float z = float(layer.m_dHeight);
        connectors.clear();
        if (!bOutline) {
            for (const Contour& c : layer.m_Contours) {
                if (c.empty()) continue;
                const int f = c.m_nContourFlag;
                _Point2<long long> a, b;
                if ((f & CONTOUR_PROFILE) && !(f & CONTOUR_UNCLOSED) && ShellConnector(c, a, b))
                    connectors.emplace_back(a, b);
                writer.AddPath(c, z, GetColorIdxByFlag(f, ContourFlagExtruder(f)), bLink, prev, &box,
                               layer.m_dHeight);
            }
        } else {
            for (const Contour& c : layer.m_Contours) {
                if (c.empty()) continue;
                const double w = c.m_dPathWidth > 0 ? c.m_dPathWidth : layer.m_dThick;
                t.assign(c.begin(), c.end());
                t.CopyData(c);
                AppendReversed(t);
                for (const Contour& o : outliner.Make(t, c, w)) {
                    const int f = o.m_nContourFlag;
                    writer.AddPath(o, z, GetColorIdxByFlag(f, ContourFlagExtruder(f)), bLink, prev, &box,
                                   layer.m_dHeight);
                }
                // The centre line in the shade of another extruder.
                const int e = ContourFlagExtruder(c.m_nContourFlag);
                t.m_nContourFlag = (c.m_nContourFlag & ~0xF0000) | ((e == 0 ? 1 : 0) << 16);
                const int f = t.m_nContourFlag;
                writer.AddPath(t, z, GetColorIdxByFlag(f, ContourFlagExtruder(f)), bLink, prev, &box,
                               layer.m_dHeight);
            }
        }
        for (const auto& ab : connectors) writer.AddConnector(ab.first, ab.second, z);
    }
    CloseLines(glData);
    layers.m_Box = box;
}

namespace {

// Micrometres of a task point coordinate plus its nozzle offset, computed in
// single precision and rounded half away from zero; values that are not
// numbers or do not fit (damaged files) become 0 or the nearest bound.
long long TaskMicron(float v, float offset)
{
    const float f = std::round((v + offset) * 1000.0f);
    if (!(f == f)) return 0;
    constexpr float kLimit = 9223372036854775808.0f;
    if (f >= kLimit) return std::numeric_limits<long long>::max();
    if (f <= -kLimit) return std::numeric_limits<long long>::min();
    return (long long)f;
}

const CScanVector kNoOffset;

class TaskLines {
public:
    TaskLines(const CPrintTask& task, GLLayerData& out, bool bOutline, int nMask, int colorMode, double from,
              double to)
        : m_task(task), m_writer(out), m_bOutline(bOutline), m_nMask(nMask), m_colorMode(colorMode),
          m_from(from), m_to(to)
    {
    }

    void Build(GLLayerData& out)
    {
        const int maxSwitch = m_task.UpdateMaxSwitchLayer();
        const std::vector<double> H = GetTaskLH4Display(m_task);
        float mn[3], mx[3];
        m_task.m_ScanModel.GetBoundBox(mn, mx);
        m_prev = Vec3f{mn[0], mn[1], mn[2]};
        ReserveLines(out, VertexCount());
        const auto& aux = m_task.m_AuxiModel.m_LayerList;
        auto auxIt = aux.begin();
        bool firstLayer = true;
        int prevIndex = 0;
        for (CScanLayer* L : m_task.m_ScanModel.m_LayerList) {
            const int i = L->LayerIndex();
            if (firstLayer || i != prevIndex) out.LayerHeadIdx.push_back(int(out.PathHeadIdx.size()));
            firstLayer = false;
            prevIndex = i;
            // A negative index (a damaged file) has no display height.
            const double z0 = (i >= 0 && size_t(i) < H.size()) ? H[size_t(i)] : double(L->m_dHeight);
            const double t = double(L->m_dThick);
            DrawLayer(*L, z0, t);
            if (i <= maxSwitch) {
                for (; auxIt != aux.end() && (*auxIt)->LayerIndex() <= i; ++auxIt) DrawLayer(**auxIt, z0, t);
            }
        }
        CloseLines(out);
    }

private:
    // Vertices of the layers held in memory: points and links; with outline
    // a guess as for layer stacks.
    size_t VertexCount() const
    {
        size_t n = 0;
        for (const auto* model : {&m_task.m_ScanModel, &m_task.m_AuxiModel})
            for (const CScanLayer* L : model->m_LayerList) {
                if (L->m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) continue;
                for (const CScanPath* p : L->m_PathList)
                    n += m_bOutline ? 5 * p->m_vecList.size() + 40 : p->m_vecList.size() + 2;
            }
        return n;
    }

    void DrawLayer(CScanLayer& L, double z0, double t)
    {
        const std::list<CScanPath*>* paths = L.GetPathList();
        if (paths) {
            for (const CScanPath* p : *paths) DrawPath(*p, z0, t);
        }
        L.ReleaseTempPath();
    }

    void DrawPath(const CScanPath& P, double z0, double t)
    {
        if (P.m_vecList.size() < 2 || (P.m_nFlag & uint32_t(m_nMask))) return;
        const int e = MixRatio2Extruder(P.m_nExtruder);
        const auto& offsets = m_task.m_TaskInfo.NozzleOffset;
        // An extruder without an offset record (a damaged file) prints
        // unmoved.
        const CScanVector& o = (e >= 0 && size_t(e) < offsets.size()) ? offsets[size_t(e)] : kNoOffset;
        m_c.clear();
        m_c.m_JointPoints.clear();
        m_c.m_nContourFlag = 0;
        m_c.reserve(m_bOutline ? 2 * P.m_vecList.size() : P.m_vecList.size());
        for (const CScanVector& v : P.m_vecList) m_c.emplace_back(TaskMicron(v.x, o.x), TaskMicron(v.y, o.y));
        const float z = float(double(o.z) + z0);
        const int colour = GetScanPathColorIdx(P, m_bOutline ? COLORMODE_CENTER_LINE : m_colorMode, m_from, m_to);
        m_writer.AddPath(m_c, z, colour, true, m_prev);
        if (!m_bOutline) return;
        AppendReversed(m_c);
        const double w = double(P.GetFeedScale()) * 0.1 / t;
        const int oc = GetScanPathColorIdx(P, m_colorMode, m_from, m_to);
        for (const Contour& c : m_outliner.Make(m_c, m_c, w)) m_writer.AddPath(c, z, oc, false, m_prev);
    }

    const CPrintTask& m_task;
    LineWriter m_writer;
    bool m_bOutline;
    int m_nMask;
    int m_colorMode;
    double m_from, m_to;
    Vec3f m_prev;
    Contour m_c;
    OutlineMaker m_outliner;
};

}  // namespace

void GenTaskGLData(const CPrintTask& task, GLLayerData& glData, bool bOutline, int nMask, int colorMode,
                   double from, double to)
{
    ORV_ASSERT(glData.empty() && glData.LayerHeadIdx.empty() && glData.PathHeadIdx.empty());
    TaskLines lines(task, glData, bOutline, nMask, colorMode, from, to);
    lines.Build(glData);
}

}  // namespace GLData
