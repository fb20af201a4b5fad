/*
 * Builds line patterns that cover a bounding box and stores them as polylines in m_Contours:
 * parallel lines in several directions, a hexagon grid, and slices at height z of a gyroid and of
 * a 3D honeycomb. Sizes come in as doubles and are multiplied by 1000 to reach the whole units of
 * the box. Each generator refuses bad sizes with -1, returns 0 for an empty box, and estimates its
 * points before it reserves room for them. GenHexagonLines clears m_Contours first, while the
 * others append. Nothing is clipped to the box, so lines reach past its edges.
 */
#include "fill/CPatternFill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/orvassert.h"

namespace {

using Pt = _Point2<long long>;

constexpr double kPi = 3.14159265358979323846;

// A pattern that would need more points than this is refused: it can only
// come from a cell or spacing far below any printable size.
constexpr double kMaxPatternPoints = 64.0 * 1024 * 1024;

// Rounds half away from zero to a 32-bit integer (saturating).
long long R(double v) {
    double r = v > 0 ? v + 0.5 : v - 0.5;
    // The negated test also catches NaN, which becomes -2147483648 and so fails the generators'
    // tests for a period below 1.
    if (!(r > -2147483648.0)) return -2147483647LL - 1;
    if (!(r < 2147483647.0)) return 2147483647LL;
    return (long long)(int)r;
}

// Rounds half away from zero to a whole number (kept in double).
double Rd(double v) { return v > 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); }

// Truncates toward zero to a 64-bit integer (saturating).
long long T(double v) {
    // Casting a double that does not fit is undefined, so the value is limited first; NaN gives 0.
    if (!(v > -9.0e18)) return v != v ? 0 : -9000000000000000000LL;
    if (!(v < 9.0e18)) return 9000000000000000000LL;
    return (long long)v;
}

// Floor and ceiling of a / b for b > 0.
long long FloorDiv(long long a, long long b) {
    // Division truncates toward zero, so only a negative a with a remainder needs the step down:
    // -7 / 4 gives -1, corrected to -2.
    long long q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    return q;
}
long long CeilDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b) != 0 && a > 0) ++q;
    return q;
}

// Turns p about the origin by the angle with cosine c and sine s. Both results are cut toward
// zero, so turning there and back can be off by a unit or so.
Pt Rotate(const Pt& p, double c, double s) {
    return Pt(T(c * double(p.x) - s * double(p.y)), T(double(p.x) * s + double(p.y) * c));
}

void Refuse(const char* func, const char* what) {
    std::printf("CPatternFill::%s() Error: -1   %s\n", func, what);
}

}  // namespace

CPatternFill::CPatternFill() = default;
CPatternFill::~CPatternFill() = default;

// For each direction the box is turned, level lines are laid across the bounds of the turned box,
// and the lines are turned back. A step of 60 gives the directions 0, 60 and 120 degrees.
int CPatternFill::GenCrossLines(double size, double step, double offsetStep, _BoundBox2 box) {
    if (!(size > 0) || !(size < 1e9)) {
        Refuse("GenCrossLines", "The line spacing must be positive!");
        return -1;
    }
    // 1234 is past the loop's end, so a step below 1, or NaN, gives the single direction 0.
    if (!(step >= 1)) step = 1234;
    const long long s = R(size * 1000);
    // A positive size can still round to 0, as 0.0004 does, and s is a divisor below.
    if (s < 1) {
        Refuse("GenCrossLines", "The line spacing must be positive!");
        return -1;
    }
    if (box.IsEmpty()) return 0;
    const Pt corners[4] = {Pt(box.min.x, box.min.y), Pt(box.max.x, box.min.y),
                           Pt(box.max.x, box.max.y), Pt(box.min.x, box.max.y)};
    double a = 0;
    // Ends short of 180, which would repeat direction 0, so that rounding in the sum cannot let it
    // in.
    for (double theta = 0; theta < 179.9; theta += step) {
        const double rad = theta * kPi / 180.0;
        const double c = std::cos(rad), sn = std::sin(rad);
        _BoundBox2 rb;
        for (const Pt& p : corners) rb.Add(Rotate(p, c, sn));
        const long long x0 = rb.min.x, y0 = rb.min.y, x1 = rb.max.x, y1 = rb.max.y;
        const long long o = R(a * 1000);
        // Lies below y0 for either sign: the remainder is less than s, and the two extra rows make
        // up for that and for the truncated division. With y0 = 2500, s = 1000 and o = 300 the
        // first line is at 300.
        long long Y = (o % s) + (y0 / s - 2) * s;
        const long long estN = (y1 - Y) / s * 2 + 6;
        if (double(estN) > kMaxPatternPoints) {
            Refuse("GenCrossLines", "The pattern would hold too many points!");
            return -1;
        }
        Contour lines;
        lines.reserve(std::size_t(estN));
        // Every other line runs backwards, so that the end of one lies beside the start of the
        // next and the whole direction is one zigzag polyline.
        bool odd = true;
        for (; Y <= y1; Y += s, odd = !odd) {
            if (odd) {
                lines.emplace_back(x0, Y);
                lines.emplace_back(x1, Y);
            } else {
                lines.emplace_back(x1, Y);
                lines.emplace_back(x0, Y);
            }
        }
        ORV_ASSERT(lines.size() <= std::size_t(estN) && "the estimate lines is too small");
        for (Pt& p : lines) p = Rotate(p, std::cos(-rad), std::sin(-rad));
        m_Contours.push_back(std::move(lines));
        a += offsetStep;
    }
    return 0;
}

