// Contour measures, point tests and simplifiers.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/orvassert.h"
#include "slice/path.h"

namespace {

using Pt = _Point2<long long>;

// 64-bit integer cross product of (a, b).
inline long long Cross64(const Pt& a, const Pt& b) { return a.x * b.y - a.y * b.x; }

inline long long Abs64(long long v) { return v < 0 ? -v : v; }

constexpr long long kFarDistance = 2147483647;

// Distance of the middle point from the chord of the window, truncated; the
// cheap bound budget * |chord|_1 < cross decides "too far" without a root.
inline long long ChordDeviation(long long cross, const Pt& a, const Pt& b, long long budget) {
    // The sum |dx| + |dy| is never shorter than the chord, so a cross product above budget times
    // that sum is surely over budget. For a chord of (3000, 4000) and a budget of 10, a cross
    // above 70000 leaves at once; 60000 goes on to the root and gives 60000 / 5000 = 12. A chord
    // of zero length also leaves here for a positive cross, before the division.
    const long long manhattan = Abs64(b.x - a.x) + Abs64(b.y - a.y);
    if (budget * manhattan < cross) return kFarDistance;
    return static_cast<long long>(double(cross) / (b - a).Length());
}

}  // namespace

bool CandiCompare(const CandidatePoint& a, const CandidatePoint& b) { return a.score < b.score; }

// Squared distance from p to the segment a-b, with t set to the place of the nearest point, 0 at a
// and 1 at b. A segment of zero length has dot 0 and takes the first branch, so len2 is never a
// zero divisor. For a = (0,0), b = (10,0), p = (4,3): dot 40, len2 100, t 0.4, cross 30, result
// 900 / 100 = 9.
double Dis2P2Line(const Pt& p, const Pt& a, const Pt& b, double& t) {
    const Pt v = b - a;
    const Pt w = p - a;
    const double dot = double(v.x) * double(w.x) + double(v.y) * double(w.y);
    if (dot <= 0) {
        t = 0.0;
        return w.Length2();
    }
    const double len2 = v.Length2();
    if (dot >= len2) {
        t = 1.0;
        return (p - b).Length2();
    }
    t = dot / len2;
    const double cross = double(v.x) * double(w.y) - double(v.y) * double(w.x);
    return cross * cross / len2;
}

// Crosses the two infinite lines, not the segments: t is not limited to 0..1, so callers check the
// range themselves. The determinant comes from integers, so a value under 1e-5 means zero, that is
// parallel lines, and out is then left unchanged. The step from a1 is truncated, so the result may
// lie up to 1 um short per axis.
bool LineIntersect(const Pt& a1, const Pt& a2, const Pt& b1, const Pt& b2, Pt& out) {
    const double d =
        double((b2.y - b1.y) * (a2.x - a1.x) - (b2.x - b1.x) * (a2.y - a1.y));
    if (std::fabs(d) < 1e-5) return false;
    const double t =
        double((b2.y - b1.y) * (b1.x - a1.x) - (b2.x - b1.x) * (b1.y - a1.y)) / d;
    out.x = a1.x + static_cast<long long>(double(a2.x - a1.x) * t);
    out.y = a1.y + static_cast<long long>(double(a2.y - a1.y) * t);
    return true;
}

// Takes over the attributes only; the receiver keeps its own points, direction, box and cached
// measures.
void Contour::CopyData(const Contour& src) {
    m_nContourFlag = src.m_nContourFlag;
    m_nContourID = src.m_nContourID;
    m_JointPoints = src.m_JointPoints;
    m_nExtruder = src.m_nExtruder;
}

// Signed area in mm2, positive for counter-clockwise loops and 0 for open ones. The cached value 0
// stands for "not computed", so after a change of the points the caller must pass bRecalc to get a
// new value. The square (0,0), (1000,0), (1000,1000), (0,1000) sums to 2000000, and 5e-7, the half
// times um2 to mm2, makes it 1.
double Contour::GetArea_Double(bool bRecalc) {
    if (!bRecalc && m_dArea != 0) return m_dArea;
    m_dArea = 0;
    const std::size_t n = size();
    if (n < 4 || front() != back()) return 0;
    const std::size_t m = n - 1;  // distinct vertices
    const Contour& c = *this;
    // 128-bit sum: the same value as a 64-bit sum wherever that one does not
    // overflow.
    __int128 s = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const long long xPrev = c[i == 0 ? m - 1 : i - 1].x;
        const long long xNext = c[i + 1 == m ? 0 : i + 1].x;
        s += static_cast<__int128>(c[i].y) * (xPrev - xNext);
    }
    m_dArea = double(s) * 5e-7;
    return m_dArea;
}

