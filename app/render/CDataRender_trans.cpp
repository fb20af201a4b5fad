// Entity transforms, placement and undo of the renderer. A record's TransMat
// is where its entity stands; the document bakes it into a copy of the
// vertices when it needs world coordinates.
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "base/orvassert.h"

// Moves, rotates, scales, orients and undoes the placement of entity records under the renderer's
// state lock. Public calls pick the target IDs, the double-underscore helpers check permission and
// build a world-space matrix, and TransformShaderData applies it to a record and its links,
// updating matrix, box and undo history together. The helpers work on m_SDataMap, so the lock has
// to be held around them; __ScaleTo takes it itself. Where an exact box is wanted,
// UpdateEntityBoxByDoc runs after the locked block, because corner-mapped boxes can be too large
// after a free rotation.
typedef std::lock_guard<std::recursive_mutex> StateLock;

namespace {

// A translation, a linear map about a centre.
QMatrix4x4 About(const QVector3D& c, const QMatrix4x4& m)
{
    // Qt multiplies on the right, so the last call acts first on a point: shift c to the origin,
    // apply m, shift back. With c.x = 10 and a scale of 2, x = 12 becomes 2, then 4, then 14.
    QMatrix4x4 t;
    t.translate(c);
    t *= m;
    t.translate(-c);
    return t;
}

}  // namespace

// Decides whether a record may be changed directly. The tests run in order, so the purge tower's z
// turn passes even in an edit mode that otherwise allows moves alone.
bool CDataRender::IsCanModify(const ShaderData& sData, int op, QVector3D value) const
{
    // A purge tower may turn about z whatever else holds.
    if (op == Op_Rotate && sData.HasType(T_PurgeTower)) return value.x() == 0 && value.y() == 0;
    // Such records can't be transformed by their own ID, but they still follow a record that links
    // to them, since TransformShaderData doesn't ask here.
    if (sData.HasType(T_SupportParts)) return false;
    if (m_nEditMode == Edit_Support) return op == Op_Move && sData.nEntityID == m_nCurMaster;
    if (m_nEditMode == Edit_Texture) return op == Op_Move && sData.nEntityID == m_nTexEntity;
    return !sData.HasType(T_Layers);
}

// Applies a world-space matrix to one record and then, depth first, to its links. The kind and
// value don't alter the matrix; they only decide whether a linked purge tower follows.
void CDataRender::TransformShaderData(ShaderData& sData, const QMatrix4x4& m, int kind, QVector3D value)
{
    // Depth bound: links never form long chains, but a loop must not recurse
    // for ever.
    struct Walk {
        CDataRender* self;
        const QMatrix4x4& m;
        int kind;
        QVector3D value;
        void Apply(ShaderData& s, int depth)
        {
            // The old matrix and box are saved before either changes, one step per application, so
            // Undo can restore both without computing an inverse.
            if (self->m_bRecordUndo || self->m_bDragStart) s.undoList.push_back({s.TransMat, s.boxMin, s.boxMax});
            // Multiplying on the left makes m act in world coordinates, after everything the
            // record has already been through.
            s.TransMat = m * s.TransMat;
            // The box of the mapped corners: exact for moves, scales and
            // quarter turns; the document sends the exact box later where
            // the operation asks for it.
            QVector3D lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
            // The three low bits of c choose min or max per axis: c = 5 gives max x, min y, max z.
            // All eight corners are needed because a rotation can make any of them the new
            // extreme.
            for (int c = 0; c < 8; ++c) {
                const QVector3D p((c & 1) ? s.boxMax.x() : s.boxMin.x(), (c & 2) ? s.boxMax.y() : s.boxMin.y(),
                                  (c & 4) ? s.boxMax.z() : s.boxMin.z());
                const QVector3D q = m.map(p);
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], q[k]);
                    hi[k] = std::max(hi[k], q[k]);
                }
            }
            s.boxMin = lo;
            s.boxMax = hi;
            if (depth >= 32) return;
            for (int id : s.linkedIDs) {
                auto it = self->m_SDataMap.find(id);
                // A link to a missing record is ignored, and a record linked to itself isn't
                // transformed a second time through that link.
                if (it == self->m_SDataMap.end() || &it->second == &s) continue;
                ShaderData& l = it->second;
                if (l.HasType(T_PurgeTower) &&
                    ((kind == Trans_Scale && (value.x() != 1 || value.y() != 1)) ||
                     (kind == Trans_Rotate && (value.x() != 0 || value.y() != 0)))) {
                    // The tower stays, but keeps a step in its history so
                    // that an undo of the master undoes the same step here.
                    if (self->m_bRecordUndo || self->m_bDragStart)
                        l.undoList.push_back({l.TransMat, l.boxMin, l.boxMax});
                    continue;
                }
                // Linked records get the same matrix, about the master's centre rather than their
                // own, so they keep their place relative to it.
                Apply(l, depth + 1);
            }
        }
    } walk{this, m, kind, value};
    walk.Apply(sData, 0);
}

