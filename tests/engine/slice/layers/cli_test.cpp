/*
 * Saves small layer stacks through the ASCII and binary CLI writers, then reads the files back and
 * compares their bytes with hand-worked contents. Each test works in its own temporary folder,
 * made before its body and removed after it. One sample stack feeds both formats, so the same
 * layers, ids and points can be followed through text and through binary records. The remaining
 * tests cover failed saves, replaced files and very long names, including whether a temporary file
 * is left beside the target.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "slice/cliinterface.h"
#include "layer_fixtures.h"
#include "slice/path.h"
#include "savetemp.h"

using namespace fixtures;

namespace {

std::string TempDir()
{
    const char* t = std::getenv("TMPDIR");
    std::string base = t ? t : "/tmp";
    // mkdtemp overwrites the six X's in place, so the template must be a writable array; the
    // pointer it returns is into this buffer and is copied into the returned string.
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/orv_cli_XXXXXX", base.c_str());
    char* d = mkdtemp(tmpl);
    return d ? d : base;
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

CLayers SampleStack()
{
    // Three contours go into the second layer but only two polylines are expected out, with the
    // empty one placed between them so that skipping it must not end the layer.
    CLayers s;
    s.push_back(LayerOf({}, 0.2));
    s.push_back(LayerOf({Square(0, 0, 10000)}, 0.4));
    s[1].m_Contours[0].m_nContourID = 100;
    s[1].m_Contours[0].UpdateContourData();
    s[1].m_Contours.emplace_back();  // skipped
    s[1].m_Contours.push_back(Open({{-1500, 2}, {7, -999}}));
    s[1].m_Contours.back().m_nContourID = 2100;
    return s;
}

}  // namespace

class CliFile : public testing::Test {
protected:
    void SetUp() override { m_dir = TempDir(); }
    void TearDown() override
    {
        (void)std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string m_dir;
};

TEST_F(CliFile, AsciiHeaderOfAnEmptyStack)
{
    CLayers none;
    std::string p = m_dir + "/a.cli";
    ASSERT_EQ(CLIInterface::SaveCLI_Ascii(p, none), 0);
    EXPECT_EQ(ReadAll(p),
              "$$HEADERSTART\n$$ASCII\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/ 0\n$$HEADEREND\n$$GEOMETRYSTART\n");
    EXPECT_FALSE(orvtest::HasSaveTemporary(p));
}

// Coordinates come out divided by 1000 with three decimals: -1500 becomes -1.500 and 2 becomes
// 0.002. The square's four corners give a count of 5 because the first point is repeated at the
// end, while the open line keeps its 2 points and has -1 in place of 0. A layer without contours
// still gets its $$LAYER line.
TEST_F(CliFile, AsciiLayersAndPolylines)
{
    std::string p = m_dir + "/a.cli";
    ASSERT_EQ(CLIInterface::SaveCLI_Ascii(p, SampleStack()), 0);
    EXPECT_EQ(ReadAll(p),
              "$$HEADERSTART\n$$ASCII\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/ 2\n$$HEADEREND\n$$GEOMETRYSTART\n"
              "$$LAYER/0.20 \n"
              "$$LAYER/0.40 \n"
              "$$POLYLINE/100 0 5  0.000 0.000 10.000 0.000 10.000 10.000 0.000 10.000 0.000 0.000\n"
              "$$POLYLINE/2100 -1 2  -1.500 0.002 0.007 -0.999\n");
}

TEST_F(CliFile, BinaryRecords)
{
    std::string p = m_dir + "/b.cli";
    ASSERT_EQ(CLIInterface::SaveCLI_Binary(p, SampleStack()), 0);
    std::string data = ReadAll(p);
    // No newline follows $$HEADEREND here: the first record starts at the very next byte, and one
    // extra byte would shift every offset below.
    const std::string header =
        "$$HEADERSTART\n$$BINARY\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/ 2\n$$HEADEREND";
    ASSERT_EQ(data.compare(0, header.size(), header), 0);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data()) + header.size();
    size_t left = data.size() - header.size();
    // 2 layer starts (6 bytes), 2 polylines (14 bytes), 7 points (8 bytes).
    ASSERT_EQ(left, 2 * 6 + 2 * 14 + 7 * 8u);
    // Values are put together byte by byte, lowest first, so the checks depend on neither the
    // host's byte order nor alignment.
    auto u16 = [&](size_t at) { return unsigned(b[at] | (b[at + 1] << 8)); };
    auto i32 = [&](size_t at) {
        // The top byte is widened to unsigned before the shift, which keeps it out of the sign bit
        // of an int.
        uint32_t v = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
        return int32_t(v);
    };
    auto f32 = [&](size_t at) {
        uint32_t v = uint32_t(i32(at));
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    };
    EXPECT_EQ(u16(0), 127u);
    EXPECT_EQ(f32(2), 0.2f);
    EXPECT_EQ(u16(6), 127u);
    EXPECT_EQ(f32(8), 0.4f);
    // The two layer records fill bytes 0 to 11. The polyline's 2-byte code and three 4-byte
    // integers take 12 to 25, so its points begin at 26.
    EXPECT_EQ(u16(12), 130u);
    EXPECT_EQ(i32(14), 100);
    EXPECT_EQ(i32(18), 0);
    EXPECT_EQ(i32(22), 5);
    EXPECT_EQ(f32(26 + 8), 10.0f);  // second point x
    // Five points of 8 bytes put the second polyline at 66 and its points at 80; two more points
    // end at 96, the size asserted above.
    size_t second = 26 + 5 * 8;
    EXPECT_EQ(u16(second), 130u);
    EXPECT_EQ(i32(second + 2), 2100);
    EXPECT_EQ(i32(second + 6), -1);
    EXPECT_EQ(i32(second + 10), 2);
    EXPECT_EQ(f32(second + 14), -1.5f);
    EXPECT_EQ(f32(second + 18), 0.002f);
}

TEST_F(CliFile, UnwritablePathsReturnMinusOneAndCreateNothing)
{
    std::string missing = m_dir + "/no/such/folder/a.cli";
    EXPECT_EQ(CLIInterface::SaveCLI_Ascii(missing, SampleStack()), -1);
    EXPECT_EQ(CLIInterface::SaveCLI_Binary(missing, SampleStack()), -1);
    EXPECT_FALSE(Exists(m_dir + "/no"));

    // A target that cannot be replaced (a folder) leaves no temporary file.
    std::string folder = m_dir + "/a.cli";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(CLIInterface::SaveCLI_Ascii(folder, SampleStack()), -1);
    EXPECT_FALSE(orvtest::HasSaveTemporary(folder));
    rmdir(folder.c_str());

    // An existing file is replaced whole.
    std::string p = m_dir + "/b.cli";
    // The unnamed stream is destroyed at the end of this statement, so the old text is flushed and
    // closed before the save begins.
    std::ofstream(p) << "old contents that are longer than the new file, much longer, really";
    ASSERT_EQ(CLIInterface::SaveCLI_Ascii(p, CLayers()), 0);
    EXPECT_EQ(ReadAll(p),
              "$$HEADERSTART\n$$ASCII\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/ 0\n$$HEADEREND\n$$GEOMETRYSTART\n");
}

TEST_F(CliFile, ANameOf252BytesSavesAndLeavesOnlyTheFile)
{
    // The longest names the file system takes still save: the temporary
    // beside the target must fit the name limit too.
    const std::string p = m_dir + "/" + std::string(248, 'c') + ".cli";
    ASSERT_EQ(p.size() - m_dir.size() - 1, 252u);
    // The binary pass saves over the file left by the ASCII pass, so replacing a file with so long
    // a name is covered too.
    for (bool binary : {false, true}) {
        const int r = binary ? CLIInterface::SaveCLI_Binary(p, SampleStack())
                             : CLIInterface::SaveCLI_Ascii(p, SampleStack());
        ASSERT_EQ(r, 0) << binary;
        EXPECT_EQ(ReadAll(p).compare(0, 14, "$$HEADERSTART\n"), 0);
        EXPECT_FALSE(orvtest::HasSaveTemporary(p));
    }
}
