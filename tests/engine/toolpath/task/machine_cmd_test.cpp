/*
 * Checks the binary command records that drive the machine and the generators that queue them.
 * Single records are compared field by field, down to byte positions; whole programs are built
 * into a CCmdBuffer and compared with a list of expected commands. An empty custom list makes a
 * generator emit its built-in sequence, and a filled one takes its place. The numbers are written
 * out literally, so a change of layout, order or variable number fails here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "toolpath/motion/MachineCmd.h"

namespace {

// Expected command: type and the leading payload words that type uses.
struct Want {
    // Compared with CmdType; the payload words follow it, so word 1 is read with GetInt(0).
    int type;
    std::vector<int> ints;  // integer words from word 1
    float f = 0.0f;         // word 2 as float when useFloat
    bool useFloat = false;
};

// Compares just the words listed and ignores commands after the last expected one, so callers
// check the buffer size themselves. The size assertion stops reads past the end, but it leaves
// only this helper and the calling test goes on.
void ExpectCmds(const CCmdBuffer& buf, size_t from, const std::vector<Want>& want)
{
    ASSERT_GE(buf.Size(), from + want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        const ProgCmd& c = buf[from + k];
        SCOPED_TRACE("command " + std::to_string(from + k));
        EXPECT_EQ(c.CmdType, want[k].type);
        for (size_t w = 0; w < want[k].ints.size(); ++w) EXPECT_EQ(c.GetInt(int(w)), want[k].ints[w]);
        if (want[k].useFloat) {
            EXPECT_EQ(c.GetFloat(1), want[k].f);
        }
    }
}

void ExpectJog(const ProgCmd& c, float s1, float d1, float s2, float d2)
{
    EXPECT_EQ(c.CmdType, JOGCOMMAND);
    EXPECT_EQ(c.GetFloat(0), s1);
    EXPECT_EQ(c.GetFloat(1), d1);
    EXPECT_EQ(c.GetFloat(2), s2);
    EXPECT_EQ(c.GetFloat(3), d2);
}

}  // namespace

TEST(MachineCmd, MixRatioToExtruder)
{
    // Small codes and negative ones pass through unchanged. Otherwise the position of a byte equal
    // to 100 decides: 25600 is 100 in the second byte and gives 1, 0x640000 has it in the third
    // and gives 2. With two such bytes the lowest wins, as 0x6464 shows.
    const struct { int code, ext; } cases[] = {
        {0, 0}, {1, 1}, {7, 7}, {100, 0}, {25600, 1}, {0x3232, 2}, {0x6464, 0}, {0x640000, 2}, {-3, -3},
    };
    for (const auto& c : cases) EXPECT_EQ(MixRatio2Extruder(c.code), c.ext) << c.code;
}

TEST(MachineCmd, RecordLayoutAndPackedWords)
{
    // After ticks and period come the starting rates of X, Y and E, then their change per tick, in
    // 1/512 step. The distance is the sum of rate + k * change for k = 0 to 99, rounded down, so
    // negative moves round away from zero.
    ProgCmd c = GenSegCmd(100, 10000, 512, -3, 7, 0, -1, 2);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&c);
    EXPECT_EQ(b[0], 4);                          // type at offset 0, little-endian
    EXPECT_EQ(b[4] | (b[5] << 8), 100);          // ticks in bits 0-15 of word 1
    EXPECT_EQ(b[6] | (b[7] << 8), 10000);        // period in bits 16-31
    EXPECT_EQ(c.GetLowS(1), 512);
    EXPECT_EQ(c.GetHighS(1), -3);
    EXPECT_EQ(c.GetLowS(2), 7);
    EXPECT_EQ(c.GetHighS(3), 2);
    // 100 ticks of 10000 counts are 1000000 counts, which take 0.05 s at 20 MHz.
    EXPECT_DOUBLE_EQ(SegCmdDuration(c, 20000000), 0.05);
    EXPECT_EQ(SegCmdSteps(c, 0), 100);           // 512*100 / 512
    // Y: (-3*100 - 1*100*99/2) = -5250 sub-steps -> floor(-10.25) = -11
    EXPECT_EQ(SegCmdSteps(c, 1), -11);
    // E: 7*100 + 2*4950 = 10600 -> 20
    EXPECT_EQ(SegCmdSteps(c, 2), 20);
}

TEST(MachineCmd, SysVarAndJogGenerators)
{
    // The argument's type picks the encoding: an int is stored as an integer, a float as a float
    // in the same word.
    ProgCmd i = GenSysVarCmd(57, 210);
    EXPECT_EQ(i.CmdType, SETVARCOMMAND);
    EXPECT_EQ(i.GetInt(0), 57);
    EXPECT_EQ(i.GetInt(1), 210);
    ProgCmd f = GenSysVarCmd(11, 2.5f);
    EXPECT_EQ(f.GetFloat(1), 2.5f);

    ProgCmd a, b;
    // One call fills two records. The 150 goes into the first alone; the second carries 10000 in
    // its place.
    GenJogCmd(150, 3, 3, 0, -20, &a, &b);
    ExpectJog(a, 150, 3, 150, 3);
    ExpectJog(b, 10000, 0, 10000, -20);
}

TEST(MachineCmd, RomProgramOrCustomProgram)
{
    CCmdBuffer buf;
    AddRomPrgtoList(&buf, 5, {});
    ExpectCmds(buf, 0, {{ROMPRGCOMMAND, {5}}});
    EXPECT_EQ(buf.Size(), 1u);

    std::vector<ProgCmd> custom = {GenSysVarCmd(1, 1), GenSysVarCmd(2, 2), GenSysVarCmd(3, 3)};
    // Appends to the command already queued, so the size goes from 1 to 4 and the comparison
    // starts at index 1.
    AddRomPrgtoList(&buf, 5, custom);
    EXPECT_EQ(buf.Size(), 4u);
    ExpectCmds(buf, 1, {{6, {1, 1}}, {6, {2, 2}}, {6, {3, 3}}});

    EXPECT_EQ(buf.SetBufferSize(0, 0), 0);
    EXPECT_EQ(buf.Size(), 0u);
    EXPECT_EQ(buf.SetBufferSize(100, 10), -1);  // no ring mode
}

TEST(MachineCmd, HeadProgram)
{
    CCmdBuffer buf;
    AddHeadNCCode(210, 220, 60, 3600, &buf, {});
    ASSERT_EQ(buf.Size(), 9u);
    // The four numeric arguments land in variables 57, 58, 59 and 77. Variable 11 holds a float,
    // so its second word is checked separately.
    ExpectCmds(buf, 0,
               {{6, {57, 210}}, {6, {58, 220}}, {5, {3000}}, {6, {59, 60}}, {6, {10, 0}},
                {6, {11}, 0.0f, true}, {6, {76, 0}}, {6, {77, 3600}}, {10, {2}}});
}

TEST(MachineCmd, TailProgramWithAndWithoutClose)
{
    for (int close : {0, 1}) {
        SCOPED_TRACE(close);
        CCmdBuffer buf;
        AddTailNCCode(close, &buf, {}, {});
        // Must come before the direct indexing below. Closing adds one command ahead of the three
        // end commands: 2 + 2 + 1 + 3 = 8.
        ASSERT_EQ(buf.Size(), close ? 8u : 7u);
        ExpectJog(buf[0], 150, 3, 150, 3);
        ExpectJog(buf[1], 10000, 0, 10000, -20);
        std::vector<Want> rest = {{6, {22, 0}}, {10, {5}}};
        if (close) rest.push_back({10, {6}});
        rest.insert(rest.end(), 3, Want{ENDCOMMAND, {}});
        ExpectCmds(buf, 2, rest);
    }
}

TEST(MachineCmd, CountOnlyBufferCountsWithoutKeeping)
{
    const std::vector<ProgCmd> three = {GenSysVarCmd(1, 1), GenSysVarCmd(2, 2), GenSysVarCmd(3, 3)};
    for (bool countOnly : {false, true}) {
        SCOPED_TRACE(countOnly);
        CCmdBuffer buf;
        buf.SetCountOnly(countOnly);
        buf.PushCmds(three.data(), three.size());
        AddRomPrgtoList(&buf, 5, {});
        EXPECT_EQ(buf.Size(), 4u);
        EXPECT_EQ(buf.Commands().size(), countOnly ? 0u : 4u);
        // Skipped when counting, since there are no stored commands to index although Size reports
        // 4.
        if (!countOnly) ExpectCmds(buf, 0, {{6, {1, 1}}, {6, {2, 2}}, {6, {3, 3}}, {ROMPRGCOMMAND, {5}}});
        // Resizing also resets the count, not just the stored commands.
        EXPECT_EQ(buf.SetBufferSize(0, 100), 0);
        EXPECT_EQ(buf.Size(), 0u);
        EXPECT_TRUE(buf.Commands().empty());
    }
}