// Unknown and locked records are skipped. The view is recentred once, after the whole list, and
// stays put when nothing moved.
void CDataRender::__MoveEntities(QVector3D offset, const std::vector<int>& ids)
{
    bool moved = false;
    QMatrix4x4 m;
    m.translate(offset);
    for (int id : ids) {
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) continue;
        if (!IsCanModify(it->second, Op_Move, offset)) continue;
        TransformShaderData(it->second, m, Trans_Move, offset);
        moved = true;
    }
    if (moved) {
        QVector3D mn, mx;
        __GetEntitiesBox(T_Mesh | T_Layers, mn, mx, true, true, true);
        View().vCenter = (mn + mx) / 2.0f;
    }
}

void CDataRender::_MoveSelectedEntities(QVector3D offset, std::vector<int> ids, bool)
{
    StateLock lock(m_StateMutex);
    // An empty list stands for the handled entities. The lookup happens under the same lock as the
    // move, so the set can't change in between.
    if (ids.empty()) ids = __HandlingIDs();
    __MoveEntities(offset, ids);
}

void CDataRender::__RotateEntities(QVector3D v, const std::vector<int>& ids)
{
    const float angle = v.length();
    // Besides saving work, this keeps the division by the angle below from dividing by zero.
    if (angle == 0) return;
    for (int id : ids) {
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) continue;
        ShaderData& s = it->second;
        if (!IsCanModify(s, Op_Rotate, v)) continue;
        QMatrix4x4 r;
        // The vector is one turn about one axis, not three Euler angles: (0, 0, 90) turns 90
        // degrees about z, while (90, 90, 0) turns about 127.3 degrees about the x-y diagonal.
        r.rotate(angle, v / angle);
        TransformShaderData(s, About((s.boxMin + s.boxMax) / 2.0f, r), Trans_Rotate, v);
    }
}

void CDataRender::_RotateSelectedEntities(QVector3D rot, std::vector<int> ids, bool bUpdateBox)
{
    {
        StateLock lock(m_StateMutex);
        if (rot.length() == 0) return;
        if (ids.empty()) ids = __HandlingIDs();
        __RotateEntities(rot, ids);
    }
    // ids was filled in inside the locked block, so the refresh covers the handled entities even
    // when the caller passed an empty list.
    if (bUpdateBox) UpdateEntityBoxByDoc(ids, false);
}

// Tests each axis against the size limits and reports the first that fails; axis may be null. A
// size already out of range may still change towards the range, because only a change in the wrong
// direction counts.
bool CDataRender::ScaleOutOfBounds(const QVector3D& before, const QVector3D& after, int* axis)
{
    for (int k = 0; k < 3; ++k) {
        // Shrinking below the smallest size, or growing above the largest.
        const bool under = after[k] < kMinScaledSize && after[k] < before[k];
        // The negated comparisons are deliberate in effect: a NaN size fails both and so counts as
        // out of bounds, which plain greater-than tests would let through.
        const bool over = !(after[k] <= kMaxScaledSize) && !(after[k] <= before[k]);
        if (under || over) {
            if (axis) *axis = k;
            return true;
        }
    }
    return false;
}

namespace {

// A factor of 0 leaves its axis as it is: "scale x 2" scales by (2, 0, 0).
QVector3D ZeroAsOne(QVector3D s)
{
    for (int k = 0; k < 3; ++k)
        if (s[k] == 0) s[k] = 1;
    return s;
}

QVector3D Scaled(const QVector3D& size, const QVector3D& s)
{
    // A negative factor mirrors, but an extent stays positive, hence the absolute values.
    return QVector3D(size.x() * std::fabs(s.x()), size.y() * std::fabs(s.y()), size.z() * std::fabs(s.z()));
}

}  // namespace

