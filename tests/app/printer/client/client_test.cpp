// The printer-connection client against a stand-in application on a
// private local socket: the bytes it sends, the replies it handles, framing,
// refusal of peers that are not ours, and the launcher without a peer.
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextCodec>
#include <QThread>

#include <clocale>
#include <iterator>
#include <set>
#include <cstdio>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "printer/PrinterClient.h"
#include "util/TLanguage.h"
#include "idcases.h"
#include "printeraccess.h"
#include "printfixture.h"
#include "settings/paramcheck.h"

namespace {

class ClientTest : public PrintTest {
protected:
    bool HasUi(const QString& c) { return UiCmds().contains(c); }
};

TEST_F(ClientTest, BytesAtThePeerInTheCLocale)
{
    std::setlocale(LC_ALL, "C");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    StartAll();
    auto peer = StartPeer();

    // No printer is current: the serial number is empty.
    P->ProcessCmd("serv_searchprinter");
    P->ProcessCmd("serv_getprinter");
    P->ProcessCmd("print");
    const QByteArray expected = "TR21 serv_searchprinter   TR18 serv_getprinter   TR13 serv_popup   ";
    ASSERT_TRUE(PumpUntil([&] { return peer->bytes.size() >= expected.size(); }));
    EXPECT_EQ(peer->bytes, expected);
    EXPECT_TRUE(starts->isEmpty());

    peer->Reply(R"(serv_getprinter [{"sn":"ABC123","name":"One","bLink":0,"typeConnect":2}])");
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_getprinter 0"); }));
    pc->setCurPrinter("ABC123");
    ASSERT_EQ(pc->GetCurPrinterSN(), "ABC123");

    const QVariantMap e1 = pc->getCurrentMaterialInfo("E1 Mat");
    ASSERT_TRUE(e1.contains("Mat ID"));
    const int id2 = pc->getCurrentMaterialInfo("E2 Mat").value("Mat ID").toInt();
    const int other = id2 == 13 ? 14 : 13;
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(e1)).toJson(QJsonDocument::Compact));
    peer->bodies.clear();
    peer->bytes.clear();
    P->ProcessCmd(QString("serv_setmat 0 %1").arg(e1.value("Mat ID").toInt()));
    P->ProcessCmd(QString("serv_setmat 1 %1").arg(other));
    P->ProcessCmd(QString::fromUtf8("serv_setdia \xc3\xa9"));
    ASSERT_TRUE(PumpUntil([&] { return peer->bodies.size() >= 3; }));
    EXPECT_EQ(peer->bodies[0], "serv_setmat 0 " + json + " ABC123");
    EXPECT_EQ(peer->bodies[1], QString("serv_setmat 1 %1 ABC123").arg(other));
    // "é" counts as one character and travels as two bytes.
    EXPECT_TRUE(peer->bytes.endsWith("TR20 serv_setdia \xc3\xa9 ABC123")) << peer->bytes.toStdString();
}

