// Zig-zag paths through rows of plain crossings: CLayer::GenFillPath,
// CLayer::GenFillPath_Quick and their step FindConnectPoint.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>

#include "fill/Filler.h"

namespace {

// Index of x in the ascending row, or -1.
long long IndexOf(const std::vector<long long>& v, long long x) {
    const auto it = std::lower_bound(v.begin(), v.end(), x);
    if (it == v.end() || *it != x) return -1;
    return (long long)(it - v.begin());
}

// A row pairs up into pieces only with an even count of strictly ascending
// values.
bool UsableRow(const std::vector<long long>& v) {
    if (v.size() & 1) return false;
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i] >= v[i + 1]) return false;
    return true;
}

// Shared body of GenFillPath and GenFillPath_Quick; maxStep is the link
// distance in um, or infinity for no limit.
int LinkRows(CLayer& out, const HatchRows& rows, double spacing, double maxStep, int n,
             const char* func) {
    const double sd = spacing * 1000.0;
    if (!(sd >= 1.0) || !(sd < 9e15) || n < 1) {
        std::printf("CLayer::%s() Error: -1   The spacing must be at least one micrometre and n at least 1!\n",
                    func);
        return -1;
    }
    const long long s = (long long)sd;
    const std::size_t R = rows.size();

    // Per row: usable, drawn, and the used marks of its pieces (from off[r]).
    std::vector<char> usable(R), drawn(R);
    std::vector<std::size_t> off(R + 1, 0);
    bool skipped = false;
    for (std::size_t r = 0; r < R; ++r) {
        usable[r] = UsableRow(rows[r].second);
        skipped = skipped || !usable[r];
        drawn[r] = (rows[r].first / s) % n == 0;
        off[r + 1] = off[r] + (usable[r] ? rows[r].second.size() / 2 : 0);
    }
    if (skipped)
        std::printf("CLayer::%s() Error: -1   Rows with an odd count or unsorted values skipped!\n", func);
    std::vector<char> used(off[R], 0);
    // Pieces of row r above hi[r] are used; lowered lazily.
    std::vector<std::size_t> hi(R);
    for (std::size_t r = 0; r < R; ++r) hi[r] = off[r + 1] - off[r];

    const bool limited = maxStep != std::numeric_limits<double>::infinity();
    int added = 0;
    std::size_t sr = 0;
    while (true) {
        // The rightmost unused piece of the lowest drawn row holding one.
        for (; sr < R; ++sr) {
            if (!drawn[sr]) continue;
            while (hi[sr] > 0 && used[off[sr] + hi[sr] - 1]) --hi[sr];
            if (hi[sr] > 0) break;
        }
        if (sr == R) break;
        const std::size_t p = hi[sr] - 1;
        used[off[sr] + p] = 1;
        out.m_Contours.emplace_back();
        ++added;
        Contour& path = out.m_Contours.back();
        path.m_nContourFlag = CONTOUR_HATCH;
        path.reserve(64);
        const std::vector<long long>& v = rows[sr].second;
        path.emplace_back(v[2 * p + 1], rows[sr].first);
        path.emplace_back(v[2 * p], rows[sr].first);

        std::size_t r = sr;
        long long x = v[2 * p];
        bool forward = false;
        std::size_t keep = path.size();
        while (r + 1 < R && usable[r + 1]) {
            const long long nx = FindConnectPoint(rows, r, forward, x);
            if (nx == INT_MIN) break;
            const long long ny = rows[r + 1].first;
            if (limited) {
                const double dx = double(nx - x), dy = double(ny - rows[r].first);
                if (!(maxStep >= 0 && dx * dx + dy * dy <= maxStep * maxStep)) break;
            }
            ++r;
            if (!drawn[r]) {
                // A row between drawn ones: its crossing only guides the link.
                path.emplace_back(nx, ny);
                x = nx;
                continue;
            }
            const std::vector<long long>& w = rows[r].second;
            const std::size_t k = std::size_t(IndexOf(w, nx));
            char& mark = used[off[r] + k / 2];
            if (mark) break;
            mark = 1;
            x = w[k ^ 1];
            path.emplace_back(nx, ny);
            path.emplace_back(x, ny);
            keep = path.size();
            forward = !forward;
        }
        // A path ends at the end of its last drawn piece.
        path.resize(keep);
    }
    return added;
}

}  // namespace

long long FindConnectPoint(const HatchRows& rows, std::size_t row, bool forward, long long x) {
    if (row + 1 >= rows.size()) return INT_MIN;
    const std::vector<long long>& cur = rows[row].second;
    const long long k = IndexOf(cur, x);
    if (k < 0) return INT_MIN;
    const long long x0 = k > 0 ? cur[std::size_t(k - 1)] : INT_MIN;
    const long long x2 = std::size_t(k + 1) < cur.size() ? cur[std::size_t(k + 1)] : INT_MAX;
    if (!(x0 < x && x < x2)) return INT_MIN;

    const std::vector<long long>& next = rows[row + 1].second;
    if (next.size() & 1) return INT_MIN;
    if (forward) {
        // Right end of a piece: the highest crossing below x2.
        auto it = std::lower_bound(next.begin(), next.end(), x2);
        if (it == next.begin()) return INT_MIN;
        --it;
        if (*it <= x0 || ((it - next.begin()) & 1) == 0) return INT_MIN;
        return *it;
    }
    // Left end of a piece: the lowest crossing above x0.
    const auto it = std::upper_bound(next.begin(), next.end(), x0);
    if (it == next.end() || *it >= x2 || ((it - next.begin()) & 1) != 0) return INT_MIN;
    return *it;
}

int CLayer::GenFillPath(const HatchRows& rows, double spacing, int n) {
    return LinkRows(*this, rows, spacing, std::numeric_limits<double>::infinity(), n, "GenFillPath");
}

int CLayer::GenFillPath_Quick(const HatchRows& rows, double spacing, double link, int n) {
    // A negative link distance (or one that is not a number) links nothing.
    const double l = link * 1000.0;
    return LinkRows(*this, rows, spacing, l >= 0 ? l : -1.0, n, "GenFillPath_Quick");
}