void CDataRender::__ScaleEntities(QVector3D s, const std::vector<int>& ids)
{
    s = ZeroAsOne(s);
    for (int id : ids) {
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) continue;
        ShaderData& d = it->second;
        if (!IsCanModify(d, Op_Scale, s)) continue;
        const QVector3D size = d.boxMax - d.boxMin;
        // A scale that would break the limits is dropped for this record as a whole, not clamped;
        // the other records in the list still go ahead.
        if (ScaleOutOfBounds(size, Scaled(size, s))) continue;
        // The fixed point is the middle in x and y but the bottom in z, so the entity keeps its
        // base height: z from 5 to 15 scaled by 2 becomes 5 to 25.
        const QVector3D c((d.boxMin.x() + d.boxMax.x()) / 2, (d.boxMin.y() + d.boxMax.y()) / 2, d.boxMin.z());
        QMatrix4x4 m;
        m.scale(s);
        TransformShaderData(d, About(c, m), Trans_Scale, s);
    }
}

void CDataRender::_ScaleSelectedEntities(QVector3D scale, std::vector<int> ids, bool bUpdateBox)
{
    {
        StateLock lock(m_StateMutex);
        if (ids.empty()) ids = __HandlingIDs();
        __ScaleEntities(scale, ids);
    }
    if (bUpdateBox) UpdateEntityBoxByDoc(ids, true);
}

// Factors are worked out per entity, since each has its own size. The lock covers just the reading
// of the box; _ScaleSelectedEntities then locks for itself and refreshes the box after its own
// locked block.
void CDataRender::__ScaleTo(QVector3D t, const std::vector<int>& ids, bool bUpdateBox)
{
    for (int id : ids) {
        QVector3D v;
        {
            StateLock lock(m_StateMutex);
            auto it = m_SDataMap.find(id);
            if (it == m_SDataMap.end()) continue;
            v = __ScaleToFactors(it->second, t);
        }
        _ScaleSelectedEntities(v, {id}, bUpdateBox);
    }
}

QVector3D CDataRender::__ScaleToFactors(const ShaderData& sData, QVector3D t)
{
    const QVector3D d = sData.boxMax - sData.boxMin;
    // An axis of no extent gives no factor: the next asked axis does.
    float f = 1;
    // The first axis with a positive target and a real extent sets one common factor; other
    // non-zero targets merely mark their axis to receive it. For a 20 x 40 x 10 box, (10, 0, 0)
    // gives factors (0.5, 1, 1) and (10, -1, -1) gives 0.5 on all three.
    for (int k = 0; k < 3; ++k)
        if (t[k] > 0 && d[k] > 0) {
            f = t[k] / d[k];
            break;
        }
    QVector3D v;
    for (int k = 0; k < 3; ++k) v[k] = t[k] != 0 ? f : 1;
    return v;
}

// Predicts the sizes a scale call would produce without changing a record. It repeats the target
// and factor choices of the real calls, so a change in those must be made here too. Functions
// other than the three scale calls give an empty list.
std::vector<CDataRender::ScaledSize> CDataRender::PlanScale(TransFunc func, QVector3D value)
{
    std::vector<ScaledSize> out;
    const bool toSize = func == &CDataRender::ScaleSelectedEntities2 || func == &CDataRender::ScaleSelectedEntitiesA2;
    if (!toSize && func != &CDataRender::_ScaleSelectedEntities) return out;
    if (func == &CDataRender::ScaleSelectedEntitiesA2)
        for (int k = 0; k < 3; ++k)
            if (value[k] == 0) value[k] = -1;
    const std::vector<int> ids = toSize ? GetSelectedIDs(T_Mesh | T_Layers, true) : GetHandlingIDs();
    StateLock lock(m_StateMutex);
    for (int id : ids) {
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) continue;
        const ShaderData& d = it->second;
        const QVector3D s = toSize ? __ScaleToFactors(d, value) : ZeroAsOne(value);
        if (!IsCanModify(d, Op_Scale, s)) continue;
        const QVector3D size = d.boxMax - d.boxMin;
        // Results beyond the size limits are listed as well, although __ScaleEntities would skip
        // them, so a caller can run ScaleOutOfBounds on both sizes.
        out.push_back({id, size, Scaled(size, s)});
    }
    return out;
}

void CDataRender::ScaleSelectedEntities2(QVector3D size, std::vector<int> ids, bool bUpdateBox)
{
    if (ids.empty()) ids = GetSelectedIDs(T_Mesh | T_Layers, true);
    __ScaleTo(size, ids, bUpdateBox);
}

