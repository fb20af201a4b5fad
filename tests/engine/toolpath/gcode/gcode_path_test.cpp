// G-code of single paths: travel choice, head block, moves, progress, E
// values, resynchronisation, and the ".tsg" dialect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "gcode_util.h"

using namespace gtest_gcode;

namespace {

// Writes one path and returns its text.
std::string WritePath(JobRun& r, CScanPath* p)
{
    // Takes over the path and frees it. The job's pointer to the current path is cleared first, as
    // it would otherwise point to freed memory when the next path is written.
    r.job.GenNCCodeofPath(p);
    r.job.m_pCurPath = nullptr;
    delete p;
    return r.Take();
}

// The numbers following " E" on the G lines of a text, in order.
std::vector<double> EWords(const std::string& text)
{
    std::vector<double> out;
    for (const std::string& l : Lines(text)) {
        // Only lines that start with G count, so an E in a comment line or a SET line is not taken
        // for a value. A retraction such as "G0 Z0.70 E-0.80000" gives -0.8.
        if (l.empty() || l[0] != 'G') continue;
        const size_t e = l.find(" E");
        if (e != std::string::npos) out.push_back(std::atof(l.c_str() + e + 2));
    }
    return out;
}

}  // namespace

TEST(GCodePath, TravelChoicePerStyle)
{
    struct Expect {
        int style;
        const char* straight;  // the straight move to a path 0.07 mm away
    } cases[] = {{0, "G0 X10.07 Y10.00 Z0.20"}, {1, "G1 X10.07 Y10.00 Z0.40"}, {2, "G1 X10.07 Y10.00 Z0.40"}};
    // One job per style goes through the four kinds of travel in turn. The order matters: the
    // first path uses up the first-of-layer state, and the near path relies on where the first one
    // ended. Styles 1 and 2 write Z 0.2 higher, so 0.20 becomes 0.40.
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.style);
        JobRun r(c.style);
        r.Take();
        // The layer head sets m_bFirstPathOfLayer, which the first path below must clear again.
        r.job.GenNCCodeOfLayerHead(1, 0.2f);
        r.Take();
        r.job.m_HeadPos[0] = 10.0f;
        r.job.m_HeadPos[1] = 10.0f;
        r.job.m_HeadPos[2] = 0.2f;
        // First path of the layer, starting where the head is: head block,
        // straight move, no retraction.
        std::string t = WritePath(r, PathAlong(10, 10, 0.2f, {{10, 10.5f}, {10, 10}}));
        EXPECT_EQ(CountPrefix(t, ";Path(Normal)--"), 1);
        EXPECT_EQ(HasLine(t, "WAIT 18 = 1; First path of the layer"), c.style == 0);
        EXPECT_EQ(HasLine(t, "SET 28 1"), c.style == 0);
        EXPECT_EQ(CountPrefix(t, ";JUMP_START"), 0);
        EXPECT_FALSE(r.job.m_bFirstPathOfLayer);

        // 0.03 mm away: a near path, no head block, no temperature, no progress.
        t = WritePath(r, PathAlong(10.03f, 10, 0.2f, {{10.03f, 11}}));
        EXPECT_TRUE(HasLine(t, ";-- NO JUMP,  very near paths"));
        EXPECT_EQ(CountPrefix(t, ";Path(Normal)--"), 0);
        EXPECT_EQ(CountPrefix(t, "M104"), 0);
        EXPECT_EQ(CountPrefix(t, "M73"), 0);
        EXPECT_EQ(CountPrefix(t, "SET 77"), 0);

        // 0.07 mm away at the same Z: one straight move.
        r.job.m_HeadPos[0] = 10.0f;
        // The near path ended at (10.03, 11), so X and Y are put back to get exactly 0.07 mm. Z
        // needs no change, as that path ran at 0.2.
        r.job.m_HeadPos[1] = 10.0f;
        t = WritePath(r, PathAlong(10.07f, 10, 0.2f, {{10.07f, 11}}));
        EXPECT_TRUE(HasLine(t, c.straight)) << t;
        EXPECT_EQ(CountPrefix(t, "M104 T0 S215"), 1);
        EXPECT_EQ(CountPrefix(t, ";JUMP_START"), 0);

        // 0.07 mm away but 0.5 mm higher: the full jump.
        r.job.m_HeadPos[0] = 10.0f;
        r.job.m_HeadPos[1] = 10.0f;
        t = WritePath(r, PathAlong(10.07f, 10, 0.2f, {{10.07f, 11}}, 0.1f, SCANPATH_OUTER_PROFILE, 0.5f));
        const std::vector<std::string> L = Lines(t);
        if (c.style == 0) {
            // The lift goes to 0.2 + 0.5 = 0.70 and takes 0.8 back; the last of the three moves
            // goes down and returns the same 0.8.
            EXPECT_TRUE(HasLine(t, "G0 Z0.70 E-0.80000"));
            EXPECT_TRUE(HasLine(t, "G0 X10.07 Y10.00"));
            EXPECT_TRUE(HasLine(t, "G0 X10.07 Y10.00 Z0.20 E0.80000"));
            EXPECT_EQ(CountPrefix(t, "M204 P2000; 1000=1m/s2"), 1);
        } else {
            size_t s = 0;
            while (s < L.size() && L[s] != ";JUMP_START") ++s;
            // Seven lines after the start mark are read by index, so the text has to be long
            // enough first.
            ASSERT_LT(s + 7, L.size());
            EXPECT_EQ(L[s + 1], "SET_VELOCITY_LIMIT ACCEL=1000 ACCEL_TO_DECEL=600");
            // Order of the jump: retract, lift, travel, lower, unretract. Lines cut with substr
            // leave the rest open, such as feed rates and E amounts. The lift is 0.2 + 0.5 plus
            // the 0.2 of this style, hence Z0.90.
            EXPECT_EQ(L[s + 2].substr(0, 4), "G1 E");
            EXPECT_EQ(L[s + 3].substr(0, 9), "G1 Z0.90 ");
            EXPECT_EQ(L[s + 4].substr(0, 20), "G1 X10.07 Y10.00 F90");
            EXPECT_EQ(L[s + 5], "G1 Z0.40");
            EXPECT_EQ(L[s + 6].substr(0, 4), "G1 E");
            EXPECT_EQ(L[s + 7], ";JUMP_END");
            // Style 1 also uses SET_VELOCITY_LIMIT for the path, style 2 M204.
            EXPECT_EQ(CountPrefix(t, "SET_VELOCITY_LIMIT"), c.style == 1 ? 2 : 1);
            EXPECT_EQ(CountPrefix(t, "M204 P2000"), c.style == 2 ? 1 : 0);
        }
        // Feed rates are per minute: 50 mm/s times 60 is 3000.
        EXPECT_EQ(CountPrefix(t, "G1 F3000 ;50.0mm/s"), 1);
    }
}

