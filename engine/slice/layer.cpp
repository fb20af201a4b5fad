// Layer queries and merging.
#include <algorithm>

#include "base/orvassert.h"
#include "slice/path.h"

bool CLayer::IsEmptyLayer() const {
    for (const Contour& c : m_Contours)
        if (!c.empty()) return false;
    return true;
}

// Even-odd rule: a point within both an outer contour and its hole flips twice and counts as
// outside.
bool CLayer::IsInLayer(const _Point2<long long>& p) const {
    bool inside = false;
    for (const Contour& c : m_Contours)
        if (c.IsInContour(p)) inside = !inside;
    return inside;
}

void CLayer::UpdateContourData() {
    for (Contour& c : m_Contours) c.UpdateContourData();
}

void CLayer::ShrinkToFit() {
    if (m_Contours.capacity() > m_Contours.size()) m_Contours.shrink_to_fit();
    // A point list is copied only when a quarter or more of it is spare.
    for (Contour& c : m_Contours) {
        // With 100 points, 26 spare slots trigger the copy; the + 1 keeps an empty list without
        // storage from qualifying.
        if (c.capacity() - c.size() >= c.size() / 4 + 1) c.shrink_to_fit();
    }
}

// An id of -1 takes every non-empty contour. The other layer must not be this one, since appending
// can reallocate the list being walked.
unsigned CLayer::MergeLayer(const CLayer& other, int id) {
    if (m_Contours.empty()) m_Contours.reserve(other.m_Contours.size());
    unsigned count = 0;
    for (const Contour& c : other.m_Contours) {
        if (c.empty()) continue;
        if (id != -1 && c.m_nContourID != id) continue;
        m_Contours.push_back(c);
        ++count;
    }
    return count;
}