void CDataRender::ScaleSelectedEntitiesA2(QVector3D size, std::vector<int> ids, bool bUpdateBox)
{
    // Turning 0 into -1 makes the axis take the common factor without being able to set it, so
    // proportions are kept: 20 x 40 x 10 with (10, 0, 0) ends as 10 x 20 x 5.
    for (int k = 0; k < 3; ++k)
        if (size[k] == 0) size[k] = -1;
    ScaleSelectedEntities2(size, ids, bUpdateBox);
}

// Places the box centre or the box minimum of each entity at p. The offset comes from the current
// box at each step, so it takes in a shift that an earlier ID in the list caused through a link.
void CDataRender::__MoveTo(QVector3D p, const std::vector<int>& ids, bool bCenter)
{
    for (int id : ids) {
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) continue;
        const ShaderData& s = it->second;
        const QVector3D ref = bCenter ? (s.boxMin + s.boxMax) / 2.0f : s.boxMin;
        QVector3D off;
        // A coordinate of magnitude 100000 or more means "leave this axis": p = (100000, 50, 0)
        // with a reference of (10, 20, 5) moves by (0, 30, -5).
        for (int k = 0; k < 3; ++k) off[k] = std::fabs(p[k]) >= 100000.0f ? 0.0f : p[k] - ref[k];
        __MoveEntities(off, {id});
    }
}

void CDataRender::MoveCenter2SelectedEntities(QVector3D pos, std::vector<int> ids, bool)
{
    StateLock lock(m_StateMutex);
    if (ids.empty()) ids = __HandlingIDs();
    __MoveTo(pos, ids, true);
}

void CDataRender::MoveMin2SelectedEntities(QVector3D pos, std::vector<int> ids, bool)
{
    StateLock lock(m_StateMutex);
    if (ids.empty()) ids = __HandlingIDs();
    __MoveTo(pos, ids, false);
}

// Turns the entity about its box centre until the given model-space normal points straight down,
// along negative z.
void CDataRender::ApplyOrientNormal(int id, _Point3<double> normal)
{
    {
        StateLock lock(m_StateMutex);
        auto it = m_SDataMap.find(id);
        ShaderData* sData = it == m_SDataMap.end() ? nullptr : &it->second;
        ORV_ASSERT(sData && "Can't find render date to apply new Orient");
        const QVector3D n(float(normal.x), float(normal.y), float(normal.z));
        // Subtracting the mapped origin removes the translation, leaving just the direction in
        // world space.
        QVector3D t = sData->TransMat.map(n) - sData->TransMat.map(QVector3D(0, 0, 0));
        if (t.length() > 0) t.normalize();
        // Rounding can push a unit vector's z slightly past 1, where asin would give NaN, so it is
        // clamped first.
        const double a = std::asin(std::max(-1.0, std::min(1.0, double(t.z()))));
        const double h = std::sqrt(double(t.x()) * t.x() + double(t.y()) * t.y());
        // The axis is z cross t, about which a positive turn carries t away from up and towards
        // down. For a vertical t that product vanishes, and x serves as the axis for a turn of 180
        // or 0 degrees.
        const QVector3D k = h > 0 ? QVector3D(-t.y(), t.x(), 0) : QVector3D(1, 0, 0);
        // The angle left to reach down is 90 degrees plus the elevation. For t = (1, 0, 0) that is
        // 90 degrees about y, which takes x to negative z.
        const double deg = (a + 1.5707963267948966) * 180 * 0.3183098861837907;
        QMatrix4x4 r;
        r.rotate(float(deg), k);
        TransformShaderData(*sData, About((sData->boxMin + sData->boxMax) / 2.0f, r), Trans_Orient,
                            QVector3D(0, 0, 0));
    }
    UpdateEntityBoxByDoc({id}, false);
}

