#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "toolpath/motion/MotionProgram.h"
#include "motion_util.h"

using motiontest::CompileLines;
using motiontest::MakeMove;
using motiontest::Origin;
using motiontest::Segments;

namespace {

constexpr double kPi = 3.14159265358979323846;

CMotionProgam* NewCompiler()
{
    auto* mp = new CMotionProgam;
    mp->axisScale[AXIS_X] = mp->axisScale[AXIS_Y] = mp->axisScale[AXIS_E] = 100.0f;
    return mp;
}

TEST(SpeedPlanner, SingleMoveHasThreeEqualPhases)
{
    std::unique_ptr<CMotionProgam> mp(NewCompiler());
    CompileLines(*mp, {"G1 X10 Y0"}, Origin());
    const auto segs = Segments(*mp);
    ASSERT_EQ(segs.size(), 3u);
    for (const ProgCmd& s : segs) EXPECT_NEAR(SegCmdDuration(s, mp->m_nClock), 0.05, 0.0005);
    EXPECT_NEAR(mp->m_fTotalTime, 0.15, 0.0015);
}

TEST(SpeedPlanner, ShortMoveNeverReachesNominalSpeed)
{
    std::unique_ptr<CMotionProgam> mp(NewCompiler());
    CompileLines(*mp, {"G1 X0.1 Y0"}, Origin());
    const auto segs = Segments(*mp);
    ASSERT_EQ(segs.size(), 2u);
    // Each half covers 0.05 mm from or to rest: t = 0.1 / vp, vp = sqrt(200).
    const double half = 0.1 / std::sqrt(200.0);
    for (const ProgCmd& s : segs) EXPECT_NEAR(SegCmdDuration(s, mp->m_nClock), half, 0.0002);
}

TEST(SpeedPlanner, LongPhaseIsSplitAndShortPhaseCarried)
{
    // 10 mm/s: acceleration over 0.025 mm (5 ms), cruise 3 mm (0.3 s).
    std::unique_ptr<CMotionProgam> mp(NewCompiler());
    CompileLines(*mp, {"G1 F600", "G1 X3.05 Y0"}, Origin());
    const auto segs = Segments(*mp);
    ASSERT_EQ(segs.size(), 4u);
    // Two pieces of 0.15 s: 301 ticks, or 300 where the float quotient falls
    // just below a whole tick.
    EXPECT_NEAR(segs[1].GetLow(0), 301, 1);
    EXPECT_NEAR(segs[2].GetLow(0), 301, 1);
    EXPECT_NEAR(mp->m_fTotalTime, 0.31, 0.001);

    // A phase below one tick is carried into the next one.
    CMotionProgam m2;
    const float end[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    m2.m_LastSegPos[0] = m2.m_LastSegPos[1] = 0;
    m2.AddSegV2(nullptr, end, v, v, 0.0003f);
    EXPECT_TRUE(m2.m_CmdList.empty());
    EXPECT_FLOAT_EQ(m2.m_fCarryTime, 0.0003f);
    m2.AddSegV2(nullptr, end, v, v, 0.0003f);
    ASSERT_EQ(m2.m_CmdList.size(), 1u);
    EXPECT_EQ(m2.m_fCarryTime, 0.0f);
}

// Periods are multiples of 50 counts, at most 10000 at 20 MHz, with 2..500
// ticks; decoding the segments gives back the steps of the path.
TEST(SpeedPlanner, SegmentsDecodeToTheirSteps)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f), feed(5.0f, 300.0f);
    for (int run = 0; run < 20; ++run) {
        std::unique_ptr<CMotionProgam> mp(NewCompiler());
        std::vector<std::string> lines = {"M83", "G1 F" + std::to_string(feed(rng) * 60)};
        for (int k = 0; k < 40; ++k) {
            const float x = coord(rng), y = coord(rng);
            lines.push_back("G1 X" + std::to_string(x) + " Y" + std::to_string(y) + " E" + std::to_string(0.05f * (k % 7)));
        }
        CompileLines(*mp, lines, Origin());
        const auto segs = Segments(*mp);
        ASSERT_FALSE(segs.empty());
        int64_t sx = 0, sy = 0, se = 0;
        for (const ProgCmd& s : segs) {
            const int n = s.GetLow(0), p = s.GetHigh(0);
            EXPECT_GE(n, 2);
            EXPECT_LE(n, 500);
            EXPECT_EQ(p % 50, 0);
            EXPECT_LE(p, 10000);
            sx += SegCmdSteps(s, 0);
            sy += SegCmdSteps(s, 1);
            se += SegCmdSteps(s, 2);
        }
        // Every segment starts where the previous one ended; the first from
        // the origin.
        EXPECT_EQ(sx, int64_t(mp->m_LastSegPos[0] * 100.0f));
        EXPECT_EQ(sy, int64_t(mp->m_LastSegPos[1] * 100.0f));
        EXPECT_EQ(se, int64_t(mp->m_fEStepAcc));
    }
}

