// Handlers of the view, selection, clip, surface, paint, image and support
// words.
#include "commands/CmdProcessor.h"

#include <QLocale>

#include <cmath>
#include <map>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "commands/CUIBinder.h"
#include "render/ColorDef.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"

namespace {

// Camera presets of "view": angle in degrees and axis.
struct Preset {
    const char* word;
    float angle, x, y, z;
};
// Each row is a word, an angle and an axis direction that need not have length 1: "f" turns -120
// degrees about (1, 1, 1). View compares the words exactly, so case matters.
const Preset s_Presets[] = {
    {"u", -90, 0, 0, 1}, {"d", 180, 1, 1, 0}, {"f", -120, 1, 1, 1},
    {"b", 120, -1, 1, 1}, {"r", 180, 0, 1, 1}, {"l", 90, -1, 0, 0},
};

// Path display modes of "view".
const std::map<QString, int> s_PathModes = {
    {"autopath", 0}, {"meshpath", 1}, {"linepath", 2}, {"scanpath", 3}};

// Every record kind.
constexpr int ALL_KINDS = 2147483647;

}  // namespace

// The first field is tried against the camera resets, the presets, the path modes and then the
// remaining words; an unknown word has no effect. The first three groups return at once, without
// the redraw signal.
void CmdProcessor::View(QString args)
{
    CDataRender* render = CurDataRender();
    const QStringList fields = Str2StrList(args);
    if (!render || fields.isEmpty()) return;
    const QString& w = fields.at(0);
    ParamControl* pc = ParamControl::Instance();
    if (w == "v" || w == "a") {
        render->ResetView();
        return;
    }
    for (const Preset& p : s_Presets)
        if (w == QLatin1String(p.word)) {
            render->ResetRot(p.angle, p.x, p.y, p.z);
            return;
        }
    const auto mode = s_PathModes.find(w);
    if (mode != s_PathModes.end()) {
        render->SetPathSimuMode(mode->second);
        return;
    }
    if (w == "frame") {
        render->SetAllEntityFlag(T_Mesh | T_Layers, S_Wireframe, BIT_FLIP);
        emit signal_UpdateDataRender();
    } else if (w == "point") {
        render->ToggleShowPoint();
    } else if (w == "link") {
        render->ToggleShowLink();
    } else if (w == "group") {
        // ShowGroup turns this into "1 sel toggle". SetGroupFlagBit knows "toggle" neither as on
        // nor as off, so it falls back to flipping bit 1 of the selected entities.
        ShowGroup(QStringLiteral("toggle"));
    } else if (w == "transparent") {
        render->SetAllEntityFlag(T_Mesh | T_Layers, S_Transparent, BIT_FLIP);
        emit signal_UpdateDataRender();
        UpdateModelTree();
    } else if (w == "reset") {
        // The flags are cleared one at a time on all meshes and layers, so hidden entities come
        // back as well.
        for (unsigned bit : {S_GroupColor, S_Hidden, S_Transparent, S_Wireframe})
            render->SetAllEntityFlag(T_Mesh | T_Layers, bit, BIT_CLEAR);
        emit signal_UpdateDataRender();
        UpdateModelTree();
    } else if (w == "3d" || w == "2d") {
        // With a single field the last one is the view word itself, so plain "3d" asks for the
        // view to be shown. "3d off" hides it, and "3d t" toggles it in the advanced layout but
        // just shows it in the simple one.
        const QString& last = fields.last();
        const int cur = w == "3d" ? pc->show3D() : pc->show2D();
        int wanted = 1;
        if (last == "off")
            wanted = 0;
        else if (last == "t" && pc->IsAdvancedUI())
            wanted = cur ? 0 : 1;
        // The parameter model keeps the rules of the two views.
        if (w == "3d")
            pc->setShow3D(wanted);
        else
            pc->setShow2D(wanted);
        emit signal_UpdateDataRender();
    } else if (w == "profile") {
        // Only the path classes 0 and 1 stay drawn.
        ColorDef::ColorList& colors = ColorDef::Instance()->m_PathColors;
        // Starting at 2 leaves the first two classes untouched; the double bound stops at the end
        // of the list or at LAYER_COLORS, whichever comes first. The list belongs to the shared
        // ColorDef instance, not to this view.
        for (size_t i = 2; i < colors.size() && i < size_t(LAYER_COLORS); ++i) colors[i].setX(-1);
    }
}

