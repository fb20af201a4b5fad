/*
 * Drives the editing side of Materials on small databases that are written as text lines, imported
 * from a temporary folder and then changed: copying and removing materials, writing parameters,
 * locking, renumbering, and copying or removing print sets. Edits mostly act on the current
 * material and its current sets, so a test selects material, printer and nozzle in that order
 * before it edits. Two tests push entries straight into the list to reach states an import does
 * not leave. One test rewrites static tables of CPrintMaterial, which all tests of the process
 * share, and puts them back at its end.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

#include "settings/materials/Materials.h"
#include "util/TLanguage.h"
#include "materials_env.h"
#include "materials_test_util.h"

using namespace mattest;

namespace {

// importMaterials takes a path and not text, so each test needs a folder to write in. googletest
// builds a new fixture for each test, so no file of one test is met by the next.
class MaterialEdit : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Dir.isValid()); }
    // Writes one line per record and imports the file. The file is replaced at each call, but the
    // import merges into what db already holds: a second Load adds to the list and does not start
    // a new one.
    void Load(Materials& db, const std::vector<CPrintMaterial>& mats, bool bVendor = false)
    {
        std::string content;
        for (const auto& m : mats)
            content += Line(m) + "\n";
        const std::string path = m_Dir.path().toStdString() + "/db.fmd";
        WriteFile(path, content);
        db.importMaterials(QString::fromStdString(path), bVendor);
    }
    QTemporaryDir m_Dir;
};

// Takes the record by value, so the caller's own copy stays unlocked. The code and its closing
// zero must fit into lockCode, as strcpy checks no length; the codes used here have 32 characters.
CPrintMaterial Locked(CPrintMaterial m, const char* code)
{
    std::strcpy(m.lockCode, code);
    return m;
}

// The number after "_Copy" at the end of a name.
int CopyNumber(const std::string& name)
{
    // Searches from the end, so a copy of a copy gives its last number. For "PLA Pro_Copy3" the
    // mark is found at 7 and the digits start at 7 + 5 = 12. std::stoi throws when no digit
    // follows the mark.
    const size_t at = name.rfind("_Copy");
    return at == std::string::npos ? -1 : std::stoi(name.substr(at + 5));
}

TEST_F(MaterialEdit, CopyOfALockedVendorMaterial)
{
    Materials db;
    Load(db, {Locked(Mat("PLA Pro", "Quillmar", 0x00010105, {{-1, 0.4f, 0.2f, 0}, {10102, 0.4f, 0.1f, 1}}),
                     kQuillmarCode),
              Mat("ABS", "Quillmar", 0x00010001)},
         true);
    db.selectMaterial(0x00010105);
    EXPECT_EQ(db.bMatLocked(), 1);
    db.addCopyMaterial(0x00010105);
    ASSERT_EQ(db.MatList().size(), 3u);
    const MatEntry& copy = db.MatList().back();
    EXPECT_FALSE(copy.bVendor);
    const std::string name = NameOf(copy.material);
    // rfind with start position 0 can match at the very beginning alone, which makes it a test for
    // a prefix.
    EXPECT_EQ(name.rfind("PLA Pro_Copy", 0), 0u) << name;
    // The number itself is not fixed, because copies made earlier in the same process have moved
    // the counter on. It is kept to compare with the next copy, made in another database.
    const int n = CopyNumber(name);
    EXPECT_GE(n, 1);
    EXPECT_STREQ(copy.material.manufacturer, "Manufacturer");
    EXPECT_STREQ(copy.material.lockCode, "");
    EXPECT_EQ(copy.material.SetCount(), 2u);
    EXPECT_EQ(copy.material.typeFallback, 0);
    // 9000 days are about 24.6 years, so this check needs a machine whose clock is set to the
    // present.
    EXPECT_GT(copy.material.m2, 9000);  // days since 2000
    // Bits 16 to 23 of an ID hold the brand. The source 0x00010105 has brand 1, while its copy
    // gets 255, so a copy does not stay in the brand of its source.
    EXPECT_EQ((copy.material.ID >> 16) & 0xFF, 255);
    EXPECT_FALSE(db.IsHaveSameID());
    EXPECT_EQ(db.curMatID(), copy.material.ID);
    EXPECT_EQ(db.bMatLocked(), 0);
    EXPECT_EQ(db.CurPrinterType(), -1000);
    // The source is untouched.
    EXPECT_STREQ(db.MatList().front().material.lockCode, kQuillmarCode);

    // The counter is shared by every database.
    Materials other;
    Load(other, {Mat("TPU", "Quillmar", 7)});
    other.addCopyMaterial(7);
    ASSERT_EQ(other.MatList().size(), 2u);
    EXPECT_EQ(CopyNumber(NameOf(other.MatList().back().material)), n + 1);

    // An unknown ID copies nothing.
    other.addCopyMaterial(123456);
    EXPECT_EQ(other.MatList().size(), 2u);
}

TEST_F(MaterialEdit, CopyEndsOnAListWithADuplicatePair)
{
    Materials db;
    Load(db, {Mat("PLA", "Q", 5), Mat("ABS", "Q", 6)});
    // Two entries with one ID, which an import never leaves behind.
    auto& list = MaterialsTestAccess::List(db);
    // Pushed past the merge, so ABS and ABS2 both hold ID 6 while the copy looks for a free ID.
    // The search has to end all the same.
    list.push_back(MatEntry{false, Mat("ABS2", "Q", 6)});
    db.addCopyMaterial(5);
    EXPECT_EQ(list.size(), 4u);
    const int newID = list.back().material.ID;
    // Counts the holders of the new ID instead of asking whether the list has any repeated ID,
    // because the planted pair with ID 6 is still there.
    int holders = 0;
    for (const auto& e : list)
        holders += e.material.ID == newID;
    EXPECT_EQ(holders, 1);
}

TEST_F(MaterialEdit, CopyGivesUpWhenNoIDIsFree)
{
    Materials db;
    Load(db, {Mat("PLA", "Q", 5)});
    // Every ID a copy named "PLA..." by an unknown maker can get: vendor byte
    // 1..100, brand 255, class 1 ("PLA"), any low byte.
    auto& list = MaterialsTestAccess::List(db);
    // The empty set list keeps the filler small; 100 * 256 = 25600 of them go into the list.
    MatEntry filler{false, Mat("x", "y", 0, {})};
    for (int v = 1; v <= 100; ++v)
        for (int low = 0; low < 256; ++low) {
            // With v = 1 and low = 0 this is 0x01FF0100. The highest vendor byte, 100, still
            // leaves the sum positive in a 32-bit int.
            filler.material.ID = (v << 24) + (255 << 16) + (1 << 8) + low;
            list.push_back(filler);
        }
    const size_t before = list.size();
    db.addCopyMaterial(5);
    // With no ID left the copy must return without adding an entry, rather than search on or hand
    // out an ID twice.
    EXPECT_EQ(list.size(), before);
}

TEST_F(MaterialEdit, RemovingMaterialsMovesTheSelection)
{
    Materials db;
    Load(db, {Mat("A", "Q", 1), Mat("B", "Q", 2), Mat("C", "Q", 3)});
    db.selectMaterial(2);
    db.selectPrinter(-1);
    // One set is current before the removals, so that the 0 expected further down shows that
    // removing the current material also drops its sets from the selection.
    ASSERT_EQ(db.curSetNumber(), 1);
    QSignalSpy changed(&db, &Materials::matChanged);
    db.removeMaterial(1);  // not current
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(db.curMatID(), 2);
    db.removeMaterial(2);  // current: the next entry follows
    EXPECT_EQ(db.curMatID(), 3);
    EXPECT_EQ(db.curSetNumber(), 0);
    // An unknown ID removes nothing: C is still the one entry left.
    db.removeMaterial(42);
    EXPECT_EQ(db.MatList().size(), 1u);
    Load(db, {Mat("D", "Q", 4)});
    db.selectMaterial(4);
    db.removeMaterial(4);  // the last entry while current: the first follows
    EXPECT_EQ(db.curMatID(), 3);
    // With the list empty the current ID falls back to -1 and the title to its placeholder text.
    db.removeMaterial(3);
    EXPECT_EQ(db.curMatID(), -1);
    EXPECT_EQ(db.curMaterial(), LangTrans::Instance()->Trans_QStr("Material "));
}

TEST_F(MaterialEdit, SetParameterWritesTheRecordAndEveryCurrentSet)
{
    Materials db;
    Load(db, {Mat("A", "Q", 1, {{10102, 0.4f, 0.2f, 0}, {10102, 0.6f, 0.2f, 0}}),
              Locked(Mat("L", "Q", 2), kPellanCode)});
    db.selectMaterial(1);
    // This value is entered as a percentage and stored as a fraction: 1.5 becomes 0.015, while the
    // row itself goes on showing 1.5.
    db.setParameter(6, 1.5);
    // The temperature is a whole number in the record and the fraction is cut off, not rounded:
    // 215.9 gives 215.
    db.setParameter(0, 215.9);
    db.setParameter(3, 1.75);
    const CPrintMaterial* m = db.CurMaterial();
    EXPECT_FLOAT_EQ(m->shrink[0], 0.015f);
    EXPECT_EQ(m->printTemp, 215);
    EXPECT_FLOAT_EQ(m->filaDia, 1.75f);
    EXPECT_DOUBLE_EQ(db.items()[6].value, 1.5);

    db.selectPrinter(10102);
    // No nozzle is chosen, so both sets of the printer are current and each write below has to
    // reach both.
    ASSERT_EQ(db.curSetNumber(), 2);
    db.setParameter(15, 55);    // Contour Speed
    // The first argument is not the place of the row in items(): Overlap is written as 33 here,
    // but stands at index 42 of items().
    db.setParameter(33, 30);    // Overlap, a percentage
    db.setParameter(42, 12.7);  // Withdraw, an integer
    db.setParameter(11, 5);     // an unused row: no field
    for (const QM_tagMateriPrintSet* s : db.CurSets()) {
        EXPECT_FLOAT_EQ(s->p12[0], 55);
        EXPECT_FLOAT_EQ(s->p16, 0.3f);
        EXPECT_EQ(s->p9, 12);
    }
    // Bit 0 of the state tells that the current sets agree on the value, and both now hold 55.
    EXPECT_EQ(db.items()[15].state & 1, 1);

    // A locked material takes nothing.
    db.selectMaterial(2);
    db.setParameter(0, 300);
    EXPECT_EQ(db.CurMaterial()->printTemp, 210);
}

TEST_F(MaterialEdit, NameManufacturerAndLock)
{
    Materials db;
    // With no material in the database there is nothing to rename, which gives -1 and not the 254
    // of a refused code.
    EXPECT_EQ(db.setMatNameAndManu("x", "y", ""), -1);
    Load(db, {Locked(Mat("L", "Q", 1), kQuillmarCode), Mat("U", "Q", 2)});
    db.selectMaterial(1);
    // The comparison with the lock minds upper and lower case, so the same code in capitals does
    // not open the material.
    const QString upper = QString(kQuillmarCode).toUpper();
    EXPECT_EQ(db.setMatNameAndManu("New", "Me", upper), 254);
    EXPECT_EQ(db.setMatNameAndManu("New", "Me", ""), 254);
    EXPECT_EQ(db.curMatName(), "L");
    EXPECT_EQ(db.bMatLocked(), 1);
    // Characters of two and three UTF-8 bytes, which have to come back unchanged from the record's
    // name.
    const QString utf = QString::fromUtf8("\xC3\x91ylon \xE2\x82\xAC");
    EXPECT_EQ(db.setMatNameAndManu(utf, "Me", kQuillmarCode), 0);
    EXPECT_EQ(db.curMatName(), utf);
    EXPECT_EQ(db.curManu(), "Me");
    // The right code opens the material for editing, but the record keeps its code.
    EXPECT_EQ(db.bMatLocked(), 0);
    EXPECT_STREQ(db.CurMaterial()->lockCode, kQuillmarCode);

    // An unlocked record takes a well-formed code as its new lock.
    db.selectMaterial(2);
    EXPECT_EQ(db.setMatNameAndManu("U", "Q", "not a code"), 254);
    EXPECT_EQ(db.setMatNameAndManu("U", "Q", upper), 254);
    EXPECT_STREQ(db.CurMaterial()->lockCode, "");
    EXPECT_EQ(db.setMatNameAndManu("U2", "Q", kPellanCode), 0);
    EXPECT_STREQ(db.CurMaterial()->lockCode, kPellanCode);
    // The new lock is looked at after the material has been selected again.
    db.selectMaterial(2);
    EXPECT_EQ(db.bMatLocked(), 1);
}

TEST_F(MaterialEdit, ModifyMatIDGivesABrandIDAndLock)
{
    Materials db;
    Load(db, {Mat("A", "Q", 0x05FF0101), Mat("B", "Q", 0x00010203), Locked(Mat("L", "Q", 9), kPellanCode)});
    db.selectMaterial(0x05FF0101);
    QSignalSpy spy(&db, &Materials::curMatIDChanged);
    // A new ID is passed negated, so a positive argument asks for nothing. The three calls up to
    // the spy check are all refused, and none may emit the signal.
    db.modifyMatID(5);                         // positive
    db.modifyMatID(-((9 << 16) + 0x0101));     // brand 9
    db.modifyMatID(-0x00010203);               // taken by B
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(db.curMatID(), 0x05FF0101);
    // Writing the property with a negative value takes the same way as modifyMatID: -66565 asks
    // for ID 66565, which is brand 1 with low part 0x0405. Brand 1 has a code in the settings, and
    // it becomes the lock.
    db.setProperty("curMatID", -((1 << 16) + 0x0405));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(db.curMatID(), (1 << 16) + 0x0405);
    EXPECT_EQ(db.CurMaterial()->ID, (1 << 16) + 0x0405);
    EXPECT_STREQ(db.CurMaterial()->lockCode, kQuillmarCode);
    // Brand 3 has no code configured: no lock.
    db.modifyMatID(-((3 << 16) + 0x0405));
    // The renumbering was accepted although the record had just been given a lock code; the
    // material was not selected again in between.
    EXPECT_STREQ(db.CurMaterial()->lockCode, "");
    db.selectMaterial(9);
    db.modifyMatID(-((2 << 16) + 1));  // locked
    EXPECT_EQ(db.curMatID(), 9);
}

TEST_F(MaterialEdit, FreeChoicesAndCopyingTheCurrentSets)
{
    Materials db;
    Load(db, {Mat("A", "Q", 1, {{10102, 0.4f, 0.2f, 0}, {10102, 0.6f, 0.2f, 0}}),
              Locked(Mat("L", "Q", 2, {{10102, 0.4f, 0.2f, 0}}), kPellanCode)});
    db.selectMaterial(1);
    db.selectPrinter(10102);
    db.selectNozzle(0.4f);
    // The list offers values for the deepest level chosen, here the nozzle, and leaves out 0.4 and
    // 0.6, which the material has already. It has four entries, so 0 to 3 are the valid indexes
    // and both 4 and -1 copy nothing.
    EXPECT_EQ(db.availNewSet(), "Dia: 0.20mm|Dia: 0.50mm|Dia: 0.80mm|Dia: 1.00mm ");
    EXPECT_EQ(db.copyCurSets(4), 0);
    EXPECT_EQ(db.copyCurSets(-1), 0);
    EXPECT_EQ(db.CurMaterial()->SetCount(), 2u);

    EXPECT_EQ(db.copyCurSets(1), 1);  // 0.4 -> 0.5
    EXPECT_EQ(db.CurMaterial()->SetCount(), 3u);
    // The selection moves to the copy, so the calls that follow work on nozzle 0.5.
    EXPECT_FLOAT_EQ(db.CurNozzle(), 0.5f);
    EXPECT_EQ(db.curSetNumber(), 1);
    EXPECT_EQ(db.NozzleDias().size(), 3u);

    db.selectLayerThick(0.2f);
    EXPECT_EQ(db.availNewSet(), "Layer: 0.05mm|Layer: 0.10mm|Layer: 0.15mm|Layer: 0.25mm|Layer: 0.30mm|"
                                "Layer: 0.35mm|Layer: 0.40mm ");
    db.selectQuality(0);
    const QString q = db.availNewSet();
    EXPECT_TRUE(q.startsWith(LangTrans::Instance()->Trans_QStr("Fine") + "|")) << q.toStdString();
    // An index into the offered list is not a quality number: index 1 gives Fast, whose quality is
    // 2.
    EXPECT_EQ(db.copyCurSets(1), 1);  // Fast
    EXPECT_EQ(db.CurQuality(), 2);

    db.selectPrinter(-1000);
    const QString printers = db.availNewSet();
    EXPECT_TRUE(printers.startsWith("Default|Orv Lark|Orv Plover|")) << printers.toStdString();
    // The bar ends the name, so a longer name that begins the same way does not match.
    EXPECT_FALSE(printers.contains("Orv Vega|"));
    EXPECT_TRUE(printers.endsWith("Orv Lark3 "));

    // Removing steps back one level.
    db.selectPrinter(10102);
    db.selectNozzle(0.5f);
    // Nozzle 0.5 holds two sets, the copy from 0.4 and its Fast variant. Both go, and the sets for
    // 0.4 and 0.6 become current under the printer alone.
    EXPECT_EQ(db.removeCurSets(), 2);
    EXPECT_LT(db.CurNozzle(), 0);
    EXPECT_EQ(db.CurPrinterType(), 10102);
    EXPECT_EQ(db.curSetNumber(), 2);

    db.selectMaterial(2);
    db.selectPrinter(10102);
    db.selectNozzle(0.4f);
    (void)db.availNewSet();
    // A locked material refuses both copying and removing, even with a full selection and a list
    // of choices already asked for.
    EXPECT_EQ(db.copyCurSets(0), 0);
    EXPECT_EQ(db.removeCurSets(), 0);
    EXPECT_EQ(db.CurMaterial()->SetCount(), 1u);
}

TEST_F(MaterialEdit, UpdatePrinterOptionsRewritesTheTables)
{
    // The tables are static members, so later tests would read the changed ones. The checks below
    // are EXPECTs, which let the test run on to the lines that restore them.
    const auto groups = CPrintMaterial::s_PrinterTypeGroup;
    const auto names = CPrintMaterial::s_PrinterTypeNames;
    const auto qualities = CPrintMaterial::s_QualityStr;
    const auto nozzles = CPrintMaterial::s_NozzleDia;
    const auto layers = CPrintMaterial::s_LayerThick;

    Materials db;
    const std::string path = m_Dir.path().toStdString() + "/opts.json";
    db.updatePrinterOptions(QString::fromStdString(path + ".missing"));
    EXPECT_EQ(CPrintMaterial::s_NozzleDia, nozzles);

    WriteFile(path, R"({"printer":[{"name":"Orv Test","ID":20000,"subID":[20001,20002]}]})");
    db.updatePrinterOptions(QString::fromStdString(path));
    EXPECT_EQ(CPrintMaterial::PrinterTypeName(20002), "Orv Test");
    // A list that the file does not name ends up empty, whereas the printers of the file are added
    // to the known ones, so 10001 keeps its name.
    EXPECT_TRUE(CPrintMaterial::s_NozzleDia.empty());
    EXPECT_TRUE(CPrintMaterial::s_LayerThick.empty());
    EXPECT_TRUE(CPrintMaterial::s_QualityStr.empty());
    EXPECT_EQ(CPrintMaterial::PrinterTypeName(10001), "Orv Vega");

    WriteFile(path, R"({"NozzleDia":[0.3,0.4],"LayerThick":[0.1],"Quality":["A","B"]})");
    db.updatePrinterOptions(QString::fromStdString(path));
    EXPECT_EQ(CPrintMaterial::s_NozzleDia, (std::vector<double>{0.3, 0.4}));
    EXPECT_EQ(CPrintMaterial::QualityName(1), "B");

    CPrintMaterial::s_PrinterTypeGroup = groups;
    CPrintMaterial::s_PrinterTypeNames = names;
    CPrintMaterial::s_QualityStr = qualities;
    CPrintMaterial::s_NozzleDia = nozzles;
    CPrintMaterial::s_LayerThick = layers;
}

TEST_F(MaterialEdit, DescriptorRows)
{
    Materials db;
    QSignalSpy pre(&db, &Materials::preItemAppended);
    QSignalSpy post(&db, &Materials::postItemAppended);
    db.appendItem();
    EXPECT_EQ(pre.count(), 1);
    EXPECT_EQ(post.count(), 1);
    ASSERT_EQ(db.items().size(), 55);
    EXPECT_EQ(db.items()[54].name, "Add new");
    EXPECT_EQ(db.items()[54].type, 1);

    SetItem row;  // type 0: marked for removal
    // The appended row makes 55 rows, so 54 is the last valid index.
    EXPECT_FALSE(db.SetItemAt(55, row));
    EXPECT_FALSE(db.SetItemAt(-1, row));
    EXPECT_TRUE(db.SetItemAt(3, row));
    EXPECT_FALSE(db.SetItemAt(3, row));  // same type and name
    EXPECT_TRUE(db.SetItemAt(4, row));
    QSignalSpy removed(&db, &Materials::preItemRemoved);
    db.removeCompletedItems();
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed[0][0].toInt(), 3);
    // Rows are removed one at a time: once row 3 is gone the old row 4 stands at 3, so both
    // signals carry 3.
    EXPECT_EQ(removed[1][0].toInt(), 3);
    EXPECT_EQ(db.items().size(), 53);
    EXPECT_EQ(db.items()[3].name, "unused");
}

}  // namespace
