/*
 * Arranges a set of footprints on a rectangular platform by genetic search, minimising their joint
 * extent and their overlap. RunModelLayout checks the input, gives each run a CLayout2d of its
 * own, normally on its own thread, waits for all of them and copies out the fittest genome. Within
 * a run InitPopulation must come first, since it stores the candidates and platform size that the
 * fitness calculation reads. After that, Crossover and Mutation add offspring to the new
 * population and NextGeneration merges them into the current one. Runs share only the constant
 * input and the counter that tells the caller when they are done.
 */
#include "layout/CLayout2d.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// Largest platform or footprint extent accepted, in millimetres. Keeps every
// position a genome can hold well inside 32-bit integers.
constexpr double kMaxExtent = 1e7;

// Denominator of the crossover and mutation probability draws.
constexpr int kRateSteps = 24657;

// The gene is reduced modulo the number of candidates, so a gene taken over from a part with a
// longer list still selects a valid box: gene 17 with 4 candidates picks index 1. The list must
// not be empty, which CheckInput ensures.
const _BoundBox3& ChosenBox(const LayoutCandidates& boxes, const CGenome& genome, size_t part)
{
    const std::vector<_BoundBox3>& cands = boxes[part];
    const size_t c = static_cast<size_t>(genome.m_Gene[3 * part]) % cands.size();
    return cands[c];
}

// Centre coordinate for a footprint of half extent `half` on a platform side
// of `size`: at most size - half, at least half (the lower limit wins when
// the footprint is larger than the platform), in whole millimetres.
int32_t ClampCentre(double x, double size, double half)
{
    x = std::min(x, size - half);
    x = std::max(x, half);
    // With half 12.5 and size 100, an x of 3 is raised to 12.5, truncated to 12 and then lifted to
    // 13, so the footprint covers 0.5 to 25.5. An x of 99 is lowered to 87.5 and truncated to 87,
    // which still fits.
    double r = std::trunc(x);
    // Truncation would push a footprint of odd width half a millimetre off
    // the lower edge; round up instead where the footprint still fits.
    if (r < half && std::ceil(half) <= size - half) r = std::ceil(half);
    return static_cast<int32_t>(r);
}

// Only X and Y are examined, as the arrangement is flat. A box of zero width passes, while one
// whose minimum lies above its maximum is refused.
bool BoxUsable(const _BoundBox3& b)
{
    const double v[4] = {b.min.x, b.min.y, b.max.x, b.max.y};
    // The isfinite test is needed besides the limit, because comparing NaN with 1e9 gives false
    // and would let it through.
    for (double d : v)
        if (!std::isfinite(d) || std::fabs(d) > 1e9) return false;
    const double sx = b.max.x - b.min.x;
    const double sy = b.max.y - b.min.y;
    return sx >= 0.0 && sy >= 0.0 && sx <= kMaxExtent && sy <= kMaxExtent;
}

// Placed footprint of one part.
struct PlacedBox {
    double x0, x1, y0, y1;
};

// Footprint of the box the genome chooses for `part`, centred where its genes say.
PlacedBox Placed(const LayoutCandidates& boxes, const CGenome& genome, size_t part)
{
    const _BoundBox3& b = ChosenBox(boxes, genome, part);
    // Only the size of the box counts, not where it lay in its own coordinates: a box 30 wide
    // centred at 50 covers 35 to 65.
    const double hx = (b.max.x - b.min.x) / 2.0;
    const double hy = (b.max.y - b.min.y) / 2.0;
    const double cx = genome.m_Gene[3 * part + 1];
    const double cy = genome.m_Gene[3 * part + 2];
    return {cx - hx, cx + hx, cy - hy, cy + hy};
}

}  // namespace

// ---------------------------------------------------------------- population