TEST(GCodePath, LongMovesSplitInProportion)
{
    struct Case {
        float length;
        std::vector<std::string> lines;
    } cases[] = {
        {12.0f, {"G1 X5.00 Y0.00 E0.50000;split point", "G1 X10.00 Y0.00 E0.50000;split point", "G1 X12.00 Y0.00 E0.20000"}},
        {7.0f, {"G1 X5.00 Y0.00 E0.50000;split point", "G1 X7.00 Y0.00 E0.20000"}},
        {5.9f, {"G1 X5.90 Y0.00 E0.59000"}},
    };
    // Pieces of 5 mm are cut off and the rest keeps its share of the 0.1 per mm: 12 mm gives 5 + 5
    // + 2 with 0.5, 0.5 and 0.2. A move of 5.9 mm stays whole, so no tiny rest is written.
    for (const Case& c : cases) {
        JobRun r(0);
        // Relative mode lets each line show the amount of its own piece instead of a running
        // total.
        r.Script({"M83; Extruder relative mode"});
        // With the head 50 mm away the path gets a full jump. Travel in style 0 uses G0, so it is
        // not caught by the search for "G1 X".
        r.job.m_HeadPos[0] = 50.0f;
        r.Take();
        const std::string t = WritePath(r, PathAlong(0, 0, 0.2f, {{c.length, 0}}));
        std::vector<std::string> moves;
        for (const std::string& l : Lines(t))
            if (l.compare(0, 4, "G1 X") == 0) moves.push_back(l);
        // The first G1 X line is the (empty) move onto the path head.
        ASSERT_EQ(moves.size(), c.lines.size() + 1) << c.length;
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(moves[i + 1], c.lines[i]);
    }
}

