// Clip planes, edit modes, planes, the shown layer range and the other view
// states of the renderer.
#include <QQuickWindow>

#include <algorithm>

#include "render/CDataRender.h"
#include "base/orvassert.h"

// Keeps the renderer's clip planes, edit and pick modes, helper planes, shown layer range and
// preview switches. Each setter changes members under the recursive state lock, and many then call
// Repaint() or emit a signal once the lock is released, so that listeners can call back without
// the lock being held here. The edit modes come in Enter and Exit pairs that share m_nCurMaster,
// which is -1 outside a mode. Layer methods store the range and total first and then report them
// through signal_SetLayerPos.
typedef std::lock_guard<std::recursive_mutex> StateLock;

namespace {

// A plane's flags are three groups of four bits. Inverted and enabled are set as whole groups but
// tested for any bit; 0xf01 is axis 1, enabled, not inverted.
constexpr int kClipAxis = 0x00f;
constexpr int kClipInverted = 0x0f0;
constexpr int kClipEnabled = 0xf00;

}  // namespace

// ---------------------------------------------------------------- clip planes

void CDataRender::Clip_Init()
{
    StateLock lock(m_StateMutex);
    m_ClipPlanes.resize(MAX_CLIPS);
    // Planes take the axes in turn, so index 4 gets axis 1, and all start disabled and not
    // inverted.
    for (unsigned i = 0; i < MAX_CLIPS; ++i) m_ClipPlanes[i].flags = int(i % 3);
}

ClipPlane CDataRender::GetClipPlane(unsigned idx) const
{
    StateLock lock(m_StateMutex);
    // An index out of range yields a default plane here, whereas the setters assert.
    return idx < m_ClipPlanes.size() ? m_ClipPlanes[idx] : ClipPlane();
}

void CDataRender::Clip_SetPos(uint nClipIdx, double dPos)
{
    {
        StateLock lock(m_StateMutex);
        ORV_ASSERT(nClipIdx < m_ClipPlanes.size());
        ORV_ASSERT(nClipIdx < MAX_CLIPS);
        m_ClipPlanes[nClipIdx].pos = dPos;
    }
    Repaint();
}

void CDataRender::Clip_Enable(uint nClipIdx, int bEnable)
{
    {
        StateLock lock(m_StateMutex);
        ORV_ASSERT(nClipIdx < m_ClipPlanes.size());
        int& f = m_ClipPlanes[nClipIdx].flags;
        // Disabling keeps the axis and inverted bits, 0xff1 becoming 0x0f1, so enabling again
        // restores the same side.
        f = bEnable ? (f | kClipEnabled) : (f & 0xff);
    }
    Repaint();
}

void CDataRender::Clip_Toggle(uint nClipIdx)
{
    {
        StateLock lock(m_StateMutex);
        ORV_ASSERT(nClipIdx < m_ClipPlanes.size());
        int& f = m_ClipPlanes[nClipIdx].flags;
        f = (f & kClipEnabled) ? (f & 0xff) : (f | kClipEnabled);
    }
    Repaint();
}

void CDataRender::Clip_Invert(uint nClipIdx)
{
    {
        StateLock lock(m_StateMutex);
        ORV_ASSERT(nClipIdx < m_ClipPlanes.size());
        int& f = m_ClipPlanes[nClipIdx].flags;
        f = (f & kClipInverted) ? (f & 0xf0f) : (f | kClipInverted);
    }
    Repaint();
}

// Cycles through off, on, on inverted and off again: 0x001, 0xf01, 0xff1, 0x001. Coming from off,
// a leftover inverted bit is dropped, so the cycle starts on the plain side.
void CDataRender::Clip_Turn(uint nClipIdx)
{
    StateLock lock(m_StateMutex);
    ORV_ASSERT(nClipIdx < m_ClipPlanes.size());
    int& f = m_ClipPlanes[nClipIdx].flags;
    const int axis = f & kClipAxis;
    if (!(f & kClipEnabled))
        f = axis | kClipEnabled;
    else if (!(f & kClipInverted))
        f = axis | kClipEnabled | kClipInverted;
    else
        f = axis;
}

// Moves a plane back to the middle of the box along its axis if it lies outside. With a box from 0
// to 50, position 80 becomes 25, while 50 itself stays. The second box query is used just when the
// first one reports failure.
void CDataRender::Clip_VerifyPos(uint nClipIdx)
{
    StateLock lock(m_StateMutex);
    ORV_ASSERT(nClipIdx < m_ClipPlanes.size());
    QVector3D mn, mx;
    if (!__GetEntitiesBox(T_Mesh | T_Layers, mn, mx, true, true, true))
        __GetEntitiesBox(T_Mesh | T_Layers, mn, mx, false, true, true);
    const ClipPlane& c = m_ClipPlanes[nClipIdx];
    const int nAxis = c.flags & kClipAxis;
    // The axis group could hold up to 15, but it indexes a vector of three components.
    ORV_ASSERT(nAxis < 3);
    // Clip_SetPos locks again, which the recursive mutex allows; its Repaint() therefore runs with
    // the lock still held.
    if (c.pos < double(mn[nAxis]) || c.pos > double(mx[nAxis]))
        Clip_SetPos(nClipIdx, double((mn[nAxis] + mx[nAxis]) / 2));
}