double Contour::GetLen_Double(bool bRecalc) {
    if (!bRecalc && m_dLength != 0) return m_dLength;
    double sum = 0;
    for (std::size_t i = 1; i < size(); ++i) sum += ((*this)[i] - (*this)[i - 1]).Length();
    m_dLength = sum * 0.001;
    return m_dLength;
}

// Returns um but stores mm in m_dLength, the unit GetLen_Double hands out; it measures anew on
// each call.
double Contour::Len() {
    double sum = 0;
    for (std::size_t i = 1; i < size(); ++i) sum += ((*this)[i] - (*this)[i - 1]).Length();
    m_dLength = sum * 0.001;
    return sum;
}

double Contour::Len_Quick(double limit) const {
    double sum = 0;
    for (std::size_t i = 1; i < size(); ++i) {
        sum += ((*this)[i] - (*this)[i - 1]).Length();
        if (sum > limit) return limit * 10 + 1;
    }
    return sum;
}

// Brings direction, area, length and box in line with the points, forcing each past its cache. The
// sign of the area picks the direction, and a loop of area 0 counts as outer.
void Contour::UpdateContourData() {
    if (IsClosed()) {
        GetArea_Double(true);
        m_nDirection = m_dArea < 0 ? LoopDirection::Inner : LoopDirection::Outer;
        if (m_dArea < 0) m_nContourFlag |= CONTOUR_INNER;
    } else {
        m_nDirection = LoopDirection::Unclosed;
    }
    GetLen_Double(true);
    RefreshBoundBox(true);
}

const _BoundBox2& Contour::RefreshBoundBox(bool bForce) const {
    // max.x below min.x marks a box that holds no points yet; a filled one is reused until bForce
    // asks for a new one.
    if (bForce || m_Box.max.x < m_Box.min.x) {
        m_Box.Reset();
        for (const Pt& p : *this) m_Box.Add(p);
    }
    return m_Box;
}

bool Contour::IsInContour(const Pt& p) const {
    if (!IsClosed()) return false;
    const _BoundBox2& box = RefreshBoundBox();
    if (!(p.x > box.min.x && p.x < box.max.x && p.y > box.min.y && p.y < box.max.y))
        return false;
    const Contour& c = *this;
    std::size_t total = 0, left = 0;
    for (std::size_t i = 0; i + 1 < size(); ++i) {
        const Pt& a = c[i];
        const Pt& b = c[i + 1];
        // One end of the edge counts and the other does not, so a vertex shared by two rising
        // edges is met once. Horizontal edges fail both tests, which also keeps the division below
        // from a zero divisor.
        if ((p.y >= a.y && p.y < b.y) || (p.y >= b.y && p.y < a.y)) {
            const long long x = a.x + ((b.x - a.x) * (p.y - a.y)) / (b.y - a.y);
            ++total;
            if (x < p.x) ++left;
        }
    }
    // A closed loop crosses a horizontal line an even number of times; an odd number of crossings
    // to the left of p means p is inside.
    ORV_ASSERT(!(total & 0x01));
    return (left & 0x01) != 0;
}

// Nearest vertex, not nearest point on an edge, strictly closer than maxDist. Without one it
// returns 2147483647 and leaves idx alone.
double Contour::MinDisVertex2Point(const Pt& p, double maxDist, std::size_t& idx) const {
    const _BoundBox2& box = RefreshBoundBox();
    if (box.max.x < box.min.x) return 2147483647.0;
    if (double(p.x) < double(box.min.x) - maxDist || double(p.x) > double(box.max.x) + maxDist ||
        double(p.y) < double(box.min.y) - maxDist || double(p.y) > double(box.max.y) + maxDist)
        return 2147483647.0;
    double best2 = maxDist * maxDist;
    double half = std::sqrt(best2) + 1;
    bool found = false;
    const Contour& c = *this;
    for (std::size_t i = 0; i < size(); ++i) {
        const double dx = double(c[i].x - p.x);
        const double dy = double(c[i].y - p.y);
        // A vertex this far off on one axis cannot beat the best. The window shrinks with each
        // hit: after one at (30, 40) the best is 50 and half is 51.
        if (std::fabs(dx) >= half || std::fabs(dy) >= half) continue;
        const double d2 = dx * dx + dy * dy;
        if (d2 < best2) {
            best2 = d2;
            half = std::sqrt(best2) + 1;
            idx = i;
            found = true;
        }
    }
    return found ? std::sqrt(best2) : 2147483647.0;
}