TEST_F(ClientTest, RepliesOnTheGuiThread)
{
    StartAll();
    auto peer = StartPeer();
    std::vector<QThread*> threads;
    QObject::connect(hub, &CUIBinder::signal_uiCmd, [&](QString) { threads.push_back(QThread::currentThread()); });
    ListPrinters(*peer, R"([{"sn":"ABC123","name":"One","bLink":0},{"sn":"XYZ","bLink":0}])");
    EXPECT_EQ(P->Printer()->GetPrinterList().size(), 2);

    // A connection made: the printer becomes current and its record is asked for.
    peer->bodies.clear();
    peer->Reply("serv_contnetdev 0 ABC123");
    ASSERT_TRUE(PumpUntil([&] { return HasUi("serv_contnetdev 0"); }));
    EXPECT_EQ(P->Printer()->GetCurPrinterInfo().value("sn").toString(), "ABC123");
    EXPECT_EQ(pc->GetCurPrinterSN(), "ABC123");
    ASSERT_TRUE(PumpUntil([&] { return peer->bodies.contains("serv_getcurprinterinfo   ABC123"); }));

    Prompts().clear();
    peer->Reply("serv_contnetdev 3 ABC123");
    ASSERT_TRUE(PumpUntil([&] { return HasUi("serv_contnetdev 3"); }));
    EXPECT_EQ(CountPrompt("Can't connect to printer, time out", 3), 1);

    peer->Reply("serv_getprinter -5");
    ASSERT_TRUE(PumpUntil([&] { return HasUi("serv_getprinter -5"); }));
    EXPECT_TRUE(P->Printer()->GetPrinterList().isEmpty());
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-5), 3), 1);

    // The current printer linked in a new list: its record is asked for.
    peer->bodies.clear();
    UiCmds().clear();
    peer->Reply(R"(serv_getprinter [{"sn":"ABC123","bLink":1}])");
    ASSERT_TRUE(PumpUntil([&] { return HasUi("serv_getprinter 0"); }));
    ASSERT_TRUE(PumpUntil([&] { return peer->bodies.contains("serv_getcurprinterinfo   ABC123"); }));

    Prompts().clear();
    peer->Reply("serv_print 0");
    ASSERT_TRUE(PumpUntil([&] { return HasUi("serv_print 0"); }));
    EXPECT_TRUE(Prompts().empty());

    // The printer's own materials join the material list.
    auto hasMat = [&](int id) {
        for (const QVariant& v : pc->getMatList())
            if (v.toMap().value("Mat ID").toInt() == id) return true;
        return false;
    };
    ASSERT_FALSE(hasMat(987654));
    const int mats = pc->getMatList().size();
    peer->Reply(R"(serv_getcurprinterinfo {"sn":"ABC123","typeID":1,"nozzleNumber":1,)"
                R"("mats":[5,{"Mat Name":"NoID"},{"Mat ID":"7","Mat Name":"TextID"},{"Mat ID":987653},)"
                R"({"Mat ID":987654,"Mat Name":"PeerPLA"}]})");
    ASSERT_TRUE(PumpUntil([&] { return HasUi("serv_getcurprinterinfo 0"); }));
    Pump();
    EXPECT_EQ(P->Printer()->GetCurPrinterInfo().value("typeID").toInt(), 1);
    EXPECT_TRUE(hasMat(987654));
    // Damaged material records are left out.
    EXPECT_EQ(pc->getMatList().size(), mats + 1);

    for (QThread* t : threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

// The settings the client reaches, recorded.
class PortRecorder : public PrinterSettingsPort {
public:
    QString sn;
    QStringList calls;
    QVariantMap material;
    QString tove;
    QString CurPrinterSN() override { return sn; }
    void PrinterConnected(const QString& s) override { calls << "connected " + s; }
    void PrinterMaterials(const QString&, const QVariantList& mats) override
    {
        calls << QString("materials %1").arg(mats.size());
    }
    QVariantMap MaterialInfo(const QString& key) override
    {
        calls << "material " + key;
        return material;
    }
    QString TovePath() override { return tove; }
    void ForgetTovePath() override { calls << "forget"; }
};

TEST_F(ClientTest, TheClientReachesTheSettingsOnlyThroughItsPort)
{
    StartAll();
    auto peer = StartPeer();
    PortRecorder port;
    port.sn = "F1";
    port.material = QVariantMap{{"Mat ID", 7}, {"Mat Name", "P"}};
    P->Printer()->SetPrinterSettings(&port);

    // The current printer linked in the list: its record is asked for.
    ListPrinters(*peer, R"([{"sn":"F1","bLink":1},{"sn":"F2","bLink":0}])");
    EXPECT_EQ(P->Printer()->PrinterLinkState("F2"), 0);
    EXPECT_EQ(P->Printer()->PrinterLinkState("F9"), 2);
    EXPECT_EQ(P->Printer()->PrinterLinkState("undefined"), -1);
    ASSERT_TRUE(PumpUntil([&] { return peer->bodies.contains("serv_getcurprinterinfo   F1"); }));

    // Connections, materials, a material sent whole, the forgotten path.
    peer->Reply("serv_contusbdev 0 F2");
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_contusbdev 0"); }));
    peer->Reply(R"(serv_getcurprinterinfo {"sn":"F2","mats":[{"Mat ID":9,"Mat Name":"Q"},{"Mat Name":"X"}]})");
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_getcurprinterinfo 0"); }));
    peer->bodies.clear();
    P->ProcessCmd("serv_setmat 1 7");
    ASSERT_TRUE(PumpUntil([&] { return !peer->bodies.isEmpty(); }));
    EXPECT_EQ(peer->bodies[0], R"(serv_setmat 1 {"Mat ID":7,"Mat Name":"P"} F1)");
    P->ProcessCmd("tove reset");
    EXPECT_EQ(port.calls, QStringList({"connected F2", "materials 1", "material E2 Mat", "forget"}));
    // The parameter model heard nothing of it.
    EXPECT_EQ(pc->GetCurPrinterSN(), "");

    // Without a port no printer is current and the application is looked for.
    P->Printer()->SetPrinterSettings(nullptr);
    peer->bodies.clear();
    P->ProcessCmd("serv_setdia 0.4");
    ASSERT_TRUE(PumpUntil([&] { return !peer->bodies.isEmpty(); }));
    EXPECT_EQ(peer->bodies[0], "serv_setdia 0.4 ");
    peer->Reply("serv_contnetdev 0 F1");
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_contnetdev 0"); }));
    EXPECT_EQ(port.calls.size(), 4);
}

TEST_F(ClientTest, FramesSplitJoinedOrLedByGarbage)
{
    StartAll();
    auto peer = StartPeer();
    ListPrinters(*peer, "[]");
    UiCmds().clear();

    // Two frames in one write, both handled in order.
    peer->Raw(PresPack("TR", "serv_print 0").toUtf8() + PresPack("TR", "serv_setdia -4").toUtf8());
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().size() >= 2; }));
    EXPECT_EQ(UiCmds(), QStringList({"serv_print 0", "serv_setdia -4"}));

    // One frame in three pieces: cut inside the length and inside "é".
    const QByteArray whole = PresPack("TR", QString::fromUtf8("serv_getcurprinterinfo {\"sn\":\"\xc3\xa9" "1\"}")).toUtf8();
    const int cut2 = whole.indexOf("\xc3\xa9") + 1;
    UiCmds().clear();
    peer->Raw(whole.left(3));
    Pump();
    peer->Raw(whole.mid(3, cut2 - 3));
    Pump();
    EXPECT_TRUE(UiCmds().isEmpty());
    peer->Raw(whole.mid(cut2));
    ASSERT_TRUE(PumpUntil([&] { return !UiCmds().isEmpty(); }));
    Pump();
    EXPECT_EQ(UiCmds(), QStringList({"serv_getcurprinterinfo 0"}));
    EXPECT_EQ(P->Printer()->GetCurPrinterInfo().value("sn").toString(), QString::fromUtf8("\xc3\xa9" "1"));

    // Garbage before a frame is skipped.
    UiCmds().clear();
    peer->Raw("garbage\x01 12 T" + PresPack("TR", "serv_print 0").toUtf8());
    ASSERT_TRUE(PumpUntil([&] { return !UiCmds().isEmpty(); }));
    Pump();
    EXPECT_EQ(UiCmds(), QStringList({"serv_print 0"}));
}