int CPatternFill::GenHexagonLines(double s, double w, _BoundBox2 box) {
    m_Contours.clear();
    // The divisor is half the root of 3: s is the distance from a cell's centre to its side, and L
    // is the length of that side. The grid repeats every 3 * L in x and every 2 * s in y.
    const double L = s / 0.8660254037844386;
    const long long W3 = R(3 * L * 1000);
    const long long H2 = R(2 * s * 1000);
    if (!(s > 0) || !(w >= 0) || !(s < 1e6) || W3 < 1 || H2 < 1) {
        Refuse("GenHexagonLines", "The cell size must be positive!");
        return -1;
    }
    if (box.IsEmpty()) return 0;
    const long long nx = (box.max.x - box.min.x) / W3 + 6;
    const long long ny = (box.max.y - box.min.y) / H2 + 6;
    if (double(nx) * double(ny) * 8.0 > kMaxPatternPoints) {
        Refuse("GenHexagonLines", "The pattern would hold too many points!");
        return -1;
    }
    // The shift that centres the grid on the box is rounded to whole periods, so the cells stay on
    // the same lattice whatever the box, and the patterns of different boxes line up.
    const double cx =
        Rd((double(T((double(box.min.x) + double(box.max.x)) * 0.5)) -
            double(T(double(nx) * double(W3) * 0.5))) / double(W3));
    const double cy =
        Rd((double(T((double(box.min.y) + double(box.max.y)) * 0.5)) -
            double(T(double(ny) * double(H2) * 0.5))) / double(H2));

    m_Contours.reserve(std::size_t(2 * ny));
    // Half of w times the tangent of 30 degrees. Taking 2 * c off a slanted side's run matches the
    // loss of w from its rise, which keeps the side at 60 degrees.
    const long long c = R(w * 0.5 * 0.5773502691896256 * 1000);
    const long long hw = T(double(R(w * 1000)) * 0.5);
    const long long d = R((s - w) * 1000);
    const long long rL05 = R(500 * L), rL15 = R(1500 * L), rL20 = R(2000 * L);
    const long long xBase = T(double(2 * R(1000 * L)) + cx * double(W3));
    const long long yBase = T(double(R(1000 * s)) + cy * double(H2));
    // Each row gives two mirrored zigzags, A below and B above. Their facing flats at y2 and y3
    // are 2 * hw, about w, apart, and so are y4 and the next row's y1.
    for (long long j = 0; j < ny; ++j) {
        const long long y1 = yBase + j * H2 + hw;
        const long long y2 = y1 + d;
        const long long y3 = y2 + 2 * hw;
        const long long y4 = y3 + d;
        Contour A, B;
        A.reserve(std::size_t(4 * nx));
        B.reserve(std::size_t(4 * nx));
        for (long long i = 0; i < nx; ++i) {
            const long long x0 = xBase + c + i * W3;
            A.emplace_back(x0, y2);
            A.emplace_back(x0 + rL05 - 2 * c, y1);
            A.emplace_back(x0 + rL15, y1);
            A.emplace_back(x0 + rL20 - 2 * c, y2);
            B.emplace_back(x0, y3);
            B.emplace_back(x0 + rL05 - 2 * c, y4);
            B.emplace_back(x0 + rL15, y4);
            B.emplace_back(x0 + rL20 - 2 * c, y3);
        }
        m_Contours.push_back(std::move(A));
        m_Contours.push_back(std::move(B));
    }
    return 0;
}

