// A hostile printer-connection peer on the real local socket: frames whose
// length lies or is far too large, a peer that sends a byte at a time, one
// that never answers, one that closes in the middle of a frame, and one that
// reports thousands of materials. The processor keeps handling commands,
// takes nothing from a broken frame, a new peer starts from a clean frame
// buffer, and the configuration takes no more than a printer's share.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "util/cfutility.h"
#include "printfixture.h"

namespace {

class HostilePeerTest : public PrintTest {
protected:
    QByteArray Frame(const QString& body) { return PresPack("TR", body).toUtf8(); }
};

TEST_F(HostilePeerTest, LyingAndOversizedLengthsAreSkipped)
{
    StartAll();
    auto peer = StartPeer();
    ListPrinters(*peer, "[]");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        // Far above any body the protocol carries: the head is dropped.
        {"length beyond the bound", "TR99999999999999999999 serv_print 7"},
        {"length just above the bound", "TR" + QByteArray::number(16 * 1024 * 1024 + 1) + " serv_print 7"},
        {"negative length", "TR-5 serv_print 7"},
        {"no blank after the length", "TR12serv_print 7"},
    };
    for (const Case& c : cases) {
        UiCmds().clear();
        Prompts().clear();
        peer->Raw(c.bytes + Frame("serv_setdia -4"));
        ASSERT_TRUE(PumpUntil([&] { return !UiCmds().isEmpty(); })) << c.what;
        Pump();
        // Only the well-formed frame after the lie is handled.
        EXPECT_EQ(UiCmds(), QStringList({"serv_setdia -4"})) << c.what;
        EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(7), 3), 0) << c.what;
    }
    // A length that is too short cuts the word; the rest of the body is
    // skipped up to the next frame.
    UiCmds().clear();
    peer->Raw("TR6 serv_print 7" + Frame("serv_setdia -4"));
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_setdia -4"); }));
    EXPECT_FALSE(UiCmds().contains("serv_print 7"));
    // A length that is too long swallows what follows until it is filled;
    // the frames after it are read again from their own heads.
    UiCmds().clear();
    peer->Raw("TR40 serv_print 7");
    peer->Raw(Frame("serv_setdia -4"));
    Pump();
    EXPECT_TRUE(UiCmds().isEmpty());
    peer->Raw(QByteArray(40, ' ') + Frame("serv_print 0"));
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_print 0"); }));
    Pump();
    EXPECT_FALSE(UiCmds().contains("serv_setdia -4"));
}

TEST_F(HostilePeerTest, BadRepliesWriteNothing)
{
    StartAll();
    auto peer = StartPeer();
    ListPrinters(*peer, R"([{"sn":"A1","name":"One","bLink":1}])");
    ASSERT_EQ(P->Printer()->GetPrinterList().size(), 1);
    const QByteArray bad[] = {"serv_getprinter [{\"sn\":\"B2\"", "serv_getprinter {\"sn\"", "serv_searchprinter ]]",
                              "serv_getprinter \xff\xfe"};
    for (const QByteArray& b : bad) {
        UiCmds().clear();
        peer->Raw(Frame(QString::fromUtf8(b)));
        ASSERT_TRUE(PumpUntil([&] { return !UiCmds().isEmpty(); })) << b.constData();
        // The list is empty, never a half-read one.
        EXPECT_TRUE(P->Printer()->GetPrinterList().isEmpty()) << b.constData();
    }
    UiCmds().clear();
    peer->Raw(Frame("serv_getcurprinterinfo {\"sn\":\"A1\",\"mats\":[{\"Mat ID\":5"));
    ASSERT_TRUE(PumpUntil([&] { return !UiCmds().isEmpty(); }));
    EXPECT_TRUE(P->Printer()->GetCurPrinterInfo().isEmpty());
}

TEST_F(HostilePeerTest, ASlowPeerIsHeardAndASilentOneDoesNotStopTheWindow)
{
    StartAll();
    auto peer = StartPeer();
    ListPrinters(*peer, "[]");

    // One byte per turn of the event loop; commands keep running meanwhile.
    const QByteArray frame = Frame(QString::fromUtf8("serv_setdia -4"));
    UiCmds().clear();
    for (char c : frame) {
        EXPECT_FALSE(UiCmds().contains("serv_setdia -4"));
        peer->Raw(QByteArray(1, c));
        Pump();
        P->ProcessCmd("ui ping");
    }
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_setdia -4"); }));
    EXPECT_EQ(UiCmds().count("ping"), frame.size());

    // A request the peer never answers: nothing waits for the answer.
    UiCmds().clear();
    const int before = peer->bodies.size();
    P->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(PumpUntil([&] { return peer->bodies.size() > before; }));
    P->ProcessCmd("ui still here");
    Pump();
    EXPECT_TRUE(UiCmds().contains("still here"));
}

