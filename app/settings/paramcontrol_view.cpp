// View, entity and miscellaneous controls of the parameter model.
#include <QDate>
#include <QLocale>
#include <QQuickWindow>
#include <QTime>
#include <QVector3D>
#include <QVector4D>

#include <cstdio>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "render/ColorDef.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "base/orvassert.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"

// The renderer is not asked for before the view has started; until then the mode reads 0.
int ParamControl::editMode() const
{
    if (!m_CurView.Started()) return 0;
    return CurRender()->m_EditMode;
}

// Counts the extruder items whose current value is not zero, so a value of 2 still adds one
// nozzle. A missing item or one without a value counts as switched off.
int ParamControl::getNozzleNumOfCfg(const ParamTree& cfg)
{
    int n = 0;
    for (const char* key : {"Extruder 1", "Extruder 2", "Extruder 3"}) {
        int v = 0;
        const ParamItem* it = cfg.GetItem(key);
        if (it && it->GetCurIntValue(v) && v != 0) ++n;
    }
    return n;
}

int ParamControl::getNozzleNum()
{
    return getNozzleNumOfCfg(m_CfgManager.GetGeneralConfig());
}

// The default is written into m_UserDirs through the reference on first use, so a later change of
// "ExeData" does not alter it. An empty stored path brings the default back.
QString ParamControl::PurgeTowerPath()
{
    QString& p = m_UserDirs["PurgeTower"];
    if (p.isEmpty()) p = m_Dirs["ExeData"] + "/PurgeTower_1.stl";
    return p;
}

void ParamControl::setPurgeTowerPath(QString path)
{
    m_UserDirs["PurgeTower"] = URL2FileName(path);
}

void ParamControl::enablePurgeTower(int nEnable)
{
    if (!m_CfgManager.GetGeneralConfig().SetItemIntValue("Purge Tower", nEnable))
        std::printf("enablePurgeTower() Error: no item Purge Tower\n");
}

// With fewer than two nozzles the tower reads as off, but the stored setting is kept and counts
// again once a second extruder is on.
int ParamControl::isEnablePurgeTower()
{
    if (getNozzleNum() < 2) return 0;
    return GetIntParam(m_CfgManager.GetGeneralConfig(), "Purge Tower", 0) != 0 ? 1 : 0;
}

// Only the first of several selected meshes is returned, and 0 when none is selected.
int ParamControl::getSelectedID()
{
    std::vector<int> ids = CurRender()->GetSelectedIDs(T_Mesh, true);
    return ids.empty() ? 0 : ids.front();
}

QVariantMap ParamControl::getEntityBoundBox()
{
    CRenderBase* render = CurRender();
    // The selected, shown meshes and layer models; else every shown one;
    // else the renderer's default box. The renderer answers true with an
    // empty box (min above max) when records exist but none passes.
    QVector3D mn, mx;
    // The comparison is strict, so a flat box with equal x bounds still counts as filled.
    auto empty = [&] { return mn.x() > mx.x(); };
    if (!render->GetEntitiesBox(3, mn, mx, true, true) || empty()) render->GetEntitiesBox(3, mn, mx, false, true);
    if (empty()) {
        mn = QVector3D(0, 0, 0);
        mx = QVector3D(100, 100, 100);
    }
    QVariantMap m;
    m["xMin"] = mn.x();
    m["xMax"] = mx.x();
    m["yMin"] = mn.y();
    m["yMax"] = mx.y();
    m["zMin"] = mn.z();
    m["zMax"] = mx.z();
    return m;
}

// The channels become floats from 0 to 1, so opaque red is (1, 0, 0, 1). The renderer gets the
// colour before the redraw signal and the tree update go out.
void ParamControl::setEntityColor(int nEntityID, QColor color)
{
    QVector<QVector4D> colors;
    colors.append(QVector4D(static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                            static_cast<float>(color.blueF()), static_cast<float>(color.alphaF())));
    CurRender()->SetEntityTypeColor(nEntityID, -1, colors);
    emit CurDoc()->signal_UpdateDataRender();
    UICmd("modeltree update");
}

// The cast cuts off decimals: 0.999 gives 99, and 100 appears only once progress reaches 1.0.
int ParamControl::getProgress()
{
    return static_cast<int>(CurDoc()->m_dProgress.load() * 100.0);
}