TEST(SpeedPlanner, CollinearMovesKeepSpeedAcrossTheJunction)
{
    CMotionProgam mp;
    mp.m_MoveQueue = {MakeMove(0, 0, 0, 10, 0, 0), MakeMove(10, 0, 0, 20, 0, 0)};
    mp.SmoothCorner();
    ASSERT_EQ(mp.m_MoveQueue.size(), 2u);
    mp.PlanQueueSpeeds();
    EXPECT_FLOAT_EQ(mp.m_MoveQueue[0].exitSpeed, 100.0f);
    EXPECT_FLOAT_EQ(mp.m_MoveQueue[1].entrySpeed, 100.0f);
    EXPECT_EQ(mp.m_MoveQueue[1].exitSpeed, 0.0f);

    // 20 mm with one acceleration and one deceleration: 0.05 + 0.15 + 0.05.
    std::unique_ptr<CMotionProgam> m2(NewCompiler());
    CompileLines(*m2, {"G1 X10 Y0", "G1 X20 Y0"}, Origin());
    EXPECT_NEAR(m2->m_fTotalTime, 0.25, 0.002);
}

TEST(SpeedPlanner, TurnOf100DegreesIsRoundedIntoFiveArcPieces)
{
    const double d2 = 100.0 * kPi / 180.0;
    const float x2 = float(10 + 10 * std::cos(d2)), y2 = float(10 * std::sin(d2));
    CMotionProgam mp;
    mp.m_MoveQueue = {MakeMove(0, 0, 0, 10, 0, 10), MakeMove(10, 0, 10, x2, y2, 20)};
    mp.SmoothCorner();
    const auto& q = mp.m_MoveQueue;
    ASSERT_EQ(q.size(), 7u);
    EXPECT_EQ(q[0].seq, 0);
    EXPECT_EQ(q[6].seq, 0);
    const double theta = d2;
    double arcE = 0;
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(q[k].seq, 500 + k);
        const double len = std::hypot(q[k].end[0] - q[k].start[0], q[k].end[1] - q[k].start[1]);
        const double R = len / (2 * std::sin(theta / 10));
        EXPECT_LE(R, 0.18 + 1e-4);
        EXPECT_GE(R, 0.17);
        arcE += q[k].end[AXIS_E] - q[k].start[AXIS_E];
    }
    // The arc replaces 2T of path (1 mm of E per mm) and extrudes 25 % less.
    const double T = 0.18 * std::tan(theta / 2);
    EXPECT_NEAR(arcE, 0.75 * 2 * T, 1e-3);
    // The first move ends at the arc's start, the last starts at its end.
    EXPECT_NEAR(q[0].end[0], 10 - T, 1e-4);
    EXPECT_FLOAT_EQ(q[0].exitSpeed, q[1].nominalSpeed);
    EXPECT_FLOAT_EQ(q[5].end[0], q[6].start[0]);
    EXPECT_FLOAT_EQ(q[5].end[1], q[6].start[1]);

    // Without rounding the 100 degree junction stops the machine.
    CMotionProgam sharp;
    sharp.m_MoveQueue = {MakeMove(0, 0, 0, 10, 0, 10), MakeMove(10, 0, 10, x2, y2, 20)};
    sharp.PlanQueueSpeeds();
    EXPECT_EQ(sharp.m_MoveQueue[0].exitSpeed, 0.0f);
}

TEST(SpeedPlanner, ReversalIsNotRounded)
{
    const double d2 = 150.0 * kPi / 180.0;
    const float x2 = float(10 + 10 * std::cos(d2)), y2 = float(10 * std::sin(d2));
    CMotionProgam mp;
    mp.m_MoveQueue = {MakeMove(0, 0, 0, 10, 0, 0), MakeMove(10, 0, 0, x2, y2, 0)};
    mp.SmoothCorner();
    ASSERT_EQ(mp.m_MoveQueue.size(), 2u);
    mp.PlanQueueSpeeds();
    EXPECT_EQ(mp.m_MoveQueue[0].exitSpeed, 0.0f);
    EXPECT_EQ(mp.m_MoveQueue[1].entrySpeed, 0.0f);
}

