// Small layer fixtures shared by the support, raft and point-cloud tests:
// rectangles in millimetres and area sums of layers.
#pragma once

#include <cmath>

#include "slice/path.h"

namespace layertest {

constexpr double kPi = 3.141592653589793;

// Closed counter-clockwise rectangle, corners in mm.
inline Contour Rect(double x0, double y0, double x1, double y1)
{
    auto um = [](double v) { return (long long)std::llround(v * 1000); };
    Contour c;
    c.push_back(_Point2<long long>(um(x0), um(y0)));
    c.push_back(_Point2<long long>(um(x1), um(y0)));
    c.push_back(_Point2<long long>(um(x1), um(y1)));
    c.push_back(_Point2<long long>(um(x0), um(y1)));
    c.push_back(_Point2<long long>(um(x0), um(y0)));
    return c;
}

inline CLayer RectLayer(double x0, double y0, double x1, double y1, double h = 0)
{
    CLayer l;
    l.m_dHeight = h;
    l.m_Contours.push_back(Rect(x0, y0, x1, y1));
    return l;
}

// Sum of the signed areas of the closed contours (mm²); holes count negative.
inline double Area(const CLayer& l)
{
    double a = 0;
    for (Contour c : l.m_Contours) a += c.GetArea_Double(true);
    return a;
}

// Box of every point of the layer in mm: {x0, y0, x1, y1}; all 0 when empty.
struct Box2 {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
};

inline Box2 BoxOf(const CLayer& l)
{
    Box2 b;
    for (const Contour& c : l.m_Contours)
        for (const auto& p : c) {
            const double x = p.x / 1000.0, y = p.y / 1000.0;
            if (!b.any) {
                b.x0 = b.x1 = x;
                b.y0 = b.y1 = y;
                b.any = true;
            }
            b.x0 = std::min(b.x0, x);
            b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y);
            b.y1 = std::max(b.y1, y);
        }
    return b;
}

}  // namespace layertest
