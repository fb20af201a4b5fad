/*
 * Saves print tasks built in code, then reads them back, checks their bytes, or damages the bytes
 * and reads the result. Version 102 carries no scripts, nozzle offsets or auxiliary layers, and
 * from 104 on coordinates and speeds are stored in quantised steps. The byte offsets used here
 * follow from the fixture's names, scripts and counts, so a change there moves them. A read
 * returns 1 or 0; a save returns 1, -1 when the target's folder does not exist, or -2 for refused
 * content and failed writes.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>

#include "toolpath/PrintTask.h"
#include "task_fixture.h"
#include "savetemp.h"

using namespace tasktest;

namespace {

bool Exists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Position of the first main layer record (the first layer's file position)
// as the reader reports it.
int32_t FirstLayerPos(const std::string& path)
{
    CPrintTask t;
    if (t.ReadTaskFile(path.c_str(), 0, nullptr, nullptr) != 1) return -1;
    return t.m_ScanModel.m_LayerList.front()->m_nFilePos;
}

// EXPECT is used because ASSERT needs a function that returns void. After a failed save the path
// is returned all the same, and the caller notices when it reads the file.
std::string Written(int version, const char* name, int pointsPerPath = 5)
{
    CPrintTask t;
    FillTask(t, pointsPerPath);
    std::string path = TempPath(name);
    EXPECT_EQ(t.SaveTaskFile(path.c_str(), version), 1);
    return path;
}

}  // namespace

TEST(TaskFile, Version105Layout)
{
    CPrintTask t;
    FillTask(t, 300);  // one path of 300 points: a full and a partial chunk
    std::string path = TempPath("layout.tsk");
    ASSERT_EQ(t.SaveTaskFile(path.c_str(), 105), 1);
    std::vector<unsigned char> b = ReadBytes(path);
    EXPECT_EQ(I32At(b, 0), 105);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[4]), "bracket");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[68]), "tester");
    EXPECT_EQ(I32At(b, 132 + 12), 0x123456);  // nTag after the three reserved words
    EXPECT_EQ(I32At(b, 132 + 20), 3);         // nLayerNum
    EXPECT_FLOAT_EQ(F32At(b, 132 + 24), 0.2f);
    EXPECT_FLOAT_EQ(F32At(b, 132 + 40), 0.4f);  // nozzle diameter, the eleventh word
    float mn[3], mx[3];
    t.m_ScanModel.GetBoundBox(mn, mx);
    // The header's box keeps minimum and maximum side by side for each axis: X at 176 and 180, Y
    // at 184 and 188, Z at 192 and 196.
    EXPECT_EQ(F32At(b, 176), std::min(mn[0], 10.0f));
    EXPECT_EQ(F32At(b, 188), mx[1]);
    EXPECT_EQ(F32At(b, 196), mx[2]);
    EXPECT_EQ(I32At(b, 200), 0);       // printer types
    EXPECT_EQ(I32At(b, 204), 2);       // printer models
    EXPECT_EQ(I32At(b, 216), 3);       // materials
    // Each of the three material records takes 60 bytes of material data, 4 of usage and 24 that
    // begin with the nozzle offset, 88 in all. The parameter block thus begins at 220 + 3 * 88 =
    // 484 and ends at 640.
    size_t pos = 220 + 3 * (60 + 4 + 24);
    EXPECT_EQ(F32At(b, 220 + 60 + 88), 1.5f);       // usage of material 1
    EXPECT_EQ(F32At(b, 220 + 64 + 88 + 88), 20.0f);  // nozzle offset X of material 2
    pos += 156;                                      // parameter block
    EXPECT_EQ(F32At(b, pos - 156), 210.0f);
    // Scripts: start (3 lines), end (1 line).
    size_t scripts = 4 + (4 + 3) + 4 + (4 + 12) + 4 + (4 + 3);
    // A script block is a 4-byte line count, then a 4-byte length and the characters of each line.
    // Start takes 31 bytes and end 11, so the layer count sits at 640 + 42 = 682.
    pos += scripts;
    EXPECT_EQ(I32At(b, pos), 3);  // main layer count
    pos += 4;

    // Expected size of the whole file from the record sizes.
    auto scriptSize = [](const std::vector<std::string>& s) {
        size_t n = 4;
        for (const auto& l : s) n += 4 + l.size();
        return n;
    };
    // pos already lies past the main layer count, so only the auxiliary model adds 4 bytes for its
    // own. A path takes two script blocks, 44 bytes of fields, 32 of minimums and steps, and 13
    // bytes a point; splitting it into chunks adds nothing.
    size_t size = pos;
    for (CScanModel* m : {&t.m_ScanModel, &t.m_AuxiModel}) {
        if (m == &t.m_AuxiModel) size += 4;
        for (CScanLayer* l : m->m_LayerList) {
            size += scriptSize(l->m_SwitchCodes) + scriptSize(l->m_LayerHeadCodes) + scriptSize(l->m_LayerTailCodes) + 28;
            for (CScanPath* p : l->m_PathList)
                size += scriptSize(p->m_HeadCodes) + scriptSize(p->m_TailCodes) + 44 + 32 + 13 * p->m_vecList.size();
        }
    }
    EXPECT_EQ(b.size(), size);
    // First layer: empty scripts, then the 28-byte record with 2 paths.
    EXPECT_EQ(I32At(b, pos), 0);
    EXPECT_FLOAT_EQ(F32At(b, pos + 12), 0.2f);
    EXPECT_EQ(I32At(b, pos + 12 + 12), 1 << 16);
    EXPECT_EQ(I32At(b, pos + 12 + 24), 2);
    // An empty script block is just its 4-byte zero count: 12 bytes for the layer's three, 8 for
    // the path's two. The point count is the last of the 44 bytes of path fields, at offset 40.
    size_t rec = pos + 12 + 28 + 8;  // after the two empty path scripts
    EXPECT_EQ(I32At(b, rec), 100);
    EXPECT_EQ(I32At(b, rec + 40), 300);
    EXPECT_EQ(F32At(b, rec + 44 + 8), 0.2f);   // min Z
    // All points of this path share one Z, so the range is zero and so is the step; the minimum
    // alone then gives back each Z without loss.
    EXPECT_EQ(F32At(b, rec + 44 + 24), 0.0f);  // Z step of a flat path
    EXPECT_FALSE(orvtest::HasSaveTemporary(path));
}

TEST(TaskFile, RoundTripsPerVersion)
{
    for (int version : {102, 103, 104, 105}) {
        SCOPED_TRACE(version);
        CPrintTask src;
        FillTask(src, 40);
        std::string path = TempPath("rt.tsk");
        ASSERT_EQ(src.SaveTaskFile(path.c_str(), version), 1);
        CPrintTask back;
        ASSERT_EQ(back.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
        EXPECT_EQ(back.m_TaskInfo.nVersion, version);
        EXPECT_STREQ(back.m_TaskInfo.JobName, "bracket");
        EXPECT_EQ(back.m_TaskInfo.PrinterModels, src.m_TaskInfo.PrinterModels);
        ASSERT_EQ(back.m_TaskInfo.Mats.size(), 3u);
        EXPECT_EQ(std::memcmp(&back.m_TaskInfo.Mats[2], &src.m_TaskInfo.Mats[2], 60), 0);
        EXPECT_EQ(back.m_TaskInfo.NozzleOffset[2].x, version > 102 ? 20.0f : 0.0f);
        EXPECT_EQ(std::memcmp(&back.m_TaskParam, &src.m_TaskParam, sizeof(PrintTaskParam)), 0);
        EXPECT_EQ(back.m_ScanModel.m_StartCodes.size(), version > 102 ? 3u : 0u);
        EXPECT_EQ(back.m_AuxiModel.m_LayerList.size(), version > 102 ? 1u : 0u);
        ASSERT_EQ(back.m_ScanModel.m_LayerList.size(), 3u);

        auto sl = src.m_ScanModel.m_LayerList.begin();
        for (CScanLayer* l : back.m_ScanModel.m_LayerList) {
            const CScanLayer* s = *sl++;
            EXPECT_EQ(l->m_dHeight, s->m_dHeight);
            EXPECT_EQ(l->m_nLayerFlag, s->m_nLayerFlag);
            EXPECT_EQ(l->m_nExtruder, s->m_nExtruder);
            EXPECT_EQ(l->m_LayerTailCodes.size(), version > 102 ? s->m_LayerTailCodes.size() : 0u);
            ASSERT_EQ(l->m_PathList.size(), s->m_PathList.size());
            auto sp = s->m_PathList.begin();
            for (CScanPath* p : l->m_PathList) {
                const CScanPath* q = *sp++;
                EXPECT_EQ(p->m_dHeight, q->m_dHeight);
                EXPECT_EQ(p->m_dSpeed, q->m_dSpeed);
                EXPECT_EQ(p->m_nTemp, q->m_nTemp);
                ASSERT_EQ(p->m_vecList.size(), q->m_vecList.size());
                // Steps are sized from each path's own range, so the limits are worked out per
                // path. The first one runs in X from 10 to 10 + 39 * 0.37 = 24.43, which gives a
                // step of 14.43 / 65000, about 0.00022; the factor 1.001 and the 1e-6 below leave
                // room for float rounding.
                CScanVector mn = q->m_vecList[0], mx = mn;
                for (const CScanVector& v : q->m_vecList) {
                    mn.x = std::min(mn.x, v.x), mx.x = std::max(mx.x, v.x);
                    mn.y = std::min(mn.y, v.y), mx.y = std::max(mx.y, v.y);
                    mn.speed = std::min(mn.speed, v.speed), mx.speed = std::max(mx.speed, v.speed);
                }
                // One quantisation step from version 104 on, exact before.
                float tx = version >= 104 ? (mx.x - mn.x) / 65000 * 1.001f : 0;
                float ty = version >= 104 ? (mx.y - mn.y) / 65000 * 1.001f : 0;
                float ts = version >= 104 ? (mx.speed - mn.speed) / 65000 * 1.001f : 0;
                for (size_t i = 0; i < p->m_vecList.size(); ++i) {
                    const CScanVector& a = p->m_vecList[i];
                    const CScanVector& w = q->m_vecList[i];
                    EXPECT_LE(std::fabs(a.x - w.x), tx + 1e-6f);
                    EXPECT_LE(std::fabs(a.y - w.y), ty + 1e-6f);
                    EXPECT_LE(std::fabs(a.speed - w.speed), ts + 1e-6f);
                    EXPECT_EQ(a.z, w.z);  // flat paths come back exactly
                    EXPECT_EQ(std::memcmp(&a.extrude, &w.extrude, 4), 0);
                    EXPECT_EQ(a.flag, w.flag);
                }
            }
        }
        CScanVector head;
        ASSERT_EQ(back.m_ScanModel.m_LayerList.front()->GetHeadVector(&head), 1);
        EXPECT_NEAR(head.x, 10.0f, 1e-4);
    }
}

TEST(TaskFile, AReadTaskIsWrittenBackByteForByte)
{
    // Paths whose quantisation steps are finer than a float's resolution at
    // their values: neighbouring steps decode to the same float, and the
    // box of the points read back lies inside the file's box. Saved again
    // unchanged, the task gives its own file.
    CPrintTask src;
    FillTask(src, 6);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    auto layer = src.m_ScanModel.m_LayerList.begin();
    // The first two layers get ranges that are tiny for their values. In X a step is about 0.3 /
    // 65000 = 0.0000046 while floats near 150 are 0.000015 apart, so around three steps share one
    // float and the step can't be told from the value alone.
    for (int k = 0; k < 2; ++k, ++layer) {
        for (CScanPath* p : (*layer)->m_PathList) {
            p->m_vecList.clear();
            for (int i = 0; i < 200; ++i)
                p->m_vecList.emplace_back(150.0f + 0.3f * u(rng), 120.0f + 0.17f * u(rng), p->m_dHeight, 0.01f,
                                          30.0f + 0.02f * u(rng), 1u);
        }
    }
    const std::string path = TempPath("fine.tsk"), again = TempPath("fine_again.tsk");
    for (int version : {104, 105}) {
        ASSERT_EQ(src.SaveTaskFile(path.c_str(), version), 1);
        const std::vector<unsigned char> original = ReadBytes(path);
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (keep ? ", kept in the file" : ", in memory"));
            CPrintTask back;
            // Must be set before ReadTaskFile, which decides by it whether the main layers' paths
            // are loaded or left in the file. Both ways have to reproduce the same bytes.
            back.m_bKeepInFile = keep;
            ASSERT_EQ(back.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
            ASSERT_EQ(back.SaveTaskFile(again.c_str(), version), 1);
            back.CloseModelFile();
            EXPECT_TRUE(ReadBytes(again) == original);
        }
    }

    // Points changed after reading are written by their values: a point
    // taken out of a path (the values after it move up one place) and a
    // moved layer come back within one step, inside the box written.
    CPrintTask back;
    ASSERT_EQ(back.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
    auto it = back.m_ScanModel.m_LayerList.begin();
    std::vector<CScanVector>& pts = (*it)->m_PathList.front()->m_vecList;
    pts.erase(pts.begin() + 1);
    const float d[3] = {0.013f, -0.007f, 0.0f};
    (*++it)->Transfer(d);
    ASSERT_EQ(back.SaveTaskFile(again.c_str(), 105), 1);
    CPrintTask reread;
    ASSERT_EQ(reread.ReadTaskFile(again.c_str(), 0, nullptr, nullptr), 1);
    const std::vector<CScanVector> want = AllPoints(back.m_ScanModel), got = AllPoints(reread.m_ScanModel);
    ASSERT_EQ(got.size(), want.size());
    // One step of the widest range above (0.31 mm) and a float's spacing at 150.
    const float tol = 0.31f / 65000 + 1.6e-5f;
    const TaskJobInfo& h = reread.m_TaskInfo;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_LE(std::fabs(got[i].x - want[i].x), tol) << i;
        EXPECT_LE(std::fabs(got[i].y - want[i].y), tol) << i;
        EXPECT_LE(std::fabs(got[i].speed - want[i].speed), 2e-6f) << i;
        // The shifted layer reaches about 0.013 beyond the old maximum X, far more than tol, so
        // this holds only if the save works out the box from the points as they are now.
        EXPECT_TRUE(got[i].x >= h.dSizeX[0] - tol && got[i].x <= h.dSizeX[1] + tol) << i;
        EXPECT_TRUE(got[i].y >= h.dSizeY[0] - tol && got[i].y <= h.dSizeY[1] + tol) << i;
    }
}

TEST(TaskFile, HeaderRefusals)
{
    std::string good = Written(105, "refuse.tsk");
    std::vector<unsigned char> base = ReadBytes(good);
    int32_t layerPos = FirstLayerPos(good);
    ASSERT_GT(layerPos, 0);
    // m_nFilePos marks the layer's first script block. Adding 12 bytes for three empty blocks and
    // 24 into the 28-byte record gives the path count; from there 4 + 8 + 40 more reach the first
    // path's point count.
    const size_t pathCountAt = size_t(layerPos) + 12 + 24;
    // Each case damages one field of a good file and expects the message of the stage that refuses
    // it. 16777215 points at 13 bytes each would need some 218 MB, far beyond this file. The last
    // offset, 640 + 4, is the length of the first start line.
    const struct {
        const char* name;
        size_t off;
        bool isFloat;
        double value;
        const char* message;
    } cases[] = {
        {"version 101", 0, false, 101, "Can't read taks info"},
        {"nozzle 0.0005", 172, true, 0.0005, "Can't read taks info"},
        {"nozzle 10.5", 172, true, 10.5, "Can't read taks info"},
        {"nozzle NaN", 172, true, NAN, "Can't read taks info"},
        {"layers 0", 152, false, 0, "Can't read taks info"},
        {"layers 100001", 152, false, 100001, "Can't read taks info"},
        {"thickness 0.0005", 156, true, 0.0005, "Can't read taks info"},
        {"thickness 101", 156, true, 101, "Can't read taks info"},
        {"printer types 257", 200, false, 257, "Can't read taks info"},
        {"printer types -1", 200, false, -1, "Can't read taks info"},
        {"materials 0", 216, false, 0, "Can't read taks info"},
        {"materials 257", 216, false, 257, "Can't read taks info"},
        {"path count 0", pathCountAt, false, 0, "Can't read layer data"},
        {"path count 16777216", pathCountAt, false, 16777216, "Can't read layer data"},
        {"point count 0", pathCountAt + 4 + 8 + 40, false, 0, "Can't read layer data"},
        {"point count beyond the file", pathCountAt + 4 + 8 + 40, false, 16777215, "Can't read layer data"},
        {"start script line of 256 bytes", 220 + 3 * 88 + 156 + 4, false, 256, "Can't read task scripts"},
    };
    std::string path = TempPath("bad.tsk");
    for (const auto& c : cases) {
        std::vector<unsigned char> b = base;
        if (c.isFloat)
            PutF32At(b, c.off, float(c.value));
        else
            PutI32At(b, c.off, int32_t(c.value));
        WriteBytes(path, b);
        CPrintTask t;
        // The reader reports on stdout, and gtest allows one capture at a time, so each
        // CaptureStdout needs its GetCapturedStdout before the next turn.
        testing::internal::CaptureStdout();
        EXPECT_EQ(t.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 0) << c.name;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }
    CPrintTask t;
    EXPECT_EQ(t.ReadTaskFile(TempPath("missing.tsk").c_str(), 0, nullptr, nullptr), 0);
}

TEST(TaskFile, LayerOutsideHeaderBoxFailsVersion105)
{
    std::string good = Written(105, "box.tsk");
    std::vector<unsigned char> base = ReadBytes(good);
    // Offset 180 is the box's maximum X. Lowering it leaves the layer sticking out by that much
    // without touching the points; the third case changes the version number as well, and the same
    // overhang is then accepted.
    const float maxX = F32At(base, 180);
    const struct { int version; float shrink; int want; } cases[] = {
        {105, 0.05f, 1},  // within the 0.1 mm margin
        {105, 0.2f, 0},
        {104, 0.2f, 1},   // older files are not checked
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> b = base;
        PutI32At(b, 0, c.version);
        PutF32At(b, 180, maxX - c.shrink);
        std::string path = TempPath("box2.tsk");
        WriteBytes(path, b);
        CPrintTask t;
        EXPECT_EQ(t.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), c.want) << c.version << " " << c.shrink;
    }
}

TEST(TaskFile, ScriptLines)
{
    // A plain cut at 255 bytes would keep the first byte of the last character alone; the expected
    // line stops at 254, before the whole character.
    const std::string utf8Cut = std::string(254, 'a') + "\xC3\xA9";  // 256 bytes, the last character is 2 bytes
    // Lines longer than 255 bytes lose their end, and a zero byte ends a line as in a C string, so
    // five bytes with a zero in the middle come back as two.
    const struct { std::string line; std::string back; } cases[] = {
        {"", ""},
        {std::string(255, 'x'), std::string(255, 'x')},
        {std::string(300, 'y'), std::string(255, 'y')},
        {utf8Cut, std::string(254, 'a')},
        {std::string("ab\0cd", 5), "ab"},
    };
    std::string path = TempPath("script.bin");
    for (const auto& c : cases) {
        FILE* fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(SaveScriptCode(fp, {c.line, "next"}), 0);
        std::fclose(fp);
        fp = std::fopen(path.c_str(), "rb");
        std::vector<std::string> lines = {"old"};
        EXPECT_EQ(ReadScriptCode(fp, lines), 0);
        std::fclose(fp);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.back);
        EXPECT_EQ(lines[1], "next");
    }
    // Codes of the reader: count, length, length over 255 (or negative), bytes.
    const struct { std::vector<int32_t> words; int code; } bad[] = {
        {{}, -1}, {{1}, -2}, {{1, 256}, -3}, {{1, -1}, -3}, {{1, 4}, -4},
    };
    for (const auto& c : bad) {
        std::vector<unsigned char> b(c.words.size() * 4);
        for (size_t i = 0; i < c.words.size(); ++i) PutI32At(b, i * 4, c.words[i]);
        WriteBytes(path, b);
        FILE* fp = std::fopen(path.c_str(), "rb");
        std::vector<std::string> lines;
        EXPECT_EQ(ReadScriptCode(fp, lines), c.code);
        std::fclose(fp);
    }
}

TEST(TaskFile, HeaderOnlyProgressAndCancel)
{
    std::string path = Written(105, "hdr.tsk");
    CPrintTask t;
    EXPECT_EQ(t.ReadTaskFile(path.c_str(), 1, nullptr, nullptr), 1);
    EXPECT_EQ(t.m_TaskInfo.nLayerNum, 3);
    EXPECT_EQ(t.m_TaskParam.dMatTemp, 210.0f);
    EXPECT_TRUE(t.m_ScanModel.m_LayerList.empty());

    int progress = -1;
    // Progress counts the layers before the current one, so with three layers it ends at 200 / 3 =
    // 66 and does not reach 100.
    EXPECT_EQ(t.ReadTaskFile(path.c_str(), 0, nullptr, &progress), 1);
    EXPECT_EQ(progress, 200 / 3);  // the last of 0, 100/3, 200/3

    // t still holds the layers of the read before, so the empty list below shows that a cancelled
    // read drops them instead of leaving old ones behind.
    int cancel = 1;
    EXPECT_EQ(t.ReadTaskFile(path.c_str(), 0, &cancel, &progress), 0);
    EXPECT_TRUE(t.m_ScanModel.m_LayerList.empty());
}

TEST(TaskFile, LayersKeptInFile)
{
    std::string path = Written(105, "kept.tsk", 30);
    CPrintTask mem;
    ASSERT_EQ(mem.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
    auto kept = std::make_unique<CPrintTask>();
    kept->m_bKeepInFile = 1;
    ASSERT_EQ(kept->ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
    ASSERT_NE(kept->m_pTaskFile, nullptr);
    for (CScanLayer* l : kept->m_ScanModel.m_LayerList) {
        EXPECT_EQ(l->m_nStoreMode, CScanLayer::SCANLAYER_IN_FILE);
        EXPECT_TRUE(l->m_PathList.empty());
    }
    EXPECT_EQ(kept->m_AuxiModel.m_LayerList.front()->m_nStoreMode, CScanLayer::SCANLAYER_IN_MEM);

    // Two transforms (and a shift) on the kept layers equal the same edits in memory.
    const float m1[9] = {0.8f, 0.6f, 0, -0.6f, 0.8f, 0, 5.0f, -3.0f, 0.25f};
    const float m2[9] = {1.1f, 0.0f, 0, 0.05f, 0.9f, 0, -1.0f, 2.0f, 0.5f};
    const float d[3] = {0.5f, 0.25f, 0.1f};
    // The order matters: m1 turns (0.8 * 0.8 + 0.6 * 0.6 = 1), m2 scales and shears, and a shift
    // lies between them. A kept layer has no points in memory to change, so it must remember the
    // edits and apply them when its paths are loaded.
    for (CScanModel* m : {&mem.m_ScanModel, &kept->m_ScanModel}) {
        m->Transform2_5D(m1);
        m->transfer(d);
        m->Transform2_5D(m2);
    }
    std::vector<CScanVector> a = AllPoints(mem.m_ScanModel);
    std::vector<CScanVector> b = AllPoints(kept->m_ScanModel);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-4);
        EXPECT_NEAR(a[i].y, b[i].y, 1e-4);
        EXPECT_NEAR(a[i].z, b[i].z, 1e-5);
    }
    auto ml = mem.m_ScanModel.m_LayerList.begin();
    for (CScanLayer* l : kept->m_ScanModel.m_LayerList) {
        EXPECT_TRUE(l->m_PathList.empty());  // on-demand paths were released
        // GetPathList loads a kept layer's paths from the file into m_PathList, where they stay
        // until ReleaseTempPath. The check that reads the list directly must therefore sit between
        // the two calls.
        ASSERT_NE(l->GetPathList(), nullptr);
        EXPECT_NEAR(l->m_dHeight, (*ml)->m_dHeight, 1e-5);
        EXPECT_NEAR(l->m_PathList.front()->m_dHeight, (*ml)->m_PathList.front()->m_dHeight, 1e-5);
        l->ReleaseTempPath();
        // The paths are gone again at this point, yet the box and the head vector must come back
        // with the edits applied, without the caller loading anything first.
        float mn[3], mx[3], wmn[3], wmx[3];
        l->GetBoundBox(mn, mx);
        (*ml)->GetBoundBox(wmn, wmx);
        EXPECT_NEAR(mn[0], wmn[0], 1e-4);
        EXPECT_NEAR(mx[1], wmx[1], 1e-4);
        CScanVector h, wh;
        EXPECT_EQ(l->GetHeadVector(&h), 1);
        EXPECT_EQ((*ml)->GetHeadVector(&wh), 1);
        EXPECT_NEAR(h.x, wh.x, 1e-4);
        ++ml;
    }

    // A copy reads the kept layers into memory and outlives the source.
    CPrintTask copy;
    EXPECT_EQ(copy.CopyTask(kept.get()), 1);
    EXPECT_EQ(copy.m_pTaskFile, nullptr);
    kept.reset();
    std::vector<CScanVector> c = AllPoints(copy.m_ScanModel);
    ASSERT_EQ(c.size(), a.size());
    for (CScanLayer* l : copy.m_ScanModel.m_LayerList) EXPECT_EQ(l->m_nStoreMode, CScanLayer::SCANLAYER_IN_MEM);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(c[i].x, a[i].x, 1e-4);

    // A kept task can be saved over its own file.
    CPrintTask again;
    again.m_bKeepInFile = 1;
    ASSERT_EQ(again.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
    // The main layers' points exist only in the file that is being replaced, so its old content
    // has to stay readable until the save has copied all of it.
    EXPECT_EQ(again.SaveTaskFile(path.c_str(), 105), 1);
    again.CloseModelFile();
    CPrintTask reread;
    EXPECT_EQ(reread.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
    EXPECT_EQ(AllPoints(reread.m_ScanModel).size(), a.size());
}

TEST(TaskFile, WriterFailures)
{
    CPrintTask t;
    FillTask(t);
    EXPECT_EQ(t.SaveTaskFile("/nonexistent-dir/x.tsk", 105), -1);

    // Header values the reader would refuse are not written.
    const struct { int layers; float thick; float nozzle; } headers[] = {{0, 0.2f, 0.4f}, {3, 0.0f, 0.4f}, {3, 0.2f, 0.0f}};
    for (const auto& h : headers) {
        CPrintTask bad;
        FillTask(bad);
        bad.m_TaskInfo.nLayerNum = h.layers;
        bad.m_TaskInfo.dLayerThick = h.thick;
        bad.m_TaskInfo.dNozzleDia = h.nozzle;
        std::string p = TempPath("badheader.tsk");
        testing::internal::CaptureStdout();
        EXPECT_EQ(bad.SaveTaskFile(p.c_str(), 105), -2);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(Exists(p));
    }

    // A layer without paths could not be read back: refused.
    CPrintTask empty;
    FillTask(empty);
    empty.m_ScanModel.m_LayerList.back()->ReleasePath();
    std::string path = TempPath("nopaths.tsk");
    testing::internal::CaptureStdout();
    EXPECT_EQ(empty.SaveTaskFile(path.c_str(), 105), -2);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(orvtest::HasSaveTemporary(path));

    // A path whose material differs from its layer's (possible in a file read
    // from outside) fails the save instead of stopping the program.
    CPrintTask mixed;
    FillTask(mixed);
    // Material 2 exists in the fixture's list of three, so the mismatch with the layer's material
    // 0 is the only thing wrong with this task.
    mixed.m_ScanModel.m_LayerList.front()->m_PathList.front()->m_nMaterial = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mixed.SaveTaskFile(path.c_str(), 105), -2);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Exists(path));

    // Version 102/103 files hold 32-bit point flags; the quantised format
    // stores one byte and refuses wider flags.
    CPrintTask wide;
    FillTask(wide);
    // 0x100 is the smallest flag that needs more than one byte; squeezed into a byte it would turn
    // into 0.
    wide.m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList[1].flag = 0x100;
    EXPECT_EQ(wide.SaveTaskFile(path.c_str(), 103), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(wide.SaveTaskFile(path.c_str(), 104), -2);
    testing::internal::GetCapturedStdout();
    CPrintTask old;  // the failed save left the earlier file as it was
    EXPECT_EQ(old.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
    EXPECT_EQ(old.m_TaskInfo.nVersion, 103);
}

TEST(TaskFileDeathTest, FailedWriteReturnsFailure)
{
    // With the file size limited, writes fail part way: the save reports it
    // and leaves no file behind.
    std::string path = TempPath("full.tsk");
    // The statement runs in a child process, so the size limit and the ignored signal don't reach
    // the other tests. SIGXFSZ must be ignored, or a write past the limit would kill the child
    // before SaveTaskFile returns. The first path alone needs 400 * 13 = 5200 bytes, well over
    // 2000. std::_Exit skips static destructors, so the child doesn't remove the scratch folder it
    // shares with the parent.
    EXPECT_EXIT(
        {
            CPrintTask t;
            FillTask(t, 400);
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl;
            getrlimit(RLIMIT_FSIZE, &rl);
            rl.rlim_cur = 2000;
            setrlimit(RLIMIT_FSIZE, &rl);
            int r = t.SaveTaskFile(path.c_str(), 105);
            std::_Exit(r == -2 && !Exists(path) && !orvtest::HasSaveTemporary(path) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TaskFile, FuzzedFilesNeverCrash)
{
    // The seed is fixed, so a failing run repeats with the same damage. No particular result is
    // expected of a given file: reading, loading and saving only have to end normally.
    std::mt19937 rng(20261214);
    for (int version : {102, 103, 105}) {
        std::vector<unsigned char> base = ReadBytes(Written(version, "fuzz_base.tsk", 20));
        ASSERT_GT(base.size(), 300u);
        std::string path = TempPath("fuzz.tsk");
        std::string out = TempPath("fuzz_out.tsk");
        testing::internal::CaptureStdout();
        for (int iter = 0; iter < 300; ++iter) {
            std::vector<unsigned char> b = base;
            // 0 flips bits, 1 cuts the file short, 2 does both. The flips come first, while b
            // still has its full size and can't be empty; the remainder used for the cut is below
            // b.size(), so at least one byte is lost.
            int kind = int(rng() % 3);
            if (kind != 1) {
                int flips = 1 + int(rng() % 8);
                for (int k = 0; k < flips; ++k) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
            }
            if (kind != 0) b.resize(rng() % b.size());
            WriteBytes(path, b);
            for (int keep : {0, 1}) {
                CPrintTask t;
                t.m_bKeepInFile = keep;
                // Refusing a damaged file is a valid outcome. In a kept task the paths are loaded
                // only by GetPathList, after the read has succeeded, hence the null check there.
                if (t.ReadTaskFile(path.c_str(), 0, nullptr, nullptr) != 1) continue;
                for (CScanLayer* l : t.m_ScanModel.m_LayerList) {
                    if (l->GetPathList()) l->ReleaseTempPath();
                }
                // Saving as 104 too sends tasks from 102 and 103 files through the quantised
                // writer. The output has its own name because a kept task still reads its layers
                // from path.
                for (int v : {t.m_TaskInfo.nVersion, 104}) {
                    int r = t.SaveTaskFile(out.c_str(), v);
                    EXPECT_TRUE(r == 1 || r == -2) << r;
                }
            }
        }
        testing::internal::GetCapturedStdout();
    }
}

namespace {

// Checks that each lead byte is followed by as many continuation bytes as it asks for. A string
// cut inside a character fails, since too few bytes remain.
bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of a lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
        // 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte in this place matches none
        // and gives 0.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string Repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace

// Names longer than 62 bytes are cut before the character that does not fit
// whole, and read back from the file as valid UTF-8.
TEST(TaskFile, LongNamesAreCutOnCharacterBoundaries)
{
    struct Case {
        std::string name;
        size_t stored;
    };
    // stored counts the whole characters that fit in 62 bytes: 20 three-byte signs make 60 and one
    // more would end at 63; 3 + 14 * 4 = 59, and the next sign would also end at 63.
    const Case cases[] = {
        {Repeat("\xC3\xA9", 35), 62},            // 70 bytes of two-byte letters
        {"a" + Repeat("\xC3\xA9", 35), 61},      // the 31st letter straddles byte 62
        {Repeat("\xE2\x82\xAC", 24), 60},        // three-byte signs
        {"abc" + Repeat("\xF0\x9F\x99\x82", 16), 59},  // four-byte signs
        {std::string(70, 'n'), 62},
    };
    for (const Case& c : cases) {
        CPrintTask src;
        FillTask(src, 5);
        SetTaskName(src.m_TaskInfo.JobName, c.name.c_str());
        SetTaskName(src.m_TaskInfo.UserName, c.name.c_str());
        const std::string path = TempPath("names.tsk");
        ASSERT_EQ(src.SaveTaskFile(path.c_str(), 105), 1);
        CPrintTask back;
        ASSERT_EQ(back.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
        std::remove(path.c_str());
        for (const char* n : {back.m_TaskInfo.JobName, back.m_TaskInfo.UserName}) {
            const std::string got(n);
            EXPECT_EQ(got.size(), c.stored) << c.name;
            EXPECT_EQ(got, c.name.substr(0, c.stored));
            EXPECT_TRUE(ValidUtf8(got)) << c.name;
        }
    }
}
