// The materials printers add to the general configuration's material list:
// what one printer and all printers may add, what goes again when a printer
// stops reporting it, and what stays (chosen, renamed, the program's own).
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "pcfixture.h"

namespace {

class PrinterMatsTest : public PcTest {
protected:
    // Records of materials first..first+n-1 named "<prefix><id>".
    static QVariantList Mats(int first, int n, const QString& prefix = "M")
    {
        QVariantList mats;
        for (int id = first; id < first + n; ++id)
            mats.append(QVariantMap{{"Mat ID", id}, {"Mat Name", prefix + QString::number(id)}, {"Mat Temp", 201}});
        return mats;
    }
    // IDs of the list from position `from` on.
    std::vector<int> IdsFrom(int from)
    {
        std::vector<int> ids;
        const QVariantList list = pc->getMatList();
        for (int i = from; i < list.size(); ++i) ids.push_back(list[i].toMap()["Mat ID"].toInt());
        return ids;
    }
    static std::vector<int> Range(int first, int n)
    {
        std::vector<int> ids;
        for (int id = first; id < first + n; ++id) ids.push_back(id);
        return ids;
    }
    int IndexOf(int id)
    {
        const QVariantList list = pc->getMatList();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].toMap()["Mat ID"].toInt() == id) return i;
        return -1;
    }
    const std::string key = "default";
    int shipped = 0;

    void SetUp() override
    {
        PcTest::SetUp();
        QFile::remove(pc->PrinterMaterialsPath());
        pc->PrinterMaterials() = PrinterMaterialBook();
        shipped = pc->getMatList().size();
    }
};

TEST_F(PrinterMatsTest, APrinterAddsAtMostItsShareAndTakesBackWhatItStopsReporting)
{
    const int cap = PrinterMaterialBook::kPerPrinter;
    pc->InsterPrinterMaterials(Mats(9000, cap + 8), "A1");
    EXPECT_EQ(IdsFrom(shipped), Range(9000, cap));
    EXPECT_EQ(pc->getMatList()[shipped].toMap()["Mat Temp"].toInt(), 201);

    // The next report drops some, brings one back and adds one: the list
    // follows it, the program's own materials untouched.
    QVariantList next = Mats(9000, 3) + Mats(9010, 1) + Mats(9500, 1);
    next.append(pc->getMatList()[0]);   // a shipped material it also knows
    pc->InsterPrinterMaterials(next, "A1");
    EXPECT_EQ(IdsFrom(shipped), std::vector<int>({9000, 9001, 9002, 9010, 9500}));
    EXPECT_EQ(pc->getMatList().size(), shipped + 5);
    EXPECT_EQ(pc->PrinterMaterials().Count(key), 5);

    // A report without materials says nothing of them.
    pc->InsterPrinterMaterials({}, "A1");
    EXPECT_EQ(pc->getMatList().size(), shipped + 5);
}

