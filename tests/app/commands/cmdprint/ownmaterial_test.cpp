// Materials that are not shipped slice like the shipped ones: one the user
// copies in the material library and one a connected printer reports, each
// chosen for the extruder, shown in the library and sliced to G-code that
// names it and heats the nozzle to its temperature.
#include "printfixture.h"

namespace {

class OwnMaterialTest : public PrintTest {
protected:
    // The material of that name in the general configuration's list, or -1.
    int IndexOf(const QString& name)
    {
        const QVariantList mats = pc->getMatList();
        for (int i = 0; i < mats.size(); ++i)
            if (mats[i].toMap()["Mat Name"].toString() == name) return i;
        return -1;
    }
    // Slices a cube to G-code named after it; the text of the file (empty
    // when none was written) and the messages shown in a box.
    QByteArray SliceToGCode(const QString& name, QStringList& boxes)
    {
        General().SetItemIntValue("Output GCode", 1);
        const int id = PlacedCube(name + ".stl");
        R->SelectEntities(true, {id});
        Prompts().clear();
        P->ProcessCmd("slice");
        WaitBuild();
        for (const auto& p : Prompts())
            if (p.second == 3) boxes << p.first;
        return orvtest::ReadBytes(taskDir + "/" + name + ".gcode");
    }
    static void ExpectMaterial(const QByteArray& gcode, const QString& name, int temp)
    {
        EXPECT_TRUE(gcode.contains("; filament_type = " + name.toUtf8() + "\n")) << name.toStdString();
        EXPECT_TRUE(gcode.contains("\nM104 S" + QByteArray::number(temp) + "\n")) << temp;
        EXPECT_GT(gcode.count("\nG1 "), 100);
    }
};

TEST_F(OwnMaterialTest, AMaterialCopiedInTheLibrarySlicesToGCode)
{
    StartAll();
    const int petg = IndexOf("PETG");
    ASSERT_GE(petg, 0);
    const int temp = pc->getMatList()[petg].toMap()["Mat Temp"].toInt();
    // The copy-set dialog's Ok: the copy is listed and shown in the library.
    ASSERT_TRUE(pc->copyItemSet("PETG", "Mine PETG", "Mat Name"));
    const int mine = IndexOf("Mine PETG");
    ASSERT_EQ(GetIntParam(General(), "Mat Name", -1), mine);
    const int id = pc->getMatList()[mine].toMap()["Mat ID"].toInt();
    EXPECT_GE(id, 0x1FF4000);
    EXPECT_LE(id, 0x8FFFFFF);
    EXPECT_EQ(pc->configOperate(10), 0);
    // Chosen in the header bar.
    ASSERT_TRUE(pc->setGeneralItemIntValue("E1 Mat", mine));

    QStringList boxes;
    const QByteArray gcode = SliceToGCode("mine", boxes);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    ExpectMaterial(gcode, "Mine PETG", temp);
    ASSERT_FALSE(doc->m_ProcessedList.empty());
}

TEST_F(OwnMaterialTest, AMaterialAPrinterReportsSlicesToGCode)
{
    StartAll();
    auto peer = StartPeer();
    ConnectShopPrinter(*peer);
    if (HasFatalFailure()) return;

    // The printer holds a material the user made on its nozzle: its ID is
    // one the program gives (0x2FF5001).
    UiCmds().clear();
    peer->Reply(R"(serv_getcurprinterinfo {"sn":"A1","typeID":10135,"nozzleNumber":1,"nozzleDia":0.4,)"
                R"("mat1":50286593,"mats":[{"Mat ID":50286593,"Mat Name":"Printer PETG","Mat Temp":233,)"
                R"("Platform Temp":75,"Shrink X":0.2,"Shrink Y":0.2,"Shrink Z":0.2,"Mat Density":1.27,)"
                R"("Mat Speed Ratio":0.9}]})");
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_getcurprinterinfo 0"); }));
    Pump();
    // The header bar takes the printer's setup on that word.
    pc->getCurPrinterInfo();
    const int at = IndexOf("Printer PETG");
    ASSERT_GE(at, 0);
    EXPECT_EQ(GetIntParam(General(), "E1 Mat", -1), at);
    // Shown in the material library.
    ASSERT_TRUE(pc->setItemIntValue("Mat Name", at));

    QStringList boxes;
    const QByteArray gcode = SliceToGCode("theirs", boxes);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    ExpectMaterial(gcode, "Printer PETG", 233);
}

// The same printer's report also holds materials whose IDs or values no
// slice accepts: they stay out of the list, and its materials in the range
// slice as before, the one that carries only an ID and a name with the
// shipped material's values.
TEST_F(OwnMaterialTest, APrintersMaterialsSliceBesideOnesLeftOutForTheirIDOrValues)
{
    StartAll();
    auto peer = StartPeer();
    ConnectShopPrinter(*peer);
    if (HasFatalFailure()) return;
    const int before = pc->getMatList().size();

    UiCmds().clear();
    testing::internal::CaptureStdout();
    peer->Reply(R"(serv_getcurprinterinfo {"sn":"A1","typeID":10135,"nozzleNumber":1,"nozzleDia":0.4,)"
                R"("mat1":50286593,"mats":[{"Mat ID":0,"Mat Name":"Zero"},{"Mat ID":-1,"Mat Name":"Minus"},)"
                R"({"Mat ID":2147483648,"Mat Name":"Big"},{"Mat ID":50286593,"Mat Name":"Printer PETG","Mat Temp":233,)"
                R"("Platform Temp":75,"Shrink X":0.2,"Shrink Y":0.2,"Shrink Z":0.2,"Mat Density":1.27,)"
                R"("Mat Speed Ratio":0.9},{"Mat ID":null,"Mat Name":"Null"},)"
                R"({"Mat ID":50286594,"Mat Name":"Dense0","Mat Density":0},)"
                R"({"Mat ID":50286595,"Mat Name":"Negative","Mat Density":-5},)"
                R"({"Mat ID":50286596,"Mat Name":"Fast","Mat Speed Ratio":1e308},)"
                R"({"Mat ID":50286597,"Mat Name":"Bare"}]})");
    const bool answered = PumpUntil([&] { return UiCmds().contains("serv_getcurprinterinfo 0"); });
    Pump();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);
    EXPECT_EQ(pc->getMatList().size(), before + 2);
    for (const char* odd : {"Zero", "Minus", "Big", "Null", "Dense0", "Negative", "Fast"})
        EXPECT_EQ(IndexOf(odd), -1) << odd;
    pc->getCurPrinterInfo();
    const int at = IndexOf("Printer PETG");
    ASSERT_GE(at, 0);
    EXPECT_EQ(GetIntParam(General(), "E1 Mat", -1), at);

    QStringList boxes;
    const QByteArray gcode = SliceToGCode("theirs", boxes);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    ExpectMaterial(gcode, "Printer PETG", 233);

    // The one with an ID and a name alone, chosen for the extruder, prints
    // at the shipped material's temperature.
    const int bare = IndexOf("Bare"), abs = IndexOf("ABS");
    ASSERT_GE(bare, 0);
    ASSERT_GE(abs, 0);
    const int temp = pc->getMatList()[abs].toMap()["Mat Temp"].toInt();
    ASSERT_TRUE(pc->setGeneralItemIntValue("E1 Mat", bare));
    doc->ClearAllEntity();
    Pump();
    QStringList bareBoxes;
    const QByteArray bareCode = SliceToGCode("bare", bareBoxes);
    EXPECT_TRUE(bareBoxes.isEmpty()) << bareBoxes.join("\n").toStdString();
    ExpectMaterial(bareCode, "Bare", temp);
}

}  // namespace
