// Cost of a click pick and of a G-code thumbnail in a real window (run it
// under Xvfb):
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_pick_thumb [mesh.stl] [gcode MB]
//
// The model (default: the shared dragon_res2.stl) is loaded through the
// document and framed. Printed: the median and 95th percentile of the
// renderer's paint time (finished with glFinish) over 40 plain frames and
// over 40 frames that each serve a click pick on the model, and their ratio;
// then a G-code file of about 15 MB (or the size given) with its marker on
// line 3 gets a 480 x 480 thumbnail of the model: the paint time of the frame
// that draws the snapshot, the time from the request to the completion
// signal, the worker's share alone (the same write timed directly), and the
// paint times of frames drawn while thumbnails are written on another thread
// against frames drawn without.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "document/formats/ThumbnailBlock.h"
#include "benchutil.h"
#include "glwindow.h"
#include "settings/paramcontrol.h"
#include "viewbench.h"

namespace {

using viewbench::Clock;
using viewbench::Figures;
using viewbench::Ms;
using viewbench::Percentiles;

double LastPaintMs(CDataRender* r)
{
    std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
    return double(r->m_FrameStats.nPaintNs) / 1e6;
}

// A G-code text of about `bytes` bytes with the thumbnail marker on line 3.
QByteArray MakeGCode(long long bytes)
{
    QByteArray out = ";FLAVOR:Marlin\n;Generated\n; THUMBNAIL_BLOCK_START\n; THUMBNAIL_BLOCK_END\n";
    out.reserve(int(bytes + 64));
    char line[64];
    for (long long i = 0; out.size() < bytes; ++i) {
        const int n = std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f E%.5f\n", double(i % 2000) * 0.1,
                                    double(i % 1700) * 0.1, double(i) * 0.00013);
        out.append(line, n);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string model = argc > 1 ? argv[1] : bench::ModelPath("dragon_res2.stl");
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 15.0;
    if (model.empty()) {
        std::printf("model set not found; pass an STL file\n");
        return 0;
    }
    glh::Harness h;
    int exitCode = 0;
    if (!viewbench::OpenView(h, exitCode)) return exitCode;
    CDataRender* r = h.Render();
    CDataDoc* doc = h.Doc();
    ParamControl::Instance()->setShow3D(1);
    {
        bench::Stage load("load " + model);
        if (doc->LoadModel(QString::fromStdString(model)) != 0 || doc->m_Meshes.empty()) {
            std::fprintf(stderr, "loading %s failed\n", model.c_str());
            return 1;
        }
        glh::Harness::Pump();
        load.Report();
    }
    const int id = doc->m_Meshes.back().first.m_nEntityID;
    glh::WaitFor([&] { return r->GetShaderDataByID(id) != nullptr; });
    r->UnSelectAllEntity();
    QVector3D lo, hi;
    r->GetEntitiesBox(T_Mesh, lo, hi, false, true);
    r->ResetProject((hi - lo).length() * 1.6f);
    r->ResetWorld(lo, hi);
    for (int i = 0; i < 5; ++i) h.NextFrame();
    std::printf("window %dx%d, %s render loop, %d vertices\n", h.window->width(), h.window->height(),
                qgetenv("QSG_RENDER_LOOP").constData(), r->GetShaderDataByID(id)->DrawCount());

    QPointF centre;
    h.Project((lo + hi) / 2, centre);
    centre /= h.Dpr();

    // Plain frames and pick frames, interleaved so that both see the same
    // machine load.
    std::vector<double> plain, pick;
    int picked = 0;
    QObject::connect(r, &CRenderBase::signal_SelectEntity, [&](int) { ++picked; });
    for (int i = 0; i < 40; ++i) {
        h.NextFrame();
        plain.push_back(LastPaintMs(r));
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_MousePos[0] = qRound(centre.x());
            r->m_MousePos[1] = qRound(centre.y());
            r->m_nPaintMode = CDataRender::Pick_Entity;
            r->m_bSingleSelect = 0;
        }
        h.NextFrame();
        pick.push_back(LastPaintMs(r));
    }
    const Figures fp = Percentiles(plain), fk = Percentiles(pick);
    std::printf("plain frame      paint median %7.2f ms, p95 %7.2f ms\n", fp.median, fp.p95);
    std::printf("click-pick frame paint median %7.2f ms, p95 %7.2f ms | ratio %.2f | %d picks selected the model\n",
                fk.median, fk.p95, fp.median > 0 ? fk.median / fp.median : 0.0, picked);

