/*
 * Exercises the planar arrangement of parts, from the pricing of one arrangement up to the engine
 * call that reports positions. A genome is a flat list of three integers per part: candidate,
 * centre x and centre y, with the candidate taken modulo the part's candidate count. The lower
 * tests price, mutate and cross hand-made genomes in a population that starts with none. The upper
 * tests run whole searches, then rebuild the placed footprints from the reported centres. Expected
 * values come from worked figures, a plain pairwise overlap, or the same seeded runs repeated one
 * after another, so a seed must fix the outcome.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "layout/CLayout2d.h"
#include "pipeline/dpu.h"

namespace {

// The height is the same for all boxes built here, so only the x and y ranges tell the cases
// apart.
_BoundBox3 Box(double x0, double y0, double x1, double y1)
{
    return _BoundBox3({x0, y0, 0.0}, {x1, y1, 10.0});
}

// The near corner sits at the origin; OnPlatform relies on this when it tests against 0 and the
// two side lengths.
_BoundBox3 Platform(double sx, double sy)
{
    return Box(0, 0, sx, sy);
}

// A population of `boxes` on a platform, without genomes.
CLayout2dPop MakePop(const LayoutCandidates& boxes, const _BoundBox3& platform)
{
    CLayout2dPop pop;
    CGeneticRandom rng(1);
    pop.InitPop(0, boxes, platform, rng);
    return pop;
}

// Sets the genes alone. Fitness and overlap stay as constructed until CalFit or an operator fills
// them in.
CGenome Genome(std::vector<int32_t> genes)
{
    CGenome g;
    g.m_Gene = std::move(genes);
    return g;
}

// Overlap as the plain definition gives it: every pair j < k, the running
// sum truncated after each addition.
long long ReferenceOverlap(const CLayout2dPop& pop, const CGenome& g)
{
    const size_t n = pop.m_Boxes.size();
    std::vector<_BoundBox3> placed(n);
    for (size_t p = 0; p < n; ++p) {
        const std::vector<_BoundBox3>& c = pop.m_Boxes[p];
        // The candidate gene is unbounded and folded here: gene 7 with three candidates picks
        // candidate 1. It must not be negative, since the cast to size_t would turn it into a huge
        // number before the modulo.
        const _BoundBox3& b = c[size_t(g.m_Gene[3 * p]) % c.size()];
        const double hx = (b.max.x - b.min.x) / 2, hy = (b.max.y - b.min.y) / 2;
        // Only the size of the candidate matters, because the footprint is rebuilt around the
        // gene's centre. A candidate that starts at (-5, -5) lands in the same place as an equal
        // one that starts at the origin.
        placed[p] = Box(g.m_Gene[3 * p + 1] - hx, g.m_Gene[3 * p + 2] - hy,
                        g.m_Gene[3 * p + 1] + hx, g.m_Gene[3 * p + 2] + hy);
    }
    double sum = 0;
    for (size_t j = 0; j < n; ++j)
        for (size_t k = j + 1; k < n; ++k) {
            const double ix = std::min(placed[j].max.x, placed[k].max.x) -
                              std::max(placed[j].min.x, placed[k].min.x);
            const double iy = std::min(placed[j].max.y, placed[k].max.y) -
                              std::max(placed[j].min.y, placed[k].min.y);
            // Touching edges give a width or depth of 0 and add nothing. As the sum is whole
            // before each addition, truncating drops just the fraction of the new area: 3 + 2.75
            // becomes 5, and a lone 0.75 stays 0. The total therefore does not hang on the order
            // of the pairs, which lets a sweep that meets them in another order be compared with
            // it.
            if (ix > 0 && iy > 0) sum = std::trunc(sum + ix * iy);
        }
    return (long long)sum;
}

// Boxes of 8..30 mm, one to three candidates per part (turned copies).
LayoutCandidates RandomParts(int count, uint32_t seed)
{
    std::mt19937 gen(seed);
    // The standard fixes the numbers mt19937 yields but not how a distribution maps them, so the
    // sizes for one seed can differ between standard libraries. Tests should not rely on
    // particular sizes.
    std::uniform_int_distribution<int> side(8, 30);
    LayoutCandidates parts;
    for (int i = 0; i < count; ++i) {
        const double w = side(gen), d = side(gen);
        std::vector<_BoundBox3> cands{Box(0, 0, w, d)};
        // The index decides the number of candidates: part 0 gets two, part 1 two, part 2 one and
        // part 3 three.
        if (i % 2) cands.push_back(Box(0, 0, d, w));
        // This candidate lies off the origin and has a width that may end in a half: w = 9 gives
        // 8.5, so half its extent is 4.25 and its edges fall between whole millimetres.
        if (i % 3 == 0) cands.push_back(Box(-5, -5, -5 + w / 2 + 4, -5 + d));
        parts.push_back(cands);
    }
    return parts;
}

// Edges may lie exactly on the border, and height is ignored. A part larger than the platform
// fails for any centre.
bool OnPlatform(const _BoundBox3& b, const _Point3<double>& centre, double sx, double sy)
{
    const double hx = (b.max.x - b.min.x) / 2, hy = (b.max.y - b.min.y) / 2;
    return centre.x - hx >= 0 && centre.x + hx <= sx && centre.y - hy >= 0 &&
           centre.y + hy <= sy;
}

}  // namespace

// ------------------------------------------------------------------ fitness

TEST(Layout2dFitness, ExtentAndOverlapOfPlacedFootprints)
{
    // The expected fitness is the width plus the depth of the rectangle around all placed
    // footprints, plus the overlap term. That term is 0.3 times the truncated area: two 10 x 10
    // boxes centred at (5, 5) and (10, 10) span 15 + 15 and share 25 mm2, so the fitness is 30 +
    // 7.5.
    struct Case {
        const char* name;
        LayoutCandidates boxes;
        std::vector<int32_t> genes;
        double fitness;
        double overlap;
    };
    const Case cases[] = {
        {"one part: width + depth", {{Box(0, 0, 10, 20)}}, {0, 50, 50}, 30, 0},
        {"candidate gene taken modulo the count",
         {{Box(0, 0, 10, 20), Box(0, 0, 4, 6), Box(0, 0, 1, 1)}},
         {7, 50, 50},
         10,
         0},
        {"touching boxes add no overlap",
         {{Box(0, 0, 10, 10)}, {Box(0, 0, 10, 10)}},
         {0, 5, 5, 0, 15, 5},
         30,
         0},
        {"5 x 5 overlap", {{Box(0, 0, 10, 10)}, {Box(0, 0, 10, 10)}}, {0, 5, 5, 0, 10, 10}, 30 + 7.5, 7.5},
        {"areas below 1 mm2 are lost",
         {{Box(0, 0, 1.5, 0.5)}, {Box(0, 0, 1.5, 0.5)}},
         {0, 10, 10, 0, 10, 10},
         2,
         0},
        {"half-millimetre edges, extent truncated",
         {{Box(0, 0, 3, 3)}, {Box(0, 0, 3, 3)}, {Box(0, 0, 3, 3)}},
         {0, 10, 10, 0, 12, 10, 0, 11, 12},
         // extent (13.5 - 8.5) + (13.5 - 8.5) = 10; pairs 1x3, 2x1 (area 2), 1x2 (area 2)
         10 + 0.3 * 7,
         0.3 * 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLayout2dPop pop = MakePop(c.boxes, Platform(100, 100));
        CGenome g = Genome(c.genes);
        // CalFit writes both results into the genome it is given, which is why the genome is a
        // named variable and not a temporary.
        pop.CalFit(g);
        EXPECT_DOUBLE_EQ(g.m_dFitness, c.fitness);
        EXPECT_DOUBLE_EQ(g.m_dOverlap, c.overlap);
    }
}

TEST(Layout2dFitness, SweepOverlapEqualsAllPairs)
{
    std::mt19937 gen(7);
    for (int iter = 0; iter < 300; ++iter) {
        const int parts = 1 + int(gen() % 30);
        LayoutCandidates boxes;
        for (int p = 0; p < parts; ++p) {
            // Some zero-width and fractional footprints.
            const double w = (gen() % 41) * 0.5, d = (gen() % 41) * 0.5;
            // The second candidate is never narrower than 1, so a part with a zero-width first
            // candidate can still overlap others, depending on its gene.
            boxes.push_back({Box(0, 0, w, d), Box(0, 0, d + 1, w)});
        }
        CLayout2dPop pop = MakePop(boxes, Platform(60, 60));
        CGenome g;
        for (int p = 0; p < parts; ++p) {
            // Values 0 to 4 against two candidates make the modulo matter. The three draws stand
            // in separate statements so that their order, and with it the test data, is fixed.
            g.m_Gene.push_back(int32_t(gen() % 5));
            g.m_Gene.push_back(int32_t(gen() % 60));
            g.m_Gene.push_back(int32_t(gen() % 60));
        }
        // OverlapSum gives the bare area, without the 0.3 that m_dOverlap carries. Exact equality
        // is fair: edges here are multiples of a quarter millimetre, so the areas are multiples of
        // 1/16 and have exact doubles.
        ASSERT_EQ(pop.OverlapSum(g), ReferenceOverlap(pop, g)) << "iteration " << iter;
    }
}

// ------------------------------------------------------------ rank and draw

TEST(GenomePop, SortRanksByFitnessKeepingNearTies)
{
    CGenomePop pop;
    const double fit[] = {5.0, 1.0, 3.0, 1.000001, 0.5, 3.0};
    for (int i = 0; i < 6; ++i) {
        // The single gene records the starting index, so the order after sorting can be read back
        // from the genes.
        CGenome g = Genome({i});
        g.m_dFitness = fit[i];
        pop.m_Genes.push_back(g);
    }
    pop.Sort();
    // 1.0 and 1.000001 agree to 0.00001: they keep their order, as do the 3s.
    const int expected[] = {4, 1, 3, 2, 5, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pop.m_Genes[size_t(i)].m_Gene[0], expected[i]) << i;
}

TEST(GenomePop, SelectDrawsValidIndicesFavouringTheBest)
{
    for (int n : {1, 2, 3, 60, 150}) {
        SCOPED_TRACE(n);
        CGenomePop pop;
        // All these genomes are alike, so a preference for the first one can come only from its
        // position. Select therefore expects a population that has been sorted best first.
        pop.m_Genes.resize(size_t(n));
        CGeneticRandom rng(5);
        std::vector<int> picked(2000);
        pop.Select(picked, rng);
        std::vector<int> hits(size_t(n), 0);
        for (int i : picked) {
            ASSERT_GE(i, 0);
            ASSERT_LT(i, n);
            ++hits[size_t(i)];
        }
        // With one or two genomes only the index range is checked. With 150, the 2000 draws
        // average about 13 per index, so the bias must be clear to show between the two ends.
        if (n >= 3) {
            EXPECT_GT(hits[0], hits[size_t(n - 1)]);
        }
    }
}

// ------------------------------------------------------ mutation, crossover

TEST(Layout2dOperators, MutationKeepsFootprintsOnThePlatform)
{
    // Odd sizes would put a truncated centre half a millimetre off the edge;
    // the last part is larger than the platform and sits at half its extent.
    const LayoutCandidates boxes = {
        {Box(0, 0, 11, 7), Box(0, 0, 7, 11)}, {Box(0, 0, 3, 3)}, {Box(0, 0, 40, 41)}};
    CLayout2dPop pop = MakePop(boxes, Platform(30, 30));
    CGeneticRandom rng(3);
    // Both small parts start inside the platform: the 3 x 3 one at 28 reaches 29.5 of 30. The 40 x
    // 41 part starts at 15, a centre no move gives it, so that a first move can be noticed.
    CGenome g = Genome({0, 10, 10, 0, 28, 28, 0, 15, 15});
    for (int i = 0; i < 500; ++i) {
        pop.Mutation(g, rng);
        // The third part is left out because no centre can fit it on a 30 x 30 platform.
        for (size_t p = 0; p < 2; ++p) {
            const _BoundBox3& b = boxes[p][size_t(g.m_Gene[3 * p]) % boxes[p].size()];
            ASSERT_TRUE(OnPlatform(b, {double(g.m_Gene[3 * p + 1]), double(g.m_Gene[3 * p + 2]), 0},
                                   30, 30))
                << "iteration " << i << " part " << p;
        }
        // Genes 7 and 8 are the third part's centre. Half of 40 is 20 and half of 41 is 20.5,
        // truncated to 20, so both coordinates become 20 once it has moved.
        if (g.m_Gene[7] != 15 || g.m_Gene[8] != 15) {
            // Once moved, the large part's centre is at half its extent.
            EXPECT_EQ(g.m_Gene[7], 20);
            EXPECT_EQ(g.m_Gene[8], 20);
        }
        // Mutation has to leave the stored fitness in step with the genes it changed. Pricing a
        // copy again shows a stale value without repairing it in g, where later rounds would no
        // longer see it.
        CGenome check = g;
        pop.CalFit(check);
        ASSERT_EQ(check.m_dFitness, g.m_dFitness);
    }
}

TEST(Layout2dOperators, CrossoverTakesARunOfPartsFromTheSecondParent)
{
    CGeneticRandom rng(11);
    {
        // One part: the child is the second parent's part.
        CLayout2dPop pop = MakePop({{Box(0, 0, 4, 4)}}, Platform(50, 50));
        CGenome child;
        pop.Crossover(Genome({0, 10, 10}), Genome({0, 30, 40}), child, rng);
        EXPECT_EQ(child.m_Gene, (std::vector<int32_t>{0, 30, 40}));
        // Crossover prices the child itself: one 4 x 4 part gives 4 + 4 with no overlap.
        EXPECT_DOUBLE_EQ(child.m_dFitness, 8);
    }
    // Twelve parts: one consecutive run of 1..4 parts comes from the second.
    LayoutCandidates boxes(12, std::vector<_BoundBox3>{Box(0, 0, 2, 2)});
    CLayout2dPop pop = MakePop(boxes, Platform(50, 50));
    CGenome a, b;
    for (int p = 0; p < 12; ++p) {
        // The parents differ in each centre, 1 against 2, so the child's x gene tells which parent
        // a part came from.
        a.m_Gene.insert(a.m_Gene.end(), {0, 1, 1});
        b.m_Gene.insert(b.m_Gene.end(), {0, 2, 2});
    }
    for (int i = 0; i < 200; ++i) {
        CGenome child;
        pop.Crossover(a, b, child, rng);
        int first = -1, last = -1;
        for (int p = 0; p < 12; ++p)
            if (child.m_Gene[size_t(3 * p + 1)] == 2) {
                if (first < 0) first = p;
                last = p;
            }
        ASSERT_GE(first, 0);
        const int len = last - first + 1;
        ASSERT_LE(len, 4);
        // Together with the length limit this proves one unbroken run. A run that wrapped from the
        // last part to the first would stretch first and last over the whole genome and fail.
        for (int p = first; p <= last; ++p) ASSERT_EQ(child.m_Gene[size_t(3 * p + 1)], 2);
    }
}

// --------------------------------------------------------------- evolution

TEST(Layout2d, InitPopulationRefusesUnusableInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One unusable value per row, so a refusal can be traced to it. Sides of 0.9 and 0.5 are
    // refused, while the accepted call after the loop uses exactly 1 x 1.
    struct Case {
        const char* name;
        LayoutCandidates boxes;
        _BoundBox3 platform;
        int popSize;
    };
    const Case cases[] = {
        {"no parts", {}, Platform(100, 100), 3},
        {"part without candidates", {{Box(0, 0, 5, 5)}, {}}, Platform(100, 100), 6},
        {"platform under 1 mm in X", {{Box(0, 0, 5, 5)}}, Platform(0.9, 100), 3},
        {"platform under 1 mm in Y", {{Box(0, 0, 5, 5)}}, Platform(100, 0.5), 3},
        {"empty platform box", {{Box(0, 0, 5, 5)}}, _BoundBox3(), 3},
        {"NaN candidate", {{Box(0, 0, nan, 5)}}, Platform(100, 100), 3},
        {"inverted candidate", {{Box(5, 5, 0, 0)}}, Platform(100, 100), 3},
        {"huge platform", {{Box(0, 0, 5, 5)}}, Platform(1e12, 100), 3},
        {"no genomes", {{Box(0, 0, 5, 5)}}, Platform(100, 100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLayout2d layout(1);
        EXPECT_EQ(layout.InitPopulation(c.popSize, c.boxes, c.platform), -1);
        EXPECT_EQ(layout.m_PopSize, -1);
        EXPECT_TRUE(layout.m_CurPopulation.m_Genes.empty());
    }
    CLayout2d layout(1);
    // A part larger than the platform is no ground for refusal: 5 x 5 on 1 x 1 is accepted. Three
    // genomes of three genes each result, one triple for the single part.
    ASSERT_EQ(layout.InitPopulation(3, {{Box(0, 0, 5, 5)}}, Platform(1, 1)), 0);
    EXPECT_EQ(layout.m_CurPopulation.m_Genes.size(), 3u);
    for (const CGenome& g : layout.m_CurPopulation.m_Genes) EXPECT_EQ(g.m_Gene.size(), 3u);
    EXPECT_TRUE(layout.m_NewPopulation.m_Genes.empty());
    // The second population holds the boxes from the start although it has no genomes yet.
    EXPECT_EQ(layout.m_NewPopulation.m_Boxes.size(), 1u);
}

TEST(Layout2d, GenerationsKeepThePopulationSortedAndSeededRunsRepeat)
{
    const LayoutCandidates parts = RandomParts(6, 2);
    // Returns a copy of the best genome, as the layout ends with the call. The checks inside are
    // EXPECT because the fatal ASSERT forms work only in functions that return void.
    auto run = [&](uint32_t seed) {
        CLayout2d layout(seed);
        EXPECT_EQ(Func_ModelLayout(Platform(200, 150), parts, layout, 10), 0);
        // Six parts give 18 genomes, three per part.
        EXPECT_EQ(layout.m_PopSize, 18);
        EXPECT_EQ(layout.m_CurPopulation.m_Genes.size(), 18u);
        EXPECT_TRUE(layout.m_NewPopulation.m_Genes.empty());
        const std::vector<CGenome>& g = layout.m_CurPopulation.m_Genes;
        // Neighbours are compared after truncation to 0.00001, as near ties keep their earlier
        // order: 1.000001 may stand before 1.0.
        for (size_t i = 1; i < g.size(); ++i)
            EXPECT_LE(std::trunc(g[i - 1].m_dFitness * 1e5), std::trunc(g[i].m_dFitness * 1e5));
        return g.front();
    };
    const CGenome a = run(42), b = run(42);
    EXPECT_EQ(a.m_Gene, b.m_Gene);
    EXPECT_EQ(a.m_dFitness, b.m_dFitness);
}

// ------------------------------------------------------------------ driver

TEST(ModelLayoutRuns, OneModelOneCandidate)
{
    // Three slots for one model, filled with marker values, show which elements the call writes.
    // The z of 7 must survive, since only x and y are results.
    std::vector<_Point3<double>> pos(3, _Point3<double>(-1, -1, 7));
    std::vector<int> idx(3, -5);
    EXPECT_EQ(RunModelLayout(Platform(220, 220), {{Box(0, 0, 30, 20)}}, pos, idx, 20, 8, 9), 0);
    EXPECT_EQ(idx[0], 0);
    EXPECT_TRUE(OnPlatform(Box(0, 0, 30, 20), pos[0], 220, 220));
    EXPECT_EQ(pos[0].z, 7);
    // Elements beyond the models are left alone.
    EXPECT_EQ(idx[1], -5);
    EXPECT_EQ(pos[2].x, -1);

    // Every run ends with the same fitness (width + depth): the first run's
    // genome is reported.
    CLayout2d first(LayoutRunSeed(9, 0));
    ASSERT_EQ(Func_ModelLayout(Platform(220, 220), {{Box(0, 0, 30, 20)}}, first, 20), 0);
    const CGenome& g = first.m_CurPopulation.m_Genes.front();
    EXPECT_EQ(g.m_dFitness, 50);
    EXPECT_EQ(pos[0].x, g.m_Gene[1]);
    EXPECT_EQ(pos[0].y, g.m_Gene[2]);
}

TEST(ModelLayoutRuns, ThreadedRunsMatchTheSameRunsHereAndTheFirstBestWins)
{
    const LayoutCandidates parts = RandomParts(5, 4);
    const _BoundBox3 platform = Platform(120, 100);
    const uint32_t seed = 77;
    const int runs = 4;
    std::vector<_Point3<double>> pos(parts.size());
    std::vector<int> idx(parts.size());
    const int rc = RunModelLayout(platform, parts, pos, idx, 6, runs, seed);

    const CGenome* best = nullptr;
    std::vector<CLayout2d> layouts;
    // The pointer best refers into these layouts, so the vector must not grow once the search for
    // the best has begun.
    layouts.reserve(runs);
    for (int r = 0; r < runs; ++r) {
        layouts.emplace_back(LayoutRunSeed(seed, r));
        ASSERT_EQ(Func_ModelLayout(platform, parts, layouts.back(), 6), 0);
    }
    for (const CLayout2d& l : layouts) {
        const CGenome& g = l.m_CurPopulation.m_Genes.front();
        // The strict comparison keeps the earliest run on equal fitness, so the reported result
        // does not depend on which thread finishes first.
        if (!best || g.m_dFitness < best->m_dFitness) best = &g;
    }
    // Zero means a weighted overlap below 1. At 0.3 per whole mm2, an area of 3 gives 0.9 and
    // still counts as 0, while 4 gives 1.2 and returns -1. The positions are written in both
    // cases, as the checks below require.
    EXPECT_EQ(rc, best->m_dOverlap < 1 ? 0 : -1);
    for (size_t k = 0; k < parts.size(); ++k) {
        EXPECT_EQ(idx[k], best->m_Gene[3 * k] % int(parts[k].size()));
        EXPECT_EQ(pos[k].x, best->m_Gene[3 * k + 1]);
        EXPECT_EQ(pos[k].y, best->m_Gene[3 * k + 2]);
    }
}

TEST(ModelLayoutRuns, TwentyBoxesLandOnThePlatformWithoutOverlap)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const LayoutCandidates parts = RandomParts(20, seed);
        // Twenty parts of at most 30 x 30 need no more than 18000 of the 52500 mm2, so there is
        // ample room.
        const double sx = 250, sy = 210;
        std::vector<_Point3<double>> pos(parts.size());
        std::vector<int> idx(parts.size());
        // A result of 0 still admits a small weighted overlap, so the pairs are measured again
        // below with a stricter limit.
        ASSERT_EQ(RunModelLayout(Platform(sx, sy), parts, pos, idx, 20, 8, seed), 0);

        std::vector<_BoundBox3> placed;
        for (size_t k = 0; k < parts.size(); ++k) {
            ASSERT_GE(idx[k], 0);
            ASSERT_LT(idx[k], int(parts[k].size()));
            const _BoundBox3& b = parts[k][size_t(idx[k])];
            EXPECT_TRUE(OnPlatform(b, pos[k], sx, sy)) << "part " << k;
            const double hx = (b.max.x - b.min.x) / 2, hy = (b.max.y - b.min.y) / 2;
            placed.push_back(Box(pos[k].x - hx, pos[k].y - hy, pos[k].x + hx, pos[k].y + hy));
        }
        for (size_t j = 0; j < placed.size(); ++j)
            for (size_t k = j + 1; k < placed.size(); ++k) {
                const double ix = std::min(placed[j].max.x, placed[k].max.x) -
                                  std::max(placed[j].min.x, placed[k].min.x);
                const double iy = std::min(placed[j].max.y, placed[k].max.y) -
                                  std::max(placed[j].min.y, placed[k].min.y);
                // Areas under 1 mm2 (half-millimetre edges) are below what
                // the layout measures.
                EXPECT_FALSE(ix > 0 && iy > 0 && ix * iy >= 1.0)
                    << "parts " << j << " and " << k << " overlap " << ix << " x " << iy;
            }
    }
}

TEST(ModelLayoutRuns, RefusedCallsWriteNothing)
{
    const LayoutCandidates two = {{Box(0, 0, 5, 5)}, {Box(0, 0, 5, 5)}};
    // Each refusal returns -2, apart from the -1 of a finished search that still overlaps.
    struct Case {
        const char* name;
        LayoutCandidates parts;
        _BoundBox3 platform;
        size_t outSize;
        int runs;
    };
    const Case cases[] = {
        {"no runs", two, Platform(100, 100), 2, 0},
        {"output arrays too short", two, Platform(100, 100), 1, 8},
        {"degenerate platform", two, Platform(0.2, 100), 2, 8},
        {"no parts", {}, Platform(100, 100), 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<_Point3<double>> pos(c.outSize, _Point3<double>(-3, -3, -3));
        std::vector<int> idx(c.outSize, -3);
        EXPECT_EQ(RunModelLayout(c.platform, c.parts, pos, idx, 20, c.runs, 1), -2);
        for (size_t k = 0; k < c.outSize; ++k) {
            EXPECT_EQ(idx[k], -3);
            EXPECT_EQ(pos[k].x, -3);
        }
    }
}

// ------------------------------------------------------------ engine entry

TEST(DpuModelLayout, OneModelOneCandidateAndRefusedInput)
{
    std::vector<_Point3<double>> pos(1, _Point3<double>(0, 0, 4));
    std::vector<int> idx(1, -1);
    EXPECT_EQ(DPU::ModelLayout(Platform(200, 200), {{Box(0, 0, 20, 10)}}, pos, idx, 20, 8), 0);
    EXPECT_EQ(idx[0], 0);
    EXPECT_TRUE(OnPlatform(Box(0, 0, 20, 10), pos[0], 200, 200));
    EXPECT_EQ(pos[0].z, 4);

    // The accepted call above set the index to 0; a new marker is needed to see that the refused
    // calls leave it alone.
    idx[0] = -7;
    EXPECT_EQ(DPU::ModelLayout(Platform(0.5, 0.5), {{Box(0, 0, 20, 10)}}, pos, idx, 20, 8), -2);
    EXPECT_EQ(DPU::ModelLayout(Platform(200, 200), {{Box(0, 0, 20, 10)}}, pos, idx, 20, 0), -2);
    EXPECT_EQ(idx[0], -7);
}

TEST(DpuModelLayout, TheSameModelsAreArrangedTheSameWayEveryTime)
{
    // Twelve parts with turned copies: enough freedom that two differently
    // seeded searches practically never agree.
    const LayoutCandidates parts = RandomParts(12, 5);
    // Both outputs are reset before each call, so a match cannot come from values left by the one
    // before.
    auto arrange = [&](std::vector<_Point3<double>>& pos, std::vector<int>& idx) {
        pos.assign(parts.size(), _Point3<double>(0, 0, 0));
        idx.assign(parts.size(), -1);
        DPU::ModelLayout(Platform(150, 120), parts, pos, idx, 20, 8);
    };
    std::vector<_Point3<double>> firstPos, pos;
    std::vector<int> firstIdx, idx;
    arrange(firstPos, firstIdx);
    // Repeating within one process also catches state that one call would hand on to the next.
    for (int call = 0; call < 3; ++call) {
        arrange(pos, idx);
        EXPECT_EQ(idx, firstIdx) << call;
        for (size_t k = 0; k < parts.size(); ++k) {
            EXPECT_EQ(pos[k].x, firstPos[k].x) << call << " part " << k;
            EXPECT_EQ(pos[k].y, firstPos[k].y) << call << " part " << k;
        }
    }
}
