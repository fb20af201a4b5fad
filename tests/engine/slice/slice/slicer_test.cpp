// Cutting meshes into layers: plane rule, orientation, heights, several
// meshes, simplification tolerances, open meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "slice_fixtures.h"
#include "slice/slicer.h"

namespace {

using namespace slicetest;
using Pt = _Point2<long long>;

CLayers Slice(std::vector<CMesh*> meshes, std::vector<double> heights,
              std::array<double, 3> err = {0, 0, 0}, double maxGap = 3.0) {
    CSlicer s(err);
    s.m_SliceMeshes = meshes;
    s.m_SliceHeights.insert(heights.begin(), heights.end());
    s.m_dMaxGap = maxGap;
    s.ExecSlice();
    return std::move(s.m_SliceLayers);
}

bool OnSquareOutline(const Pt& p, long long lo, long long hi) {
    bool inX = p.x >= lo && p.x <= hi, inY = p.y >= lo && p.y <= hi;
    return inX && inY && (p.x == lo || p.x == hi || p.y == lo || p.y == hi);
}

TEST(Slicer, CubeAtBottomMiddleAndTop) {
    CMesh cube = MakeMesh(Box(P3(0, 0, 0), P3(10, 10, 10)));
    CLayers layers = Slice({&cube}, {10, 0, 5});
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_DOUBLE_EQ(layers[0].m_dHeight, 0);
    EXPECT_DOUBLE_EQ(layers[1].m_dHeight, 5);
    EXPECT_DOUBLE_EQ(layers[2].m_dHeight, 10);
    // Nothing at the bottom face: facets touching the plane from above.
    EXPECT_TRUE(layers[0].m_Contours.empty());
    for (size_t li : {1, 2}) {
        ASSERT_EQ(layers[li].m_Contours.size(), 1u) << li;
        const Contour& c = layers[li].m_Contours[0];
        EXPECT_TRUE(c.IsClosed());
        EXPECT_EQ(c.m_nContourFlag, CONTOUR_CLIP_CLOSED);
        EXPECT_EQ(c.m_nContourID, 0);
        EXPECT_GT(SignedArea(c), 0) << "outer outline runs counter-clockwise";
        EXPECT_DOUBLE_EQ(SignedArea(c), 1e8);
        for (const Pt& p : c) EXPECT_TRUE(OnSquareOutline(p, 0, 10000)) << p.x << "," << p.y;
    }
}

TEST(Slicer, ThroughHoleWallRunsClockwise) {
    CMesh frame = MakeMesh(Frame(10, 3, 7, 0, 4));
    CLayers layers = Slice({&frame}, {2});
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(layers[0].m_Contours.size(), 2u);
    int outer = 0, inner = 0;
    for (const Contour& c : layers[0].m_Contours) {
        EXPECT_TRUE(c.IsClosed());
        double a = SignedArea(c);
        if (a > 0) {
            ++outer;
            EXPECT_DOUBLE_EQ(a, 1e8);
        } else {
            ++inner;
            EXPECT_DOUBLE_EQ(a, -16e6);
            for (const Pt& p : c) EXPECT_TRUE(OnSquareOutline(p, 3000, 7000));
        }
    }
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST(Slicer, CutThroughVerticesLandsOnThem) {
    CMesh oct = MakeMesh(Octahedron(5));
    CLayers layers = Slice({&oct}, {0, -2.5});
    ASSERT_EQ(layers.size(), 2u);
    ASSERT_EQ(layers[1].m_Contours.size(), 1u);
    const Contour& c = layers[1].m_Contours[0];
    EXPECT_TRUE(c.IsClosed());
    EXPECT_GT(SignedArea(c), 0);
    // The four equator vertices count as above the plane and are cut exactly.
    for (Pt v : {Pt(5000, 0), Pt(0, 5000), Pt(-5000, 0), Pt(0, -5000)})
        EXPECT_NE(std::find(c.begin(), c.end(), v), c.end()) << v.x << "," << v.y;
    for (const Pt& p : c) EXPECT_EQ(std::llabs(p.x) + std::llabs(p.y), 5000);
    // Half way down the lower pyramid.
    ASSERT_EQ(layers[0].m_Contours.size(), 1u);
    for (const Pt& p : layers[0].m_Contours[0]) EXPECT_EQ(std::llabs(p.x) + std::llabs(p.y), 2500);
}

TEST(Slicer, HeightsAreUniqueAndAscending) {
    CMesh cube = MakeMesh(Box(P3(0, 0, 0), P3(10, 10, 10)));
    EXPECT_EQ(Slice({&cube}, {1.0, 1.0}).size(), 1u);
    CLayers l = Slice({&cube}, {7, 3, 5, 20, -1});
    ASSERT_EQ(l.size(), 5u);
    for (size_t i = 0; i + 1 < l.size(); ++i) EXPECT_LT(l[i].m_dHeight, l[i + 1].m_dHeight);
    EXPECT_TRUE(l.front().m_Contours.empty());  // below the mesh
    EXPECT_TRUE(l.back().m_Contours.empty());   // above it
    EXPECT_TRUE(Slice({&cube}, {}).empty());
    CMesh empty;
    EXPECT_TRUE(Slice({&empty}, {1})[0].m_Contours.empty());
}

TEST(Slicer, SeveralMeshesShareOneLayerInMeshOrder) {
    CMesh a = MakeMesh(Box(P3(20, 0, 0), P3(30, 10, 10)));
    CMesh b = MakeMesh(Box(P3(0, 0, 0), P3(10, 10, 10)));
    CLayers l = Slice({&a, &b}, {5});
    ASSERT_EQ(l[0].m_Contours.size(), 2u);
    EXPECT_GE(l[0].m_Contours[0][0].x, 20000);
    EXPECT_LE(l[0].m_Contours[1][0].x, 10000);
}

TEST(Slicer, ToleranceChoosesSimplification) {
    // A 64-gon prism: each side is two facets, so a cut holds two points per
    // side (one on the diagonal, collinear with its neighbours).
    CMesh cyl = MakeMesh(Cylinder(0, 0, 10, 64, 0, 5));
    struct Case {
        std::array<double, 3> err;
        size_t minPoints, maxPoints;
    } cases[] = {
        {{0, 0, 0}, 129, 129},        // every cut point kept
        // Reduction drops the collinear diagonal points; the start point,
        // which may be one of them, stays.
        {{0.001, 0.001, 0}, 65, 66},
    };
    for (const Case& c : cases) {
        CLayers l = Slice({&cyl}, {2.5}, c.err);
        ASSERT_EQ(l[0].m_Contours.size(), 1u);
        EXPECT_GE(l[0].m_Contours[0].size(), c.minPoints) << c.err[0];
        EXPECT_LE(l[0].m_Contours[0].size(), c.maxPoints) << c.err[0];
        EXPECT_TRUE(l[0].m_Contours[0].IsClosed());
    }
    // A coarse tolerance removes far more.
    CLayers l = Slice({&cyl}, {2.5}, {0.5, 0.5, 0});
    EXPECT_LT(l[0].m_Contours[0].size(), 40u);
}

TEST(Slicer, RepeatedRunsGiveTheSameLayers) {
    CMesh cube = MakeMesh(Box(P3(0, 0, 0), P3(10, 10, 10)));
    CSlicer s({0, 0, 0});
    s.m_SliceMeshes = {&cube};
    s.m_SliceHeights = {2, 4, 6};
    s.ExecSlice();
    CLayers first = s.m_SliceLayers;
    s.ExecSlice();
    ASSERT_EQ(s.m_SliceLayers.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(static_cast<const std::vector<Pt>&>(s.m_SliceLayers[i].m_Contours.at(0)),
                  static_cast<const std::vector<Pt>&>(first[i].m_Contours.at(0)));
}

// A cube missing one facet of a side: each cut gives one chain that runs
// from one edge of the hole to the other.
std::vector<Tri> CubeWithHole() {
    std::vector<Tri> t = Box(P3(0, 0, 0), P3(10, 10, 10));
    // Second facet of the y = 0 wall: (0,0,0), (10,0,10), (0,0,10).
    t.erase(t.begin() + 1);
    return t;
}

TEST(Slicer, OpenMeshGapsAreJoined) {
    CMesh m = MakeMesh(CubeWithHole());
    // At z = 1 the missing facet leaves a 1 mm gap: joined with the default
    // gap, left open with a 0.5 mm gap.
    CLayers joined = Slice({&m}, {1});
    ASSERT_EQ(joined[0].m_Contours.size(), 1u);
    EXPECT_EQ(joined[0].m_Contours[0].front(), joined[0].m_Contours[0].back());
    CLayers open = Slice({&m}, {1}, {0, 0, 0}, 0.5);
    ASSERT_EQ(open[0].m_Contours.size(), 1u);
    const Contour& c = open[0].m_Contours[0];
    EXPECT_EQ(c.m_nContourFlag, CONTOUR_CLIP_CLOSED);
    EXPECT_EQ((c.front() - c.back()).Length2(), 1e6);
}

TEST(Slicer, OpenEndsCloserThanTheGapDoNotStopTheJob) {
    // Gap closing disabled by a zero (or unusable) gap: ends 1 mm apart stay
    // open and the job goes on; so does a gap the joiner leaves (2 mm at
    // z = 2).
    CMesh m = MakeMesh(CubeWithHole());
    for (double gap : {0.0, 1.5, -1.0, std::nan(""), 1e12}) {
        CLayers l = Slice({&m}, {1, 2, 9}, {0.05, 0.05, 0}, gap);
        ASSERT_EQ(l.size(), 3u);
        for (const CLayer& layer : l) EXPECT_EQ(layer.m_Contours.size(), 1u);
    }
}

// A closed sphere of lat-long facets with jittered radii: at every height
// each cut facet gives exactly one point of exactly one closed contour.
TEST(Slicer, EveryCutFacetGivesOnePointOnNoisySpheres) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-0.6, 0.6), h(-11, 11);
    for (int iter = 0; iter < 8; ++iter) {
        const int nLat = 12 + iter * 3, nLon = 16 + iter * 4;
        std::vector<std::vector<P3>> ring(size_t(nLat + 1), std::vector<P3>(size_t(nLon)));
        for (int i = 0; i <= nLat; ++i)
            for (int j = 0; j < nLon; ++j) {
                const double th = M_PI * i / nLat, ph = 2 * M_PI * j / nLon, r = 10 + jitter(rng);
                ring[size_t(i)][size_t(j)] = (i == 0 || i == nLat)
                                                 ? P3(0, 0, i == 0 ? r : -r)
                                                 : P3(r * std::sin(th) * std::cos(ph),
                                                      r * std::sin(th) * std::sin(ph), r * std::cos(th));
            }
        // The poles are single points.
        for (int j = 1; j < nLon; ++j) {
            ring[0][size_t(j)] = ring[0][0];
            ring[size_t(nLat)][size_t(j)] = ring[size_t(nLat)][0];
        }
        std::vector<Tri> t;
        for (int i = 0; i < nLat; ++i)
            for (int j = 0; j < nLon; ++j) {
                const P3 a = ring[size_t(i)][size_t(j)], b = ring[size_t(i + 1)][size_t(j)];
                const P3 c = ring[size_t(i + 1)][size_t((j + 1) % nLon)], d = ring[size_t(i)][size_t((j + 1) % nLon)];
                if (i != nLat - 1) t.push_back({a, b, c});
                if (i != 0) t.push_back({a, c, d});
            }
        CMesh m = MakeMesh(t);
        std::vector<double> heights;
        for (int k = 0; k < 20; ++k) heights.push_back(h(rng));
        for (int k = 0; k < 5; ++k) heights.push_back(m.m_Vertexes[rng() % m.m_Vertexes.size()].z);
        CLayers layers = Slice({&m}, heights);
        for (const CLayer& l : layers) {
            size_t cut = 0, points = 0;
            double area = 0;
            for (const CFacet& f : m.Facets()) {
                int below = 0;
                for (uint32_t v : f.m_VertexIdx) below += m.m_Vertexes[v].z < l.m_dHeight;
                cut += below == 1 || below == 2;
            }
            for (const Contour& c : l.m_Contours) {
                EXPECT_TRUE(c.IsClosed()) << iter << " at " << l.m_dHeight;
                area += SignedArea(c);
                points += c.size() - 1;
            }
            EXPECT_EQ(points, cut) << iter << " at " << l.m_dHeight;
            // Dents give holes, which run clockwise: the material's area
            // stays positive.
            if (!l.m_Contours.empty()) {
                EXPECT_GT(area, 0) << iter << " at " << l.m_dHeight;
            }
        }
    }
}

std::vector<Tri> Inverted(std::vector<Tri> t) {
    for (Tri& x : t) std::swap(x.b, x.c);
    return t;
}

std::vector<Tri> Joined(std::initializer_list<std::vector<Tri>> parts) {
    std::vector<Tri> all;
    for (const auto& p : parts) Append(all, p);
    return all;
}

// Solids touching along an edge share it among four facets; which of them
// the mesh pairs across the edge depends on the facet order. Whatever the
// order, the cut holds exactly the expected outlines: outer ones
// counter-clockwise, holes clockwise. Loops of a mesh facing inwards (a
// subtracted body) stay clockwise; a shell facing the wrong way inside a
// sound mesh is set right by its nesting.
TEST(Slicer, TouchingSolidsGiveWholeOutlinesWithNestingDirections) {
    struct Case {
        const char* name;
        std::vector<Tri> tris;
        std::vector<double> areas;  // mm^2, signed
    };
    const std::vector<Case> cases = {
        {"two cubes along an edge",
         Joined({Box(P3(0, 0, 0), P3(10, 10, 10)), Box(P3(10, 10, 0), P3(20, 20, 10))}),
         {100, 100}},
        {"frame with a cube at its corner",
         Joined({Frame(30, 10, 20, 0, 10), Box(P3(30, 30, 0), P3(40, 40, 10))}),
         {-100, 100, 900}},
        {"ring of four cubes round an empty square",
         Joined({Box(P3(10, 0, 0), P3(20, 10, 10)), Box(P3(0, 10, 0), P3(10, 20, 10)),
                 Box(P3(20, 10, 0), P3(30, 20, 10)), Box(P3(10, 20, 0), P3(20, 30, 10))}),
         {100, 100, 100, 100}},
        {"a cube facing inwards beside a sound one",
         Joined({Box(P3(0, 0, 0), P3(20, 20, 10)), Inverted(Box(P3(30, 0, 0), P3(40, 10, 10)))}),
         {100, 400}},
        {"a hollow cube whose cavity faces outwards",
         Joined({Box(P3(0, 0, 0), P3(20, 20, 10)), Box(P3(5, 5, 2), P3(15, 15, 8))}),
         {-100, 400}},
        {"a mesh facing inwards", Inverted(Box(P3(0, 0, 0), P3(10, 10, 10))), {-100}},
    };
    for (const Case& cs : cases) {
        for (unsigned seed = 0; seed < 12; ++seed) {
            std::vector<Tri> tris = cs.tris;
            std::mt19937 rng(seed);
            if (seed > 0) std::shuffle(tris.begin(), tris.end(), rng);
            for (Tri& t : tris) {
                // Start each facet at another corner, orientation kept.
                for (unsigned r = rng() % 3; r > 0; --r) t = Tri{t.b, t.c, t.a};
            }
            CMesh m = MakeMesh(tris);
            CLayers layers = Slice({&m}, {5});
            ASSERT_EQ(layers.size(), 1u);
            std::vector<double> areas;
            for (const Contour& c : layers[0].m_Contours) {
                if (c.empty()) continue;
                EXPECT_TRUE(c.IsClosed()) << cs.name << " seed " << seed;
                areas.push_back(SignedArea(c) / 1e6);
            }
            std::sort(areas.begin(), areas.end());
            EXPECT_EQ(areas, cs.areas) << cs.name << " seed " << seed;
        }
    }
}

// Threads cut blocks of heights with marks of their own; the layers, the
// facets' marks and the facet walk they leave are those of one thread.
TEST(Slicer, ThreadsGiveTheLayersAndStateOfOneThread) {
    struct Run {
        CLayers layers;
        std::vector<std::vector<int32_t>> flags, walk;
        int layerId = 0;
    };
    auto run = [](int threads, std::array<double, 3> err, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<Tri> a = Joined({Frame(30, 10, 20, 0, 10), Box(P3(30, 30, 0), P3(40, 40, 10)),
                                     Cylinder(60, 10, 8, 40, 1, 9.5)});
        std::shuffle(a.begin(), a.end(), rng);
        CMesh ma = MakeMesh(a), mb = MakeMesh(CubeWithHole());
        CSlicer s(err);
        s.m_nThreads = threads;
        s.m_SliceMeshes = {&ma, &mb};
        for (double z = -0.5; z < 11; z += 0.07) s.m_SliceHeights.insert(z);
        s.m_SliceHeights.insert(9.5);  // through the cylinder's top vertices
        s.ExecSlice();
        Run r;
        r.layers = std::move(s.m_SliceLayers);
        for (CMesh* m : {&ma, &mb}) {
            r.flags.emplace_back();
            for (const CFacet& f : m->Facets()) r.flags.back().push_back(f.m_nTempFlag);
            r.walk.emplace_back(m->m_SortedFacets.begin(), m->m_SortedFacets.end());
        }
        r.layerId = s.m_nLayerID;
        return r;
    };
    for (std::array<double, 3> err : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{0.05, 0.05, 0}}) {
        for (unsigned seed : {1u, 2u}) {
            const Run one = run(1, err, seed);
            size_t points = 0;
            for (const CLayer& l : one.layers)
                for (const Contour& c : l.m_Contours) points += c.size();
            ASSERT_GT(points, 1000u);
            for (int threads : {2, 3, 8, 64}) {
                const Run many = run(threads, err, seed);
                ASSERT_EQ(many.layers.size(), one.layers.size());
                for (size_t i = 0; i < one.layers.size(); ++i) {
                    const CLayer &x = one.layers[i], &y = many.layers[i];
                    EXPECT_EQ(y.m_dHeight, x.m_dHeight);
                    ASSERT_EQ(y.m_Contours.size(), x.m_Contours.size()) << threads << " at " << x.m_dHeight;
                    for (size_t k = 0; k < x.m_Contours.size(); ++k) {
                        EXPECT_EQ(static_cast<const std::vector<Pt>&>(y.m_Contours[k]),
                                  static_cast<const std::vector<Pt>&>(x.m_Contours[k]))
                            << threads << " at " << x.m_dHeight;
                        EXPECT_EQ(y.m_Contours[k].m_nContourFlag, x.m_Contours[k].m_nContourFlag);
                    }
                }
                EXPECT_EQ(many.flags, one.flags) << threads;
                EXPECT_EQ(many.walk, one.walk) << threads;
                EXPECT_EQ(many.layerId, one.layerId) << threads;
            }
        }
    }
}

