// Placement: the bottom-height rule, dropping onto the platform, automatic
// arrangement and the world boxes handed to the renderer.
#include <QStringList>
#include <QVector3D>

#include <algorithm>
#include <cmath>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "base/orvassert.h"
#include "settings/paramaccess.h"

namespace {

// Room the arrangement keeps around every footprint.
constexpr double kPlaceMargin = 2.0;

// Only x and y grow: a 10 x 10 footprint becomes 14 x 14. When both neighbours are grown and their
// margins touch, 4 remains between the models.
_BoundBox3 WithMargin(_BoundBox3 b)
{
    b.min.x -= kPlaceMargin;
    b.min.y -= kPlaceMargin;
    b.max.x += kPlaceMargin;
    b.max.y += kPlaceMargin;
    return b;
}

// The lower-left corner (x, y) of a w x h footprint inside the area that
// overlaps none of the taken footprints, the one whose centre is nearest to
// the middle of the area (ties: the lower, then the left one). A free place
// nearest to the middle can be pushed against the middle, an edge of the
// area or a taken footprint on each axis, so those are the corners tried.
// False when the area holds no such place.
bool FreeSpot(const _BoundBox3& area, double w, double h, const std::vector<_BoundBox3>& taken, double& x, double& y)
{
    const double eps = 1e-6;
    const double cx = (area.min.x + area.max.x) / 2, cy = (area.min.y + area.max.y) / 2;
    // The candidates start with the centred place and the two edges. For an area from 0 to 100 and
    // w = 20 these are 40, 0 and 80; a footprint taken from 35 to 65 adds 65, just right of it,
    // and 15, just left of it.
    std::vector<double> xs{cx - w / 2, area.min.x, area.max.x - w};
    std::vector<double> ys{cy - h / 2, area.min.y, area.max.y - h};
    for (const _BoundBox3& t : taken) {
        xs.push_back(t.max.x);
        xs.push_back(t.min.x - w);
        ys.push_back(t.max.y);
        ys.push_back(t.min.y - h);
    }
    // Drops the candidates that would leave the area. A footprint wider than the area loses them
    // all: w = 120 in 0 to 100 gives -10, 0 and -20, and none fits. The spot list is then empty
    // and the search returns false.
    auto inside = [eps](std::vector<double>& v, double lo, double hi, double size) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](double a) { return a < lo - eps || a + size > hi + eps; }),
                v.end());
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    inside(xs, area.min.x, area.max.x, w);
    inside(ys, area.min.y, area.max.y, h);

    struct Spot {
        double d, x, y;
    };
    std::vector<Spot> spots;
    // k taken footprints give up to (3 + 2k) squared spots, for example 529 for ten, each tested
    // against the taken list until one is free.
    spots.reserve(xs.size() * ys.size());
    for (double sx : xs)
        for (double sy : ys) {
            // The squared distance orders the spots just as the distance would, so no root is
            // needed.
            const double dx = sx + w / 2 - cx, dy = sy + h / 2 - cy;
            spots.push_back({dx * dx + dy * dy, sx, sy});
        }
    std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) {
        if (a.d != b.d) return a.d < b.d;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    for (const Spot& s : spots) {
        // Touching counts as free, and it has to: the candidates are built to lie exactly against
        // a taken footprint. eps absorbs the rounding of those sums.
        const bool free = std::none_of(taken.begin(), taken.end(), [&](const _BoundBox3& t) {
            return s.x < t.max.x - eps && t.min.x < s.x + w - eps && s.y < t.max.y - eps && t.min.y < s.y + h - eps;
        });
        if (free) {
            x = s.x;
            y = s.y;
            return true;
        }
    }
    // x and y are left unset here, so a caller must look at the result before using them.
    return false;
}

}  // namespace

// Gives the height at which the underside of a mesh has to stand so that the raft and the support
// layers fit below it. With the fallback values this is 0.2 * 4 + 0.2 * 3 = 1.4.
double CDataDoc::__GetProperBtmZ(int nEntityID)
{
    const ParamTree cfg = *GetEntityCurMainConfig(nEntityID);
    const double sliceThick = GetDoubleParam(cfg, "Slice Thick", 0.2);
    const int supEnable = GetIntParam(cfg, "Support Enable", 1);
    const int supLayers = GetIntParam(cfg, "Support Layers", 3);
    const int raftEnable = GetIntParam(cfg, "Raft Enable", 1);
    const int raftLayer = GetIntParam(cfg, "Raft Layer", 4);
    const double raftThick = GetDoubleParam(cfg, "Raft Thick", 0.2);
    // Without a raft the model stands on the platform itself, even when support is enabled.
    if (raftEnable == 0) return 0.0;
    double z = raftThick * raftLayer;
    if (supEnable != 0) z += sliceThick * supLayers;
    return z;
}

