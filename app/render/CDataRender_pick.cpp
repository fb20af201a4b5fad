// Picking and snapshots: the off-screen pass that paint runs before the
// visible frame, the reading of its pixels as entities, surfaces, facets,
// regions and gizmo handles, and snapshot requests, whose images a worker
// writes into print files or image files, drawn off screen while the window
// shows nothing.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickWindow>
#include <QRunnable>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>

#include "render/CDataRender.h"
#include "document/CDataDoc.h"
#include "document/formats/ThumbnailBlock.h"
#include "util/cfutility.h"

typedef std::lock_guard<std::recursive_mutex> StateLock;

namespace {

// The cleared background of an off-screen pass: opaque white.
constexpr uint32_t kBackground = 0xFFFFFFFFu;

// A pixel value as an ID or index of at most 24 bits plus alpha, or -1 for
// the background and anything no int can hold.
int PixelID(uint32_t v)
{
    return v == kBackground || v > uint32_t(INT_MAX) ? -1 : int(v);
}

}  // namespace

// ---------------------------------------------------------------- requests

void CDataRender::ScreenShot(QString path, QString imgFormat, int nWidth, int nHeight, bool bTransparent,
                             std::vector<int> snapIDs)
{
    {
        StateLock lock(m_StateMutex);
        SnapRequest req;
        req.path = path;
        req.format = imgFormat;
        const ViewState& v = View();
        const bool useView = nWidth <= 0 || nHeight <= 0;
        req.size[0] = useView ? v.viewSize[0] : nWidth;
        req.size[1] = useView ? v.viewSize[1] : nHeight;
        req.bTransparent = bTransparent;
        req.ids = std::move(snapIDs);
        m_SnapQueue.push_back(std::move(req));
        // A pick already asked for keeps its frame; the snapshot follows.
        if (m_nPaintMode == Paint_Normal) m_nPaintMode = Pick_Snapshot;
    }
    if (DrawsPictures()) emit signal_PictureAsked(path);
    Repaint();
    // A window that shows nothing draws no frame to take it.
    ServeSnapshotsOffScreen();
}

void CDataRender::TakeThumbnail(QString path, int nEntityID)
{
    const QString ext = GetFileExt(path).toUpper();
    QString target = path;
    if (ext == QLatin1String("STL") || ext == QLatin1String("ORV3")) {
        const QFileInfo info(path);
        target = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".PNG");
    } else if (ext != QLatin1String("GCODE") && ext != QLatin1String("TSG")) {
        emit signal_Prompt(QStringLiteral("Unknow file type:%1(%2) - sanp thumbnail fail").arg(ext, path), 2);
        emit signal_ThumbnailDone(path, Thumb_Failed, QStringLiteral("Files of this kind hold no picture."));
        return;
    }
    ScreenShot(target, QStringLiteral("PNG"), 480, 480, true, std::vector<int>{nEntityID});
}

bool CDataRender::DrawsPictures() const
{
    return !m_pWindow.isNull();
}

void CDataRender::ScreenShot(QString path, QString imgFormat, int nWidth, int nHeight, bool bTransparent)
{
    ScreenShot(path, imgFormat, nWidth, nHeight, bTransparent, std::vector<int>());
}

void CDataRender::ScreenShot(QString path, QString imgFormat, int nWidth, int nHeight)
{
    ScreenShot(path, imgFormat, nWidth, nHeight, false);
}

void CDataRender::GetLayerImages()
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 100; ++i) {
        ShowSingleLayer(i);
        ScreenShot(QString(), QStringLiteral("PNG"), 0, 0);
    }
    QString discarded;
    QTextStream(&discarded) << timer.elapsed();
}

void CDataRender::WaitSnapshotsWritten()
{
    QThreadPool* pool = nullptr;
    {
        StateLock lock(m_StateMutex);
        pool = m_pSnapWorker.get();
    }
    if (pool) pool->waitForDone();
}

void CDataRender::PickAxisByID(int nEntityID)
{
    static const int handles[6] = {0, 1, 2, 16, 17, 18};
    if (nEntityID < 200 || nEntityID > 205) return;
    StateLock lock(m_StateMutex);
    m_nCurAxis = handles[nEntityID - 200];
    m_bAxisDragging = true;
}