TEST_F(PrinterMatsTest, AllPrintersTogetherHoldAtMostTheirShareAndTheOldestGiveWay)
{
    const int cap = PrinterMaterialBook::kPerPrinter, all = PrinterMaterialBook::kInAll;
    ASSERT_EQ(all, 2 * cap);
    pc->InsterPrinterMaterials(Mats(1000, cap), "A1");
    pc->InsterPrinterMaterials(Mats(2000, cap), "B2");
    // B2 shares one of A1's: it stays while either reports it.
    pc->InsterPrinterMaterials(Mats(2000, cap - 1) + Mats(1000, 1), "B2");
    EXPECT_EQ(pc->getMatList().size(), shipped + all - 1);
    // A material of A1 is chosen for an extruder: it never gives way.
    SetInt("E2 Mat", IndexOf(1005));

    // C3 needs room: A1, heard from longest ago, gives way first.
    pc->InsterPrinterMaterials(Mats(3000, cap), "C3");
    EXPECT_EQ(pc->getMatList().size(), shipped + all);
    EXPECT_EQ(pc->PrinterMaterials().Count(key), all);
    // A1 keeps only the chosen one, and B2 gives way for what is still
    // missing, the last of its materials first.
    for (int id : {1005, 2000, 2030, 3000, 3031}) EXPECT_GE(IndexOf(id), 0) << id;
    for (int id : {1000, 1001, 1031, 2031}) EXPECT_EQ(IndexOf(id), -1) << id;
    std::string chosen;
    ASSERT_TRUE(General().GetItem("E2 Mat")->GetCurStrValue(chosen));
    EXPECT_EQ(chosen, "M1005");

    // Many printers, each with many materials: never more than the share
    // in all, and only the printers heard from last are remembered, besides
    // A1 for its chosen material.
    for (int p = 0; p < 40; ++p) pc->InsterPrinterMaterials(Mats(10000 + 100 * p, 80), "P" + QString::number(p));
    EXPECT_EQ(pc->getMatList().size(), shipped + all);
    const std::vector<QString> printers = pc->PrinterMaterials().Printers(key);
    EXPECT_LE(int(printers.size()), PrinterMaterialBook::kPrinters + 1);
    EXPECT_NE(std::find(printers.begin(), printers.end(), "A1"), printers.end());
    EXPECT_GE(IndexOf(1005), 0);
    EXPECT_EQ(IdsFrom(IndexOf(13900)), Range(13900, cap));   // the last printer's share, last
}

TEST_F(PrinterMatsTest, ChosenRenamedAndOwnMaterialsStay)
{
    pc->InsterPrinterMaterials(Mats(9000, 4), "A1");
    ASSERT_EQ(IdsFrom(shipped), Range(9000, 4));
    SetInt("E1 Mat", IndexOf(9001));
    General().GetItem("Mat Name")->strValues[size_t(IndexOf(9002))] = "Mine";
    pc->InsterPrinterMaterials(Mats(9100, 1), "A1");
    // Chosen: kept while chosen; renamed: the user's from now on.
    EXPECT_EQ(IdsFrom(shipped), std::vector<int>({9001, 9002, 9100}));
    SetInt("E1 Mat", 0);
    pc->InsterPrinterMaterials(Mats(9100, 1), "A1");
    EXPECT_EQ(IdsFrom(shipped), std::vector<int>({9002, 9100}));

    // A printer reporting the ID of a material the program ships or the
    // user made neither adds it again nor takes it away.
    const int own = pc->getMatList()[1].toMap()["Mat ID"].toInt();
    pc->InsterPrinterMaterials({QVariantMap{{"Mat ID", own}, {"Mat Name", "Theirs"}}}, "B2");
    pc->InsterPrinterMaterials(Mats(9200, 1), "B2");
    EXPECT_EQ(IndexOf(own), 1);
    EXPECT_EQ(IdsFrom(shipped), std::vector<int>({9002, 9100, 9200}));
}

// Whatever reaches the list from a printer has an ID a slice accepts: a
// report handed on with others is left out, named in the log, and the book
// read from its file keeps none either.
TEST_F(PrinterMatsTest, MaterialsWithIDsNoSliceAcceptsAreLeftOut)
{
    const QVariant ids[] = {0,       -1,           int(INT32_MIN), 2147483648.0, 4294967301.0,
                            "abc",   1.5,          QVariant(),     9223372036854775807.0};
    QVariantList mats;
    int n = 0;
    for (const QVariant& id : ids)
        mats.append(QVariantMap{{"Mat ID", id}, {"Mat Name", "Odd" + QString::number(++n)}});
    // The ends of the range are taken.
    mats.append(QVariantMap{{"Mat ID", 1}, {"Mat Name", "Low"}});
    mats.append(QVariantMap{{"Mat ID", 2147483647}, {"Mat Name", "High"}});
    testing::internal::CaptureStdout();
    pc->InsterPrinterMaterials(mats, "A1");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(IdsFrom(shipped), std::vector<int>({1, 2147483647}));
    for (int i = 1; i <= n; ++i)
        EXPECT_NE(out.find("the material \"Odd" + std::to_string(i) + "\" of printer A1 is left out"), std::string::npos)
            << i << out;
    const ParamItem* list = Item("Mat ID");
    ASSERT_NE(list, nullptr);
    for (int id : list->nValues) EXPECT_GE(id, 1);

    // A book file naming such IDs: they are none of the printer's.
    const QString path = pc->PrinterMaterialsPath();
    QJsonArray bookMats;
    for (const QVariant& id : ids) bookMats.append(QJsonObject{{"id", QJsonValue::fromVariant(id)}, {"name", "x"}});
    bookMats.append(QJsonObject{{"id", 9000}, {"name", "x"}});
    const QByteArray bytes = QJsonDocument(QJsonObject{
        {"heard", 1},
        {"configs", QJsonArray{QJsonObject{
                        {"config", "default"},
                        {"printers", QJsonArray{QJsonObject{{"sn", "B2"}, {"heard", 1}, {"mats", bookMats}}}}}}}})
                                .toJson();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    PrinterMaterialBook book;
    book.Load(path);
    EXPECT_EQ(book.Count(key), 1);
}

