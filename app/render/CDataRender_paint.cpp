// The frame of the renderer: lazy OpenGL set-up, uploads of the geometry
// the slots left in the records, the frame order and the triangle records.
// Everything here runs inside paint, on the thread that renders the scene,
// with the context current and the state lock held.
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions_2_0>
#include <QOpenGLVertexArrayObject>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "render/CDataRender.h"
#include "document/CDataDoc.h"
#include "render/gl/CDataRender_shaders.h"
#include "render/gl/VertexUpload.h"
#include "render/ColorDef.h"
#include "base/orvassert.h"

typedef std::lock_guard<std::recursive_mutex> StateLock;

namespace {

// An invariant whose message is given as text.
#define FRAME_CHECK(cond, text) ((cond) ? static_cast<void>(0) : ::orv::AssertFail(text, __FILE__, __LINE__))

constexpr int kWatchdogMs = 1000;

QOpenGLShaderProgram* BuildProgram(const char* name, const char* vs, const char* fs,
                                   const std::vector<std::pair<const char*, int>>& attribs, QString& log)
{
    auto* p = new QOpenGLShaderProgram();
    bool ok = p->addShaderFromSourceCode(QOpenGLShader::Vertex, vs);
    ok = p->addShaderFromSourceCode(QOpenGLShader::Fragment, fs) && ok;
    for (const auto& a : attribs) p->bindAttributeLocation(a.first, a.second);
    ok = ok && p->link();
    if (!ok) {
        const QString text = QString("%1 program: %2").arg(name, p->log());
        std::fprintf(stdout, "CDataRender::initializeGL() %s\n", text.toLocal8Bit().constData());
        log += text + "\n";
    }
    return p;
}

bool Usable(QOpenGLShaderProgram* p)
{
    return p && p->isLinked();
}

// The bound array buffer of the current context, sized in 64 bits. A size
// the library refuses (an error) or does not keep (read back) is a buffer
// that could not be made.
class GLVertexTarget : public VertexBufferTarget {
public:
    explicit GLVertexTarget(QOpenGLContext* ctx) : m_f(ctx->functions())
    {
        const QSurfaceFormat fmt = ctx->format();
        const bool es = ctx->isOpenGLES();
        // Mapping needs OpenGL 3.0 (ES 3.0), the 64-bit size query 3.2.
        if (es ? fmt.majorVersion() >= 3 : fmt.version() >= qMakePair(3, 0)) m_x = ctx->extraFunctions();
        m_bSize64 = m_x && (es || fmt.version() >= qMakePair(3, 2));
    }

    bool Allocate(std::uint64_t bytes, const void* data) override
    {
        // A size that cannot be read back cannot be trusted.
        if (!m_bSize64 && bytes > std::uint64_t(INT_MAX)) return false;
        ClearErrors();
        m_f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
        if (m_f->glGetError() != GL_NO_ERROR) return false;
        return Size() == bytes;
    }
    void* Map(std::uint64_t bytes) override
    {
        if (!m_x) return nullptr;
        ClearErrors();
        return m_x->glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes),
                                     GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    }
    bool Unmap() override { return m_x && m_x->glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE; }
    bool Write(const void* data, std::uint64_t bytes) override
    {
        ClearErrors();
        m_f->glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data);
        return m_f->glGetError() == GL_NO_ERROR;
    }

private:
    std::uint64_t Size()
    {
        if (m_bSize64) {
            GLint64 n = -1;
            m_x->glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &n);
            return n < 0 ? 0 : std::uint64_t(n);
        }
        GLint n = -1;
        m_f->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &n);
        return n < 0 ? 0 : std::uint64_t(n);
    }
    // Errors left by others are not this buffer's (a lost context repeats
    // its error: a few reads only).
    void ClearErrors()
    {
        for (int i = 0; i < 8 && m_f->glGetError() != GL_NO_ERROR; ++i) {
        }
    }

    QOpenGLFunctions* m_f;
    QOpenGLExtraFunctions* m_x = nullptr;
    bool m_bSize64 = false;
};