// A printer reports materials whose IDs no slice accepts: each is named in
// the log and none joins the material list (the configuration's "Mat ID"
// list holds only IDs of the slicer's range, each once); a material with an
// ID the program gives its own materials is taken in the same report.
TEST_F(ClientTest, PrinterMaterialsWithIDsNoSliceAcceptsAreNamedAndLeftOut)
{
    StartAll();
    auto peer = StartPeer();
    ConnectShopPrinter(*peer);
    if (HasFatalFailure()) return;
    const std::vector<orvtest::IdCase> cases = orvtest::MaterialIdCases();
    QStringList records, names;
    for (const orvtest::IdCase& c : cases) {
        const QString token = QString::fromStdString(c.token);
        const QString name = QString("Mat %1").arg(token).remove('"');
        names << name;
        records << QString(R"({"Mat ID":%1,"Mat Name":"%2","Mat Temp":210})").arg(token, name);
    }
    const QVariantList before = pc->getMatList();
    std::string out;
    ASSERT_TRUE(ReportShopMaterials(*peer, records, out));

    const QVariantList after = pc->getMatList();
    auto listed = [&](const QString& name) {
        for (const QVariant& v : after)
            if (v.toMap().value("Mat Name").toString() == name) return true;
        return false;
    };
    int taken = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const orvtest::IdCase& c = cases[i];
        SCOPED_TRACE(c.token);
        const std::string line = "SetCurPrinterInfo() Error: the printer's material \"" + names[int(i)].toStdString() +
                                 "\" is left out: " + c.why + "\n";
        EXPECT_EQ(listed(names[int(i)]), c.why.empty());
        if (c.why.empty())
            ++taken;
        else
            EXPECT_NE(out.find(line), std::string::npos) << out;
    }
    EXPECT_EQ(after.size(), before.size() + taken);
    // The configuration's list: every ID in the range, none twice.
    const ParamItem* ids = static_cast<const ParamTree&>(pc->CfgManager().GetGeneralConfig()).GetItem("Mat ID");
    ASSERT_NE(ids, nullptr);
    std::set<int> seen;
    for (int id : ids->nValues) {
        EXPECT_GE(id, 1);
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    EXPECT_TRUE(seen.count(50286593));
}

