// Print tasks and path files shown as layer stacks, and the engine's task
// lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../../toolpath/task/task_fixture.h"
#include "preview/GLData.h"
#include "toolpath/PrintTask.h"
#include "pipeline/task/TaskLayers.h"
#include "pipeline/dpu.h"

using namespace tasktest;

namespace {

// Expected for an index that has no layer, whether it is a gap in the table or lies past its end.
// The value is -2^31, which a double holds exactly, so it can be compared with EXPECT_EQ.
constexpr double kUnset = -2147483648.0;

// The caller owns the returned path and has to delete it.
CScanPath* FlagPath(uint32_t flag, int extruder)
{
    CScanPath* p = MakePath(3, 1.0f, 2.0f, 0.2f, 0, extruder);
    p->m_nFlag = flag;
    return p;
}

// Main layers with the given indices and extruders (heights 0.2 per index,
// the second layer of an index 0.05 higher), offsets per extruder.
void IndexedTask(CPrintTask& t, const std::vector<std::pair<int, int>>& layers)
{
    // FillTask supplies the header, the nozzle offsets and the purge layer, and only the main
    // layers are replaced afterwards. This is why the load tests below find one more display layer
    // than the main indices give.
    FillTask(t);
    t.m_ScanModel.ReleaseLayer();
    int prev = -1;
    for (const auto& [index, extruder] : layers) {
        // The entries {1, 0}, {1, 1}, {2, 0} give 0.2, 0.25 and 0.4. Only the entry just before is
        // compared, so a third layer of the same index would get the height of the second.
        const float z = 0.2f * float(index) + (index == prev ? 0.05f : 0.0f);
        t.m_ScanModel.m_LayerList.push_back(MakeLayer(index, z, extruder, 2, 4));
        prev = index;
    }
}

std::string SavedTask(CPrintTask& t, const std::string& name)
{
    const std::string path = TempPath(name);
    EXPECT_EQ(t.SaveTaskFile(path.c_str(), 105), 1);
    return path;
}

bool HasMessage(const DPU& dpu, const std::string& m)
{
    for (const std::string& s : dpu.m_Messages)
        if (s == m) return true;
    return false;
}

}  // namespace

TEST(TaskDisplayHeights, LargestHeightPerIndex)
{
    CPrintTask empty;
    EXPECT_TRUE(GLData::GetTaskLH4Display(empty).empty());

    CPrintTask t;
    IndexedTask(t, {{1, 0}, {1, 1}, {2, 0}, {4, 0}});
    const std::vector<double> h = GLData::GetTaskLH4Display(t);
    // The table is addressed by layer index, so the largest index 4 needs five slots. Slot 0 and
    // the skipped index 3 have no layer and stay unset.
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[0], kUnset);
    EXPECT_EQ(h[1], double(0.25f));  // the higher of the two index-1 layers
    // Heights are stored as float and widened. 0.4f becomes about 0.400000006 as a double, so
    // comparing with the literal 0.4 would fail.
    EXPECT_EQ(h[2], double(0.4f));
    EXPECT_EQ(h[3], kUnset);
    EXPECT_EQ(h[4], double(0.8f));

    // The table is sized by the last layer and grows for a higher index.
    CPrintTask odd;
    // The last layer has index 2, which suggests three slots, but index 5 occurs earlier and needs
    // six.
    IndexedTask(odd, {{3, 0}, {5, 0}, {2, 0}});
    EXPECT_EQ(GLData::GetTaskLH4Display(odd).size(), 6u);
}

TEST(TaskDisplayContours, PathFlagsBecomeContourFlags)
{
    // Of the low four path bits the lowest one set decides: 0x1 gives 0x1, 0x2 gives 0x21, 0x4
    // gives 0x2 and 0x8 gives 0x4. The next bits add up: 0x10 adds 0x100, 0x20 adds 0x40, 0x40
    // adds 0x8 and 0x80 adds 0x2000. The low four bits of the extruder go to bit 16 and up. So
    // 0xF8 with extruder 0x1A gives 0x4 + 0x100 + 0x40 + 0x8 + 0x2000 = 0x214C, plus 0xA0000.
    const struct { uint32_t path; int extruder; int contour; } cases[] = {
        {0x1, 0, 0x1},       {0x2, 0, 0x21},        {0x4, 0, 0x2},        {0x8, 0, 0x4},
        {0x3, 0, 0x1},       {0x6, 0, 0x21},        {0xC, 0, 0x2},        {0x0, 0, 0x0},
        {0x14, 1, 0x10102},  {0x24, 2, 0x20042},    {0x48, 0, 0xC},       {0x81, 3, 0x32001},
        {0xF8, 0x1A, 0xA214C},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CScanPath> p(FlagPath(c.path, c.extruder));
        EXPECT_EQ(ScanPathContourFlag(*p), c.contour) << std::hex << c.path << " " << c.extruder;
    }
}