void CLayout2dPop::InitPop(int n, const LayoutCandidates& boxes, const _BoundBox3& platform,
                           CGeneticRandom& rng)
{
    // KeepOnPlatform and CalFit read these members, so they are set before the first genome is
    // made.
    m_Boxes = boxes;
    m_dSizeX = platform.max.x - platform.min.x;
    m_dSizeY = platform.max.y - platform.min.y;
    m_dSizeZ = platform.max.z - platform.min.z;

    const size_t parts = m_Boxes.size();
    // CheckInput guarantees at least 1 mm per side, so neither range is zero, which Mod would
    // reject.
    const int rangeX = static_cast<int>(std::trunc(m_dSizeX));
    const int rangeY = static_cast<int>(std::trunc(m_dSizeY));
    m_Genes.assign(static_cast<size_t>(std::max(n, 0)), CGenome());
    for (CGenome& g : m_Genes) {
        g.m_Gene.resize(3 * parts);
        for (size_t p = 0; p < parts; ++p) {
            // The candidate is drawn before the position is clamped, because KeepOnPlatform needs
            // the size of the chosen box.
            g.m_Gene[3 * p] = rng.Mod(20);
            g.m_Gene[3 * p + 1] = rng.Mod(rangeX);
            g.m_Gene[3 * p + 2] = rng.Mod(rangeY);
            KeepOnPlatform(g, p);
        }
        CalFit(g);
    }
}

// Depends on the candidate gene as well as the position, so it has to run again whenever a part
// receives a position that was clamped for another box.
void CLayout2dPop::KeepOnPlatform(CGenome& genome, size_t p) const
{
    const _BoundBox3& b = ChosenBox(m_Boxes, genome, p);
    genome.m_Gene[3 * p + 1] =
        ClampCentre(genome.m_Gene[3 * p + 1], m_dSizeX, (b.max.x - b.min.x) / 2.0);
    genome.m_Gene[3 * p + 2] =
        ClampCentre(genome.m_Gene[3 * p + 2], m_dSizeY, (b.max.y - b.min.y) / 2.0);
}

long long CLayout2dPop::OverlapSum(const CGenome& genome) const
{
    const size_t parts = m_Boxes.size();
    // The scratch buffers keep their capacity between calls, since this runs for each genome made.
    // Each thread has its own pair, so parallel runs do not overwrite one another's.
    thread_local std::vector<PlacedBox> placed;
    thread_local std::vector<size_t> order;
    placed.resize(parts);
    order.resize(parts);
    for (size_t p = 0; p < parts; ++p) {
        placed[p] = Placed(m_Boxes, genome, p);
        order[p] = p;
    }

    // Sweep in X: only pairs whose X ranges intersect are measured. Each
    // pair adds its area rounded down, which is what truncating the running
    // sum after each addition gives, in any order.
    std::sort(order.begin(), order.end(),
              [](size_t a, size_t b) { return placed[a].x0 < placed[b].x0; });
    // One pair alone can overlap by up to 1e14 square millimetres, far beyond 32 bits.
    long long sum = 0;
    for (size_t i = 0; i < parts; ++i) {
        const PlacedBox& a = placed[order[i]];
        for (size_t j = i + 1; j < parts; ++j) {
            const PlacedBox& b = placed[order[j]];
            // The boxes are ordered by left edge, so once one starts at or beyond the right edge
            // of a, all later ones do too. Boxes that merely touch do not overlap.
            if (b.x0 >= a.x1) break;
            // The sort order makes b.x0 the larger left edge, so X needs no max; Y is unsorted and
            // does. An intersection of 3.5 by 3 adds 10, not 10.5.
            const double ix = std::min(a.x1, b.x1) - b.x0;
            const double iy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
            if (ix > 0.0 && iy > 0.0) sum += static_cast<long long>(std::floor(ix * iy));
        }
    }
    return sum;
}