// Every value of a printer's material record is checked when the record
// arrives: a value outside the range of its setting (or no number, or no
// whole number for an integer one) leaves the record out, named in the log;
// a value the record lacks is the shipped material's. A record the
// material list takes holds only values a slice accepts.
TEST_F(ClientTest, PrinterMaterialValuesAreCheckedWholeAndMissingOnesAreTheShippedOnes)
{
    StartAll();
    auto peer = StartPeer();
    ConnectShopPrinter(*peer);
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        const char* values;   // beside ID and name
        const char* why;      // empty: taken
    };
    const Case cases[] = {
        {"Dense0", R"("Mat Density":0)", R"(its "Mat Density" 0 is outside the range 0.1 to 20)"},
        {"Negative", R"("Mat Density":-5)", R"(its "Mat Density" -5 is outside the range 0.1 to 20)"},
        {"Fast", R"("Mat Speed Ratio":1e308)", R"(its "Mat Speed Ratio" 1e+308 is outside the range 0.1 to 3)"},
        {"Still", R"("Mat Speed Ratio":0)", R"(its "Mat Speed Ratio" 0 is outside the range 0.1 to 3)"},
        {"Hot", R"("Mat Temp":501)", R"(its "Mat Temp" 501 is outside the range 0 to 500)"},
        {"Half", R"("Mat Temp":210.5)", R"(its "Mat Temp" 210.5 is not a whole number)"},
        {"Bed", R"("Platform Temp":"hot")", R"(its "Platform Temp" "hot" is not a number)"},
        {"Void", R"("Mat Density":null)", R"(its "Mat Density" null is not a number)"},
        {"Shrunk", R"("Shrink Z":-10.5)", R"(its "Shrink Z" -10.5 is outside the range -10 to 10)"},
        {"Bare", "", ""},
        {"Edges", R"("Mat Temp":0,"Platform Temp":150,"Shrink X":-10,"Mat Density":20,"Mat Speed Ratio":0.1)", ""},
    };
    QStringList records;
    int id = 50286600;
    for (const Case& c : cases) {
        const QString values = *c.values ? QString(",") + c.values : QString();
        records << QString(R"({"Mat ID":%1,"Mat Name":"%2"%3})").arg(++id).arg(c.name, values);
    }
    const QVariantList before = pc->getMatList();
    std::string out;
    ASSERT_TRUE(ReportShopMaterials(*peer, records, out));

    const QVariantList after = pc->getMatList();
    auto entry = [](const QVariantList& list, const QString& name) {
        for (const QVariant& v : list)
            if (v.toMap().value("Mat Name").toString() == name) return v.toMap();
        return QVariantMap();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool listed = !entry(after, c.name).isEmpty();
        EXPECT_EQ(listed, !*c.why);
        if (*c.why)
            EXPECT_NE(out.find(std::string("SetCurPrinterInfo() Error: the printer's material \"") + c.name +
                               "\" is left out: " + c.why + "\n"),
                      std::string::npos)
                << out;
    }
    EXPECT_EQ(after.size(), before.size() + 2);
    // The record with an ID and a name alone: the shipped material's values.
    const QVariantMap bare = entry(after, "Bare"), abs = entry(before, "ABS");
    ASSERT_FALSE(abs.isEmpty());
    for (const char* key : {"Mat Temp", "Platform Temp", "Shrink X", "Shrink Y", "Shrink Z", "Mat Density",
                            "Mat Speed Ratio"})
        EXPECT_EQ(bare.value(key), abs.value(key)) << key;
    EXPECT_EQ(bare.value("Mat ID").toInt(), 50286610);
    const QVariantMap edges = entry(after, "Edges");
    EXPECT_EQ(edges.value("Mat Temp").toInt(), 0);
    EXPECT_EQ(edges.value("Mat Density").toDouble(), 20);
    EXPECT_EQ(edges.value("Shrink Y"), abs.value("Shrink Y"));
    // What the list took passes the check of a build.
    ParamTree cfg = pc->CfgManager().GetGeneralConfig();
    ParamItem* names = cfg.GetItem("Mat Name");
    ASSERT_NE(names, nullptr);
    for (size_t i = 0; i < names->strValues.size(); ++i) {
        names->nValues[0] = int(i);
        std::vector<std::string> lines;
        EXPECT_EQ(CheckSettings(cfg, &lines), 0) << names->strValues[i] << ": " << SettingsLinesText(lines);
    }
}