// Returns the box of an entity as it is placed by the render matrix. A mesh goes one of two ways:
// the box alone, or a full pass that also refreshes volume and area. Callers must expect an empty
// box for an id that is neither a mesh nor a layer model.
_BoundBox3 CDataDoc::GetEntityCurBox(int nEntityID, bool bUpdateVolArea)
{
    if (CMesh* mesh = GetMeshModel(nEntityID)) {
        const QMatrix4x4 m = Render()->GetEntityCurMat(nEntityID);
        // The box alone is computed without touching the vertices; so it is
        // too while a worker of another thread holds them transformed (the
        // kept untransformed copy is read then).
        const bool foreign = ForeignBusy();
        if (!bUpdateVolArea || foreign) {
            const _BoundBox3 box = MeshWorldBox(*mesh, m);
            if (!foreign) {
                // The mesh is written only when no other thread's worker holds it, and under the
                // lock. The untransformed vertices are kept once, if there is no such copy yet,
                // and the box is cached with them.
                std::lock_guard<std::mutex> lock(m_TransMutex);
                if (mesh->m_OrgVertexes.empty()) mesh->m_OrgVertexes = mesh->m_Vertexes;
                mesh->m_Box = box;
            }
            return box;
        }
        // Volume and area are computed from the vertices while these are transformed. The vertices
        // are put back afterwards, but m_Box keeps the placed box.
        ApplyGLTrans(*mesh);
        const _BoundBox3 box = mesh->m_Box;
        mesh->GetVolume(true);
        mesh->GetSurfaceArea(true);
        if (!mesh->m_OrgVertexes.empty()) mesh->m_Vertexes = mesh->m_OrgVertexes;
        return box;
    }
    if (CLayers* layers = GetLayerModel(nEntityID)) {
        const QMatrix4x4 mat = Render()->GetEntityCurMat(nEntityID);
        const float* m = mat.constData();
        // This is the x/y part of the matrix as a 3 x 3 one, stored column by column like the
        // original. Contour points are in thousandths, hence the factor on the shift. The z shift
        // isn't part of it and is added to the finished box below.
        const double t[9] = {m[0], m[1], 0, m[4], m[5], 0, m[12] * 1000.0, m[13] * 1000.0, 1};
        _BoundBox3 box = layers->GetTransformedBoundBox(t);
        box.min.z += m[14];
        box.max.z += m[14];
        return box;
    }
    return _BoundBox3();
}

void CDataDoc::UpdateEntityBoxInRender(std::vector<int> entityIDs, bool bUpdateVolArea)
{
    CRenderBase* render = Render();
    for (int id : entityIDs) {
        const _BoundBox3 box = GetEntityCurBox(id, bUpdateVolArea);
        // An inverted range marks an empty box, which an unknown id yields; passing it on would
        // give the renderer a meaningless extent.
        if (box.max.x < box.min.x) continue;
        // A record may be missing while its add signal is still queued.
        render->UpdateEntityBox(id, QVector3D(float(box.min.x), float(box.min.y), float(box.min.z)),
                                QVector3D(float(box.max.x), float(box.max.y), float(box.max.z)));
    }
}

int CDataDoc::Move2Plat(std::vector<int> ids)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    CRenderBase* render = Render();
    for (int id : ids) {
        const _BoundBox3 box = GetEntityCurBox(id, false);
        if (box.max.x < box.min.x) continue;
        // Layer models go down to 0, while meshes stop at the height their raft and support need.
        double target = 0.0;
        if (EntityProperty* p = GetEntityProperty(id))
            if (p->type == MeshEntity) target = __GetProperBtmZ(id);
        // The renderer takes a relative move: an underside at 3.0 with a target of 1.4 gives -1.6.
        render->_MoveSelectedEntities(QVector3D(0, 0, float(target - box.min.z)), {id}, false);
    }
    return 0;
}

int CDataDoc::AutoPlace(std::vector<int> ids, int nGen, bool bTurn)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    std::vector<int> accepted;
    // Filtered here although Arrange filters again, so that PlacementFault below judges the same
    // list.
    for (int id : ids)
        if (GetEntityProperty(id)) accepted.push_back(id);
    const int r = Arrange(accepted, nGen, bTurn);
    // The search keeps what it found even where it could not part the
    // models or keep them on the platform; the user is told once.
    const QString fault = PlacementFault(accepted, {}, bTurn);
    if (!fault.isEmpty()) Prompt(fault, 3);
    // The result is that of Arrange; a placement fault reaches the user as a prompt and doesn't
    // change it.
    return r;
}

