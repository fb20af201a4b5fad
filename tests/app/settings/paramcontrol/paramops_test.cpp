/*
 * Exercises a ParamControl object through the PcTest fixture: matching print sets to a
 * configuration, material lists, printer state, configuration files, working directories and view
 * flags. Tests act through the fixture's pc and hub pointers, then read the result back from the
 * tree General() returns, from counted prompts and UI commands, or from the disk. Apply tests work
 * on a copy of that tree, so the shared one stays as it was. Directory tests rearrange real
 * folders and call InitDir again, so the order of preparing, starting and restoring matters.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "settings/materials/PrintMaterial.h"
#include "util/TLanguage.h"
#include "pcfixture.h"
#include "printeraccess.h"

namespace {

// A material with one "Normal" print set for printer 10110, 0.4 mm, 0.2 mm.
struct TestMaterial {
    CPrintMaterial mat;
    TestMaterial()
    {
        // 66024 is also the id of the first material in the list the later tests read, and it
        // appears in the prompt text the first apply test counts.
        mat.ID = 66024;
        QM_tagMateriPrintSet s = DefaultPrintSet();
        // p1 to p4 are the key under which Normal() finds this set again; change one here and the
        // lookup there has to change with it.
        s.p1 = 10110;
        s.p2 = 0.4f;
        s.p3 = 0.2f;
        s.p4 = CPrintMaterial::QualityIdx("Normal");
        s.p11[0] = 0.45f, s.p11[1] = 0.5f, s.p11[2] = 0.55f;
        s.p12[0] = 25, s.p12[1] = 55, s.p12[2] = 45;
        s.p15[0] = 1200, s.p15[1] = 900, s.p15[2] = 700;
        // Expected results are derived from these numbers: 205 comes back as "Mat Temp" and 55 as
        // "Platform Temp", while the 10 expected for "Raft Temp Tune" is the difference between
        // 215 and 205.
        s.p6 = 205, s.p7 = 215, s.p8 = 55;
        s.p14[0] = 1, s.p14[1] = 2, s.p14[2] = 3;
        s.p10 = 30;
        s.p16 = 0.15f, s.p17 = 150, s.p21 = 1.1f;
        s.p23 = 0.3f, s.p24 = 1.2f, s.p25 = 1.0f, s.p28 = 33, s.p36 = 17, s.p38 = 2.0f;
        // The values differ from one another so that a mixed-up field shows. For the matched mode,
        // 40 is expected as "Inner Profile Speed" and 44 as "Jerk Hatch Speed".
        s.p29 = 40, s.p30 = 41, s.p31 = 42, s.p32 = 43, s.p33 = 44, s.p34 = 0.46f, s.p35 = 0.47f;
        // An EXPECT is used because the ASSERT macros return from the function, which a
        // constructor does not allow. A failed insert therefore does not stop the test here, and
        // shows again when Normal() finds no set.
        EXPECT_EQ(mat.AddOrUpdatePrintSet(s, nullptr), 1);
    }
    QM_tagMateriPrintSet* Normal() { return mat.GetSet(10110, 0.4f, 0.2f, CPrintMaterial::QualityIdx("Normal")); }
};

// Reads one mode's value from an item that keeps a value per print speed. The item must exist,
// since the pointer is used unchecked. A mode outside the list, such as the -1 from ModeIndex,
// makes at() throw, and the test fails instead of reading a wrong number.
double Speed(ParamTree& cfg, const char* name, int mode)
{
    // The cast selects the const overload of GetItem, so the helper reads the tree without going
    // through the mutable access.
    const ParamItem* it = static_cast<const ParamTree&>(cfg).GetItem(name);
    return it->dValues.at(mode);
}

// Turns a mode's name into its position in the "Print Speed" list, the index that Speed() takes.
// Returns -1 when the name is not there; the comparison is exact, case included.
int ModeIndex(ParamTree& cfg, const std::string& mode)
{
    const ParamItem* it = static_cast<const ParamTree&>(cfg).GetItem("Print Speed");
    for (size_t i = 0; i < it->strValues.size(); ++i)
        if (it->strValues[i] == mode) return static_cast<int>(i);
    return -1;
}

// Applies the "Normal" set to a configuration with four speed modes. The material has no set for
// "Fast", so the speeds of that mode must be worked out from the matched set, while "Normal" takes
// its own.
TEST_F(PcTest, ApplyingAPrintSetScalesModesWithoutOwnSets)
{
    TestMaterial tm;
    ParamTree cfg = General();
    // The diameter feeds the extrusion factor checked below: 1.75 squared is the 3.0625 there.
    ASSERT_TRUE(cfg.SetItemDoubleValue("Mat Dia", 1.75));
    ParamItem* speed = cfg.GetItem("Print Speed");
    // The list is replaced so that mode positions are known: "Normal" is 1 and "Fast" is 2. The
    // expected prompt also names the speed "Normal".
    speed->strValues = {"Fine", "Normal", "Fast", "Turbo"};
    MatchMat mm;
    mm.nMatIdx = 0;
    mm.strMatName = "PLA";
    // The match only points at the fixture's material, so tm has to outlive the apply call.
    mm.pMat = &tm.mat;
    mm.pSet = tm.Normal();
    ASSERT_NE(mm.pSet, nullptr);
    EXPECT_EQ(pc->ApplyMatchedMatParam(mm, cfg), 1);

    int fast = ModeIndex(cfg, "Fast");
    // None of the Fast values equals the one stored for Normal: "Inner Profile Speed" is 30 here
    // against 40 there, and "Jerk Hatch Speed" 43.2 against 44. Copying the matched set into all
    // modes would fail these checks.
    EXPECT_DOUBLE_EQ(Speed(cfg, "Profile Speed", fast), 30);
    EXPECT_DOUBLE_EQ(Speed(cfg, "Inner Profile Speed", fast), 30);
    for (const char* n : {"Infill Speed", "Top Speed", "Bottom Speed"}) EXPECT_DOUBLE_EQ(Speed(cfg, n, fast), 72) << n;
    EXPECT_DOUBLE_EQ(Speed(cfg, "Support Speed", fast), 58);
    EXPECT_DOUBLE_EQ(Speed(cfg, "Support Hatch Speed", fast), 58);
    EXPECT_NEAR(Speed(cfg, "Jerk Hatch Speed", fast), 43.2, 1e-9);
    // The matched mode takes its own set's values.
    int normal = ModeIndex(cfg, "Normal");
    EXPECT_DOUBLE_EQ(Speed(cfg, "Inner Profile Speed", normal), 40);
    EXPECT_DOUBLE_EQ(Speed(cfg, "Jerk Hatch Speed", normal), 44);
    for (int m = 0; m < 4; ++m)
        EXPECT_DOUBLE_EQ(Speed(cfg, "Raft PrintAcc", m), 0.5 * Speed(cfg, "Profile PrintAcc", m));
    // Applying also selects the matched mode as the current print speed, given by its index and
    // not by its name.
    EXPECT_EQ(GetIntParam(cfg, "Print Speed", -1), normal);

    // The factor is 1.7 squared over 1.75 squared, about 0.9437. "Raft Extrude" is thus 1.0 times
    // that and "Raft Base Extrude" 2.0 times that, about 1.887, whereas "Bottom Extrude" keeps the
    // set's 1.1 unscaled.
    double f = 2.89 / 3.0625;
    EXPECT_NEAR(GetDoubleParam(cfg, "Raft Extrude", 0), 1.0 * f, 1e-6);
    EXPECT_NEAR(GetDoubleParam(cfg, "Raft Base Extrude", 0), 2.0 * f, 1e-6);
    EXPECT_NEAR(GetDoubleParam(cfg, "Bottom Extrude", 0), 1.1, 1e-6);
    EXPECT_EQ(GetIntParam(cfg, "Support Bond", 0), 30);
    EXPECT_EQ(GetIntParam(cfg, "Raft Temp Tune", 0), 10);
    EXPECT_EQ(GetIntParam(cfg, "Matched Print Set", 0), 1);
    EXPECT_EQ(static_cast<const ParamTree&>(cfg).GetItem("Mat Temp")->nValues[0], 205);
    EXPECT_EQ(static_cast<const ParamTree&>(cfg).GetItem("Platform Temp")->nValues[0], 55);
    EXPECT_EQ(orvtest::Env().CountPrompt(
                  "Set matched parameter: Material:PLA(66024), Printer:10110, Dia:0.40, Layer:0.2, Speed: Normal", 0),
              1);
}

// Same print set, but with the second extruder on. "Bottom Extrude" then follows the
// configuration's "Top Extrude", 0.9, instead of the set's 1.1, and "Support Bond" becomes 100
// instead of the set's 30.
TEST_F(PcTest, TwoNozzlesUseTopExtrusionAndFullSupportBond)
{
    TestMaterial tm;
    SetInt("Extruder 2", 1);
    ASSERT_TRUE(General().SetItemDoubleValue("Top Extrude", 0.9));
    // The copy is taken after both changes to the general tree; taken earlier, it would miss the
    // second extruder and the 0.9.
    ParamTree cfg = General();
    MatchMat mm;
    // Index 1 addresses the second nozzle, which is why the temperature is looked for in
    // nValues[1] below.
    mm.nMatIdx = 1;
    mm.pMat = &tm.mat;
    mm.pSet = tm.Normal();
    pc->ApplyMatchedMatParam(mm, cfg);
    EXPECT_NEAR(GetDoubleParam(cfg, "Bottom Extrude", 0), 0.9, 1e-9);
    EXPECT_EQ(GetIntParam(cfg, "Support Bond", 0), 100);
    EXPECT_EQ(static_cast<const ParamTree&>(cfg).GetItem("Mat Temp")->nValues[1], 205);
}

// While an entity's configuration is current, refreshing the match must neither signal nor change
// the general tree. Back on the general configuration, the same refresh finds no set for an
// unknown material and drops the match from 1 to 0 with one signal.
TEST_F(PcTest, EntityConfigurationLeavesTheMatchAlone)
{
    Doc();
    SetInt("Matched Print Set", 1);
    // Set before the connection is made, so that this change is not counted in emitted.
    pc->setMatchParam(1);
    int emitted = 0;
    QObject::connect(pc, &ParamControl::matchParamChanged, [&emitted](int) { ++emitted; });
    pc->setCurConfig(5, -1);
    pc->__UpdateMatchStatus();
    // An operation code without an action of its own is used here, to show that the refresh around
    // it also leaves the match alone.
    pc->configOperate(99);
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(pc->matchParam(), 1);
    EXPECT_EQ(GetIntParam(General(), "Matched Print Set", 0), 1);
    // -1 for the first argument returns to the general configuration; the 5 above had selected an
    // entity.
    pc->setCurConfig(-1, -1);
    Item("Mat ID")->nValues[0] = 0x2FF5123;   // a material no database holds
    SetInt("E1 Mat", 0);
    pc->__UpdateMatchStatus();
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(pc->matchParam(), 0);
    // The fallback of 1 differs from the expected 0, so a missing item cannot pass as a cleared
    // match.
    EXPECT_EQ(GetIntParam(General(), "Matched Print Set", 1), 0);
}

// Checks lookups by name and by selection, including the empty or 0 results for unknown input, and
// the range of new material ids.
TEST_F(PcTest, MaterialIdsAndLists)
{
    QVariantList mats = pc->getMatList();
    ASSERT_EQ(mats.size(), 4);
    EXPECT_EQ(mats[0].toMap()["Mat ID"].toInt(), 66024);
    EXPECT_TRUE(mats[0].toMap().contains("Mat Density"));
    EXPECT_TRUE(pc->GetMatDefine().startsWith("[{"));
    QString name = mats[0].toMap()["Mat Name"].toString();
    EXPECT_EQ(pc->getMaterialID("E1 Mat", name), 66024);
    EXPECT_EQ(pc->getMaterialID("E1 Mat", name + "x"), 0);
    EXPECT_EQ(pc->getCurrentMaterialInfo("E1 Mat")["Mat ID"].toInt(), 66024);
    EXPECT_TRUE(pc->getCurrentMaterialInfo("No Item").isEmpty());
    // The list holds four materials, so 9 selects none. Even a name that is in the list then
    // yields 0: getMaterialID depends on the item's selection as well as on the name.
    SetInt("E1 Mat", 9);
    EXPECT_TRUE(pc->getCurrentMaterialInfo("E1 Mat").isEmpty());
    EXPECT_EQ(pc->getMaterialID("E1 Mat", name), 0);

    // Repeated because one id inside the range proves little. The last check is stricter than the
    // range: 0x2000000 lies between the limits, but its low 24 bits are 0 and it would fail, while
    // 0x2FF5001 leaves 0xFF5001 and passes.
    for (int i = 0; i < 200; ++i) {
        int id = pc->NewMatID("PLA copy");
        ASSERT_GE(id, 0x1FF4000);
        ASSERT_LE(id, 0x8FFFFFF);
        ASSERT_GE(id & 0xFFFFFF, 0xFF4000);
    }
}

// Copies and removes a whole material, that is, one value in each item of the list. An unknown
// source, an index past the end or an unknown item must return false; the failed copy is also
// checked to leave the list's length alone.
TEST_F(PcTest, ValueSetsOfTheMaterialList)
{
    QVariantList before = pc->getMatList();
    QString src = before[1].toMap()["Mat Name"].toString();
    EXPECT_FALSE(pc->copyItemSet("Nope", "N", "Mat Name"));
    EXPECT_EQ(pc->getMatList().size(), before.size());
    ASSERT_TRUE(pc->copyItemSet(src, "My copy", "Mat Name"));
    QVariantList after = pc->getMatList();
    ASSERT_EQ(after.size(), before.size() + 1);
    QVariantMap added = after.last().toMap();
    EXPECT_EQ(added["Mat Name"].toString(), "My copy");
    EXPECT_GE(added["Mat ID"].toInt(), 0x1FF4000);
    EXPECT_LE(added["Mat ID"].toInt(), 0x8FFFFFF);
    EXPECT_EQ(added["Mat Temp"], before[1].toMap()["Mat Temp"]);
    // The copy is appended and selected: with four materials before, its index is 4, the old size.
    EXPECT_EQ(GetIntParam(General(), "Mat Name", -1), before.size());
    // The extruder items keep their own list of material names, which has to grow and shrink with
    // the material list or their indexes would point past it.
    EXPECT_EQ(Item("E1 Mat")->strValues.size(), static_cast<size_t>(after.size()));

    EXPECT_TRUE(pc->removeItemSet("Mat Name", 0));
    EXPECT_EQ(pc->getMatList().size(), before.size());
    EXPECT_EQ(Item("E2 Mat")->strValues.size(), static_cast<size_t>(before.size()));
    EXPECT_FALSE(pc->removeItemSet("Mat Name", 99));
    EXPECT_FALSE(pc->removeItemSet("No Item", 0));
}

// Passes a material already listed and a new one given twice. Only one entry may be added, so
// duplicates are caught both against the list and within the same call.
TEST_F(PcTest, PrinterMaterialsAreAddedOncePerNewId)
{
    QVariantMap known, fresh;
    known["Mat ID"] = 66024;
    known["Mat Name"] = "PLA";
    fresh["Mat ID"] = 0x2FF5001;
    fresh["Mat Name"] = "Printer PETG";
    fresh["Mat Temp"] = 233;
    fresh["Shrink X"] = 0.25;
    const QVariantList listed = pc->getMatList();
    const int n = listed.size();
    QVariantMap abs;
    for (const QVariant& v : listed)
        if (v.toMap()["Mat Name"] == "ABS") abs = v.toMap();
    // ABS is the material whose values the new entry is expected to inherit below; without it
    // those comparisons would mean nothing.
    ASSERT_FALSE(abs.isEmpty());
    pc->InsterPrinterMaterials({known, fresh, fresh});
    QVariantList mats = pc->getMatList();
    ASSERT_EQ(mats.size(), n + 1);
    EXPECT_EQ(mats.last().toMap()["Mat ID"].toInt(), 0x2FF5001);
    EXPECT_EQ(mats.last().toMap()["Mat Temp"].toInt(), 233);
    EXPECT_DOUBLE_EQ(mats.last().toMap()["Shrink X"].toDouble(), 0.25);
    // A value the printer does not send is the shipped material's, not 0.
    EXPECT_EQ(mats.last().toMap()["Platform Temp"], abs["Platform Temp"]);
    EXPECT_EQ(mats.last().toMap()["Mat Density"], abs["Mat Density"]);
    EXPECT_GT(mats.last().toMap()["Mat Density"].toDouble(), 0);
}

// Covers the link state of listed printers and the effect of getCurPrinterInfo, which does more
// than read: it writes the printer's nozzles, materials, diameter and type into the general
// configuration.
TEST_F(PcTest, PrinterLinkStateAndSetup)
{
    CmdProcessor* proc = hub->CurProcessor();
    QVariantMap a, b;
    a["sn"] = "S1", a["bLink"] = 0;
    b["sn"] = "S1", b["bLink"] = 1;
    // Two entries share a serial number but differ in bLink. The 0 expected for S1 agrees with the
    // first of them; an unlisted number gives 2, and an empty or "undefined" one gives -1.
    PrinterClientTestAccess::PrinterList(*proc->Printer()) = {a, b};
    EXPECT_EQ(pc->checkPrinterConnect(""), -1);
    EXPECT_EQ(pc->checkPrinterConnect("undefined"), -1);
    EXPECT_EQ(pc->checkPrinterConnect("S1"), 0);
    EXPECT_EQ(pc->checkPrinterConnect("S9"), 2);
    EXPECT_EQ(pc->getPrinterList().size(), 2);

    QVariantList mats = pc->getMatList();
    QVariantMap info;
    info["sn"] = "S1";
    info["nozzleNumber"] = 2;
    // Material ids are sent, but list positions are stored: the ids of entries 2 and 3 become "E1
    // Mat" 2 and "E2 Mat" 3. Likewise the number 0.4 becomes the text "0.4mm".
    info["mat1"] = mats[2].toMap()["Mat ID"];
    info["mat2"] = mats[3].toMap()["Mat ID"];
    info["nozzleDia"] = 0.4;
    info["typeID"] = 10111;
    PrinterClientTestAccess::CurPrinterInfo(*proc->Printer()) = info;
    EXPECT_EQ(pc->getCurPrinterInfo()["sn"].toString(), "S1");
    EXPECT_EQ(GetIntParam(General(), "Extruder 2", 0), 1);
    EXPECT_EQ(GetIntParam(General(), "E2 Mat", -1), 3);
    EXPECT_EQ(GetIntParam(General(), "E1 Mat", -1), 2);
    EXPECT_EQ(GetStrParam(General(), "E1 Dia", ""), "0.4mm");
    EXPECT_EQ(GetIntParam(General(), "Model ID", 0), 10111);

    info["nozzleNumber"] = 1;
    // A different second material is sent along with a single nozzle. "E2 Mat" must stay 3; if it
    // were applied, it would become 0.
    info["mat2"] = mats[0].toMap()["Mat ID"];
    PrinterClientTestAccess::CurPrinterInfo(*proc->Printer()) = info;
    pc->getCurPrinterInfo();
    EXPECT_EQ(GetIntParam(General(), "Extruder 2", 1), 0);
    EXPECT_EQ(GetIntParam(General(), "E2 Mat", -1), 3);
}

// setCurPrinter may be called from another thread, but the tree is changed only once the GUI
// thread handles its events.
TEST_F(PcTest, PrinterChosenOnAWorkerThreadChangesTheConfigurationOnTheGuiThread)
{
    QVariantMap p;
    p["sn"] = "S7";
    p["nozzleNumber"] = 2;
    p["nozzleDia"] = 0.4;
    p["typeID"] = 10110;
    PrinterClientTestAccess::PrinterList(*hub->CurProcessor()->Printer()) = {p};
    std::thread worker([this] { pc->setCurPrinter("S7"); });
    worker.join();
    // The worker has finished by now, so a still unchanged 0 shows that the change is waiting in
    // the event queue. After processEvents the two nozzles of S7 turn it into 1.
    EXPECT_EQ(GetIntParam(General(), "Extruder 2", -1), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(GetIntParam(General(), "Extruder 2", -1), 1);

    pc->setCurPrinter("unknown");
    EXPECT_EQ(pc->GetCurPrinterSN(), "");
}

// Unknown operation codes and an export without its source section must fail with 0, leave no file
// and, for the import and export codes, prompt the user.
TEST_F(PcTest, PanelOperations)
{
    EXPECT_EQ(pc->configOperate(99), 0);
    EXPECT_EQ(UiCmds(), QStringList({"paramtree update"}));

    Clear();
    // Without section 1 the export has nothing to write, and it must notice this before it creates
    // the file.
    General().m_Root.erase(1);
    EXPECT_EQ(pc->importOrExportOperation(4, "/tmp/never-written.conf"), 0);
    EXPECT_EQ(orvtest::Env().CountPrompt("Can't get config section: 1", 0), 1);
    EXPECT_FALSE(QFile::exists("/tmp/never-written.conf"));
    for (int bad : {0, 3, 9, -1}) EXPECT_EQ(pc->importOrExportOperation(bad, "x"), 0);
    // Four bad codes were passed, so the same message is expected four times.
    EXPECT_EQ(orvtest::Env().CountPrompt(LangTrans::Instance()->Trans_Code(-7004), 3), 4);
}

TEST_F(PcTest, ExportMergeAndReplace)
{
    QTemporaryDir dir;
    QString machine = dir.path() + "/machine.conf";
    EXPECT_EQ(pc->importOrExportOperation(6, "file://" + machine), 1);
    ParamTree back;
    ASSERT_EQ(back.ParseFile(machine.toStdString()), 1);
    EXPECT_NE(back.GetItem("Model Name"), nullptr);

    QString whole = dir.path() + "/whole.conf";
    ASSERT_TRUE(General().SetItemIntValue("Infill Density", 61));
    EXPECT_EQ(pc->importOrExportOperation(8, whole), 1);
    // The value is changed after the export so that only a real replacement can bring 61 back.
    ASSERT_TRUE(General().SetItemIntValue("Infill Density", 20));
    Clear();
    EXPECT_EQ(pc->importOrExportOperation(1, whole), 1);
    EXPECT_EQ(GetIntParam(General(), "Infill Density", 0), 61);
    EXPECT_EQ(orvtest::Env().CountPrompt("Replace config with file:" + whole, 0), 1);
    EXPECT_EQ(pc->importOrExportOperation(2, whole), 1);
    // The file came from this same configuration, so merging it finds no item that is new and
    // reports 0.
    EXPECT_EQ(orvtest::Env().CountPrompt("Merge config file:" + whole + ", add 0 items", 0), 1);
    EXPECT_EQ(pc->importOrExportOperation(2, dir.path() + "/none.conf"), 0);
    EXPECT_EQ(orvtest::Env().CountPrompt("Can't load or merge config file:" + dir.path() + "/none.conf", 0), 1);
    // Three imports follow the Clear() above, one of them of a file that does not exist, and the
    // count matches them: the panel is refreshed after a failure too.
    EXPECT_EQ(UiCmds().count("paramtree update"), 3);
}

// Takes a named configuration through copying, selecting, cancelling and deleting. Deleting the
// current one falls back to "default", which itself cannot be deleted.
TEST_F(PcTest, GeneralConfigurationsThroughTheModel)
{
    QString data = pc->GetDir("Data");
    EXPECT_EQ(pc->copyConfig("default", "Mine", "my settings"), 0);
    EXPECT_TRUE(QFile::exists(data + "/Mine.conf"));
    pc->setGeneralConfig("Mine");
    EXPECT_EQ(pc->getCurGenConfigKey(), "Mine");
    // Cancel after the switch keeps the new configuration.
    ASSERT_TRUE(General().SetItemIntValue("Infill Density", 77));
    // Code 11 cancels: the unsaved 77 goes back to 20, but the selection of "Mine" is not undone.
    pc->configOperate(11);
    EXPECT_EQ(pc->getCurGenConfigKey(), "Mine");
    EXPECT_EQ(GetIntParam(General(), "Infill Density", 0), 20);

    Clear();
    EXPECT_EQ(pc->deleteConfig("Mine"), 0);
    EXPECT_EQ(pc->getCurGenConfigKey(), "default");
    EXPECT_FALSE(QFile::exists(data + "/Mine.conf"));
    EXPECT_TRUE(UiCmds().contains("setmachine"));
    EXPECT_EQ(pc->deleteConfig("default"), -1);
    EXPECT_EQ(pc->importConfig("file:///no/such.conf", "x", ""), -1);
    EXPECT_EQ(orvtest::Env().CountPrompt("Load config /no/such.conf, return: -1", 2), 1);

    // OK writes the general configuration.
    EXPECT_EQ(pc->configOperate(10), 0);
    EXPECT_TRUE(QFile::exists(data + "/default.conf"));
}

TEST_F(PcTest, DirectoryMap)
{
    EXPECT_EQ(ParamControl::Instance(), pc);
    QString home = pc->GetDir("Home"), data = pc->GetDir("Data");
    EXPECT_EQ(home, orvtest::Env().home);
    EXPECT_EQ(pc->GetDir("Data/Video"), data + "/Data/Video");
    EXPECT_EQ(pc->GetDir("AMF"), home + "/Temp_Task/AMF");
    EXPECT_EQ(pc->GetDir("ExeData"), QCoreApplication::applicationDirPath() + "/Data");
    for (const char* k : {"Temp", "Data", "Config", "Data/Video", "Data/Banner", "Temp_Task", "AMF"})
        EXPECT_TRUE(QDir(pc->GetDir(k)).exists()) << k;
    // The mask covers Qt's permission bits for the group (0x0070) and for others (0x0007), so the
    // temporary folder must be open to its owner alone.
    EXPECT_EQ(QFile::permissions(pc->GetDir("Temp")) & 0x0077, 0);
    EXPECT_EQ(pc->m_UserDirs["Model"], home);
    size_t n = pc->m_Dirs.size();
    EXPECT_EQ(pc->GetDir("Nothing"), "");
    // Looking up an unknown key must not add it, as operator[] on a map would.
    EXPECT_EQ(pc->m_Dirs.size(), n);

    QString tower = pc->PurgeTowerPath();
    EXPECT_EQ(tower, pc->GetDir("ExeData") + "/PurgeTower_1.stl");
    EXPECT_EQ(pc->PurgeTowerPath(), tower);
    pc->setPurgeTowerPath("file:///x/t.stl");
    EXPECT_EQ(pc->PurgeTowerPath(), "/x/t.stl");
    pc->setTovePath("file:///Apps/Tove.app");
    EXPECT_EQ(pc->GetDir("Tove"), "/Apps/Tove.app");
}

// A task folder that is a link leads to a folder of the user's: the start
// makes nothing there; the work folder of AMF archives is the program's own
// then, in its private temporary folder.
TEST_F(PcTest, NothingIsMadeThroughALinkedTaskFolder)
{
    const QString home = pc->GetDir("Home"), task = home + "/Temp_Task";
    QTemporaryDir users;
    ASSERT_TRUE(users.isValid());
    ASSERT_TRUE(orvtest::WriteBytes(users.path() + "/a.gcode", "mine"));
    // The real task folder is moved aside, not deleted, so that it can be put back for the tests
    // that follow.
    const QString aside = home + "/Temp_Task.aside";
    ASSERT_TRUE(QDir().rename(task, aside));
    ASSERT_TRUE(QFile::link(users.path(), task));
    pc->InitDir();
    // The path and the folder's entries are recorded while the link is in place and compared only
    // after the real folder is back. A failed expectation then cannot leave the link behind, and
    // the second InitDir cannot overwrite what is checked.
    const QString amf = pc->GetDir("AMF");
    const QStringList entries =
        QDir(users.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Removes the link itself; the folder it leads to keeps its contents.
    ASSERT_TRUE(QFile::remove(task));
    ASSERT_TRUE(QDir().rename(aside, task));
    pc->InitDir();

    EXPECT_EQ(entries, QStringList{"a.gcode"});
    EXPECT_EQ(amf, pc->GetDir("Temp") + "/AMF");
    EXPECT_TRUE(QFileInfo(amf).isDir());
    // A task folder of the program's own holds it again.
    EXPECT_EQ(pc->GetDir("AMF"), task + "/AMF");
}

// The work folder of AMF archives in a task folder of the program's own
// that is a link to a folder of the user's (or no folder at all) is left
// alone as a linked task folder is: the start makes and removes nothing
// through it, not even a file named like the temporary of a killed save,
// and the work folder is the program's own private one.
TEST_F(PcTest, NothingIsMadeOrRemovedThroughALinkedAmfFolder)
{
    const pid_t dead = ::fork();
    // The child leaves through _exit, so it runs none of the parent's cleanup. The parent then
    // waits for it, because an unreaped child still holds its process id and would look alive.
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const QString task = pc->GetDir("Home") + "/Temp_Task", amf = task + "/AMF";
    QTemporaryDir users;
    ASSERT_TRUE(users.isValid());
    const QString mine = users.path() + "/mine";
    // The second name has the form of a leftover temporary, with a process id that has ended. In a
    // folder of the program's own InitDir would delete it, so its survival shows that the link was
    // not followed.
    const std::pair<QString, QByteArray> files[] = {{"/part.amf", "<amf/>\n"},
                                                    {"/.part.amf." + QString::number(dead) + "-1", "the user's"}};
    ASSERT_TRUE(QDir().mkpath(mine));
    for (const auto& f : files) ASSERT_TRUE(orvtest::WriteBytes(mine + f.first, f.second));
    // Every entry below the user's folder, files with their bytes.
    const auto tree = [&] {
        QStringList t;
        const QFileInfoList all = QDir(users.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                   QDir::NoDotAndDotDot);
        for (const QFileInfo& e : all) t << e.fileName() + (e.isSymLink() ? "->" + e.symLinkTarget() : QString());
        for (const QFileInfo& e : QDir(mine).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot))
            t << "mine/" + e.fileName() + ":" + QString::fromUtf8(orvtest::ReadBytes(e.filePath()));
        return t;
    };
    const struct {
        const char* name;
        std::function<bool()> make;  // puts the user's entry at the AMF folder's name
    } cases[] = {
        {"a link to a folder of the user's", [&] { return QFile::link(mine, amf); }},
        {"a link to a file of the user's",
         [&] {
             return orvtest::WriteBytes(users.path() + "/amf.txt", "mine") &&
                    QFile::link(users.path() + "/amf.txt", amf);
         }},
    };
    // Each case swaps the AMF folder for a link, starts again, and compares the user's files
    // before and after. The link must still be there afterwards, and is removed so that the next
    // case finds the name free.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(amf).removeRecursively());
        ASSERT_TRUE(c.make());
        // Taken after make(), since the second case adds amf.txt to the user's folder itself.
        const QStringList before = tree();
        pc->InitDir();
        EXPECT_EQ(tree().join(QLatin1Char('\n')).toStdString(), before.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(pc->GetDir("AMF"), pc->GetDir("Temp") + "/AMF");
        EXPECT_TRUE(QFileInfo(pc->GetDir("AMF")).isDir());
        EXPECT_TRUE(QFileInfo(amf).isSymLink());
        ASSERT_TRUE(QFile::remove(amf));
    }
    // A work folder of the program's own is used again.
    pc->InitDir();
    EXPECT_EQ(pc->GetDir("AMF"), amf);
    EXPECT_TRUE(QFileInfo(amf).isDir());
}

// InitDir deletes files named with a leading dot, the target's name, a process id and a counter,
// provided that process has ended. Both the data folder and the task folder are swept.
TEST_F(PcTest, StartRemovesTemporariesOfKilledSavesFromTheProgramsFolders)
{
    // A process that has ended, as a save killed before its rename.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const QString d = QString::number(dead);
    const QStringList leftovers = {pc->GetDir("Data") + "/.user.fmd." + d + "-0",
                                   pc->GetDir("Data") + "/.default.conf." + d + "-12",
                                   pc->GetDir("Temp_Task") + "/.cube.tsk." + d + "-3"};
    // Names of a running process, or no temporary's, stay.
    const QStringList kept = {pc->GetDir("Data") + "/.user.fmd." + QString::number(::getppid()) + "-0",
                              pc->GetDir("Data") + "/.user.fmd.x-0", pc->GetDir("Data") + "/user.fmd." + d + "-0"};
    for (const QString& f : leftovers + kept) ASSERT_TRUE(orvtest::WriteBytes(f, "half")) << f.toStdString();
    pc->InitDir();
    for (const QString& f : leftovers) EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    for (const QString& f : kept) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    for (const QString& f : kept) QFile::remove(f);
}

// Print files noted as written by the program are deleted at the start, unless the recent files
// list still names them.
TEST_F(PcTest, StartRemovesPrintFilesOfEarlierRunsExceptRecentFiles)
{
    const QString task = pc->GetDir("Temp_Task");
    // For the merge, only the folder is noted below, not the file in it; both must go.
    const QStringList gone = {task + "/cube.tsk", task + "/cube_1.gcode", task + "/Merge_240101_101010/Merged.tsk"};
    const QString recent = task + "/opened.tsk";
    ASSERT_TRUE(QDir().mkpath(task + "/Merge_240101_101010"));
    for (const QString& f : gone + QStringList{recent}) ASSERT_TRUE(orvtest::WriteBytes(f, "x")) << f.toStdString();
    // Written by the program, as its saves note them.
    for (const QString& f : {task + "/cube.tsk", task + "/cube_1.gcode", task + "/Merge_240101_101010", recent})
        CTaskFolderLock::NoteWritten(f);
    // The setting holds several paths joined by "*". Placing the kept file second shows that the
    // list is split and not compared as a whole.
    QSettings().setValue("ORV3.config/recentFilePath", "/elsewhere/a.stl*" + recent);
    pc->InitDir();
    for (const QString& f : gone) EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    EXPECT_FALSE(QFileInfo::exists(task + "/Merge_240101_101010"));
    EXPECT_TRUE(QFile::exists(recent));
    QSettings().remove("ORV3.config/recentFilePath");
    QFile::remove(recent);
}

// Counterpart of the previous test: the names look like print files, but NoteWritten was not
// called for them, so InitDir must leave them with their bytes unchanged.
TEST_F(PcTest, StartLeavesThePrintFilesTheProgramDidNotWrite)
{
    // The user's own files in the task folder, named as print files are.
    const QString task = pc->GetDir("Temp_Task");
    const QStringList mine = {task + "/mine.gcode", task + "/mine.tsk", task + "/Merge_mine/a.tsk"};
    ASSERT_TRUE(QDir().mkpath(task + "/Merge_mine"));
    for (const QString& f : mine) ASSERT_TRUE(orvtest::WriteBytes(f, "mine")) << f.toStdString();
    pc->InitDir();
    for (const QString& f : mine) EXPECT_EQ(orvtest::ReadBytes(f), "mine") << f.toStdString();
    for (const QString& f : mine) QFile::remove(f);
    QDir(task + "/Merge_mine").removeRecursively();
}

// InitDir looks for Tove.app in the standard application folders. Nothing is found at first; then
// it is placed only in the second folder of the search path, so a search that stopped at the first
// would miss it.
TEST_F(PcTest, PrinterApplicationIsFoundInTheApplicationFolders)
{
    QTemporaryDir dir;
    // Qt builds the application locations from this variable on Linux, adding "/applications" to
    // each entry. The ASSERT on folders confirms that it took effect.
    qputenv("XDG_DATA_DIRS", (dir.path() + "/a:" + dir.path() + "/b").toUtf8());
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    pc->InitDir();
    EXPECT_EQ(pc->GetDir("Tove"), "");
    QString second = dir.path() + "/b/applications";
    ASSERT_TRUE(folders.contains(second)) << folders.join(";").toStdString();
    ASSERT_TRUE(QDir().mkpath(second + "/Tove.app"));
    pc->InitDir();
    EXPECT_EQ(pc->GetDir("Tove"), second + "/Tove.app");
}

// Global, so that the handlers below need no capture and never refer to a local of a finished
// test.
QStringList g_order;

// Checks the final flags and also the order of the signals. In the basic layout, turning 2D on
// first turns 3D off; in the advanced one, turning off the last visible view turns the other on.
// Setting a view to the value it has signals nothing.
TEST_F(PcTest, ViewFlags)
{
    QObject::connect(pc, &ParamControl::show3DChanged, [](int v) { g_order << QString("3D=%1").arg(v); });
    QObject::connect(pc, &ParamControl::show2DChanged, [](int v) { g_order << QString("2D=%1").arg(v); });
    struct Case {
        bool advanced;
        int show3D, show2D;
        const char* op;
        int value;
        QStringList expect;
        int after3D, after2D;
    } cases[] = {
        {false, 1, 0, "2D", 1, {"3D=0", "2D=1"}, 0, 1},
        {false, 1, 0, "3D", 0, {"3D=0"}, 0, 0},
        {true, 0, 1, "2D", 0, {"2D=0", "3D=1"}, 1, 0},
        {true, 1, 1, "3D", 0, {"3D=0"}, 0, 1},
        {true, 1, 0, "3D", 1, {}, 1, 0},
        {true, 1, 1, "ui", 0, {"2D=0"}, 1, 0},
        {true, 1, 1, "ui", 1, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.value));
        pc->setUIModel(1);
        // Reach the start state through the advanced layout's rules.
        pc->setShow3D(1);
        pc->setShow2D(c.show2D);
        pc->setShow3D(c.show3D);
        pc->setUIModel(c.advanced ? 1 : 0);
        ASSERT_EQ(pc->show3D(), c.show3D);
        ASSERT_EQ(pc->show2D(), c.show2D);
        // Drops the signals sent while the start state was set up.
        g_order.clear();
        if (std::string(c.op) == "2D") pc->setShow2D(c.value);
        else if (std::string(c.op) == "3D") pc->setShow3D(c.value);
        else pc->setUIModel(c.value);
        EXPECT_EQ(g_order, c.expect);
        EXPECT_EQ(pc->show3D(), c.after3D);
        EXPECT_EQ(pc->show2D(), c.after2D);
    }

    int pick = 0, match = 0;
    QObject::connect(pc, &ParamControl::showPickParamChanged, [&pick](int) { ++pick; });
    QObject::connect(pc, &ParamControl::matchParamChanged, [&match](int) { ++match; });
    pc->setShowPickParam(0);
    pc->setMatchParam(pc->matchParam());
    pc->setMatchParamByUI(pc->matchParam());
    EXPECT_EQ(pick, 0);
    // Unlike the view flags, both match setters signal even when the value stays the same, hence
    // two signals for two calls. The pick flag, set to the value it had, sends none.
    EXPECT_EQ(match, 2);
    pc->setUnit("inch");
    EXPECT_EQ(pc->unit(), "inch");
}

// Checks texts shown in the view together with the values stored behind them in the renderer and
// the document.
TEST_F(PcTest, ViewTexts)
{
    Doc();
    CRenderBase* render = hub->CurRender();
    // Layers are shown counting from 1 and stored from 0. An end below the start is raised to it,
    // so 7 and 3 give "7 - 7", stored as 6 and 6; a start of 0 is raised to 1.
    EXPECT_EQ(pc->setLayerRange(7, 3), "7 - 7");
    EXPECT_EQ(render->m_nShowLayer[0], 6);
    EXPECT_EQ(render->m_nShowLayer[1], 6);
    EXPECT_EQ(pc->setLayerRange(0, 0), "1 - 1");
    EXPECT_EQ(render->m_nShowLayer[1], 0);
    EXPECT_EQ(pc->getGradualColor(3), "#0000ff;#7fff00;#ff0000");
    EXPECT_EQ(pc->getGradualColor(2), "");

    QString deg = QChar(0x00B0);
    EXPECT_EQ(pc->setPickAngleRange(-30, 60), "-30" + deg + " - 60" + deg);
    // With the pick panel off, the text is built but the document keeps its 10. Once the panel is
    // on, the angles are stored, the lower one without its sign: -30 becomes 30.
    EXPECT_EQ(hub->CurDoc()->m_PickAngles[0], 10);
    pc->setShowPickParam(1);
    pc->setPickAngleRange(-30, 60);
    EXPECT_EQ(hub->CurDoc()->m_PickAngles[0], 30);
    EXPECT_EQ(hub->CurDoc()->m_PickAngles[1], 60);

    // The input has the form of the compiler's __DATE__, which pads a one-digit day with a space;
    // the result must have "04" there.
    EXPECT_EQ(BuildDateTimeText("Mar  4 2024", "09:07:02"), "2024.03.04 09:07:02");
    EXPECT_EQ(BuildDateTimeText("Dec 14 2026", "23:59:59"), "2026.12.14 23:59:59");
    EXPECT_FALSE(pc->buildDateTime().isEmpty());

    // 45.67 percent is cut to 45, not rounded to 46.
    hub->CurDoc()->m_dProgress = 0.4567;
    EXPECT_EQ(pc->getProgress(), 45);
    EXPECT_EQ(pc->getSelectedID(), 0);
    QVariantMap box = pc->getEntityBoundBox();
    EXPECT_EQ(box["xMax"].toFloat(), 100.f);
    EXPECT_EQ(pc->editMode(), 0);
    render->m_EditMode = 3;
    EXPECT_EQ(pc->editMode(), 3);
}

// Counts the extruders that are on and ties the purge tower to there being more than one.
TEST_F(PcTest, NozzleCountAndPurgeTower)
{
    SetInt("Extruder 1", 1);
    SetInt("Extruder 2", 0);
    SetInt("Extruder 3", 1);
    SetInt("Purge Tower", 1);
    EXPECT_EQ(pc->getNozzleNum(), 2);
    EXPECT_TRUE(pc->isMultiNozzle());
    EXPECT_EQ(pc->isEnablePurgeTower(), 1);
    SetInt("Extruder 3", 0);
    // "Purge Tower" is still 1 in the configuration, but with a single nozzle left the tower
    // counts as disabled.
    EXPECT_EQ(pc->isEnablePurgeTower(), 0);
    pc->enablePurgeTower(0);
    EXPECT_EQ(GetIntParam(General(), "Purge Tower", 1), 0);
    std::map<int, std::string> types = pc->GetPrinterTypes();
    // The map is keyed by type id, so equal sizes also mean that no two models share an id.
    EXPECT_EQ(types.size(), Item("Model ID")->nValues.size());
}

}  // namespace