// Draws the curve sin x cos z + sin y cos x + sin z cos y = 0 at a fixed z, with coordinates
// scaled so that 2 * a is one full turn. One period is computed, repeated into two long strips,
// and the strips are then copied across the box.
int CPatternFill::GenGroidLines(double a, _BoundBox2 box, double z) {
    const long long D = 2 * R(1000 * a);
    if (!(a > 0) || !(a < 1e6) || D < 1 || !std::isfinite(z)) {
        Refuse("GenGroidLines", "The period must be positive!");
        return -1;
    }
    if (box.IsEmpty()) return 0;
    const double l = a / kPi;
    const double Z = z / l;
    const double sinZ = std::sin(Z), cosZ = std::cos(Z);
    // Chooses which coordinate to solve for by the larger of sine and cosine. That keeps Rr at
    // about 0.7 or more, so nothing is divided by zero, and holds the asin arguments within -1 to
    // 1 apart from rounding.
    const bool inX = std::fabs(cosZ) < std::fabs(sinZ);

    // One period of the level curve, in milliradians, then in micrometres.
    std::vector<Pt> c1, c2;
    c1.reserve(40);
    c2.reserve(40);
    // Steps of 10 degrees give 36 points; the point at 360 degrees is the first one of the next
    // copy. Rounding in the sum may let in one more, for which the reserve of 40 has room.
    for (double t = 0; t < 2 * kPi; t += 0.17453292519943295) {
        if (inX) {
            const double th = t + (sinZ < 0 ? kPi : 0.0);
            const double Rr = std::sqrt(std::cos(th) * std::cos(th) + sinZ * sinZ);
            const double u = std::asin(-std::sin(th) * cosZ / Rr) + std::asin(std::cos(th) / Rr) -
                             kPi / 2;
            const double v = std::asin(std::sin(th) * cosZ / Rr) + std::asin(std::cos(th) / Rr) +
                             kPi / 2;
            c1.emplace_back(R(1000 * t), R(1000 * u));
            c2.emplace_back(R(1000 * t), R(1000 * v));
        } else {
            const double th = t + (cosZ < 0 ? 2 * kPi : kPi);
            const double Rr = std::sqrt(std::sin(th) * std::sin(th) + cosZ * cosZ);
            const double u = std::asin(std::cos(th) * sinZ / Rr) + std::asin(std::sin(th) / Rr);
            const double v = std::asin(-std::cos(th) * sinZ / Rr) + std::asin(std::sin(th) / Rr) + kPi;
            c1.emplace_back(R(1000 * u), R(1000 * t));
            c2.emplace_back(R(1000 * v), R(1000 * t));
        }
    }
    // With a = 5, l is about 1.59, so a full turn of 6283 milliradians becomes about 10000, which
    // is D.
    for (Pt& p : c1) p = Pt(T(double(p.x) * l), T(double(p.y) * l));
    for (Pt& p : c2) p = Pt(T(double(p.x) * l), T(double(p.y) * l));

    long long i0 = box.min.x / D - 1;
    // Division truncates toward zero, so a negative edge needs one more period: min.x = -1500 with
    // D = 1000 gives -3, not -2.
    if (box.min.x < 0) --i0;
    long long j0 = box.min.y / D - 1;
    if (box.min.y < 0) --j0;

    // Strip: copies of one curve along the curve's own axis; then one pair
    // of strips per period across it.
    const long long alongMax = inX ? box.max.x : box.max.y;
    const long long acrossMax = inX ? box.max.y : box.max.x;
    const long long alongStart = inX ? i0 : j0;
    const long long acrossStart = inX ? j0 : i0;
    const double copies = double(alongMax + D - alongStart * D) / double(D) + 1;
    const double strips = double(acrossMax + D - acrossStart * D) / double(D) + 1;
    // Compared in double and before the reserves, so that a tiny period is refused rather than
    // asking for huge memory.
    if (copies * strips * 2.0 * double(c1.size()) > kMaxPatternPoints) {
        Refuse("GenGroidLines", "The pattern would hold too many points!");
        return -1;
    }
    Contour stripA, stripB;
    stripA.reserve(std::size_t(copies) * c1.size());
    stripB.reserve(std::size_t(copies) * c2.size());
    // The copies follow one another along the strip, so the end of one period joins the start of
    // the next in a single polyline.
    for (long long k = alongStart; k * D < alongMax + D; ++k) {
        const Pt shift = inX ? Pt(k * D, 0) : Pt(0, k * D);
        for (const Pt& p : c1) stripA.push_back(p + shift);
        for (const Pt& p : c2) stripB.push_back(p + shift);
    }
    for (long long k = acrossStart; k * D < acrossMax + D; ++k) {
        const Pt shift = inX ? Pt(0, k * D) : Pt(k * D, 0);
        Contour a1 = stripA, b1 = stripB;
        for (Pt& p : a1) p += shift;
        for (Pt& p : b1) p += shift;
        m_Contours.push_back(std::move(a1));
        m_Contours.push_back(std::move(b1));
    }
    return 0;
}