// Lays the entities out with a randomised search, centres the layout as a whole on the build area
// and then moves the models in the renderer. It has no busy check of its own, so callers must make
// it first, as AutoPlace and PlaceOntoPlatform do.
int CDataDoc::Arrange(std::vector<int> ids, int nGen, bool bTurn)
{
    std::vector<int> accepted;
    for (int id : ids)
        if (GetEntityProperty(id)) accepted.push_back(id);
    if (accepted.empty()) return 0;

    const _BoundBox3 area = MachineBuildSize(Context().GeneralConfig());
    std::vector<_BoundBox3> boxes;
    std::vector<std::vector<_BoundBox3>> candidates;
    for (int id : accepted) {
        const _BoundBox3 box = GetEntityCurBox(id, false);
        ORV_ASSERT(!box.IsEmpty() && "Can't get the bound box of the entity.");
        _BoundBox3 grown = box;
        grown.min.x -= 2;
        grown.min.y -= 2;
        grown.max.x += 2;
        grown.max.y += 2;
        // Swapping x and y gives the extents after a quarter turn. It stands second in the
        // candidate list, so an odd choice later means turned.
        _BoundBox3 turned = grown;
        std::swap(turned.min.x, turned.min.y);
        std::swap(turned.max.x, turned.max.y);
        boxes.push_back(box);
        if (bTurn)
            candidates.push_back({grown, turned});
        else
            candidates.push_back({grown});
    }
    // Fewer than 20 generations are raised to 20, so callers may pass 0 for the default effort.
    int generations = nGen > 19 ? nGen : 20;
    std::vector<_Point3<double>> positions(accepted.size(), _Point3<double>(0, 0, 0));
    std::vector<int> choices(accepted.size(), 0);
    // The layout search is randomised and may end with two grown footprints
    // still overlapping (parts printed into each other); search again, longer,
    // a few times before taking what it found.
    auto overlapping = [&]() {
        std::vector<_BoundBox3> placed;
        placed.reserve(accepted.size());
        for (size_t i = 0; i < accepted.size(); ++i) {
            // positions holds the centres of the footprints, so half the size of the chosen
            // candidate is taken off and added to get its box back. The modulo keeps the choice
            // within a list of one or two candidates.
            const _BoundBox3& b = candidates[i][size_t(choices[i]) % candidates[i].size()];
            const _Point3<double> half = (b.max - b.min) / 2.0;
            placed.emplace_back(_Point3<double>(positions[i].x - half.x, positions[i].y - half.y, 0),
                                _Point3<double>(positions[i].x + half.x, positions[i].y + half.y, 0));
        }
        const double eps = 1e-6;
        for (size_t i = 0; i < placed.size(); ++i)
            for (size_t j = i + 1; j < placed.size(); ++j)
                if (placed[i].min.x < placed[j].max.x - eps && placed[j].min.x < placed[i].max.x - eps &&
                    placed[i].min.y < placed[j].max.y - eps && placed[j].min.y < placed[i].max.y - eps)
                    return true;
        return false;
    };
    for (int attempt = 0; attempt < 6; ++attempt) {
        DPU::ModelLayout(area, candidates, positions, choices, generations, 8);
        // A single model can't overlap anything, so one search is enough for it.
        if (accepted.size() < 2 || !overlapping()) break;
        // Starting from 20, the six searches run 20, 40, 80, 160, 320 and 640 generations. If the
        // last one still overlaps, its layout is used all the same.
        generations = std::min(generations * 2, 2000);
    }

    _BoundBox3 all;
    for (size_t i = 0; i < accepted.size(); ++i) {
        const std::vector<_BoundBox3>& c = candidates[i];
        const _BoundBox3& b = c[size_t(choices[i]) % c.size()];
        const _Point3<double> half = (b.max - b.min) / 2.0;
        all.Add(_Point3<double>(positions[i].x - half.x, positions[i].y - half.y, 0));
        all.Add(_Point3<double>(positions[i].x + half.x, positions[i].y + half.y, 0));
    }
    // The search may leave the group off centre, so it is shifted as a whole, which keeps the
    // gaps: a layout from 20 to 120 in an area centred on 100 moves by 100 - 70 = 30.
    const double sx = (area.min.x + area.max.x) / 2 - (all.min.x + all.max.x) / 2;
    const double sy = (area.min.y + area.max.y) / 2 - (all.min.y + all.max.y) / 2;

    CRenderBase* render = Render();
    for (size_t i = 0; i < accepted.size(); ++i) {
        const int id = accepted[i];
        EntityProperty* p = GetEntityProperty(id);
        // The unturned candidate was grown evenly on both sides, so its centre is that of the
        // model as it stands now, and the move is the difference between it and the found
        // position.
        const _Point3<double> c0 = candidates[i][0].Center();
        double dz = 0.0;
        // p can't be null here, because accepted holds only ids whose property was found. Layer
        // models keep their height.
        if (p->type == MeshEntity) dz = __GetProperBtmZ(id) - boxes[i].min.z;
        if (p->name == "Calibrate_v1.STL") choices[i] = 0;
        const QVector3D offset(float(positions[i].x - c0.x + sx), float(positions[i].y - c0.y + sy), float(dz));
        render->_MoveSelectedEntities(offset, {id}, false);
        if (choices[i] % 2 != 0) {
            render->_RotateSelectedEntities(QVector3D(0, 0, 90), {id}, false);
            // The turn changes the extents in x and y, so the renderer's box is computed anew.
            UpdateEntityBoxInRender({id}, false);
        }
    }
    emit signal_ActionFinish(DocAct_Placed, 0);
    return 0;
}

