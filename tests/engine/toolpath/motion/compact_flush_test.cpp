/*
 * Checks how G1 moves are packed into short binary records and how a print job writes a buffered
 * chunk of G-code to its file. The first tests pass a text line through IsG1XYEB, which fills four
 * doubles, and on to EncodeCompactMove, which turns them into bytes. The later ones append lines
 * to a job's m_strCodeBuffer and call ConvertPushCodeToCmd, which compiles the chunk, writes it
 * when the job has a file, empties the buffer and returns the move time. Chunks sent through the
 * same job share its axis positions, so their order matters.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "toolpath/motion/CompactG1.h"
#include "toolpath/gcode/PrintJob.h"

namespace {

std::vector<unsigned char> Bytes(std::initializer_list<int> v) { return std::vector<unsigned char>(v.begin(), v.end()); }

std::vector<unsigned char> Record(const char* line)
{
    // The slots are X, Y, E and B in that order, with COMPACT_ABSENT marking an E or B that the
    // move lacks.
    double v[4];
    EXPECT_GT(IsG1XYEB(line, v), 0) << line;
    // The longest record fills this exactly: a lead byte, four values of three bytes and the
    // closing newline.
    unsigned char out[14];
    const size_t n = EncodeCompactMove(v, out);
    return std::vector<unsigned char>(out, out + n);
}

TEST(CompactG1, RecordBytes)
{
    // Two bytes for each of three values plus lead byte and newline make 8. One value outside the
    // two-byte range widens them all, so X400 gives 1 + 3 * 3 + 1 = 11.
    EXPECT_EQ(Record("G1 X10 Y20 E0.5"), Bytes({0x32, 0x85, 0x71, 0x89, 0x65, 0x83, 0x77, 0x0A}));
    EXPECT_EQ(Record("G1 X400 Y20 E0.5"), Bytes({0x33, 0xAA, 0xE3, 0x80, 0xA0, 0xA8, 0x60, 0xA0, 0x42, 0xB4, 0x0A}));
    const auto withB = Record("G1 X10 Y20 E0.5 B0.2");
    EXPECT_EQ(withB.size(), 10u);
    EXPECT_EQ(withB[0], '6');
    EXPECT_EQ(Record("G1 X10 Y20 B0.2")[0], '4');
    // E leaves the two-byte form much earlier than X and Y do: 40 is already too large for it.
    const auto wideE = Record("G1 X10 Y20 E40");
    EXPECT_EQ(wideE.size(), 11u);
    EXPECT_EQ(wideE[0], '3');
    EXPECT_EQ(Record("G1 X-400 Y20 E1 B1").size(), 14u);

    unsigned char two[2], three[3];
    FloatToChar2(0.0f, two);
    EXPECT_EQ(two[0], 0x81);
    EXPECT_EQ(two[1], 0x7D);
    FloatToChar3(0.0f, three);
    EXPECT_EQ(three[0], 0xA0);
    EXPECT_EQ(three[1], 0x40);
    EXPECT_EQ(three[2], 0x40);
}

TEST(CompactG1, RoundTripAndForbiddenBytes)
{
    std::mt19937 rng(11);
    // In two bytes E and B cover about a tenth of the range of X and Y but with ten times the
    // precision, hence the tolerances of 0.0011 and 0.011 below.
    std::uniform_real_distribution<float> xy(-319.89f, 319.89f), eb(-31.89f, 31.89f), wide(-3538.844f, 3538.844f);
    for (int i = 0; i < 20000; ++i) {
        unsigned char b2[2], b3[3];
        const float v = xy(rng);
        FloatToChar2(v, b2);
        EXPECT_NEAR(Char2ToFloat(b2), v, 0.011);
        const float e = eb(rng);
        FloatToChar2E(e, b2);
        EXPECT_NEAR(Char2ToFloatE(b2), e, 0.0011);
        const float w = wide(rng);
        FloatToChar3(w, b3);
        EXPECT_NEAR(Char3ToFloat(b3), w, 0.0011);

        const double rec[4] = {xy(rng), xy(rng), eb(rng), (i % 2) ? double(eb(rng)) : COMPACT_ABSENT};
        unsigned char out[14];
        const size_t n = EncodeCompactMove(rec, out);
        ASSERT_EQ(n, (i % 2) ? 10u : 8u);
        // The last byte is left out because it is the newline that ends the record. Earlier in the
        // record a newline, NUL or semicolon could be mistaken for the end of a line or the start
        // of a comment.
        for (size_t k = 0; k + 1 < n; ++k) {
            EXPECT_NE(out[k], 0x00);
            EXPECT_NE(out[k], 0x0A);
            EXPECT_NE(out[k], 0x3B);
        }
    }
}

TEST(CompactG1, RecognisedMoves)
{
    struct Case {
        const char* line;
        // 1 is a move with E, 2 one with B, 3 one with both, and 0 a line that cannot become a
        // record.
        int kind;
    };
    // Word order is part of the pattern: Y before X, B before E, any further word or a missing
    // blank after G1 all give 0, while text behind a semicolon is ignored.
    const Case cases[] = {
        {"G1 X1 Y2 E3", 1},       {"G1 X1 Y2 B3", 2},        {"G1 X1 Y2 E3 B4", 3},    {"G1 X1 Y2 E3 ;note Z", 1},
        {"G1 X1 Y2", 0},          {"G1 X1 Y2 Z1 E3", 0},     {"G1 F1 X1 Y2 E3", 0},    {"G0 X1 Y2 E3", 0},
        {"G1 Y2 X1 E3", 0},       {"G1 X1 Y2 E3 B4 F5", 0},  {"G10 X1 Y2 E3", 0},      {"G1X1 Y2 E3", 0},
        {"G1 X1 Y2 B3 E4", 0},    {"", 0},
    };
    for (const Case& c : cases) {
        double v[4] = {0, 0, 0, 0};
        EXPECT_EQ(IsG1XYEB(c.line, v), c.kind) << c.line;
    }
    double v[4];
    ASSERT_EQ(IsG1XYEB("G1 X1.5 Y-2 B0.25", v), 2);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], -2.0);
    EXPECT_EQ(v[2], COMPACT_ABSENT);
    EXPECT_EQ(v[3], 0.25);
}

// A job writing into a temporary file.
struct FlushJob {
    CPrintJob job;
    FILE* fp = std::tmpfile();

    explicit FlushJob(bool compact)
    {
        job.m_pFile = fp;
        job.m_bCompactG1 = compact;
        job.m_pProgramer->axisScale[0] = job.m_pProgramer->axisScale[1] = job.m_pProgramer->axisScale[3] = 100.0f;
    }
    ~FlushJob()
    {
        if (fp) std::fclose(fp);
    }
    // Queues the lines as one chunk and converts them in a single call; the result is the time of
    // the compiled moves in seconds.
    float Flush(const std::vector<std::string>& lines)
    {
        for (const auto& l : lines) job.m_strCodeBuffer.AppendLine(l.data(), l.size());
        return job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr);
    }
    std::string Text()
    {
        // The stream was last used for writing, so it has to be flushed and repositioned before it
        // may be read.
        std::fflush(fp);
        std::string s;
        std::rewind(fp);
        // An int, so that a record byte of 0xFF stays distinct from EOF.
        int c;
        while ((c = std::fgetc(fp)) != EOF) s.push_back(char(c));
        return s;
    }
};

std::vector<std::string> SampleChunk()
{
    std::vector<std::string> lines = {";LAYER_CHANGE", "M104 S210 ;heat", "G1 F3000"};
    for (int i = 0; i < 300; ++i)
        lines.push_back("G1 X" + std::to_string(10 + (i % 17)) + " Y" + std::to_string(5 + (i % 13)) + " E0.25");
    // X5000 is too far out even for the wide form, so this move stays text. It goes in before the
    // M400, whose insertion at 100 then shifts it from index 200 to 201.
    lines.insert(lines.begin() + 200, "G1 X5000 Y0 E1");
    lines.insert(lines.begin() + 100, "M400");
    return lines;
}

TEST(CompactFlush, TextAndCompactModes)
{
    const auto lines = SampleChunk();
    FlushJob text(false), compact(true);
    const float tText = text.Flush(lines);
    const float tCompact = compact.Flush(lines);
    EXPECT_GT(tText, 0.0f);
    // The mode changes only what reaches the file; both jobs must compile the same commands and
    // the same time.
    EXPECT_EQ(tText, tCompact);
    EXPECT_EQ(text.job.m_CmdBuffer.Size(), compact.job.m_CmdBuffer.Size());
    EXPECT_TRUE(text.job.m_strCodeBuffer.empty());
    EXPECT_TRUE(compact.job.m_CompactMoves.empty());

    std::string want;
    for (const auto& l : lines) want += l + "\n";
    EXPECT_EQ(text.Text(), want);

    // Compact: comments dropped, moves as records, text in G-code order.
    std::string out = compact.Text();
    // The comment-only line vanishes entirely, while M104 keeps the blank that stood before its
    // semicolon.
    std::string expect = "M104 S210 \nG1 F3000\n";
    auto rec = [](const std::string& l) {
        double v[4];
        IsG1XYEB(l.c_str(), v);
        unsigned char b[14];
        return std::string(reinterpret_cast<char*>(b), EncodeCompactMove(v, b));
    };
    // Starts at 3 because the three header lines are already written out in expect.
    for (size_t i = 3; i < lines.size(); ++i) {
        double v[4];
        // Testing X alone is enough here, as no other value in the sample leaves the wide range.
        // M400 fails the first test, so its unset v is never read.
        if (IsG1XYEB(lines[i].c_str(), v) > 0 && std::fabs(v[0]) <= COMPACT_WIDE_LIMIT) expect += rec(lines[i]);
        else expect += lines[i] + "\n";
    }
    EXPECT_EQ(out, expect);
    EXPECT_NE(out.find("G1 X5000 Y0 E1\n"), std::string::npos);
}

// Records leave in batches: a write callback notes how many records were
// pending when each record reached the file.
struct BatchSpy {
    CPrintJob* job = nullptr;
    std::vector<size_t> pendingAtWrite;
    std::string bytes;
};

ssize_t SpyWrite(void* cookie, const char* buf, size_t n)
{
    auto* spy = static_cast<BatchSpy*>(cookie);
    spy->pendingAtWrite.push_back(spy->job->m_CompactMoves.size());
    spy->bytes.append(buf, n);
    // Reporting all n bytes as taken keeps stdio from treating the call as a failed write.
    return ssize_t(n);
}

TEST(CompactFlush, RecordsAreWrittenInBatchesOf255)
{
    CPrintJob job;
    BatchSpy spy;
    spy.job = &job;
    cookie_io_functions_t io{};
    io.write = SpyWrite;
    FILE* fp = fopencookie(&spy, "w", io);
    ASSERT_TRUE(fp);
    // Without buffering each record reaches SpyWrite on its own; a buffered stream would merge
    // many records into one call.
    setvbuf(fp, nullptr, _IONBF, 0);
    job.m_pFile = fp;
    job.m_bCompactG1 = true;
    for (int i = 0; i < 300; ++i) job.m_strCodeBuffer.AppendF("G1 X%d Y1 E0.1\n", i % 50);
    job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr);
    ASSERT_EQ(spy.pendingAtWrite.size(), 300u);
    // The pending list is cleared only after a whole batch is out, so the first 255 writes all see
    // 255 entries and the remaining 300 - 255 = 45 writes see 45.
    EXPECT_EQ(spy.pendingAtWrite.front(), 255u);
    EXPECT_EQ(spy.pendingAtWrite[254], 255u);
    EXPECT_EQ(spy.pendingAtWrite[255], 45u);
    EXPECT_EQ(spy.pendingAtWrite.back(), 45u);

    // A text line first writes what is pending, so the file keeps the order.
    spy.pendingAtWrite.clear();
    spy.bytes.clear();
    job.m_strCodeBuffer.AppendF("G1 X1 Y1 E0.1\n");
    // This E fits no record, so the line goes out as 16 bytes of text between two records of 8
    // bytes.
    job.m_strCodeBuffer.AppendF("G1 X1 Y2 E-1e20\n");
    job.m_strCodeBuffer.AppendF("G1 X2 Y1 E0.1\n");
    job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr);
    EXPECT_EQ(spy.bytes.substr(8, 16), "G1 X1 Y2 E-1e20\n");
    EXPECT_EQ(spy.bytes.size(), 8u + 16u + 8u);
    std::fclose(fp);
}

TEST(CompactFlush, DryRunCompilesAndCarriesPositions)
{
    // No file is set on this job, so the chunk is compiled but nothing is written.
    CPrintJob job;
    job.m_bCompactG1 = true;
    const float t1 = [&] {
        job.m_strCodeBuffer.AppendLine("G1 X10 Y0 E1", 12);
        return job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr);
    }();
    EXPECT_GT(t1, 0.0f);
    EXPECT_TRUE(job.m_CompactMoves.empty());
    EXPECT_FLOAT_EQ(job.m_MotionState[AXIS_X], 10.0f);
    // The first call emptied the buffer, so a second one has nothing to compile and returns zero.
    EXPECT_EQ(job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr), 0.0f);

    // Several lines in one piece compile one by one.
    job.m_strCodeBuffer.Append("G1 Z0.3\nG1 Z0.6\n");
    // Z goes from 0 to 0.3 and on to 0.6, each step taking 0.3 / 100 = 0.003 s.
    EXPECT_NEAR(job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr), 0.006, 1e-6);
    EXPECT_FLOAT_EQ(job.m_MotionState[AXIS_Z], 0.6f);
}

TEST(CompactFlush, ChunkLargerThanTheInitialBufferIsKept)
{
    FlushJob fj(false);
    CodeBuffer& buf = fj.job.m_strCodeBuffer;
    const std::string line = "G1 X10.000 Y20.000 E0.01234 ; a rather long comment to fill the buffer quickly";
    size_t written = 0;
    int count = 0;
    // Running well past the initial capacity forces the buffer to grow while it already holds
    // lines that must survive.
    while (buf.size() <= CodeBuffer::kInitialCapacity + 1000) {
        buf.AppendLine(line.data(), line.size());
        // AppendLine adds the newline itself, hence the extra 1; AppendF below needs its own in
        // the format.
        written += line.size() + 1;
        ++count;
    }
    buf.AppendF("G1 X%d Y%d E%.3f\n", 1, 2, 0.5);
    EXPECT_GT(buf.capacity(), CodeBuffer::kInitialCapacity);
    fj.job.ConvertPushCodeToCmd(buf, nullptr);
    const std::string out = fj.Text();
    EXPECT_EQ(out.size(), written + std::string("G1 X1 Y2 E0.500\n").size());
    EXPECT_EQ(out.substr(out.size() - 16), "G1 X1 Y2 E0.500\n");
}

}  // namespace