TEST(GCodePath, ProgressLinesPerStyle)
{
    for (int style : {0, 1, 2}) {
        JobRun r(style);
        r.job.m_TimeRecord.dTotalTime = 1000.0;
        r.job.m_TimeRecord.dFinishedTime = 250.0;
        // Progress belongs to the head block, which a path close to the head does not get, so the
        // head is moved away.
        r.job.m_HeadPos[0] = 50.0f;
        r.Take();
        const std::string t = WritePath(r, PathAlong(0, 0, 0.2f, {{10, 0}}));
        // The path's own time counts too: remaining is a little under 750 s.
        const int remaining = int(r.job.m_fRemainTime);
        const int percent = int(r.job.m_fDonePercent);
        // The expected lines are built from the job's own figures, so these are pinned down first.
        // With 749 s left the share is 251 * 100 / 1000 = 25 percent.
        EXPECT_GT(remaining, 740);
        EXPECT_LE(remaining, 750);
        EXPECT_EQ(percent, (1000 - remaining) * 100 / 1000);
        char a[64], b[64];
        if (style == 0) {
            std::snprintf(a, sizeof a, "SET 77 %d", remaining);
            std::snprintf(b, sizeof b, "SET 76 %d", percent);
            EXPECT_TRUE(HasLine(t, a)) << t;
            EXPECT_TRUE(HasLine(t, b));
        } else {
            // Styles 1 and 2 give whole minutes: 749 s is R12. Style 0 gives the seconds
            // themselves.
            std::snprintf(a, sizeof a, "M73 P%d R%d", percent, remaining / 60);
            EXPECT_TRUE(HasLine(t, a)) << t;
        }
    }
    // No planned time at all: the percentage stays defined.
    JobRun z(1);
    // The share is a part of the total, and a total of zero must not end in a division by zero.
    z.job.m_TimeRecord.dTotalTime = 0.0;
    z.job.m_HeadPos[0] = 50.0f;
    z.Take();
    const std::string t = WritePath(z, PathAlong(0, 0, 0.2f, {{10, 0}}));
    EXPECT_TRUE(HasLine(t, "M73 P0 R0")) << t;
}

TEST(GCodePath, AbsoluteAndRelativeExtrusion)
{
    // M82: E values grow; the unretract returns to the value before the retract.
    JobRun a(1);
    // The mode is set through the script lines, and G92 puts the E position to 0, so the values
    // below can be worked out from the path lengths alone.
    a.Script({"M82; Extruder Absolute mode", "G92 E0 B0"});
    a.Take();
    WritePath(a, PathAlong(0, 0, 0.2f, {{10, 0}, {10, 10}}));
    // Only the text of the second path is looked at. The first one matters through the E position
    // it leaves behind.
    const std::string t = WritePath(a, PathAlong(50, 50, 0.2f, {{60, 50}}, 0.1f, SCANPATH_OUTER_PROFILE, 0.6f));
    const std::vector<double> e = EWords(t);
    ASSERT_GE(e.size(), size_t(3));
    const double before = 0.1 * 20 * 0.0416;  // extrusion of the first path
    // The first path leaves 0.1 * 20 * 0.0416 = 0.0832. The retraction goes down by 0.8 * 0.0416
    // to about 0.0499, the next value is back at 0.0832, and the 10 mm of the second path end at
    // 0.1248.
    EXPECT_NEAR(e[0], before - 0.8 * 0.0416, 1e-4);
    EXPECT_NEAR(e[1], before, 1e-4);
    for (size_t i = 2; i < e.size(); ++i) EXPECT_GE(e[i], e[i - 1] - 1e-6);
    EXPECT_NEAR(e.back(), before + 1.0 * 0.0416, 1e-4);

    // M83: each line carries its own amount.
    JobRun r(0);
    r.Script({"M83; Extruder relative mode"});
    r.job.m_HeadPos[0] = 50.0f;
    r.Take();
    const std::vector<double> e2 = EWords(WritePath(r, PathAlong(0, 0, 0.2f, {{4, 0}, {4, 3}})));
    // Retraction, unretraction, the empty move onto the path head, then one value per move: 4 mm
    // and 3 mm at 0.1 per mm. Style 0 writes the amounts without the 0.0416.
    ASSERT_EQ(e2.size(), size_t(5));
    EXPECT_NEAR(e2[0], -0.8, 1e-6);
    EXPECT_NEAR(e2[1], 0.8, 1e-6);
    EXPECT_NEAR(e2[3], 0.4, 1e-6);
    EXPECT_NEAR(e2[4], 0.3, 1e-6);
}

