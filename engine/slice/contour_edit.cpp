// Contour editing: re-heading closed contours, cutting and splitting paths,
// blending one contour into another, polar unwrapping.
#include <algorithm>
#include <cmath>

#include "base/orvassert.h"
#include "slice/path.h"

namespace {

using Pt = _Point2<long long>;

constexpr double kPi = 3.14159265358979323846;

// p + (q - p) * t with each coordinate of the step truncated towards zero.
inline Pt Lerp(const Pt& p, const Pt& q, double t) {
    return {p.x + static_cast<long long>(double(q.x - p.x) * t),
            p.y + static_cast<long long>(double(q.y - p.y) * t)};
}

inline double Dist(const Pt& a, const Pt& b) { return (a - b).Length(); }

// Ray direction of an angle, scaled to integers.
inline Pt RayDirection(double angle) {
    // The factor keeps about six decimals of the direction after rounding; p plus this vector
    // serves as the second point of the ray's line.
    return {std::llround(std::cos(angle) * 1000000.0), std::llround(std::sin(angle) * 1000000.0)};
}

// First segment of c crossed by the ray from p along d: its index and the
// crossing point. False when the ray meets no segment.
bool FirstRayCrossing(const Contour& c, const Pt& p, const Pt& d, std::size_t& seg, Pt& out) {
    // First means first in point order, not nearest to p, so where the ray meets several segments
    // the head of the contour decides which one is given.
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const Pt& a = c[i];
        const Pt& b = c[i + 1];
        const double sa = double(d.x) * double(a.y - p.y) - double(d.y) * double(a.x - p.x);
        const double sb = double(d.x) * double(b.y - p.y) - double(d.y) * double(b.x - p.x);
        // sa and sb tell on which side of the ray's line the ends lie. Two ends on one side cannot
        // cross it, and a segment lying along the line is passed over; one that only touches it
        // with an end counts.
        if ((sa > 0 && sb > 0) || (sa < 0 && sb < 0) || (sa == 0 && sb == 0)) continue;
        const Pt e = b - a;
        const double den = double(d.x) * double(e.y) - double(d.y) * double(e.x);
        const double num = double(a.x - p.x) * double(e.y) - double(a.y - p.y) * double(e.x);
        if (den == 0 || num / den < 0) continue;  // behind the ray's start
        const bool bOK = LineIntersect(p, p + d, a, b, out);
        ORV_ASSERT(bOK && "the line must be intersect with ray!");
        seg = i;
        return true;
    }
    return false;
}

}  // namespace

// Makes vertex k the head of a closed contour: A B C A with k = 1 becomes B C A B. k must be below
// size() - 1, and the contour must be closed, since the last point is thrown away as a repeat.
void Contour::RotateClosedTo(std::size_t k) {
    // Points 0..m-1 are the distinct vertices, point m repeats point 0.
    pop_back();
    std::rotate(begin(), begin() + static_cast<std::ptrdiff_t>(k), end());
    push_back(front());
}

// Moves the start of a loop to the place dPos along segment nIdx. Closer than dMinDist to an end
// of the segment that vertex becomes the head, so no tiny segment arises; otherwise the new point
// is inserted and the contour grows by one. Open contours are refused unchanged.
bool Contour::AdjustHead(std::size_t nIdx, double dPos, double dMinDist) {
    if (!IsClosed()) return false;
    ORV_ASSERT(nIdx < (size() - 1));
    ORV_ASSERT(dPos >= 0.0 && dPos <= 1.0);
    const std::size_t m = size() - 1;
    const Pt pk = (*this)[nIdx];
    const Pt pk1 = (*this)[nIdx + 1];
    const Pt h = Lerp(pk, pk1, dPos);
    if (Dist(h, pk) < dMinDist) {
        if (nIdx != 0) RotateClosedTo(nIdx);
    } else if (Dist(h, pk1) < dMinDist) {
        // Point m repeats point 0, so for nIdx + 1 == m the wanted vertex is the head already.
        if (nIdx + 1 != m) RotateClosedTo(nIdx + 1);
    } else {
        // H, P_k+1 .. P_m-1, P_0 .. P_k, H
        std::vector<Pt> pts;
        pts.reserve(size() + 1);
        pts.push_back(h);
        pts.insert(pts.end(), begin() + static_cast<std::ptrdiff_t>(nIdx + 1),
                   begin() + static_cast<std::ptrdiff_t>(m));
        pts.insert(pts.end(), begin(), begin() + static_cast<std::ptrdiff_t>(nIdx + 1));
        pts.push_back(h);
        assign(pts.begin(), pts.end());
    }
    ORV_ASSERT(front() == back());
    return true;
}

