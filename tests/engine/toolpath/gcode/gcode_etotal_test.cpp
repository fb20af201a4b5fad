// The running E position of the Klipper style on a long print: past 150 m
// of filament every extrusion move still writes its own amount, and the
// end position is the sum of all amounts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gcode_util.h"

using namespace gtest_gcode;

namespace {

// One layer: a zig-zag of `moves` moves of 5.5 mm (short enough to be
// written whole), each extruding e.
CScanLayer* ZigZagLayer(int index, float z, int moves, float e)
{
    CScanLayer* l = new CScanLayer;
    l->m_dHeight = z;
    l->m_dPrintTime = 10.0f;
    l->m_nLayerFlag = index << 16;
    CScanPath* p = new CScanPath;
    p->m_nType = 100;
    p->m_nFlag = SCANPATH_OUTER_PROFILE;
    p->m_dHeight = z;
    p->m_dSpeed = 50.0f;
    p->m_dAcc = 2000.0f;
    p->m_dAcc2 = 2000.0f;
    p->m_nTemp = 210;
    const float x0 = 50.0f, y0 = 50.0f;
    p->m_vecList.emplace_back(x0, y0, z + 0.4f, -0.8f);
    p->m_vecList.emplace_back(x0, y0, z, 0.0f);
    for (int i = 1; i <= moves; ++i)
        p->m_vecList.emplace_back(x0 + 5.5f * float(i % 2), y0 + 0.5f * float(i), z, e);
    l->m_PathList.push_back(p);
    return l;
}

double Number(const std::string& line, char letter)
{
    const size_t p = line.find(std::string(" ") + letter);
    return p == std::string::npos ? NAN : std::strtod(line.c_str() + p + 2, nullptr);
}

}  // namespace

TEST(GCodeExtrusion, KlipperRunningTotalKeepsEveryMoveOnALongPrint)
{
    // Realistic amounts (0.2 mm layers, 0.4 mm lines: 0.44 mm3 per move) in
    // the first and last layers; in between layers of large amounts bring the
    // total past 150 m of 1.75 mm filament.
    const int layers = 60, moves = 100;
    CPrintTask task;
    jobtest::FillTask(task, 0, 20.0f, 30.0f, 20.0f, false);
    std::vector<float> amounts;
    for (int i = 1; i <= layers; ++i) {
        const bool real = i <= 3 || i > layers - 3;
        const float e = real ? 0.44f : 700.0f;
        task.m_ScanModel.m_LayerList.push_back(ZigZagLayer(i, 0.2f * float(i), moves, e));
        amounts.insert(amounts.end(), size_t(moves), e);
    }
    task.m_TaskInfo.nLayerNum = layers;
    task.UpdateBoundBox();

    CPrintJob job;
    job.m_nGCodeStyle = 1;
    job.AddTaskandUpdateJobinfo(&task);
    tag_QMPrint printer = jobtest::Printer();
    FILE* fp = std::tmpfile();
    job.m_pFile = fp;
    ASSERT_TRUE(job.CreatePrintJob(&printer));
    std::string text;
    std::fseek(fp, 0, SEEK_END);
    text.resize(size_t(std::ftell(fp)));
    std::rewind(fp);
    ASSERT_EQ(std::fread(&text[0], 1, text.size(), fp), text.size());
    std::fclose(fp);
    const double scale = job.m_fEScale;

    // Extrusion moves in file order: lines with X, Y and E after the first
    // path head; the E position runs absolute from the last "G92 E0".
    std::vector<double> written;
    double pos = 0, last = 0;
    bool inPaths = false;
    for (const std::string& l : Lines(text)) {
        if (l.compare(0, 6, "G92 E0") == 0) pos = 0;
        if (l.compare(0, 15, ";Path(Normal)--") == 0) inPaths = true;
        if (l.compare(0, 3, "G1 ") != 0 && l.compare(0, 3, "G0 ") != 0) continue;
        const double e = Number(l, 'E');
        if (std::isnan(e)) continue;
        if (inPaths && !std::isnan(Number(l, 'X')) && !std::isnan(Number(l, 'Y')) && e > pos)
            written.push_back(e - pos);
        pos = last = e;
    }
    ASSERT_EQ(written.size(), amounts.size());
    double sum = 0;
    for (float a : amounts) sum += double(a) * scale;
    ASSERT_GT(sum, 150000.0);
    for (size_t i = 0; i < written.size(); ++i) {
        const double want = double(amounts[i]) * scale;
        ASSERT_NEAR(written[i], want, 0.001 * want) << "move " << i << " of " << written.size();
    }
    EXPECT_NEAR(last, sum, 1e-4 * sum);
}
