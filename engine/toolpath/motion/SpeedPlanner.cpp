// Look-ahead speed planner of CMotionProgam: corner rounding, entry and exit
// speed limits, acceleration/cruise/deceleration phases and the fixed-point
// segment encoder.
#include <algorithm>
#include <cmath>

#include "toolpath/motion/MotionNumbers.h"
#include "toolpath/motion/MotionProgram.h"

using motion::TruncI32;
using motion::TruncI64;

namespace {

constexpr float kPi = 3.14159265358979f;

// A minimum that meets a NaN keeps the other operand.
inline float Min2(float a, float b) { return std::fmin(a, b); }

inline float XYLen(const MoveBlock& m)
{
    const float dx = m.end[0] - m.start[0], dy = m.end[1] - m.start[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Segments of a phase longer than this many 500-tick pieces are not encoded:
// only their time is counted. A real move never comes near it (about seven
// hours in one phase); it keeps absurd coordinates from filling memory.
constexpr int64_t kMaxPieces = 100000;

// Start velocity of one axis in 1/512 step per tick, in the controller's
// 32-bit wrapping arithmetic.
int32_t StartVelocity(int32_t n, int32_t steps, int32_t inc)
{
    const int32_t bias = 268435455 / n;
    const uint32_t prod = uint32_t(n) * uint32_t(n - 1) * uint32_t(inc);
    const int32_t half = int32_t(prod) >> 1;
    const uint32_t num = uint32_t(bias) * uint32_t(n) + 511u + uint32_t(steps) * 512u - uint32_t(half);
    return int32_t(num) / n - bias;
}

}  // namespace

float GetCornerSpeed(float turnAngle, float k)
{
    if (turnAngle >= kPi / 2) return 0.0f;
    if (turnAngle < 0.01f) return 100.0f * k;
    return k * std::tan(kPi / 2 - turnAngle);
}

float JunctionCos(const MoveBlock& a, const MoveBlock& b)
{
    const float l1 = XYLen(a), l2 = XYLen(b);
    const float cx = b.end[0] - a.start[0], cy = b.end[1] - a.start[1];
    const float chord2 = cx * cx + cy * cy;
    float c = (l1 * l1 + l2 * l2 - chord2) / (2.0f * l1 * l2);
    if (c < -1.0f) c = -1.0f;
    if (c > 1.0f) c = 1.0f;
    return c;
}

float CalAngle2Blcok(const MoveBlock& a, const MoveBlock& b) { return std::acos(JunctionCos(a, b)); }

float CornerSpeedMin(float c, float k, float v)
{
    // Past a right angle (the arc cosine of 0.01 is 0.01 rad short of it,
    // far more than the float arc cosine can be off) the corner speed is 0.
    if (c >= 0.01f) return Min2(v, 0.0f);
    // Otherwise the turn is pi - acos(c) and the speed k*tan(y) with
    // y = acos(c) - pi/2 = asin(x), x = -c, so tan(y) = x/sqrt(1-x*x). The
    // float y differs from the exact one by less than 4e-7 (an arc cosine
    // within one ulp, pi as a float, one rounding); tan being convex, a y
    // short by d gives at least tan(y) - d*(1 + tan(y)^2), and the float
    // tangent and product lose less than 1e-6 of it. Below 0.01 rad of turn
    // the speed is 100*k, at least the 99*k the bound is cut to.
    const double x = -double(c);
    if (k > 0.0f && x >= 1e-3) {
        const double t = x / std::sqrt(1.0 - x * x);
        double low = (t - 2e-6 * (1.0 + t * t)) * (1.0 - 1e-5);
        if (low > 99.0) low = 99.0;
        if (double(v) <= double(k) * low) return v;
    }
    return Min2(v, GetCornerSpeed(kPi - std::acos(c), k));
}

float CalVectorAngle(float x, float y) { return std::atan2(y, x); }

void CMotionProgam::SmoothCorner()
{
    if (m_MoveQueue.size() < 2) return;
    std::vector<MoveBlock>& out = m_SmoothQueue;
    out.clear();
    MoveBlock cur = m_MoveQueue[0];
    for (size_t i = 0; i + 1 < m_MoveQueue.size(); ++i) {
        MoveBlock next = m_MoveQueue[i + 1];
        const float L1 = XYLen(cur), L2 = XYLen(next);
        // Turns of less than 16.3 degrees (under the 18 that round) and
        // reversals sharper than 145 degrees are told by the cosine alone:
        // both stay sharp, as their angle below would tell.
        const float c = JunctionCos(cur, next);
        if (c <= -0.96f || c >= 0.82f) {
            out.push_back(cur);
            cur = next;
            continue;
        }
        const float theta = kPi - std::acos(c);
        // Reversals sharper than 144 degrees (and undefined angles) stay sharp.
        if (!(theta <= 0.8f * kPi)) {
            out.push_back(cur);
            cur = next;
            continue;
        }
        const int N = int(theta / (kPi / 10));
        if (N <= 0) {
            out.push_back(cur);
            cur = next;
            continue;
        }
        const float r = std::min(L2 / 2, L1);
        const float halfTan = std::tan(theta / 2);
        const float R = std::min(r / halfTan, m_fArcRadiusFactor * (kPi / 2) / theta);
        if (!(R >= 0.1f * m_fArcRadiusFactor)) {
            out.push_back(cur);
            cur = next;
            continue;
        }
        const float T = R * halfTan;
        float delta = theta / float(N + 1);
        const float d1 = CalVectorAngle(cur.end[0] - cur.start[0], cur.end[1] - cur.start[1]);
        float d2 = CalVectorAngle(next.end[0] - next.start[0], next.end[1] - next.start[1]);
        if (d2 < d1) d2 += 2 * kPi;
        if (d2 - d1 > kPi) delta = -delta;
        const float arcSpeed = Min2(Min2(cur.nominalSpeed, std::sqrt(cur.acc * R) * m_fCentripetalFactor),
                                    GetCornerSpeed(std::fabs(delta), m_fArcCornerFactor));

        const float ax = cur.end[0] + (cur.start[0] - cur.end[0]) * T / L1;
        const float ay = cur.end[1] + (cur.start[1] - cur.end[1]) * T / L1;
        const float az = cur.start[AXIS_Z] + (cur.end[AXIS_Z] - cur.start[AXIS_Z]) * (L1 - T) / L1;
        const float ae = cur.start[AXIS_E] + (cur.end[AXIS_E] - cur.start[AXIS_E]) * (L1 - T) / L1;
        const float zB = next.start[AXIS_Z] + (next.end[AXIS_Z] - next.start[AXIS_Z]) * T / L2;
        const float eB = next.start[AXIS_E] + (next.end[AXIS_E] - next.start[AXIS_E]) * T / L2;
        const float endEBefore = cur.end[AXIS_E];

        float p[4];
        if (L1 - T > 0.05f) {
            cur.end[0] = ax;
            cur.end[1] = ay;
            cur.end[AXIS_Z] = az;
            cur.end[AXIS_E] = ae;
            cur.exitSpeed = arcSpeed;
            out.push_back(cur);
            p[0] = ax;
            p[1] = ay;
        } else {
            p[0] = cur.start[0];
            p[1] = cur.start[1];
        }
        p[2] = az;
        p[3] = ae;

        const float pieceLen = 2 * R * std::sin(theta / (2 * N));
        const float dz = (zB - p[2]) / N;
        const float de = ((eB - p[3]) + (endEBefore - next.start[AXIS_E])) / N * (1.0f - N / 20.0f);
        for (int k = 1; k <= N; ++k) {
            MoveBlock piece;
            for (int a = 0; a < AXIS_COUNT; ++a) piece.start[a] = piece.end[a] = GMCODE_ABSENT;
            piece.start[0] = p[0];
            piece.start[1] = p[1];
            piece.start[AXIS_Z] = p[2];
            piece.start[AXIS_E] = p[3];
            const float dir = d1 + k * delta;
            p[0] += pieceLen * std::cos(dir);
            p[1] += pieceLen * std::sin(dir);
            p[2] += dz;
            p[3] += de;
            piece.end[0] = p[0];
            piece.end[1] = p[1];
            piece.end[AXIS_Z] = p[2];
            piece.end[AXIS_E] = p[3];
            piece.nominalSpeed = piece.entrySpeed = piece.exitSpeed = arcSpeed;
            piece.acc = cur.acc;
            piece.dec = cur.dec;
            piece.seq = N * 100 + k;
            out.push_back(piece);
        }
        next.start[0] = p[0];
        next.start[1] = p[1];
        next.start[AXIS_Z] = zB;
        next.start[AXIS_E] = eB;
        cur = next;
    }
    out.push_back(cur);
    m_MoveQueue.swap(out);
}

void CMotionProgam::PlanQueueSpeeds()
{
    const size_t n = m_MoveQueue.size();
    if (n == 0) return;
    float c = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        MoveBlock& m = m_MoveQueue[i];
        m.entrySpeed = Min2(m.entrySpeed, c);
        m.exitSpeed = Min2(m.exitSpeed, std::sqrt(m.entrySpeed * m.entrySpeed + 2 * XYLen(m) * m.acc));
        if (i + 1 == n) {
            m.exitSpeed = 0.0f;
            break;
        }
        MoveBlock& nx = m_MoveQueue[i + 1];
        m.exitSpeed = CornerSpeedMin(JunctionCos(m, nx), 20.0f, m.exitSpeed);
        nx.entrySpeed = Min2(nx.entrySpeed, m.exitSpeed);
        c = m.exitSpeed;
    }
    float d = 0.0f;
    for (size_t i = n; i-- > 0;) {
        MoveBlock& m = m_MoveQueue[i];
        m.exitSpeed = Min2(m.exitSpeed, d);
        m.entrySpeed = Min2(m.entrySpeed, std::sqrt(m.exitSpeed * m.exitSpeed + 2 * XYLen(m) * m.dec));
        d = m.entrySpeed;
    }
}

void CMotionProgam::EmitPhase(const MoveBlock& mb, double fromLen, double toLen, double vFrom, double vTo, double t,
                              double dx, double dy, double L)
{
    if (m_bCountOnly) {
        // A counted segment's words and ends are never read: its time is
        // all that is worked out.
        CountSegment(float(t));
        return;
    }
    const double dE = double(mb.end[AXIS_E]) - mb.start[AXIS_E];
    const float end[3] = {float(mb.start[0] + dx * toLen / L), float(mb.start[1] + dy * toLen / L),
                          float(dE * (toLen - fromLen) / L)};
    const float v0[3] = {float(dx * vFrom / L), float(dy * vFrom / L), float(dE * vFrom / L)};
    const float v1[3] = {float(dx * vTo / L), float(dy * vTo / L), float(dE * vTo / L)};
    AddSegV2(nullptr, end, v0, v1, float(t));
}

int CMotionProgam::CompileMoveBlock()
{
    if (m_MoveQueue.empty()) return 1;
    if (m_bStateOnly) {
        m_MoveQueue.clear();
        return 1;
    }
    if (m_nCornerRounding != 0 && m_MoveQueue.size() >= 2) SmoothCorner();
    m_fCarryTime = 0.0f;
    PlanQueueSpeeds();

    m_LastSegPos[0] = m_MoveQueue[0].start[0];
    m_LastSegPos[1] = m_MoveQueue[0].start[1];
    for (const MoveBlock& mb : m_MoveQueue) {
        const double dx = double(mb.end[0]) - mb.start[0];
        const double dy = double(mb.end[1]) - mb.start[1];
        const double L = std::sqrt(dx * dx + dy * dy);
        if (!(L > 0.0)) continue;
        const double v = mb.nominalSpeed, vin = mb.entrySpeed, vout = mb.exitSpeed;
        const double a = mb.acc, dec = mb.dec;
        const double La = std::fabs(v * v - vin * vin) / (2 * a);
        const double Ld = std::fabs(v * v - vout * vout) / (2 * dec);
        if (L > La + Ld) {
            EmitPhase(mb, 0.0, La, vin, v, 2 * La / (vin + v), dx, dy, L);
            EmitPhase(mb, La, L - Ld, v, v, (L - La - Ld) / v, dx, dy, L);
            EmitPhase(mb, L - Ld, L, v, vout, 2 * Ld / (v + vout), dx, dy, L);
        } else if (v >= vin && L > std::fabs(vin * vin - vout * vout) / (2 * a)) {
            const double vp = std::sqrt((2 * a * L + vin * vin + vout * vout) / 2);
            const double Lp = std::min((vp * vp - vin * vin) / (2 * a), L);
            EmitPhase(mb, 0.0, Lp, vin, vp, 2 * Lp / (vin + vp), dx, dy, L);
            EmitPhase(mb, Lp, L, vp, vout, 2 * (L - Lp) / (vp + vout), dx, dy, L);
        } else {
            EmitPhase(mb, 0.0, L, vin, vout, 2 * L / (vin + vout), dx, dy, L);
        }
    }
    m_MoveQueue.clear();
    return 1;
}

int64_t CMotionProgam::PhaseTicks(float t, float& T)
{
    T = m_fCarryTime + t;
    if (!std::isfinite(T) || T < 0.0f) {
        // A phase without a defined duration moves nothing and takes no time.
        m_fCarryTime = 0.0f;
        return kPhaseDone;
    }
    if (T < m_fTickPeriod) {
        m_fCarryTime = T;
        return kPhaseDone;
    }
    const double ticks = double(T) / m_fTickPeriod + 1;
    if (ticks > 500.0 * double(kMaxPieces) || m_nClock == 0) {
        m_fTotalTime += T;
        m_fCarryTime = 0.0f;
        return kPhaseWhole;
    }
    return int64_t(ticks);
}

int32_t CMotionProgam::TickClocks(float T, int32_t n) const
{
    const float f = float(m_nClock);
    return int32_t((int64_t(TruncI32(T * f / n)) + 25) / 50 * 50);
}

void CMotionProgam::EndPhase(int32_t n, int32_t P)
{
    m_fTotalTime += float(double(n) * P / m_nClock);
    m_fCarryTime = 0.0f;
}

void CMotionProgam::AddSegV2(const float* /*unused*/, const float end[3], const float v0[3], const float v1[3],
                             float t)
{
    float T;
    const int64_t n64 = PhaseTicks(t, T);
    if (n64 == kPhaseDone) return;
    if (n64 == kPhaseWhole) {
        // The time is counted; the position chain kept, nothing emitted.
        m_fEStepAcc += axisScale[AXIS_E] * end[2];
        m_LastSegPos[0] = end[0];
        m_LastSegPos[1] = end[1];
        return;
    }
    if (n64 > 500) {
        EncodeSegment(end, v0, v1, t);
        return;
    }
    const int32_t n = int32_t(n64);
    const float f = float(m_nClock);
    const int32_t P = TickClocks(T, n);

    const float oldE = m_fEStepAcc;
    m_fEStepAcc = oldE + axisScale[AXIS_E] * end[2];
    if (m_bCountOnly) {
        ProgCmd counted{};
        counted.CmdType = SEGCOMMAND;
        m_CmdList.push_back(counted);
        EndPhase(n, P);
        m_LastSegPos[0] = end[0];
        m_LastSegPos[1] = end[1];
        return;
    }
    const int64_t DX = TruncI64(end[0] * axisScale[0]) - TruncI64(axisScale[0] * m_LastSegPos[0]);
    const int64_t DY = TruncI64(end[1] * axisScale[1]) - TruncI64(axisScale[1] * m_LastSegPos[1]);
    const int64_t DE = TruncI64(m_fEStepAcc) - TruncI64(oldE);

    const float tickLen = float(P) / f;
    const int32_t AX = TruncI32((v1[0] - v0[0]) / n * (axisScale[0] * tickLen) * 512);
    const int32_t AY = TruncI32((v1[1] - v0[1]) / n * (axisScale[1] * tickLen) * 512);
    const int32_t AE = TruncI32((v1[2] - v0[2]) / n * (axisScale[AXIS_E] * tickLen) * 512);
    const int32_t VX0 = StartVelocity(n, int32_t(uint32_t(uint64_t(DX))), AX);
    const int32_t VY0 = StartVelocity(n, int32_t(uint32_t(uint64_t(DY))), AY);
    const int32_t VE0 = StartVelocity(n, int32_t(uint32_t(uint64_t(DE))), AE);

    m_CmdList.push_back(GenSegCmd(uint16_t(n), uint16_t(P), int16_t(uint16_t(VX0)), int16_t(uint16_t(VY0)),
                                  int16_t(uint16_t(VE0)), int16_t(uint16_t(AX)), int16_t(uint16_t(AY)),
                                  int16_t(uint16_t(AE))));
    EndPhase(n, P);
    m_LastSegPos[0] = end[0];
    m_LastSegPos[1] = end[1];
}

void CMotionProgam::CountSegment(float t)
{
    // AddSegV2's way for counted segments, without their ends.
    float T;
    const int64_t n64 = PhaseTicks(t, T);
    if (n64 == kPhaseDone || n64 == kPhaseWhole) return;
    if (n64 > 500) {
        // EncodeSegment's pieces.
        const int64_t m = n64 / 500 + 1;
        const float pt = float(double(t) / m);
        for (int64_t j = 1; j <= m; ++j) CountSegment(pt);
        return;
    }
    const int32_t n = int32_t(n64);
    ProgCmd counted{};
    counted.CmdType = SEGCOMMAND;
    m_CmdList.push_back(counted);
    EndPhase(n, TickClocks(T, n));
}

// A phase of more than 500 ticks in m equal pieces; the carry enters the
// first piece.
void CMotionProgam::EncodeSegment(const float end[3], const float v0[3], const float v1[3], float t)
{
    const float T = m_fCarryTime + t;
    const int64_t n = int64_t(double(T) / m_fTickPeriod + 1);
    const int64_t m = n / 500 + 1;
    const float bx = m_LastSegPos[0], by = m_LastSegPos[1];
    const float pt = float(double(t) / m);
    for (int64_t j = 1; j <= m; ++j) {
        const double fj = double(j) / m, fj0 = double(j - 1) / m;
        const float pe[3] = {float(bx + (end[0] - bx) * fj), float(by + (end[1] - by) * fj), float(end[2] / m)};
        float pv0[3], pv1[3];
        for (int a = 0; a < 3; ++a) {
            pv0[a] = float(v0[a] + (v1[a] - v0[a]) * fj0);
            pv1[a] = float(v0[a] + (v1[a] - v0[a]) * fj);
        }
        AddSegV2(nullptr, pe, pv0, pv1, pt);
    }
}