TEST(GCodePath, ResynchronisationAndZChange)
{
    struct Case {
        int style;
        uint32_t flag;
        int g0Lines;  // resynchronisation lines
    } cases[] = {{0, SCANPATH_HATCH, 2}, {2, SCANPATH_SUPPORT, 2}, {0, SCANPATH_OUTER_PROFILE, 0}, {1, SCANPATH_HATCH, 0}};
    for (const Case& c : cases) {
        JobRun r(c.style);
        r.job.m_HeadPos[0] = 50.0f;
        r.Take();
        // Ten 200 mm moves at 50 mm/s: 4 s each, past 15 s twice.
        std::vector<std::pair<float, float>> pts;
        for (int i = 1; i <= 10; ++i) pts.push_back({0.0f, i % 2 ? 200.0f : 0.0f});
        // The sum of 4 s steps passes 15 s with the fourth and again with the eighth move. Both
        // start at Y 200, so both lines have the same beginning and can be counted by it.
        const std::string t = WritePath(r, PathAlong(0, 0, 0.2f, pts, 0.01f, c.flag));
        EXPECT_EQ(CountPrefix(t, "G0 X0.00 Y200.00"), c.g0Lines) << c.style << " " << c.flag;
    }
    // A move that changes Z: a G0 at the old Z, then a G1 with Z.
    JobRun r(0);
    r.job.m_HeadPos[0] = 50.0f;
    r.Take();
    CScanPath* p = PathAlong(0, 0, 0.2f, {{3, 0}});
    p->m_vecList.emplace_back(3.0f, 3.0f, 0.3f, 0.3f);
    const std::string t = WritePath(r, p);
    const std::vector<std::string> L = Lines(t);
    size_t i = 0;
    while (i < L.size() && L[i] != "G0 X3.00 Y0.00 Z0.20") ++i;
    // The G0 repeats the point where the move starts, (3, 0) at 0.20, and has to stand directly
    // before the G1 that climbs to 0.30.
    ASSERT_LT(i + 1, L.size()) << t;
    EXPECT_EQ(L[i + 1], "G1 X3.00 Y3.00 Z0.30 E0.30000");
}

TEST(GCodePath, ShortPathsAndScriptFlags)
{
    JobRun r(0);
    r.Take();
    CScanPath* one = PathAlong(0, 0, 0.2f, {});
    // Leaves a single point, from which no move can be made. Such a path must write nothing and
    // add no time either, so the two times are compared for equality.
    one->m_vecList.pop_back();
    const float before = r.job.m_JobInfo.dPrintTime;
    EXPECT_EQ(WritePath(r, one), "");
    EXPECT_EQ(r.job.m_JobInfo.dPrintTime, before);

    CScanPath* p = PathAlong(30, 30, 0.2f, {{40, 30}});
    // These two marker lines say that the script takes care of head and jump. The writer then
    // leaves out its own temperature line and its lift, as both would otherwise be done twice.
    p->m_HeadCodes = {";PATH_HEAD", ";PATH_JUMP"};
    const std::string t = WritePath(r, p);
    EXPECT_TRUE(HasLine(t, ";Path head is in script"));
    EXPECT_TRUE(HasLine(t, ";Path jump is in script"));
    EXPECT_EQ(CountPrefix(t, "M104"), 0);
    EXPECT_EQ(CountPrefix(t, "G0 Z"), 0);
}

TEST(GCodePath, NozzleIndexOfMixCodes)
{
    JobRun r(0);
    r.job.m_JobInfo.NozzleOffset = {CScanVector(0, 0, 0), CScanVector(100, 0, 0), CScanVector(0, 100, 0)};
    struct Case {
        int code;
        const char* head;  // where the path head lands
    } cases[] = {{25600, "G0 X100.00 Y0.00"}, {25700, "G0 X0.00 Y0.00"}, {12850, "G0 X0.00 Y100.00"}};
    // Each path starts at (0, 0), so the place where the head lands is the offset itself and tells
    // which nozzle was picked: X100 is entry 1, Y100 entry 2 and the origin entry 0.
    for (const Case& c : cases) {
        // Far away from every offset, so each case gets its travel move written.
        r.job.m_HeadPos[0] = 500.0f;
        r.Take();
        CScanPath* p = PathAlong(0, 0, 0.2f, {{5, 0}});
        p->m_nExtruder = c.code;
        EXPECT_TRUE(HasLine(WritePath(r, p), c.head)) << c.code;
    }
}