// Puts one entity into the free place nearest to the middle without moving the others. It falls
// back on Arrange when that place is the middle itself or when there is none.
int CDataDoc::PlaceOntoPlatform(int nEntityID, std::vector<int> others)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    EntityProperty* p = GetEntityProperty(nEntityID);
    if (!p) return -1;
    const _BoundBox3 box = GetEntityCurBox(nEntityID, false);
    if (box.IsEmpty()) return -1;
    std::vector<_BoundBox3> taken;
    for (int id : others) {
        // The entity must not block itself, so its own id is skipped if the caller lists it among
        // the others.
        if (id == nEntityID || !GetEntityProperty(id)) continue;
        const _BoundBox3 b = GetEntityCurBox(id, false);
        if (!b.IsEmpty()) taken.push_back(WithMargin(b));
    }
    const _BoundBox3 area = MachineBuildSize(Context().GeneralConfig());
    const _BoundBox3 own = WithMargin(box);
    const double w = own.max.x - own.min.x, h = own.max.y - own.min.y;
    double x = 0, y = 0;
    const bool found = FreeSpot(area, w, h, taken, x, y);
    // When no place was found, x and y are still 0 and this value means nothing; the test below
    // therefore asks for found as well.
    const bool middle = std::abs(x + w / 2 - (area.min.x + area.max.x) / 2) < 1e-6 &&
                        std::abs(y + h / 2 - (area.min.y + area.max.y) / 2) < 1e-6;
    // In the middle the model stands as the arrangement of it alone puts
    // it; so it does when no free place holds it, over the others or
    // beyond the platform's edge, and the user is told.
    if (!found || middle) {
        // Arrange sends the placed signal itself, so this branch returns without sending a second
        // one.
        const int r = Arrange({nEntityID}, 0, false);
        // A free middle needs no check. Without a free place the model may cover others or stick
        // out, so the fault is worked out against those left standing.
        if (!found) {
            std::vector<int> standing;
            for (int id : others)
                if (id != nEntityID && GetEntityProperty(id)) standing.push_back(id);
            const QString fault = PlacementFault({nEntityID}, standing, false);
            if (!fault.isEmpty()) Prompt(fault, 3);
        }
        return r;
    }

    const _Point3<double> c = own.Center();
    const double dz = p->type == MeshEntity ? __GetProperBtmZ(nEntityID) - box.min.z : 0.0;
    // x and y are the corner of the grown footprint, and half its size leads to the centre: a
    // corner at 65 with w = 24 puts the centre at 77, so a model now centred on 10 moves by 67.
    Render()->_MoveSelectedEntities(QVector3D(float(x + w / 2 - c.x), float(y + h / 2 - c.y), float(dz)),
                                    {nEntityID}, false);
    emit signal_ActionFinish(DocAct_Placed, 0);
    return 0;
}

