// Settings trees and contours for the planning and conversion tests.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/paramtree.h"
#include "slice/path.h"
#include "testconf.h"

namespace plantest {

// A copy of the shipped default configuration (parsed once).
inline ParamTree DefaultTree()
{
    EXPECT_GT(orvtest::LoadDefaultConf().rc, 0);
    return orvtest::DefaultConf();
}

// Default configuration with the extruders given (1-based) switched on and
// every other one off.
inline ParamTree TreeWithExtruders(const std::vector<int>& on)
{
    ParamTree t = DefaultTree();
    for (int i = 1; i <= 3; ++i) {
        bool enabled = false;
        for (int e : on) enabled = enabled || e == i;
        EXPECT_TRUE(t.SetItemIntValue("Extruder " + std::to_string(i), enabled ? 1 : 0));
    }
    return t;
}

// Contour through the given points (micrometres).
inline Contour MakeContour(const std::vector<_Point2<long long>>& pts, int flag, int id)
{
    Contour c;
    c.assign(pts.begin(), pts.end());
    c.m_nContourFlag = flag;
    c.m_nContourID = id;
    return c;
}

// Closed axis-aligned rectangle starting at its low corner, counter-clockwise.
inline Contour Rect(long long x0, long long y0, long long x1, long long y1, int flag, int id)
{
    return MakeContour({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, flag, id);
}

}  // namespace plantest