// Edges shared by more than two facets, found per run of lower vertexes,
// against a plain count of every facet edge: the same (edge, facet) pairs
// in the same order and the same edge marks, whatever the number of runs.
// The fixture holds an edge of 257 facets, edges of exactly three, facets
// with a repeated corner and solids touching along an edge.
TEST(Slicer, SharedEdgesMatchAPlainCountInAnyRuns) {
    using Pair = std::pair<uint64_t, uint32_t>;
    auto plain = [](const CMesh& m, std::vector<Pair>& pairs, std::vector<uint8_t>& mask) {
        std::map<uint64_t, std::vector<std::pair<uint32_t, int>>> edges;
        for (uint32_t fi = 0; fi < m.Facets().size(); ++fi)
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = m.Facets()[fi].m_VertexIdx[k], b = m.Facets()[fi].m_VertexIdx[(k + 1) % 3];
                edges[(uint64_t(std::min(a, b)) << 32) | std::max(a, b)].push_back({fi, k});
            }
        pairs.clear();
        mask.assign(m.Facets().size(), 0);
        for (const auto& e : edges) {
            if (e.second.size() < 3) continue;
            for (const auto& fk : e.second) {
                pairs.push_back({e.first, fk.first});
                mask[fk.first] |= uint8_t(1u << fk.second);
            }
        }
        std::sort(pairs.begin(), pairs.end());
    };
    std::mt19937 rng(5);
    std::vector<CMesh> meshes;
    meshes.push_back(MakeMesh(Joined({Box(P3(0, 0, 0), P3(10, 10, 10)), Box(P3(10, 10, 0), P3(20, 20, 10))})));
    meshes.push_back(MakeMesh(Joined({Frame(30, 10, 20, 0, 10), Box(P3(30, 30, 0), P3(40, 40, 10))})));
    {
        // Hand-made: no welding or cleaning, vertex indexes as given.
        CMesh m;
        for (int i = 0; i < 400; ++i) m.m_Vertexes.push_back(P3(i % 7, i % 11, i));
        auto add = [&m](uint32_t a, uint32_t b, uint32_t c) {
            CFacet f;
            f.m_VertexIdx[0] = a;
            f.m_VertexIdx[1] = b;
            f.m_VertexIdx[2] = c;
            m.m_Facets.push_back(f);
        };
        for (uint32_t p = 0; p < 257; ++p) add(p % 2 ? 5 : 9, p % 2 ? 9 : 5, 10 + p);  // a book of pages
        for (uint32_t k = 0; k < 3; ++k) add(320 + k, 330, 331);                       // three on 330-331
        add(330, 331, 330);                                                            // repeated corner
        add(399, 398, 397);
        add(398, 399, 396);
        add(397, 397, 397);
        for (int i = 0; i < 200; ++i) add(rng() % 400, rng() % 400, rng() % 400);
        meshes.push_back(std::move(m));
    }
    for (const CMesh& m : meshes) {
        std::vector<Pair> want;
        std::vector<uint8_t> wantMask;
        plain(m, want, wantMask);
        ASSERT_FALSE(want.empty());
        for (std::size_t runs : {1u, 2u, 3u, 7u, 64u, 5000u}) {
            CSlicer::SharedEdges se;
            CSlicer::FindSharedEdges(m, se, runs);
            EXPECT_EQ(se.facets, want) << runs;
            ASSERT_EQ(se.mask.size(), m.Facets().size()) << runs;
            EXPECT_EQ(se.mask, wantMask) << runs;
            EXPECT_EQ(se.mesh, &m);
        }
    }
    // A closed mesh shares no edge: no pairs and no marks to look up.
    CMesh cube = MakeMesh(Box(P3(0, 0, 0), P3(10, 10, 10)));
    CSlicer::SharedEdges se;
    CSlicer::FindSharedEdges(cube, se, 3);
    EXPECT_TRUE(se.facets.empty());
    EXPECT_TRUE(se.mask.empty());
    EXPECT_EQ(se.sign, 1);
    CMesh inside = MakeMesh(Inverted(Box(P3(0, 0, 0), P3(10, 10, 10))));
    CSlicer::FindSharedEdges(inside, se, 2);
    EXPECT_EQ(se.sign, -1);
}

TEST(Slicer, RealModelGivesClosedContours) {
    const std::string path = std::string(ORV_MODELS_DIR) + "/bunny.stl";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << "model set absent";
    }
    CMesh m;
    ASSERT_GE(m.LoadSTL(path), 0);
    _BoundBox3 box = m.CalcBoundBox();
    CSlicer s({0.01, 0.01, 0});
    s.m_SliceMeshes = {&m};
    for (double z = box.min.z + 0.1; z < box.max.z; z += 0.5) s.m_SliceHeights.insert(z);
    s.ExecSlice();
    ASSERT_EQ(s.m_SliceLayers.size(), s.m_SliceHeights.size());
    size_t contours = 0, closed = 0;
    for (const CLayer& l : s.m_SliceLayers) {
        EXPECT_FALSE(l.m_Contours.empty()) << l.m_dHeight;
        for (const Contour& c : l.m_Contours) {
            ++contours;
            closed += c.IsClosed();
        }
    }
    EXPECT_EQ(closed, contours);
}

}  // namespace