// Layers count from 1 here and from 0 in the renderer. A from below 1 becomes 1, and a to below
// from is raised to it: 0 and 5 show layers 1 to 5, stored as 0 and 4.
QString ParamControl::setLayerRange(int from, int to)
{
    CRenderBase* render = CurRender();
    int a = from > 0 ? from : 1;
    int b = std::max(a, to);
    render->m_nShowLayer[0] = a - 1;
    render->m_nShowLayer[1] = b - 1;
    if (render->m_pWindow) render->m_pWindow->update();

    QString text = QString("%1 - %2").arg(a).arg(b);
    std::vector<int> ids = render->GetSelectedIDs(T_Layers, true);
    // Heights are added only for a single selected layer model, as several could differ at the
    // same layer.
    if (ids.size() == 1) {
        const double none = -2147483648.0;
        CDataDoc* doc = CurDoc();
        double ha = doc->GetLayerHeight(ids[0], a);
        double hb = doc->GetLayerHeight(ids[0], b);
        // If either height is not above the marker, the plain "a - b" text stays.
        if (ha > none && hb > none) {
            // Layers 2 to 5 at 0.4 and 1 read "2(0.40) - 5(1.00)"; a single layer reads "2 @
            // 0.40mm".
            if (a < to)
                text = QString("%1(%3) - %2(%4)")
                           .arg(QString::number(a), QString::number(b), QString::number(ha, 'f', 2),
                                QString::number(hb, 'f', 2));
            else
                text = QString("%1 @ %2mm").arg(QString::number(a), QString::number(ha, 'f', 2));
        }
    }
    return text;
}

// The text keeps the signs while the document gets absolute values: -30 and 45 show as "-30° -
// 45°" but are passed on as 30 and 45. When showPickParam() is false, only the text is made.
QString ParamControl::setPickAngleRange(int from, int to)
{
    QString text = QString("%1") + QChar(0x00B0) + " - %2" + QChar(0x00B0);
    text = text.arg(from).arg(to);
    if (showPickParam()) {
        CurDoc()->SetPickAngle(std::abs(from), std::abs(to));
        emit CurRender()->signal_PickRegion(-1, 6, QVector<int>());
    }
    return text;
}

QString ParamControl::getGradualColor(int nSize)
{
    if (nSize <= 2) {
        std::printf("getGradualColor() Error: %d colours asked, at least 3 needed\n", nSize);
        return QString();
    }
    QStringList names;
    for (const auto& c : ColorDef::Instance()->GradualColorB2R(static_cast<unsigned>(nSize), 0.55f)) {
        // Channels are scaled to 0 to 255 and cut off, so (0, 0.55, 1) becomes (0, 140, 255),
        // written "#008cff".
        int r = static_cast<int>(c.x() * 255), g = static_cast<int>(c.y() * 255),
            b = static_cast<int>(c.z() * 255);
        names << QColor(r, g, b).name();
    }
    return names.join(";");
}

void ParamControl::setLayerPrevMode(QString str)
{
    CurRender()->SetPrevConfig(str);
}

namespace {

// "MMM dd yyyy" (day padded with a space) and "hh:mm:ss" as the compiler
// writes them, to "yyyy.MM.dd hh:mm:ss".
QString FormatBuildDateTime(QString date, const QString& time)
{
    // "Jan  5" becomes "Jan 05", because the "dd" in the pattern expects two digits.
    date.replace("  ", " 0");
    // The compiler writes English month names whatever the system language, so the locale is
    // fixed.
    QDate d = QLocale(QLocale::English).toDate(date, "MMM dd yyyy");
    QTime t = QTime::fromString(time, "hh:mm:ss");
    return QString("%1 %2").arg(d.toString("yyyy.MM.dd"), t.toString(Qt::TextDate));
}

}  // namespace

QString BuildDateTimeText(const QString& date, const QString& time)
{
    return FormatBuildDateTime(date, time);
}

// The macros are filled in when this source file is compiled, so the time is that of its last
// compilation and not of the last link.
QString ParamControl::buildDateTime()
{
    return FormatBuildDateTime(__DATE__, __TIME__);
}

uint ParamControl::getCurlangIdx()
{
    return LangTrans::Instance()->GetLangIdx();
}

void ParamControl::setLangIdx(uint idx)
{
    LangTrans::Instance()->SetLanguage(idx);
}

QString ParamControl::trans_QStr(QString qstr)
{
    return LangTrans::Instance()->Trans_QStr(qstr);
}

void ParamControl::qml_Debug(QString) {}

// Works on the single instance and stores the path as given, without the URL conversion that
// setPurgeTowerPath makes. The name "PurgeTower" changes what PurgeTowerPath returns.
void ParamControl::SetDir(const QString& name, QString path)
{
    ParamControl* pc = Instance();
    pc->m_UserDirs[name] = path;
    pc->Prompt("Set dir " + name + " as:" + path, 0);
}

// Pairs ids and names by position, which is why lists of different length are refused with an
// empty map. When an id occurs twice, emplace keeps the first name.
std::map<int, std::string> ParamControl::GetPrinterTypes()
{
    std::map<int, std::string> out;
    const ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    const ParamItem* ids = cfg.GetItem("Model ID");
    const ParamItem* names = cfg.GetItem("Model Name");
    if (!ids || !names || ids->nValues.size() != names->strValues.size()) {
        std::printf("GetPrinterTypes() Error: the printer model lists differ\n");
        return out;
    }
    for (size_t i = 0; i < ids->nValues.size(); ++i) out.emplace(ids->nValues[i], names->strValues[i]);
    return out;
}