// Vertices waiting in a record for its upload.
std::uint64_t PendingVertices(const ShaderData& s)
{
    switch (s.uploadKind) {
    case 1: return s.meshUpload.size();
    case 2: return s.lineUpload.size();
    case 3: return s.fillCount;
    default: return 0;
    }
}

}  // namespace

CDataRender::~CDataRender()
{
    delete m_MeshProgram;
    delete m_PathProgram;
}

bool CDataRender::IsShowMesh()
{
    return ViewFlags().Show3D() != 0;
}

// ---------------------------------------------------------------- set-up

void CDataRender::paint()
{
    QElapsedTimer timer;
    timer.start();
    StateLock lock(m_StateMutex);
    if (!QOpenGLContext::currentContext()) return;
    if (!m_bGLInited) initializeGL();
    m_FrameStats.nDrawCalls = 0;
    m_FrameStats.nVertices = 0;
    m_FrameStats.nUploads = 0;
    // On another thread (Qt's threaded render loop) the geometry read from
    // the document was uploaded at the frame's synchronisation already.
    UploadPending(QThread::currentThread() == thread() && !(m_pDoc && m_pDoc->ForeignBusy()));
    if (m_nPaintMode != Paint_Normal) {
        UintVec buf;
        PaintAndReadPickBuffer(buf);
        if (m_nPaintMode != Pick_Snapshot && m_nPaintMode != Pick_OppositeSurf) PickEntityByColor(buf);
        m_nPaintMode = Paint_Normal;
    }
    paintGL();
    // Snapshots still waiting get the next frames, one each.
    if (!m_SnapQueue.empty()) {
        if (m_nPaintMode == Paint_Normal) m_nPaintMode = Pick_Snapshot;
        Repaint();
    }
    ++m_FrameStats.nFrames;
    if (m_bTimeFrames) {
        glFinish();
        m_FrameStats.nPaintNs = timer.nsecsElapsed();
    }
    if (m_pWindow) m_pWindow->resetOpenGLState();
}

void CDataRender::initializeGL()
{
    m_bGLInited = true;
    initializeOpenGLFunctions();
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    m_pGL2 = ctx->isOpenGLES() ? nullptr : ctx->versionFunctions<QOpenGLFunctions_2_0>();
    if (m_pGL2 && !m_pGL2->initializeOpenGLFunctions()) m_pGL2 = nullptr;

    m_ShaderLog.clear();
    m_MeshProgram = BuildProgram("mesh", kMeshVertexShader, kMeshFragmentShader,
                                 {{"vertex", 0}, {"normal", 1}, {"index", 2}}, m_ShaderLog);
    m_PathProgram =
        BuildProgram("path", kPathVertexShader, kPathFragmentShader, {{"vertex", 0}, {"type", 1}}, m_ShaderLog);
    static const char* const meshNames[MU_Count] = {
        "projMatrix", "mvMatrix", "meMatrix", "normalMatrix", "nPickMode", "lightPos",
        "modelColor", "highLightColor", "backColor", "curSurf", "curFacet", "nClipEnable",
        "posClip", "negClip", "nInPlat", "platMin", "platMax"};
    for (int i = 0; i < MU_Count; ++i) m_MeshLoc[i] = m_MeshProgram->uniformLocation(meshNames[i]);
    m_PathLoc[0] = m_PathProgram->uniformLocation("projMatrix");
    m_PathLoc[1] = m_PathProgram->uniformLocation("mvMatrix");
    m_PathLoc[2] = m_PathProgram->uniformLocation("pathColor");

    ResetView();
    // The timer lives with the renderer, on the GUI thread.
    QMetaObject::invokeMethod(this, [this] { StartWatchdog(); }, Qt::QueuedConnection);
}

