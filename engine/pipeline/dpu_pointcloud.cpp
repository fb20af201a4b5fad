// Point clouds (silhouette and ring profiles of the model's slices) and the
// slices of the infill pattern mesh.
#include <cmath>
#include <iostream>

#include "fill/Filler.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "slice/slicer.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Most rays of a ring profile (a step of 0.0001 degrees).
constexpr double kMaxRays = 3600000.0;
// Most heights of a pattern block.
constexpr double kMaxHatchHeights = 1000000.0;

// Angle of p seen from c in [0, 2 pi).
double AngleOf(const _Point2<long long>& p, const _Point2<long long>& c)
{
    // The arc tangent lies in [-pi, pi], so negative angles are moved up a full turn. A tiny
    // negative one can round to exactly 2 pi there, and the last check brings it back to 0. A
    // point at c itself gets 0.
    double a = std::atan2(double(p.y - c.y), double(p.x - c.x));
    if (a < 0) a += 2 * kPi;
    if (a >= 2 * kPi) a -= 2 * kPi;
    return a;
}

// Sign of the turn a -> b -> p.
int Orientation(const _Point2<long long>& a, const _Point2<long long>& b, const _Point2<long long>& p)
{
    // The products are formed in doubles, since two large coordinate differences could overflow
    // 64-bit integers.
    const double v = double(b.x - a.x) * double(p.y - a.y) - double(b.y - a.y) * double(p.x - a.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Whether segments ab and pq share a point.
bool SegmentsCross(const _Point2<long long>& a, const _Point2<long long>& b,
                   const _Point2<long long>& p, const _Point2<long long>& q)
{
    const int o1 = Orientation(a, b, p), o2 = Orientation(a, b, q);
    const int o3 = Orientation(p, q, a), o4 = Orientation(p, q, b);
    // A positive product means both ends of one segment lie strictly on the same side of the
    // other. An end that only touches gives 0 and counts as sharing a point.
    if (o1 * o2 > 0 || o3 * o4 > 0) return false;
    if (o1 == 0 && o2 == 0) {
        // Collinear: they share a point when their ranges overlap.
        auto within = [](long long v, long long e0, long long e1) {
            return v >= std::min(e0, e1) && v <= std::max(e0, e1);
        };
        // Three ends are enough: if neither p nor q lies within ab, an overlap is only possible
        // with ab wholly inside pq, and then a is inside too.
        return (within(p.x, a.x, b.x) && within(p.y, a.y, b.y)) ||
               (within(q.x, a.x, b.x) && within(q.y, a.y, b.y)) ||
               (within(a.x, p.x, q.x) && within(a.y, p.y, q.y));
    }
    return true;
}

double Distance(const _Point2<long long>& a, const _Point2<long long>& b)
{
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

}  // namespace

int DPU::BuildPointCloud(double spacing, double x0)
{
    if (!m_Mesh) {
        std::cout << "BuildPointCloud() Error:-1   The parameters or entities are not set!\n";
        return DPU_ERR_NOT_SET;
    }
    // The order matters: old layer data is cleared before slicing, and _PointCloud reads the
    // sliced layers, so it has to come last.
    ResetLayerData();
    SliceModel();
    ReverseSubtractMeshes(false);
    return _PointCloud(spacing, x0);
}

int DPU::BuildRingPointCloud(double step, double cx, double cy, double r0)
{
    if (!m_Mesh) {
        std::cout << "BuildRingPointCloud() Error:-1   The parameters or entities are not set!\n";
        return DPU_ERR_NOT_SET;
    }
    ResetLayerData();
    SliceModel();
    ReverseSubtractMeshes(false);
    return _RingPointCloud(step, cx, cy, r0);
}

int DPU::_PointCloud(double spacing, double x0)
{
    const CLayers& sliced = LayerSet(LMN_Sliced);
    CLayers& scan = LayerSet(LMN_ScanPath);
    // Layer n of the slices is written to layer n of the scan set, which must therefore be at
    // least as long.
    ORV_ASSERT(scan.size() >= sliced.size());
    for (size_t n = 0; n < sliced.size(); ++n) {
        scan[n].m_dHeight = sliced[n].m_dHeight;
        Filler filler;
        filler.GenAllContours(sliced[n], spacing, 0.01);
        filler.FindMaxXCoutour(scan[n], x0);
    }
    return 0;
}

// For each layer, finds the largest distance from the centre to the contours along evenly spaced
// rays. The result is one contour whose points hold radius and angle instead of x and y. r0 is the
// least radius, used unscaled in contour units.
int DPU::_RingPointCloud(double step, double cx, double cy, double r0)
{
    // Written as a negation so that a NaN step fails too. The limit of 9e18 keeps the scaled
    // centre within long long, where the casts below are defined.
    if (!(step > 0) || 360.0 / step > kMaxRays || !std::isfinite(cx * 1000) ||
        !std::isfinite(cy * 1000) || std::fabs(cx * 1000) > 9e18 || std::fabs(cy * 1000) > 9e18 ||
        !std::isfinite(r0)) {
        std::cout << "_RingPointCloud() Error:-1   Invalid angle step, centre or radius!\n";
        return -1;
    }
    const _Point2<long long> C((long long)(cx * 1000), (long long)(cy * 1000));

    const double s = step * kPi / 180;
    std::vector<double> theta;
    theta.reserve(size_t(360 / step) + 1);
    // Rays sit in the middle of their steps: a step of 90 degrees gives 45, 135, 225 and 315.
    for (double t = 0.5 * s; t < 2 * kPi; t += s) theta.push_back(t);
    const size_t N = theta.size();
    // The first ray whose angle exceeds a; 0 when none does.
    auto rayIndex = [&](double a) {
        // With a step of 90 degrees, 20 gives ray 0 (45), 50 gives ray 1 (135), and 350 passes the
        // last ray and wraps to 0.
        size_t k = size_t(a / s);
        if (k < N && a >= theta[k]) ++k;
        return k >= N ? size_t(0) : k;
    };
    std::vector<_Point2<long long>> rayEnds(N);
    for (size_t k = 0; k < N; ++k)
        rayEnds[k] = _Point2<long long>(C.x + (long long)(100000 * std::cos(theta[k])),
                                        C.y + (long long)(100000 * std::sin(theta[k])));

    const CLayers& sliced = LayerSet(LMN_Sliced);
    CLayers& scan = LayerSet(LMN_ScanPath);
    ORV_ASSERT(scan.size() >= sliced.size());
    std::vector<double> radius(N);
    for (size_t n = 0; n < sliced.size(); ++n) {
        // The buffer is shared by all layers, so it is reset for each; a ray that meets no contour
        // keeps r0.
        std::fill(radius.begin(), radius.end(), r0);
        for (const Contour& ct : sliced[n].m_Contours) {
            if (ct.empty()) continue;
            // Starting at the first point makes the first pass an edge of no length, which touches
            // no ray. The closing edge is seen only if the contour repeats its first point at the
            // end.
            _Point2<long long> Q = ct.front();
            double aQ = AngleOf(Q, C);
            size_t kQ = rayIndex(aQ);
            for (const _Point2<long long>& P : ct) {
                const double aP = AngleOf(P, C);
                const size_t kP = rayIndex(aP);
                // The turn from Q to P, taken counter-clockwise: from 350 to 10 degrees it is -340
                // + 360 = 20. Edges turning half a circle or more this way, which includes those
                // running clockwise, are skipped.
                double forward = aP - aQ;
                if (forward < 0) forward += 2 * kPi;
                if (forward < kPi && kQ != kP) {
                    // Visits the rays between the two angles, wrapping past the last. With a step
                    // of 90 degrees, an edge from 300 to 60 covers rays 3 and 0.
                    for (size_t k = kQ; k != kP; k = (k + 1 == N ? 0 : k + 1)) {
                        // The edge's end point stands in when no crossing is found, for instance
                        // when the edge lies beyond the ray's length of 100000 units.
                        _Point2<long long> hit = P;
                        _Point2<long long> cross;
                        if (SegmentsCross(C, rayEnds[k], Q, P) &&
                            LineIntersect(C, rayEnds[k], Q, P, cross))
                            hit = cross;
                        radius[k] = std::max(radius[k], Distance(hit, C));
                    }
                }
                Q = P;
                aQ = aP;
                kQ = kP;
            }
        }

        Contour ring;
        ring.reserve(N);
        for (size_t k = 0; k < N; ++k) {
            // The long factor is 1 / pi, so the angle is stored in thousandths of a degree, with
            // the fraction dropped by the cast.
            const double deg = theta[k] * 180 * 0.3183098861837907 * 1000;
            const double r = radius[k];
            // A radius too large for long long, possible through a huge r0, is written as 0.
            ring.emplace_back((long long)(std::fabs(r) < 9e18 ? r : 0), (long long)deg);
        }
        scan[n].m_dHeight = sliced[n].m_dHeight;
        scan[n].m_Contours.push_back(std::move(ring));
    }
    return 0;
}

// Cuts a block of the given size, centred on the mesh's bounding box, into slices and appends them
// to out; layers already there are kept.
int DPU::SliceHatchMesh(CMesh& mesh, CLayers& out, double size, double step)
{
    if (mesh.Facets().empty()) {
        std::cout << "SliceHatchMesh() Error:-1   load gyroid mesh before slice\n";
        return -1;
    }
    if (!(step > 0) || !std::isfinite(size) || size / step > kMaxHatchHeights) {
        std::cout << "SliceHatchMesh() Error:-1   Invalid block size or step!\n";
        return -1;
    }
    if (!mesh.IsTopological()) mesh.BuildTopology();
    const _BoundBox3 box = mesh.CalcBoundBox();
    const double m = (box.min.z + box.max.z) / 2;

    CSlicer slicer({0.02, 0.02, 0.0});
    slicer.m_dMaxGap = 0.01;
    slicer.m_SliceMeshes.push_back(&mesh);
    // Heights run from the block's bottom up to, but not including, its top: size 1, step 0.25 and
    // middle 0 give -0.5, -0.25, 0 and 0.25. The bottom height is inserted before the test, so
    // there is at least one.
    for (double h = m - size / 2;; h += step) {
        slicer.m_SliceHeights.insert(h);
        if (!(m + size / 2 > h + step)) break;
    }
    slicer.ExecSlice();

    const double mx = (box.min.x + box.max.x) / 2, my = (box.min.y + box.max.y) / 2;
    const long long x0 = std::llround((mx - size / 2) * 1000), x1 = std::llround((mx + size / 2) * 1000);
    const long long y0 = std::llround((my - size / 2) * 1000), y1 = std::llround((my + size / 2) * 1000);
    CLayer square;
    Contour sq;
    // The corners run counter-clockwise for a positive size, which gives the winding that the
    // positive fill rule counts as inside.
    sq.push_back(_Point2<long long>(x0, y0));
    sq.push_back(_Point2<long long>(x1, y0));
    sq.push_back(_Point2<long long>(x1, y1));
    sq.push_back(_Point2<long long>(x0, y1));
    sq.push_back(_Point2<long long>(x0, y0));
    square.m_Contours.push_back(std::move(sq));

    out.reserve(out.size() + slicer.m_SliceLayers.size());
    for (CLayer& layer : slicer.m_SliceLayers) {
        // The mark has to be set before Clip reads the contours.
        for (Contour& ct : layer.m_Contours) ct.m_nContourFlag |= CONTOUR_CLIP_OPEN;
        out.emplace_back();
        out.back().Clip(layer, square, ClipperLib::ctIntersection, ClipperLib::pftPositive);
        // The height comes from the slice, since the square's own was never set.
        out.back().m_dHeight = layer.m_dHeight;
    }
    return 0;
}