// Each line is a row of flats joined by 45 degree slants. Their swing K changes with z, from one
// side through straight lines to the other and back, and repeats every 1.33 * a of height.
int CPatternFill::Gen3DHoneycombLines(double a, double q, _BoundBox2 box, double z) {
    const long long P = R(2000 * a);
    if (!(a > 0) || !(a < 1e6) || P < 1 || !std::isfinite(z) || !std::isfinite(q)) {
        Refuse("Gen3DHoneycombLines", "The cell size must be positive!");
        return -1;
    }
    const double r = z / (1.33 * a);
    const double k0 = r - std::floor(r);
    ORV_ASSERT(k0 >= 0);
    q = std::min(0.9, std::max(0.1, q));
    // With q at 0.1 or more, k stays within 0.225 either way, which the assertion below relies on.
    // At q = 0.5, k runs from -0.125 at k0 = 0 to 0.125 at k0 = 0.5.
    const double k = (std::min(k0, 1 - k0) - 0.25) * (1 - q);
    ORV_ASSERT(std::fabs(k) < 0.25);
    if (box.IsEmpty()) return 0;

    const long long A = R(1000 * a);
    const long long Q = P / 4;
    const long long K = T(k * double(P));
    const long long absK = K < 0 ? -K : K;
    // Rounded outward with a period to spare on each side; j1 and i1 are themselves not drawn.
    const long long j0 = FloorDiv(box.min.y, P) - 1, j1 = CeilDiv(box.max.y, P) + 2;
    const long long i0 = FloorDiv(box.min.x, P) - 1, i1 = CeilDiv(box.max.x, P) + 2;
    if (double(j1 - j0) * double(i1 - i0) * 8.0 > kMaxPatternPoints) {
        Refuse("Gen3DHoneycombLines", "The pattern would hold too many points!");
        return -1;
    }
    m_Contours.reserve(m_Contours.size() + std::size_t(2 * (j1 - j0)));
    for (long long j = j0; j < j1; ++j) {
        const long long Y = j * P - Q;
        Contour C1, C2;
        C1.reserve(std::size_t(4 * (i1 - i0)));
        C2.reserve(std::size_t(4 * (i1 - i0)));
        for (long long i = i0; i < i1; ++i) {
            const long long X = i * P;
            // For a = 10, K = 2500 and X = 0 the four x values are -2500, 2500, 7500 and 12500.
            // The slant from xb to xd runs 5000 across while y changes by 2 * K, also 5000.
            const long long xa = X - Q + absK;
            const long long xb = X + A - Q - absK;
            const long long xd = xa + A;
            const long long xc = X + 2 * A - Q - absK;
            C1.emplace_back(xa, Y + K);
            C1.emplace_back(xb, Y + K);
            C1.emplace_back(xd, Y - K);
            C1.emplace_back(xc, Y - K);
            // The second line lies A higher with the sign of K turned round, so the gap between
            // the two is by turns A - 2 * K and A + 2 * K.
            C2.emplace_back(xa, Y + A - K);
            C2.emplace_back(xb, Y + A - K);
            C2.emplace_back(xd, Y + A + K);
            C2.emplace_back(xc, Y + A + K);
        }
        m_Contours.push_back(std::move(C1));
        m_Contours.push_back(std::move(C2));
    }
    return 0;
}