void CDataRender::StartWatchdog()
{
    if (!m_pWatchdog) {
        m_pWatchdog = new QTimer(this);
        m_pWatchdog->setObjectName("watchdog");
        m_pWatchdog->setSingleShot(true);
        m_pWatchdog->setInterval(kWatchdogMs);
        connect(m_pWatchdog, &QTimer::timeout, this, &CDataRender::onForceUpdate);
        // It watches the window's frames and ends with the window.
        if (m_pWindow) connect(m_pWindow.data(), &QObject::destroyed, m_pWatchdog, &QTimer::stop);
    }
    if (m_pWindow) m_pWatchdog->start();
}

void CDataRender::onForceUpdate()
{
    // The renderer outlives its window at the end: no window, no watch.
    if (!m_pWindow) return;
    // Render data that arrived without a repaint request is drawn within
    // two ticks; with nothing new the window stays idle.
    if (m_bPainted.load() == 0 && m_nDataSerial.load() != m_nDrawnSerial.load()) m_pWindow->update();
    m_bPainted = 0;
    // Snapshots asked for before the window stopped showing get no frame.
    if (!m_pWindow->isExposed()) ServeSnapshotsOffScreen();
    if (m_pWatchdog) m_pWatchdog->start();
}

void CDataRender::cleanup()
{
    StateLock lock(m_StateMutex);
    // Nothing waiting for upload is drawn any more: only the dead buffers
    // are destroyed below.
    auto drop = [](ShaderData& s) {
        s.uploadKind = 0;
        s.meshFill = nullptr;
        s.bFillReadsDoc = false;
    };
    for (auto& kv : m_SDataMap) {
        RetireGL(kv.second);
        drop(kv.second);
        for (ShaderData& c : kv.second.children) {
            RetireGL(c);
            drop(c);
        }
    }
    if (QOpenGLContext::currentContext()) UploadPending(false);
    m_SDataMap.clear();
    delete m_MeshProgram;
    delete m_PathProgram;
    m_MeshProgram = nullptr;
    m_PathProgram = nullptr;
}

// ---------------------------------------------------------------- uploads

namespace {

template <typename F>
void ForEachRecord(std::list<ShaderData>& list, F&& f)
{
    for (ShaderData& s : list) {
        f(s);
        ForEachRecord(s.children, f);
    }
}

}  // namespace

void CDataRender::UploadPending(bool bDocFills, bool bOnlyDocFills)
{
    for (auto& dead : m_DeadGL) {
        delete dead.first;
        dead.second.destroy();
    }
    m_DeadGL.clear();
    // The memory is read once a frame, and only for a preview to upload.
    std::optional<UploadLimits> previewLimits;
    // A fill that reads the document waits for a frame that may read it.
    auto upload = [this, bDocFills, bOnlyDocFills, &previewLimits](ShaderData& s) {
        if (!s.uploadKind) return;
        const bool docFill = s.uploadKind == 3 && s.bFillReadsDoc;
        if (!(docFill ? bDocFills : !bOnlyDocFills)) return;
        if (!s.lineFallback) {
            UploadRecord(s, UploadLimitsNow(false));
            return;
        }
        if (!previewLimits) previewLimits = UploadLimitsNow(true);
        UploadRecord(s, *previewLimits);
    };
    for (auto& kv : m_SDataMap) {
        upload(kv.second);
        ForEachRecord(kv.second.children, upload);
    }
}

void CDataRender::SyncDocGeometry()
{
    // Qt's threaded render loop draws on its own thread while the GUI thread
    // goes on changing the document; it waits only while the frame
    // synchronises, here, so the geometry written from the document's
    // models is uploaded now.
    if (QThread::currentThread() == thread()) return;
    StateLock lock(m_StateMutex);
    if (!QOpenGLContext::currentContext()) return;
    if (m_pDoc && m_pDoc->IsBusy()) return;
    if (!m_bGLInited) initializeGL();
    UploadPending(true, true);
}

