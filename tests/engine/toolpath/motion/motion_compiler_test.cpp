/*
 * Checks how CMotionProgam turns G-code and command lines into motion commands, modal state and
 * move time. AnalysisGCode reads a line into a GMCodeItem and CompileItem acts on it, but XY moves
 * wait in m_MoveQueue until CompileMoveBlock or a line such as M400 plans them. Commands and time
 * are therefore complete only after that flush, while positions, modes, feed and scales carry over
 * from line to line. FollowModes and CompileMoveLine are shorter ways to part of the same result
 * and are compared with the full path; the number readers are compared with strtod and strtoll.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "toolpath/motion/MotionNumbers.h"
#include "toolpath/motion/MotionProgram.h"
#include "toolpath/gcode/PrintJob.h"
#include "motion_util.h"

using motiontest::CompileLines;
using motiontest::Origin;

namespace {

struct CmdWant {
    int type;
    // Only as many words as are listed get compared, so the numbers after the axis of HOME, for
    // example, are not checked.
    std::vector<int> ints;  // leading integer payload words
};

struct LineCase {
    const char* line;
    std::vector<CmdWant> cmds;
};

// One line in a fresh compiler: the commands it produces, type and integer
// words.
TEST(MotionCompiler, OneLineCommands)
{
    // Some values change on the way: G4 S2 becomes 2000 because the word holds milliseconds, and a
    // comparison sign is stored as its character code, 61 for = and 62 for >. SET reads
    // hexadecimal only with a capital X, so 0X1F gives 31 but 0x1F gives 0. An empty list means
    // that the line emits nothing, as with M104 without S or HOME with an axis out of range.
    const std::vector<LineCase> cases = {
        {"G1 F3000", {}},
        {"G4", {{5, {0}}}},
        {"G4 S2", {{5, {2000}}}},
        {"G4 P500", {{5, {500}}}},
        {"M104 S210 P1", {{6, {58, 210}}}},
        {"M104 S210 T1", {{6, {57, 210}}}},
        {"M104 P1", {}},
        {"M109 S0", {{6, {20, 0}}}},
        {"M109 S200", {{6, {57, 200}}, {6, {20, 1}}, {7, {18, 1, 61}}}},
        {"M190 S60", {{6, {59, 60}}, {6, {97, 900}}, {6, {22, 1}}, {7, {97, 0, 61}}}},
        {"M191 S0", {{6, {22, 0}}}},
        {"M140 S55", {{6, {59, 55}}}},
        {"M0", {{6, {12, 1}}}},
        {"M25", {{6, {12, 1}}}},
        {"M1", {{10, {6}}}},
        {"M2", {{1, {}}}},
        {"M42 P3 S1", {{2, {3, 1}}}},
        {"M42 P3", {}},
        {"M73 P50", {{6, {76, 50}}}},
        {"M80", {{2, {0, 1}}}},
        {"M81", {{2, {0, 0}}}},
        {"M1000", {}},
        {"m104 s200", {{6, {57, 200}}}},
        {"SET 5 0X1F", {{6, {5, 31}}}},
        {"SET 5 0x1F", {{6, {5, 0}}}},
        {"SET 187 2 \t;Beep 0.256s", {{6, {187, 2}}}},
        {"S,7,9", {{6, {7, 9}}}},
        {"SET_VELOCITY_LIMIT ACCEL=5000 ACCEL_TO_DECEL=2500", {{6, {0, 0}}}},
        {"SET 5", {}},
        {"WAIT 20 = 1", {{7, {20, 1, 61}}}},
        {"IF 5 > 3 7", {{9, {5, 3, 62, 7}}}},
        {"OUT 4 1", {{2, {4, 1}}}},
        {"A 1 2", {{11, {1, 2}}}},
        {"END", {{1, {}}}},
        {"HOME 2 1.5 3", {{8, {2}}}},
        {"HOME 9 1.5 3", {}},
        {"HOME -1 1.5 3", {}},
        {"LINE 20", {}},
        {"QUIT 1 2", {}},
        {";just a comment", {}},
        {"     ", {}},
        {"", {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A new compiler for each line keeps the feed, modes and position of one case out of the
        // next.
        CMotionProgam mp;
        CompileLines(mp, {c.line}, Origin());
        // Fatal on a mismatch, because the loop below indexes m_CmdList by the expected count.
        ASSERT_EQ(mp.m_CmdList.size(), c.cmds.size());
        for (size_t k = 0; k < c.cmds.size(); ++k) {
            EXPECT_EQ(mp.m_CmdList[k].CmdType, c.cmds[k].type);
            for (size_t w = 0; w < c.cmds[k].ints.size(); ++w)
                EXPECT_EQ(mp.m_CmdList[k].GetInt(int(w)), c.cmds[k].ints[w]) << "word " << w + 1;
        }
        // None of these lines adds move time, not even G4, whose pause exists only as a command.
        EXPECT_EQ(mp.m_fTotalTime, 0.0f);
    }
}

TEST(MotionCompiler, ParserRecord)
{
    GMCodeItem it;
    // The six words are G1, X, Y, E, F and Q: the command itself counts, and so does a letter this
    // test reads no field for.
    EXPECT_EQ(AnalysisGCode("  g1 x10.5 Y-2 e0.25 F6000 Q7 ; tail", &it), 6);
    EXPECT_EQ(it.words[0].letter, 'G');
    EXPECT_EQ(it.words[0].number, 1);
    EXPECT_EQ(it.words[1].letter, 'X');
    // The number is the value cut to an integer, here 10.5 to 10.
    EXPECT_EQ(it.words[1].number, 10);
    EXPECT_FLOAT_EQ(it.X, 10.5f);
    EXPECT_FLOAT_EQ(it.Y, -2.0f);
    EXPECT_FLOAT_EQ(it.E, 0.25f);
    // F is given per minute and stored per second: 6000 / 60 = 100.
    EXPECT_FLOAT_EQ(it.F, 100.0f);
    EXPECT_FALSE(GMCodeHas(it.Z));
    EXPECT_FALSE(GMCodeHas(it.S));

    // A word of only its letter reads 0; a word beyond the tenth is cut.
    EXPECT_EQ(AnalysisGCode("G1 X Y1 A B C D H I J K L", &it), 10);
    EXPECT_EQ(it.X, 0.0f);
    // X is 0 yet present. GMCodeHas tells that apart from a word the line lacks, which a
    // comparison with zero could not.
    EXPECT_TRUE(GMCodeHas(it.X));
    EXPECT_TRUE(GMCodeHas(it.J));
    // F was set by the first line read into this same item, so each parse has to clear what the
    // previous one left.
    EXPECT_FALSE(GMCodeHas(it.F));

    // Text lines keep at most 127 characters of the comment-free line.
    std::string longText = "SET 1 2 " + std::string(300, 'Z');
    // This line has 8 + 300 = 308 characters, far more than the text field keeps.
    EXPECT_EQ(AnalysisGCode(longText.c_str(), &it), 1);
    EXPECT_EQ(it.words[0].number, GMCODE_TEXT_LINE);
    EXPECT_EQ(std::strlen(it.text), size_t(GMCodeItem::MAX_TEXT));
    EXPECT_EQ(AnalysisGCode("WAIT 1 = 2 ;note", &it), 1);
    // The cut is made at the semicolon itself, so the blank before it stays in the text.
    EXPECT_STREQ(it.text, "WAIT 1 = 2 ");
    EXPECT_EQ(AnalysisGCode("\n", &it), 0);
}

// Words read their numbers as atof does (the tests run in the C locale).
TEST(MotionCompiler, NumbersReadLikeAtof)
{
    const char* words[] = {"10",  "-2.5",  "+3",    ".5",     "5.",    "1e3",   "1e",     "-",     "+-1",
                           "abc", " 7",    "\t8",   "0x1F",   "0X1p4", "0x",    "0xg",    "inf",   "-INF",
                           "1e400", "-1e400", "1e-400", "12abc", "3.4.5", "--2",   "0x.8",  "1,5"};
    for (const char* w : words) {
        // strtod serves as the reference, including its habit of reading the longest valid start
        // of a word and giving 0 when there is none.
        const double want = std::strtod(w, nullptr);
        const double got = motion::ParseDouble(w, w + std::strlen(w));
        // NaN never equals itself, so it needs a test of its own.
        if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << w;
        else EXPECT_EQ(got, want) << w;
    }
    // Plain decimals of every length around the 15-digit fast path, and
    // signed zeros.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 40000; ++i) {
        std::string w = (i & 1) ? "-" : "";
        // The point may fall on 0 or on digits; the loop then writes no dot, so whole numbers are
        // covered as well as fractions.
        const int digits = 1 + int(rng() % 19), point = int(rng() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0) w += '.';
            w += char('0' + rng() % 10);
        }
        const double want = std::strtod(w.c_str(), nullptr);
        const double got = motion::ParseDouble(w.data(), w.data() + w.size());
        ASSERT_EQ(got, want) << w;
        // Equality treats -0.0 and 0.0 as the same, so the sign is compared separately.
        ASSERT_EQ(std::signbit(got), std::signbit(want)) << w;
    }
    const char* ints[] = {"12", "-7", "+4", "3.9", "0x1F", "99999999999", "-99999999999", "", "x"};
    for (const char* w : ints) {
        const long long want = std::strtoll(w, nullptr, 10);
        // ParseInt has to saturate at the 32-bit limits: 99999999999 fits a long long but must
        // come back as 2147483647.
        const long long clamped = want > 2147483647LL ? 2147483647LL : (want < -2147483648LL ? -2147483648LL : want);
        EXPECT_EQ(motion::ParseInt(w, w + std::strlen(w)), clamped) << w;
    }
}

// A move line's words: split at blanks up to the comment, each word's value
// read from the text after its letter as ParseFloat reads it, whatever the
// word holds (signs, hexadecimal, exponents, long digit strings, text).
TEST(MotionCompiler, WordsReadAsTheirText)
{
    std::mt19937 rng(52);
    // Vertical tab and form feed do not split words, so they stay in front of the digits and have
    // to be skipped by the number reader.
    const char* numbers[] = {"10",   "-2.5", "+3",   ".5",    "5.",     "1e3",  "1e",     "-",       "+-1",
                             "0x1F", "0X.8", "0x",   "12abc", "3.4.5",  "--2",  "\v7",    "\f-8.25", "inf",
                             "-0",   "-0.0", "00.5", "1e400", "123456789012345", "1234567890123456",
                             "0.000012345678901234", "99999.99999", "7e-2"};
    const char letters[] = "GMgmXYZEBFSTPIJDHRAxyze";
    const char* breaks[] = {" ", "  ", "\t", " \r", "\n "};
    auto isBreak = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (int iter = 0; iter < 20000; ++iter) {
        std::string line = iter % 7 == 0 ? "  " : "";
        line += "GgMm"[rng() % 4];
        line += std::to_string(rng() % 120);
        // Up to twelve words follow the G or M word, which takes some lines past the limit of
        // MAX_WORDS.
        const int words = int(rng() % 13);
        for (int k = 0; k < words; ++k) {
            line += breaks[rng() % 5];
            line += letters[rng() % (sizeof letters - 1)];
            // About one word in eight is left as a bare letter, which must read as 0.
            if (rng() % 8) line += numbers[rng() % (sizeof numbers / sizeof *numbers)];
        }
        // A third of the lines end in a comment; its X9 Y9 must not turn up among the words.
        if (rng() % 3 == 0) line += rng() % 2 ? " ;X9 Y9" : ";";

        // The reference: the words found by hand, read with ParseFloat.
        const char* end = line.c_str();
        while (*end && *end != ';') ++end;
        std::vector<std::pair<char, float>> want;
        for (const char* p = line.c_str(); p < end;) {
            while (p < end && isBreak(*p)) ++p;
            if (p >= end) break;
            const char* ws = p;
            while (p < end && !isBreak(*p)) ++p;
            char l = *ws;
            if (l >= 'a' && l <= 'z') l = char(l - 'a' + 'A');
            // Letters are stored in upper case; a word of one character has no text to read and
            // gets 0 directly.
            want.emplace_back(l, p - ws > 1 ? motion::ParseFloat(ws + 1, p) : 0.0f);
        }
        // The parser drops words beyond its limit without failing the line, so the reference is
        // cut in the same way.
        if (want.size() > size_t(GMCodeItem::MAX_WORDS)) want.resize(GMCodeItem::MAX_WORDS);

        GMCodeItem it;
        ASSERT_EQ(AnalysisGCode(line.c_str(), &it), int(want.size())) << line;
        for (size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(it.words[k].letter, want[k].first) << line;
            const float v = it.words[k].value;
            // Compared byte by byte, since -0 and 0 would pass as equal in a float comparison.
            ASSERT_TRUE(std::memcmp(&v, &want[k].second, sizeof v) == 0) << line << " word " << k;
            ASSERT_EQ(it.words[k].number, motion::TruncI32(want[k].second)) << line;
        }
    }
}

TEST(MotionCompiler, ModalState)
{
    CMotionProgam mp;
    CompileLines(mp, {"G1 F3000"}, Origin());
    EXPECT_FLOAT_EQ(mp.m_dFeedSpeed, 50.0f);

    // Feeds and accelerations the planner cannot divide by keep the old value.
    CompileLines(mp, {"G1 F6", "G1 F-60", "G1 Finf", "M204 P1", "M204 P-5"});
    EXPECT_FLOAT_EQ(mp.m_dFeedSpeed, 50.0f);
    EXPECT_FLOAT_EQ(mp.m_dFeedAcc, 2000.0f);

    // M204 acts on P alone, which then sets acceleration and deceleration together; S changes
    // nothing.
    CompileLines(mp, {"M204 S5000"});
    EXPECT_FLOAT_EQ(mp.m_dFeedAcc, 2000.0f);
    CompileLines(mp, {"M204 P5000"});
    EXPECT_FLOAT_EQ(mp.m_dFeedAcc, 5000.0f);
    EXPECT_FLOAT_EQ(mp.m_dFeedDec, 5000.0f);

    // G92 sets E and B here, but its X word leaves the X position at 0.
    CompileLines(mp, {"G92 E0 B5 X7"});
    EXPECT_EQ(mp.m_CurPos[AXIS_E], 0.0f);
    EXPECT_EQ(mp.m_CurPos[AXIS_B], 5.0f);
    EXPECT_EQ(mp.m_CurPos[AXIS_X], 0.0f);

    // M83 makes E and B relative and leaves the other axes alone, while G91 and G90 switch X and E
    // alike, so G90 below also undoes M83.
    CompileLines(mp, {"M83"});
    EXPECT_FALSE(mp.m_bAbsolute[AXIS_E]);
    EXPECT_FALSE(mp.m_bAbsolute[AXIS_B]);
    EXPECT_TRUE(mp.m_bAbsolute[AXIS_X]);
    CompileLines(mp, {"G91"});
    EXPECT_FALSE(mp.m_bAbsolute[AXIS_X]);
    CompileLines(mp, {"G90", "M206 X5", "M92 X80 E-3"});
    EXPECT_TRUE(mp.m_bAbsolute[AXIS_E]);
    EXPECT_EQ(mp.m_Offset[AXIS_X], 5.0f);
    EXPECT_EQ(mp.axisScale[AXIS_X], 80.0f);
    // The negative E scale is refused, so this axis keeps its earlier value although X on the same
    // line is accepted.
    EXPECT_EQ(mp.axisScale[AXIS_E], 1.234f);

    // Earlier lines may have left commands behind; clearing them makes the indexes below belong to
    // G28.
    mp.m_CmdList.clear();
    CompileLines(mp, {"G28 X0 Z7"});
    ASSERT_EQ(mp.m_CmdList.size(), 2u);
    EXPECT_EQ(mp.m_CmdList[0].GetInt(0), 0);
    EXPECT_EQ(mp.m_CmdList[0].GetFloat(1), 10.0f);
    // X0 yields 1 in this word, while the 7 of Z7 is passed on unchanged.
    EXPECT_EQ(mp.m_CmdList[0].GetFloat(2), 1.0f);
    EXPECT_EQ(mp.m_CmdList[1].GetInt(0), 2);
    EXPECT_EQ(mp.m_CmdList[1].GetFloat(2), 7.0f);
}

// The writer follows only the E/B modes of the text it makes; it must end in
// the modes compiling the same pieces gives, whatever the lines look like.
TEST(MotionCompiler, FollowedModesAreTheCompiledOnes)
{
    // Many of these are odd spellings that the number reader still accepts: 9e1 is 90, 8.3e1 is
    // 83, and 90.7 is cut to 90. Comparing the text with G90 or M83 would miss them, and a mere
    // prefix match would wrongly take G900.
    const std::vector<std::string> lines = {
        "G90\n", "G91\n", "M82\n", "M83\n", "  M83\n", "m82\n", "g91\n", "G90;x\n", "M83 ; c\n",
        "G90.7\n", "G9e1\n", "M082\n", "M8.3e1\n", "G 90\n", "M 82\n", "\tG91\n", ";G91\n", "G91\r\n",
        "G1 X1 E2\n", "G0 X5\n", "G9\n", "M8\n", "G900\n", "M83X\n", "M+83\n", "G-91\n", "T1 G91\n",
        "G91", "M82", "G1 X1\nM83\nG90", "\n", "", "M\n", "G\n", "; M82\n", "M83\tS1\n",
    };
    std::mt19937 rng(5);
    for (int run = 0; run < 400; ++run) {
        // Pieces as a code buffer holds them: NUL after each.
        std::string text;
        const int n = 1 + int(rng() % 12);
        for (int i = 0; i < n; ++i) {
            text += lines[rng() % lines.size()];
            text += '\0';
        }
        CMotionProgam compiled, followed;
        compiled.m_bStateOnly = true;
        // Both start in the same E mode, absolute in every other run, so a piece without any mode
        // line is tested from either state.
        compiled.m_bAbsolute[AXIS_E] = followed.m_bAbsolute[AXIS_E] = (run & 1) != 0;
        // CompileCodePieces gets a writable pointer, so it works on a copy and FollowModes still
        // sees the original text.
        std::string copy = text;
        CompileCodePieces(compiled, copy.data(), copy.size());
        compiled.CompileMoveBlock();
        followed.FollowModes(text.data(), text.size());
        // All axes are compared, so G90 and G91 must be followed for X, Y and Z too, not just for
        // E and B.
        for (int a = 0; a < AXIS_COUNT; ++a)
            ASSERT_EQ(followed.m_bAbsolute[a], compiled.m_bAbsolute[a]) << "axis " << a << " run " << run;
    }
}

// A jog command carries two pairs of speed and distance. A full move takes two commands: X and Y
// in the first, Z and E in the second.
void ExpectJog(const ProgCmd& c, float s1, float d1, float s2, float d2)
{
    EXPECT_EQ(c.CmdType, JOGCOMMAND);
    EXPECT_FLOAT_EQ(c.GetFloat(0), s1);
    EXPECT_FLOAT_EQ(c.GetFloat(1), d1);
    EXPECT_FLOAT_EQ(c.GetFloat(2), s2);
    EXPECT_FLOAT_EQ(c.GetFloat(3), d2);
}

TEST(MotionCompiler, MoveTimes)
{
    struct TimeCase {
        const char* line;
        double seconds;
    };
    // A plain jog takes distance / speed + speed / acceleration, so T 10 X5 gives 5 / 10 + 10 /
    // 1000 = 0.51. Zero speed, zero distance and a negative dwell all count as no time.
    const std::vector<TimeCase> cases = {
        {"JOG 10 Z30", 3.01},       // 30/10 + 10/1000
        {"LINE 20 Z40", 2.02},      // 40/20 + 20/1000 with the X acceleration
        {"DWELL 500", 0.5},
        {"DWELL -500", 0.0},
        {"G1 Z0.3", 0.003},         // 0.3 / 100 without acceleration
        {"G1 Z0.00001", 0.001},     // at least 1 ms
        {"G1 E5", 0.05},
        {"G0 X10", 0.2},            // never reaches 200 mm/s: 2*sqrt(10/1000)
        {"G0 Z100 F600", 10.01},    // F for all axes: 100/10 + 10/1000
        {"G4 S3", 0.0},
        {"T 10 X5", 0.51},
        {"JOG 0 X5", 0.0},
        {"LINE 20 X0", 0.0},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.line);
        CMotionProgam mp;
        CompileLines(mp, {c.line}, Origin());
        EXPECT_NEAR(mp.m_fTotalTime, c.seconds, 1e-5);
    }

    // This compiler is kept to the end of the test, so each block below starts from the position
    // the previous one reached.
    CMotionProgam mp;
    CompileLines(mp, {"JOG 10 Z30"}, Origin());
    ASSERT_EQ(mp.m_CmdList.size(), 2u);
    ExpectJog(mp.m_CmdList[0], 10, 0, 10, 0);
    ExpectJog(mp.m_CmdList[1], 10, 30, 10, 0);
    EXPECT_EQ(mp.m_CurPos[AXIS_Z], 30.0f);

    // ResetBuf drops the commands, so indexes start at 0 again, but keeps the position: LINE is
    // relative and takes Z from 30 to 70.
    mp.ResetBuf();
    CompileLines(mp, {"LINE 20 Z40"});
    ASSERT_EQ(mp.m_CmdList.size(), 2u);
    ExpectJog(mp.m_CmdList[0], 0, 0, 0, 0);
    ExpectJog(mp.m_CmdList[1], 20, 40, 0, 0);
    EXPECT_EQ(mp.m_CurPos[AXIS_Z], 70.0f);

    // Absolute G0: negative speed words carry targets; relative G1 Z.
    mp.ResetBuf();
    // Z stands at 70 from the block before, so the absolute target 0.3 becomes a relative distance
    // of 0.3 - 70 = -69.7.
    CompileLines(mp, {"G0 X10 Y5", "G1 Z0.3"});
    ASSERT_EQ(mp.m_CmdList.size(), 4u);
    ExpectJog(mp.m_CmdList[0], -200, 10, -200, 5);
    ExpectJog(mp.m_CmdList[1], 20, 0, 1000, 0);
    ExpectJog(mp.m_CmdList[2], 0.1f, 0, 0.1f, 0);
    ExpectJog(mp.m_CmdList[3], 100, -69.7f, 0.1f, 0);

    // T jogs to absolute targets and keeps absent axes.
    mp.ResetBuf();
    // The A word drives the E axis. Y has no word, so its pair is a positive speed with distance
    // 0, which leaves it at 5.
    CompileLines(mp, {"T 10 X1 A-2"});
    ExpectJog(mp.m_CmdList[0], -10, 1, 10, 0);
    ExpectJog(mp.m_CmdList[1], 10, 0, -10, -2);
    EXPECT_EQ(mp.m_CurPos[AXIS_X], 1.0f);
    EXPECT_EQ(mp.m_CurPos[AXIS_Y], 5.0f);
    EXPECT_EQ(mp.m_CurPos[AXIS_E], -2.0f);
}

TEST(MotionCompiler, XYMovesWaitForTheQueueFlush)
{
    CMotionProgam mp;
    mp.m_CurPos[AXIS_X] = mp.m_CurPos[AXIS_Y] = mp.m_CurPos[AXIS_Z] = mp.m_CurPos[AXIS_E] = 0.0f;
    GMCodeItem it;
    // The items go to CompileItem one by one so that the queue can be looked at before anything
    // flushes it.
    for (const char* l : {"G1 X10 Y0", "G1 X10 Y10"}) {
        ASSERT_GT(AnalysisGCode(l, &it), 0);
        mp.CompileItem(&it);
    }
    EXPECT_TRUE(mp.m_CmdList.empty());
    EXPECT_EQ(mp.m_MoveQueue.size(), 2u);
    EXPECT_EQ(mp.m_fTotalTime, 0.0f);
    ASSERT_GT(AnalysisGCode("M400", &it), 0);
    mp.CompileItem(&it);
    EXPECT_TRUE(mp.m_MoveQueue.empty());
    EXPECT_FALSE(mp.m_CmdList.empty());
    // The path is 20 mm long, 0.2 s at 100 mm/s; speeding up and slowing down must make it longer
    // than that.
    EXPECT_GT(mp.m_fTotalTime, 0.2f);

    // Too short to queue, yet the position moves.
    CMotionProgam m2;
    CompileLines(m2, {"G1 X0.0005 Y0"}, Origin());
    EXPECT_TRUE(m2.m_CmdList.empty());
    // The position has to follow even when no command results; otherwise the next move would start
    // from the wrong point and many tiny steps would be lost.
    EXPECT_FLOAT_EQ(m2.m_CurPos[AXIS_X], 0.0005f);
    EXPECT_EQ(m2.m_fTotalTime, 0.0f);
}

// Lines the compiler must survive: very long, many words, random bytes, huge
// numbers. Run under AddressSanitizer in the test build.
TEST(MotionCompiler, FuzzedLinesNeverCrash)
{
    // A fixed seed repeats the same lines on every run, so a failing case can be reproduced.
    std::mt19937 rng(20261214);
    const char* seeds[] = {"G1 X10 Y20 E0.5 F3000", "G0 X1e30 Y-1e30", "JOG 10 X5 Y5 Z5 A5", "LINE 5 X1e38 Y3",
                           "SET 5 0XFFFFFFFFFFFF", "WAIT 1 = 2", "HOME 3 1 2", "M104 S1e40 P1e30", "G4 S1e30",
                           "G1 X1 Y1 E1", "IF 1 = 2 3", "M92 X0.00001", "G28 X1e30", "M206 X1e38 Y-1e38", "M92 X1e30 Y1e-30 E3e38",
                           "G1 X3538.9 Y1 E1 B2", "G1 X1 Y2 E-1e20"};
    const char alphabet[] = "GMXYZEBFSTPIJDHRA0123456789.-+e ;,\t\nxXinfa";
    for (int iter = 0; iter < 300; ++iter) {
        CMotionProgam mp;
        // The fuzzed M92 lines may replace these scales with extreme values before later moves of
        // the same program use them.
        mp.axisScale[0] = mp.axisScale[1] = mp.axisScale[3] = 100.0f;
        std::vector<std::string> lines;
        // Eight lines share one compiler, so a feed, scale or position damaged by one line is
        // carried into the next.
        for (int k = 0; k < 8; ++k) {
            std::string l;
            switch (rng() % 5) {
            case 0: {  // a seed line with byte flips
                l = seeds[rng() % (sizeof seeds / sizeof *seeds)];
                for (int f = rng() % 4; f > 0; --f) l[rng() % l.size()] = char(rng() % 256);
                break;
            }
            case 1: {  // 10,000 characters
                // Starts either as a move or as a text line, which puts both the word limit and
                // the text limit under pressure.
                l = (rng() % 2) ? "G1 " : "SET ";
                while (l.size() < 10000) l.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
                break;
            }
            case 2: {  // 100 words
                // A hundred words are far beyond the ten that an item stores.
                l = (rng() % 2) ? "G1" : "JOG";
                for (int w = 0; w < 100; ++w) {
                    l.push_back(' ');
                    l.push_back("XYZEABFSP"[rng() % 9]);
                    l += std::to_string(int(rng() % 2000) - 1000);
                }
                break;
            }
            case 3: {  // random bytes
                const int n = int(rng() % 200);
                for (int b = 0; b < n; ++b) {
                    char c = char(rng() % 256);
                    // A NUL would end the line early and leave the bytes after it untested.
                    if (c == 0) c = 'G';
                    l.push_back(c);
                }
                break;
            }
            default: {  // huge and tiny numbers
                // These include values that overflow or underflow a float or double, non-finite
                // ones and a negative zero.
                static const char* nums[] = {"1e38", "-1e38", "3.5e38", "1e400", "-1e-400", "nan", "inf",
                                             "-inf", "99999999999", "0.0000001", "-0"};
                l = std::string("G1 X") + nums[rng() % 11] + " Y" + nums[rng() % 11] + " E" + nums[rng() % 11] +
                    " F" + nums[rng() % 11];
                break;
            }
            }
            lines.push_back(l);
        }
        CompileLines(mp, lines, Origin());
        // XY moves with extreme values must not stay behind in the queue once the lines are
        // compiled.
        EXPECT_TRUE(mp.m_MoveQueue.empty());
        // Guards against a huge distance being split into a practically endless run of commands.
        EXPECT_LT(mp.m_CmdList.size(), 10000000u);

        // The same lines through the job's flush, written in compact form.
        CPrintJob job;
        FILE* fp = std::tmpfile();
        ASSERT_TRUE(fp);
        job.m_pFile = fp;
        // Alternates between record and text output, so both writers meet the same kinds of lines.
        job.m_bCompactG1 = (iter % 2) == 0;
        for (const std::string& l : lines) job.m_strCodeBuffer.AppendLine(l.data(), l.size());
        job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr);
        EXPECT_TRUE(job.m_strCodeBuffer.empty());
        // However odd a line is, it must be written in some form; a value that does not fit a
        // record must not count as a write error.
        EXPECT_FALSE(job.m_bWriteFailed);
        std::fclose(fp);
    }
}

}  // namespace

namespace {

// Every line compiled through AnalysisGCode and CompileItem, or through
// CompileMoveLine where it takes the line.
void CompileEachWay(CMotionProgam& mp, const std::vector<std::string>& lines, bool fast, int* taken)
{
    GMCodeItem item;
    for (const std::string& l : lines) {
        // When CompileMoveLine declines, the same line is parsed in full next, so a refusal must
        // leave the compiler's state untouched. With fast off it is not called at all and the
        // count stays as it was.
        if (fast && mp.CompileMoveLine(l.c_str(), &item)) {
            ++*taken;
            continue;
        }
        if (AnalysisGCode(l.c_str(), &item) > 0) mp.CompileItem(&item);
    }
    // Plans the XY moves still queued; without this their commands and time would be missing from
    // the comparison.
    mp.CompileMoveBlock();
}

}  // namespace

// Move lines read straight into a move give the compiler the very state,
// time and commands the whole parse gives, in absolute and relative modes,
// planned and state-only; lines it must not take (other letters, lower
// case, a G1 with a prefix, over ten words) are left to the whole parse.
TEST(MotionCompiler, MoveLinesReadStraightAsParsed)
{
    // G1 itself counts as a word, so in the line ending in F10 that feed is the eleventh and the
    // full parse drops it.
    const std::vector<std::string> lines = {
        "G1 X10 Y5 E0.5",       "G1 X10.25 Y5.125 E0.03125 F1800", "G1 X11 Y6 E.5 ; comment", "G1 x12 y7 e0.1",
        "G1 X Y E",             "G1 X13 X14 Y8",                    "G1 X1e1 Y2E-1",           "G1 X0x10 Y3",
        "G1 F2400",             "G1 Z0.3 E-0.8",                    "G1 Z0.5",                 "G1 E1.5",
        "G1 X15\tY9",           "G1  X16   Y10 ",                   "G1 X17 Y11\r",            "G1 X-0.5 Y+2 E.25",
        "G1 X1.2.3 Y4",         "G1 X5a Y6",                        "G1",                      "G1 ",
        "G1 ;",                 "G1 B2 X3",                         "G1 X1 Y1 I2 J3",          "g1 X20 Y20",
        "G01 X21 Y21",          "G1.5 X22 Y22",                     " G1 X23 Y23",             "G1 F0.01 X24 Y24",
        "G1 F-5 X25",           "G1 X1 Y2 Z3 E4 F5 X6 Y7 Z8 E9 F10", "G1 X1 Y2 Z3 E4 F5 X6 Y7 Z8 E9 F10 X11",
        "G1 Fnan X26 Y26",      "G1 X-1e20 Y27",                    "G1 X123456789012345678 Y28", "G1 E-99999999999",
        "G1 X29 Y29 E1 F-10000000000"};
    for (const char* mode : {"G90", "G91"}) {
        for (const char* emode : {"M82", "M83"}) {
            for (int stateOnly = 0; stateOnly < 2; ++stateOnly) {
                // The offsets differ from zero so that a path that forgot to apply them would end
                // at another position.
                std::vector<std::string> program = {mode, emode, "M206 X0.5 Y-0.25"};
                program.insert(program.end(), lines.begin(), lines.end());
                CMotionProgam slow, fast;
                for (CMotionProgam* mp : {&slow, &fast}) {
                    mp->axisScale[AXIS_X] = mp->axisScale[AXIS_Y] = mp->axisScale[AXIS_E] = 100.0f;
                    mp->m_bStateOnly = stateOnly != 0;
                    // Both compilers start from the same position, bit for bit; otherwise the
                    // exact comparisons below would prove nothing.
                    std::memcpy(mp->m_CurPos, Origin(), sizeof mp->m_CurPos);
                }
                int taken = 0, none = 0;
                {
                    // Lives only for this block and covers both runs, so the two programs are
                    // compiled under the same conditions.
                    NoRandomFill quiet;
                    CompileEachWay(slow, program, false, &none);
                    CompileEachWay(fast, program, true, &taken);
                }
                SCOPED_TRACE(std::string(mode) + " " + emode + (stateOnly ? " state only" : ""));
                // Without this the test would also pass if CompileMoveLine refused every line and
                // both runs took the full parse.
                EXPECT_GT(taken, 20);
                EXPECT_EQ(std::memcmp(slow.m_CurPos, fast.m_CurPos, sizeof slow.m_CurPos), 0);
                EXPECT_EQ(slow.m_dFeedSpeed, fast.m_dFeedSpeed);
                // Exact equality is intended: both ways must feed the same values to the planner
                // in the same order, so not even rounding may differ.
                EXPECT_EQ(slow.m_fTotalTime, fast.m_fTotalTime);
                // Fatal, because the loop reads both lists by the same index; each command is then
                // compared as raw bytes, unused words included.
                ASSERT_EQ(slow.m_CmdList.size(), fast.m_CmdList.size());
                for (size_t i = 0; i < slow.m_CmdList.size(); ++i)
                    ASSERT_EQ(std::memcmp(&slow.m_CmdList[i], &fast.m_CmdList[i], sizeof(ProgCmd)), 0) << i;
            }
        }
    }
}