TEST_F(HostilePeerTest, APeerThatClosesMidFrameLeavesNothingForTheNext)
{
    StartAll();
    {
        auto peer = StartPeer();
        ListPrinters(*peer, "[]");
        UiCmds().clear();
        // A large announced body, a part of it, then the peer goes away.
        peer->Raw("TR1000000 serv_print 7" + QByteArray(5000, 'x'));
        Pump();
        peer->client->abort();
        peer->server.close();
        ASSERT_TRUE(PumpUntil([&] { return !P->Printer()->IsToveLaunched(); }));
        EXPECT_TRUE(UiCmds().isEmpty());
    }
    // Without a peer the list is empty and the application is asked for.
    UiCmds().clear();
    P->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_getprinter"); }));
    EXPECT_TRUE(P->Printer()->GetPrinterList().isEmpty());

    // The next peer's first frame is read from its own first byte.
    auto next = StartPeer();
    ListPrinters(*next, R"([{"sn":"C3","name":"Three","bLink":0}])");
    ASSERT_EQ(P->Printer()->GetPrinterList().size(), 1);
    EXPECT_EQ(P->Printer()->GetPrinterList()[0].toMap().value("sn").toString(), "C3");
}

TEST_F(HostilePeerTest, ThousandsOfMaterialsAddOnlyTheSharesOfPrinters)
{
    StartAll();
    auto peer = StartPeer();
    ListPrinters(*peer, R"([{"sn":"A1","name":"One","bLink":0}])");
    const QString conf = userData + "/default.conf";
    pc->saveGeneralConfig();
    const qint64 before = QFileInfo(conf).size();
    ASSERT_GT(before, 0);
    const int listed = pc->getMatList().size();

    // The longest names a list keeps, in characters that take three bytes
    // each in the file, with line breaks among them.
    auto report = [&](const QString& sn, int first, int n) {
        QJsonArray mats;
        for (int id = first; id < first + n; ++id)
            mats.append(QJsonObject{{"Mat ID", id},
                                    {"Mat Name", QString::number(id) + "\n" + QString(300, QChar(0x4E2D))},
                                    {"Mat Temp", 215},
                                    {"Shrink X", 0.1}});
        UiCmds().clear();
        const QJsonDocument info(QJsonObject{{"sn", sn}, {"mats", mats}});
        peer->Reply("serv_getcurprinterinfo " + QString::fromUtf8(info.toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(PumpUntil([&] { return UiCmds().contains("serv_getcurprinterinfo 0"); }));
        Pump();
    };
    report("A1", 500000, 4000);
    EXPECT_EQ(pc->getMatList().size(), listed + PrinterMaterialBook::kPerPrinter);
    // More printers, each with its own thousands.
    for (int p = 0; p < 4; ++p) report("P" + QString::number(p), 600000 + 10000 * p, 4000);
    EXPECT_EQ(pc->getMatList().size(), listed + PrinterMaterialBook::kInAll);
    const QVariantMap last = pc->getMatList().last().toMap();
    EXPECT_EQ(last["Mat ID"].toInt(), 600000 + 10000 * 3 + PrinterMaterialBook::kPerPrinter - 1);
    EXPECT_EQ(last["Mat Temp"].toInt(), 215);
    EXPECT_EQ(last["Mat Name"].toString().size(), PrinterMaterialBook::kNameChars);

    // The saved configuration and the book stay small whatever was sent.
    pc->saveGeneralConfig();
    const qint64 grown = QFileInfo(conf).size() - before;
    std::fprintf(stderr, "the configuration file grew by %lld bytes, the book holds %lld bytes\n", grown,
                 QFileInfo(pc->PrinterMaterialsPath()).size());
    EXPECT_LE(grown, 160 * 1024);
    EXPECT_LE(QFileInfo(pc->PrinterMaterialsPath()).size(), 64 * 1024);
}

// The book of the materials printers added is read at the first printer
// frame. A FIFO under its name is never opened (the open would hold the
// window until some other process wrote to it): the frame's materials are
// listed as with no book.
TEST_F(HostilePeerTest, APrinterMaterialsBookThatIsAFifoHoldsNothingUp)
{
    StartAll();
    auto peer = StartPeer();
    ListPrinters(*peer, R"([{"sn":"A1","name":"One","bLink":0}])");
    const QString book = pc->PrinterMaterialsPath();
    QFile::remove(book);
    ASSERT_EQ(::mkfifo(QFile::encodeName(book).constData(), 0600), 0);
    // Whoever opens the FIFO to read it is let go at once, and noted.
    std::atomic<bool> done{false}, opened{false};
    std::thread guard([&] {
        while (!done) {
            const int fd = ::open(QFile::encodeName(book).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                // The book written after the frame replaces the FIFO with a
                // file: only a FIFO opened for reading counts.
                struct stat st;
                if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int listed = pc->getMatList().size();
    UiCmds().clear();
    peer->Reply(R"(serv_getcurprinterinfo {"sn":"A1","mats":[{"Mat ID":987001,"Mat Name":"FifoPLA"}]})");
    const bool handled = PumpUntil([&] { return UiCmds().contains("serv_getcurprinterinfo 0"); });
    Pump();
    done = true;
    guard.join();
    ASSERT_TRUE(handled);
    EXPECT_FALSE(opened) << "the book's FIFO was opened";
    ASSERT_EQ(pc->getMatList().size(), listed + 1);
    EXPECT_EQ(pc->getMatList().last().toMap()["Mat Name"].toString(), "FifoPLA");
}

}  // namespace