TEST(TaskDisplayContours, PointsWidthAndBox)
{
    CScanPath p;
    p.m_nType = 1200;
    p.m_nFlag = 0x4;
    p.m_nExtruder = 1;
    p.m_vecList = {{1.0004f, -2.5f, 0.2f, 0.0f}, {11.0004f, -2.5f, 0.2f, 0.5f}, {11.0f, 3.25f, 0.2f, 0.2f}};
    Contour c;
    // This point must be gone afterwards; the size check of 3 would see 4 if the conversion
    // appended.
    c.emplace_back(7, 7);  // replaced
    ScanPathToContour(p, c, 0.5f, -1.0f, 0.25f);
    EXPECT_EQ(c.m_nContourID, 1200);
    // Path flag 0x4 becomes 0x2, and extruder 1 adds 0x10000.
    EXPECT_EQ(c.m_nContourFlag, 0x10002);
    EXPECT_EQ(c.m_dPathWidth, 0.25);
    ASSERT_EQ(c.size(), 3u);
    // (x + offset) x 1000 in double precision, truncated toward zero.
    EXPECT_EQ(c[0].x, (long long)((double(1.0004f) + 0.5) * 1000.0));
    // (-2.5 - 1.0) x 1000 is exact, so a plain number can be compared.
    EXPECT_EQ(c[0].y, -3500);
    EXPECT_EQ(c[2].x, 11500);
    EXPECT_EQ(c[2].y, 2250);
    EXPECT_EQ(c.GetBoundBox().min.x, c[0].x);
    EXPECT_EQ(c.GetBoundBox().max.x, c[1].x);
    EXPECT_EQ(c.GetBoundBox().min.y, -3500);
    EXPECT_EQ(c.GetBoundBox().max.y, 2250);

    // Values that cannot be micrometres do not overflow.
    EXPECT_EQ(MMToMicron(std::nan("")), 0);
    EXPECT_EQ(MMToMicron(1e300), std::numeric_limits<long long>::max());
    EXPECT_EQ(MMToMicron(-1e300), std::numeric_limits<long long>::min());
    // -1.9 is cut to -1; rounding down or to the nearest would give -2.
    EXPECT_EQ(MMToMicron(-0.0019), -1);
}

TEST(TaskLoad, LayersOfOneIndexShareADisplayLayer)
{
    CPrintTask t;
    IndexedTask(t, {{1, 0}, {1, 1}, {2, 0}});
    const std::string path = SavedTask(t, "indexed.tsk");

    DPU dpu;
    ParamTree tree;
    CLayers layers;
    ASSERT_EQ(dpu.LoadTasktoLayerModel(path, &layers, tree, false), 0);
    EXPECT_EQ(dpu.GetPrintTaskSource(), "Task File");
    EXPECT_TRUE(dpu.m_Messages.empty());
    EXPECT_EQ(dpu.m_LayerTaskInfo.JobName, "bracket");  // the header reaches the engine
    EXPECT_EQ(dpu.m_LayerTaskInfo.nLayerNum, 3);
    // Two main display layers and one for the purge layer.
    ASSERT_EQ(layers.size(), 3u);
    // Both scan layers of index 1 bring two paths each, in list order, so contours 0 and 1 belong
    // to extruder 0 and contours 2 and 3 to extruder 1.
    EXPECT_EQ(layers[0].m_Contours.size(), 4u);
    EXPECT_EQ(layers[1].m_Contours.size(), 2u);
    EXPECT_EQ(layers[2].m_Contours.size(), 1u);

    const TaskJobInfo& info = t.m_TaskInfo;
    // Height: the last scan layer's height plus the Z offset of its extruder.
    EXPECT_DOUBLE_EQ(layers[0].m_dHeight, double(0.25f) + double(info.NozzleOffset[1].z));
    EXPECT_DOUBLE_EQ(layers[1].m_dHeight, double(0.4f) + double(info.NozzleOffset[0].z));
    EXPECT_DOUBLE_EQ(layers[2].m_dHeight, double(0.2f) + double(info.NozzleOffset[1].z));
    for (const CLayer& l : layers) EXPECT_DOUBLE_EQ(l.m_dThick, double(0.2f));

    // The second extruder's paths are moved by its nozzle offset; widths
    // are the feed per millimetre x 0.1 / layer thickness.
    CScanLayer* second = *std::next(dpu.GetPrintTaskData("")->m_ScanModel.m_LayerList.begin());
    const CScanPath* sp = second->m_PathList.front();
    const Contour& c = layers[0].m_Contours[2];
    EXPECT_EQ(c.m_nContourID, sp->m_nType);
    EXPECT_EQ(c.m_nContourFlag, 0x10001);
    EXPECT_EQ(c.m_nDirection, -1);
    // The feed scale and the thickness start as floats, so the width is compared at float
    // precision.
    EXPECT_FLOAT_EQ(float(c.m_dPathWidth), float(double(sp->GetFeedScale()) * 0.1 / double(0.2f)));
    // Coordinate and offset are widened before they are added. A sum in float could end up on the
    // other side of a whole micrometre and be cut to a different number.
    EXPECT_EQ(c[0].x, MMToMicron(double(sp->m_vecList[0].x) + double(info.NozzleOffset[1].x)));
    EXPECT_EQ(c[0].y, MMToMicron(double(sp->m_vecList[0].y) + double(info.NozzleOffset[1].y)));

    // The stack's box is refreshed.
    EXPECT_FALSE(layers.m_Box.IsEmpty());

    // Display heights of the loaded task by 1-based index.
    EXPECT_EQ(dpu.GetLayerHeight4Display(1), double(0.25f));
    EXPECT_EQ(dpu.GetLayerHeight4Display(2), double(0.4f));
    EXPECT_EQ(dpu.GetLayerHeight4Display(3), kUnset);
}

