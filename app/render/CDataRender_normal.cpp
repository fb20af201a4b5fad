// The automatic repair of inverted normals and the turntable animation of
// the renderer. Both are chains of single-shot timer steps on the renderer's
// thread; a repair step asks for one off-screen pass of surface indices,
// which the frame evaluates with FixNegativeSurfByImg.
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <set>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "base/orvassert.h"

typedef std::lock_guard<std::recursive_mutex> StateLock;

namespace {

// Pixel values of the surface pass: the white background is above this.
constexpr uint32_t kBackground = 0xF0000000u;
// Values up to this are drawn with alpha 0: a back face.
constexpr uint32_t kBackFacing = 0x01000000u;
// Surface indices span at most 24 bits.
constexpr size_t kMaxSurfaces = size_t(1) << 24;
// Longest wait of a repair step for the frame of its pass.
constexpr qint64 kPassWaitMs = 2000;

}  // namespace

// ---------------------------------------------------------------- repair

void CDataRender::SetFixNormalCount(int nTimes, int nStep, QString fixParam)
{
    StateLock lock(m_StateMutex);
    // A step outside a turn or a negative count gives no sensible run (a
    // zero step would divide by zero): nothing starts.
    if (nStep < 1 || nStep > 360 || nTimes < 0) {
        std::fprintf(stdout, "CDataRender::SetFixNormalCount() rejected %d passes of %d degrees\n", nTimes, nStep);
        m_bFixRejected = true;
        return;
    }
    m_bFixRejected = false;
    m_nFixTimes = nTimes;
    m_nFixCount = 0;
    m_nFixStep = nStep;
    m_FixParam = fixParam;
    m_SurfPositivePixels.clear();
}

void CDataRender::CatchErrorNormal()
{
    bool finished = false;
    double seconds = 0;
    {
        StateLock lock(m_StateMutex);
        if (m_bFixRejected) return;
        if (!m_pFixTimer) {
            m_pFixTimer = new QTimer(this);
            m_pFixTimer->setObjectName("normal repair");
            m_pFixTimer->setSingleShot(true);
            m_pFixTimer->setInterval(1);
            connect(m_pFixTimer, &QTimer::timeout, this, &CDataRender::CatchErrorNormal);
        }
        // Every pass gets its own frame, and reversed surfaces are back in
        // the record before the next pass looks at them. A window that
        // draws nothing does not hold the run up for ever.
        const bool framePending = m_pWindow && m_nPaintMode == Pick_OppositeSurf;
        if ((framePending || m_nFixPending.load() > 0) && m_FixPassClock.isValid() &&
            m_FixPassClock.elapsed() < kPassWaitMs) {
            m_pFixTimer->start();
            return;
        }
        if (!m_FixClock.isValid() || m_nFixCount == 0) m_FixClock.start();
        if (m_nFixCount >= m_nFixTimes) {
            finished = true;
            seconds = double(m_FixClock.nsecsElapsed()) / 1e9;
            if (m_nPaintMode == Pick_OppositeSurf) m_nPaintMode = Paint_Normal;
        }
    }
    if (finished) {
        emit signal_Prompt(QString(" Normal fix finished!  use %1 seconds").arg(seconds, 0, 'g', 6), 0);
        ResetView();
        return;
    }

    int count = 0, step = 10;
    {
        StateLock lock(m_StateMutex);
        count = m_nFixCount;
        step = m_nFixStep;
    }
    const int perTurn = 360 / step;
    const int turn = count / perTurn;
    if (count % perTurn != 0) {
        StateLock lock(m_StateMutex);
        ViewState& v = View();
        const QVector3D p = v.matRotate.map(v.vCenter);
        QMatrix4x4 m;
        m.translate(p);
        if (turn % 2 == 0)
            m.rotate(float(step), 0, 1, 0);
        else
            m.rotate(float(step), 1, 0, 0);
        m.translate(-p);
        v.matRotate = m * v.matRotate;
    } else if (turn == 0) {
        ResetView();
        ResetRot(-120, 1, 1, 1);
    } else if (turn == 1) {
        ResetRot(-120, 1, 1, 1);
    } else {
        StateLock lock(m_StateMutex);
        QMatrix4x4 m;
        m.rotate(20, 0, 0, 1);
        View().matRotate = m * View().matRotate;
    }

    {
        StateLock lock(m_StateMutex);
        // The pass draws the first master alone: surface k of another model
        // must not count for the master's surface k.
        const std::vector<int> masters = GetCurMasterMeshes();
        m_nFixMaster = masters.empty() ? -1 : masters.front();
        m_nPaintMode = Pick_OppositeSurf;
        m_FixPassClock.start();
        ++m_nFixCount;
        m_pFixTimer->start();
    }
    Repaint();
}

