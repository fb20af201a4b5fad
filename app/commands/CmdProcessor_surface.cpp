// Handlers of the surface words: surface analysis and picking, reversed
// surfaces and their automatic repair, region painting, voxel models and
// point clouds.
#include "commands/CmdProcessor.h"

#include <QLocale>

#include <cmath>
#include <mutex>
#include <set>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "commands/CUIBinder.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"

namespace {

// A pick buffer larger than any view holds pixels is not a pick.
constexpr int kMaxPickBuffer = 1 << 24;

// Shared by the words that need exactly one model. Callers test for a size other than 1, so an
// empty selection and one of several models both end here.
void PushNoSingleMaster()
{
    CUIBinder::Instance()->PushPrompt(LangTrans::Instance()->Trans_Code(-7203), 3);
}

}  // namespace

// Takes an angle (30 when absent) and a colour switch (1 when absent): "45 2" analyses each
// handled model at 45 degrees and flips its group colours. Both numbers are checked before the
// loop, so a refused line leaves all models as they were. AutoFixNormal also calls this, with "90
// 0".
void CmdProcessor::Surface(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    const std::vector<double> v = Str2DoubleVec(args);
    const double angle = v.empty() ? 30.0 : v[0];
    int groups = 1;
    if (v.size() > 1) {
        // 0 hides, 1 shows, 2 flips; anything else shows.
        if (!std::isfinite(v[1]) || std::fabs(v[1]) > 1e9) {
            RefuseArg(QStringLiteral("surface"), QStringLiteral("the colour switch is not a number"));
            return;
        }
        // The 1e9 limit above keeps this conversion inside the range of int; converting a larger
        // double is undefined. Fractions are cut, so 1.9 counts as 1.
        groups = int(std::trunc(v[1]));
    }
    if (!std::isfinite(angle)) {
        RefuseArg(QStringLiteral("surface"), QStringLiteral("the angle is not a number"));
        return;
    }
    for (int id : render->GetHandlingIDs()) {
        doc->AnalyseModel(id, angle);
        render->ShowGroupColor(id, groups);
    }
    emit signal_UpdateDataRender();
}

// The first word chooses what is picked and the numbers after it refine that. A refusal returns
// early, while an unknown word changes nothing but still reaches the redraw at the end.
void CmdProcessor::PickThing(QString args)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    const QStringList parts = SplitAtFirstSpace(args);
    const QString& what = parts.at(0);
    const std::vector<int> v = Str2IntVec(parts.at(1));
    if (what == "entity" || what == "e") {
        // Numbers after it have no meaning.
        render->SetPickMode(CDataRender::Pick_Entity);
    } else if (what == "surface" || what == "s" || what == "facet" || what == "f") {
        const int mode = what.startsWith('s') ? CDataRender::Pick_Surf : CDataRender::Pick_Facet;
        if (v.size() < 2) {
            // Without two numbers only the mode changes. With two, as in "surface 7 4", the pick
            // runs at once for ID 7 with a buffer of 4 zeros, and SetPickMode is not called here.
            render->SetPickMode(mode);
        } else if (v[1] >= 1) {
            // Tested before the buffer is allocated: up to 16777216 elements pass, and a larger
            // count is refused.
            if (v[1] > kMaxPickBuffer) {
                RefuseArg(QStringLiteral("pick"), QStringLiteral("the pick buffer is too large"));
                return;
            }
            render->PickThingByID(mode, v[0], UintVec(size_t(v[1]), 0u));
        }
    } else if (what == "orient" || what == "o") {
        {
            // The inner braces release this lock before the orient mode is entered; only the axis
            // reset needs it here.
            std::lock_guard<std::recursive_mutex> lock(render->StateMutex());
            render->m_nCurAxis = -1;
        }
        render->EnterPickOrientMode(true);
    } else if (what == "region" || what == "r") {
        const std::vector<int> masters = CurMasterMeshes();
        if (masters.size() != 1) {
            PushNoSingleMaster();
            return;
        }
        render->EnterRegionMode(masters[0]);
    }
    emit signal_UpdateDataRender();
}