TEST_F(ClientTest, DamagedRepliesNeverCrash)
{
    StartAll();
    auto peer = StartPeer();
    ListPrinters(*peer, "[]");
    const QList<QByteArray> bodies = {
        R"(serv_getprinter [{"sn":"A1","name":"One","bLink":1,"typeConnect":2}])",
        "serv_contnetdev 0 A1",
        R"(serv_getcurprinterinfo {"sn":"A1","nozzleNumber":2,"mats":[{"Mat ID":5,"Mat Name":"x"}]})",
        "serv_print 0",
        "serv_setmat -3",
        R"(serv_searchprinter [{"sn":"B2"}])",
    };
    QRandomGenerator rng(34);
    UiCmds().clear();
    int sent = 0;
    for (int i = 0; i < 300; ++i) {
        QByteArray b = bodies[i % bodies.size()];
        if (i % 2 == 0) {
            b.truncate(int(rng.bounded(quint32(b.size()))));
        } else {
            const int flips = 1 + int(rng.bounded(4));
            for (int k = 0; k < flips; ++k) b[int(rng.bounded(quint32(b.size())))] = char(rng.bounded(256));
        }
        QByteArray frame = "TR" + QByteArray::number(QString::fromUtf8(b).size()) + " " + b;
        if (i % 10 == 9) frame[int(rng.bounded(quint32(frame.size())))] = char(rng.bounded(256));
        peer->Raw(frame);
        ++sent;
        Pump();
    }
    // Let every handled reply end (some ask the peer for more).
    for (int i = 0; i < 20; ++i) Pump();
    EXPECT_LE(UiCmds().size(), sent);
    EXPECT_GT(UiCmds().size(), 50);
    for (const QString& c : UiCmds()) {
        const int blank = c.lastIndexOf(' ');
        ASSERT_GT(blank, 0) << c.toStdString();
        bool ok = false;
        c.mid(blank + 1).toInt(&ok);
        EXPECT_TRUE(ok) << c.toStdString();
        EXPECT_FALSE(c.left(blank).contains(' ')) << c.toStdString();
    }
}

