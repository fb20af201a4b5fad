// Gap closing: joins the open chains of a layer end to end.
#include <algorithm>
#include <array>
#include <cstdint>

#include "base/orvassert.h"
#include "slice/path.h"

namespace {

using Pt = _Point2<long long>;

// Sort value of an end inside its row: x in the high word, end number low.
inline long long EndKey(long long x, long long endNo) {
    return static_cast<long long>(static_cast<unsigned long long>(x) << 32) + endNo;
}

inline const Pt& EndPoint(const std::vector<Contour>& contours, long long endNo) {
    const Contour& c = contours[static_cast<std::size_t>(endNo / 2)];
    return (endNo & 1) ? c.back() : c.front();
}

}  // namespace

void CLayer::FindNearestInRow(const std::map<long long, long long>& row, const Pt& p,
                              long long endNo, long long& best, long long& bestD2) const {
    const long long g = m_nJoinGap;
    for (auto it = row.lower_bound(EndKey(p.x - g, 0)); it != row.end(); ++it) {
        const long long cand = it->first & 0xffffffffLL;
        const Pt& q = EndPoint(m_Contours, cand);
        if (q.x > p.x + g) break;
        if (q.x < p.x - g || cand == endNo) continue;
        const long long dx = q.x - p.x;
        const long long dy = q.y - p.y;
        const long long d2 = dx * dx + dy * dy;
        if (d2 < bestD2) {
            bestD2 = d2;
            best = cand;
        }
    }
}

long long CLayer::FindNearestPoint(const EndRowMap& ends, long long row, const Pt& p,
                                   long long endNo) const {
    long long best = -1;
    long long bestD2 = m_nJoinGap2;
    for (long long r = row - 1; r <= row + 1; ++r) {
        auto it = ends.find(r);
        if (it != ends.end()) FindNearestInRow(it->second, p, endNo, best, bestD2);
    }
    return best;
}

unsigned CLayer::ClosedAllContour(int nMaxGap) {
    const long long g = nMaxGap > 0 ? nMaxGap : 1;
    m_nJoinGap = g;
    m_nJoinGap2 = g * g;

    EndRowMap ends;
    std::size_t nEnds = 0;
    for (std::size_t k = 0; k < m_Contours.size(); ++k) {
        const Contour& c = m_Contours[k];
        if (c.empty() || c.front() == c.back()) continue;
        const long long head = static_cast<long long>(2 * k);
        ends[c.front().y / g][EndKey(c.front().x, head)] = -1;
        ends[c.back().y / g][EndKey(c.back().x, head + 1)] = -1;
        nEnds += 2;
    }
    if (nEnds == 0) return 0;

    std::vector<long long> partner(2 * m_Contours.size(), -1);
    for (auto& row : ends) {
        for (auto& entry : row.second) {
            const long long e = entry.first & 0xffffffffLL;
            const long long n = FindNearestPoint(ends, row.first, EndPoint(m_Contours, e), e);
            entry.second = n;
            partner[static_cast<std::size_t>(e)] = n;
        }
    }

    std::vector<ContourJoint> joints;
    for (const auto& row : ends) {
        for (const auto& entry : row.second) {
            const long long e = entry.first & 0xffffffffLL;
            const long long n = entry.second;
            if (n >= 0 && e < n && partner[static_cast<std::size_t>(n)] == e)
                joints.emplace_back(e, n);
        }
    }
    ApplyJoints(joints);
    return static_cast<unsigned>(joints.size());
}