TEST_F(PrinterMatsTest, NamesAreCleanedAndCut)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        QString reported, kept;
    } cases[] = {
        {"  PLA\r\nblue\t ", "PLA  blue"},
        {QString(300, 'x'), QString(PrinterMaterialBook::kNameChars, 'x')},
        // A character made of two UTF-16 units is never cut in half.
        {"a" + smile.repeated(40), "a" + smile.repeated((PrinterMaterialBook::kNameChars - 1) / 2)},
        {QString("\x01\x02 \x7f"), ""},
    };
    int id = 9000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported.toStdString());
        pc->InsterPrinterMaterials({QVariantMap{{"Mat ID", ++id}, {"Mat Name", c.reported}}}, "A1");
        const int at = IndexOf(id);
        if (c.kept.isEmpty()) {
            EXPECT_EQ(at, -1);
            continue;
        }
        ASSERT_GE(at, 0);
        EXPECT_EQ(pc->getMatList()[at].toMap()["Mat Name"].toString(), c.kept);
    }
}

TEST_F(PrinterMatsTest, TheBookOutlivesTheProgram)
{
    pc->InsterPrinterMaterials(Mats(9000, 3), "A1");
    // As at the next start: the book is read again from its file.
    pc->PrinterMaterials() = PrinterMaterialBook();
    pc->PrinterMaterials().Load(pc->PrinterMaterialsPath());
    EXPECT_EQ(pc->PrinterMaterials().Count(key), 3);
    pc->InsterPrinterMaterials(Mats(9001, 1), "A1");
    EXPECT_EQ(IdsFrom(shipped), std::vector<int>({9001}));

    // A damaged or foreign file gives an empty book, and a book that holds
    // more than the bounds is read only up to them.
    const QString path = pc->PrinterMaterialsPath();
    QJsonArray printers;
    for (int p = 0; p < 40; ++p) {
        QJsonArray mats;
        for (int m = 0; m < 100; ++m) mats.append(QJsonObject{{"id", p * 100 + m}, {"name", "x"}});
        printers.append(QJsonObject{{"sn", QString::number(p)}, {"heard", p}, {"mats", mats}});
    }
    const QByteArray big = QJsonDocument(QJsonObject{
        {"heard", 40}, {"configs", QJsonArray{QJsonObject{{"config", "default"}, {"printers", printers}}}}}).toJson();
    const QByteArray huge = R"({"heard": 1e300, "configs": [{"config": "default", "printers": [)"
                            R"({"sn": "A", "heard": -1e300, "mats": [{"id": 1e12, "name": 5}]}]}]})";
    for (const QByteArray& bytes : {QByteArray("{\"configs\": [1, {\"config\": 5}"), QByteArray("[]"), huge, big}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        PrinterMaterialBook book;
        book.Load(path);
        EXPECT_LE(book.Count(key), bytes == big ? PrinterMaterialBook::kInAll : 0);
        EXPECT_LE(int(book.Printers(key).size()), PrinterMaterialBook::kPrinters);
    }
}

}  // namespace