void Contour::ReducePoints(double tol) {
    const std::size_t n = size();
    if (n == 0) return;
    if (n <= 3) {
        // Three points with equal ends are a line there and back, so the loop is cleared; short
        // open paths stay.
        if (front() == back()) clear();
        return;
    }
    const Contour& pl = *this;
    const long long T = static_cast<long long>(tol * 1000);
    // Index and point lists kept per thread: every offset result passes
    // through here.
    static thread_local std::vector<std::size_t> idxs;
    static thread_local std::vector<Pt> result;
    idxs.resize(n);
    for (std::size_t i = 0; i < n; ++i) idxs[i] = i;
    result.clear();
    result.push_back(pl[0]);
    long long acc = 0;
    for (std::size_t i = 0; i + 3 < n; ++i) {
        const Pt& P0 = pl[idxs[i]];
        const Pt& P1 = pl[idxs[i + 1]];
        const Pt& P2 = pl[idxs[i + 2]];
        const Pt& P3 = pl[idxs[i + 3]];
        // Deviations of dropped points add up until a point is kept, so a run of small drops
        // shares one tolerance instead of drifting away.
        const long long a = T - acc;
        enum { kDropP1, kDropP2, kRetain } decision;
        long long deviation = 0;
        const long long o = Abs64(Cross64(P1 - P0, P2 - P1));
        if (o == 0) {
            decision = kDropP1;
        } else {
            const long long r = Abs64(Cross64(P2 - P1, P3 - P2));
            if (r == 0) {
                decision = kDropP2;
            } else {
                const long long t = ChordDeviation(o, P0, P2, a);
                const long long u = ChordDeviation(r, P1, P3, a);
                deviation = std::min(t, u);
                if (t < a)
                    decision = u < t ? kDropP2 : kDropP1;
                else
                    decision = u < a ? kDropP2 : kRetain;
            }
        }
        if (decision == kDropP1) {
            // Moving the survivors up one slot lets the next window start at P0 again, now
            // followed by P2.
            idxs[i + 1] = idxs[i];
            acc += deviation;
        } else if (decision == kDropP2) {
            idxs[i + 2] = idxs[i + 1];
            idxs[i + 1] = idxs[i];
            acc += deviation;
        } else {
            ORV_ASSERT(result.back() != pl[idxs[i + 1]]);
            result.push_back(P1);
            // P2 is kept along with P1 without a test of its own, and the extra step starts the
            // next window at P2.
            if (i + 2 + 3 < n) {
                ORV_ASSERT(result.back() != pl[idxs[i + 2]]);
                result.push_back(pl[idxs[i + 2]]);
                ++i;
            }
            acc = 0;
        }
    }
    // The loop ends with two slots undecided: slot n - 2 holds the last survivor, and the end
    // point is kept in any case, so a closed contour stays closed.
    if (result.back() != pl[idxs[n - 2]]) result.push_back(pl[idxs[n - 2]]);
    if (result.back() != pl[n - 1]) result.push_back(pl[n - 1]);
    if (result.size() == 1) result.clear();
    std::vector<Pt>& self = *this;
    // A list without spare room that keeps every point stays as it is.
    if (self.capacity() == n && result == self) return;
    // The points move into storage of their own size: the larger one goes
    // back to the allocator at once, for the next contours to use.
    std::vector<Pt>(result.begin(), result.end()).swap(self);
}

bool Contour::IsEliminable(std::size_t i, std::size_t j, long long e0, long long e1,
                           long long e2, const std::vector<Pt>& cands) const {
    ORV_ASSERT((j - i) > 1);
    const Contour& pl = *this;
    const Pt chord = pl[j] - pl[i];
    const double L = chord.Length();
    if (L < 2) return true;
    const long long upper = static_cast<long long>(L * double(e0));
    const long long lower = -std::max(static_cast<long long>(L * double(e1)), e2);
    for (const Pt& q : cands) {
        // The cross product is the distance from the chord times L, positive on the right of it,
        // so the limits are scaled by L instead of dividing for each point. e2 is a floor for the
        // left side: with L = 1000, e0 = 10, e1 = 50 and e2 = 100000, a point may lie 10 um to the
        // right but 100 um to the left.
        const long long c = Cross64(q - pl[i], chord);
        if (c < lower || c > upper) return false;
    }
    return true;
}

