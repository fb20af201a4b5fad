// Generic genetic optimisation: genomes, populations sorted and selected by
// rank, and the evolution driver that breeds one generation at a time.
//
// Every driver owns its random generator, so several optimisations can run
// on threads of their own without sharing state, and a seeded driver repeats
// its run exactly.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "base/orvassert.h"

// Random draws of one optimisation run: non-negative 31-bit integers.
class CGeneticRandom {
public:
    CGeneticRandom();  // seeded from the system's entropy source
    explicit CGeneticRandom(uint32_t seed) { Seed(seed); }

    void Seed(uint32_t seed);
    // A draw from 0 to 2^31 - 1.
    int Next() { return static_cast<int>(m_Engine() >> 1); }
    // Next() mod n; n must be positive.
    int Mod(int n)
    {
        ORV_ASSERT(n > 0);
        return Next() % n;
    }

private:
    std::mt19937 m_Engine;
};

// One candidate solution: its genes, the value to minimise and the overlap
// part of that value (see CLayout2dPop::CalFit).
class CGenome {
public:
    CGenome() = default;
    CGenome(const CGenome&) = default;
    CGenome(CGenome&&) noexcept = default;
    CGenome& operator=(const CGenome&) = default;
    CGenome& operator=(CGenome&&) noexcept = default;
    virtual ~CGenome() = default;

    std::vector<int32_t> m_Gene;
    double m_dFitness = 0.0;
    double m_dOverlap = 0.0;
};

// A population of genomes.
class CGenomePop {
public:
    CGenomePop() = default;
    CGenomePop(const CGenomePop&) = default;
    CGenomePop(CGenomePop&&) noexcept = default;
    CGenomePop& operator=(const CGenomePop&) = default;
    CGenomePop& operator=(CGenomePop&&) noexcept = default;
    virtual ~CGenomePop() = default;

    // Ascending fitness; fitness values equal to 0.00001 keep their order.
    virtual void Sort();
    // Fills every entry of `indices` (sized by the caller) with a rank-weighted
    // draw of a genome index; the best genome weighs 1.0, the worst 0.03.
    // The population must not be empty.
    virtual void Select(std::vector<int>& indices, CGeneticRandom& rng);

    std::vector<CGenome> m_Genes;
};

// Evolution driver over a population type. A subclass provides the crossover
// and mutation steps; one generation is Crossover(), Mutation(),
// NextGeneration().
template <class Pop>
class CEvolution {
public:
    CEvolution() = default;
    explicit CEvolution(uint32_t seed) : m_Rand(seed) {}
    virtual ~CEvolution() = default;

    // Breeds offspring into m_NewPopulation.
    virtual void Crossover() { ORV_ASSERT(0); }
    // Adds mutated copies to m_NewPopulation.
    virtual void Mutation() { ORV_ASSERT(0); }
    // Ranks parents and offspring together and keeps m_PopSize of them,
    // drawn by rank; m_NewPopulation is empty afterwards.
    virtual void NextGeneration();

    void Seed(uint32_t seed) { m_Rand.Seed(seed); }

    int m_PopSize = -1;
    double m_dCrossoverRate = 0.0;
    double m_dMutationRate = 0.0;
    Pop m_CurPopulation;  // the current generation
    Pop m_NewPopulation;  // offspring of the running generation

protected:
    CGeneticRandom m_Rand;
};

template <class Pop>
void CEvolution<Pop>::NextGeneration()
{
    // The pool only needs the genomes; the current ones are replaced below,
    // so they are moved rather than copied.
    Pop pool;
    pool.m_Genes = std::move(m_CurPopulation.m_Genes);
    pool.m_Genes.reserve(pool.m_Genes.size() + m_NewPopulation.m_Genes.size());
    for (CGenome& g : m_NewPopulation.m_Genes) pool.m_Genes.push_back(std::move(g));
    m_CurPopulation.m_Genes.clear();
    m_NewPopulation.m_Genes.clear();
    if (pool.m_Genes.empty() || m_PopSize <= 0) return;

    pool.Sort();
    std::vector<int> picked(static_cast<size_t>(m_PopSize));
    pool.Select(picked, m_Rand);

    m_CurPopulation.m_Genes.reserve(picked.size());
    for (int i : picked) m_CurPopulation.m_Genes.push_back(pool.m_Genes[static_cast<size_t>(i)]);
    m_CurPopulation.Sort();
}