namespace {

// Counts the back-facing and front-facing pixels of each surface below
// limit; the lists grow to cover the largest surface seen.
void CountSurfacePixels(const UintVec& buf, size_t limit, std::vector<int>& negative, std::vector<int>& positive)
{
    size_t top = 0;
    for (uint32_t c : buf) {
        if (c > kBackground) continue;
        const size_t s = c & 0xFFFFFFu;
        if (s < limit) top = std::max(top, s + 1);
    }
    if (negative.size() < top) negative.resize(top, 0);
    if (positive.size() < top) positive.resize(top, 0);
    for (uint32_t c : buf) {
        if (c > kBackground) continue;
        const size_t s = c & 0xFFFFFFu;
        if (s >= limit) continue;
        if (c <= kBackFacing)
            ++negative[s];
        else
            ++positive[s];
    }
}

}  // namespace

void CDataRender::StatisticNegativeSurf(UintVec& pixelBuf, std::vector<int>& surf_Negative,
                                        std::vector<int>& surf_Positive)
{
    StateLock lock(m_StateMutex);
    ORV_ASSERT(m_nPaintMode == Pick_OppositeSurf);
    CountSurfacePixels(pixelBuf, kMaxSurfaces, surf_Negative, surf_Positive);
}

void CDataRender::FixNegativeSurfByImg(UintVec& imgBuf)
{
    int master = -1;
    std::set<int> reverse;
    {
        StateLock lock(m_StateMutex);
        const std::vector<int> masters = GetCurMasterMeshes();
        if (masters.empty()) return;
        master = masters.front();
        // A surface index never reaches the master's vertex count; other
        // values cannot be its surfaces.
        size_t limit = kMaxSurfaces;
        if (const ShaderData* s = GetShaderDataByID(master))
            if (!s->PathHeadIdx.empty()) limit = std::min(limit, size_t(std::max(0, s->PathHeadIdx.back())));
        std::vector<int> negative, positive;
        CountSurfacePixels(imgBuf, limit, negative, positive);
        if (m_SurfPositivePixels.size() < positive.size()) m_SurfPositivePixels.resize(positive.size(), 0);
        for (size_t s = 0; s < positive.size(); ++s)
            m_SurfPositivePixels[s] = std::max(m_SurfPositivePixels[s], positive[s]);
        for (size_t s = 0; s < negative.size(); ++s) {
            if (negative[s] > 1 && negative[s] > m_SurfPositivePixels[s]) {
                reverse.insert(int(s));
                // After the reversal these pixels face the viewer.
                m_SurfPositivePixels[s] = negative[s];
            }
        }
    }
    if (reverse.empty()) return;
    CDataDoc* doc = m_pDoc;
    if (!doc) return;
    // The frame may run on the render thread: the document changes its mesh
    // on its own thread, and the next pass waits for the new geometry, which
    // the document's queued update brings before this renderer's own note.
    ++m_nFixPending;
    QMetaObject::invokeMethod(
        doc,
        [this, doc, master, reverse] {
            doc->ReverseSurface(master, reverse);
            QMetaObject::invokeMethod(this, [this] { --m_nFixPending; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- turntable

void CDataRender::Animat(int nFlag)
{
    bool start = false;
    {
        StateLock lock(m_StateMutex);
        const bool was = m_nShowFlags & 1;
        if (nFlag == 0)
            m_nShowFlags &= ~1;
        else if (nFlag == 2)
            m_nShowFlags ^= 1;
        else
            m_nShowFlags |= 1;
        const bool now = m_nShowFlags & 1;
        start = !was && now;
        if (!now && m_pAnimTimer) m_pAnimTimer->stop();
    }
    if (start) onAnimating();
}

void CDataRender::onAnimating()
{
    if (!(ShowFlags() & 1)) return;
    if (!IsShowMesh()) {
        SetShownLayers(0, 10000);
        return;
    }
    long long tick = 0;
    {
        StateLock lock(m_StateMutex);
        tick = m_nAnimTicks++;
    }
    if (tick % 180 < 60)
        RotateXY(0, 1);
    else
        RotateXY(1, 1);
    StateLock lock(m_StateMutex);
    if (!m_pAnimTimer) {
        m_pAnimTimer = new QTimer(this);
        m_pAnimTimer->setObjectName("turntable");
        m_pAnimTimer->setSingleShot(true);
        m_pAnimTimer->setInterval(20);
        connect(m_pAnimTimer, &QTimer::timeout, this, &CDataRender::onAnimating);
    }
    // One chain only: a restart while a tick is pending replaces it.
    m_pAnimTimer->start();
}