// A joint footprint of 45.5 by 30.25 with an overlap sum of 10 gives trunc(75.75) + 3 = 78. Note
// that m_dOverlap holds the weighted share, here 3, and not the area itself.
void CLayout2dPop::CalFit(CGenome& genome) const
{
    const size_t parts = m_Boxes.size();
    ORV_ASSERT(parts > 0 && "no box in the pop");
    ORV_ASSERT((parts != 1 || genome.m_Gene.size() == 3) && "the part is 1, gene size isn't 3");
    ORV_ASSERT(genome.m_Gene.size() == parts * 3);

    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (size_t p = 0; p < parts; ++p) {
        const PlacedBox b = Placed(m_Boxes, genome, p);
        // The first part sets all four limits; starting from the zeros above would stretch the
        // extent to the platform corner.
        if (p == 0 || b.x0 < minX) minX = b.x0;
        if (p == 0 || b.x1 > maxX) maxX = b.x1;
        if (p == 0 || b.y0 < minY) minY = b.y0;
        if (p == 0 || b.y1 > maxY) maxY = b.y1;
    }
    const double extent = std::trunc((maxX - minX) + (maxY - minY));
    const double overlap = double(OverlapSum(genome));
    genome.m_dOverlap = 0.3 * overlap;
    genome.m_dFitness = extent + 0.3 * overlap;
}

void CLayout2dPop::Mutation(CGenome& genome, CGeneticRandom& rng) const
{
    const size_t parts = m_Boxes.size();
    ORV_ASSERT(parts > 0 && "no box in the pop");
    ORV_ASSERT((parts != 1 || genome.m_Gene.size() == 3) && "the part is 1, gene size isn't 3");
    ORV_ASSERT(genome.m_Gene.size() == parts * 3);

    const int a = rng.Next();
    const size_t p = static_cast<size_t>(rng.Mod(int(parts)));
    // The remainders 60 to 99 select the swap, the other 60 the move.
    if (a % 100 > 59) {
        const size_t q = static_cast<size_t>(rng.Mod(int(parts)));
        if (q != p) {
            // All three genes change places, so each part also takes over the other's candidate
            // gene, which ChosenBox reduces to its own list. When p and q are equal, as with a
            // single part, the genome stays as it is.
            for (size_t k = 0; k < 3; ++k) std::swap(genome.m_Gene[3 * p + k], genome.m_Gene[3 * q + k]);
            // The swapped positions were kept on the platform for the other
            // part's footprint.
            KeepOnPlatform(genome, p);
            KeepOnPlatform(genome, q);
        }
    } else {
        const std::vector<_BoundBox3>& cands = m_Boxes[p];
        const int c = rng.Mod(int(cands.size()));
        const _BoundBox3& b = cands[static_cast<size_t>(c)];
        const double hx = (b.max.x - b.min.x) / 2.0;
        const double hy = (b.max.y - b.min.y) / 2.0;
        // The sum is formed in double and clamped before it returns to an integer gene. The X and
        // Y draws stand in separate statements, which fixes their order and keeps seeded runs
        // repeatable.
        const double x = double(genome.m_Gene[3 * p + 1]) + rng.Mod(50) - 25;
        const double y = double(genome.m_Gene[3 * p + 2]) + rng.Mod(50) - 25;
        genome.m_Gene[3 * p] = c;
        genome.m_Gene[3 * p + 1] = ClampCentre(x, m_dSizeX, hx);
        genome.m_Gene[3 * p + 2] = ClampCentre(y, m_dSizeY, hy);
    }
    // The genome still carries the fitness of the one it was copied from.
    CalFit(genome);
}

void CLayout2dPop::Crossover(const CGenome& first, const CGenome& second, CGenome& child,
                             CGeneticRandom& rng) const
{
    const size_t parts = m_Boxes.size();
    ORV_ASSERT(parts > 0 && "no box in the pop");
    ORV_ASSERT((parts != 1 || first.m_Gene.size() == 3) && "the part is 1, gene0 size isn't 3");
    ORV_ASSERT(first.m_Gene.size() == parts * 3);
    ORV_ASSERT(second.m_Gene.size() == parts * 3);

    const size_t start = static_cast<size_t>(rng.Mod(int(parts)));
    // With 8 parts the run is 1 to 3 parts long. Starting at part 6, a length of 3 is cut to 2,
    // and genes 18 to 23 are copied.
    size_t length = static_cast<size_t>(rng.Mod(int(parts / 4 + 1))) + 1;
    length = std::min(length, parts - start);
    // Whole gene triples pass between the same parts, so candidate and position stay matched and
    // need no new clamping. The child must be a different object from the second parent, or this
    // assignment would erase the genes still to be copied.
    child = first;
    std::copy(second.m_Gene.begin() + 3 * start, second.m_Gene.begin() + 3 * (start + length),
              child.m_Gene.begin() + 3 * start);
    CalFit(child);
}