// Takes an axis and an action; an action that is none of the four words is read as the new
// position of that axis's clip.
void CmdProcessor::Clip(QString args)
{
    CDataRender* render = CurDataRender();
    const QStringList fields = Str2StrList(args);
    if (!render || fields.size() < 2) return;
    const int idx = GetAxis(fields.at(0));
    // The negative case must go before the casts to uint below, where -1 would turn into a huge
    // index.
    if (idx < 0 || unsigned(idx) >= MAX_CLIPS) return;
    const QString& action = fields.at(1);
    if (action == "on") {
        render->Clip_Enable(uint(idx), true);
    } else if (action == "off") {
        render->Clip_Enable(uint(idx), false);
    } else if (action == "toggle") {
        render->Clip_Toggle(uint(idx));
    } else if (action == "turn") {
        render->Clip_Turn(uint(idx));
    } else {
        bool ok = false;
        const double pos = QLocale::c().toDouble(action, &ok);
        if (!ok) return;
        if (!std::isfinite(pos)) {
            RefuseArg(QStringLiteral("clip"), QStringLiteral("the position is not a number"));
            return;
        }
        render->Clip_SetPos(uint(idx), pos);
    }
    emit signal_UpdateDataRender();
}

// Works on the kind shown: meshes whenever the 3D view is on, even if the 2D view is on too, and
// layers otherwise. The optional number is the bit operation; without it everything of that kind
// is selected.
void CmdProcessor::SelectAllModel(QString args)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    const std::vector<int> v = Str2IntVec(args);
    const int op = v.empty() ? BIT_SET : v[0];
    const int mask = ParamControl::Instance()->show3D() ? T_Mesh : T_Layers;
    render->SelectAllEntity(mask, op);
    render->UpdateTotalLayer();
}

// The first word is compared with "reset" and is not read as an ID: "reset 4 7" passes true with 4
// and 7, while "add 4 7" passes false with the same IDs.
void CmdProcessor::SelectModels(QString args)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    const QStringList parts = SplitAtFirstSpace(args);
    render->SelectEntities(parts.at(0) == "reset", Str2IntVec(parts.at(1)));
    render->UpdateTotalLayer();
    emit signal_UpdateDataRender();
}

// Clears the whole selection first, so the new entity stands alone across both kinds. "3d 12"
// selects mesh 12; any other first word selects among the layers.
void CmdProcessor::SelectSingletonEntity(QString args)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    const QStringList parts = SplitAtFirstSpace(args);
    render->UnSelectAllEntity();
    render->SelectSingletonEntity(parts.at(0) == "3d" ? T_Mesh : T_Layers, parts.at(1).trimmed().toInt());
    emit signal_UpdateDataRender();
}

// Puts bit 2 in front of the arguments, so "sel on" becomes "2 sel on". The tree is updated here
// too because the one-field form of SetGroupFlagBit returns before its own update.
void CmdProcessor::HideGroup(QString args)
{
    SetGroupFlagBit(QStringLiteral("2 ") + args);
    UpdateModelTree();
}