void CDataRender::UploadRecord(ShaderData& s, const UploadLimits& limits)
{
    // A refill that the slots did not retire (none do today) is replaced.
    if (s.vao || s.vbo.isCreated()) {
        delete s.vao;
        s.vao = nullptr;
        s.vbo.destroy();
    }
    if (PendingVertices(s) > 0) {
        auto* vao = new QOpenGLVertexArrayObject();
        if (vao->create()) {
            s.vao = vao;
            vao->bind();
        } else {
            delete vao;
        }
        s.vbo = QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
        s.vbo.setUsagePattern(QOpenGLBuffer::StaticDraw);
        s.vbo.create();
        s.vbo.bind();
        GLVertexTarget target(QOpenGLContext::currentContext());
        const UploadResult r = UploadRecordGeometry(s, target, limits);
        if (s.vao) {
            if (r.kind != UploadResult::None) BindGeometry(s, r.kind == UploadResult::Lines);
            s.vao->release();
        }
        s.vbo.release();
        if (r.kind == UploadResult::None) {
            delete s.vao;
            s.vao = nullptr;
            s.vbo.destroy();
        } else {
            ++m_FrameStats.nUploads;
        }
        if (r.bRefused) TellGaveWay(s.nEntityID, r.nRefusedBytes, r.bLinesInstead, true);
    }
    // The copy is not needed once the buffer holds it.
    GLMeshData().swap(s.meshUpload);
    GLLayerData().swap(s.lineUpload);
    s.meshFill = nullptr;
    s.lineFallback = nullptr;
    s.fillCount = 0;
    s.bFillReadsDoc = false;
    s.uploadKind = 0;
}

UploadLimits CDataRender::UploadLimitsNow(bool bMemory) const
{
    UploadLimits limits;
    limits.maxBytes = m_nUploadByteLimit.load();
    if (bMemory) limits.maxBytes = std::min(limits.maxBytes, AvailableMemoryBytes());
    return limits;
}

void CDataRender::TellGaveWay(int nEntityID, std::uint64_t bytes, bool bLines, bool bQueued)
{
    const QString mb = QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 0);
    const QString text =
        bLines ? QString("The preview of entity %1 needs %2 MB as tubes, more than can be drawn: it is shown as lines")
                     .arg(nEntityID)
                     .arg(mb)
               : QString("Entity %1 needs %2 MB, more than can be drawn: it is not shown").arg(nEntityID).arg(mb);
    // A frame tells it after it ends: the prompt reaches the window's items,
    // which may not change while the frame draws.
    if (bQueued)
        QMetaObject::invokeMethod(this, [this, text] { emit signal_Prompt(text, 2); }, Qt::QueuedConnection);
    else
        emit signal_Prompt(text, 2);
}

void CDataRender::BindGeometry(ShaderData& s, bool bLines)
{
    if (s.vao && s.vao->isCreated() && s.uploadKind == 0) {
        s.vao->bind();
        return;
    }
    s.vbo.bind();
    if (bLines) {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GLLayerVertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(GLLayerVertex), reinterpret_cast<void*>(12));
        glDisableVertexAttribArray(2);
    } else {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GLMeshVertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(GLMeshVertex), reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(GLMeshVertex), reinterpret_cast<void*>(24));
    }
}

void CDataRender::ReleaseGeometry(ShaderData& s)
{
    if (s.vao) {
        s.vao->release();
        return;
    }
    for (int i = 0; i < 3; ++i) glDisableVertexAttribArray(i);
    s.vbo.release();
}

// ---------------------------------------------------------------- frame

