// Every colour the 3D view and the document use: fixed RGBA colours, the
// dimming factor and the colour lists. One instance, created on first use.
//
// Role names used by the view map onto the members: background m_BackColor;
// highlight m_PauseMeshColor; plate green m_PlatColor; plate blue
// m_PlatWallColor; warning red and wire mix m_MarkColor; grid grey
// m_SubModelColor; wire m_DarkColor; shadow m_ShadowColor; platform frame
// m_PlatFrameColor; pause m_PauseColor; path classes 14 and 15 m_LayerColor2
// and m_LayerColor1; support gold m_GoldColor2; support magenta m_SupColor1 and
// m_SupColor2; support top m_SupColor3; support body m_SupColor4; disabled
// m_SupColor5; selected supports A, B, C m_TypeColor1..3; region groups 0
// and 1 m_EditColor1 and m_EditColor2.
#pragma once

#include <QVector4D>

#include <vector>

// Number of path colours: 16 path classes for each of 4 extruders.
constexpr int LAYER_COLORS = 64;

class ColorDef {
public:
    typedef std::vector<QVector4D> ColorList;

    static ColorDef* Instance();
    static ColorDef* m_Instance;

    void InitColors();
    // nStep colours from blue to red; at least 3 steps.
    ColorList GradualColorB2R(unsigned nStep, float alpha) const;
    void Init() {}

    // Entry `index` of a list, wrapping around its size (negative indices
    // count from the end). The list must not be empty.
    static const QVector4D& At(const ColorList& list, long long index);

    ColorList m_EntityColors;
    ColorList m_MeshColors;
    ColorList m_PathColors;
    ColorList m_ExtruderColors;
    ColorList m_GradualColors;
    ColorList m_AxisColors;
    ColorList m_PlaneColors;
    ColorList m_PickSurfColors;

    QVector4D m_PauseMeshColor;
    QVector4D m_SubModelColor;
    QVector4D m_BackColor;
    QVector4D m_PlatColor;
    QVector4D m_PlatFrameColor;
    QVector4D m_PlatWallColor;
    QVector4D m_MarkColor;
    QVector4D m_DarkColor;
    QVector4D m_TypeColor1;
    QVector4D m_TypeColor2;
    QVector4D m_TypeColor3;
    QVector4D m_ShadowColor;
    QVector4D m_GoldColor1;
    QVector4D m_GoldColor2;
    QVector4D m_SupColor1;
    QVector4D m_SupColor2;
    QVector4D m_GreenColor;
    QVector4D m_SupColor3;
    QVector4D m_SupColor4;
    QVector4D m_SupColor5;
    QVector4D m_PauseColor;
    QVector4D m_LayerColor1;
    QVector4D m_LayerColor2;
    QVector4D m_SubTypeColor;
    QVector4D m_EditColor1;
    QVector4D m_EditColor2;

    float m_fColorScale = 0.7f;

    ColorDef();
};