bool Contour::AdjustHeadByNearestP(const Pt& p, double maxDist) {
    if (!IsClosed()) return false;
    // Dis2P2Line gives squared distances, so the limit is squared too. Only a segment strictly
    // nearer than maxDist counts; without one the contour stays as it is.
    double best = maxDist * maxDist;
    double bestT = 0;
    std::size_t bestSeg = 0;
    bool found = false;
    for (std::size_t i = 0; i + 1 < size(); ++i) {
        double t;
        const double d2 = Dis2P2Line(p, (*this)[i], (*this)[i + 1], t);
        if (d2 < best) {
            best = d2;
            bestT = t;
            bestSeg = i;
            found = true;
        }
    }
    if (!found) return false;
    // Points are whole um, so 0.1 snaps only when the new head falls exactly on a vertex, which
    // avoids a doubled point.
    return AdjustHead(bestSeg, bestT, 0.1);
}

// dist goes in as the search radius and comes out as the distance found. On false, dist, idx and t
// are left alone. Open contours work too, as only the segments between stored points are looked
// at.
bool Contour::FindNearestPoint(const Pt& p, double& dist, std::size_t& idx, double& t) const {
    double best = dist * dist;
    bool found = false;
    for (std::size_t i = 0; i + 1 < size(); ++i) {
        double ti;
        const double d2 = Dis2P2Line(p, (*this)[i], (*this)[i + 1], ti);
        if (d2 < best) {
            best = d2;
            idx = i;
            t = ti;
            found = true;
        }
    }
    if (found) dist = std::sqrt(best);
    return found;
}

// Takes cutDis um off the head or the tail and returns it, both parts sharing the cut point.
// (0,0), (100,0), (100,100) cut by 150 at the head: the first segment leaves 50, the cut falls on
// (100,50), the piece is (0,0), (100,0), (100,50) and the rest (100,50), (100,100). For 9 um or
// less the piece is empty and the contour unchanged.
Contour Contour::Cut(long long cutDis, bool bHead) {
    ORV_ASSERT(size() > 1);
    ORV_ASSERT(cutDis > 0);
    Contour piece;
    if (cutDis <= 9) return piece;
    // The tail case is the head case on the reversed contour.
    if (!bHead) std::reverse(begin(), end());
    const std::size_t n = size();
    Contour& c = *this;
    piece.push_back(c[0]);
    long long remaining = cutDis;
    bool cut = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Pt d = c[i + 1] - c[i];
        const long long l = static_cast<long long>(d.Length());
        if (remaining - l > 0) {
            piece.push_back(c[i + 1]);
            remaining -= l;
            continue;
        }
        // Here l is at least remaining, which stays above zero, so the division is defined even
        // with doubled points in the contour.
        const Pt cp{c[i].x + (d.x * remaining) / l, c[i].y + (d.y * remaining) / l};
        if (cp == c[i + 1] && i + 2 == n) {
            // The cut reaches the last point: the piece is the whole contour.
            piece.push_back(cp);
            break;
        }
        if (cp != piece.back()) piece.push_back(cp);
        // A cut exactly on a vertex makes that vertex the new head; otherwise the cut point takes
        // the place of the segment's start, and all before it goes.
        if (cp == c[i + 1]) {
            erase(begin(), begin() + static_cast<std::ptrdiff_t>(i + 1));
        } else {
            c[i] = cp;
            erase(begin(), begin() + static_cast<std::ptrdiff_t>(i));
        }
        cut = true;
        break;
    }
    // A cut as long as the contour or longer returns a copy of all the points, and the contour
    // itself keeps them.
    if (!cut) piece.assign(begin(), end());
    if (!bHead) {
        // Turning both parts back restores the original running direction.
        std::reverse(begin(), end());
        std::reverse(piece.begin(), piece.end());
    }
    ORV_ASSERT(size() > 1);
    ORV_ASSERT(piece.size() > 1);
    return piece;
}

