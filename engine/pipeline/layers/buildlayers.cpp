// The layer facts of one build (see buildlayers.h).
#include "pipeline/layers/buildlayers.h"

#include <algorithm>

#include "pipeline/task/PathPlan.h"
#include "slice/path.h"

size_t CBuildLayers::RaftLayers(int raftEnable, int raftLayer)
{
    // The sign is tested before the cast, because a negative raftLayer would turn into a huge
    // size_t: 3 gives 3 layers, 0 or -1 gives none.
    return raftEnable != 0 && raftLayer > 0 ? size_t(raftLayer) : 0;
}

bool CBuildLayers::Prints(const CLayer& layer)
{
    for (const Contour& c : layer.m_Contours)
        if (!c.empty() && !(c.m_nContourFlag & (CONTOUR_RAFT | CONTOUR_BRIM))) return true;
    return false;
}

size_t CBuildLayers::FirstPrinting(const CLayers& layers, size_t from, size_t count)
{
    // When no layer prints, the result is this lowered count, not the one passed in: a stack of 5
    // asked with count 8 gives 5.
    count = std::min(count, layers.size());
    for (size_t i = from; i < count; ++i)
        if (Prints(layers[i])) return i;
    return count;
}

void CBuildLayers::Clear()
{
    *this = CBuildLayers();
}

void CBuildLayers::SetHeights(const std::map<double, double>& heights, size_t raft)
{
    // Puts the first printed, first model and brim layers back to npos, so SetPrinted has to run
    // again after new heights.
    Clear();
    m_nRaft = std::min(raft, heights.size());
    m_Height.reserve(heights.size());
    m_Thick.reserve(heights.size());
    for (const auto& ht : heights) {
        m_Height.push_back(ht.first);
        m_Thick.push_back(ht.second);
    }
    m_Prints.assign(heights.size(), 0);
}

void CBuildLayers::SetPrinted(const CLayers& paths, bool brim)
{
    // paths may hold fewer layers than there are heights; the layers beyond it keep the 0 assigned
    // below.
    const size_t n = std::min(paths.size(), m_Height.size());
    m_Prints.assign(m_Height.size(), 0);
    m_nFirstPrinted = m_nFirstModel = m_nBrim = npos;
    // Starts above the raft, so a raft layer stays marked as not printing whatever its contours
    // are.
    for (size_t i = m_nRaft; i < n; ++i) {
        m_Prints[i] = Prints(paths[i]) ? 1 : 0;
        if (m_nFirstModel == npos && LayerHasModelPath(paths[i])) m_nFirstModel = i;
    }
    // n is no larger than paths.size(), so FirstPrinting leaves it as it is, and a result of n
    // means that no layer prints.
    const size_t first = FirstPrinting(paths, m_nRaft, n);
    if (first < n) m_nFirstPrinted = first;
    // The brim lies on the bed, on the print's first layer; where no layer
    // prints, on the first (and the planning refuses a print of the brim
    // alone).
    if (brim && m_nRaft == 0 && n > 0) m_nBrim = m_nFirstPrinted == npos ? 0 : m_nFirstPrinted;
}

namespace {

ClipperLib::Path PathOf(const Contour& c)
{
    ClipperLib::Path p;
    p.reserve(c.size());
    for (const auto& q : c) p.emplace_back(q.x, q.y);
    return p;
}

// The outer outlines of the polygons of paths, without their holes.
ClipperLib::Paths Outers(const ClipperLib::Paths& paths)
{
    ClipperLib::Clipper clip;
    clip.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths u;
    // The union gives outer outlines and holes opposite orientations, by which the loop below
    // drops the holes. An island inside a hole counts as an outer outline and is kept.
    clip.Execute(ClipperLib::ctUnion, u, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Paths out;
    for (ClipperLib::Path& p : u)
        if (ClipperLib::Orientation(p)) out.push_back(std::move(p));
    return out;
}

ClipperLib::Paths Grown(const ClipperLib::Paths& paths, double um)
{
    // The arc tolerance of 10 lets a rounded corner stray up to 10 um from the true arc. A
    // negative um shrinks the polygons.
    ClipperLib::ClipperOffset off(2.0, 10.0);
    off.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    off.Execute(out, um);
    return out;
}

}  // namespace

namespace {

// The support paths of the layers, widened by half (um) and filled.
ClipperLib::Paths SupportPaths(const CLayer* const* layers, int count, double half)
{
    ClipperLib::ClipperOffset lines(2.0, 10.0);
    ClipperLib::Paths areas;
    for (int k = 0; k < count; ++k) {
        // A null entry is skipped, so a caller may pass a pair with one layer absent.
        if (!layers[k]) continue;
        for (const Contour& c : layers[k]->m_Contours) {
            if (c.empty() || !(c.m_nContourFlag & CONTOUR_SUPPORT)) continue;
            // A path is closed when its last point repeats its first and no flag says otherwise.
            // It is then filled as an area; any other is widened as a line with round ends.
            const bool closed = c.size() >= 3 && c.front() == c.back() && !(c.m_nContourFlag & CONTOUR_UNCLOSED);
            if (closed) areas.push_back(PathOf(c));
            else lines.AddPath(PathOf(c), ClipperLib::jtRound, ClipperLib::etOpenRound);
        }
    }
    ClipperLib::Paths all;
    lines.Execute(all, half);
    // Holes go before the growth, so a support ring covers its whole inside. The pieces may still
    // overlap; both callers unite them through Outers.
    for (ClipperLib::Path& p : Grown(Outers(areas), half)) all.push_back(std::move(p));
    return all;
}

CLayer LayerOf(const ClipperLib::Paths& paths, double height)
{
    CLayer out;
    out.m_dHeight = height;
    for (const ClipperLib::Path& p : paths) {
        if (p.size() < 3) continue;
        Contour c;
        for (const ClipperLib::IntPoint& q : p) c.push_back(_Point2<long long>(q.X, q.Y));
        // Repeats the first point at the end, the form by which SupportPaths recognises a closed
        // contour.
        c.push_back(c.front());
        out.m_Contours.push_back(std::move(c));
    }
    return out;
}

}  // namespace

// Outlines are in micrometres, the parameters in mm: supWidth 0.4 widens a path by 200 to each
// side. With gap 1, parts 1.5 mm apart meet when each grows by 1 mm, and shrinking by the same
// amount brings the outer edge back while the bridge between them stays.
CLayer BrimOutlineWithSupport(const CLayer& pre, const CLayer* layers[2], double supWidth, double gap)
{
    ClipperLib::Paths all = SupportPaths(layers, 2, supWidth * 1000 / 2);
    for (const Contour& c : pre.m_Contours)
        if (c.size() >= 3) all.push_back(PathOf(c));
    // Closed: grown by the gap and shrunk back, holes dropped before and
    // after.
    return LayerOf(Outers(Grown(Grown(Outers(all), gap * 1000), -gap * 1000)), pre.m_dHeight);
}

CLayer SupportFootprint(const CLayer& layer, double supWidth)
{
    const CLayer* layers[1] = {&layer};
    return LayerOf(Outers(SupportPaths(layers, 1, supWidth * 1000 / 2)), layer.m_dHeight);
}