void CDataRender::ServeSnapshotsOffScreen()
{
    QQuickWindow* window = m_pWindow;
    if (!window || window->isExposed()) return;
    if (SnapshotsWaiting() == 0) return;
    QString reason;
    QOpenGLContext* ctx = window->openglContext();
    if (!ctx) {
        reason = QStringLiteral("the window has not been on screen yet, and its view has never drawn.");
    } else if (ctx->thread() != QThread::currentThread()) {
        // The view draws on a thread of its own (Qt's threaded render
        // loop), which sleeps while the window shows nothing. A grab of the
        // window has that thread synchronise and draw one frame now, whose
        // paint serves the first waiting snapshot into its framebuffer
        // object; the window's own picture is not needed.
        for (size_t waiting = SnapshotsWaiting(); waiting > 0;) {
            window->grabWindow();
            const size_t left = SnapshotsWaiting();
            if (left >= waiting) break;
            waiting = left;
        }
        if (SnapshotsWaiting() == 0) return;
        reason = QStringLiteral("the window is not on screen, and its view could not draw off screen.");
    } else {
        if (!m_pOffScreen) {
            m_pOffScreen.reset(new QOffscreenSurface());
            m_pOffScreen->setFormat(ctx->format());
            m_pOffScreen->create();
        }
        // The scene graph leaves its context current on the window between
        // frames; it gets it back as it was.
        QOpenGLContext* prev = QOpenGLContext::currentContext();
        QSurface* prevSurface = prev ? prev->surface() : nullptr;
        if (m_pOffScreen->isValid() && ctx->makeCurrent(m_pOffScreen.get())) {
            {
                StateLock lock(m_StateMutex);
                if (!m_bGLInited) initializeGL();
                UploadPending(!(m_pDoc && m_pDoc->ForeignBusy()));
                while (!m_SnapQueue.empty()) ServeSnapshot();
                if (m_nPaintMode == Pick_Snapshot) m_nPaintMode = Paint_Normal;
            }
            window->resetOpenGLState();
            ctx->doneCurrent();
            if (prev && prevSurface) prev->makeCurrent(prevSurface);
            return;
        }
        if (prev && prevSurface && QOpenGLContext::currentContext() != prev) prev->makeCurrent(prevSurface);
        reason = QStringLiteral("the window is not on screen, and its view could not draw off screen.");
    }
    // Each request still ends once, with the reason it got no picture.
    std::deque<SnapRequest> failed;
    {
        StateLock lock(m_StateMutex);
        failed.swap(m_SnapQueue);
        if (m_nPaintMode == Pick_Snapshot) m_nPaintMode = Paint_Normal;
    }
    for (const SnapRequest& req : failed)
        emit signal_ThumbnailDone(req.path, req.path.isEmpty() ? int(Thumb_NoTarget) : int(Thumb_Failed), reason);
}

size_t CDataRender::SnapshotsWaiting() const
{
    StateLock lock(m_StateMutex);
    return m_SnapQueue.size();
}

// ---------------------------------------------------------------- the pass