// Reads "bit target operation" in lower case, so "0 SEL On" sets bit 0 of the selected entities.
// HideGroup and ShowGroup are built on it, with bits 2 and 1.
void CmdProcessor::SetGroupFlagBit(QString args)
{
    CDataRender* render = CurDataRender();
    const QStringList fields = Str2StrList(args.toLower());
    if (!render || fields.isEmpty()) return;
    bool ok = false;
    const int bit = fields.at(0).toInt(&ok);
    if (!ok) return;
    if (bit < 0 || bit > 31) {
        CUIBinder::Instance()->PushPrompt(QStringLiteral("setflag: no state bit %1").arg(fields.at(0)), 2);
        return;
    }
    // A bit alone flips it on the selected entities of every kind and returns, leaving the views,
    // the redraw signal and the tree alone.
    if (fields.size() == 1) {
        render->SetSelectedEntityFlag(ALL_KINDS, true, unsigned(bit), BIT_FLIP);
        return;
    }
    const QString& target = fields.at(1);
    const QString opWord = fields.size() > 2 ? fields.at(2) : QString();
    // Flipping is the default for a missing operation and also for an unknown one, which "toggle"
    // relies on.
    int op = BIT_FLIP;
    if (opWord == "on" || opWord == "1")
        op = BIT_SET;
    else if (opWord == "off" || opWord == "0")
        op = BIT_CLEAR;
    if (target == "sel") {
        render->SetSelectedEntityFlag(ALL_KINDS, true, unsigned(bit), op);
    } else if (target == "unsel") {
        render->SetSelectedEntityFlag(ALL_KINDS, false, unsigned(bit), op);
    } else {
        // Group names are looked up before the target is read as a number. A target that is
        // neither changes no flag, yet the view switch and refresh below still follow.
        const auto group = GroupFlagNames().find(target);
        if (group != GroupFlagNames().end()) {
            render->SetEntityGroupBit(group->second, bit, op);
        } else {
            bool isID = false;
            const int id = target.toInt(&isID);
            if (isID) render->SetEntityFlag(id, unsigned(bit), BitOperate(op));
        }
    }
    // The advanced layout shows both views after a set or flip and the 3D
    // view after a clear. The simple layout shows one view at a time, and
    // its panels name the group of the view that is shown ("setflag 0 mesh
    // 1" selects all in the 3D view): switching views there would hide what
    // was just selected or shown, so the views stay as they are.
    ParamControl* pc = ParamControl::Instance();
    // After a clear both views are asked to go off; the parameter model's own rules then settle
    // what stays shown.
    if (pc->IsAdvancedUI()) {
        pc->setShow3D(op != BIT_CLEAR ? 1 : 0);
        pc->setShow2D(op != BIT_CLEAR ? 1 : 0);
    }
    emit signal_UpdateDataRender();
    UpdateModelTree();
}

// Works on bit 1 of the selection: "on" or "1" sets it, "off" or "0" clears it, and other text
// flips it.
void CmdProcessor::ShowGroup(QString op)
{
    SetGroupFlagBit(QStringLiteral("1 sel ") + op);
    emit signal_UpdateDataRender();
}

// Needs four numbers: a switch, a value passed on as it is, the plane and a position in
// hundredths. "1 5 0 50" switches plane 0 on at 0.5.
void CmdProcessor::ShowPlane(QString args)
{
    CDataRender* render = CurDataRender();
    const std::vector<int> v = Str2IntVec(args);
    if (!render || v.size() < 4) return;
    const int which = v[2];
    // The range test runs before the lookup, so only the 100 IDs from ID_PLANE on can be asked
    // for.
    if (which < 0 || which > 99 || !render->GetShaderDataByID(ID_PLANE + which)) {
        CUIBinder::Instance()->PushPrompt(QStringLiteral("showplane: there is no plane %1").arg(which), 2);
        return;
    }
    // Dividing by 100.0 rather than 100 keeps the fraction; in whole numbers 50 / 100 would be 0.
    render->ShowEntityPlane(v[0] != 0, v[1], which, v[3] / 100.0);
    emit signal_UpdateDataRender();
}

// Accepts only "mode" followed by a whole number; anything else is passed over without a prompt.
void CmdProcessor::PathColor(QString args)
{
    CDataRender* render = CurDataRender();
    const QStringList fields = Str2StrList(args);
    if (!render || fields.size() < 2 || fields.at(0) != "mode") return;
    bool ok = false;
    const int mode = fields.at(1).toInt(&ok);
    if (ok) render->SetPathColorMode(mode);
}

// Clearing travels the same way as a message: the text "clear" with 0 as second argument, where
// the prompts above pass 2.
void CmdProcessor::ClearPrompt(QString)
{
    CUIBinder::Instance()->PushPrompt(QStringLiteral("clear"), 0);
}