TEST(TaskLoad, MessagesAndFailures)
{
    {   // Empty main model: loads, tells, no main display layer.
        CPrintTask t;
        FillTask(t);
        // Only the main model is emptied; the purge layer is still saved and loaded.
        t.m_ScanModel.ReleaseLayer();
        const std::string path = SavedTask(t, "empty.tsk");
        DPU dpu;
        ParamTree tree;
        CLayers layers;
        EXPECT_EQ(dpu.LoadTasktoLayerModel(path, &layers, tree, false), 0);
        // An empty task is not an error: the load returns 0, and the text goes to m_Messages and
        // not to the warnings.
        EXPECT_TRUE(HasMessage(dpu, "The task is empty!"));
        EXPECT_TRUE(dpu.Warnings().empty());
        EXPECT_EQ(layers.size(), 1u);  // the purge layer only
    }
    {   // First layer not index 1.
        CPrintTask t;
        IndexedTask(t, {{2, 0}, {3, 0}});
        const std::string path = SavedTask(t, "bottom.tsk");
        DPU dpu;
        ParamTree tree;
        // The stack pointer may be null. The task is still read and its first index checked, but
        // no display layers are built.
        EXPECT_EQ(dpu.LoadTasktoLayerModel(path, nullptr, tree, false), 0);
        EXPECT_TRUE(HasMessage(dpu, "The bottom layer isn't Layer 1!"));
    }
    {   // Unreadable file: -1, the task stays under its key.
        DPU dpu;
        ParamTree tree;
        CLayers layers;
        // The failure is announced on standard output, so the output is captured around the call
        // and searched for the text.
        testing::internal::CaptureStdout();
        EXPECT_EQ(dpu.LoadTasktoLayerModel(TempPath("missing.tsk"), &layers, tree, false), -1);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("LoadTasktoLayerModel() Can't load task file: "),
                  std::string::npos);
        EXPECT_EQ(dpu.GetPrintTaskSource(), "Task File");
        EXPECT_TRUE(layers.empty());
    }
    {   // A purge layer whose extruder has no nozzle offset.
        CPrintTask t;
        FillTask(t);
        CScanLayer* purge = t.m_AuxiModel.m_LayerList.front();
        // The layer and its paths are changed together so that they agree on extruder 3, for which
        // the task has no nozzle offset.
        purge->m_nExtruder = 3;
        for (CScanPath* p : purge->m_PathList) p->m_nExtruder = 3;
        const std::string path = SavedTask(t, "auxi.tsk");
        DPU dpu;
        ParamTree tree;
        CLayers layers;
        testing::internal::CaptureStdout();
        EXPECT_EQ(dpu.LoadTasktoLayerModel(path, &layers, tree, false), -1);
        testing::internal::GetCapturedStdout();
        // The main layers of this task are sound, yet the stack stays empty: a failed load must
        // not hand over part of the result.
        EXPECT_TRUE(layers.empty());
    }
}

