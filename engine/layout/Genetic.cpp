#include "layout/Genetic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <numeric>

CGeneticRandom::CGeneticRandom()
{
    uint32_t seed = 0;
    try {
        std::random_device dev;
        seed = dev();
    } catch (const std::exception&) {
        seed = static_cast<uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
    Seed(seed);
}

void CGeneticRandom::Seed(uint32_t seed)
{
    m_Engine.seed(seed);
}

void CGenomePop::Sort()
{
    // Ranking by trunc(fitness * 100000) with ties in the old order is a
    // stable sort on that key. The key stays a double so that large fitness
    // values cannot overflow an integer.
    const size_t n = m_Genes.size();
    std::vector<double> key(n);
    for (size_t i = 0; i < n; ++i) key[i] = std::trunc(m_Genes[i].m_dFitness * 100000.0);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&key](size_t a, size_t b) { return key[a] < key[b]; });

    std::vector<CGenome> sorted;
    sorted.reserve(n);
    for (size_t i : order) sorted.push_back(std::move(m_Genes[i]));
    m_Genes = std::move(sorted);
}

void CGenomePop::Select(std::vector<int>& indices, CGeneticRandom& rng)
{
    const size_t n = m_Genes.size();
    ORV_ASSERT(n > 0);

    // Rank weights fall linearly from 1.0 (best) to 0.03 (worst).
    const double step = n > 1 ? 0.97 / double(n - 1) : 0.0;
    std::vector<double> cum(n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sum += 1.0 - step * double(i);
        cum[i] = sum;
    }

    const int range = static_cast<int>(std::trunc(1000.0 * cum[n - 1]));
    for (int& idx : indices) {
        // An integer quotient: draws land on whole steps of the cumulative sum.
        const int q = rng.Mod(range) / 1000;
        auto it = std::upper_bound(cum.begin(), cum.end(), double(q));
        idx = it == cum.end() ? int(n - 1) : int(it - cum.begin());
    }
}
