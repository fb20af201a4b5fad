// Colours of the frame: the colour rule of triangle records and the layer
// preview settings of the layer-colour panel.
#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "render/CDataRender.h"
#include "render/ColorDef.h"
#include "base/orvassert.h"

// Decides which colours a triangle record is drawn with, and loads the palettes and preview modes
// that decision uses. SetPrevConfig parses the panel's JSON into the mode members and the shared
// ColorDef palettes. GetMeshColor then fills a table of 64 colours per record from those palettes
// and overrides it by paint mode, type and selection. Both work under the state lock, and a
// negative red component carries the hidden mark from one to the other.
typedef std::lock_guard<std::recursive_mutex> StateLock;

namespace {

#define FRAME_CHECK(cond, text) ((cond) ? static_cast<void>(0) : ::orv::AssertFail(text, __FILE__, __LINE__))

QVector4D Rgba(const QColor& c)
{
    return QVector4D(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
}

// The red value -1 cannot come from Rgba, so it marks a hidden class. GetMeshColor tests for it by
// sign, SetPrevConfig by exact comparison.
const QVector4D kHiddenClass(-1, 0, 0, 0);

}  // namespace

bool CDataRender::IsSelectedLike(const ShaderData& s) const
{
    if (s.IsSelected()) return true;
    // In a snapshot the listed entities count as selected too, whatever their real selection.
    return m_nPaintMode == Pick_Snapshot && !m_SnapIDs.empty() &&
           std::find(m_SnapIDs.begin(), m_SnapIDs.end(), s.nEntityID) != m_SnapIDs.end();
}

// Applies its rules in order: palette first, then back colour, then overrides, where an early
// return shuts out all later rules.
void CDataRender::GetMeshColor(const ShaderData& s, ColorTable& colors, QVector4D& backColor, bool bLinePass)
{
    StateLock lock(m_StateMutex);
    const ColorDef* cd = ColorDef::Instance();
    const bool selLike = IsSelectedLike(s);
    const bool parentSel = s.parent && s.parent->IsSelected();
    FRAME_CHECK(s.CustomColor.size() >= 3, "sData.CustomColor.size()>=3");
    const bool pathMesh = s.HasType(T_PathMesh);

    for (int i = 0; i < 64; ++i) {
        QVector4D& c = colors[size_t(i)];
        if (!pathMesh)
            c = ColorDef::At(cd->m_MeshColors, i);
        else if (m_nColorMode == 2 || m_nColorMode == 3)
            c = ColorDef::At(cd->m_GradualColors, i);
        else if (m_nColorMode == 1)
            c = ColorDef::At(cd->m_ExtruderColors, i / 16);
        else
            c = ColorDef::At(cd->m_PathColors, i);
    }
    if (pathMesh && m_nColorMode == 1)
        colors[13] = (ColorDef::At(cd->m_ExtruderColors, 0) + ColorDef::At(cd->m_ExtruderColors, 1)) / 2.0f;

    backColor = selLike ? s.CustomColor[1] : s.CustomColor[1] * 0.7f;

    if (m_nPaintMode == Pick_Entity) {
        const unsigned id = unsigned(s.nEntityID);
        // Writes the id as four bytes, lowest in red, so that it can be read back from the pixel:
        // 1000 becomes 232, 3, 0, 0, each over 255. No later rule may tint it.
        colors[0] = QVector4D(float(id & 255), float((id >> 8) & 255), float((id >> 16) & 255), float(id >> 24)) /
                    255.0f;
        return;
    }
    // These pick modes keep the palette as filled above, without selection or highlight colours.
    if (m_nPaintMode == Pick_Surf || m_nPaintMode == Pick_Facet || m_nPaintMode == Pick_Region) return;
    if (bLinePass) {
        colors.fill(cd->m_DarkColor);
        backColor = cd->m_MarkColor * 0.2f + cd->m_DarkColor * 0.8f;
        return;
    }
    if (s.HasType(T_Plat)) {
        const QVector4D& c = m_bViewFromBelow ? s.CustomColor[1] : s.CustomColor[0];
        colors.fill(c);
        backColor = c;
        return;
    }
    if (IsEntity(s.nEntityID) && !selLike) {
        const QVector4D c = parentSel ? s.CustomColor[0] * 0.7f : s.CustomColor[2];
        // Hidden entries of a path mesh keep their negative mark; a plain fill would make them
        // visible again.
        for (QVector4D& e : colors)
            if (!pathMesh || e.x() >= 0) e = c;
    } else if (!pathMesh && !s.TestState(S_GroupColor)) {
        QVector4D c = s.CustomColor[0];
        // Tests the real selection, so a mesh that is merely listed for a snapshot keeps its own
        // colour.
        if (s.IsSelected()) {
            if (s.HasType(T_SupBody)) {
                c = cd->m_TypeColor1;
            } else if (s.HasType(T_SupTop)) {
                c = cd->m_TypeColor2;
            } else if (s.HasType(T_SupSurf)) {
                c = cd->m_TypeColor3;
                backColor = c;
            }
        }
        colors.fill(c);
    } else if (s.TestState(S_GroupColor) && m_nEditMode == Edit_Region) {
        colors[0] = cd->m_EditColor1;
        colors[1] = cd->m_EditColor2;
    }
    // Comes last and so wins over the entity, support and region colours above.
    if (s.TestState(S_Highlight)) colors.fill(cd->m_PauseMeshColor);
}

void CDataRender::SetPrevConfig(QString json)
{
    bool changed = true;
    {
        StateLock lock(m_StateMutex);
        // Empty text restores default modes and range but leaves the palettes alone. The changed
        // flag stays true, so the signal is sent.
        if (json.isEmpty()) {
            m_nGeoMode = 0;
            m_nColorMode = 1;
            m_dValueFrom = 0;
            m_dValueTo = 10;
        } else {
            const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
            // Anything but an object reads every key as absent.
            const QJsonObject o = doc.isObject() ? doc.object() : QJsonObject();
            const int geo = o.value("geomode").toInt(0);
            const int mode = o.value("colormode").toInt(0);
            const int speedFrom = o.value("speedFrom").toInt(0), speedTo = o.value("speedTo").toInt(100);
            const int tempFrom = o.value("tempFrom").toInt(0), tempTo = o.value("tempTo").toInt(100);
            double from = m_dValueFrom, to = m_dValueTo;
            if (mode == 2) {
                from = speedFrom;
                // Keeps the range at least 1 wide: from 50 to 20 becomes 50 to 51. Adding in
                // double avoids integer overflow.
                to = std::max(double(speedTo), double(speedFrom) + 1);
            } else if (mode == 3) {
                from = tempFrom;
                to = std::max(double(tempTo), double(tempFrom) + 1);
            }
            // Also covers a range kept from before in the other modes, and caps the end at the
            // largest 32-bit int.
            to = std::min(std::max(to, from + 1), 2147483647.0);
            // Must be compared before the members are overwritten, or nothing would ever differ.
            changed = geo != m_nGeoMode || mode != m_nColorMode || from != m_dValueFrom || to != m_dValueTo;
            m_nGeoMode = geo;
            m_nColorMode = mode;
            m_dValueFrom = from;
            m_dValueTo = to;

            ColorDef* cd = ColorDef::Instance();
            ColorDef::ColorList& path = cd->m_PathColors;
            FRAME_CHECK(path.size() == LAYER_COLORS, "ColorSet.PathColors.size() == LAYER_COLORS");
            for (int i = 0; i < LAYER_COLORS; ++i) {
                const QString colorKey = QString("pathcolor_%1").arg(i);
                // An absent key keeps the present colour; a value that is not a string reads as
                // red.
                if (o.contains(colorKey)) path[size_t(i)] = Rgba(QColor(o.value(colorKey).toString("#FF0000")));
                const QString checkKey = QString("pathcheck_%1").arg(i);
                // Runs after the colour so that it can replace it. A class is hidden just by an
                // explicit false.
                if (o.contains(checkKey) && !o.value(checkKey).toBool(true)) path[size_t(i)] = kHiddenClass;
            }
            // One shade of the 16 classes per extruder; a hidden class stays
            // hidden, with the same marker, in every shade.
            for (int j = 0; j < LAYER_COLORS; ++j) {
                // Working in place is fine because the first 16 entries have factor 1 and stay as
                // they are. Index 35 is class 3 times 0.6.
                const QVector4D base = path[size_t(j % 16)];
                path[size_t(j)] = base == kHiddenClass ? base : base * (1.0f - 0.2f * float(j / 16));
            }
            for (size_t k = 0; k < cd->m_ExtruderColors.size(); ++k) {
                const QString key = QString("extrudercolor_%1").arg(k);
                if (o.contains(key)) cd->m_ExtruderColors[k] = Rgba(QColor(o.value(key).toString("#FF0000")));
            }
        }
    }
    // Emitted after the lock is released, so that slots do not run under it.
    if (changed) emit signal_PreviewModeChanged();
}