// With two or more numbers the first is the entity and the rest its surfaces: "12 3 4 4" reverses
// surfaces 3 and 4 of entity 12, the set dropping the repeat. With fewer, the first selected mesh
// is used, with the given surface or else its current group.
void CmdProcessor::ReverseSurf(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    const std::vector<int> v = Str2IntVec(args);
    int entity = -1;
    std::set<int> surfaces;
    if (v.size() < 2) {
        const std::vector<int> meshes = render->GetSelectedIDs(T_Mesh, true);
        if (meshes.empty()) return;
        entity = meshes[0];
        surfaces.insert(v.size() == 1 ? v[0] : render->GetCurGroupIndex(entity));
    } else {
        entity = v[0];
        surfaces.insert(v.begin() + 1, v.end());
    }
    doc->ReverseSurface(entity, surfaces);
    emit signal_UpdateDataRender();
}

// Arguments are the passes (100 when absent), the step in degrees (18 when absent) and further
// numbers handed on as text. The default step gives 360 / 18 = 20 views a turn.
void CmdProcessor::AutoFixNormal(QString args)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    const std::vector<int> v = Str2IntVec(args);
    const int passes = v.empty() ? 100 : v[0];
    // A step of 0 would make that division undefined, and one above 360 would not leave a single
    // whole view.
    const int step = v.size() < 2 ? 18 : v[1];
    // The views of one turn are 360 / step.
    if (step < 1 || step > 360) {
        CUIBinder::Instance()->PushPrompt(
            QStringLiteral("autonormal: the step must be 1 to 360 degrees, not %1").arg(step), 2);
        return;
    }
    QString text;
    // Everything from the third number on is joined again, each followed by a space: "100 18 3 4"
    // gives "3 4 ".
    for (size_t k = 2; k < v.size(); ++k) text += QString::number(v[k]) + QLatin1Char(' ');
    // The models are analysed at 90 degrees, with group colours off, before the search for wrong
    // normals starts.
    Surface(QStringLiteral("90 0"));
    render->SetFixNormalCount(passes, step, text);
    render->CatchErrorNormal();
}

// Two modes are entered, the processor's paint mode and the renderer's region mode; PaintEnd must
// leave both. The test for a single model comes first, so a refusal enters neither.
void CmdProcessor::PaintModel(QString)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    const std::vector<int> masters = CurMasterMeshes();
    if (masters.size() != 1) {
        PushNoSingleMaster();
        return;
    }
    EnterPaintMode();
    render->EnterRegionMode(masters[0]);
    emit signal_UpdateDataRender();
}

// Only blank arguments end painting. Other text goes to the document while both modes stay on, so
// a region can be designed without leaving the editor.
void CmdProcessor::PaintEnd(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    if (args.trimmed().isEmpty()) {
        LeaveMode();
        render->ExitRegionMode();
    }
    doc->DesignRegion(args);
    UpdateModelTree();
}

void CmdProcessor::Voxelization(QString args)
{
    CDataDoc* doc = CurDoc();
    if (!doc) return;
    bool ok = false;
    // The C locale reads "0.5" the same way whatever the user's regional settings. Unreadable text
    // becomes 0 and then fails the size test below, which also turns away exactly 0.01.
    double size = QLocale::c().toDouble(args.trimmed(), &ok);
    if (!ok) size = 0;
    // Also false for NaN.
    if (!(size > 0.01)) return;
    const std::vector<int> masters = CurMasterMeshes();
    if (masters.size() != 1) {
        PushNoSingleMaster();
        return;
    }
    if (doc->Voxelization(masters[0], size) < 0)
        RefuseArg(QStringLiteral("_voxel"), QStringLiteral("no voxel model for that size"));
    emit signal_UpdateDataRender();
}

// Needs three finite numbers; with fewer it does nothing, and any beyond the third are neither
// checked nor used.
void CmdProcessor::MeshPointCloud(QString args)
{
    CDataDoc* doc = CurDoc();
    if (!doc) return;
    const std::vector<double> v = Str2DoubleVec(args);
    if (v.size() < 3) return;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(v[k])) {
            RefuseArg(QStringLiteral("_meshpc"), QStringLiteral("a number is not finite"));
            return;
        }
    doc->BuildPointCloud_Test(CurMasterMeshes(), 1.0, -1.0, v[0], v[1], v[2]);
    emit signal_UpdateDataRender();
    UpdateModelTree();
}