    // The thumbnail.
    QTemporaryDir dir;
    const QString path = dir.path() + "/job.gcode";
    const QByteArray gcode = MakeGCode((long long)(megabytes * 1024 * 1024));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(gcode) != gcode.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("G-code file %.1f MB\n", double(gcode.size()) / 1024 / 1024);
    bool done = false;
    int result = -99;
    Clock::time_point doneAt;
    QObject::connect(
        r, &CDataRender::signal_ThumbnailDone, h.window,
        [&](QString, int res) {
            done = true;
            result = res;
            doneAt = Clock::now();
        },
        Qt::QueuedConnection);
    const auto t0 = Clock::now();
    r->ScreenShot(path, "PNG", 480, 480, true, {id});
    h.NextFrame();
    const double snapPaint = LastPaintMs(r);
    std::vector<double> during;
    while (!done) {
        h.NextFrame();
        if (!done) during.push_back(LastPaintMs(r));
    }
    const double total = Ms(doneAt - t0);
    const Figures fd = Percentiles(during);
    std::printf("snapshot frame paint %.2f ms (a plain frame %.2f ms)\n", snapPaint, fp.median);
    std::printf("request to completion signal %.1f ms, result %d\n", total, result);
    std::printf("%zu frames drawn while the worker wrote: paint median %.2f ms, p95 %.2f ms\n", during.size(),
                fd.median, fd.p95);

    // The worker's part alone, on this thread: a fresh copy of the file.
    QImage img(480, 480, QImage::Format_ARGB32);
    {
        const QString png = dir.path() + "/thumb.png";
        r->ScreenShot(png, "PNG", 480, 480, true, {id});
        done = false;
        glh::WaitFor([&] { return done; });
        img.load(png);
        img.save(glh::ShotsDir() + "/bench_pick_thumb_480.png");
    }
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(gcode);
    }
    bench::Stage write("thumbnail write into the G-code alone");
    const int direct = WriteSnapshotImage(path, img, "PNG");
    write.Report();
    std::printf("direct write result %d\n", direct);

    // Frames drawn while thumbnails are written one after another on
    // another thread, against plain frames of the same run.
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        const QString copy = dir.path() + "/copy.gcode";
        while (!stop) {
            QFile f(copy);
            if (!f.open(QIODevice::WriteOnly) || f.write(gcode) != gcode.size()) break;
            f.close();
            if (WriteSnapshotImage(copy, img, "PNG") == Thumb_Done) ++writes;
        }
    });
    std::vector<double> busy;
    for (int i = 0; i < 20; ++i) {
        h.NextFrame();
        busy.push_back(LastPaintMs(r));
    }
    stop = true;
    writer.join();
    std::vector<double> quiet;
    for (int i = 0; i < 20; ++i) {
        h.NextFrame();
        quiet.push_back(LastPaintMs(r));
    }
    const Figures fb = Percentiles(busy), fq = Percentiles(quiet);
    std::printf("frames while %d thumbnails were written: paint median %.2f ms, p95 %.2f ms | without: median %.2f "
                "ms, p95 %.2f ms | ratio %.2f\n",
                writes.load(), fb.median, fb.p95, fq.median, fq.p95, fq.median > 0 ? fb.median / fq.median : 0.0);
    std::printf("peak RSS %.1f MB\n", bench::PeakRssMB());
    delete h.root;
    delete h.engine;
    return 0;
}