void CDataRender::Undo()
{
    std::vector<int> ids;
    {
        StateLock lock(m_StateMutex);
        // In region picking the undo request is passed on as a signal, and no transform history is
        // touched.
        if (m_nEditMode == Edit_Region) {
            const int master = m_nCurMaster;
            emit signal_PickRegion(master, 7, QVector<int>{2147483647});
            return;
        }
        ids = __HandlingIDs();
        // Restores one saved step, doing nothing on an empty history. The entry is a reference
        // into the list, so it must be copied out before pop_back.
        auto pop = [](ShaderData& s) {
            if (s.undoList.empty()) return;
            const UndoEntry& e = s.undoList.back();
            s.TransMat = e.TransMat;
            s.boxMin = e.boxMin;
            s.boxMax = e.boxMax;
            s.undoList.pop_back();
        };
        for (int id : ids) {
            auto it = m_SDataMap.find(id);
            if (it == m_SDataMap.end()) continue;
            pop(it->second);
            // Direct links step back with their master, which is why TransformShaderData also
            // records a step for a purge tower that stayed in place.
            for (int l : it->second.linkedIDs) {
                auto li = m_SDataMap.find(l);
                if (li != m_SDataMap.end() && &li->second != &it->second) pop(li->second);
            }
        }
    }
    UpdateEntityBoxByDoc(ids, true);
}

// Returns the handled entities to the identity transform and discards their history, so a reset
// can't be undone.
void CDataRender::ResetSelectedEntities()
{
    std::vector<int> ids;
    {
        StateLock lock(m_StateMutex);
        ids = __HandlingIDs();
        for (int id : ids) {
            auto it = m_SDataMap.find(id);
            ShaderData* sData = it == m_SDataMap.end() ? nullptr : &it->second;
            ORV_ASSERT(sData && "Can't find the sData to reset entity");
            sData->TransMat.setToIdentity();
            sData->undoList.clear();
        }
    }
    // Resetting the matrix leaves the stored boxes at the old placement, so they have to be
    // refreshed before the view centre is derived from them.
    UpdateEntityBoxByDoc(ids, true);
    {
        StateLock lock(m_StateMutex);
        QVector3D mn, mx;
        __GetEntitiesBox(T_Mesh | T_Layers, mn, mx, true, true, true);
        View().vCenter = (mn + mx) / 2.0f;
    }
    Repaint();
}

QMatrix4x4 CDataRender::GetEntityCurMat(int id)
{
    // The matrix is returned by value, so the caller's copy stays valid once the lock is released.
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    return it == m_SDataMap.end() ? QMatrix4x4() : it->second.TransMat;
}

void CDataRender::UpdateEntityBoxByDoc(std::vector<int> entityIDs, bool bUpdateVolArea)
{
    // A refresher, when set, replaces the document entirely. With neither one present, the boxes
    // stay as the transforms left them.
    if (m_BoxRefresher) {
        m_BoxRefresher(entityIDs, bUpdateVolArea);
        return;
    }
    // The document computes the world boxes from its meshes and this
    // renderer's transforms and stores them with UpdateEntityBox.
    if (m_pDoc) m_pDoc->UpdateEntityBoxInRender(entityIDs, bUpdateVolArea);
}

void CDataRender::RotateCurAxis(float angle)
{
    QVector3D axis;
    {
        StateLock lock(m_StateMutex);
        // Values 16 to 18 select rotation about x, y or z; with any other value the call ends
        // without a prompt or a repaint.
        if (m_nCurAxis == 16)
            axis = QVector3D(1, 0, 0);
        else if (m_nCurAxis == 17)
            axis = QVector3D(0, 1, 0);
        else if (m_nCurAxis == 18)
            axis = QVector3D(0, 0, 1);
        else
            return;
    }
    emit signal_Prompt("Rotate model: " + QString::number(double(angle), 'g', 6), 0);
    // The sign survives although the angle is later taken as a length: -30 about z becomes (0, 0,
    // -30), a turn of 30 about negative z, which is the same rotation.
    _RotateSelectedEntities(axis * angle, GetHandlingIDs(), true);
    Repaint();
}

void CDataRender::MoveCurAxis(float dis)
{
    QVector3D axis;
    {
        StateLock lock(m_StateMutex);
        // Here 0 to 2 select x, y or z, apart from the rotation values, so a current axis answers
        // to either MoveCurAxis or RotateCurAxis, not both.
        if (m_nCurAxis == 0)
            axis = QVector3D(1, 0, 0);
        else if (m_nCurAxis == 1)
            axis = QVector3D(0, 1, 0);
        else if (m_nCurAxis == 2)
            axis = QVector3D(0, 0, 1);
        else
            return;
    }
    emit signal_Prompt("Move model: " + QString::number(double(dis), 'g', 6), 0);
    _MoveSelectedEntities(axis * dis, GetHandlingIDs(), false);
    Repaint();
}
