// Colour rules of the renderer without drawing: the preview colour settings
// and the colours a triangle record is drawn with.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "render/CDataRender.h"
#include "render/ColorDef.h"
#include "mesh/cmesh.h"
#include "glharness.h"
#include "testmesh.h"

namespace {

void ExpectColor(const QVector4D& c, float r, float g, float b, float a, const char* what)
{
    EXPECT_NEAR(c.x(), r, 1e-4) << what;
    EXPECT_NEAR(c.y(), g, 1e-4) << what;
    EXPECT_NEAR(c.z(), b, 1e-4) << what;
    EXPECT_NEAR(c.w(), a, 1e-4) << what;
}

// The palette's lists the preview settings change, put back afterwards.
class PaletteGuard {
public:
    PaletteGuard() : m_path(ColorDef::Instance()->m_PathColors), m_ext(ColorDef::Instance()->m_ExtruderColors) {}
    ~PaletteGuard()
    {
        ColorDef::Instance()->m_PathColors = m_path;
        ColorDef::Instance()->m_ExtruderColors = m_ext;
    }

private:
    ColorDef::ColorList m_path, m_ext;
};

class ColorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glh::InitApp();
        R = std::make_unique<CDataRender>();
    }
    void AddBox(int id)
    {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, _Point3<double>(0, 0, 0), _Point3<double>(10, 10, 10));
        m.m_nEntityID = id;
        m.CalcBoundBox();
        R->AddMeshGLData(&m, 0);
    }
    ShaderData& Rec(int id)
    {
        ShaderData* s = R->GetShaderDataByID(id);
        EXPECT_TRUE(s) << id;
        return *s;
    }
    PaletteGuard palette;
    std::unique_ptr<CDataRender> R;
};

}  // namespace