// ---------------------------------------------------------------- evolution

int CLayout2d::CheckInput(const LayoutCandidates& boxes, const _BoundBox3& platform)
{
    if (boxes.empty()) return -1;
    for (const std::vector<_BoundBox3>& part : boxes) {
        if (part.empty()) return -1;
        for (const _BoundBox3& b : part)
            if (!BoxUsable(b)) return -1;
    }
    // No part is compared with the platform: one that is larger passes, and ClampCentre then
    // aligns it with the lower edge to within half a millimetre.
    if (!BoxUsable(platform)) return -1;
    // Initial positions are drawn modulo the platform's whole millimetres.
    if (platform.max.x - platform.min.x < 1.0 || platform.max.y - platform.min.y < 1.0) return -1;
    return 0;
}

int CLayout2d::InitPopulation(int popSize, const LayoutCandidates& boxes, const _BoundBox3& platform)
{
    if (popSize <= 0 || CheckInput(boxes, platform) < 0) return -1;
    m_PopSize = popSize;
    m_CurPopulation.InitPop(popSize, boxes, platform, m_Rand);
    // With a count of zero this makes no random draws; it empties the offspring and stores the
    // same candidates and sizes.
    m_NewPopulation.InitPop(0, boxes, platform, m_Rand);
    return 0;
}

void CLayout2d::Crossover()
{
    ORV_ASSERT(int(m_CurPopulation.m_Genes.size()) == m_PopSize);
    // Draws that pass the rate test work in pairs: the odd one remembers a parent, the even one
    // breeds with it. At rate 0.9 a population of 30 gives about 13 children, and an unpaired last
    // parent is dropped.
    int toggle = 1;
    size_t parentA = 0;
    for (int i = 0; i < m_PopSize; ++i) {
        const int r = m_Rand.Mod(kRateSteps);
        if (!(m_dCrossoverRate > double(r) / kRateSteps)) continue;
        const size_t parent = static_cast<size_t>(m_Rand.Mod(m_PopSize));
        if (toggle % 2 == 1) {
            parentA = parent;
        } else {
            // Growing the offspring vector may move its genomes, but the parents lie in the other
            // population, so the references to them stay valid.
            m_NewPopulation.m_Genes.emplace_back();
            m_CurPopulation.Crossover(m_CurPopulation.m_Genes[parentA],
                                      m_CurPopulation.m_Genes[parent],
                                      m_NewPopulation.m_Genes.back(), m_Rand);
        }
        ++toggle;
    }
}

void CLayout2d::Mutation()
{
    const size_t count = m_CurPopulation.m_Genes.size();
    for (size_t i = 0; i < count; ++i) {
        const int r = m_Rand.Mod(kRateSteps);
        if (!(m_dMutationRate > double(r) / kRateSteps)) continue;
        // The copy is changed and the original stays, so both compete in NextGeneration. Children
        // made by Crossover in this generation are not mutated.
        m_NewPopulation.m_Genes.push_back(m_CurPopulation.m_Genes[i]);
        m_CurPopulation.Mutation(m_NewPopulation.m_Genes.back(), m_Rand);
    }
}

// ---------------------------------------------------------------- driver runs