// The corner speed taken against a speed from the junction's cosine alone
// where a bound allows: always the float of the arc cosine and tangent way,
// checked on a dense sweep of cosines (every float near -1, where the speed
// grows without bound, and near the right angle) and speeds just below, at
// and above that limit, and on odd values.
TEST(SpeedPlanner, CornerSpeedMinEqualsArcCosineWay)
{
    const float kPiF = 3.14159265358979f;
    auto reference = [&](float c, float k, float v) { return std::fmin(v, GetCornerSpeed(kPiF - std::acos(c), k)); };
    std::vector<float> cosines;
    for (float c = -1.0f; c < -0.9999f; c = std::nextafter(c, 1.0f)) cosines.push_back(c);
    for (int i = 0; i <= 4000; ++i) cosines.push_back(-0.02f + 1e-5f * float(i));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) cosines.push_back(any(rng));
    for (float c : {-1.0f, -0.9999999f, -1e-3f, -0.5f, 0.0f, -0.0f, 0.01f, 0.0099999f, 1.0f})
        cosines.push_back(c);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    size_t checked = 0;
    for (float k : {20.0f, 8.0f, 0.5f}) {
        for (float c : cosines) {
            const float limit = GetCornerSpeed(kPiF - std::acos(c), k);
            std::vector<float> speeds = {0.0f, -0.0f, 1.0f, 30.0f, 150.0f, nan, inf, -5.0f};
            if (std::isfinite(limit)) {
                float below = limit, above = limit;
                for (int s = 0; s < 6; ++s) {
                    speeds.push_back(below = std::nextafter(below, -inf));
                    speeds.push_back(above = std::nextafter(above, inf));
                }
                speeds.push_back(limit);
                speeds.push_back(limit * 0.99999f);
                speeds.push_back(limit * 0.9999f);
            }
            for (float v : speeds) {
                const float want = reference(c, k, v), got = CornerSpeedMin(c, k, v);
                ASSERT_TRUE(std::memcmp(&want, &got, sizeof want) == 0 || (std::isnan(want) && std::isnan(got)))
                    << "c " << c << " k " << k << " v " << v << ": " << want << " against " << got;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100000u);
}

// Junctions whose cosine corner rounding skips without the arc cosine
// (-0.96 and below, 0.82 and above) are the ones the angle leaves sharp:
// under the 18 degrees that round, or a reversal past 144 degrees.
TEST(SpeedPlanner, CosinesThatStaySharp)
{
    const float kPiF = 3.14159265358979f;
    auto staysSharp = [&](float c) {
        const float theta = kPiF - std::acos(c);
        return !(theta <= 0.8f * kPiF) || int(theta / (kPiF / 10)) <= 0;
    };
    // Every float next to the bounds (the angle is monotone in the cosine),
    // a float in every 61 elsewhere.
    auto sweep = [&](float from, float to) {
        int step = 0;
        for (float c = from; c <= to; c = std::nextafter(c, 2.0f), ++step) {
            if (step > 1000 && c < to - 1e-4f && step % 61 != 0) continue;
            ASSERT_TRUE(staysSharp(c)) << c;
        }
    };
    sweep(-1.0f, -0.96f);
    sweep(0.82f, 1.0f);
    // Between them both kinds occur: the bounds are not loose by much.
    EXPECT_FALSE(staysSharp(-0.95f));
    EXPECT_FALSE(staysSharp(0.80f));

    // A gentle bend of a fine outline stays one move per point.
    CMotionProgam mp;
    mp.m_MoveQueue = {MakeMove(0, 0, 0, 1, 0, 1), MakeMove(1, 0, 1, 2, 0.2f, 2), MakeMove(2, 0.2f, 2, 3, 0.5f, 3)};
    mp.SmoothCorner();
    EXPECT_EQ(mp.m_MoveQueue.size(), 3u);
}

TEST(SpeedPlanner, CornerSpeedFunction)
{
    EXPECT_EQ(GetCornerSpeed(float(kPi / 2), 20), 0.0f);
    EXPECT_EQ(GetCornerSpeed(0.005f, 20), 2000.0f);
    EXPECT_NEAR(GetCornerSpeed(float(kPi / 4), 20), 20.0f, 1e-4);
    EXPECT_NEAR(CalVectorAngle(0, 1), kPi / 2, 1e-6);
}

}  // namespace

namespace {

// Counted commands are worked out by time alone: the same time and the same
// commands in number and kind as made in full, over short moves whose time
// carries into the next, phases long enough to be cut into pieces, corners
// rounded into arcs and a move too long to encode.
TEST(SpeedPlanner, CountedSegmentsTakeTheTimeOfMadeOnes)
{
    const std::vector<std::string> program = {
        "G1 X10 Y0 E1 F6000", "G1 X10.0004 Y0 E1.01", "G1 X10.0008 Y0.0003", "G1 X20 Y10 E2",
        "G1 X20 Y30 E3",      "G1 X-5 Y30 E4 F60",    "G1 X-5 Y29.9",        "G1 X-4.9 Y29.9 F30000",
        "G1 X0 Y0 Z0.2 E5",   "G1 X5 Y5 E5.5",        "G1 X5.5 Y5 E5.6",     "G1 X1e9 Y5 E6 F60",
        "G1 X1e9 Y6 F600"};
    CMotionProgam made, counted;
    counted.m_bCountOnly = true;
    for (CMotionProgam* mp : {&made, &counted}) {
        mp->axisScale[AXIS_X] = mp->axisScale[AXIS_Y] = mp->axisScale[AXIS_E] = 100.0f;
        NoRandomFill quiet;
        CompileLines(*mp, program, Origin());
    }
    EXPECT_EQ(made.m_fTotalTime, counted.m_fTotalTime);
    EXPECT_GT(made.m_fTotalTime, 60.0f);
    ASSERT_EQ(made.m_CmdList.size(), counted.m_CmdList.size());
    size_t segments = 0;
    for (size_t i = 0; i < made.m_CmdList.size(); ++i) {
        ASSERT_EQ(made.m_CmdList[i].CmdType, counted.m_CmdList[i].CmdType) << i;
        segments += made.m_CmdList[i].CmdType == SEGCOMMAND;
    }
    EXPECT_GT(segments, 100u);
}

}  // namespace