TEST(TaskLoad, KeptLayersReadOnDemand)
{
    CPrintTask t;
    IndexedTask(t, {{1, 0}, {2, 1}});
    const std::string path = SavedTask(t, "kept.tsk");
    // Each engine lives in its own block and is gone before the comparison, so the stacks must
    // hold their points themselves and not depend on the task or its file.
    CLayers inMem, kept;
    {
        DPU dpu;
        ParamTree tree;
        ASSERT_EQ(dpu.LoadTasktoLayerModel(path, &inMem, tree, false), 0);
    }
    {
        DPU dpu;
        ParamTree tree;
        ASSERT_EQ(dpu.LoadTasktoLayerModel(path, &kept, tree, true), 0);
    }
    ASSERT_EQ(inMem.size(), kept.size());
    for (size_t i = 0; i < inMem.size(); ++i) {
        // The counts are asserted first because the loop uses one index for both lists. The casts
        // then restrict the comparison to the points; flags and widths are not compared.
        ASSERT_EQ(inMem[i].m_Contours.size(), kept[i].m_Contours.size());
        for (size_t k = 0; k < inMem[i].m_Contours.size(); ++k)
            EXPECT_TRUE(static_cast<const std::vector<IPoint2>&>(inMem[i].m_Contours[k]) ==
                        static_cast<const std::vector<IPoint2>&>(kept[i].m_Contours[k]));
    }
}

TEST(TaskLoad, ALoadedTaskIsWrittenAgain)
{
    // A file that cannot be opened gives an empty string. The original is therefore required to be
    // non-empty, or two missing files would compare as equal.
    auto bytes = [](const std::string& path) {
        std::string data;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
            std::fclose(f);
        }
        return data;
    };
    CPrintTask t;
    IndexedTask(t, {{1, 0}, {1, 1}, {2, 0}, {3, 1}});
    const std::string path = SavedTask(t, "again_src.tsk");
    const std::string original = bytes(path);
    ASSERT_FALSE(original.empty());

    // Layers held in memory and layers read from the file on demand.
    for (bool keep : {false, true}) {
        // The trace names the storage mode, since both passes run the same checks and a failure
        // would not show which one it came from.
        SCOPED_TRACE(keep ? "kept in file" : "in memory");
        DPU dpu;
        ParamTree tree;
        CLayers layers;
        ASSERT_EQ(dpu.LoadTasktoLayerModel(path, &layers, tree, keep), 0);
        const std::string same = TempPath(keep ? "again_kept.tsk" : "again_mem.tsk");
        ASSERT_EQ(dpu.SaveTask(same.c_str(), -1), 0);
        // The files are compared inside EXPECT_TRUE, so a mismatch does not print their binary
        // contents.
        EXPECT_TRUE(bytes(same) == original);

        // A moved copy is written; the loaded task stays where it was.
        const std::string moved = TempPath(keep ? "moved_kept.tsk" : "moved_mem.tsk");
        // Elements 6 and 7 hold the shift in X and Y, here 5 and 0. The last element is 0 here and
        // 1 in HeightsCopyBoxAndFamilies, and both are expected to give a plain move.
        const double m[9] = {1, 0, 0, 0, 1, 0, 5, 0, 0};
        ASSERT_EQ(dpu.SaveTask(moved.c_str(), -1, m), 0);
        CPrintTask back;
        ASSERT_EQ(back.ReadTaskFile(moved.c_str(), 0, nullptr, nullptr), 1);
        CScanLayer* held = dpu.GetPrintTaskData("")->m_ScanModel.m_LayerList.front();
        CScanLayer* written = back.m_ScanModel.m_LayerList.front();
        // The held task is read after the save. If the save had moved it in place, both sides
        // would have shifted and the difference of 5 would be missing.
        EXPECT_FLOAT_EQ(written->GetPathList()->front()->m_vecList.front().x,
                        held->GetPathList()->front()->m_vecList.front().x + 5);
        held->ReleaseTempPath();
        EXPECT_TRUE(bytes(same) == original);
        std::remove(same.c_str());
        std::remove(moved.c_str());
    }
    std::remove(path.c_str());
}

