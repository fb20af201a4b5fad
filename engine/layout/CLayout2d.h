// Genetic arrangement of parts on the build platform.
//
// Every part comes as a list of candidate footprints (for example the same
// model in several orientations). A genome holds three genes per part, in
// part order: the chosen candidate, and the X and Y of the candidate's centre
// in whole millimetres measured from the platform's minimum corner. Lower
// fitness is better: the width plus the depth of the joint footprint, plus
// 0.3 times the summed pairwise overlap area.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "layout/Genetic.h"
#include "base/tpoint.h"

using LayoutCandidates = std::vector<std::vector<_BoundBox3>>;

class CLayout2dPop : public CGenomePop {
public:
    // Keeps the candidates and the platform size and makes `n` random genomes
    // with their fitness. Callers check the input first (CLayout2d::
    // InitPopulation): at least one part, each with a candidate, and a
    // platform of at least 1 mm in X and Y.
    void InitPop(int n, const LayoutCandidates& boxes, const _BoundBox3& platform,
                 CGeneticRandom& rng);
    // Computes the fitness and the overlap measure of `genome`.
    void CalFit(CGenome& genome) const;
    // Moves one part (60 %: a new candidate and a step of -25..24 mm in X and
    // Y, kept on the platform) or swaps two parts (40 %), then CalFit.
    void Mutation(CGenome& genome, CGeneticRandom& rng) const;
    // child = first parent with a run of consecutive parts taken from the
    // second, then CalFit.
    void Crossover(const CGenome& first, const CGenome& second, CGenome& child,
                   CGeneticRandom& rng) const;

    // Integer overlap sum of a genome's placed footprints: the pairwise
    // intersection areas, each rounded down.
    long long OverlapSum(const CGenome& genome) const;

    LayoutCandidates m_Boxes;
    double m_dSizeX = 0.0;
    double m_dSizeY = 0.0;
    double m_dSizeZ = 0.0;

private:
    // Keeps the centre of part p's chosen candidate on the platform.
    void KeepOnPlatform(CGenome& genome, size_t p) const;
};

class CLayout2d : public CEvolution<CLayout2dPop> {
public:
    CLayout2d() = default;  // random seed
    explicit CLayout2d(uint32_t seed) : CEvolution<CLayout2dPop>(seed) {}

    // Sets the population size and makes the first generation. Returns 0, or
    // -1 (nothing changed) when the size is not positive, there is no part, a
    // part has no candidate, a box is not finite, or the platform is under
    // 1 mm or over 10 km in X or Y.
    int InitPopulation(int popSize, const LayoutCandidates& boxes, const _BoundBox3& platform);

    void Crossover() override;
    void Mutation() override;

    // Checks the input of an arrangement; 0 when it can be laid out, else -1.
    static int CheckInput(const LayoutCandidates& boxes, const _BoundBox3& platform);
};

// One arrangement run, as run on a thread of its own: a population of three
// genomes per part, crossover and mutation rates 0.9, generations x parts
// generations; then one is subtracted from `counter`. Input that
// CLayout2d::CheckInput refuses leaves the layout empty.
void Thread_ModelLayout(const _BoundBox3& platform, const LayoutCandidates& candidates,
                        CLayout2d& layout, int generations, std::atomic<int>& counter);
// The same run on the calling thread without a counter; returns 0, or -1 for
// refused input.
int Func_ModelLayout(const _BoundBox3& platform, const LayoutCandidates& candidates,
                     CLayout2d& layout, int generations);

// Seed of run `run` of an arrangement seeded with `seed`.
uint32_t LayoutRunSeed(uint32_t seed, int run);

// The arrangement driver with seeded runs: run r uses a generator seeded with
// LayoutRunSeed(seed, r). Otherwise as DPU::ModelLayout: returns 0 when the best run's
// overlap measure is below 1, -1 when it is not (the result is written all
// the same), and -2, writing nothing, when there is no run, an output array
// holds fewer elements than there are parts, or CheckInput refuses the input.
int RunModelLayout(const _BoundBox3& platform, const LayoutCandidates& candidates,
                   std::vector<_Point3<double>>& positions, std::vector<int>& indexes,
                   int generations, int runs, uint32_t seed);