// Judges the boxes as they stand now, without the margin the layout keeps, so models closer than
// the margin but apart are no fault. Returns one message at most, or an empty string when nothing
// is wrong.
QString CDataDoc::PlacementFault(const std::vector<int>& placed, const std::vector<int>& standing, bool bTurn)
{
    const _BoundBox3 area = MachineBuildSize(Context().GeneralConfig());
    const double areaW = area.max.x - area.min.x, areaH = area.max.y - area.min.y;
    // Float render transforms and whole-millimetre layout positions: a
    // model laid against the edge or against another is apart.
    const double eps = 1e-3;
    auto overlap = [eps](const _BoundBox3& a, const _BoundBox3& b) {
        return a.min.x < b.max.x - eps && b.min.x < a.max.x - eps && a.min.y < b.max.y - eps &&
               b.min.y < a.max.y - eps;
    };

    std::vector<_BoundBox3> others;
    for (int id : standing) {
        const _BoundBox3 b = GetEntityCurBox(id, false);
        if (!b.IsEmpty()) others.push_back(b);
    }
    QStringList tooLarge;
    bool stray = false;
    std::vector<_BoundBox3> done;
    for (int id : placed) {
        const _BoundBox3 b = GetEntityCurBox(id, false);
        if (b.IsEmpty()) continue;
        const double w = b.max.x - b.min.x, h = b.max.y - b.min.y;
        const EntityProperty* p = GetEntityProperty(id);
        // The arrangement turns a model by a quarter where that fits
        // better, the calibration model never.
        const bool turns = bTurn && p && p->name != "Calibrate_v1.STL";
        // With a platform of 200 x 100, a model of 90 x 150 is too deep as it stands but fits once
        // turned, since 150 <= 200 and 90 <= 100.
        const bool fits = (w <= areaW + eps && h <= areaH + eps) || (turns && h <= areaW + eps && w <= areaH + eps);
        if (!fits) {
            const QString name = p ? p->name : QString::number(id);
            // Copies share a name, which is listed once however many of them are too large.
            if (!tooLarge.contains(name)) tooLarge << name;
        } else if (b.min.x < area.min.x - eps || b.max.x > area.max.x + eps || b.min.y < area.min.y - eps ||
                   b.max.y > area.max.y + eps) {
            stray = true;
        }
        // Comparing with the models already passed covers each pair once, because a box joins done
        // only after its own test. The search stops at the first overlap, as one is enough for the
        // message.
        for (const std::vector<_BoundBox3>* list : {&done, &others})
            for (size_t k = 0; k < list->size() && !stray; ++k)
                if (overlap(b, (*list)[k])) stray = true;
        done.push_back(b);
    }
    TextTranslator& tr = Context().Translator();
    // A model too large for the platform takes precedence, since it would also explain an overlap
    // or a stray position.
    if (tooLarge.size() == 1) return tr.Trans_QStr("The model %1 is too large for the platform").arg(tooLarge[0]);
    if (tooLarge.size() > 1)
        return tr.Trans_QStr("The models %1 are too large for the platform").arg(tooLarge.join(", "));
    if (stray)
        return tr.Trans_QStr(
            "The models could not be placed side by side on the platform: some overlap or stand beside it");
    return QString();
}

bool CDataDoc::IsModelsInPlatform(std::vector<int> ids)
{
    const _BoundBox3 area = MachineBuildSize(Context().GeneralConfig());
    CRenderBase* render = Render();
    _BoundBox3 all;
    for (int id : ids) {
        QVector3D mn, mx;
        render->GetEntitiesBox(std::vector<int>{id}, mn, mx);
        _BoundBox3 b(_Point3<double>(mn.x(), mn.y(), mn.z()), _Point3<double>(mx.x(), mx.y(), mx.z()));
        const int type = GetEntityProperty(id) ? GetEntityProperty(id)->type : 0;
        if (type == PathLayersEntity || type == TaskLayersEntity) {
            // The upper bound has to be computed before the lower one is overwritten. A layer
            // model from 0.3 to 20.3 is tested as 0.1 to 20.0, so its height counts and not its
            // offset.
            b.max.z = b.max.z - b.min.z;
            b.min.z = 0.1;
        }
        all.Add(b);
    }
    for (int k = 0; k < 3; ++k) {
        const double lo = k == 0 ? all.min.x : k == 1 ? all.min.y : all.min.z;
        const double hi = k == 0 ? all.max.x : k == 1 ? all.max.y : all.max.z;
        const double amin = k == 0 ? area.min.x : k == 1 ? area.min.y : area.min.z;
        const double amax = k == 0 ? area.max.x : k == 1 ? area.max.y : area.max.z;
        // The bounds are strict, so a group that just touches a limit counts as outside. The
        // negated form also turns a box with NaN coordinates into false.
        if (!(lo > amin && lo < amax && hi > amin && hi < amax)) return false;
    }
    return true;
}