TEST_F(ClientTest, PeersThatAreNotOursGetNothing)
{
    StartAll();
    auto peer = StartPeer();
    const QString notRunning = LangTrans::Instance()->Trans_Code(-8000);

    // A server of another user.
    PrinterClientTestAccess::TovePeerUid(*P->Printer()) = PrinterClient::OwnUid() + 1;
    P->ProcessCmd("serv_setdia 0.4");
    EXPECT_FALSE(P->Printer()->IsToveLaunched());
    for (int i = 0; i < 20; ++i) Pump();
    EXPECT_EQ(peer->bytes.size(), 0);
    EXPECT_EQ(CountPrompt(notRunning, 3), 1);

    // A runtime folder open to others.
    PrinterClientTestAccess::TovePeerUid(*P->Printer()) = PrinterClient::OwnUid();
    ASSERT_EQ(::chmod(runDir.toUtf8().constData(), 0777), 0);
    P->ProcessCmd("serv_setdia 0.4");
    for (int i = 0; i < 20; ++i) Pump();
    EXPECT_EQ(peer->bytes.size(), 0);
    EXPECT_EQ(CountPrompt(notRunning, 3), 2);

    // The same peer in a private folder is reached.
    ASSERT_EQ(::chmod(runDir.toUtf8().constData(), 0700), 0);
    P->ProcessCmd("serv_setdia 0.4");
    ASSERT_TRUE(PumpUntil([&] { return peer->bodies.contains("serv_setdia 0.4 "); }));
}

TEST_F(ClientTest, PasswordReachesOnlyThePeer)
{
    StartAll();
    auto peer = StartPeer();
    const QString out = folders.path() + "/stdout.txt";
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int fd = ::open(out.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 1);

    P->ProcessCmd("serv_contnetdev ABC123 s3cret");
    const bool got = PumpUntil([&] { return !peer->bodies.isEmpty(); });
    peer->Reply("serv_contnetdev 3 ABC123");
    PumpUntil([&] { return UiCmds().contains("serv_contnetdev 3"); });

    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(fd);
    ASSERT_TRUE(got);
    EXPECT_EQ(peer->bodies, QStringList({"serv_contnetdev ABC123 s3cret "}));
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].ms, 10000);
    EXPECT_TRUE(waits[0].idle);
    EXPECT_FALSE(waits[0].progress);
    EXPECT_EQ(waits[0].prompt, "Waiting for printer connection");
    EXPECT_EQ(waits[0].stop, "");
    for (const auto& p : Prompts()) EXPECT_FALSE(p.first.contains("s3cret"));
    for (const QString& c : UiCmds()) EXPECT_FALSE(c.contains("s3cret"));
    EXPECT_FALSE(orvtest::ReadBytes(out).contains("s3cret"));
    const QDir logs(QDir::current().filePath("dllog"));
    for (const QFileInfo& f : logs.entryInfoList(QDir::Files))
        EXPECT_FALSE(orvtest::ReadBytes(f.absoluteFilePath()).contains("s3cret")) << f.fileName().toStdString();
}

TEST_F(ClientTest, WithoutThePeerTheLauncherRuns)
{
    StartAll();
    P->ProcessCmd("serv_setdia 0.4");
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-8000), 3), 1);
    EXPECT_FALSE(P->Printer()->IsToveLaunched());

    PrinterClientTestAccess::PrinterList(*P->Printer()) = QVariantList{QVariantMap{{"sn", "A"}}};
    P->ProcessCmd("serv_getprinter");
    EXPECT_TRUE(P->Printer()->GetPrinterList().isEmpty());
    EXPECT_TRUE(UiCmds().contains("serv_getprinter"));
    EXPECT_EQ(opens, QStringList({"Tove app(*.app)|toveapp"}));

    PrinterClientTestAccess::PrinterList(*P->Printer()) = QVariantList{QVariantMap{{"sn", "A"}}};
    opens.clear();
    P->ProcessCmd("serv_searchprinter");
    EXPECT_TRUE(P->Printer()->GetPrinterList().isEmpty());
    EXPECT_TRUE(UiCmds().contains("serv_searchprinter"));
    EXPECT_TRUE(opens.isEmpty());

    pc->m_Dirs["Tove"] = folders.path() + "/old";
    P->ProcessCmd("tove reset");
    EXPECT_EQ(pc->GetDir("Tove"), "");
    EXPECT_TRUE(UiCmds().contains("tove reset"));
    Prompts().clear();
    P->ProcessCmd("print");
    EXPECT_EQ(CountPrompt("Select tove application manually", 0), 1);
    EXPECT_EQ(opens, QStringList({"Tove app(*.app)|toveapp"}));

    // A stored file that cannot be run counts as missing.
    const QString app = folders.path() + "/tove app";
    ASSERT_TRUE(orvtest::WriteBytes(app, "#!/bin/sh\nexit 0\n"));
    pc->m_Dirs["Tove"] = app;
    opens.clear();
    P->ProcessCmd("print");
    EXPECT_EQ(opens.size(), 1);
    EXPECT_TRUE(starts->isEmpty());

    // An executable is started once, alone, the words of the command left out.
    ASSERT_TRUE(QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    opens.clear();
    Prompts().clear();
    P->ProcessCmd("print --evil; rm -rf x");
    EXPECT_TRUE(opens.isEmpty());
    EXPECT_EQ(*starts, QStringList({app + "|"}));
    EXPECT_EQ(CountPrompt("\"" + app + "\"", 0), 1);
}

}  // namespace