int Func_ModelLayout(const _BoundBox3& platform, const LayoutCandidates& candidates,
                     CLayout2d& layout, int generations)
{
    const size_t parts = candidates.size();
    if (parts == 0 || parts > size_t(INT_MAX / 3)) return -1;
    if (layout.InitPopulation(int(parts) * 3, candidates, platform) < 0) return -1;
    layout.m_dCrossoverRate = 0.9;
    layout.m_dMutationRate = 0.9;
    // For 20 parts and 100 generations this is 2000 rounds on a population of 60. The product is
    // formed in 64 bits because it can exceed an int.
    const long long total = static_cast<long long>(std::max(generations, 0)) * (long long)parts;
    for (long long g = 0; g < total; ++g) {
        layout.Crossover();
        layout.Mutation();
        layout.NextGeneration();
    }
    return 0;
}

void Thread_ModelLayout(const _BoundBox3& platform, const LayoutCandidates& candidates,
                        CLayout2d& layout, int generations, std::atomic<int>& counter)
{
    Func_ModelLayout(platform, candidates, layout, generations);
    // This has to be the last step: once the counter reaches zero, the waiting caller may destroy
    // the layout and the counter.
    counter.fetch_sub(1);
}

uint32_t LayoutRunSeed(uint32_t seed, int run)
{
    // The seed sequence mixes both numbers by a standardised algorithm, so the same pair gives the
    // same seed on any platform. The end pointer one past out requests exactly one word.
    std::seed_seq seq{seed, static_cast<uint32_t>(run)};
    uint32_t out = 0;
    seq.generate(&out, &out + 1);
    return out;
}

int RunModelLayout(const _BoundBox3& platform, const LayoutCandidates& candidates,
                   std::vector<_Point3<double>>& positions, std::vector<int>& indexes,
                   int generations, int runs, uint32_t seed)
{
    const size_t parts = candidates.size();
    if (runs <= 0 || positions.size() < parts || indexes.size() < parts) return -2;
    if (parts > size_t(INT_MAX / 3) || CLayout2d::CheckInput(candidates, platform) < 0) return -2;

    // The threads hold references to the layouts, so each gets its own allocation whose address
    // stays fixed.
    std::vector<std::unique_ptr<CLayout2d>> layouts;
    layouts.reserve(static_cast<size_t>(runs));
    for (int r = 0; r < runs; ++r) {
        layouts.push_back(std::make_unique<CLayout2d>(LayoutRunSeed(seed, r)));
    }

    std::atomic<int> counter{0};
    for (std::unique_ptr<CLayout2d>& layout : layouts) {
        counter.fetch_add(1);
        try {
            // std::thread copies its arguments unless they are wrapped in a reference. The
            // references outlive the detached threads because this function waits for the counter
            // before it returns.
            std::thread(Thread_ModelLayout, std::cref(platform), std::cref(candidates),
                        std::ref(*layout), generations, std::ref(counter))
                .detach();
        } catch (const std::system_error&) {
            // No thread to be had: run this layout here instead.
            counter.fetch_sub(1);
            // Func_ModelLayout does not touch the counter, so the count had to be taken back
            // above, or the wait below would never end.
            Func_ModelLayout(platform, candidates, *layout, generations);
        }
    }
    while (counter.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(10000));

    // The lowest fitness wins, the earliest run on a tie.
    const CGenome* best = nullptr;
    for (const std::unique_ptr<CLayout2d>& layout : layouts) {
        const std::vector<CGenome>& genes = layout->m_CurPopulation.m_Genes;
        if (genes.empty()) continue;
        // NextGeneration finishes with a sort, so after at least one generation the front genome
        // is the fittest of its run.
        if (!best || genes.front().m_dFitness < best->m_dFitness) best = &genes.front();
    }
    if (!best) return -2;

    // A candidate gene selects its candidate modulo the part's count; report
    // the index of the candidate actually placed.
    for (size_t k = 0; k < parts; ++k) {
        indexes[k] = best->m_Gene[3 * k] % int(candidates[k].size());
        positions[k].x = best->m_Gene[3 * k + 1];
        positions[k].y = best->m_Gene[3 * k + 2];
    }
    // The measure is 0.3 times the overlap sum, so a sum of 3 still counts as success (0.9) and 4
    // does not (1.2).
    return best->m_dOverlap < 1.0 ? 0 : -1;
}