TEST(GCodePath, BrannowDialect)
{
    struct Case {
        int controller;
        float distance;
        std::vector<std::string> lines;
    } cases[] = {
        {1003, 0.5f, {";Jump to path head, distance:0.50", ";Ignore withdraw, Short jump", "G0 X10.50 Y10.00 Z0.20 "}},
        {1003, 5.0f, {";Jump to path head, distance:5.00", "G9 X15.00 Y10.00 Z0.20 R-0.80 H0.50"}},
        {1000, 5.0f, {"G0 X15.00 Y10.00 Z0.70 E-0.80", "G0 Z0.20 E0.80"}},
    };
    // Distance and controller decide the jump. Controller 1003 goes 0.5 mm without retracting, and
    // packs 5 mm into one G9 with retraction and lift. Controller 1000 writes the lift to 0.2 +
    // 0.5 = 0.70 and the way down as two G0 lines.
    for (const Case& c : cases) {
        JobRun r(0);
        r.printer.nControllerType = c.controller;
        r.job.m_bBrannow = true;
        r.Script({"M83"});
        r.job.m_HeadPos[0] = 10.0f;
        r.job.m_HeadPos[1] = 10.0f;
        r.Take();
        const std::string t =
            WritePath(r, PathAlong(10 + c.distance, 10, 0.2f, {{20, 10}}, 0.1f, SCANPATH_OUTER_PROFILE, 0.5f));
        for (const std::string& l : c.lines) EXPECT_TRUE(HasLine(t, l)) << c.controller << " " << l << "\n" << t;
        EXPECT_EQ(CountPrefix(t, "; Path head(brannow) -> flag:1,ID:100,Mat:0,E:0,V:3, h:0.20"), 1);
    }

    // Separate drives: nozzle 1 extrudes on B only, nozzle 2 half and half.
    JobRun r(0);
    r.job.m_bBrannow = true;
    r.job.m_JobInfo.nPrintMode |= PRINTMODE_SEPARATE_DRIVE;
    // Three entries, because the paths below use nozzles 1 and 2. Zero offsets keep X at 10.00.
    r.job.m_JobInfo.NozzleOffset.resize(3, CScanVector(0, 0, 0));
    r.Script({"M83"});
    r.Take();
    CScanPath* p1 = PathAlong(0, 0, 0.2f, {{10, 0}});
    p1->m_nExtruder = 1;
    EXPECT_TRUE(HasLine(WritePath(r, p1), "G1 X10.00 Y0.00 B1.00000"));
    CScanPath* p2 = PathAlong(0, 0, 0.2f, {{10, 0}});
    p2->m_nExtruder = 2;
    // The 10 mm need 1.0 in all, as on nozzle 1, here split into 0.5 on E and 0.5 on B.
    EXPECT_TRUE(HasLine(WritePath(r, p2), "G1 X10.00 Y0.00 E0.50000 B0.50000"));
}

TEST(GCodePath, FastNumberFormatMatchesPrintf)
{
    // Signs of zero, decimals without an exact binary form, and values with no digits at all.
    // 0.125 is an exact tie at two places and goes to the even 0.12; 2.675 is stored slightly
    // lower and gives 2.67.
    std::vector<double> values = {0.0, -0.0, 0.125, 0.005, -0.005, 2.675, 1.0000049999, 1e-9, -1e-9, 123456.785,
                                  1e30, -1e300, 0.3 * 3, std::nan(""), INFINITY, -INFINITY};
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-500.0, 500.0);
    for (int i = 0; i < 20000; ++i) {
        const double v = d(rng);
        values.push_back(v);
        values.push_back(double(float(v)));            // the float points the writer formats
        values.push_back(std::round(v * 1000) / 1000 + 0.005);  // near ties of %.2f
    }
    for (int i = -4096; i <= 4096; ++i) {  // exact binary ties, even and odd last digits
        values.push_back(i / 64.0);
        values.push_back(i / 8.0);
        values.push_back(i * 3125.0 / 1024.0 / 1024.0);
    }
    // Limits of the number range: 4503599627370495.5 is 2^52 - 0.5, a tie at zero places that
    // rounds to the even ...496, and 2.5e-320 is a subnormal number.
    for (double v : {4503599627370495.5, 9.999999999999e12, 1e13, 2.5e-320, 9.87654321e17})
        values.push_back(v), values.push_back(-v);
    // The longest text is -1e300 with 9 places: sign, 301 digits, point, 9 digits and the end mark
    // make 313 characters.
    char fast[400], ref[400];
    for (double v : values) {
        // FormatFixed returns the end of what it wrote and leaves the closing zero to the caller;
        // without it the comparison would read on into older text.
        for (int prec : {0, 1, 2, 3, 5, 9}) {
            *gcode::FormatFixed(fast, v, prec) = '\0';
            std::snprintf(ref, sizeof ref, "%.*f", prec, v);
            ASSERT_STREQ(fast, ref) << v;
        }
    }
}