void CDataRender::paintGL()
{
    m_bPainted = 1;
    m_nDrawnSerial = m_nDataSerial.load();
    const bool visible = m_nPaintMode == Paint_Normal;
    ViewState& v = View();
    int w = v.viewSize[0], h = v.viewSize[1];
    if ((w <= 0 || h <= 0) && m_pWindow) {
        const qreal dpr = m_pWindow->effectiveDevicePixelRatio();
        w = qRound(m_pWindow->width() * dpr);
        h = qRound(m_pWindow->height() * dpr);
    }
    glViewport(0, 0, w, h);

    // The window shows the view opaque: its alpha is cleared to 1 and never
    // written. Off-screen passes keep their alpha, which carries pick data.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A pick pass may limit itself to the pixels it reads (scissor set by
    // the caller); the visible frame covers the whole view.
    if (visible) glDisable(GL_SCISSOR_TEST);
    if (visible) {
        const QVector4D& bg = ColorDef::Instance()->m_BackColor;
        glClearColor(bg.x(), bg.y(), bg.z(), 1.0f);
    } else {
        glClearColor(1, 1, 1, 1);
    }
    glClearDepthf(1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glLineWidth(1);
    glLineWidth(3);
    if (m_pGL2) m_pGL2->glPointSize(6);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, visible ? GL_FALSE : GL_TRUE);

    QMatrix4x4 mv;
    mv.translate(v.vPan);
    v.matModelView = mv * v.matRotate;

    // Whether the platform plane is seen from its underside.
    {
        const QMatrix4x4 pvm = v.matProject * v.matCamera * v.matModelView;
        auto project = [&](QVector3D p) {
            const QVector4D q = pvm * QVector4D(p, 1.0f);
            return q.w() != 1.0f && q.w() != 0.0f ? q.toVector2D() / q.w() : q.toVector2D();
        };
        const QVector2D o = project({0, 0, 0}), x = project({9, 0, 0}), y = project({0, 9, 0});
        const QVector2D ex = x - o, ey = y - o;
        m_bViewFromBelow = ex.x() * ey.y() - ex.y() * ey.x() < 0;
    }

    // Clip bounds.
    for (int k = 0; k < 3; ++k) {
        m_PosClip[k] = 1e10f;
        m_NegClip[k] = -1e10f;
    }
    m_nClipEnable = 0;
    for (const ClipPlane& c : m_ClipPlanes) {
        const int nAxis = c.flags & 0xf;
        FRAME_CHECK(nAxis < 3, "nAxis<3");
        if (!(c.flags & 0xf00)) continue;
        m_nClipEnable = 1;
        if (c.flags & 0xf0)
            m_NegClip[nAxis] = float(c.pos);
        else
            m_PosClip[nAxis] = float(c.pos);
    }

    // The build volume of the out-of-volume test: the first platform
    // record's box while it is shown.
    const VisContext ctx = MakeVisContext();
    for (auto& kv : m_SDataMap)
        if (kv.second.HasType(T_Plat)) {
            if (__IsVisible(&kv.second, ctx)) {
                m_PlatMin = kv.second.boxMin;
                m_PlatMax = kv.second.boxMax;
            }
            break;
        }

    std::vector<ShaderData*> opaque = GetUnTransparentMeshEntities();
    std::vector<ShaderData*> transparent = GetTransparentMeshEntities();
    std::vector<ShaderData*> layers = GetShaderDatas(T_Layers);
    if (!ctx.show3D) {
        opaque.clear();
        transparent.clear();
    }
    if (!ctx.show2D) layers.clear();
    if (m_nPaintMode == Pick_Snapshot && !m_SnapIDs.empty()) {
        opaque.clear();
        transparent.clear();
        layers.clear();
        for (int id : m_SnapIDs) {
            auto it = m_SDataMap.find(id);
            if (it == m_SDataMap.end()) continue;
            if (it->second.HasType(T_Mesh))
                opaque.push_back(&it->second);
            else if (it->second.HasType(T_Layers))
                layers.push_back(&it->second);
        }
    }

    if (!visible) {
        DrawMeshList(transparent, ctx);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    DrawMeshList(opaque, ctx);
    if (m_nEditMode != Edit_Support && m_nEditMode != Edit_Texture) RenderLayerList(layers, ctx);

    if (visible) {
        RenderPauseLayers(ctx);
        DrawMeshList(transparent, ctx);
        m_nClipEnable = 0;
        RenderPlat(ctx);
        RenderPlane(ctx);
        RenderAxis(ctx);
        RenderAxisSign(ctx);
        return;
    }
    m_nClipEnable = 0;
    if (m_nPaintMode == Pick_Snapshot && !m_SnapIDs.empty()) {
        m_SnapIDs.clear();
        if (m_ViewStack.size() >= 2) m_ViewStack.pop_back();
        return;
    }
    RenderPlane(ctx);
    RenderAxis(ctx);
}

void CDataRender::DrawMeshList(const std::vector<ShaderData*>& list, const VisContext& ctx)
{
    for (ShaderData* s : list) {
        RenderMesh(*s, GL_FILL, GL_FILL, ctx);
        if (s->TestState(S_Wireframe)) RenderMesh(*s, GL_LINE, GL_LINE, ctx);
    }
}

void CDataRender::SetMeshUniforms(const ShaderData& s, const QMatrix4x4& model, const QMatrix4x4& camera,
                                  const ColorTable& colors, const QVector4D& backColor,
                                  const QVector4D& highlight, int pickMode)
{
    QOpenGLShaderProgram* p = m_MeshProgram;
    const ViewState& v = View();
    p->setUniformValue(m_MeshLoc[MU_Proj], v.matProject);
    p->setUniformValue(m_MeshLoc[MU_MV], camera * model);
    p->setUniformValue(m_MeshLoc[MU_ME], s.TransMat);
    p->setUniformValue(m_MeshLoc[MU_Normal], model.normalMatrix());
    const QVector3D light = (s.HasType(T_SupSurf) ? v.vLight2 : v.vLight) * v.fEyeDist;
    p->setUniformValue(m_MeshLoc[MU_Light], light);
    p->setUniformValueArray(m_MeshLoc[MU_Colors], colors.data(), int(colors.size()));
    p->setUniformValue(m_MeshLoc[MU_Highlight], highlight);
    p->setUniformValue(m_MeshLoc[MU_Back], backColor);
    p->setUniformValue(m_MeshLoc[MU_PickMode], pickMode);
    p->setUniformValue(m_MeshLoc[MU_CurSurf], s.curSurf);
    p->setUniformValue(m_MeshLoc[MU_CurFacet], s.curFacet);
    p->setUniformValue(m_MeshLoc[MU_ClipEnable], m_nClipEnable);
    p->setUniformValue(m_MeshLoc[MU_PosClip], QVector3D(m_PosClip[0], m_PosClip[1], m_PosClip[2]));
    p->setUniformValue(m_MeshLoc[MU_NegClip], QVector3D(m_NegClip[0], m_NegClip[1], m_NegClip[2]));
    // Until a platform has been seen there is no volume to be outside of.
    const bool inPlat = s.HasType(T_Mesh | T_PathMesh) && m_PlatMin != m_PlatMax;
    p->setUniformValue(m_MeshLoc[MU_InPlat], inPlat ? 1 : 0);
    p->setUniformValue(m_MeshLoc[MU_PlatMin], m_PlatMin);
    p->setUniformValue(m_MeshLoc[MU_PlatMax], m_PlatMax);
}

void CDataRender::RenderMesh(ShaderData& s, unsigned frontMode, unsigned backMode, const VisContext& ctx)
{
    FRAME_CHECK(s.HasType(T_Mesh | T_Plat | T_Axis | T_Plane | T_PickSurf),
                "data.typeFlag[T_Mesh] || data.typeFlag[T_Plat] || data.typeFlag[T_Axis] || "
                "data.typeFlag[T_Plane] || data.typeFlag[T_PickSurf]");
    if (!__IsVisible(&s, ctx)) return;
    if (!Usable(m_MeshProgram)) return;
    const bool visible = m_nPaintMode == Paint_Normal;
    const bool linePass = frontMode == GL_LINE;
    const ViewState& v = View();

    const bool blend = visible && s.TestState(S_Transparent);
    if (blend) {
        glEnable(GL_BLEND);
        if (s.nEntityID == 102)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        else
            glBlendFunc(GL_SRC_ALPHA, GL_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        if (!(s.nEntityID >= 300 && s.nEntityID <= 399)) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        }
    }

    QMatrix4x4 model = v.matModelView;
    if (s.HasType(T_Plat)) model.translate(0, 0, m_bViewFromBelow ? 0.1f : -0.1f);
    model *= s.TransMat;
    QMatrix4x4 camera = v.matCamera;
    const float depthStep = std::sqrt(v.fFov / 5.0f) * v.fEyeDist;
    if (linePass) camera.translate(0, 0, depthStep * 2e-5f);
    if (s.HasType(T_PickSurf)) camera.translate(0, 0, depthStep * 1e-5f);

    ColorTable colors;
    QVector4D back;
    GetMeshColor(s, colors, back, linePass);
    const QVector4D highlight = linePass ? colors[0] : ColorDef::Instance()->m_PauseMeshColor;
    const int pickMode = m_nPaintMode == Pick_Region ? Pick_Facet : m_nPaintMode;

    const int count = s.DrawCount();
    if (s.vbo.isCreated() && count > 0) {
        BindGeometry(s, false);
        m_MeshProgram->bind();
        SetMeshUniforms(s, model, camera, colors, back, highlight, pickMode);
        if (m_pGL2) {
            m_pGL2->glPolygonMode(GL_FRONT, frontMode);
            m_pGL2->glPolygonMode(GL_BACK, backMode);
        }
        glDrawArrays(GL_TRIANGLES, 0, count);
        ++m_FrameStats.nDrawCalls;
        m_FrameStats.nVertices += count;
        m_MeshProgram->release();
        ReleaseGeometry(s);
    }

    if (blend) {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
    }
    if (!visible) return;
    if (linePass) {
        if (m_pGL2) m_pGL2->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        return;
    }
    for (ShaderData& c : s.children) {
        if (!c.HasType(T_MeshEdge)) continue;
        c.TransMat = s.TransMat;
        c.boxMin = s.boxMin;
        c.boxMax = s.boxMax;
        c.undoList.clear();
        RenderMeshEdge(c, GL_LINE_STRIP, ctx);
    }
    if (IsEntity(s.nEntityID) && !m_bViewFromBelow) {
        auto plat = m_SDataMap.find(100);
        if (plat != m_SDataMap.end() && !plat->second.IsHidden()) RenderMeshShadow(s);
    }
}

void CDataRender::RenderMeshShadow(ShaderData& s)
{
    if (!Usable(m_MeshProgram) || !s.vbo.isCreated() || s.DrawCount() <= 0) return;
    const ViewState& v = View();
    const ColorDef* cd = ColorDef::Instance();
    const bool selected = s.IsSelected();
    QMatrix4x4 model = v.matModelView;
    model.translate(0, 0, selected ? -0.15f : -0.2f);
    model.scale(1, 1, 0);
    model *= s.TransMat;
    const QVector4D c = selected ? s.CustomColor[0] * 0.8f : cd->m_ShadowColor;
    ColorTable colors;
    colors.fill(c);
    BindGeometry(s, false);
    m_MeshProgram->bind();
    // Drawn flat in the shadow colour: every fragment faces up.
    SetMeshUniforms(s, model, v.matCamera, colors, c, cd->m_PauseMeshColor, 50);
    m_MeshProgram->setUniformValue(m_MeshLoc[MU_InPlat], 0);
    if (m_pGL2) m_pGL2->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDrawArrays(GL_TRIANGLES, 0, s.DrawCount());
    ++m_FrameStats.nDrawCalls;
    m_FrameStats.nVertices += s.DrawCount();
    m_MeshProgram->release();
    ReleaseGeometry(s);
}
