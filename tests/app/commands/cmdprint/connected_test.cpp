// What the parameter model shows while a printer is connected through the
// printer-connection application.
#include "printfixture.h"

namespace {

class ConnectedTest : public PrintTest {
protected:
    // Returns the first entry whose "key" matches, or an empty map. A missing key therefore reads
    // as not read-only, which is why the first loop asserts that the entry exists before checking
    // the flag.
    static QVariantMap Find(const QVariantList& list, const QString& key)
    {
        for (const QVariant& v : list)
            if (v.toMap()["key"].toString() == key) return v.toMap();
        return QVariantMap();
    }
};

TEST_F(ConnectedTest, HeaderAndReadOnlyItemsFollowTheCurrentPrinter)
{
    StartAll();
    const QStringList fixed = {"Model Name", "Extruder 1", "Extruder 2", "Extruder 3"};
    // The same four items are checked before a printer is chosen and after, so the change can be
    // put down to the current printer.
    pc->setCurConfig(-1, -1);
    QVariantList list = pc->getParamList(0, "", 1000, false);
    for (const QString& key : fixed) {
        ASSERT_FALSE(Find(list, key).isEmpty()) << key.toStdString();
        EXPECT_FALSE(Find(list, key)["bReadOnly"].toBool()) << key.toStdString();
    }

    auto peer = StartPeer();
    ListPrinters(*peer, R"([{"sn":"A1","name":"Shop","bLink":1,"typeConnect":2},)"
                        R"({"sn":"B2","name":"Lab","bLink":1,"typeConnect":1}])");
    pc->setCurPrinter("B2");
    ASSERT_EQ(pc->GetCurPrinterSN(), "B2");

    const QVariantMap first = pc->getAllHeaderParamList(1, 1)[0].toMap();
    // nValue is an index into stringList, and entry 1 is B2. The size check guards that access.
    EXPECT_EQ(first["nValue"].toInt(), 1);
    const QVariantList opts = first["stringList"].toList();
    ASSERT_GE(opts.size(), 3);
    EXPECT_EQ(opts[1].toMap()["sn"].toString(), "B2");
    EXPECT_EQ(opts.last().toMap()["txt"].toString(), "Printer Manage");

    // Fetched again, because the earlier list holds the values from before the printer was set.
    list = pc->getParamList(0, "", 1000, false);
    for (const QString& key : fixed) EXPECT_TRUE(Find(list, key)["bReadOnly"].toBool()) << key.toStdString();
}

}  // namespace