// Splits an open contour: this keeps the front part and the rest is returned, so A B C D split
// halfway along segment 1 gives A B S and S C D. A closed contour is only given a new head at that
// place, and the result is empty.
Contour Contour::SplitAt(std::size_t nIdx, double dPos, double dMinDist) {
    Contour ret;
    if (size() < 2) return ret;
    ORV_ASSERT(nIdx < (size() - 1));
    if (size() > 2 && front() == back()) {
        AdjustHead(nIdx, dPos, dMinDist);
        return ret;
    }
    const std::size_t n = size();
    const Pt pk = (*this)[nIdx];
    const Pt pk1 = (*this)[nIdx + 1];
    Pt s = Lerp(pk, pk1, dPos);
    if (Dist(s, pk) < dMinDist) {
        s = pk;
        // A split at the very start hands over the whole contour and leaves this one empty; at the
        // very end, below, nothing is handed over.
        if (nIdx == 0) {
            ret = *this;
            clear();
            return ret;
        }
    } else if (Dist(s, pk1) < dMinDist) {
        s = pk1;
        if (nIdx + 1 == n - 1) return ret;
    }
    // The split point must close one part and open the other. It is added only where the part does
    // not already have it as pk or pk1.
    if (s != pk1) ret.push_back(s);
    ret.insert(ret.end(), begin() + static_cast<std::ptrdiff_t>(nIdx + 1), end());
    resize(nIdx + 1);
    if (s != pk) push_back(s);
    ORV_ASSERT(size() > 1);
    ORV_ASSERT(ret.size() > 1);
    ret.m_nContourFlag = m_nContourFlag;
    ret.m_nContourID = m_nContourID;
    ret.m_nExtruder = m_nExtruder;
    ret.m_nDirection = LoopDirection::Unclosed;
    m_nDirection = LoopDirection::Unclosed;
    return ret;
}

// Bends the part of this contour beyond ratio of its length gradually onto other, so that it ends
// almost on other's end. Points up to ratio stay, and other's points are only read. Contours
// without length are left alone.
bool Contour::FuseWithContour(Contour& other, double ratio) {
    const double L1 = Len();
    const double L2 = other.Len();
    const std::size_t n = size();
    const std::size_t m = other.size();
    if (n < 2 || m < 2 || L1 <= 0 || L2 <= 0) return true;

    // Lengths along both contours, on the unchanged points.
    std::vector<double> s(n, 0.0), f(m, 0.0);
    for (std::size_t j = 1; j < n; ++j) s[j] = s[j - 1] + Dist((*this)[j], (*this)[j - 1]);
    for (std::size_t j = 1; j < m; ++j) f[j] = f[j - 1] + Dist(other[j], other[j - 1]);

    std::size_t a = 0;
    while (a < n && !(s[a] > ratio * L1)) ++a;
    // Both lengths only grow, so q moves forward only and the walk over the two contours is
    // linear.
    std::size_t q = 0;  // segment (q, q+1) of other
    while (q + 2 < m && !(f[q + 1] > ratio * L2)) ++q;

    for (std::size_t j = a; j < n; ++j) {
        // The cap keeps u a little short of other's full length, so that rounding cannot carry the
        // search past its last segment.
        const double t = std::min(0.99999, s[j] / L1);
        ORV_ASSERT(t > ratio);
        const double u = t * L2;
        while (q + 2 < m && f[q + 1] < u) ++q;
        const bool bMatch = f[q + 1] >= u;
        ORV_ASSERT(bMatch);
        const Pt& A = other[q];
        const Pt& B = other[q + 1];
        const Pt e = B - A;
        const double len = e.Length();
        Pt Q = A;
        if (len > 0) {
            Q.x += static_cast<long long>(
                double(static_cast<long long>(double(e.x) * (u - f[q]))) / len);
            Q.y += static_cast<long long>(
                double(static_cast<long long>(double(e.y) * (u - f[q]))) / len);
        }
        // The weight of the own point falls from about 1 just past ratio to nearly 0 at the end.
        // With ratio 0.5, a point at t = 0.75 gets 0.25 / 0.5 = 0.5 and lands midway between P and
        // Q.
        const double w = (1 - t) / (1 - ratio);
        ORV_ASSERT(w >= -0.001 && w <= 1.001);
        Pt& P = (*this)[j];
        P.x = static_cast<long long>(double(P.x) * w) + static_cast<long long>(double(Q.x) * (1 - w));
        P.y = static_cast<long long>(double(P.y) * w) + static_cast<long long>(double(Q.y) * (1 - w));
    }
    return true;
}

bool Contour::PointAtRay(const Pt& p, double angle, Pt& out) const {
    std::size_t seg;
    return FirstRayCrossing(*this, p, RayDirection(angle), seg, out);
}