void CLayer::ApplyJoints(std::vector<ContourJoint>& joints) {
    // An end that moves to another contour leaves a forward to its new
    // number; names are resolved through the forwards when a joint is used.
    // Names of emptied contours are never reused, so this is the same as
    // rewriting every remaining joint at once.
    const std::size_t nc = m_Contours.size();
    std::vector<long long> fwd(2 * nc, -1);
    auto resolve = [&fwd](long long e) {
        long long r = e;
        while (fwd[static_cast<std::size_t>(r)] >= 0) r = fwd[static_cast<std::size_t>(r)];
        while (fwd[static_cast<std::size_t>(e)] >= 0) {  // path compression
            const long long next = fwd[static_cast<std::size_t>(e)];
            fwd[static_cast<std::size_t>(e)] = r;
            e = next;
        }
        return r;
    };

    // Joined chains are not copied joint by joint (a long loop of small
    // pieces would copy the growing chain over and over). Each original
    // contour is a piece with a head side and a tail side; a joint links two
    // sides, and each surviving contour records the piece sides at its two
    // ends. The points are laid out once, at the end, by walking the links.
    struct Side {
        std::int64_t piece = -1;
        int side = 0;  // 0 head, 1 tail
    };
    std::vector<std::array<Side, 2>> link(nc);
    std::vector<Side> front(nc), back(nc);
    for (std::size_t k = 0; k < nc; ++k) {
        front[k] = {static_cast<std::int64_t>(k), 0};
        back[k] = {static_cast<std::int64_t>(k), 1};
    }
    enum : char { kUntouched, kSurvivor, kEmptied };
    std::vector<char> state(nc, kUntouched);
    std::vector<char> closeIt(nc, 0);
    auto connect = [&link](const Side& x, const Side& y) {
        link[static_cast<std::size_t>(x.piece)][x.side] = y;
        link[static_cast<std::size_t>(y.piece)][y.side] = x;
    };

    for (std::size_t j = joints.size(); j-- > 0;) {
        const long long a = resolve(joints[j].first);
        const long long b = resolve(joints[j].second);
        joints[j] = {a, b};
        const std::size_t iA = static_cast<std::size_t>(a / 2);
        const std::size_t iB = static_cast<std::size_t>(b / 2);
        const bool bTail0 = (a & 1) != 0;
        const bool bTail1 = (b & 1) != 0;
        ORV_ASSERT(iA < nc && iB < nc);
        ORV_ASSERT(state[iA] != kEmptied && state[iB] != kEmptied);
        ORV_ASSERT(m_Contours[iA].size() >= 2 && m_Contours[iB].size() >= 2);
        if (iA == iB) {
            ORV_ASSERT(bTail0 != bTail1);
            closeIt[iA] = 1;
            state[iA] = kSurvivor;
            continue;
        }
        connect(bTail0 ? back[iA] : front[iA], bTail1 ? back[iB] : front[iB]);
        if (!bTail0 && bTail1) {
            // head of A with tail of B: B followed by A, kept in B
            back[iB] = back[iA];
            state[iB] = kSurvivor;
            state[iA] = kEmptied;
            fwd[2 * iA + 1] = b;
        } else if (bTail0 && bTail1) {
            // tail of A with tail of B: A followed by reversed B, kept in A
            back[iA] = front[iB];
            state[iA] = kSurvivor;
            state[iB] = kEmptied;
            fwd[2 * iB] = a;
        } else if (!bTail0 && !bTail1) {
            // head of A with head of B: reversed A followed by B, kept in B
            front[iB] = back[iA];
            state[iB] = kSurvivor;
            state[iA] = kEmptied;
            fwd[2 * iA + 1] = b;
        } else {
            // tail of A with head of B: A followed by B, kept in A
            back[iA] = back[iB];
            state[iA] = kSurvivor;
            state[iB] = kEmptied;
            fwd[2 * iB + 1] = a;
        }
    }

    // Lay out the points: take the pieces' points out first, then walk each
    // survivor's chain from its front side.
    std::vector<std::vector<Pt>> pieces(nc);
    for (std::size_t k = 0; k < nc; ++k)
        if (state[k] != kUntouched) pieces[k].swap(m_Contours[k]);
    for (std::size_t k = 0; k < nc; ++k) {
        if (state[k] != kSurvivor) continue;
        Contour& out = m_Contours[k];
        Side cur = front[k];
        while (cur.piece >= 0) {
            const std::vector<Pt>& pts = pieces[static_cast<std::size_t>(cur.piece)];
            if (cur.side == 0)
                out.insert(out.end(), pts.begin(), pts.end());
            else
                out.insert(out.end(), pts.rbegin(), pts.rend());
            cur = link[static_cast<std::size_t>(cur.piece)][1 - cur.side];
        }
        if (closeIt[k] && out.back() != out.front()) out.push_back(out.front());
    }
}
