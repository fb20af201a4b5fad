/*
 * Checks when the parameter panel takes its settings from a material's print set. Each test writes
 * a small database with WriteDatabase, imports it into one of the material lists of pc, and then
 * calls __UpdateMatchStatus. The outcome is read from matchParam, from the "Matched Print Set"
 * item and from the recorded prompts. MatchTest fixes printer, nozzle, layer and material ID
 * beforehand, so a test varies only what it is about.
 */
#include <QTemporaryDir>

#include <clocale>
#include <cstring>

#include "settings/materials/PrintMaterial.h"
#include "util/cfutility.h"
#include "pcfixture.h"

namespace {

// Goes both into the written database and into the "Mat ID" item, since a match needs the two to
// agree.
const int kId = 0x2FF5123;

// A one-material database file whose material has one "Normal" print set
// for the given printer type and nozzle, layer 0.2 mm.
QString WriteDatabase(const QString& dir, int id, int printer, float nozzle)
{
    CPrintMaterial mat;
    mat.ID = id;
    mat.SetMatNameMFR("PLA", "Orv");
    QM_tagMateriPrintSet s = DefaultPrintSet();
    s.p1 = printer;
    s.p2 = nozzle;
    s.p3 = 0.2f;
    s.p4 = CPrintMaterial::QualityIdx("Normal");
    s.p12[0] = 25, s.p12[1] = 55, s.p12[2] = 45;
    s.p6 = 207;
    // The new record has no lock, so a null code is accepted here; a refused set would give -1.
    EXPECT_GE(mat.AddOrUpdatePrintSet(s, nullptr), 0);
    std::string json;
    mat.SaveMatToJsonString(json);
    // Type and nozzle are part of the name, so databases for different keys can share one folder.
    QString path = dir + QString("/db_%1_%2.fmd").arg(printer).arg(static_cast<double>(nozzle));
    EXPECT_TRUE(orvtest::WriteBytes(path, QByteArray::fromStdString(BinToHex(json) + "\n")));
    return path;
}

class MatchTest : public PcTest {
protected:
    void SetUp() override
    {
        PcTest::SetUp();
        // The first material of the list, printer model 10110, 0.4 mm, 0.2 mm.
        SetInt("Extruder 1", 1);
        SetInt("Extruder 2", 0);
        SetInt("High Flow", 0);
        SetInt("E1 Mat", 0);
        // The "Model ID" values run parallel to the choices of "Model Name", so the index of 10110
        // is the choice to select.
        const ParamItem* ids = Item("Model ID");
        for (size_t i = 0; i < ids->nValues.size(); ++i)
            if (ids->nValues[i] == 10110) SetInt("Model Name", static_cast<int>(i));
        ASSERT_EQ(GetIntParam(General(), "Model ID", 0), 10110);
        const ParamItem* dia = Item("E1 Dia");
        for (size_t i = 0; i < dia->strValues.size(); ++i)
            if (dia->strValues[i] == "0.4mm") SetInt("E1 Dia", static_cast<int>(i));
        ASSERT_EQ(GetStrParam(General(), "E1 Dia", ""), "0.4mm");
        ASSERT_NEAR(GetDoubleParam(General(), "Slice Thick", 0), 0.2, 1e-9);
        // A material of its own, so that the shipped databases do not match.
        Item("Mat ID")->nValues[0] = kId;
    }
    // Belongs to the fixture object, which is new for each test, so the databases are deleted with
    // it.
    QTemporaryDir dir;
};

TEST_F(MatchTest, NozzleWithinAHundredthMatches)
{
    pc->MaterialsOf(0).importMaterials(WriteDatabase(dir.path(), kId, 10110, 0.405f), true);
    pc->__UpdateMatchStatus();
    EXPECT_EQ(pc->matchParam(), 1);
    EXPECT_EQ(GetIntParam(General(), "Matched Print Set", 0), 1);
    EXPECT_TRUE(orvtest::Env().HasPromptStartingWith("Set matched parameter: Material:"));
    // The 207 that WriteDatabase put into p6 arrives as the material temperature.
    EXPECT_EQ(Item("Mat Temp")->nValues[0], 207);
}

TEST_F(MatchTest, NozzleTwoHundredthsOffDoesNotMatch)
{
    pc->MaterialsOf(0).importMaterials(WriteDatabase(dir.path(), kId, 10110, 0.42f), true);
    // Set to 1 first, so the 0 below proves that a failed match clears the flag.
    SetInt("Matched Print Set", 1);
    pc->__UpdateMatchStatus();
    EXPECT_EQ(pc->matchParam(), 0);
    EXPECT_EQ(GetIntParam(General(), "Matched Print Set", 1), 0);
    EXPECT_FALSE(orvtest::Env().HasPromptStartingWith("Set matched parameter"));
}

TEST_F(MatchTest, AnyPrinterSetUnderADecimalCommaLocale)
{
    pc->MaterialsOf(0).importMaterials(WriteDatabase(dir.path(), kId, -1, 0.4f), true);
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // A failed setlocale changes nothing, so leaving here needs no restore.
    if (!set) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    pc->__UpdateMatchStatus();
    // Restored before the checks. The prompt must show 0.40 and 0.2 with a point although it was
    // made under a comma locale.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(pc->matchParam(), 1);
    EXPECT_EQ(orvtest::Env().CountPrompt(
                  QString("Set matched parameter: Material:PLA(%1), Printer:-1, Dia:0.40, Layer:0.2, Speed: Normal").arg(kId), 0),
              1);
}

TEST_F(MatchTest, DatabaseFollowsNozzleCountAndHighFlow)
{
    // The material is only in the double-nozzle database.
    pc->MaterialsOf(1).importMaterials(WriteDatabase(dir.path(), kId, 10110, 0.4f), true);
    pc->__UpdateMatchStatus();
    EXPECT_EQ(pc->matchParam(), 0);
    SetInt("Extruder 2", 1);
    SetInt("E2 Mat", 0);
    pc->__UpdateMatchStatus();
    EXPECT_EQ(pc->matchParam(), 1);
    // High flow selects yet another list, one that lacks this material, so the match is lost
    // again.
    SetInt("High Flow", 1);
    pc->__UpdateMatchStatus();
    EXPECT_EQ(pc->matchParam(), 0);
    EXPECT_TRUE(pc->isHighFlow());

    // Switching a header item through the panel recomputes the match.
    SetInt("High Flow", 0);
    SetInt("E2 Mat", 1);   // a material without print sets
    EXPECT_TRUE(pc->setItemIntValue("E1 Mat", 0));
    // Extruder 1 alone would match; the material of extruder 2 has no set, and one enabled
    // extruder without a set is enough to prevent the match.
    EXPECT_EQ(pc->matchParam(), 0);
    EXPECT_TRUE(pc->setItemIntValue("E2 Mat", 0));
    EXPECT_EQ(pc->matchParam(), 1);
}

}  // namespace
