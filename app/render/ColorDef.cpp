/*
 * Builds one shared palette and hands out its entries. The first Instance() call runs the
 * constructor, which sets the fixed colours and then has InitColors() derive the lists, one of
 * them through GradualColorB2R(). That order matters, because the entity colours are filtered
 * against the sub-model colour. Channels are stored from 0 to 1.
 */
#include "render/ColorDef.h"

#include <QVector3D>

#include <algorithm>

#include "base/orvassert.h"

// Null until the first Instance() call, so code reading this public pointer directly must run
// after one.
ColorDef* ColorDef::m_Instance = nullptr;

namespace {

QVector4D Rgb255(int r, int g, int b, float a)
{
    return QVector4D(r / 255.0f, g / 255.0f, b / 255.0f, a);
}

double Clamp01(double v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

}  // namespace

ColorDef* ColorDef::Instance()
{
    // Made once, thread-safely, on first use.
    static ColorDef* const s_made = (m_Instance = new ColorDef());
    (void)s_made;
    return m_Instance;
}

const QVector4D& ColorDef::At(const ColorList& list, long long index)
{
    ORV_ASSERT(!list.empty());
    const long long n = static_cast<long long>(list.size());
    // The remainder keeps the sign of the index, so a negative one gets the size added: with 64
    // entries, -1 becomes 63, and 64 becomes 0.
    long long i = index % n;
    if (i < 0)
        i += n;
    return list[static_cast<size_t>(i)];
}

ColorDef::ColorDef()
    : m_PauseMeshColor(Rgb255(255, 250, 205, 0.55f)),
      m_SubModelColor(Rgb255(159, 182, 205, 0.4f)),
      m_BackColor(Rgb255(176, 196, 222, 0.55f)),
      m_PlatColor(Rgb255(136, 176, 75, 0.55f)),
      m_PlatFrameColor(Rgb255(110, 110, 110, 0.55f)),
      m_PlatWallColor(Rgb255(176, 196, 222, 0.3f)),
      m_MarkColor(Rgb255(200, 50, 50, 0.55f)),
      m_DarkColor(Rgb255(50, 50, 50, 0.55f)),
      m_TypeColor1(Rgb255(238, 0, 238, 0.55f)),
      m_TypeColor2(Rgb255(173, 255, 55, 0.55f)),
      m_TypeColor3(Rgb255(255, 0, 255, 0.55f)),
      m_ShadowColor(Rgb255(112, 128, 144, 0.55f)),
      m_GoldColor1(Rgb255(255, 215, 0, 0.55f)),
      m_GoldColor2(Rgb255(255, 215, 0, 0.55f)),
      m_SupColor1(Rgb255(255, 0, 255, 0.55f)),
      m_SupColor2(Rgb255(255, 0, 255, 0.55f)),
      m_GreenColor(Rgb255(0, 100, 0, 0.55f)),
      m_SupColor3(Rgb255(0, 235, 122, 0.7f)),
      m_SupColor4(Rgb255(255, 165, 0, 0.7f)),
      m_SupColor5(Rgb255(50, 50, 50, 0.7f)),
      m_PauseColor(Rgb255(255, 110, 180, 1.0f)),
      m_LayerColor1(Rgb255(255, 0, 0, 0.55f)),
      m_LayerColor2(Rgb255(55, 55, 55, 0.55f)),
      m_SubTypeColor(Rgb255(255, 114, 86, 0.55f)),
      m_EditColor1(Rgb255(0, 191, 255, 1.0f)),
      m_EditColor2(Rgb255(30, 144, 255, 1.0f))
{
    InitColors();
}

void ColorDef::InitColors()
{
    // The loop below stops at 64 entries, so without this a second call would keep the old
    // colours.
    m_EntityColors.clear();
    const QVector3D reserved[] = {m_SubModelColor.toVector3D(), QVector3D(1, 0, 0), QVector3D(1, 0.2f, 0.2f)};
    for (int n = 2; m_EntityColors.size() < 64; ++n) {
        // For n = 2 the remainders give 1/17, 6/9 and 13/13, a sum of 1.73. That is below 2, so
        // scaling by 1.16 makes it about 0.07, 0.77 and 0.99, the last one capped.
        float r = static_cast<float>((7 * n + 3) % 17 + 1) / 17.0f;
        float g = static_cast<float>((1000 - 7 * n) % 9 + 1) / 9.0f;
        float b = static_cast<float>((7 * n + 11) % 13 + 1) / 13.0f;
        const float sum = r + g + b;
        if (sum < 2.0f) {
            const float s = 2.0f / sum;
            r = std::min(r * s, 0.99f);
            // A channel below 0.2 would stay faint when scaled, so it is raised by 0.2 instead:
            // 1/9 becomes 0.31.
            g = std::min(g < 0.2f ? g + 0.2f : g * s, 0.99f);
            b = std::min(b < 0.2f ? b + 0.2f : b * s, 0.99f);
        }
        const QVector3D c(r, g, b);
        bool rejected = false;
        // The cross product shrinks to 0 as two vectors become parallel, so this drops colours
        // whose channel proportions are close to a reserved one; the loop then goes on to the next
        // n.
        for (const QVector3D& q : reserved)
            if (QVector3D::crossProduct(c, q).length() < 0.4f)
                rejected = true;
        if (!rejected)
            m_EntityColors.emplace_back(r, g, b, 0.55f);
    }

    m_GradualColors = GradualColorB2R(64, 0.55f);
    m_MeshColors = m_EntityColors;

    m_AxisColors = {{0.9f, 0.2f, 0.2f, 0.5f}, {0.2f, 0.9f, 0.2f, 0.5f}, {0.2f, 0.2f, 0.9f, 0.5f},
                    {1.0f, 0.1f, 0.1f, 0.5f}, {0.1f, 1.0f, 0.1f, 0.5f}, {0.1f, 0.1f, 1.0f, 0.5f}};
    m_PlaneColors.assign(6, QVector4D(0.9f, 0.2f, 0.2f, 0.5f));
    m_PickSurfColors.assign(6, QVector4D(0.3f, 0.4f, 0.99f, 0.9f));

    static const float path[26][3] = {
        {0.8f, 0.2f, 0.2f}, {0.8f, 0.1f, 0.5f}, {0.8f, 0.4f, 0.3f}, {0.9f, 0.9f, 0.0f}, {0.8f, 0.8f, 0.0f},
        {0.1f, 0.6f, 0.6f}, {0.1f, 0.8f, 0.8f}, {0.0f, 0.5f, 0.5f}, {0.9f, 0.1f, 0.9f}, {0.8f, 0.2f, 0.8f},
        {0.8f, 0.5f, 0.5f}, {0.1f, 1.0f, 1.0f}, {0.8f, 0.1f, 1.0f}, {1.0f, 0.3f, 0.5f}, {1.0f, 0.1f, 0.1f},
        {0.2f, 0.2f, 0.2f}, {0.6f, 0.2f, 1.0f}, {0.5f, 0.1f, 0.9f}, {0.7f, 0.2f, 0.9f}, {0.6f, 0.2f, 0.8f},
        {0.5f, 0.2f, 0.6f}, {0.5f, 0.2f, 0.8f}, {0.6f, 0.2f, 0.9f}, {0.4f, 0.1f, 0.7f}, {0.0f, 0.9f, 0.0f},
        {0.0f, 0.9f, 0.9f}};
    m_PathColors.clear();
    for (int k = 0; k < LAYER_COLORS; ++k) {
        // The first 26 map one to one, then rows 10 to 25 repeat: k = 26 takes row 10, and k = 63
        // takes 10 + 37 % 16 = 15.
        const int src = k < 26 ? k : 10 + (k - 26) % 16;
        m_PathColors.emplace_back(path[src][0], path[src][1], path[src][2], 0.55f);
    }
    m_ExtruderColors = {{1.0f, 0.4f, 0.3f, 0.55f}, {0.4f, 0.8f, 0.7f, 0.55f}, {0.9f, 0.9f, 0.5f, 0.55f},
                        {0.3f, 0.6f, 0.8f, 0.55f}};
}

ColorDef::ColorList ColorDef::GradualColorB2R(unsigned nStep, float alpha) const
{
    ORV_ASSERT(nStep>2);
    ColorList colors;
    colors.reserve(nStep);
    for (unsigned i = 0; i < nStep; ++i) {
        const float tf = static_cast<float>(i) / static_cast<float>(nStep - 1);
        const double t = tf;
        // m peaks at 0.5 in the middle, and green with it. Three steps give (0, 0, 1), (0.5, 1, 0)
        // and (1, 0, 0); the ramps overshoot, so each channel is clamped.
        const double m = t < 0.5 ? t : 1.0 - t;
        const double r = Clamp01((t - 0.5) * 3.33 + 0.5);
        const double g = Clamp01((m - 0.167) * 3 + 0.5);
        const double b = Clamp01((0.167 - t) * 3.33 + 0.5);
        colors.emplace_back(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), alpha);
    }
    return colors;
}
