/*
 * Covers the lists that the parameter panel shows and the setters behind it. getParamList chooses
 * items by section, tab, priority and modified state, getParamItem turns one item into a map, and
 * the header calls build the short rows on top. The setters change the current configuration and
 * send commands to the interface, whose exact order is compared. Lists are copies taken at the
 * time of the call, so the tests fetch them again after a change.
 */
#include <climits>

#include "pipeline/dpu.h"
#include "pcfixture.h"
#include "printeraccess.h"

namespace {

// The third argument is the priority limit. An item one step above it is still listed but
// read-only, and one two steps above is left out: with limit 3, priority 4 shows and 5 does not.
TEST_F(PcTest, PriorityDecidesListingAndReadOnly)
{
    Item("Thick Ratio")->Prior = 4;
    Item("Chord Error")->Prior = 5;
    QVariantList list = pc->getParamList(0, "", 3, false);
    ASSERT_FALSE(list.isEmpty());
    QVariantMap p4 = Find(list, "Thick Ratio");
    ASSERT_FALSE(p4.isEmpty());
    EXPECT_TRUE(p4["bReadOnly"].toBool());
    EXPECT_TRUE(Find(list, "Chord Error").isEmpty());
    for (const QVariant& v : list) {
        QVariantMap m = v.toMap();
        EXPECT_GE(m["type"].toInt(), 2) << m["key"].toString().toStdString();
        EXPECT_LE(m["prior"].toInt(), 4);
        if (m["prior"].toInt() <= 3 && m["key"] == "Infill Density") EXPECT_FALSE(m["bReadOnly"].toBool());
    }

    // Only modified items, up to priority nPrior + 99, measured against the
    // base copy of the (matched) configuration just selected.
    pc->setGeneralConfig("default");
    ParamItem* hidden = Item("Layer Pause");
    // Exactly the highest priority that still shows for limit 3, since 3 + 99 = 102. With limit 2
    // the bound is 101 and the item disappears, as the last check shows.
    hidden->Prior = 102;
    SetInt("Layer Pause", 3);
    SetInt("Infill Density", 30);
    QVariantList mod = pc->getParamList(0, "", 3, true);
    EXPECT_EQ(mod.size(), 2);
    EXPECT_FALSE(Find(mod, "Layer Pause").isEmpty());
    EXPECT_EQ(Find(mod, "Infill Density")["bModified"].toInt(), 1);
    EXPECT_TRUE(Find(pc->getParamList(0, "", 2, true), "Layer Pause").isEmpty());
}

TEST_F(PcTest, SectionAndTabScope)
{
    // Section and tab narrow the list together; a tab name that doesn't exist gives an empty list
    // and not the whole section.
    QVariantList slice = pc->getParamList(1, "Tab_ScanPath", 6, false);
    ASSERT_FALSE(slice.isEmpty());
    EXPECT_FALSE(Find(slice, "Joint Size").isEmpty());
    EXPECT_TRUE(Find(slice, "Infill Density").isEmpty());
    EXPECT_TRUE(pc->getParamList(2, "", 6, false).isEmpty());
    EXPECT_TRUE(pc->getParamList(1, "No Tab", 6, false).isEmpty());
    // Material mix settings are never listed.
    QVariantList all = pc->getParamList(0, "", 9, false);
    EXPECT_TRUE(Find(all, "Mix Ratio E1").isEmpty());
    EXPECT_FALSE(Find(all, "Profile ID").isEmpty());
}

TEST_F(PcTest, ReadOnlyRules)
{
    // Set explicitly, because a matched print set would lock "Profile Width" by itself and hide
    // the other rules.
    SetInt("Matched Print Set", 0);
    SetInt("Hole Shrink", 0);
    QVariantList list = pc->getParamList(0, "", 6, false);
    EXPECT_FALSE(Find(list, "Profile Width")["bReadOnly"].toBool());
    EXPECT_TRUE(Find(list, "Purge Tower")["bReadOnly"].toBool());   // one extruder
    EXPECT_TRUE(Find(list, "Shrink Radius")["bReadOnly"].toBool());  // its check box is off
    EXPECT_FALSE(Find(list, "Level Angle")["bReadOnly"].toBool());   // its check box is on

    SetInt("Matched Print Set", 1);
    // A second extruder is what frees "Purge Tower", just as "Hole Shrink" frees "Shrink Radius".
    SetInt("Extruder 2", 1);
    SetInt("Hole Shrink", 1);
    list = pc->getParamList(0, "", 6, false);
    int fixed = 0;
    for (const QVariant& v : list) {
        QVariantMap m = v.toMap();
        if (ParamControl::s_FixedMatchedParams.count(m["key"].toString().toStdString())) {
            ++fixed;
            EXPECT_TRUE(m["bReadOnly"].toBool()) << m["key"].toString().toStdString();
        }
    }
    // The count keeps the loop from passing with nothing found. It changes when a listed item
    // joins or leaves s_FixedMatchedParams.
    EXPECT_EQ(fixed, 36);
    EXPECT_FALSE(Find(list, "Purge Tower")["bReadOnly"].toBool());
    EXPECT_FALSE(Find(list, "Shrink Radius")["bReadOnly"].toBool());
}

TEST_F(PcTest, EntityAndSubConfigurationsLeaveOutWholeModelSettings)
{
    Doc();
    SetInt("Matched Print Set", 1);
    // An index of -1 selects the entity's main configuration, and 0 or above one of its
    // sub-configurations.
    pc->setCurConfig(5, -1);
    QVariantList main = pc->getParamList(0, "", 9, false);
    ASSERT_FALSE(main.isEmpty());
    EXPECT_TRUE(Find(main, "Model Name").isEmpty());
    EXPECT_TRUE(Find(main, "Mat Name").isEmpty());
    EXPECT_FALSE(Find(main, "Extruder 1").isEmpty());
    EXPECT_FALSE(Find(main, "Profile Width")["bReadOnly"].toBool());   // matched only binds the general one
    EXPECT_FALSE(Find(main, "Profile Width")["bGeneralCfg"].toBool());
    // The main configuration still lists some global parameters. Without this check, finding none
    // in the sub-configuration would say little.
    bool anyGlobal = false;
    for (const QVariant& v : main) anyGlobal = anyGlobal || DPU::IsGlobalParam(v.toMap()["key"].toString().toStdString());
    EXPECT_TRUE(anyGlobal);

    pc->setCurConfig(5, 0);
    QVariantList sub = pc->getParamList(0, "", 9, false);
    ASSERT_FALSE(sub.isEmpty());
    for (const QVariant& v : sub)
        EXPECT_FALSE(DPU::IsGlobalParam(v.toMap()["key"].toString().toStdString()));
}

TEST_F(PcTest, ItemMapsByKind)
{
    ParamItem* n = Item("Infill Density");
    // A range of -1 to -1 stands for no limit: bRange is false, and the wide bounds of plus and
    // minus 10000000 are reported.
    n->Range = ParamRange{-1, -1};
    ParamItem* r = Item("Fill Hatch Angle");
    r->Range = ParamRange{0, 90};
    ParamItem* list = Item("Top Fill");
    list->strValues = {"Lines", "Grid", "Zigzag"};
    list->nValues[0] = 2;

    QVariantMap m = pc->getParamItem(n);
    EXPECT_FALSE(m["bRange"].toBool());
    EXPECT_EQ(m["min"].toDouble(), -10000000.0);
    EXPECT_EQ(m["max"].toDouble(), 10000000.0);
    EXPECT_EQ(m["nValue"].toInt(), 20);
    // An integer item carries its number twice, as nValue and fValue. A real item has no nValue,
    // and a check box no fValue, so the panel must look at the kind first.
    EXPECT_EQ(m["fValue"].toDouble(), 20.0);
    EXPECT_FALSE(m.contains("strValue"));

    m = pc->getParamItem(r);
    EXPECT_TRUE(m["bRange"].toBool());
    EXPECT_EQ(m["max"].toDouble(), 90.0);
    EXPECT_FALSE(m.contains("nValue"));

    m = pc->getParamItem(Item("Support Enable"));
    EXPECT_TRUE(m.contains("nValue"));
    EXPECT_FALSE(m.contains("fValue"));
    EXPECT_TRUE(m["bHasChild"].toBool());

    m = pc->getParamItem(list);
    QVariantList opts = m["stringList"].toList();
    ASSERT_EQ(opts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(opts[i].toMap()["ntype"].toInt(), 1);
        EXPECT_EQ(opts[i].toMap()["txt"].toString(), QString::fromStdString(list->strValues[i]));
    }
    // The text comes from the selected index, here 2, the third choice.
    EXPECT_EQ(m["strValue"].toString(), "Zigzag");
    EXPECT_EQ(m["key"].toString(), "Top Fill");
    EXPECT_TRUE(m["bGeneralCfg"].toBool());
    EXPECT_EQ(m["bModified"].toInt(), 1);
    // The range of this item was changed above but not its value, so a new range doesn't count as
    // a modification.
    EXPECT_EQ(pc->getParamItem(n)["bModified"].toInt(), 0);
}

TEST_F(PcTest, PerSetItemsCompareTheChosenSet)
{
    // The base copy keeps its own set selection while a per-set value of
    // another set is compared.
    ASSERT_TRUE(General().SetItemIntValue("Print Speed", 2));
    ParamItem* speed = Item("Profile Speed");
    speed->dValues[2] += 1;
    EXPECT_TRUE(pc->IsItemChanged(speed, speed->Type));
    speed->dValues[2] -= 1;
    EXPECT_FALSE(pc->IsItemChanged(speed, speed->Type));
    int baseSel = -1;
    pc->CfgManager().GetBaseConfig().GetItem("Print Speed")->GetCurIntValue(baseSel);
    // The comparison may not leave the base copy switched to the other set.
    EXPECT_EQ(baseSel, 1);
}

TEST_F(PcTest, IntegerSetterRules)
{
    // The last enabled extruder stays on.
    SetInt("Extruder 1", 0);
    SetInt("Extruder 2", 1);
    // Refused without any command to the interface, and the value stays 1.
    EXPECT_FALSE(pc->setItemIntValue("Extruder 2", 0));
    EXPECT_TRUE(UiCmds().isEmpty());
    EXPECT_EQ(GetIntParam(General(), "Extruder 2", 0), 1);

    // Empties the recorded commands, so each step below is compared with its own commands only.
    Clear();
    EXPECT_TRUE(pc->setItemIntValue("Model Name", 3));
    EXPECT_EQ(UiCmds(), QStringList({"paramtree update", "setmachine"}));
    Clear();
    EXPECT_TRUE(pc->setItemIntValue("Extruder 1", 1));
    EXPECT_EQ(UiCmds(), QStringList({"setmachine", "paramtree update"}));

    Clear();
    EXPECT_FALSE(pc->setItemIntValue("Infill Width", 3));   // a real item holds no integer
    // A failed change still refreshes the parameter tree, which puts the old value back on view,
    // and one prompt reports it.
    EXPECT_EQ(UiCmds(), QStringList({"paramtree update"}));
    EXPECT_EQ(orvtest::Env().CountPrompt("Parameter modification failed", 3), 1);

    Clear();
    EXPECT_FALSE(pc->setItemIntValue("No Such Item", 1));
    EXPECT_FALSE(pc->setItemDoubleValue("No Such Item", 1));
    EXPECT_FALSE(pc->setItemStrValue("No Such Item", "x"));
    EXPECT_FALSE(pc->setGeneralItemIntValue("No Such Item", 1));
    // INT_MIN stands both for an unknown name and for an item that holds no integer, so a caller
    // can't tell the two apart.
    EXPECT_EQ(pc->getItemIntValue("No Such Item"), INT_MIN);
    EXPECT_EQ(pc->getItemIntValue("Infill Width"), INT_MIN);

    Clear();
    EXPECT_TRUE(pc->setGeneralItemIntValue("Infill Density", 40));
    EXPECT_EQ(UiCmds(), QStringList({"modeltree update", "paramtree update"}));
    EXPECT_EQ(pc->getItemIntValue("Infill Density"), 40);
    EXPECT_TRUE(pc->setItemDoubleValue("Infill Density", 12.9));
    // The fraction is dropped, not rounded: 12.9 becomes 12.
    EXPECT_EQ(pc->getItemIntValue("Infill Density"), 12);
}

TEST_F(PcTest, EditingAnEntityConfigurationUnlinksTheItem)
{
    Doc();
    pc->setCurConfig(5, -1);
    ParamTree& main = pc->CfgManager().GetCurConfig();
    ASSERT_TRUE(main.GetItem("Infill Width")->Link);
    // The integer is refused because the item is real, yet the attempt alone already cuts the link
    // to the general configuration.
    EXPECT_FALSE(pc->setItemIntValue("Infill Width", 3));
    EXPECT_FALSE(main.GetItem("Infill Width")->Link);
    EXPECT_TRUE(pc->setItemDoubleValue("Infill Width", 0.7));
    EXPECT_DOUBLE_EQ(GetDoubleParam(main, "Infill Width", 0), 0.7);
    // The new 0.7 stays with the entity; the general configuration keeps its 0.5.
    EXPECT_DOUBLE_EQ(GetDoubleParam(General(), "Infill Width", 0), 0.5);
    pc->setItemStrValue("Custom Angle", "30,60");
    EXPECT_FALSE(main.GetItem("Custom Angle")->Link);
}

TEST_F(PcTest, HeaderRows)
{
    SetInt("Extruder 1", 1);
    SetInt("Extruder 2", 0);
    QVariantList h = pc->getHeaderParamList();
    ASSERT_EQ(h.size(), 4);
    QStringList prefixes;
    for (const QVariant& v : h) prefixes << v.toMap()["prefix"].toString();
    // One row each for printer, nozzle and layer, plus a material row for the enabled extruder.
    EXPECT_EQ(prefixes, QStringList({"device", "nozzle", "material1", "thickness"}));
    EXPECT_EQ(h[1].toMap()["key"].toString(), "E1 Dia");

    SetInt("Extruder 1", 0);
    SetInt("Extruder 2", 1);
    h = pc->getHeaderParamList();
    ASSERT_EQ(h.size(), 4);
    EXPECT_EQ(h[1].toMap()["key"].toString(), "E2 Dia");
    EXPECT_EQ(h[2].toMap()["prefix"].toString(), "material2");
    // Which items count as header items follows the enabled extruders, so the same name can change
    // sides when one is switched.
    EXPECT_TRUE(pc->IsHeadParam("E2 Dia"));
    EXPECT_FALSE(pc->IsHeadParam("E1 Dia"));
}

// Builds a printer entry as the client keeps it. In the test below typeConnect 2 shows as wifi and
// 1 as usb, and a printing machine gets a sign after its name.
QVariantMap Printer(const QString& sn, const QString& name, int typeConnect, bool printing)
{
    QVariantMap p;
    p["sn"] = sn;
    p["name"] = name;
    p["typeID"] = 10110;
    p["bLink"] = 1;
    p["accessCtrl"] = 0;
    p["typeConnect"] = typeConnect;
    p["bPrinting"] = printing;
    return p;
}

TEST_F(PcTest, HeaderModelBoxWithPrinters)
{
    SetInt("Model Name", 3);
    QVariantList plain = pc->getAllHeaderParamList(0, 0);
    QVariantMap model = pc->getHeaderParamList()[0].toMap();
    EXPECT_EQ(plain[0].toMap()["stringList"], model["stringList"]);
    EXPECT_EQ(plain[0].toMap()["nValue"].toInt(), 3);

    // Replaces the printer list of the client directly, so no connection is needed.
    PrinterClientTestAccess::PrinterList(*hub->CurProcessor()->Printer()) = {Printer("A1", "Shop", 2, false),
                                                                             Printer("B2", "Lab", 1, true)};
    QVariantMap first = pc->getAllHeaderParamList(1, 1)[0].toMap();
    QVariantList opts = first["stringList"].toList();
    int models = model["stringList"].toList().size();
    // The printers come first, then the models, then the entry for managing printers. Their ntype
    // is 0, 1 and -1 in that order.
    ASSERT_EQ(opts.size(), 2 + models + 1);
    EXPECT_EQ(opts[0].toMap()["txt"].toString(), "Shop");
    EXPECT_EQ(opts[0].toMap()["img"].toString(), "wifi");
    EXPECT_EQ(opts[0].toMap()["ntype"].toInt(), 0);
    EXPECT_EQ(opts[1].toMap()["txt"].toString(), QString("Lab  ") + QChar(0x224B));
    EXPECT_EQ(opts[1].toMap()["img"].toString(), "usb");
    EXPECT_EQ(opts[2].toMap()["ntype"].toInt(), 1);
    EXPECT_EQ(opts.last().toMap()["ntype"].toInt(), -1);
    EXPECT_EQ(opts.last().toMap()["txt"].toString(), "Printer Manage");
    // The selected model is index 3 among the models, and the two printers in front move it to 5.
    EXPECT_EQ(first["nValue"].toInt(), 5);

    // A printer without serial number is not listed and does not shift.
    PrinterClientTestAccess::PrinterList(*hub->CurProcessor()->Printer()) = {Printer("A1", "Shop", 2, false),
                                                                             Printer("", "Nameless", 1, false)};
    first = pc->getAllHeaderParamList(1)[0].toMap();
    // Only "Shop" is listed, so the shift is one: 3 + 1 = 4. Counting the nameless serial too
    // would select the wrong model.
    EXPECT_EQ(first["nValue"].toInt(), 4);
    EXPECT_EQ(first["stringList"].toList().size(), 1 + models + 1);
}

}  // namespace