// ---------------------------------------------------------------- edit modes

void CDataRender::ReportEditMode(int mode)
{
    m_nEditMode = mode;
    ViewFlags().AnnounceEditMode(mode);
}

int CDataRender::EditModeNow() const
{
    StateLock lock(m_StateMutex);
    return m_nEditMode;
}

int CDataRender::CurMaster() const
{
    StateLock lock(m_StateMutex);
    return m_nCurMaster;
}

int CDataRender::PickMode() const
{
    StateLock lock(m_StateMutex);
    return m_nPickMode;
}

void CDataRender::EnterSupMode()
{
    StateLock lock(m_StateMutex);
    std::vector<int> ids = GetCurMasterMeshes();
    ORV_ASSERT(ids.size() == 1);
    // Needs exactly one current mesh, whose id must be in m_SDataMap, since the iterator is used
    // unchecked. ExitSupMode clears the transparency again.
    m_SDataMap.find(ids[0])->second.stateFlag.set(S_Transparent);
    ReportEditMode(Edit_Support);
    m_nCurMaster = ids[0];
}

void CDataRender::ExitSupMode()
{
    StateLock lock(m_StateMutex);
    // The master must be selected and looked up before m_nCurMaster is reset to -1 below. Its
    // record may be gone by now, hence the check.
    SelectSingletonEntity(T_Mesh | T_Layers, m_nCurMaster);
    auto it = m_SDataMap.find(m_nCurMaster);
    if (it != m_SDataMap.end()) {
        it->second.stateFlag.reset(S_Hidden);
        it->second.stateFlag.reset(S_Transparent);
    }
    ReportEditMode(Edit_None);
    m_nCurMaster = -1;
}

void CDataRender::EnterTextureMode(int nMasterID)
{
    StateLock lock(m_StateMutex);
    ReportEditMode(Edit_Texture);
    m_nCurMaster = nMasterID;
    // No texture entity is chosen yet, so GetTextureTransVector returns zero until m_nTexEntity is
    // set.
    m_nTexEntity = -1;
    m_TexTrans = QVector3D(0, 0, 0);
}

void CDataRender::ExitTextureMode()
{
    StateLock lock(m_StateMutex);
    SelectSingletonEntity(T_Mesh | T_Layers, m_nCurMaster);
    ReportEditMode(Edit_None);
    m_nCurMaster = -1;
    m_nTexEntity = -1;
}

void CDataRender::EnterRegionMode(int nMasterID)
{
    StateLock lock(m_StateMutex);
    ReportEditMode(Edit_Region);
    m_nCurMaster = nMasterID;
    m_nPickMode = Pick_Region;
    if (ViewFlags().ShowPickParam() != 1) ViewFlags().SetShowPickParam(1);
}

void CDataRender::ExitRegionMode()
{
    StateLock lock(m_StateMutex);
    SelectSingletonEntity(T_Mesh | T_Layers, m_nCurMaster);
    ReportEditMode(Edit_None);
    m_nCurMaster = -1;
    // Region picking ends in entity picking, whatever pick mode was set before EnterRegionMode.
    m_nPickMode = Pick_Entity;
    if (ViewFlags().ShowPickParam()) ViewFlags().SetShowPickParam(0);
}

QVector3D CDataRender::GetTextureTransVector()
{
    StateLock lock(m_StateMutex);
    QVector3D t(0, 0, 0);
    auto it = m_SDataMap.find(m_nTexEntity);
    // Ids below 1000 or without a record give a zero vector, which also overwrites m_TexTrans.
    if (m_nTexEntity >= 1000 && it != m_SDataMap.end()) {
        // Qt stores matrices column by column, so elements 12 to 14 are the translation.
        const float* d = it->second.TransMat.constData();
        t = QVector3D(d[12], d[13], d[14]);
    }
    m_TexTrans = t;
    return t;
}

void CDataRender::EnterPickOrientMode(bool bEnter)
{
    StateLock lock(m_StateMutex);
    m_nPickMode = bEnter ? Pick_Facet : Pick_Entity;
    m_bPickingOrient = bEnter;
    m_bRTPick = bEnter;
}

bool CDataRender::IsPickingOrient()
{
    StateLock lock(m_StateMutex);
    return m_bPickingOrient;
}

void CDataRender::SetPickMode(int nMode)
{
    StateLock lock(m_StateMutex);
    m_nPickMode = nMode;
}

void CDataRender::SetRTPick(bool bRTPick)
{
    StateLock lock(m_StateMutex);
    m_bRTPick = bRTPick;
}

// ---------------------------------------------------------------- planes

