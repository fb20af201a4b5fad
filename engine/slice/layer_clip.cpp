// Boolean operations between layers and the adapters between layers and the
// polygon library.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "slice/layerclip.h"
#include "base/orvassert.h"

using namespace ClipperLib;

namespace {

constexpr int kFlagClipOpen = 0x200;
constexpr int kFlagClipClosed = 0x400;

// The frame that a negative offset puts around its reversed outlines
// encloses everything else, so its outline is the one path that reaches the
// box of all paths; whatever position the union gave it.
bool IsFramePath(const Path& p, const _BoundBox2& all)
{
    return !p.empty() && GetPathBox(p) == all;
}

// Appends one result path as a new contour; drops it again when too small.
void AppendResult(CLayer& layer, const Path& path, bool bReverse, bool bClosed, double dReduce)
{
    if (path.empty()) return;
    layer.m_Contours.emplace_back();
    Contour& c = layer.m_Contours.back();
    // Room for the closing point too, so that closing does not regrow the
    // list to twice its size.
    c.reserve(path.size() + (bClosed ? 1 : 0));
    c.resize(path.size());
    static_assert(sizeof(Contour::value_type) == sizeof(IntPoint), "point layout");
    std::memcpy(static_cast<void*>(c.data()), path.data(), path.size() * sizeof(IntPoint));
    if (bReverse) std::reverse(c.begin(), c.end());
    if (bClosed) c.push_back(c.front());
    if (dReduce > 0) c.ReducePoints(dReduce);
    if (c.empty() || (bClosed && c.size() <= 3)) layer.m_Contours.pop_back();
}

}  // namespace

void ContourToPath(const Contour& c, Path& out)
{
    out.resize(c.size());
    if (!c.empty())
        std::memcpy(static_cast<void*>(out.data()), c.data(), c.size() * sizeof(IntPoint));
}

bool AddLayerToClip(Clipper& clipper, const CLayer& layer, PolyType kind, bool bAllClosed)
{
    bool anyOpen = false;
    // The library copies each path, so one buffer per thread serves them all.
    static thread_local Path path;
    for (const Contour& c : layer.m_Contours) {
        if (c.empty()) continue;
        bool closed = bAllClosed || (c.size() >= 3 && c.front() == c.back());
        if (c.m_nContourFlag & kFlagClipOpen)
            closed = false;
        else if (c.m_nContourFlag & kFlagClipClosed)
            closed = true;
        ContourToPath(c, path);
        clipper.AddPath(path, kind, closed);
        if (!closed) anyOpen = true;
    }
    return anyOpen;
}

void AddLayerToClipOffset(ClipperOffset& offsetter, const CLayer& layer, JoinType join, EndType end)
{
    Path path;
    for (const Contour& c : layer.m_Contours) {
        ContourToPath(c, path);
        offsetter.AddPath(path, join, end);
    }
}

void AddLayerToClipOffset(CRawOffsetter& offsetter, const CLayer& layer, JoinType join, EndType end)
{
    Path path;
    for (const Contour& c : layer.m_Contours) {
        ContourToPath(c, path);
        offsetter.AddPath(path, join, end);
    }
}

void SaveClipResult(CLayer& layer, const Paths& paths, bool bReverse, double dReduce)
{
    if (layer.m_Contours.empty()) layer.m_Contours.reserve(paths.size());
    if (!bReverse) {
        for (const Path& p : paths) AppendResult(layer, p, false, true, dReduce);
        return;
    }
    // Each path's box once; the frame is the path whose box is that of all.
    static thread_local std::vector<_BoundBox2> boxes;
    boxes.clear();
    _BoundBox2 all;
    for (const Path& p : paths) {
        boxes.push_back(GetPathBox(p));
        all.Add(boxes.back());
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i].empty() && boxes[i] == all) continue;
        AppendResult(layer, paths[i], true, true, dReduce);
    }
}

void SaveTreeResult(CLayer& layer, const PolyTree& tree, bool bReverse, double dReduce)
{
    if (layer.m_Contours.empty()) layer.m_Contours.reserve(static_cast<size_t>(tree.Total()));
    _BoundBox2 all;
    if (bReverse)
        for (const PolyNode* n = tree.GetFirst(); n; n = n->GetNext()) all.Add(GetPathBox(n->Contour));
    for (const PolyNode* n = tree.GetFirst(); n; n = n->GetNext()) {
        if (bReverse && IsFramePath(n->Contour, all)) continue;
        AppendResult(layer, n->Contour, bReverse, !n->IsOpen(), dReduce);
    }
}

_BoundBox2 GetPathBox(const Path& path)
{
    _BoundBox2 b;
    for (const IntPoint& p : path) b.Add(_Point2<long long>(p.X, p.Y));
    return b;
}

_BoundBox2 GetPathsBox(const Paths& paths)
{
    _BoundBox2 b;
    for (const Path& p : paths) b.Add(GetPathBox(p));
    return b;
}

double calculateCircumcircleRadius(double a, double b, double cosine, double sine)
{
    return a * b * std::sqrt(a * a + b * b + 2 * a * b * cosine) / (4 * 0.5 * a * b * std::fabs(sine));
}

int CLayer::Clip(const CLayer& a, const CLayer& b, ClipType type, PolyFillType fill)
{
    const double height = a.m_dHeight;
    auto copyOf = [this](const CLayer& src) {
        if (this != &src) *this = src;
    };
    switch (type) {
    case ctIntersection:
        if (a.m_Contours.empty() || b.m_Contours.empty()) {
            m_Contours.clear();
            m_dHeight = height;
            return 1;
        }
        break;
    case ctDifference:
        if (a.m_Contours.empty()) {
            m_Contours.clear();
            m_dHeight = height;
            return 1;
        }
        if (b.m_Contours.empty()) {
            copyOf(a);
            return 1;
        }
        break;
    case ctUnion:
        if (a.m_Contours.empty()) {
            copyOf(b);
            m_dHeight = height;
            return 1;
        }
        if (b.m_Contours.empty()) {
            copyOf(a);
            return 1;
        }
        break;
    default: break;
    }

    // One clipper per thread, cleared after each use: a cleared clipper
    // gives what a new one gives, and keeps its lists' storage.
    static thread_local Clipper clipper;
    bool anyOpen = false;
    try {
        anyOpen = AddLayerToClip(clipper, a, ptSubject, false);
        AddLayerToClip(clipper, b, ptClip, true);
    } catch (const std::exception&) {
        // Coordinates beyond the library's range, or an open clip path.
        clipper.Clear();
        m_Contours.clear();
        m_dHeight = height;
        return -1;
    }
    m_Contours.clear();
    m_dHeight = height;
    // The clipper's edges are freed before the result is stored, so the
    // new contours can take their place.
    try {
        if (anyOpen) {
            PolyTree tree;
            clipper.Execute(type, tree, fill, fill);
            clipper.Clear();
            SaveTreeResult(*this, tree, false, 0);
        } else {
            Paths paths;
            clipper.Execute(type, paths, fill, fill);
            clipper.Clear();
            SaveClipResult(*this, paths, false, 0);
        }
    } catch (const std::exception&) {
        clipper.Clear();
        m_Contours.clear();
        return -1;
    }
    return 1;
}