namespace {

// A segment is two points of four floats each, three coordinates and a zero, so it takes 32 bytes
// and one point 16. The bytes are written in the machine's own order.
void PutSegment(std::vector<unsigned char>& b, float ax, float ay, float az, float bx, float by, float bz)
{
    const float v[8] = {ax, ay, az, 0.0f, bx, by, bz, 0.0f};
    const auto* p = reinterpret_cast<const unsigned char*>(v);
    b.insert(b.end(), p, p + sizeof(v));
}

// A record starts with this 4-byte count, and that many segments should follow it.
void PutCount(std::vector<unsigned char>& b, int32_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&n);
    b.insert(b.end(), p, p + 4);
}

}  // namespace

TEST(PathFileLoad, RecordsBecomeLayers)
{
    std::vector<unsigned char> b;
    PutCount(b, 1);
    PutSegment(b, 1.5f, -2.0f, 0.3f, 4.0f, 5.0f, 0.35f);
    PutCount(b, 2);
    PutSegment(b, 0.0f, 0.0f, 0.6f, 1.0f, 0.0f, 0.6f);
    PutSegment(b, 1.0f, 0.0f, 0.65f, 1.0f, 1.0f, 0.6f);
    PutCount(b, 0);
    PutCount(b, 3);  // two whole segments, then only point A of the third
    PutSegment(b, 2.0f, 2.0f, 0.9f, 3.0f, 3.0f, 0.9f);
    PutSegment(b, 3.0f, 3.0f, 0.95f, 4.0f, 4.0f, 0.9f);
    PutSegment(b, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f);
    // Dropping 16 bytes removes point B of the last segment, so the record promises three segments
    // and holds two and a half.
    b.resize(b.size() - 16);
    const std::string path = TempPath("layers.path");
    WriteBytes(path, b);

    CLayers layers;
    ASSERT_EQ(DPU().LoadPathtoLayerModel(path, layers), 0);
    ASSERT_EQ(layers.size(), 4u);
    const Contour& first = layers[0].m_Contours.at(0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], IPoint2(1500, -2000));
    EXPECT_EQ(first[1], IPoint2(4000, 5000));
    EXPECT_EQ(first.m_nDirection, -1);
    EXPECT_EQ(first.GetBoundBox().max.y, 5000);
    EXPECT_DOUBLE_EQ(layers[0].m_dHeight, double(0.3f));
    // Each segment adds both of its end points, so two segments give four points even where the
    // end of one is the start of the next.
    EXPECT_EQ(layers[1].m_Contours.at(0).size(), 4u);
    EXPECT_DOUBLE_EQ(layers[1].m_dHeight, double(0.65f));  // point A of the last segment
    EXPECT_TRUE(layers[2].m_Contours.at(0).empty());
    EXPECT_DOUBLE_EQ(layers[2].m_dHeight, double(0.65f));  // no segment: the height below
    EXPECT_EQ(layers[3].m_Contours.at(0).size(), 4u);       // the cut segment is left out
    EXPECT_DOUBLE_EQ(layers[3].m_dHeight, double(0.95f));
    // The box is in millimetres while the contour points are in micrometres. A maximum of 4 also
    // shows that the cut segment, whose coordinates are 9, did not reach the box.
    EXPECT_DOUBLE_EQ(layers.m_Box.max.x, 4.0);

    CLayers none;
    // A file that cannot be opened is an error, whereas a file that ends too early still loads
    // with 0.
    EXPECT_EQ(DPU().LoadPathtoLayerModel(TempPath("no.path"), none), -1);
}

TEST(PathFileLoad, DamagedFilesLoadWithoutFault)
{
    std::vector<unsigned char> good;
    // The six records hold 1 to 6 segments, 21 in all, which makes 6 x 4 + 21 x 32 = 696 bytes. A
    // random cut or overwrite can therefore hit counts as well as coordinates.
    for (int r = 0; r < 6; ++r) {
        PutCount(good, r + 1);
        for (int s = 0; s <= r; ++s) PutSegment(good, float(s), float(r), 0.2f * float(r + 1), float(s + 1), float(r), 0.2f);
    }
    const std::string path = TempPath("fuzz.path");
    uint32_t seed = 12345;
    auto rnd = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for (int it = 0; it < 300; ++it) {
        std::vector<unsigned char> b = good;
        // Every second file is cut at a random length, possibly to nothing; the others keep their
        // full size and only have bytes changed.
        if (it % 2) b.resize(rnd() % (b.size() + 1));
        // The top byte of the generator is used because the low bits of such a generator repeat
        // after short periods.
        for (int f = int(rnd() % 6); f > 0 && !b.empty(); --f) b[rnd() % b.size()] = (unsigned char)(rnd() >> 24);
        WriteBytes(path, b);
        CLayers layers;
        ASSERT_EQ(DPU().LoadPathtoLayerModel(path, layers), 0);
        // A layer costs at least the 4 bytes of its count, so a file of 696 bytes can give no more
        // than 174 layers, however large a damaged count claims to be.
        EXPECT_LE(layers.size(), b.size() / 4);
    }
}

