// Solids of revolution made as a modeller makes them, for the end-to-end
// tests: a profile turned about the Z axis in flat sectors, and balls with
// a bore through them (their lowest and highest rings thinner than a line).
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "../../../../bench/coverage.h"
#include "mesh/cmesh.h"
#include "settings/paramtree.h"
#include "testmesh.h"

namespace e2etest {

using orvtest::P3;

// A profile (radius, z) of a solid of revolution: a closed outline,
// counterclockwise with the radius to the right, that meets the axis only
// at its corners.
using Profile = std::vector<std::pair<double, double>>;

// The profile turned about the Z axis in `around` flat sectors whose
// corners lie at the angles 360 k / around, as a modeller makes a circle;
// or lying, turned about the X axis with a side down (the Z axis turned to X,
// X to Y and Y to Z).
inline CMesh Revolve(const Profile& profile, int around, const ParamTree& conf, bool lying = false)
{
    auto at = [&](const std::pair<double, double>& p, int k) {
        const double a = 2 * M_PI * (k % around) / around;
        const P3 q(p.first * std::cos(a), p.first * std::sin(a), p.second);
        return lying ? P3(q.z, q.x, q.y) : q;
    };
    CMesh m;
    m.InitStorage(2 * size_t(around) * profile.size());
    for (size_t i = 0; i < profile.size(); ++i) {
        const auto& p = profile[i];
        const auto& q = profile[(i + 1) % profile.size()];
        for (int k = 0; k < around; ++k) {
            const P3 p0 = at(p, k), p1 = at(p, k + 1), q0 = at(q, k), q1 = at(q, k + 1);
            if (p.first > 0) orvtest::AddTri(m, p0, p1, q1);
            if (q.first > 0) orvtest::AddTri(m, p0, q1, q0);
        }
    }
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// A ball 50 mm across with a bore 25 mm across along Z, standing on the
// bore's lower rim: 43.3 mm high. Towards the top its wall around the bore
// narrows to rings thinner than a line.
constexpr double kBall = 25, kBore = 12.5;

// That ball with 180 rows along the arc and 128 sectors around.
inline CMesh BoredBall(const ParamTree& conf)
{
    constexpr int kRows = 180;
    const double half = std::sqrt(kBall * kBall - kBore * kBore);
    Profile profile;
    const double a0 = -std::asin(half / kBall);
    for (int i = 0; i <= kRows; ++i) {
        const double a = a0 - 2 * a0 * i / kRows;
        profile.emplace_back(kBall * std::cos(a), kBall * std::sin(a));
    }
    profile.front() = {kBore, -half};
    profile.back() = {kBore, half};
    return Revolve(profile, 128, conf);
}

// The rings of a sphere of radius R with fn sectors as OpenSCAD makes it,
// from the top down: (fn + 1) / 2 regular fn-gons at the polar angles
// 180 (i + 0.5) / rings, closed by flat caps.
inline Profile SphereRings(double R, int fn)
{
    const int rings = (fn + 1) / 2;
    Profile p;
    for (int i = 0; i < rings; ++i) {
        const double phi = M_PI * (i + 0.5) / rings;
        p.emplace_back(R * std::sin(phi), R * std::cos(phi));
    }
    return p;
}

// `$fn = fn; difference() { sphere(d = 50); cylinder(d = 25, h = 100,
// center = true); }`, or of the ball and bore radii given: the cylinder's
// fn-gon has its corners at the sphere's angles, so in every sector the
// bore cuts the sphere's faces along a line, where the profile of the rings
// crosses the bore's radius.
inline CMesh OpenScadBoredBall(int fn, const ParamTree& conf, double ball = kBall, double bore = kBore)
{
    const Profile rings = SphereRings(ball, fn);
    Profile profile;
    auto cross = [&](const std::pair<double, double>& a, const std::pair<double, double>& b) {
        const double t = (bore - a.first) / (b.first - a.first);
        profile.emplace_back(bore, a.second + t * (b.second - a.second));
    };
    // From the lower rim up over the outside, then down the bore.
    for (size_t i = rings.size(); i-- > 0;) {
        const bool out = rings[i].first > bore;
        if (i + 1 < rings.size() && out != (rings[i + 1].first > bore)) cross(rings[i + 1], rings[i]);
        if (out) profile.push_back(rings[i]);
    }
    return Revolve(profile, fn, conf);
}

}  // namespace e2etest
