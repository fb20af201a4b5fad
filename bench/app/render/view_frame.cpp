// Frame times of the 3D view in a real window (run it under Xvfb):
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_view_frame [mesh.stl ...]
//
// For each model (default: the shared dragon_res3.stl and dragon_res2.stl)
// the model is loaded through the document and the view orbits it for 100
// frames; the last model is then sliced through the document and its layer
// model shown in the preview's geometry modes 0 (tubes, or lines when there
// are too many points) and 3 (lines), 100 frames each. Each pass prints the
// median and 95th percentile of the renderer's paint time (finished with
// glFinish), the vertices a frame sends, and a calibration pass over the
// same vertex arrays with one draw call each; then the time from the slice
// result to the first frame that shows it and the peak resident memory.
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QOpenGLVertexArrayObject>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "glwindow.h"
#include "settings/paramcontrol.h"
#include "viewbench.h"

namespace {

using viewbench::Clock;
using viewbench::Figures;
using viewbench::Ms;
using viewbench::Percentiles;

// Draws every uploaded record's whole array with one call, after the
// renderer's frame, and times it (finished with glFinish).
class Calibration : public QObject {
public:
    Calibration(CDataRender* r, QQuickWindow* w) : m_r(r)
    {
        connect(w, &QQuickWindow::afterRendering, this, [this] { Draw(); }, Qt::DirectConnection);
    }
    bool enabled = false;
    std::vector<double> times;
    long long vertices = 0;

private:
    void Draw()
    {
        if (!enabled) return;
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        std::lock_guard<std::recursive_mutex> lock(m_r->StateMutex());
        gl->glFinish();
        const auto t0 = Clock::now();
        const ViewState v = m_r->CurView();
        const QMatrix4x4 mvp = v.matCamera * v.matModelView;
        gl->glViewport(0, 0, v.viewSize[0], v.viewSize[1]);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glClear(GL_DEPTH_BUFFER_BIT);
        vertices = 0;
        const std::vector<QVector4D> colors(64, QVector4D(0.5f, 0.5f, 0.5f, 1));
        ShaderData* plate = m_r->GetShaderDataByID(100);
        const bool shadows = plate && !plate->IsHidden();
        for (auto& kv : m_r->m_SDataMap) {
            ShaderData* s = &kv.second;
            if (!s->vbo.isCreated() || !s->vao || !m_r->IsVisible(kv.first)) continue;
            // The frame draws a model twice: itself and its shadow.
            const int passes = IsEntity(kv.first) && s->HasType(T_Mesh) && shadows ? 2 : 1;
            for (int pass = 0; pass < passes; ++pass) {
                const bool lines = s->HasType(T_Layers) && !s->HasType(T_PathMesh);
                const int count = lines ? (s->PathHeadIdx.empty() ? 0 : s->PathHeadIdx.back()) : s->DrawCount();
                if (count <= 0) continue;
                QOpenGLShaderProgram* p = lines ? m_r->m_PathProgram : m_r->m_MeshProgram;
                p->bind();
                p->setUniformValue("projMatrix", v.matProject);
                p->setUniformValue("mvMatrix", mvp * s->TransMat);
                if (lines) {
                    p->setUniformValueArray("pathColor", colors.data(), 64);
                } else {
                    p->setUniformValue("meMatrix", s->TransMat);
                    p->setUniformValue("normalMatrix", (v.matModelView * s->TransMat).normalMatrix());
                    p->setUniformValueArray("modelColor", colors.data(), 64);
                }
                s->vao->bind();
                gl->glDrawArrays(lines ? GL_LINE_STRIP : GL_TRIANGLES, 0, count);
                s->vao->release();
                p->release();
                vertices += count;
            }
        }
        gl->glFinish();
        times.push_back(Ms(Clock::now() - t0));
        m_r->m_pWindow->resetOpenGLState();
    }
    CDataRender* m_r;
};

// 100 frames turning the view 3.6 degrees each; prints the figures.
void Orbit(glh::Harness& h, Calibration& cal, const std::string& what)
{
    CDataRender* r = h.Render();
    for (int i = 0; i < 3; ++i) h.NextFrame();
    std::vector<double> paint;
    long long vertices = 0;
    int calls = 0, uploads = 0;
    cal.times.clear();
    cal.enabled = true;
    for (int i = 0; i < 100; ++i) {
        r->RotateXY(7.2f, 0);
        h.NextFrame();
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        paint.push_back(double(r->m_FrameStats.nPaintNs) / 1e6);
        vertices = r->m_FrameStats.nVertices;
        calls = r->m_FrameStats.nDrawCalls;
        uploads += r->m_FrameStats.nUploads;
    }
    cal.enabled = false;
    const Figures f = Percentiles(paint), c = Percentiles(cal.times);
    std::printf("%-34s paint median %7.2f ms, p95 %7.2f ms | calibration median %7.2f ms, p95 %7.2f ms "
                "| ratio %.2f | %lld vertices (calibration %lld), %d draw calls, %d uploads in 100 frames\n",
                what.c_str(), f.median, f.p95, c.median, c.p95, c.median > 0 ? f.median / c.median : 0.0,
                vertices, cal.vertices, calls, uploads);
    std::fflush(stdout);
}

// Renders frames until cond holds, telling every few seconds what the
// record of id looks like.
template <typename Cond>
void WaitShown(glh::Harness& h, int id, Cond cond, const char* what)
{
    CDataRender* r = h.Render();
    auto last = Clock::now();
    while (!cond()) {
        h.NextFrame();
        if (Ms(Clock::now() - last) < 5000) continue;
        last = Clock::now();
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ShaderData* s = r->GetShaderDataByID(id);
        std::printf("  waiting for %s: record %s, pending %d, %d vertices to draw, last paint %.0f ms\n", what,
                    s ? "made" : "missing", s ? s->uploadKind : -1, s ? s->DrawCount() : 0,
                    double(r->m_FrameStats.nPaintNs) / 1e6);
        std::fflush(stdout);
    }
}

void FrameEntities(CDataRender* r)
{
    QVector3D lo, hi;
    r->GetEntitiesBox(T_Mesh | T_Layers, lo, hi, false, true);
    r->ResetProject((hi - lo).length() * 1.6f);
    r->ResetWorld(lo, hi);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> models;
    for (int i = 1; i < argc; ++i) models.emplace_back(argv[i]);
    if (models.empty()) {
        for (const char* name : {"dragon_res3.stl", "dragon_res2.stl"}) {
            const std::string p = bench::ModelPath(name);
            if (!p.empty()) models.push_back(p);
        }
    }
    if (models.empty()) {
        std::printf("model set not found; pass STL files\n");
        return 0;
    }
    glh::Harness h;
    int exitCode = 0;
    if (!viewbench::OpenView(h, exitCode)) return exitCode;
    CDataRender* r = h.Render();
    CDataDoc* doc = h.Doc();
    ParamControl* pc = ParamControl::Instance();
    pc->CfgManager().GetGeneralConfig().SetItemIntValue("Extruder 2", 0);
    pc->CfgManager().GetGeneralConfig().SetItemIntValue("Extruder 3", 0);
    Calibration cal(r, h.window);
    std::printf("window %dx%d, %s render loop\n", h.window->width(), h.window->height(),
                qgetenv("QSG_RENDER_LOOP").constData());

    int lastID = -1;
    for (size_t m = 0; m < models.size(); ++m) {
        const std::string& model = models[m];
        h.ClearScene();
        pc->setShow3D(1);
        bench::Stage load("load " + model);
        if (doc->LoadModel(QString::fromStdString(model)) != 0 || doc->m_Meshes.empty()) {
            std::fprintf(stderr, "loading %s failed\n", model.c_str());
            return 1;
        }
        lastID = doc->m_Meshes.back().first.m_nEntityID;
        doc->AutoPlace({lastID}, 0);
        glh::Harness::Pump();
        load.Report();
        r->SelectEntities(true, {lastID});
        FrameEntities(r);
        h.NextFrame();
        h.Grab(QString("bench_mesh_%1").arg(m));
        Orbit(h, cal, "mesh view " + model.substr(model.find_last_of('/') + 1));
    }

    // Slice the last model and show the result.
    int built = 0;
    std::atomic<bool> done{false};
    bench::Stage slice("slice on a worker");
    std::thread worker([&] {
        built = doc->BuildPath(ALGVER_2, {lastID}, false);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    slice.Report();
    const auto result = Clock::now();
    if (built != 0 || doc->m_LayerModels.empty()) {
        std::fprintf(stderr, "slicing failed with %d\n", built);
        return 1;
    }
    const int layerID = doc->m_LayerModels.back().first.m_nEntityID;
    auto shown = [&] {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ShaderData* s = r->GetShaderDataByID(layerID);
        return s && s->uploadKind == 0 && s->vbo.isCreated();
    };
    WaitShown(h, layerID, shown, "the slice result");
    std::printf("result to first preview frame: %.1f ms\n", Ms(Clock::now() - result));

    auto uploads = [&] {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ShaderData* s = r->GetShaderDataByID(layerID);
        return s ? s->nUploads : 0;
    };
    for (int geo : {0, 3}) {
        const auto t0 = Clock::now();
        const int before = uploads();
        int current = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            current = r->m_nGeoMode;
        }
        r->SetPrevConfig(QString("{\"geomode\": %1, \"colormode\": 1}").arg(geo));
        // The same mode again builds nothing new.
        if (geo != current)
            WaitShown(h, layerID, [&] { return uploads() != before && shown(); }, "the new geometry");
        std::printf("geometry mode %d rebuilt and shown in %.1f ms (%s)\n", geo, Ms(Clock::now() - t0),
                    r->GetShaderDataByID(layerID)->HasType(T_PathMesh) ? "tubes" : "lines");
        pc->setShow2D(1);
        r->SelectEntities(true, {layerID});
        FrameEntities(r);
        h.NextFrame();
        h.Grab(QString("bench_preview_mode%1").arg(geo));
        Orbit(h, cal, QString("preview, geometry mode %1").arg(geo).toStdString());
    }
    std::printf("peak RSS %.1f MB\n", bench::PeakRssMB());
    delete h.root;
    delete h.engine;
    return 0;
}
