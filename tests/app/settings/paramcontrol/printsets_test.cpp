// The print sets of the shipped material databases as the window applies
// them over its configuration. On the default printer, nozzle, PLA and layer
// height the matched set gives back the shipped configuration's own values;
// on every shipped combination (database, material, nozzle, layer height,
// speed mode, printer) the values stay within what a hot end melts, keep
// flexible filament slow, and lay a raft of close lines.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pipeline/dpu.h"
#include "pipeline/task/TaskGen.h"
#include "toolpath/PrintTask.h"
#include "pcfixture.h"
#include "testconf.h"

namespace {

// Items the matching writes once per speed mode.
const char* const kModeItems[] = {
    "Profile Speed",  "Inner Profile Speed", "Infill Speed",    "Top Speed",       "Bottom Speed",
    "Support Speed",  "Support Hatch Speed", "Jerk Hatch Speed", "Raft Base Speed", "Raft Speed",
    "Jump Speed",     "Profile PrintAcc",    "Infill PrintAcc",  "Support PrintAcc", "Raft PrintAcc",
};
// Items the matching writes once.
const char* const kPlainItems[] = {
    "Profile Width",     "Inner Profile Width", "Top Width",         "Infill Width",     "Bottom Width",
    "Support Width",     "Profile Temp Tune",   "Hatch Temp Tune",   "Support Temp Tune", "Raft Temp Tune",
    "Support Bond",      "Bottom Extrude",      "Joint Size",        "Profile Overlap",  "Bottom Overlap",
    "Raft Thick",        "Raft Width",          "Raft Base Extrude", "Raft Extrude",
};

// Model path speeds and the width item of their lines.
const struct {
    const char* speed;
    const char* width;
} kPathSpeeds[] = {
    {"Profile Speed", "Profile Width"}, {"Inner Profile Speed", "Inner Profile Width"},
    {"Infill Speed", "Infill Width"},   {"Top Speed", "Top Width"},
    {"Bottom Speed", "Bottom Width"},   {"Support Speed", "Support Width"},
    {"Support Hatch Speed", "Support Width"}, {"Jerk Hatch Speed", "Infill Width"},
};

// Value idx of an item (a per-set item holds one per set), else its current one.
double Value(const ParamTree& t, const char* name, int idx = -1)
{
    const ParamItem* it = t.GetItem(name);
    if (!it) {
        ADD_FAILURE() << "no item " << name;
        return std::nan("");
    }
    const size_t i = idx < 0 ? it->GetIndex() : size_t(idx);
    if (it->Type == ParamType::Double)
        return i < it->dValues.size() ? it->dValues[i] : std::nan("");
    return i < it->nValues.size() ? double(it->nValues[i]) : std::nan("");
}

int OptionIndex(const ParamItem* list, const std::string& name)
{
    const auto& s = list->strValues;
    const auto at = std::find(s.begin(), s.end(), name);
    return at == s.end() ? -1 : int(at - s.begin());
}

// The raft the engine lays from a configuration.
PrintTaskParam RaftOf(const ParamTree& cfg)
{
    ParamTree t = cfg;
    TaskJobInfo info;
    PrintTaskParam p;
    EXPECT_EQ(DPU::SetTaskInfo(info, "raft", "test", t), TASKGEN_OK);
    if (!info.Mats.empty()) {
        EXPECT_EQ(DPU::SetTaskPrintParam(p, info, t), TASKGEN_OK);
    }
    return p;
}

class PrintSetTest : public PcTest {
protected:
    // One database: 0 single nozzle, 1 two nozzles, 2 high flow.
    void Select(int database, int material, int nozzle, int layer)
    {
        SetInt("Extruder 1", 1);
        SetInt("Extruder 2", database == 1 ? 1 : 0);
        SetInt("High Flow", database == 2 ? 1 : 0);
        SetInt("E1 Mat", material);
        SetInt("E2 Mat", material);
        SetInt("E1 Dia", nozzle);
        SetInt("Slice Quality", layer);
        pc->__UpdateMatchStatus();
    }
};

TEST_F(PrintSetTest, DefaultCombinationGivesTheShippedValues)
{
    // A fresh start matches the shipped configuration's own choices.
    ASSERT_EQ(pc->matchParam(), 1);
    const ParamTree& shipped = orvtest::DefaultConf();
    const ParamTree& cfg = General();
    for (const char* name : {"Model Name", "E1 Mat", "E1 Dia", "Slice Quality", "Extruder 2", "High Flow"})
        ASSERT_EQ(Value(cfg, name), Value(shipped, name)) << name;

    // Where a set cannot hold the configuration's value: one overlap serves
    // walls and bottom, and Turbo's infill at 128 mm/s would ask for more
    // plastic than the hot end melts.
    const ParamItem* modes = shipped.GetItem("Print Speed");
    ASSERT_TRUE(modes);
    const int turbo = OptionIndex(modes, "Turbo");
    auto exception = [&](const std::string& name, int mode) {
        if (name == "Bottom Overlap") return Value(cfg, "Profile Overlap");
        if (name == "Infill Speed" && mode == turbo) return 120.0;
        return std::nan("");
    };
    for (const char* name : kPlainItems) {
        const double want = std::isnan(exception(name, -1)) ? Value(shipped, name) : exception(name, -1);
        EXPECT_NEAR(Value(cfg, name), want, 1e-5 * std::max(1.0, std::fabs(want))) << name;
    }
    for (const char* name : kModeItems)
        for (int m = 0; m < int(modes->strValues.size()); ++m) {
            const double want = std::isnan(exception(name, m)) ? Value(shipped, name, m) : exception(name, m);
            EXPECT_NEAR(Value(cfg, name, m), want, 1e-5 * std::max(1.0, want)) << name << " " << modes->strValues[m];
        }
    const int mat = int(Value(cfg, "E1 Mat"));
    for (const char* name : {"Mat Temp", "Platform Temp"})
        EXPECT_EQ(Value(cfg, name, mat), Value(shipped, name, mat)) << name;
}

TEST_F(PrintSetTest, EveryPrinterGetsTheDefaultSet)
{
    const ParamTree& shipped = orvtest::DefaultConf();
    const ParamItem* printers = Item("Model Name");
    ASSERT_GT(printers->strValues.size(), 1u);
    for (int i = 0; i < int(printers->strValues.size()); ++i) {
        SetInt("Model Name", i);
        pc->__UpdateMatchStatus();
        ASSERT_EQ(pc->matchParam(), 1) << printers->strValues[size_t(i)];
        for (const char* name : {"Inner Profile Speed", "Infill Speed", "Raft Width", "Raft Base Extrude"})
            EXPECT_NEAR(Value(General(), name), Value(shipped, name), 1e-5) << printers->strValues[size_t(i)] << " " << name;
    }
}

TEST_F(PrintSetTest, EveryShippedCombinationPrintsWithinTheRules)
{
    const ParamTree& shipped = orvtest::DefaultConf();
    const ParamItem* mats = Item("Mat Name");
    const ParamItem* nozzles = Item("E1 Dia");
    const ParamItem* layers = Item("Slice Quality");
    const ParamItem* modes = Item("Print Speed");
    const std::vector<std::string> order = {"Fine", "Normal", "Fast", "Turbo"};
    std::vector<int> modeAt;
    for (const std::string& m : order) {
        modeAt.push_back(OptionIndex(modes, m));
        ASSERT_GE(modeAt.back(), 0) << m;
    }
    const int normal = modeAt[1];
    int combinations = 0;
    for (int db = 0; db < 3; ++db)
        for (int mat = 0; mat < int(mats->strValues.size()); ++mat)
            for (int n = 0; n < int(nozzles->strValues.size()); ++n)
                for (int l = 0; l < int(layers->strValues.size()); ++l) {
                    const double nozzle = std::stod(nozzles->strValues[size_t(n)]);
                    const double layer = Value(General(), "Slice Thick", l);
                    if (!(layer < nozzle)) continue;
                    Select(db, mat, n, l);
                    const std::string name = mats->strValues[size_t(mat)];
                    const std::string where = "database " + std::to_string(db) + ", " + name + ", nozzle " +
                                              nozzles->strValues[size_t(n)] + ", layer " + layers->strValues[size_t(l)];
                    SCOPED_TRACE(where);
                    ASSERT_EQ(pc->matchParam(), 1);
                    ++combinations;
                    const ParamTree& cfg = General();

                    // What the hot end melts (mm3/s): the shipped speeds ask
                    // for 8 of PLA at 0.2 mm layers; a high-flow nozzle
                    // melts 1.6 times as much. Flexible filament buckles in
                    // the feeder long before, at about 3.
                    const bool soft = name == "TPU";
                    const double melt = soft ? 3.0 : db == 2 ? 1.6 * 12.0 : 12.0;
                    // The engine slows every model path by the material's ratio.
                    const double ratio = Value(cfg, "Mat Speed Ratio", mat);
                    for (size_t k = 0; k < order.size(); ++k) {
                        const int m = modeAt[k];
                        for (const auto& ps : kPathSpeeds) {
                            const double v = Value(cfg, ps.speed, m) * ratio;
                            EXPECT_LE(v * Value(cfg, ps.width) * layer, melt * 1.001) << ps.speed << " " << order[k];
                            // Slow, but not slowed twice over.
                            if (soft) {
                                EXPECT_LE(v, 30.0) << ps.speed << " " << order[k];
                            }
                            if (soft && m == normal) {
                                EXPECT_GE(v, 5.0) << ps.speed;
                            }
                            if (k > 0) {
                                const double slower = Value(cfg, ps.speed, modeAt[k - 1]);
                                EXPECT_LE(slower, Value(cfg, ps.speed, m)) << ps.speed << " " << order[k];
                                if (soft && k > 1) {
                                    EXPECT_EQ(Value(cfg, ps.speed, m), Value(cfg, ps.speed, normal))
                                        << ps.speed << " " << order[k];
                                }
                            }
                        }
                        // Outer walls are never faster than shipped: their speed
                        // shows on the part. Accelerations and travel belong to
                        // the printer.
                        EXPECT_LE(Value(cfg, "Profile Speed", m), Value(shipped, "Profile Speed", m) + 1e-9) << order[k];
                        for (const char* acc : {"Profile PrintAcc", "Infill PrintAcc", "Support PrintAcc", "Raft PrintAcc", "Jump Speed"})
                            EXPECT_EQ(Value(cfg, acc, m), Value(shipped, acc, m)) << acc << " " << order[k];
                    }

                    // The raft as the engine lays it: base lines at most 4 mm
                    // apart, twice the nozzle wide; top lines at most two
                    // nozzle widths apart, one nozzle wide; no faster than
                    // the hot end melts. A line's extrusion per mm is its
                    // cross-section in tenths of a cubic millimetre.
                    const PrintTaskParam r = RaftOf(cfg);
                    const double T = r.dRaftThick, W = r.dRaftWidth;
                    ASSERT_GT(T, 0.05);
                    ASSERT_GT(W, 0.05);
                    EXPECT_LE(r.nRaftSpace[0] * W, 4.0 + 1e-6);
                    EXPECT_LE(r.nRaftSpace[1] * W, 4.0 + 1e-6);
                    EXPECT_LE(r.nRaftSpace[2] * W, 2 * nozzle + 1e-6);
                    EXPECT_LE(r.nRaftSpace[3] * W, 2 * nozzle + 1e-6);
                    const double base = r.dRaftExtrude[0] / (10 * T), top = r.dRaftExtrude[2] / (10 * T);
                    EXPECT_NEAR(base, 2 * nozzle, 0.02 * nozzle);
                    EXPECT_NEAR(top, nozzle, 0.02 * nozzle);
                    EXPECT_LE(r.dRaftSpeed[0] * base * T, melt * 1.001);
                    EXPECT_LE(r.dRaftSpeed[2] * top * T, melt * 1.001);
                    EXPECT_LE(r.dRaftSpeed[0], r.dRaftSpeed[2]);
                    if (soft) {
                        EXPECT_LE(r.dRaftSpeed[2], 15.0);
                    }

                    // Temperatures per material: the material's own, a little
                    // hotter for two nozzles or a high-flow one.
                    const double temp = Value(cfg, "Mat Temp", mat), shippedTemp = Value(shipped, "Mat Temp", mat);
                    EXPECT_GE(temp, shippedTemp);
                    EXPECT_LE(temp, shippedTemp + (db == 0 ? 0 : 15));
                    EXPECT_EQ(Value(cfg, "Platform Temp", mat), Value(shipped, "Platform Temp", mat));
                    EXPECT_EQ(Value(cfg, "Raft Temp Tune"), Value(shipped, "Raft Temp Tune"));
                }
    EXPECT_GT(combinations, 300);
}

}  // namespace
