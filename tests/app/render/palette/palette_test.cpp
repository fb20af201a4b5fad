/*
 * Checks the colour tables and fixed colours of the shared ColorDef instance against known values,
 * along with the gradient generator and the wrapping lookup. The tests read one singleton, which
 * Instance() hands out, and change none of its tables, so their order does not matter. Colours are
 * vectors of red, green, blue and alpha from 0 to 1.
 */
#include <gtest/gtest.h>

#include "render/ColorDef.h"

namespace {

void ExpectColor(const QVector4D& c, float r, float g, float b, float a, float tol = 1e-4f)
{
    EXPECT_NEAR(c.x(), r, tol);
    EXPECT_NEAR(c.y(), g, tol);
    EXPECT_NEAR(c.z(), b, tol);
    EXPECT_NEAR(c.w(), a, tol);
}

}  // namespace

TEST(ColorDef, GradualBlueToRed)
{
    const ColorDef::ColorList three = ColorDef::Instance()->GradualColorB2R(3, 1.0f);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], QVector4D(0, 0, 1, 1));
    EXPECT_EQ(three[1], QVector4D(0.5f, 1, 0, 1));
    EXPECT_EQ(three[2], QVector4D(1, 0, 0, 1));
    const ColorDef::ColorList& g = ColorDef::Instance()->m_GradualColors;
    ASSERT_EQ(g.size(), 64u);
    for (const QVector4D& c : g)
        EXPECT_FLOAT_EQ(c.w(), 0.55f);
}

TEST(ColorDefDeath, TwoStepsStop)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, so the abort does not end this one. The child's error
    // output must contain the text of the condition.
    EXPECT_DEATH(ColorDef::Instance()->GradualColorB2R(2, 1.0f), "nStep>2");
}

TEST(ColorDef, GeneratedEntityColors)
{
    const ColorDef* cd = ColorDef::Instance();
    EXPECT_EQ(cd, ColorDef::m_Instance);
    const ColorDef::ColorList& e = cd->m_EntityColors;
    ASSERT_EQ(e.size(), 64u);
    ExpectColor(e[0], 0.0682f, 0.7727f, 0.99f, 0.55f);
    ExpectColor(e[1], 0.4959f, 0.9367f, 0.5674f, 0.55f);
    ExpectColor(e[2], 0.99f, 0.7851f, 0.3538f, 0.55f);
    ExpectColor(e[16], 0.7647f, 0.4444f, 1.0f, 0.55f);
    ExpectColor(e[63], 0.2388f, 0.9023f, 0.8589f, 0.55f);
    for (const QVector4D& c : e) {
        EXPECT_FLOAT_EQ(c.w(), 0.55f);
        for (float v : {c.x(), c.y(), c.z()}) {
            // The lower bound is the red of entry 0, less the tolerance used above.
            EXPECT_GE(v, 0.0682f - 1e-4f);
            EXPECT_LE(v, 1.0f);
        }
    }
    EXPECT_EQ(cd->m_MeshColors, e);
}

TEST(ColorDef, ConstantTablesAndFixedColors)
{
    const ColorDef* cd = ColorDef::Instance();
    const ColorDef::ColorList& p = cd->m_PathColors;
    ASSERT_EQ(p.size(), static_cast<size_t>(LAYER_COLORS));
    ExpectColor(p[0], 0.8f, 0.2f, 0.2f, 0.55f);
    ExpectColor(p[15], 0.2f, 0.2f, 0.2f, 0.55f);
    ExpectColor(p[25], 0.0f, 0.9f, 0.9f, 0.55f);
    // From 26 on the table repeats entries 10 to 25 with a period of 16: 26 equals 10, 41 equals
    // 25 and 42 equals 10 again.
    for (int k = 26; k < LAYER_COLORS; ++k)
        EXPECT_EQ(p[k], p[10 + (k - 26) % 16]) << k;
    ASSERT_EQ(cd->m_ExtruderColors.size(), 4u);
    ExpectColor(cd->m_ExtruderColors[3], 0.3f, 0.6f, 0.8f, 0.55f);
    ASSERT_EQ(cd->m_AxisColors.size(), 6u);
    ExpectColor(cd->m_AxisColors[4], 0.1f, 1.0f, 0.1f, 0.5f);
    ASSERT_EQ(cd->m_PlaneColors.size(), 6u);
    ASSERT_EQ(cd->m_PickSurfColors.size(), 6u);
    ExpectColor(cd->m_PickSurfColors[5], 0.3f, 0.4f, 0.99f, 0.9f);

    EXPECT_EQ(cd->m_SubModelColor.z(), 205.0f / 255.0f);
    ExpectColor(cd->m_BackColor, 0.6902f, 0.7686f, 0.8706f, 0.55f);
    ExpectColor(cd->m_PauseColor, 1.0f, 0.4314f, 0.7059f, 1.0f);
    ExpectColor(cd->m_EditColor2, 0.1176f, 0.5647f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(cd->m_fColorScale, 0.7f);
}

TEST(ColorDef, LookupsWrapAround)
{
    const ColorDef* cd = ColorDef::Instance();
    // Index 1197 and index 1005 both leave 45 when divided by 64.
    EXPECT_EQ(ColorDef::At(cd->m_EntityColors, 1000 + 64 * 3 + 5), cd->m_EntityColors[(1000 + 5) % 64]);
    EXPECT_EQ(ColorDef::At(cd->m_ExtruderColors, 5), cd->m_ExtruderColors[1]);
    // In C++ -1 % 4 is -1, so a plain remainder would index before the table; the lookup has to
    // wrap to the last entry.
    EXPECT_EQ(ColorDef::At(cd->m_ExtruderColors, -1), cd->m_ExtruderColors[3]);
}