void CDataRender::PaintAndReadPickBuffer(UintVec& resultBuf)
{
    StateLock lock(m_StateMutex);
    resultBuf.clear();
    if (!QOpenGLContext::currentContext()) return;
    if (m_nPaintMode == Pick_Snapshot) {
        ServeSnapshot();
        return;
    }

    const ViewState& v = View();
    const int w = v.viewSize[0], h = v.viewSize[1];
    if (w <= 0 || h <= 0) return;
    if (!m_PickFBO || m_PickFBO->size() != QSize(w, h)) {
        m_PickFBO.reset();
        m_PickFBO.reset(new QOpenGLFramebufferObject(w, h, QOpenGLFramebufferObject::CombinedDepthStencil,
                                                     GL_TEXTURE_2D));
    }
    if (!m_PickFBO->isValid() || !m_PickFBO->bind()) return;
    glViewport(0, 0, w, h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (m_nPaintMode == Pick_OppositeSurf) {
        glDisable(GL_SCISSOR_TEST);
        paintGL();
        resultBuf.resize(size_t(w) * size_t(h));
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, resultBuf.data());
        m_PickFBO->release();
        FixNegativeSurfByImg(resultBuf);
        return;
    }
    // Only the square that is read back is drawn.
    const QRect square = PickSquare(h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(square.x(), square.y(), square.width(), square.height());
    paintGL();
    glDisable(GL_SCISSOR_TEST);
    ReadPickSquare(resultBuf, square, w, h);
    m_PickFBO->release();
}

QRect CDataRender::PickSquare(int fbHeight) const
{
    const int r = std::max(m_nPickRadius, 0);
    const int side = 2 * r + 1;
    const double dpr = m_pWindow ? m_pWindow->effectiveDevicePixelRatio() : 1.0;
    // Lower-left corner in framebuffer coordinates (origin bottom left).
    const int x0 = int(std::trunc(m_MousePos[0] * dpr - r + 1));
    const int y0 = int(std::trunc(fbHeight - m_MousePos[1] * dpr - r + 1));
    return QRect(x0, y0, side, side);
}

void CDataRender::ReadPickSquare(UintVec& buf, const QRect& square, int fbWidth, int fbHeight)
{
    const int x0 = square.x(), y0 = square.y(), side = square.width();
    // Pixels outside the framebuffer read as background.
    buf.assign(size_t(side) * size_t(side), kBackground);
    const int ax = std::max(x0, 0), ay = std::max(y0, 0);
    const int bx = std::min(x0 + side, fbWidth), by = std::min(y0 + side, fbHeight);
    if (ax >= bx || ay >= by) return;
    UintVec part(size_t(bx - ax) * size_t(by - ay));
    glReadPixels(ax, ay, bx - ax, by - ay, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
    for (int y = ay; y < by; ++y)
        std::copy_n(part.begin() + size_t(y - ay) * size_t(bx - ax), bx - ax,
                    buf.begin() + size_t(y - y0) * size_t(side) + size_t(ax - x0));
}

void CDataRender::ServeSnapshot()
{
    if (m_SnapQueue.empty()) return;
    SnapRequest req = std::move(m_SnapQueue.front());
    m_SnapQueue.pop_front();
    const int w = req.size[0], h = req.size[1];

    QImage raw;
    if (w > 0 && h > 0) {
        if (!m_PickFBO || m_PickFBO->size() != QSize(w, h)) {
            m_PickFBO.reset();
            m_PickFBO.reset(new QOpenGLFramebufferObject(w, h, QOpenGLFramebufferObject::CombinedDepthStencil,
                                                         GL_TEXTURE_2D));
        }
        if (m_PickFBO->isValid() && m_PickFBO->bind()) {
            glDisable(GL_SCISSOR_TEST);
            // The snapshot looks through a view of its own size: the current
            // one, or with entities a framing of their boxes. The frame drops
            // it again; the camera's step sizes stay those of the window.
            const size_t depth = m_ViewStack.size();
            const float pixelSize = m_fPixelSize, dragStep = m_fDragStep;
            PushView();
            ViewState& v = View();
            v.viewSize[0] = w;
            v.viewSize[1] = h;
            m_SnapIDs = req.ids;
            if (!m_SnapIDs.empty()) {
                QVector3D mn(1e10f, 1e10f, 1e10f), mx(-1e10f, -1e10f, -1e10f);
                for (int id : m_SnapIDs) {
                    auto it = m_SDataMap.find(id);
                    if (it == m_SDataMap.end()) continue;
                    for (int k = 0; k < 3; ++k) {
                        mn[k] = std::min(mn[k], it->second.boxMin[k]);
                        mx[k] = std::max(mx[k], it->second.boxMax[k]);
                    }
                }
                // No record found: the view's own framing.
                if (mn.x() > mx.x()) {
                    SetProjectMatrix();
                } else {
                    __FrameBox(mn, mx);
                }
            } else {
                SetProjectMatrix();
            }
            glViewport(0, 0, w, h);
            paintGL();
            m_SnapIDs.clear();
            while (m_ViewStack.size() > depth) m_ViewStack.pop_back();
            m_fPixelSize = pixelSize;
            m_fDragStep = dragStep;
            raw = m_PickFBO->toImage(true);
            m_PickFBO->release();
        }
    }

    // Encoding and writing happen on the worker, one request after another.
    if (!m_pSnapWorker) {
        m_pSnapWorker.reset(new QThreadPool());
        m_pSnapWorker->setMaxThreadCount(1);
        m_pSnapWorker->setExpiryTimeout(-1);
    }
    const QString path = req.path, format = req.format;
    const bool transparent = req.bTransparent;
    m_pSnapWorker->start(QRunnable::create([this, raw, path, format, transparent] {
        int result = Thumb_Failed;
        QString reason;
        if (!raw.isNull())
            result = WriteSnapshotImage(path, SnapshotImage(raw, transparent), format, &reason);
        else if (path.isEmpty())
            result = Thumb_NoTarget;
        else
            reason = QStringLiteral("The view could not draw the picture.");
        emit signal_ThumbnailDone(path, result, reason);
    }));
}

// ---------------------------------------------------------------- reading

void CDataRender::PickEntityByColor(UintVec& pixelBuf)
{
    int entity = -1;
    int pickMode = 0;
    {
        StateLock lock(m_StateMutex);
        if (pixelBuf.empty()) return;
        const uint32_t v = pixelBuf[pixelBuf.size() / 2];
        if (m_nPaintMode == Pick_Axis) {
            if (v >= 200 && v <= 205) PickAxisByID(int(v));
            return;
        }
        if (m_nEditMode == Edit_Texture) return;
        pickMode = m_nPickMode;
        if (pickMode == Pick_Surf || pickMode == Pick_Facet || pickMode == Pick_Region) {
            const std::vector<int> handled = GetHandlingIDs();
            if (handled.empty()) return;
            entity = handled.front();
        } else if (pickMode == Pick_Entity) {
            entity = PixelID(v);
            if (entity <= 999) return;
        }
    }
    PickThingByID(pickMode, entity, pixelBuf);
}

void CDataRender::PickThingByID(int nMode, int nEntityID, UintVec idVec)
{
    if (nMode < Pick_Entity || nMode > Pick_Region) return;
    StateLock lock(m_StateMutex);
    ShaderData* s = GetShaderDataByID(nEntityID);
    if (!s) return;
    // Values at or above the record's vertex count are no index of it; the
    // background (all ones) is never one.
    const uint32_t limit = uint32_t(std::max(s->DrawCount(), 0));
    const uint32_t v = idVec.empty() ? kBackground : idVec[idVec.size() / 2];

    switch (nMode) {
    case Pick_Entity: {
        const bool wasSelected = s->IsSelected();
        s->curSurf = -1;
        s->curFacet = -1;
        if (m_bSingleSelect) {
            SelectSingletonEntity(T_Mesh | T_Layers, nEntityID);
        } else {
            s->stateFlag.flip(S_Selected);
            emit signal_UICmd("modeltree update");
        }
        if (!wasSelected) {
            emit signal_SelectEntity(nEntityID);
            UpdateTotalLayer();
        }
        if (m_nEditMode == Edit_Support && s->HasType(T_SubMesh)) emit signal_SetCurSupIdx(nEntityID);
        break;
    }
    case Pick_Surf:
        if (v < limit) {
            s->curFacet = -1;
            s->curSurf = int(v);
        }
        break;
    case Pick_Facet:
        if (v < limit) {
            s->curFacet = int(v);
            emit signal_ElementInfo(s->nEntityID, int(v));
            if (m_bPickingOrient && m_bOrientArmed) {
                m_nPickMode = Pick_Entity;
                m_bPickingOrient = false;
                m_bOrientArmed = false;
                m_bRTPick = false;
                emit signal_SetOrient(nEntityID, int(v));
            }
        }
        break;
    case Pick_Region: {
        QVector<int> elements;
        elements.reserve(int(idVec.size()));
        for (uint32_t e : idVec)
            if (e < limit) elements.push_back(int(e));
        if (elements.isEmpty()) break;
        int op = 0;
        if (m_nRegionOp != 0) {
            op = (m_nRegionOp & 2) ? 3 : 4;
            m_nRegionOp = 0;
            m_nPickRadius = 1;
        } else if (m_bRegionRemove) {
            op = 5;
            m_bRegionRemove = false;
            m_nPickRadius = 1;
        }
        emit signal_PickRegion(nEntityID, op, elements);
        break;
    }
    default:
        break;
    }
}