// Like AdjustHead, but the head goes where the ray from p at angle, in radians, first meets the
// contour. It moves to a vertex only when the crossing is exactly that vertex.
bool Contour::AdjustHeadByRad(const Pt& p, double angle) {
    if (!IsClosed()) return false;
    std::size_t seg = 0;
    Pt x;
    // A ray from a point outside may miss the contour; that leaves it as it is.
    if (!FirstRayCrossing(*this, p, RayDirection(angle), seg, x)) return false;
    const std::size_t m = size() - 1;
    if (x == (*this)[seg]) {
        if (seg != 0) RotateClosedTo(seg);
    } else if (x == (*this)[seg + 1]) {
        if (seg + 1 != m) RotateClosedTo(seg + 1);
    } else {
        std::vector<Pt> pts;
        pts.reserve(size() + 1);
        pts.push_back(x);
        pts.insert(pts.end(), begin() + static_cast<std::ptrdiff_t>(seg + 1),
                   begin() + static_cast<std::ptrdiff_t>(m));
        pts.insert(pts.end(), begin(), begin() + static_cast<std::ptrdiff_t>(seg + 1));
        pts.push_back(x);
        assign(pts.begin(), pts.end());
    }
    return true;
}

// Unrolls the contour around centre: x of each result point is the radius in um, y the angle in
// thousandths of a degree. result must come in empty. centre may be moved by 10 um to keep the
// first point off the angles 0 and 180 degrees, so a caller converting back must use the changed
// value.
void Contour::Convert2Polor(Contour& result, Pt& centre) const {
    ORV_ASSERT(result.empty());
    if (empty()) return;
    if (front().y == centre.y) centre.y -= 10;

    struct Polar {
        long long r;
        double a;  // radians in [0, 2pi)
    };
    double lastAngle = 0;
    auto toPolar = [&](const Pt& p) {
        const Pt d = p - centre;
        const double len = d.Length();
        Polar pp{std::max<long long>(2, static_cast<long long>(len)), lastAngle};
        // Nearer than 2 um to the centre the angle means little, so the point takes the angle of
        // the one before.
        if (len >= 2) {
            double a = std::atan2(double(d.y), double(d.x));
            if (a < 0) a += 2 * kPi;
            // A tiny negative angle plus 2 pi can round to exactly 2 pi; this brings it back to 0.
            if (a >= 2 * kPi) a -= 2 * kPi;
            pp.a = a;
        }
        lastAngle = pp.a;
        return pp;
    };
    auto milli = [](double a) { return static_cast<long long>(a * 180.0 / kPi * 1000.0); };
    bool havePrev = false;
    Polar prev{0, 0};
    auto emit = [&](const Polar& cur) {
        if (havePrev) {
            const bool down = prev.a > 5 && cur.a < 1;  // crossing 0 counter-clockwise
            const bool up = prev.a < 1 && cur.a > 5;    // crossing 0 clockwise
            if (down || up) {
                const double d0 = down ? 2 * kPi - prev.a : prev.a;
                const double d1 = down ? cur.a : 2 * kPi - cur.a;
                const double tot = d0 + d1;
                // The radius at the seam is shared out by angle: from 359 degrees at 1000 to 2
                // degrees at 1300, d0 is a third of the way, so rs is about 1100.
                const long long rs =
                    tot > 0 ? prev.r + static_cast<long long>(double(cur.r - prev.r) * d0 / tot)
                            : prev.r;
                const long long a1 = down ? 360000 : 0;
                const long long a2 = down ? 0 : 360000;
                // The outline runs down to radius 0 at one edge of the angle range and up again at
                // the other, instead of cutting straight across all angles.
                result.push_back({rs, a1});
                result.push_back({0, a1});
                result.push_back({0, a2});
                result.push_back({rs, a2});
            }
        }
        result.push_back({cur.r, milli(cur.a)});
        prev = cur;
        havePrev = true;
    };

    const Contour& c = *this;
    emit(toPolar(c[0]));
    for (std::size_t i = 1; i < c.size(); ++i) {
        const Polar cur = toPolar(c[i]);
        double delta = std::fabs(cur.a - prev.a);
        if (delta > kPi) delta = 2 * kPi - delta;
        if (delta > 0.5 * kPi / 180.0) {
            // The factor turns radians into half degrees. A step of 2 degrees gives int(4 + 1.1) -
            // 1 = 4 points in between; just over half a degree gives one.
            const int cnt = static_cast<int>(delta * 114.59155902616465 + 1.1) - 1;
            for (int k = 1; k <= cnt; ++k) {
                const double t = double(k) / double(cnt + 1);
                // The points are taken on the straight segment and then converted, so the result
                // follows its curved polar image.
                emit(toPolar(Lerp(c[i - 1], c[i], t)));
            }
            // The points in between have overwritten lastAngle; the next vertex must fall back on
            // the angle of this one.
            lastAngle = cur.a;
        }
        emit(cur);
    }
}
