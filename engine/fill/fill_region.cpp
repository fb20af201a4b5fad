// Region filling in the seven fill modes, and the hatch angle of a layer.
//
// FillRegion works in a "hatch frame": the hatch region is rotated by the
// hatch angle and shifted across the rows by the hatch offset, the lines are
// generated there (rows along the x axis, on a grid anchored at the origin),
// and the paths are moved back. So the same angle and offset give the same
// rows in every region and on every layer.
#include "fill/FillRegion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fill/CPatternFill.h"
#include "fill/Filler.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

using Pt = _Point2<long long>;

constexpr double kPi = 3.14159265358979323846;

// Largest shift across the rows (um). Larger offsets only move the rows by
// whole periods again; the bound keeps the shifted coordinates far inside
// the range of the polygon library.
constexpr double kMaxShift = 1e15;

// Truncation toward zero of a value known to be finite and in range.
long long Trunc(double v) { return static_cast<long long>(v); }

// Shift of the rows (um) for a hatch offset in mm: 1000 * offset truncated,
// bounded to +-kMaxShift.
long long ShiftOf(double offsetMm)
{
    const double v = offsetMm * 1000.0;
    if (v > kMaxShift) return Trunc(kMaxShift);
    if (v < -kMaxShift) return -Trunc(kMaxShift);
    return Trunc(v);
}

// Rotates every point by deg degrees about the origin, each coordinate
// truncated to whole micrometres, then adds dy to every y. Cached boxes are
// marked stale.
void RotateThenShift(CLayer& layer, double deg, long long dy)
{
    const double a = deg * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (Contour& k : layer.m_Contours) {
        for (Pt& p : k) {
            const double x = double(p.x), y = double(p.y);
            p = Pt(Trunc(x * c - y * s), Trunc(x * s + y * c) + dy);
        }
        k.m_Box.Reset();
    }
}

// Adds dy to every y, then rotates every point by deg degrees (truncated).
void ShiftThenRotate(CLayer& layer, long long dy, double deg)
{
    const double a = deg * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (Contour& k : layer.m_Contours) {
        for (Pt& p : k) {
            const double x = double(p.x), y = double(p.y + dy);
            p = Pt(Trunc(x * c - y * s), Trunc(x * s + y * c));
        }
        k.m_Box.Reset();
    }
}

void Mark(CLayer& layer, int id, int flag)
{
    for (Contour& k : layer.m_Contours) {
        k.m_nContourID = id;
        k.m_nContourFlag = flag;
    }
}

// Offset of src by d mm (negative shrinks) into dst with the fill routine's
// fixed options: result cleared, tolerance tol, no hole correction.
int OffsetInto(const CLayer& src, CLayer& dst, double d, double tol)
{
    return src.Offset(dst, d, true, tol, HoleShrinkParam{0.0, 1.0, 0.0, 0.0});
}

_BoundBox2 PointBox(const CLayer& layer)
{
    _BoundBox2 box;
    for (const Contour& k : layer.m_Contours)
        for (const Pt& p : k) box.Add(p);
    return box;
}

// Largest number of rings s apart (um) that fit into the region: a ring
// lies at least its inset away from every outline, so no ring can be deeper
// than half the smaller side of the region's box.
long long MaxRings(const CLayer& region, double firstInset, double s)
{
    const _BoundBox2 box = PointBox(region);
    if (box.IsEmpty()) return 0;
    const double half = 0.5 * double(std::min(box.max.x - box.min.x, box.max.y - box.min.y));
    const double depth = half + std::max(0.0, -firstInset * 1000.0);
    return Trunc(std::min(depth / (s * 1000.0), 1e9)) + 2;
}

void Report(const char* what)
{
    std::printf("FillRegion() Error: -1   %s\n", what);
}

// Concentric rings, outermost first.
void FillConcentric(const CLayer& region, CLayer& result, const FillParam& param, int32_t flag)
{
    const double first = param.bNoInset ? 0.01 : param.dPathWidth / 2.0;
    const double s = param.dHatchSpace;
    const double tol = param.dChordErr;
    const long long maxRings = MaxRings(region, first, s);

    CLayer ring;
    int r = OffsetInto(region, ring, -first, tol);
    for (long long k = 0; r != 0 && k < maxRings; ++k) {
        Mark(ring, param.nEntityID, flag);
        result.MergeLayer(ring, -1);
        r = ring.Offset(ring, -s, true, tol, HoleShrinkParam{0.0, 1.0, 0.0, 0.0});
    }
}

}  // namespace

