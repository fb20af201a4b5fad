// A print job in the real view: with G-code output, every file that the
// message to the printer-connection application names already holds the
// thumbnail the renderer drew of its print task.
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>

#include "printfixture.h"
#include "commands/CmdProcessor.h"
#include "glharness.h"
#include "printeraccess.h"
#include "settings/paramcontrol.h"

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms = 30000)
{
    return glh::WaitFor(done, ms);
}

// The Base64 text of the thumbnail a print file holds after its marker line
// ("; THUMBNAIL_BLOCK_START" with begin and end lines, or ";<Image>" with
// bare lines); empty without one.
QByteArray ThumbnailOf(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    QByteArray b64;
    for (int i = 0; i + 1 < lines.size() && i < 500; ++i) {
        if (lines[i].contains("THUMBNAIL_BLOCK_START")) {
            if (!lines[i + 1].startsWith("; thumbnail begin ")) return QByteArray();
            for (int k = i + 2; k < lines.size() && lines[k] != "; thumbnail end"; ++k) b64 += lines[k].mid(2);
            return b64;
        }
        if (lines[i].contains("<Image>")) {
            for (int k = i + 1; k < lines.size() && lines[k].startsWith(';') && !lines[k].contains("</Image>"); ++k)
                b64 += lines[k].mid(1);
            return b64;
        }
    }
    return b64;
}

}  // namespace

TEST(ThumbJob, GCodeFilesOfAJobHoldTheirThumbnailsWhenTheMessageGoesOut)
{
    QTemporaryDir run;
    ::chmod(run.path().toUtf8().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", run.path().toUtf8());

    glh::Harness& h = glh::Get();
    ASSERT_TRUE(h.window);
    CDataRender* r = h.Render();
    CDataDoc* doc = h.Doc();
    CmdProcessor* P = h.hub->CurProcessor();
    ParamControl* pc = ParamControl::Instance();
    QTemporaryDir task;
    pc->m_Dirs["Temp_Task"] = task.path();
    pc->CfgManager().GetGeneralConfig().SetItemIntValue("Output GCode", 1);
    P->m_nBuildPauseMs = 0;
    // Only the completion of the thumbnails can release the job in time.
    PrinterClientTestAccess::ThumbWaitMs(*P->Printer()) = 600000;
    PrinterClientTestAccess::ThumbCapMs(*P->Printer()) = 600000;
    // The pictures the saves ask of the renderer: a 480 x 480 picture of
    // the entity on a transparent background each.
    QStringList asked;
    std::vector<std::pair<QString, int>> written;
    QObject::connect(
        r, &CDataRender::signal_ThumbnailDone, h.window,
        [&](QString path, int result) { written.emplace_back(path, result); }, Qt::QueuedConnection);
    QObject::connect(r, &CDataRender::signal_PictureAsked, h.window, [&](QString path) { asked << path; });

    TovePeer peer(run.path() + "/ToveLocalServer");
    ASSERT_TRUE(peer.listening);
    QStringList withoutBlock;
    int named = 0;
    peer.onBody = [&](const QString& body) {
        if (!body.startsWith("serv_print ")) return;
        const QStringList files = body.mid(11).split(";;");
        for (int i = 0; i + 1 < files.size(); ++i) {
            ++named;
            if (ThumbnailOf(orvtest::ReadBytes(files[i])).isEmpty()) withoutBlock << files[i];
        }
    };
    P->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(PumpUntil([&] { return peer.client != nullptr; }));
    peer.Reply(R"(serv_getprinter [{"sn":"ABC123","name":"One","bLink":0}])");
    glh::Harness::Pump();
    pc->setCurPrinter("ABC123");

    // Two cubes sliced into print tasks by a saving build.
    QTemporaryDir models;
    std::vector<int> tasks;
    for (const char* name : {"a", "b"}) {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(12, 12, 12));
        const QString path = models.path() + "/" + name + ".stl";
        ASSERT_EQ(m.SaveSTL(path.toStdString()), 0);
        ASSERT_EQ(doc->LoadModel(path), 0);
        const int mesh = doc->m_Meshes.back().first.m_nEntityID;
        glh::Harness::Pump();
        ASSERT_EQ(doc->AutoPlace({mesh}, 0), 0);
        glh::Harness::Pump();
        ASSERT_EQ(doc->BuildPath(ALGVER_2, {mesh}, true), 0);
        glh::Harness::Pump();
        tasks.push_back(doc->m_ProcessedList.back().second);
        doc->DelEntity(mesh);
        glh::Harness::Pump();
    }
    ASSERT_TRUE(PumpUntil([&] { return r->GetShaderDataByID(tasks[0]) && r->GetShaderDataByID(tasks[1]); }));

    doc->m_ProcessedList = {{tasks[0], tasks[0]}, {tasks[1], tasks[1]}};
    P->ProcessCmd("tove_print 2");
    ASSERT_TRUE(PumpUntil([&] { return !peer.bodies.filter(QRegularExpression("^serv_print ")).isEmpty(); }));
    EXPECT_EQ(named, 2);
    EXPECT_EQ(asked.size(), 4) << asked.join(" | ").toStdString();
    for (const auto& w : written) EXPECT_EQ(w.second, 0) << w.first.toStdString();
    EXPECT_TRUE(withoutBlock.isEmpty()) << withoutBlock.join(", ").toStdString();
    h.Grab("thumbjob_window");

    // The picture of the first file, for a look.
    const QString body = peer.bodies.filter(QRegularExpression("^serv_print ")).first();
    const QByteArray text = orvtest::ReadBytes(body.mid(11).split(";;").first());
    const QByteArray b64 = ThumbnailOf(text);
    QImage img;
    ASSERT_TRUE(img.loadFromData(QByteArray::fromBase64(b64), "PNG"));
    EXPECT_EQ(img.size(), QSize(480, 480));
    EXPECT_TRUE(img.save(glh::ShotsDir() + "/thumbjob_thumbnail.png"));
    EXPECT_EQ(qAlpha(img.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(img.pixel(240, 240)), 255);
    h.ClearScene();
}