TEST(TaskEngine, HeightsCopyBoxAndFamilies)
{
    // Without a task the heights are the per-height settings keys.
    DPU dpu;
    // Indexing the map is enough to create the entry; only its key matters here, and the value
    // stays at its default.
    dpu.m_LayerPathParams[0.2];
    dpu.m_LayerPathParams[0.45];
    EXPECT_EQ(dpu.GetLayerHeight4Display(1), 0.2);
    EXPECT_EQ(dpu.GetLayerHeight4Display(2), 0.45);
    EXPECT_EQ(dpu.GetLayerHeight4Display(3), kUnset);
    EXPECT_EQ(dpu.GetPrintTaskSource(), "");

    // Copy with a transform; the copy's heights replace the cached ones.
    auto src = std::make_shared<CPrintTask>();
    IndexedTask(*src, {{1, 0}, {2, 0}});
    DPU srcDpu;
    // The task is placed in the map directly, without a load. Its key has to travel with the copy,
    // since dpu reports it as its source afterwards.
    srcDpu.m_TaskData["Slice Result"] = src;
    ParamTree tree;
    const double m[9] = {1, 0, 0, 0, 1, 0, 10, -5, 1};
    EXPECT_EQ(dpu.CopyTaskData(&srcDpu, "", m, tree), 0);
    EXPECT_EQ(dpu.GetPrintTaskSource(), "Slice Result");
    EXPECT_EQ(dpu.m_LayerTaskInfo.JobName, "bracket");
    CPrintTask* copy = dpu.GetPrintTaskData("");
    // The copy has to be a separate object. Were it shared, the transform would move the source
    // too, and the differences of 10 and -5 below would vanish.
    ASSERT_NE(copy, src.get());
    EXPECT_EQ(copy, dpu.GetPrintTaskData("Slice Result"));
    const CScanVector& a = src->m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList[0];
    const CScanVector& b = copy->m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList[0];
    EXPECT_FLOAT_EQ(b.x, a.x + 10.0f);
    EXPECT_FLOAT_EQ(b.y, a.y - 5.0f);
    // Index 2 was answered with the settings key 0.45 earlier in this test, so an outdated cache
    // would show up here.
    EXPECT_EQ(dpu.GetLayerHeight4Display(2), double(copy->m_ScanModel.m_LayerList.back()->m_dHeight));
    dpu.m_TaskData.clear();
    auto other = std::make_shared<CPrintTask>();
    IndexedTask(*other, {{1, 0}, {2, 0}, {3, 0}});
    dpu.m_TaskData["Task File"] = other;
    // The copy had two layers, so heights remembered from it would leave index 3 unset. The lookup
    // must notice that a different task is now held.
    EXPECT_EQ(dpu.GetLayerHeight4Display(3), double(0.6f));

    // Box of a task: its main model; empty model -> the empty box.
    const _BoundBox3 box = DPU::GetTaskBoundBox(*other);
    float mn[3], mx[3];
    other->m_ScanModel.GetBoundBox(mn, mx);
    EXPECT_EQ(box.min.x, double(mn[0]));
    EXPECT_EQ(box.max.z, double(mx[2]));
    CPrintTask empty;
    // Equality with a default box gives callers a way to recognise a task without main layers.
    EXPECT_EQ(DPU::GetTaskBoundBox(empty), _BoundBox3());

    // The ids sit on the edges of the ranges. 10119 is the first listed id of the first family,
    // 10200 is an exception between members, 20000 and 29999 belong to neither family, and 30000
    // belongs to the second only.
    const struct { int id; bool brannow, klipper; } fam[] = {
        {10118, false, false}, {10119, true, false}, {10200, false, false}, {10201, true, false},
        {19999, true, false},  {20000, false, false}, {29999, false, false}, {30000, false, true},
    };
    for (const auto& f : fam) {
        EXPECT_EQ(DPU::IsBrannowSystem(f.id), f.brannow) << f.id;
        EXPECT_EQ(DPU::IsKlipperSystem(f.id), f.klipper) << f.id;
    }
}
