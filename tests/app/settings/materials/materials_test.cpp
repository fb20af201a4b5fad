/*
 * Checks how Materials loads, merges, selects and saves material databases, whose lines each hold
 * one record as hex-coded text. A test writes a file into its own temporary folder, imports it and
 * compares the list, the rows or the saved bytes. Selection goes from material to printer, nozzle,
 * layer and quality, and each step narrows the current sets. The later tests feed damaged files
 * through ImportUserDatabase, which returns the message for the user, empty when there is nothing
 * to say, and keeps the damaged bytes under another name.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "files/safefile.h"
#include "filesizelimit.h"
#include "idcases.h"
#include "settings/materials/Materials.h"
#include "util/TLanguage.h"
#include "materials_env.h"
#include "materials_test_util.h"
#include "fifoguard.h"

using namespace mattest;

namespace {

// Each test gets a new folder and builds its own Materials objects, so a test can act as several
// program starts by reading one file with one object after another.
class MaterialsDB : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_Path = m_Dir.path().toStdString();
    }
    std::string PathOf(const char* name) const { return m_Path + "/" + name; }
    // Writes the lines with the given line end and imports the file.
    void Import(Materials& db, const char* name, const std::vector<std::string>& lines, bool bVendor,
                const std::string& eol = "\n")
    {
        // The last line gets its line end too. A name may be used again: the file is replaced,
        // while db keeps what it already holds and merges the new lines in.
        std::string content;
        for (const std::string& l : lines)
            content += l + eol;
        WriteFile(PathOf(name), content);
        db.importMaterials(QString::fromStdString(PathOf(name)), bVendor);
    }

    QTemporaryDir m_Dir;
    std::string m_Path;
};

// Keeps the order of the list, since the tests also check which place a merged record takes.
std::vector<std::string> Names(const Materials& db)
{
    std::vector<std::string> out;
    for (const auto& e : db.MatList())
        out.push_back(NameOf(e.material));
    return out;
}

std::vector<int> IDs(const Materials& db)
{
    std::vector<int> out;
    for (const auto& e : db.MatList())
        out.push_back(e.material.ID);
    return out;
}

// ---- The object and its selection ---------------------------------------------

TEST_F(MaterialsDB, FreshObject)
{
    Materials db;
    EXPECT_EQ(db.items().size(), 54);
    EXPECT_EQ(db.curMatID(), -1);
    // With no material there is nothing to edit, and the object reports itself as locked.
    EXPECT_EQ(db.bMatLocked(), 1);
    EXPECT_EQ(db.curNozzle(), "----");
    EXPECT_EQ(db.curPrinter(), LangTrans::Instance()->Trans_QStr("-3D Printer-"));
    EXPECT_EQ(db.curMaterial(), LangTrans::Instance()->Trans_QStr("Material "));
    EXPECT_EQ(db.curSetNumber(), 0);
    EXPECT_EQ(db.curMatName(), "");
    EXPECT_EQ(db.items()[1].name, "Platfrom Temp");
    EXPECT_EQ(db.items()[12].state, 0);
    // The id of a row and its place differ: the row at index 18 has id 46.
    EXPECT_EQ(db.items()[18].id, 46);
    EXPECT_EQ(db.items()[48].name, "Corner Radiu");
    EXPECT_EQ(db.items()[53].type, -1);
    EXPECT_EQ(db.items()[0].unit, QString::fromUtf8("\u2103"));
    EXPECT_TRUE(db.DBPath().startsWith(QDir::homePath() + "/Library/Containers/"));
    EXPECT_TRUE(db.DBPath().endsWith("/Data/Library/Application Support/Quillmar/DB"));
    EXPECT_TRUE(db.mats().isEmpty());
}

TEST_F(MaterialsDB, SelectPrinterSignalOrder)
{
    Materials db;
    Import(db, "vendor.fmd", {Line(Mat("PLA", "Quillmar", 100))}, true);
    // The lambdas run inside the emit, since sender and connection are in one thread, so the
    // vector holds the true order of the signals.
    std::vector<std::string> order;
    QObject::connect(&db, &Materials::curPrinterChanged, [&] { order.push_back("curPrinterChanged"); });
    QObject::connect(&db, &Materials::curNozzleChanged, [&] { order.push_back("curNozzleChanged"); });
    QObject::connect(&db, &Materials::curLayerThickChanged, [&] { order.push_back("curLayerThickChanged"); });
    QObject::connect(&db, &Materials::curQualityChanged, [&] { order.push_back("curQualityChanged"); });
    QObject::connect(&db, &Materials::matChanged, [&] { order.push_back("matChanged"); });
    QObject::connect(&db, &Materials::qualityChanged, [&] { order.push_back("qualityChanged"); });
    QObject::connect(&db, &Materials::layerThickChanged, [&] { order.push_back("layerThickChanged"); });
    QObject::connect(&db, &Materials::nozzleChanged, [&] { order.push_back("nozzleChanged"); });
    db.selectPrinter(-1);
    // The current values are announced from the printer down to the quality, then the material,
    // and the lists of choices follow from the bottom level up.
    EXPECT_EQ(order, (std::vector<std::string>{"curPrinterChanged", "curNozzleChanged", "curLayerThickChanged",
                                               "curQualityChanged", "matChanged", "qualityChanged",
                                               "layerThickChanged", "nozzleChanged"}));
    EXPECT_EQ(db.curPrinter(), "Default");
    // The next level to choose shows a prompt, while the level below it shows dashes until its
    // turn comes.
    EXPECT_EQ(db.curNozzle(), LangTrans::Instance()->Trans_QStr("-Nozzle-"));
    EXPECT_EQ(db.curLayerThick(), "----");
}

// Four sets of one printer are narrowed step by step: 4 for the printer, 3 for nozzle 0.4, 2 for
// layer 0.2 and 1 for quality 2.
TEST_F(MaterialsDB, SelectionNarrowsLevelByLevel)
{
    Materials db;
    Import(db, "vendor.fmd",
           {Line(Mat("PLA", "Quillmar", 100,
                     {{10102, 0.4f, 0.2f, 0}, {10102, 0.4f, 0.2f, 2}, {10102, 0.4f, 0.1f, 0}, {10102, 0.6f, 0.3f, 0}}))},
           true);
    db.selectMaterial(100);
    EXPECT_EQ(db.Printers(), (std::vector<int>{10102}));
    db.selectPrinter(10001);
    // Choosing 10001 offers the two nozzles of sets stored for 10102, but none of these sets
    // becomes current, so offering choices and picking sets follow different rules.
    EXPECT_EQ(db.NozzleDias().size(), 2u);
    EXPECT_EQ(db.curSetNumber(), 0);  // the printer type must match exactly
    db.selectPrinter(10102);
    EXPECT_EQ(db.curSetNumber(), 4);
    db.selectNozzle(0.4f);
    EXPECT_EQ(db.LayerThicks().size(), 2u);
    EXPECT_EQ(db.curSetNumber(), 3);
    EXPECT_EQ(db.curNozzle(), LangTrans::Instance()->Trans_QStr("Dia: %1 ").arg("0.40"));
    db.selectLayerThick(0.2f);
    EXPECT_EQ(db.Qualities(), (std::vector<int>{0, 2}));
    EXPECT_EQ(db.curLayerThick(), LangTrans::Instance()->Trans_QStr("Layer: %1 ").arg("0.20"));
    EXPECT_EQ(db.curQuality(), LangTrans::Instance()->Trans_QStr("-Quality-"));
    db.selectQuality(2);
    EXPECT_EQ(db.curSetNumber(), 1);
    EXPECT_EQ(db.curQuality(), LangTrans::Instance()->Trans_QStr("Fast"));
    // A new printer resets every level below it.
    db.selectPrinter(10102);
    EXPECT_LT(db.CurNozzle(), 0);
    EXPECT_LT(db.CurQuality(), 0);
}

TEST_F(MaterialsDB, RowsMirrorTheCurrentSets)
{
    CPrintMaterial m = Mat("PLA", "Quillmar", 100, {{10102, 0.4f, 0.2f, 0}, {10102, 0.6f, 0.2f, 0}});
    m.shrink[0] = 0.25f;
    // Both references point into m, so what is written through them is part of the text that
    // Line(m) makes later.
    QM_tagMateriPrintSet& a = *m.GetSet(10102, 0.4f, 0.2f, 0);
    QM_tagMateriPrintSet& b = *m.GetSet(10102, 0.6f, 0.2f, 0);
    a.p12[0] = 40.0f;
    a.p16 = 0.5f;
    b.p16 = 0.5f;

    struct Case
    {
        float other;
        bool agreed;
    };
    // The sets count as equal within a small tolerance: a difference of 0.002 is reported as
    // disagreement, one of 0.0005 is not.
    for (const Case c : {Case{40.002f, false}, Case{40.0005f, true}}) {
        b.p12[0] = c.other;
        Materials db;
        Import(db, "vendor.fmd", {Line(m)}, true);
        db.selectMaterial(100);
        db.selectPrinter(10102);
        ASSERT_EQ(db.curSetNumber(), 2);
        const SetItem& speed = db.items()[15];
        EXPECT_EQ(speed.name, "Contour Speed");
        // The row shows the value of the first set, also when the sets disagree; the state bit
        // alone tells the two cases apart.
        EXPECT_DOUBLE_EQ(speed.value, 40.0);
        EXPECT_EQ((speed.state & 1) != 0, c.agreed) << c.other;
        EXPECT_EQ(speed.state & 2, 0);  // no lock code: editable
        EXPECT_EQ(db.items()[42].name, "Overlap");
        // Overlap is shown as a percentage with 0.0001 added, so 0.5 reads 50.0001. The shrink row
        // below has no such addition: 0.25 reads 25.
        EXPECT_NEAR(db.items()[42].value, 50.0001, 1e-9);
        EXPECT_DOUBLE_EQ(db.items()[6].value, 25.0);
        EXPECT_DOUBLE_EQ(db.items()[0].value, 210.0);
    }

    Materials db;
    Import(db, "vendor.fmd", {Line(m)}, true);
    // No material is selected first, because the import has already made the first entry current.
    // It has no set for this printer.
    db.selectPrinter(10115);
    EXPECT_EQ(db.curSetNumber(), 0);
    // Rows from 9 on show values of print sets, and -1e10 marks a row with no set behind it. The
    // rows before belong to the material itself.
    for (int i = 9; i < 54; ++i)
        EXPECT_DOUBLE_EQ(db.items()[i].value, -1e10) << i;
}

// Asking for an ID that is not in the list does not leave the selection as it was: it goes to the
// first entry, which is then locked although it has no lock code.
TEST_F(MaterialsDB, UnknownIDSelectsTheFirstEntryLocked)
{
    Materials db;
    Import(db, "vendor.fmd", {Line(Mat("A", "Q", 1)), Line(Mat("B", "Q", 2))}, true);
    db.selectMaterial(2);
    EXPECT_EQ(db.curMatID(), 2);
    EXPECT_EQ(db.bMatLocked(), 0);
    // Created after B was selected unlocked, so the one signal counted is the change from 0 to 1.
    QSignalSpy locked(&db, &Materials::bMatLockedChanged);
    db.SetCurMatID(77);
    EXPECT_EQ(db.curMatID(), 1);
    EXPECT_EQ(db.bMatLocked(), 1);
    ASSERT_EQ(locked.count(), 1);
    EXPECT_EQ(locked.front().front().toInt(), 1);
    EXPECT_EQ(db.curMaterial(), "A ( Q )");
    // Both bits are set: 1 for a value on which there is no disagreement and 2 for a row that
    // cannot be edited.
    EXPECT_EQ(db.items()[0].state, 3);
}

// ---- Database files ----------------------------------------------------------------

TEST_F(MaterialsDB, LineFormsLoadAlike)
{
    // The last name holds a two-byte UTF-8 character, so the hex coding is also checked on bytes
    // above 0x7F.
    const std::vector<CPrintMaterial> mats = {Mat("PLA", "Quillmar", 11), Mat("ABS", "Quillmar", 12),
                                              Mat("PETG \xC3\xA9", "Quillmar", 13)};
    std::vector<std::string> lower, upper;
    for (const auto& m : mats) {
        lower.push_back(Line(m));
        upper.push_back(Line(m, true));
    }
    struct Variant
    {
        const char* what;
        std::string content;
    };
    const std::vector<Variant> variants = {
        {"LF", lower[0] + "\n" + lower[1] + "\n" + lower[2] + "\n"},
        {"CRLF", lower[0] + "\r\n" + lower[1] + "\r\n" + lower[2] + "\r\n"},
        {"no final LF", lower[0] + "\n" + lower[1] + "\n" + lower[2]},
        {"upper case", upper[0] + "\n" + upper[1] + "\n" + upper[2] + "\n"},
        {"blanks inside", lower[0] + "  \n" + lower[1] + "\n\n" + lower[2] + "\n"},
    };
    for (const Variant& v : variants) {
        // A new object for each variant, as records merged into an old one would hide a line that
        // failed to load.
        Materials db;
        WriteFile(PathOf("v.fmd"), v.content);
        db.importMaterials(QString::fromStdString(PathOf("v.fmd")), true);
        EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA", "ABS", "PETG \xC3\xA9"})) << v.what;
        EXPECT_EQ(IDs(db), (std::vector<int>{11, 12, 13})) << v.what;
    }
    // A file URL names the same file.
    Materials db;
    // Reads what the last variant left in v.fmd, which holds the same three records.
    db.importMaterials("file://" + QString::fromStdString(PathOf("v.fmd")), true);
    EXPECT_EQ(db.MatList().size(), 3u);
}

// A user without a database gets an empty file at the first import, provided that the folder
// exists; the vendor record loaded before stays.
TEST_F(MaterialsDB, MissingUserFileIsCreatedEmpty)
{
    Materials db;
    Import(db, "vendor.fmd", {Line(Mat("PLA", "Quillmar", 11))}, true);
    ASSERT_FALSE(QFile::exists(QString::fromStdString(PathOf("user.fmd"))));
    db.importMaterials(QString::fromStdString(PathOf("user.fmd")), false);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(PathOf("user.fmd"))));
    EXPECT_EQ(ReadFile(PathOf("user.fmd")), "");
    EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA"}));
    // A folder that does not exist: nothing loads, nothing is created.
    db.importMaterials(QString::fromStdString(PathOf("none/user.fmd")), false);
    EXPECT_EQ(db.MatList().size(), 1u);
}

TEST_F(MaterialsDB, UserRecordsReplaceVendorRecordsInPlace)
{
    Materials db;
    CPrintMaterial a = Mat("PLA", "Quillmar", 11);
    // This value does not survive the import: the entry in the list has 0 there, as checked below.
    a.m2 = -1000;
    Import(db, "vendor.fmd", {Line(a), Line(Mat("ABS", "Quillmar", 12)), Line(Mat("TPU", "Quillmar", 13))}, true);
    CPrintMaterial abs2 = Mat("ABS", "Quillmar", 99);
    abs2.printTemp = 250;
    // Covers the three ways of a merge. ABS matches by name and maker and takes ID 99, "Other"
    // matches TPU by ID 13 and replaces it, and "New" matches nothing and goes to the end.
    Import(db, "user.fmd", {Line(abs2), Line(Mat("Other", "Me", 13)), Line(Mat("New", "Me", 14))}, false);

    EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA", "ABS", "Other", "New"}));
    EXPECT_EQ(IDs(db), (std::vector<int>{11, 99, 13, 14}));
    std::vector<bool> vendor;
    for (const auto& e : db.MatList())
        vendor.push_back(e.bVendor);
    // A replaced entry keeps its vendor mark, although its content now comes from the user's file.
    // Only the appended record counts as the user's.
    EXPECT_EQ(vendor, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(std::next(db.MatList().begin())->material.printTemp, 250);
    EXPECT_EQ(db.MatList().front().material.m2, 0);
    EXPECT_EQ(db.curMatID(), 11);
    // An import leaves a material selected but no printer; -1000 stands for none chosen.
    EXPECT_EQ(db.CurPrinterType(), -1000);
}

TEST_F(MaterialsDB, MergeNeverLeavesTwoEntriesWithOneID)
{
    Materials db;
    Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 1)), Line(Mat("ABS", "Q", 2)), Line(Mat("TPU", "Q", 2))}, true);
    // TPU carries ABS's ID: it takes ABS's place.
    EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA", "TPU"}));
    // Matches PLA by name and carries ABS's ID: the earlier entry stays.
    Import(db, "user.fmd", {Line(Mat("PLA", "Q", 2))}, false);
    // The record meets PLA first, by name, and brings ID 2 along, so for a moment PLA and TPU both
    // hold 2. The later entry, TPU, is then dropped.
    EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA"}));
    EXPECT_EQ(IDs(db), (std::vector<int>{2}));
    EXPECT_FALSE(db.IsHaveSameID());
}

// The merge of the import looks entries up through an index; this reference
// scans from the front as a plain reading of the format would.
struct RefEntry
{
    bool vendor;
    std::string name, manu;
    // The mark travels in printTemp and tells which of several records with equal name, maker and
    // ID has won.
    int id, mark;
};

// Takes each record in file order to the first entry that matches by name and maker or by ID, and
// appends it when none does. Entries with a repeated ID are removed after the whole file and not
// after each record, so a later record can still match one of them.
void RefMerge(std::vector<RefEntry>& list, const std::vector<RefEntry>& recs, bool vendor)
{
    for (const RefEntry& r : recs) {
        bool hit = false;
        for (RefEntry& e : list) {
            if ((e.name == r.name && e.manu == r.manu) || e.id == r.id) {
                // The place in the list keeps its origin; the new record brings everything else.
                const bool keep = e.vendor;
                e = r;
                e.vendor = keep;
                hit = true;
                break;
            }
        }
        if (!hit) {
            list.push_back(r);
            list.back().vendor = vendor;
        }
    }
    std::set<int> seen;
    std::vector<RefEntry> kept;
    // insert reports false for an ID already seen, so the entry nearest the front stays.
    for (const RefEntry& e : list)
        if (seen.insert(e.id).second)
            kept.push_back(e);
    list = kept;
}

TEST_F(MaterialsDB, IndexedMergeMatchesFrontScan)
{
    // The fixed seed gives the same records in each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        Materials db;
        std::vector<RefEntry> ref;
        for (int file = 0; file < 4; ++file) {
            std::vector<RefEntry> recs;
            std::vector<std::string> lines;
            for (int i = 0; i < 12; ++i) {
                // The ranges are small on purpose: 6 names and 2 makers make 12 pairs, with 10
                // IDs, so 12 records per file collide often in both ways. The braces fix the order
                // in which the random numbers are drawn.
                RefEntry r{false, "N" + std::to_string(rng() % 6), "M" + std::to_string(rng() % 2),
                           static_cast<int>(rng() % 10), static_cast<int>(rng() % 1000)};
                CPrintMaterial m = Mat(r.name, r.manu, r.id);
                m.printTemp = r.mark;
                lines.push_back(Line(m));
                recs.push_back(r);
            }
            // Files 0 and 1 come in as vendor files, 2 and 3 as the user's, which also checks the
            // kept and the new vendor marks.
            const bool vendor = file < 2;
            Import(db, "f.fmd", lines, vendor);
            RefMerge(ref, recs, vendor);
            // Must stop the test on a mismatch, because the loop below moves an iterator of the
            // list along with the entries of the reference.
            ASSERT_EQ(db.MatList().size(), ref.size()) << round << " " << file;
            auto e = db.MatList().begin();
            for (const RefEntry& r : ref) {
                EXPECT_EQ(e->bVendor, r.vendor);
                EXPECT_EQ(NameOf(e->material), r.name);
                EXPECT_EQ(std::string(e->material.manufacturer), r.manu);
                EXPECT_EQ(e->material.ID, r.id);
                EXPECT_EQ(e->material.printTemp, r.mark);
                ++e;
            }
        }
    }
}

TEST_F(MaterialsDB, ExportWritesOnlyUserMaterials)
{
    Materials db;
    Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 1)), Line(Mat("ABS", "Q", 2))}, true);
    CPrintMaterial user = Mat("Mine", "Me", 3, {{10102, 0.4f, 0.2f, 0}, {-1, 0.6f, 0.3f, 1}});
    Import(db, "user.fmd", {Line(user)}, false);

    std::string expected;
    // Built from the record as the list holds it and not from user, as an import may change fields
    // on the way.
    CPrintMaterial copy = db.MatList().back().material;
    copy.SaveMatToJsonString(expected);
    expected = Hex(expected) + "\n";

    db.exportMaterials(QString::fromStdString(PathOf("out.fmd")), true);
    // One line is all that is expected: the two vendor records are left out when the second
    // argument is true.
    EXPECT_EQ(ReadFile(PathOf("out.fmd")), expected);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("out.fmd.tmp"))));

    // Everything, read back into a new database, gives the same records.
    db.exportMaterials("file://" + QString::fromStdString(PathOf("all.fmd")), false);
    Materials back;
    back.importMaterials(QString::fromStdString(PathOf("all.fmd")), false);
    EXPECT_EQ(Names(back), Names(db));
    EXPECT_EQ(back.MatList().back().material.SetCount(), 2u);

    Materials empty;
    // Exporting a database without materials leaves an existing file as it is, instead of emptying
    // it.
    WriteFile(PathOf("keep.fmd"), "old\n");
    empty.exportMaterials(QString::fromStdString(PathOf("keep.fmd")), false);
    EXPECT_EQ(ReadFile(PathOf("keep.fmd")), "old\n");
}

// The check of the shipped databases is a slot that changes nothing.
TEST_F(MaterialsDB, CheckOfTheVendorDatabasesChangesNothing)
{
    Materials db;
    Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 1)), Line(Mat("ABS", "Q", 2))}, true);
    const std::string before = ReadFile(PathOf("vendor.fmd"));
    const auto names = Names(db);
    // invokeMethod finds the slot by its name at run time and returns false if there is none. The
    // direct connection runs it before the call returns, so the checks below see its effects.
    ASSERT_TRUE(QMetaObject::invokeMethod(&db, "checkVendorMaterials", Qt::DirectConnection));
    EXPECT_EQ(Names(db), names);
    EXPECT_EQ(ReadFile(PathOf("vendor.fmd")), before);
}

TEST_F(MaterialsDB, FailedExportKeepsTheOldFile)
{
    Materials db;
    std::vector<std::string> lines;
    // 40 records of two sets each make a file larger than the 4096 bytes allowed below, so the
    // write breaks off in the middle.
    for (int i = 0; i < 40; ++i)
        lines.push_back(Line(Mat("M" + std::to_string(i), "Q", i, {{-1, 0.4f, 0.2f, 0}, {-1, 0.4f, 0.1f, 0}})));
    Import(db, "vendor.fmd", lines, false);
    WriteFile(PathOf("user.fmd"), "old\n");

    // A path below a regular file cannot be written.
    db.exportMaterials(QString::fromStdString(PathOf("user.fmd") + "/x.fmd"), false);
    EXPECT_EQ(ReadFile(PathOf("user.fmd")), "old\n");

    // A file size limit stops the write half way.
    {
        // The limit lives in a block of its own, so that it is gone before the files are checked.
        orvtest::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        db.exportMaterials(QString::fromStdString(PathOf("user.fmd")), false);
    }
    EXPECT_EQ(ReadFile(PathOf("user.fmd")), "old\n");
    // A save that failed must not leave its half-written file behind either.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("user.fmd.tmp"))));
}

// An export must not use the plain name with ".tmp" for its intermediate file when something of
// that name exists: it would overwrite the user's file or write through the link.
TEST_F(MaterialsDB, ExportLeavesOtherFilesBesideItAlone)
{
    Materials db;
    Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 1)), Line(Mat("ABS", "Q", 2))}, false);
    // A first export to an unused name gives the bytes the other two must have.
    db.exportMaterials(QString::fromStdString(PathOf("ref.fmd")), false);
    const std::string expected = ReadFile(PathOf("ref.fmd"));
    ASSERT_FALSE(expected.empty());

    // A file of the user's that is named like the database with ".tmp", and
    // a link of that name to another file of the user's: neither is
    // written, and the database is a file of its own.
    WriteFile(PathOf("mine.txt"), "the user's text\n");
    WriteFile(PathOf("kept.fmd.tmp"), "the user's text\n");
    ASSERT_EQ(::symlink(PathOf("mine.txt").c_str(), PathOf("linked.fmd.tmp").c_str()), 0);
    for (const char* name : {"kept.fmd", "linked.fmd"}) {
        db.exportMaterials(QString::fromStdString(PathOf(name)), false);
        EXPECT_EQ(ReadFile(PathOf(name)), expected) << name;
        // Had the link been written through and renamed, the database itself would be a link to
        // the user's text.
        EXPECT_FALSE(QFileInfo(QString::fromStdString(PathOf(name))).isSymLink()) << name;
    }
    EXPECT_EQ(ReadFile(PathOf("kept.fmd.tmp")), "the user's text\n");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(PathOf("linked.fmd.tmp"))).isSymLink());
    EXPECT_EQ(ReadFile(PathOf("mine.txt")), "the user's text\n");
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(m_Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"kept.fmd", "kept.fmd.tmp", "linked.fmd", "linked.fmd.tmp", "mine.txt", "ref.fmd",
                           "vendor.fmd"}));
}

TEST_F(MaterialsDB, FailedExportSaysWhichFileAndWhy)
{
    Materials db;
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i)
        lines.push_back(Line(Mat("M" + std::to_string(i), "Q", i, {{-1, 0.4f, 0.2f, 0}, {-1, 0.4f, 0.1f, 0}})));
    Import(db, "vendor.fmd", lines, false);
    WriteFile(PathOf("user.fmd"), "old\n");
    // The spy is bound by the text of the signature, which is checked at run time only; hence the
    // test of isValid before it is relied on.
    QSignalSpy prompts(&db, SIGNAL(signal_Prompt(QString, int)));
    ASSERT_TRUE(prompts.isValid());

    struct Case {
        std::string path;
        long long room;  // bytes the process may write; -1: no limit
        QString why;
    };
    const std::vector<Case> cases = {
        {PathOf("user.fmd") + "/x.fmd", -1, "Not a directory"},
        {PathOf("user.fmd"), 4096, "File too large"},
        {m_Path, -1, "It exists and is not a regular file; it is not replaced"},
    };
    for (const Case& c : cases) {
        prompts.clear();
        // Optional, because the first and the last case run without a limit.
        std::optional<orvtest::FileSizeLimit> limit;
        if (c.room >= 0) {
            limit.emplace(c.room);
            ASSERT_TRUE(limit->ok());
        }
        db.exportMaterials(QString::fromStdString(c.path), false);
        // Lifted before the checks, so that it covers the export and nothing the test itself may
        // write.
        limit.reset();
        ASSERT_EQ(prompts.count(), 1) << c.path;
        // Path and reason must both be in the message: for the folder m_Path it ends with "it is
        // not replaced.".
        EXPECT_EQ(prompts[0][0].toString().toStdString(),
                  ("Save " + QString::fromStdString(c.path) + " failed! " + c.why + ".").toStdString());
        EXPECT_EQ(prompts[0][1].toInt(), 3);
        EXPECT_EQ(ReadFile(PathOf("user.fmd")), "old\n");
    }
    // A save that works says nothing.
    prompts.clear();
    db.exportMaterials(QString::fromStdString(PathOf("user.fmd")), false);
    EXPECT_EQ(prompts.count(), 0);
    // The content must have changed, otherwise a save that silently did nothing would pass.
    EXPECT_NE(ReadFile(PathOf("user.fmd")), "old\n");
}

// Each call adds one line to the file, and an empty text adds none, neither at the start nor at
// the end.
TEST_F(MaterialsDB, WriteJsonToFileAppendsHexLines)
{
    Materials db;
    const std::string p = PathOf("w.fmd");
    EXPECT_TRUE(db.WriteJsonToFile(p, "", true));
    EXPECT_TRUE(db.WriteJsonToFile(p, "{}", false));
    // A byte above 0x7F has to give the two digits ff. Where char is signed, printing it as an int
    // would give ffffffff.
    EXPECT_TRUE(db.WriteJsonToFile(p, "\xff", false));
    EXPECT_TRUE(db.WriteJsonToFile(p, "", false));
    EXPECT_EQ(ReadFile(p), "7b7d\nff\n");
    EXPECT_FALSE(db.WriteJsonToFile(PathOf("no/such/folder.fmd"), "{}", true));
}

TEST_F(MaterialsDB, JsonStringToMaterialsMarksVendorRecords)
{
    Materials db;
    std::string good;
    CPrintMaterial m = Mat("A", "B", 5);
    m.m2 = -1000;
    m.SaveMatToJsonString(good);
    std::vector<CPrintMaterial> out;
    // Of the four texts two decode: "{}" is sound JSON but holds no record, and "junk" is no JSON.
    // The result is the number of records added, and bad texts do not end the loop.
    EXPECT_EQ(db.JsonStringToMaterials({good, "{}", "junk", good}, out, true), 2);
    ASSERT_EQ(out.size(), 2u);
    // The vendor flag decides about this field: -1000 is kept for vendor records, and the same
    // text read as the user's gives 0.
    EXPECT_EQ(out[0].m2, -1000);
    out.clear();
    EXPECT_EQ(db.JsonStringToMaterials({good}, out, false), 1);
    EXPECT_EQ(out[0].m2, 0);
}

TEST_F(MaterialsDB, ShippedDatabasesLoad)
{
    for (const char* file : {"vendor.fmd", "vendor_d.fmd", "vendor_h.fmd"}) {
        const std::string path = std::string(ORV_DATA_DIR) + "/" + file;
        // Skipping ends the whole test, so the files named after a missing one are not loaded in
        // that run.
        if (!QFile::exists(QString::fromStdString(path)))
            GTEST_SKIP() << path << " is not there";
        Materials db;
        db.importMaterials(QString::fromStdString(path), true);
        EXPECT_FALSE(db.MatList().empty()) << file;
        EXPECT_FALSE(db.IsHaveSameID()) << file;
        for (const auto& e : db.MatList()) {
            EXPECT_GT(e.material.SetCount(), 0u) << file << " " << NameOf(e.material);
            EXPECT_TRUE(e.bVendor);
        }
        // Every material offers the "Normal" set of some nozzle and layer for any printer.
        db.selectMaterial(db.MatList().front().material.ID);
        // Each step picks the first value the step before offers, so the lists must be filled in
        // this order. Quality 0 must then leave exactly one set.
        db.selectPrinter(-1);
        ASSERT_FALSE(db.NozzleDias().empty()) << file;
        db.selectNozzle(db.NozzleDias().front());
        ASSERT_FALSE(db.LayerThicks().empty()) << file;
        db.selectLayerThick(db.LayerThicks().front());
        db.selectQuality(0);
        EXPECT_EQ(db.curSetNumber(), 1) << file;
    }
}

// ---- Bad input ------------------------------------------------------------------

TEST_F(MaterialsDB, DamagedUserDatabaseIsKeptAsideAndNamed)
{
    const std::string good = Line(Mat("Mine", "Me", 31));
    struct Case
    {
        const char* what;
        std::string content;
        // Tells a file that holds nothing from one that holds something unreadable: empty and
        // blank files are sound and stay as they are.
        bool damaged;
        const char* reason;
    } cases[] = {
        {"good", good + "\n", false, ""},
        {"empty", "", false, ""},
        {"blank lines", "\n\r\n", false, ""},
        {"text", "my notes\n", true, "Line 1 is not hex-coded text; this is not a material database."},
        {"hex of no record", "7b7d\n", true, "Line 1 holds no material record; this is not a material database."},
        {"records cut off only", good.substr(0, good.size() / 2 & ~size_t(1)) + "\n7b7d\n", true,
         "Line 1 holds no material record; this is not a material database."},
    };
    const QString path = QString::fromStdString(PathOf("user.fmd"));
    for (const Case& c : cases) {
        // Without this the next damaged case would be kept as ".damaged.1", as the name would be
        // taken.
        QFile::remove(path + ".damaged");
        WriteFile(PathOf("user.fmd"), c.content);
        Materials db;
        Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 11))}, true);
        const QString problem = db.ImportUserDatabase(path);
        if (!c.damaged) {
            EXPECT_TRUE(problem.isEmpty()) << c.what << ": " << problem.toStdString();
            EXPECT_EQ(ReadFile(PathOf("user.fmd")), c.content) << c.what;
            EXPECT_FALSE(QFile::exists(path + ".damaged")) << c.what;
            continue;
        }
        // Passing both texts to one arg call fills the markers in a single pass, so a percent sign
        // in the path is not taken for a marker. Both %1 get the path.
        EXPECT_EQ(problem.toStdString(), QString("The material database %1 cannot be used: %2 It is left out; the "
                                                 "damaged file is kept as %1.damaged.")
                                             .arg(path, c.reason)
                                             .toStdString())
            << c.what;
        // The user's bytes are kept; the name holds a fresh empty database
        // that a save may write, and nothing of the damaged file is loaded.
        EXPECT_EQ(ReadFile(PathOf("user.fmd.damaged")), c.content) << c.what;
        // The file exists and is empty, where the damaged one stood before.
        EXPECT_EQ(ReadFile(PathOf("user.fmd")), "") << c.what;
        EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA"})) << c.what;
    }
    // The good file loads as it did.
    WriteFile(PathOf("user.fmd"), good + "\n");
    Materials db;
    EXPECT_TRUE(db.ImportUserDatabase(path).isEmpty());
    EXPECT_EQ(Names(db), (std::vector<std::string>{"Mine"}));
}

// When at least one record decodes, the file is cut down to the good records and the whole
// original is kept beside it.
TEST_F(MaterialsDB, PartlyDamagedUserDatabaseKeepsTheRecordsThatDecode)
{
    const std::string mine = Line(Mat("Mine", "Me", 31)), yours = Line(Mat("Yours", "You", 32));
    // The division comes first and the mask then clears the lowest bit: a length of 302 gives 151
    // and then 150. An even count keeps whole hex pairs, so the line fails for its cut-off record
    // and not for its hex text.
    const std::string half = mine.substr(0, mine.size() / 2 & ~size_t(1));
    struct Case
    {
        const char* what;
        std::string content;
        int dropped, firstBad;
        std::string kept;  // what the file holds afterwards
        std::vector<std::string> names;
    } cases[] = {
        {"cut off at the end", mine + "\n" + half, 1, 2, mine + "\n", {"PLA", "Mine"}},
        {"a line of notes between records", mine + "\nmy notes\n" + yours + "\n", 1, 2, mine + "\n" + yours + "\n",
         {"PLA", "Mine", "Yours"}},
        {"CR LF lines, blank lines and two bad ones", "7b7d\r\n" + yours + "\r\n\r\nzz\r\n" + mine + "\r\n", 2, 1,
         yours + "\n" + mine + "\n", {"PLA", "Yours", "Mine"}},
    };
    const QString path = QString::fromStdString(PathOf("user.fmd"));
    for (const Case& c : cases) {
        QFile::remove(path + ".damaged");
        WriteFile(PathOf("user.fmd"), c.content);
        Materials db;
        Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 11))}, true);
        const QString problem = db.ImportUserDatabase(path);
        EXPECT_EQ(problem.toStdString(),
                  QString("The material database %1 is partly damaged. Records dropped: %2 (%3%4). Records "
                          "loaded: %5; %1 now holds only these. The damaged file is kept whole as %1.damaged.")
                      .arg(path)
                      .arg(c.dropped)
                      .arg(c.dropped == 1 ? "line " : "the first at line ")
                      .arg(c.firstBad)
                      .arg(c.names.size() - 1)
                      .toStdString())
            << c.what;
        // The user sees the records that decode, the file keeps them alone,
        // and the damaged file is kept byte for byte.
        EXPECT_EQ(Names(db), c.names) << c.what;
        // The rewritten file has plain LF ends and no blank lines, whatever the damaged one used.
        EXPECT_EQ(ReadFile(PathOf("user.fmd")), c.kept) << c.what;
        EXPECT_EQ(ReadFile(PathOf("user.fmd.damaged")), c.content) << c.what;
        // The next start reads the file without a word.
        Materials next;
        EXPECT_TRUE(next.ImportUserDatabase(path).isEmpty()) << c.what;
        // The first name is PLA, which this object has not loaded.
        EXPECT_EQ(Names(next), std::vector<std::string>(c.names.begin() + 1, c.names.end())) << c.what;
    }

    // A full disk: the records are still loaded, and the message says they
    // could not be kept.
    QFile::remove(path + ".damaged");
    const std::string content = mine + "\nmy notes\n";
    WriteFile(PathOf("user.fmd"), content);
    Materials db;
    // The switch is static and acts on the whole process, so it is set after the test has written
    // its own file and turned off right after the import.
    CSafeFile::FailWritesAfter(0, ENOSPC);
    const QString problem = db.ImportUserDatabase(path);
    CSafeFile::FailWritesAfter(-1, 0);
    EXPECT_EQ(problem.toStdString(),
              QString("The material database %1 is partly damaged. Records dropped: 1 (line 2). Records loaded: 1; "
                      "they could not be written to %1 (%2). The damaged file is kept whole as %1.damaged.")
                  .arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC)))
                  .toStdString());
    EXPECT_EQ(Names(db), std::vector<std::string>{"Mine"});
    EXPECT_EQ(ReadFile(PathOf("user.fmd.damaged")), content);
    // The damaged file has moved to its new name and the good records could not be written, so
    // nothing is left under the old name.
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The line of a record whose ID ("b1") the file writes as `token`, or
// leaves out when token is empty.
std::string LineWithID(const std::string& name, const std::string& token)
{
    std::string text;
    // The ID must be the number searched for below. Its six digits make it easy to find in the
    // text.
    CPrintMaterial m = Mat(name, "Me", 777777);
    m.SaveMatToJsonString(text);
    // The comma belongs to the search text, so that leaving the field out takes it along and the
    // rest is still sound JSON.
    const std::string was = "\"b1\":777777,";
    const size_t at = text.find(was);
    // A function that returns a value cannot use ASSERT, so this check records the failure without
    // stopping.
    EXPECT_NE(at, std::string::npos) << text;
    // The token goes in as raw text, which allows values that an int field could not hold.
    text.replace(at, was.size(), token.empty() ? std::string() : "\"b1\":" + token + ",");
    return Hex(text);
}

// A user database whose records carry IDs a slice refuses, or one ID twice:
// each such record is dropped and named in the start-up message, the file
// keeps the others, and no two materials share an ID; the ends of the range
// load.
TEST_F(MaterialsDB, UserRecordsWithIDsNoSliceAcceptsAreNamedAndLeftOut)
{
    std::vector<orvtest::IdCase> cases = orvtest::MaterialIdCases();
    // Here the empty token means that the record has no ID field at all.
    cases.push_back({"", "it has no ID"});
    const QString path = QString::fromStdString(PathOf("user.fmd"));
    const std::string mine = Line(Mat("Mine", "Me", 31));
    for (const orvtest::IdCase& c : cases) {
        SCOPED_TRACE(c.token);
        QFile::remove(path + ".damaged");
        const std::string content = mine + "\n" + LineWithID("Odd", c.token) + "\n";
        WriteFile(PathOf("user.fmd"), content);
        Materials db;
        Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 11))}, true);
        // The import also reports left-out records on standard output. Each capture has to be
        // ended by GetCapturedStdout before another can start.
        testing::internal::CaptureStdout();
        const QString problem = db.ImportUserDatabase(path);
        const std::string out = testing::internal::GetCapturedStdout();
        // An empty reason marks an ID that is accepted, and the file must then stay as it was.
        if (c.why.empty()) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA", "Mine", "Odd"}));
            EXPECT_EQ(ReadFile(PathOf("user.fmd")), content);
            continue;
        }
        EXPECT_EQ(problem.toStdString(),
                  QString("The material database %1 is partly damaged. Records dropped: 1 (line 2). Records "
                          "loaded: 1; %1 now holds only these. The damaged file is kept whole as %1.damaged. Left "
                          "out for their ID: line 2 \"Odd\" (%2).")
                      .arg(path, QString::fromStdString(c.why))
                      .toStdString());
        EXPECT_NE(out.find("line 2: the material \"Odd\" is left out: " + c.why), std::string::npos) << out;
        EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA", "Mine"}));
        EXPECT_EQ(ReadFile(PathOf("user.fmd")), mine + "\n");
        EXPECT_EQ(ReadFile(PathOf("user.fmd.damaged")), content);
        // A file of that record alone is no database to use at all.
        QFile::remove(path + ".damaged");
        // With no good record to keep, the same fault makes the whole file unusable, and the
        // message takes the other form.
        WriteFile(PathOf("user.fmd"), LineWithID("Odd", c.token) + "\n");
        Materials alone;
        testing::internal::CaptureStdout();
        EXPECT_EQ(alone.ImportUserDatabase(path).toStdString(),
                  QString("The material database %1 cannot be used: Line 1 holds the material \"Odd\"; %2. It is "
                          "left out; the damaged file is kept as %1.damaged.")
                      .arg(path, QString::fromStdString(c.why))
                      .toStdString());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(Names(alone).empty());
    }

    // All at once, and records sharing an ID: the first keeps it, and the
    // message names the first few and counts the rest.
    QFile::remove(path + ".damaged");
    std::string content = mine + "\n";
    for (const orvtest::IdCase& c : cases)
        if (!c.why.empty()) content += LineWithID("Odd " + c.token.substr(0, 8), c.token) + "\n";
    content += Line(Mat("Twin", "Me", 31)) + "\n" + Line(Mat("Good", "Me", 32)) + "\n";
    WriteFile(PathOf("user.fmd"), content);
    Materials db;
    Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 11))}, true);
    testing::internal::CaptureStdout();
    const QString problem = db.ImportUserDatabase(path);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(problem.indexOf(QString("Records dropped: 11 (the first at line 2). Records loaded: 2;")), -1)
        << problem.toStdString();
    EXPECT_NE(problem.indexOf(QString("; and 3 more.")), -1) << problem.toStdString();
    // Each named record is written as its name in quotes followed by the reason in brackets, so
    // the quote, blank and bracket occur once per name. With 11 dropped and "3 more", 8 are named.
    EXPECT_EQ(problem.count(QString("\" (")), Materials::kNamedIDFaults) << problem.toStdString();
    EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA", "Mine", "Good"}));
    const std::vector<int> ids = IDs(db);
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    for (int id : ids) EXPECT_GE(id, 1);
    // The twin is named for its ID, the line of the one that keeps it given.
    QFile::remove(path + ".damaged");
    WriteFile(PathOf("user.fmd"), mine + "\n" + Line(Mat("Twin", "Me", 31)) + "\n");
    Materials twins;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(twins.ImportUserDatabase(path).endsWith(
        "Left out for their ID: line 2 \"Twin\" (its ID 31 is the ID of the material of line 1)."));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Names(twins), (std::vector<std::string>{"Mine"}));
}

TEST_F(MaterialsDB, EveryDamagedUserDatabaseIsKeptUnderAFreeName)
{
    const QString path = QString::fromStdString(PathOf("user.fmd"));
    const std::string mine = Line(Mat("Mine", "Me", 31));
    // Three starts on a damaged file, the second one only partly damaged.
    const std::string starts[] = {"my notes\n", mine + "\nmore notes\n", "7b7d\n"};
    // The first free name is taken: plain ".damaged" and then a number counting from 1.
    const char* kept[] = {".damaged", ".damaged.1", ".damaged.2"};
    for (int i = 0; i < 3; ++i) {
        WriteFile(PathOf("user.fmd"), starts[i]);
        Materials db;
        const QString problem = db.ImportUserDatabase(path);
        // The two endings belong to the two kinds of message: "kept whole as" for a partly damaged
        // file, "kept as" for one with no usable record.
        EXPECT_TRUE(problem.endsWith("kept whole as " + path + kept[i] + ".") ||
                    problem.endsWith("kept as " + path + kept[i] + "."))
            << problem.toStdString();
    }
    // Checked after the last start, as a later one could have replaced what an earlier one kept.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadFile(PathOf("user.fmd") + kept[i]), starts[i]) << kept[i];
}

TEST_F(MaterialsDB, UserDatabaseThatIsNoFileIsLeftAloneAndNeverWritten)
{
    const QString path = QString::fromStdString(PathOf("user.fmd"));
    // Opening a pipe for reading can block until someone writes to it, so the kind of the path
    // must be found out without opening it.
    orvtest::FifoGuard fifo(PathOf("user.fmd"));
    ASSERT_TRUE(fifo.ok());
    Materials db;
    // Read in as the user's record, so the database has something to save when the export is
    // tried.
    Import(db, "vendor.fmd", {Line(Mat("PLA", "Q", 11))}, false);
    EXPECT_EQ(db.ImportUserDatabase(path),
              QString("The material database %1 cannot be used: It is not a file. It is left out.").arg(path));
    EXPECT_FALSE(fifo.Opened());
    EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA"}));
    // A save of the database does not replace what it could not read, and
    // says so.
    QSignalSpy prompts(&db, SIGNAL(signal_Prompt(QString, int)));
    // The object remembers that it left this path out and refuses to write there, even though it
    // has a material to save.
    db.exportMaterials(path, false);
    ASSERT_EQ(prompts.count(), 1);
    EXPECT_EQ(prompts[0][0].toString().toStdString(),
              ("Save " + path + " failed! It was left out at start as it could not be used; it is not written over.")
                  .toStdString());
    // The pipe is still there under its name: neither moved aside at the import nor replaced by
    // the save.
    EXPECT_TRUE(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    EXPECT_FALSE(fifo.Opened());
}

TEST_F(MaterialsDB, CorruptedFilesLoadWhatDecodes)
{
    const std::vector<std::string> lines = {
        Line(Mat("PLA", "Quillmar", 11, {{10102, 0.4f, 0.2f, 0}, {-1, 0.6f, 0.3f, 2}})),
        Line(Mat("ABS", "Quillmar", 12)),
        Line(Mat("TPU", "Quillmar", 13, {{10110, 0.4f, 0.1f, 1}})),
    };
    const std::string base = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";

    // A broken middle line is skipped; the others load.
    {
        std::string broken = lines[1];
        // The line is still sound hex, but its text now begins with a zero byte instead of the
        // opening brace, so decoding the record fails and not reading the line.
        broken[0] = '0';
        broken[1] = '0';
        Materials db;
        WriteFile(PathOf("c.fmd"), lines[0] + "\n" + broken + "\n" + lines[2] + "\n");
        db.importMaterials(QString::fromStdString(PathOf("c.fmd")), true);
        EXPECT_EQ(Names(db), (std::vector<std::string>{"PLA", "TPU"}));
    }

    // 300 damaged files from a fixed seed: each third one is cut off at a random length, possibly
    // to nothing, and the others get 1 to 8 random bytes.
    std::mt19937 rng(99);
    for (int iter = 0; iter < 300; ++iter) {
        std::string data = base;
        if (iter % 3 == 0) {
            data.resize(rng() % data.size());
        } else {
            const int flips = 1 + static_cast<int>(rng() % 8);
            // Any byte value may be written anywhere, line ends included, so lines can be split or
            // joined as well as spoiled.
            for (int f = 0; f < flips; ++f)
                data[rng() % data.size()] = static_cast<char>(rng() % 256);
        }
        WriteFile(PathOf("c.fmd"), data);
        Materials db;
        db.importMaterials(QString::fromStdString(PathOf("c.fmd")), true);
        // Which records survive is not foreseen; damage may lose some of the three but must not
        // add any or leave two with one ID.
        EXPECT_LE(db.MatList().size(), 3u);
        EXPECT_FALSE(db.IsHaveSameID());
        // Goes on through the selection, so that a record which decoded with odd values is also
        // read by the code behind the lists and rows.
        db.selectMaterial(db.curMatID());
        db.selectPrinter(10102);
        db.selectNozzle(0.4f);
        (void)db.availNewSet();
    }
}

}  // namespace