TEST_F(ColorTest, PreviewSettingsHideShadeAndSignalChanges)
{
    ColorDef* cd = ColorDef::Instance();
    QSignalSpy spy(R.get(), &CRenderBase::signal_PreviewModeChanged);

    // Empty text: the defaults, and always a signal.
    R->SetPrevConfig(QString());
    R->SetPrevConfig(QString());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(R->m_nGeoMode, 0);
    EXPECT_EQ(R->m_nColorMode, 1);
    EXPECT_EQ(R->m_dValueFrom, 0);
    EXPECT_EQ(R->m_dValueTo, 10);

    // Class 3 hidden in every extruder's shade; the others in four shades.
    const ColorDef::ColorList before = cd->m_PathColors;
    R->SetPrevConfig(R"({"colormode": 1, "pathcheck_3": false, "pathcheck_5": true})");
    EXPECT_EQ(spy.count(), 2) << "mode and range unchanged";
    const ColorDef::ColorList& path = cd->m_PathColors;
    ASSERT_EQ(path.size(), 64u);
    for (int j : {3, 19, 35, 51}) ExpectColor(path[size_t(j)], -1, 0, 0, 0, "hidden class");
    const float shades[4] = {1.0f, 0.8f, 0.6f, 0.4f};
    for (int j = 0; j < 64; ++j) {
        if (j % 16 == 3) continue;
        const QVector4D& base = before[size_t(j % 16)];
        const float s = shades[j / 16];
        ExpectColor(path[size_t(j)], base.x() * s, base.y() * s, base.z() * s, base.w() * s, "shade");
    }

    // A colour for an extruder shade alone is rebuilt from its class.
    const ColorDef::ColorList shaded = cd->m_PathColors;
    R->SetPrevConfig(R"({"colormode": 1, "pathcolor_20": "#00FF00"})");
    EXPECT_EQ(cd->m_PathColors, shaded);
    // A base class colour and an extruder colour by name.
    R->SetPrevConfig(R"({"colormode": 1, "pathcolor_4": "#0000ff", "extrudercolor_1": "#00ff00"})");
    ExpectColor(cd->m_PathColors[4], 0, 0, 1, 1, "class 4");
    ExpectColor(cd->m_PathColors[20], 0, 0, 0.8f, 0.8f, "class 4, extruder 2");
    ExpectColor(cd->m_ExtruderColors[1], 0, 1, 0, 1, "extruder 2");
    EXPECT_EQ(spy.count(), 2);

    // A speed range of one value is widened; the same settings again do not
    // signal.
    R->SetPrevConfig(R"({"geomode": 3, "colormode": 2, "speedFrom": 50, "speedTo": 50})");
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(R->m_nGeoMode, 3);
    EXPECT_EQ(R->m_nColorMode, 2);
    EXPECT_EQ(R->m_dValueFrom, 50);
    EXPECT_EQ(R->m_dValueTo, 51);
    R->SetPrevConfig(R"({"geomode": 3, "colormode": 2, "speedFrom": 50, "speedTo": 50})");
    EXPECT_EQ(spy.count(), 3);
    // Temperatures, and a range beyond the int limit.
    R->SetPrevConfig(R"({"geomode": 3, "colormode": 3, "tempFrom": 2147483647, "tempTo": 0})");
    EXPECT_EQ(R->m_dValueFrom, 2147483647.0);
    EXPECT_EQ(R->m_dValueTo, 2147483647.0);
    EXPECT_EQ(spy.count(), 4);
    // Not an object: every key absent, so the modes fall back, the range
    // stays.
    R->SetPrevConfig("[1, 2]");
    EXPECT_EQ(R->m_nGeoMode, 0);
    EXPECT_EQ(R->m_nColorMode, 0);
    EXPECT_EQ(R->m_dValueFrom, 2147483647.0);
    EXPECT_EQ(spy.count(), 5);
}

TEST_F(ColorTest, MeshColoursBySelectionPassAndFlags)
{
    ColorDef* cd = ColorDef::Instance();
    AddBox(1001);
    AddBox(1002);
    AddBox(0x01020304);
    AddBox(1004);
    R->SetParent(1001, 1002);
    CDataRender::ColorTable colors;
    QVector4D back;

    // Unselected user entity: the unselected colour everywhere, a dimmed
    // back face.
    ShaderData& a = Rec(1001);
    R->GetMeshColor(a, colors, back, false);
    for (const QVector4D& c : colors) EXPECT_EQ(c, a.CustomColor[2]);
    EXPECT_EQ(back, a.CustomColor[1] * 0.7f);

    // Selected: its own colour, and its child at 0.7 of the child's own.
    R->SetEntityFlag(1001, S_Selected, BIT_SET);
    R->GetMeshColor(a, colors, back, false);
    for (const QVector4D& c : colors) EXPECT_EQ(c, a.CustomColor[0]);
    EXPECT_EQ(back, a.CustomColor[1]);
    ShaderData& child = Rec(1002);
    R->GetMeshColor(child, colors, back, false);
    for (const QVector4D& c : colors) EXPECT_EQ(c, child.CustomColor[0] * 0.7f);

    // Line pass: wire colours.
    R->GetMeshColor(a, colors, back, true);
    for (const QVector4D& c : colors) ExpectColor(c, 0.1961f, 0.1961f, 0.1961f, 0.55f, "wire");
    ExpectColor(back, 0.31374f, 0.1961f, 0.1961f, 0.55f, "wire back");

    // Highlighted.
    R->SetEntityFlag(1001, S_Highlight, BIT_SET);
    R->GetMeshColor(a, colors, back, false);
    for (const QVector4D& c : colors) ExpectColor(c, 1.0f, 0.9804f, 0.8039f, 0.55f, "highlight");

    // A selected support body.
    R->SetEntityTypeColor(1004, T_Mesh | T_SubMesh | T_SupBody, {});
    R->SetEntityFlag(1004, S_Selected, BIT_SET);
    R->GetMeshColor(Rec(1004), colors, back, false);
    for (const QVector4D& c : colors) ExpectColor(c, 0.9333f, 0.0f, 0.9333f, 0.55f, "support body");

    // Entity pick: the ID's four bytes in entry 0.
    {
        std::lock_guard<std::recursive_mutex> lock(R->StateMutex());
        R->m_nPaintMode = CDataRender::Pick_Entity;
    }
    R->GetMeshColor(Rec(0x01020304), colors, back, false);
    ExpectColor(colors[0], 4 / 255.0f, 3 / 255.0f, 2 / 255.0f, 1 / 255.0f, "pick");
    R->GetMeshColor(a, colors, back, false);
    ExpectColor(colors[0], (1001 & 255) / 255.0f, (1001 >> 8) / 255.0f, 0, 0, "pick 1001");
    {
        std::lock_guard<std::recursive_mutex> lock(R->StateMutex());
        R->m_nPaintMode = CDataRender::Paint_Normal;
    }
    (void)cd;
}