int FillRegion(const CLayer& region, CLayer& result, const FillParam& param, int32_t flag)
{
    // Settings reach these fields from edited configurations: values that no
    // geometry can be made of are reported, not filled.
    const double values[] = {param.dTurnOverlap, param.dPathWidth,   param.dHatchSpace,
                             param.dHatchOffset, param.dAngle,       param.dChordErr,
                             param.dMinHatchLen};
    bool finite = std::all_of(std::begin(values), std::end(values),
                              [](double v) { return std::isfinite(v); });
    if (param.nFillMode == FM_Cross && !std::isfinite(param.dAngleInc)) finite = false;
    if (!finite) {
        Report("A fill parameter is not a finite number!");
        return 1;
    }

    // A setting can put a value below INT_MIN into a field (an angle of -3e9
    // degrees): reported, not filled. INT_MIN itself marks an unset field,
    // a fault of the caller.
    if (std::any_of(std::begin(values), std::end(values), [](double v) { return v < INT_MIN; }) ||
        (param.nFillMode == FM_Cross && param.dAngleInc < INT_MIN)) {
        Report("A fill parameter is below -2147483648!");
        return 1;
    }
    ORV_ASSERT(param.nEntityID > INT_MIN);
    ORV_ASSERT(param.dTurnOverlap > INT_MIN);
    ORV_ASSERT(param.dPathWidth > INT_MIN);
    ORV_ASSERT(param.dHatchSpace > INT_MIN);
    ORV_ASSERT(param.dHatchOffset > INT_MIN);
    ORV_ASSERT(param.dAngle > INT_MIN);
    ORV_ASSERT(param.dChordErr > INT_MIN);
    ORV_ASSERT(param.dMinHatchLen > INT_MIN);
    if (param.nFillMode == FM_Cross)
        ORV_ASSERT(param.dAngleInc > INT_MIN && "Not set angle inc for Cross fill mode");

    const double w = param.dPathWidth, s = param.dHatchSpace, o = param.dTurnOverlap;
    const double c = param.dChordErr;
    const bool spaceOk = s >= 0.001;   // at least one micrometre

    if (param.nFillMode == FM_Concentric) {
        if (!spaceOk) {
            Report("The hatch space must be positive!");
            return 1;
        }
        FillConcentric(region, result, param, flag);
        return 1;
    }

    // Hatch region, after the border loop when one is asked for.
    CLayer hatch;
    if (param.bWithBorder) {
        CLayer border;
        if (param.bNoInset)
            border = region;
        else
            OffsetInto(region, border, -w / 2.0, c);
        Mark(border, param.nEntityID, flag);
        result.MergeLayer(border, -1);
        OffsetInto(border, hatch, -(1.0 - o) * w, c);
    } else if (param.bNoInset) {
        hatch = region;
    } else {
        OffsetInto(region, hatch, -(0.5 - o) * w, c);
    }
    if (hatch.m_Contours.empty()) return 1;
    if (!spaceOk) {
        Report("The hatch space must be positive!");
        return 1;
    }

    const long long shift = ShiftOf(param.dHatchOffset);
    RotateThenShift(hatch, param.dAngle, -shift);

    CLayer paths;
    paths.m_dHeight = result.m_dHeight;
    const double m = std::max(2.0 * w, 1.2 * s);   // cell of the 2D/3D patterns
    switch (param.nFillMode) {
    case FM_ZigZag: {
        Filler filler;
        filler.GenAllContours(hatch, s, param.dMinHatchLen);
        filler.FindHatchPath(paths);
        break;
    }
    case FM_Line:
    case FM_Cross:
    case FM_Hexagon:
    case FM_Gyroid:
    case FM_3DHoneycomb: {
        const _BoundBox2 box = PointBox(hatch);
        if (box.IsEmpty()) break;
        CPatternFill pattern;
        bool link = true;
        if (param.nFillMode == FM_Line) {
            pattern.GenCrossLines(s, 0.0, 0.0, box);
            link = false;
        } else if (param.nFillMode == FM_Cross) {
            const double size = std::max(3.0 * w, 2.0 * s);
            pattern.GenCrossLines(size, param.dAngleInc, 0.4 * size, box);
        } else if (param.nFillMode == FM_Hexagon) {
            pattern.GenHexagonLines(m, w, box);
        } else if (param.nFillMode == FM_Gyroid) {
            pattern.GenGroidLines(m, box, result.m_dHeight);
        } else {
            pattern.Gen3DHoneycombLines(m, 0.5, box, result.m_dHeight);
        }
        if (pattern.m_Contours.empty()) break;
        Filler filler;
        filler.GenFillPath(paths, hatch, pattern, link);
        break;
    }
    default:
        break;   // unknown modes fill nothing
    }

    if (!paths.m_Contours.empty()) {
        ShiftThenRotate(paths, shift, -param.dAngle);
        Mark(paths, param.nEntityID, flag | CONTOUR_HATCH);
        result.MergeLayer(paths, -1);
    }
    return 1;
}

namespace {

// Decimal number filling the whole piece apart from surrounding blanks.
bool ParseAngle(const std::string& piece, double& out)
{
    std::size_t b = 0, e = piece.size();
    while (b < e && (piece[b] == ' ' || piece[b] == '\t')) ++b;
    while (e > b && (piece[e - 1] == ' ' || piece[e - 1] == '\t')) --e;
    if (b < e && piece[b] == '+') ++b;
    if (b >= e) return false;
    double v = 0;
    const auto res = std::from_chars(piece.data() + b, piece.data() + e, v);
    if (res.ec != std::errc() || res.ptr != piece.data() + e || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

double GetHatchAngle(const ParamTree& tree, int32_t nLayer, FillMode mode)
{
    const std::string text = GetSetting(tree, kCustomAngle);
    std::vector<double> angles;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            double v = 0;
            if (!ParseAngle(text.substr(start, end - start), v)) break;
            angles.push_back(v);
        }
        start = end + 1;
    }
    if (!angles.empty()) {
        const long long k = static_cast<long long>(angles.size());
        const long long i = ((static_cast<long long>(nLayer) % k) + k) % k;
        return angles[std::size_t(i)];
    }

    long long inc = 0;
    switch (mode) {
    case FM_Cross: inc = 0; break;
    case FM_Hexagon: inc = 60; break;
    case FM_Gyroid: inc = 0; break;
    case FM_3DHoneycomb: inc = 90; break;
    default: inc = GetSetting(tree, kAngleIncrease); break;
    }
    return GetSetting(tree, kFillHatchAngle) + double(static_cast<long long>(nLayer) * inc);
}