namespace {

TEST_F(ClientTest, RuntimeFolderMustBePrivate)
{
    StartAll();
    EXPECT_EQ(P->Printer()->ToveServerPath(), runDir + "/ToveLocalServer");

    // Without a session runtime folder: a private folder in the cache.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/orv-tove";
    EXPECT_EQ(P->Printer()->ToveServerPath(), cache + "/ToveLocalServer");
    struct stat st;
    ASSERT_EQ(::stat(cache.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::chmod(cache.toUtf8().constData(), 0755), 0);
    EXPECT_EQ(P->Printer()->ToveServerPath(), "");

    // A runtime "folder" that is a file, and a server name that is a path.
    const QString file = folders.path() + "/plain";
    ASSERT_TRUE(orvtest::WriteBytes(file, "x"));
    qputenv("XDG_RUNTIME_DIR", file.toUtf8());
    EXPECT_EQ(P->Printer()->ToveServerPath(), "");
    qputenv("XDG_RUNTIME_DIR", runDir.toUtf8());
    PrinterClientTestAccess::ToveServer(*P->Printer()) = "../ToveLocalServer";
    EXPECT_EQ(P->Printer()->ToveServerPath(), "");
    EXPECT_FALSE(P->Printer()->IsToveLaunched());
}

TEST_F(ClientTest, TheHubRelaysTheClientsLinesFromAnyThread)
{
    StartAll();
    PrinterClient* client = hub->Printer();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(P->Printer(), client);

    // Prompts, UI commands and waits go to the hub, the program chooser to
    // the processor's signal for the window; every relay direct.
    std::vector<CUIBinder::ConnectionRecord> relays;
    for (const CUIBinder::ConnectionRecord& r : hub->Relays())
        if (r.table == 'P') relays.push_back(r);
    ASSERT_EQ(relays.size(), 4u);
    for (size_t i = 0; i < relays.size(); ++i) {
        EXPECT_EQ(relays[i].sender, "PrinterClient") << i;
        EXPECT_EQ(relays[i].receiver, i < 3 ? "CUIBinder" : "CmdProcessor") << i;
        EXPECT_EQ(relays[i].type, Qt::DirectConnection) << i;
        EXPECT_TRUE(relays[i].ok) << i;
    }

    // Lines emitted on a worker reach the recorders on this (GUI) thread
    // once the event loop turns, in the order they were emitted.
    Prompts().clear();
    UiCmds().clear();
    waits.clear();
    QThread* gui = QThread::currentThread();
    QThread* seen = nullptr;
    QObject::connect(hub, &CUIBinder::signal_Prompt, QCoreApplication::instance(),
                     [&](QString, int) { seen = QThread::currentThread(); });
    std::thread worker([client] {
        emit client->signal_Prompt("printer gone", 3);
        emit client->signal_UICmd("serv_getprinter 0");
        emit client->signal_Wait(5000, true, false, "Waiting", QString());
        emit client->signal_Prompt("printer back", 0);
    });
    worker.join();
    Pump();
    ASSERT_EQ(Prompts().size(), 2u);
    EXPECT_EQ(Prompts()[0], std::make_pair(QString("printer gone"), 3));
    EXPECT_EQ(Prompts()[1], std::make_pair(QString("printer back"), 0));
    EXPECT_EQ(seen, gui);
    EXPECT_EQ(UiCmds(), QStringList({"serv_getprinter 0"}));
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].ms, 5000);
    EXPECT_TRUE(waits[0].idle);
    EXPECT_EQ(waits[0].prompt, "Waiting");
}

}  // namespace