void CDataRender::ShowPlane(bool bShow, int nID, QVector3D origin, QVector3D size)
{
    StateLock lock(m_StateMutex);
    // Plane records are stored under their id plus 300 and must already exist.
    auto it = m_SDataMap.find(nID + 300);
    ShaderData* sData = it == m_SDataMap.end() ? nullptr : &it->second;
    ORV_ASSERT(sData && "Can't get the render of plane");
    sData->SetStateFlag(S_Hidden, bShow ? BIT_CLEAR : BIT_SET);
    QMatrix4x4 m;
    // The scale applies to a point first and the shift after it, so origin is not scaled. The z
    // size is ignored.
    m.translate(origin);
    m.scale(size.x(), size.y(), 1);
    sData->TransMat = m;
    sData->undoList.clear();
}

void CDataRender::ShowEntityPlane(bool bShow, int nEntityID, int nPlaneID, double height)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(nEntityID);
    if (it == m_SDataMap.end()) return;
    const QVector3D m = it->second.boxMin;
    const QVector3D d = it->second.boxMax - m;
    // Leaves a margin of a tenth on each side: a box from 0 to 100 gives start -10 and size 120.
    // Height is taken as it is.
    ShowPlane(bShow, nPlaneID, QVector3D(m.x() - 0.1f * d.x(), m.y() - 0.1f * d.y(), float(height)), 1.2f * d);
}

// ---------------------------------------------------------------- layers

void CDataRender::SetShownLayers(int first, int last)
{
    {
        StateLock lock(m_StateMutex);
        m_nLayerFirst = first;
        m_nLayerLast = last;
    }
    Repaint();
}

std::pair<int, int> CDataRender::ShownLayers() const
{
    StateLock lock(m_StateMutex);
    return {m_nLayerFirst, m_nLayerLast};
}

int CDataRender::TotalLayers() const
{
    StateLock lock(m_StateMutex);
    return m_nTotalLayers;
}

void CDataRender::ShowSingleLayer(int nLayer)
{
    SetShownLayers(nLayer, nLayer);
}

void CDataRender::layerPos(int nStart, int nEnd, int nSpace)
{
    // The end never falls below the start: (5, 20, 3) shows 5 to 17, and (5, 6, 3) shows just 5.
    SetShownLayers(nStart, std::max(nEnd - nSpace, nStart));
}

// Takes the total from the tallest selected layer record: counts 120 and 80 give total 120 and top
// index 119. The values are copied to locals so that the signal can be sent after unlocking.
void CDataRender::UpdateTotalLayer()
{
    int first, last, top = 0;
    {
        StateLock lock(m_StateMutex);
        std::vector<ShaderData*> recs = __GetSelectedShaders(T_Layers, true, MakeVisContext());
        first = m_nLayerFirst;
        last = m_nLayerLast;
        if (recs.empty()) {
            // With nothing selected but layer records present, the old total stays and no signal
            // is sent. Just when no such record exists does the total drop to 0.
            for (auto& kv : m_SDataMap)
                if (kv.second.HasType(T_Layers)) return;
            m_nTotalLayers = 0;
        } else {
            int total = 0;
            for (ShaderData* s : recs) total = std::max(total, s->LayerCount());
            m_nTotalLayers = total;
            top = total > 0 ? total - 1 : 0;
        }
    }
    emit signal_SetLayerPos(first, last, 0, top);
}

void CDataRender::SetTotalLayers(int nLayers, bool bShowAll)
{
    int first, last, top;
    {
        StateLock lock(m_StateMutex);
        m_nTotalLayers = nLayers;
        top = nLayers > 0 ? nLayers - 1 : 0;
        // Showing all of 200 layers sets the range 0 to 199; otherwise the stored range is
        // reported unchanged.
        if (bShowAll) {
            m_nLayerFirst = 0;
            m_nLayerLast = std::max(top, 0);
        }
        first = m_nLayerFirst;
        last = m_nLayerLast;
    }
    emit signal_SetLayerPos(first, last, 0, top);
}

// ---------------------------------------------------------------- other states

void CDataRender::SetPauseLayers(std::map<int, IndexVec> pauseLayers)
{
    StateLock lock(m_StateMutex);
    m_PauseLayers = std::move(pauseLayers);
}

std::map<int, IndexVec> CDataRender::PauseLayers() const
{
    StateLock lock(m_StateMutex);
    return m_PauseLayers;
}

void CDataRender::SetPathColorMode(int nMode)
{
    {
        StateLock lock(m_StateMutex);
        m_nColorMode = nMode;
    }
    // Sent even if the mode is the one already set.
    emit signal_PreviewModeChanged();
}

void CDataRender::SetPathSimuMode(int nMode)
{
    {
        StateLock lock(m_StateMutex);
        m_nGeoMode = nMode;
    }
    emit signal_PreviewModeChanged();
}

void CDataRender::ToggleShowPoint()
{
    {
        StateLock lock(m_StateMutex);
        // Flips bit value 2 alone; ToggleShowLink does the same with 4, so the two switches are
        // independent.
        m_nShowFlags ^= 2;
    }
    Repaint();
}

void CDataRender::ToggleShowLink()
{
    {
        StateLock lock(m_StateMutex);
        m_nShowFlags ^= 4;
    }
    Repaint();
}

int CDataRender::ShowFlags() const
{
    StateLock lock(m_StateMutex);
    return m_nShowFlags;
}