namespace {

// Vertices of the convex hull of pts (monotone chain, collinear points
// dropped), written back into pts.
void ReduceToHull(std::vector<Pt>& pts, std::vector<Pt>& scratch) {
    std::sort(pts.begin(), pts.end(),
              [](const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() < 3) return;
    scratch.assign(2 * pts.size(), Pt());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && Cross64(scratch[k - 1] - scratch[k - 2], pts[i] - scratch[k - 2]) <= 0) --k;
        scratch[k++] = pts[i];
    }
    // The second chain runs back over the points; lo keeps it from popping the first. It ends on
    // the start point again, which the resize takes off.
    for (std::size_t i = pts.size() - 1, lo = k + 1; i-- > 0;) {
        while (k >= lo && Cross64(scratch[k - 1] - scratch[k - 2], pts[i] - scratch[k - 2]) <= 0) --k;
        scratch[k++] = pts[i];
    }
    scratch.resize(k - 1);
    pts.swap(scratch);
}

}  // namespace

// Greedy: from each kept point the span grows while IsEliminable accepts it, then its last good
// end is kept. err[0] and err[1] are mm, err[2] is mm2. On a counter-clockwise loop the right of a
// chord is outside, so err[1] >= err[0] fills dents more freely than it cuts bumps.
void Contour::SmoothConcave(const double (&err)[3]) {
    ORV_ASSERT(err[1] >= err[0]);
    const std::size_t n = size();
    if (n < 3) return;
    const long long e0 = std::llround(err[0] * 1000);
    const long long e1 = std::llround(err[1] * 1000);
    const long long e2 = static_cast<long long>(err[2] * 1000000);
    const bool open = front() != back();
    const Contour& pl = *this;
    std::vector<Pt> result;
    result.reserve(n);
    result.push_back(pl[0]);
    // The test of a span is linear in the points' positions, so its extremes
    // over the interior points are reached on their convex hull: the
    // candidates are reduced to the hull whenever they have doubled, which
    // keeps long straight runs linear instead of quadratic.
    std::vector<Pt> cands, scratch;
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i + 2;
        cands.clear();
        std::size_t hullSize = 0;
        if (i + 1 < n) cands.push_back(pl[i + 1]);
        while (j < n && IsEliminable(i, j, e0, e1, e2, cands)) {
            cands.push_back(pl[j]);
            if (cands.size() > std::max<std::size_t>(16, 2 * hullSize)) {
                ReduceToHull(cands, scratch);
                hullSize = cands.size();
            }
            ++j;
        }
        // j is at least i + 2, so each pass advances. From the last point i becomes n, which ends
        // the loop without another push.
        i = j - 1;
        if (i < n) result.push_back(pl[i]);
    }
    if (!open) ORV_ASSERT(result.front() == result.back());
    if (result.size() <= 3 && result.front() == result.back()) result.clear();
    assign(result.begin(), result.end());
}

void Contour::SmoothPoints(double tol, double factor) {
    const std::size_t n = size();
    if (n < 4) return;
    const Contour& pl = *this;
    const long long T = static_cast<long long>(tol * 1000);
    std::vector<std::size_t> idxs(n);
    for (std::size_t i = 0; i < n; ++i) idxs[i] = i;
    std::vector<Pt> result;
    result.reserve(n);
    result.push_back(pl[0]);
    long long acc = 0;
    for (std::size_t i = 0; i + 2 < n; ++i) {
        const Pt& P0 = pl[idxs[i]];
        const Pt& P1 = pl[idxs[i + 1]];
        const Pt& P2 = pl[idxs[i + 2]];
        const long long c = Cross64(P1 - P0, P2 - P1);
        if (c == 0) {
            idxs[i + 1] = idxs[i];
            continue;
        }
        // Both turns make the sum grow when factor is positive, right turns weighted by it. With T
        // = 1000 and factor 2, a left turn of 300 is dropped; a right turn of -400 then gives 300
        // + 800 = 1100, so P1 is kept and the sum starts again.
        if (c > 0)
            acc += c;
        else
            acc = static_cast<long long>(double(acc) - double(c) * factor);
        if (Abs64(acc) < T) {
            idxs[i + 1] = idxs[i];
        } else {
            result.push_back(P1);
            acc = 0;
        }
    }
    result.push_back(pl[n - 1]);
    assign(result.begin(), result.end());
}
