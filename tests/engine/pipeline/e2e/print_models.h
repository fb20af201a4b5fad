// The models of the print tables of the end-to-end tests, as a user would
// print them: each is made from the configuration and placed on its
// platform. Their names key the slices the tables share (slicecache.h), so
// one name always makes one mesh.
#pragma once

#include <cmath>

#include "../../../../bench/coverage.h"
#include "mesh/cmesh.h"
#include "revolved.h"
#include "settings/paramtree.h"
#include "testmesh.h"

namespace e2etest {

using orvtest::P3;

// A 20 mm square block 5 mm high standing on a frame of walls 0.3 mm thin
// along its edges, `frame` mm high (no face on a slicing height: the layers
// are sliced at 0.1, 0.3, ... mm); without a frame, a plain block.
inline CMesh BlockOnFrame(double frame, const ParamTree& conf)
{
    CMesh m;
    m.InitStorage(60);
    orvtest::AddBox(m, P3(0, 0, frame), P3(20, 20, 5));
    if (frame > 0) {
        orvtest::AddBox(m, P3(0, 0, 0), P3(20, 0.3, frame));
        orvtest::AddBox(m, P3(0, 19.7, 0), P3(20, 0.3, frame));
        orvtest::AddBox(m, P3(0, 0.3, 0), P3(0.3, 19.4, frame));
        orvtest::AddBox(m, P3(19.7, 0.3, 0), P3(0.3, 19.4, frame));
    }
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// Models of each kind for the tables of options, as a user would print them.
inline CMesh Cube(const ParamTree& conf)
{
    return BlockOnFrame(0, conf);
}

// A pin 2 mm across and 10 mm tall: too small for a support under it.
inline CMesh Pin(const ParamTree& conf)
{
    return Revolve({{0, 0}, {1, 0}, {1, 10}, {0, 10}}, 32, conf);
}

// A cone 10 mm across at its top and 10 mm tall, standing on its point or
// on a tip 2 mm across: the lowest slices of the point print nothing.
inline CMesh ConeOnPoint(const ParamTree& conf)
{
    return Revolve({{0, 0}, {5, 10}, {0, 10}}, 48, conf);
}

inline CMesh ConeOnTip(const ParamTree& conf, double tip = 2)
{
    return Revolve({{0, 0}, {tip / 2, 0}, {5, 10}, {0, 10}}, 48, conf);
}

// A ball 16 mm across with a bore 8 mm across along Z, standing on the
// bore's lower rim: its two lowest slices are rings thinner than a line.
inline CMesh SmallBoredBall(const ParamTree& conf)
{
    constexpr double R = 8, r = 4;
    constexpr int kRows = 48;
    const double a0 = -std::asin(std::sqrt(R * R - r * r) / R);
    Profile profile;
    for (int i = 0; i <= kRows; ++i) {
        const double a = a0 - 2 * a0 * i / kRows;
        profile.emplace_back(R * std::cos(a), R * std::sin(a));
    }
    profile.front().first = profile.back().first = r;
    return Revolve(profile, 64, conf);
}

// A table: a top 24 x 24 x 1.5 mm on four legs 3 mm square, 8 mm high,
// set 3 mm in from its edges: the top's rim hangs over the legs.
inline CMesh Table(const ParamTree& conf)
{
    CMesh m;
    m.InitStorage(60);
    orvtest::AddBox(m, P3(0, 0, 8), P3(24, 24, 1.5));
    for (const double x : {3.0, 18.0})
        for (const double y : {3.0, 18.0}) orvtest::AddBox(m, P3(x, y, 0), P3(3, 3, 8));
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// Two boxes 6 x 6 mm side by side, 20 and 8 mm tall, in one mesh: each its
// own top.
inline CMesh TwoBoxes(const ParamTree& conf)
{
    CMesh m;
    m.InitStorage(24);
    orvtest::AddBox(m, P3(0, 0, 0), P3(6, 6, 20));
    orvtest::AddBox(m, P3(10, 0, 0), P3(6, 6, 8));
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

}  // namespace e2etest
