// The raft below the model: one outline taken from the first layer above the
// raft (model clearance plus supports, kept clear of the purge tower, grown
// and cut to the platform), filled per raft layer and written into
// "Scan Path".
#include <algorithm>
#include <cmath>
#include <iostream>

#include "fill/FillRegion.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

const ClipperLib::PolyFillType kPositive = ClipperLib::pftPositive;

// Millimetres to micrometres, rounded half away from zero to 32 bits (a
// value beyond that range is held at its end).
long long ToMicron32(double mm)
{
    const double v = mm * 1000.0;
    if (!(v > -2147483648.0)) return -2147483648LL;
    if (!(v < 2147483647.0)) return 2147483647LL;
    return (long long)std::lround(v);
}

}  // namespace

int DPU::CalRaft()
{
    const size_t K = RaftLayerCount();
    if (K == 0) return 0;

    const int mode = m_nRaftMode;
    if (mode < 0 || mode > 2) {
        std::cout << "CalRaft() Error:-1   Unkonw raft mode " << mode << ", no raft is made!\n";
        m_Warnings.push_back({"Unknown raft mode " + std::to_string(mode) + ": no raft is made", ""});
        return 0;
    }

    CLayers& scan = LayerSet(LMN_ScanPath);
    const CLayers& outers = LayerSet(LMN_Outer);
    CLayers& allSupport = LayerSet(LMN_AllSupport);
    const CLayers& purge = LayerSet(AdditionLayers(LMN_Outer, SMT_PurgeTower));
    // The outline comes from the first layer above the raft; a stack
    // without one has nothing to put a raft under.
    if (scan.size() <= K || outers.size() <= K || allSupport.size() <= K) {
        std::cout << "CalRaft() Error:-1   No layer above the raft, no raft is made!\n";
        return 0;
    }

    if (m_AlgVer == ALGVER_3) {
        const CLayers& tops = LayerSet(LMN_Sup_TopRegion);
        const CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
        ORV_ASSERT(tops.size() > K && sparses.size() > K);
        ORV_ASSERT(allSupport[K].m_Contours.empty());
        allSupport[K].Clip(tops[K], sparses[K], ClipperLib::ctUnion, kPositive);
    }

    const double c = m_dChordError;
    const HoleShrinkParam sp;   // no hole correction

    // The footprint: the model's clearance and the support of the first
    // layer above the raft, and up to the first layer that prints, where
    // the layers between print nothing (support layers under a model that
    // needs none, a model's lowest slices thinner than a line): the raft
    // carries what first stands on it, with supports as without.
    CLayer F;
    F.Clip(outers[K], allSupport[K], ClipperLib::ctUnion, kPositive);
    const size_t first = m_BuildLayers.FirstPrinted();
    if (first != CBuildLayers::npos && first > K) {
        const size_t last = std::min({first, outers.size() - 1, allSupport.size() - 1});
        const CLayers& tops = LayerSet(LMN_Sup_TopRegion);
        const CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
        for (size_t n = K + 1; n <= last; ++n) {
            CLayer above;
            if (m_AlgVer == ALGVER_3 && tops.size() > n && sparses.size() > n)
                above.Clip(tops[n], sparses[n], ClipperLib::ctUnion, kPositive);
            else
                above = allSupport[n];
            above.Clip(above, outers[n], ClipperLib::ctUnion, kPositive);
            F.Clip(F, above, ClipperLib::ctUnion, kPositive);
        }
    }

    CLayer P;
    if (purge.size() > K) {
        CLayer tower = purge[K];
        tower.Offset(P, 0.5, true, 10 * c, sp);
    }
    F.Clip(F, P, ClipperLib::ctDifference, kPositive);

    double E = m_dRaftExpand;
    if (E == 0) {
        long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool any = false;
        for (const Contour& ct : F.m_Contours) {
            if (ct.empty()) continue;
            const _BoundBox2& b = ct.RefreshBoundBox();
            if (!any) {
                x0 = b.min.x, y0 = b.min.y, x1 = b.max.x, y1 = b.max.y;
                any = true;
            } else {
                x0 = std::min<long long>(x0, b.min.x);
                y0 = std::min<long long>(y0, b.min.y);
                x1 = std::max<long long>(x1, b.max.x);
                y1 = std::max<long long>(y1, b.max.y);
            }
        }
        const double W = any ? double(x1 - x0) / 1000.0 : 0.0;
        const double D = any ? double(y1 - y0) / 1000.0 : 0.0;
        E = 2.0 + 0.03 * (W + D);
    }
    {
        CLayer grown;
        F.Offset(grown, 2 * E, true, 10 * c, sp);
        grown.Offset(F, -E, true, 10 * c, sp);
    }

    CLayer rect;
    rect.m_dHeight = F.m_dHeight;
    {
        const _BoundBox3& box = m_MachineBox;
        const long long rx0 = ToMicron32(box.min.x + 1), ry0 = ToMicron32(box.min.y + 1);
        const long long rx1 = ToMicron32(box.max.x - 1), ry1 = ToMicron32(box.max.y - 1);
        Contour r;
        r.push_back(_Point2<long long>(rx0, ry0));
        r.push_back(_Point2<long long>(rx1, ry0));
        r.push_back(_Point2<long long>(rx1, ry1));
        r.push_back(_Point2<long long>(rx0, ry1));
        r.push_back(_Point2<long long>(rx0, ry0));
        rect.m_Contours.push_back(std::move(r));
    }
    F.Clip(F, rect, ClipperLib::ctIntersection, kPositive);
    F.Clip(F, P, ClipperLib::ctDifference, kPositive);

    for (size_t i = 0; i < K; ++i) {
        const double h = scan[i].m_dHeight;
        auto it = m_LayerPathParams.find(h);
        ORV_ASSERT(it != m_LayerPathParams.end());
        const ParamTree& tree = it->second;
        const double w = GetSetting(tree, kRaftWidth);
        int d = GetSetting(tree, kSupportDensity);
        if (d <= 0) d = 1;
        const double S = w * 100.0 / d;
        const int id = GetSetting(tree, kRaftID) + int(i);

        FillParam p;
        p.nFillMode = FM_Line;
        p.bWithBorder = false;
        p.nEntityID = id;
        p.bNoInset = false;
        p.dPathWidth = w;
        p.dHatchSpace = S;
        p.dHatchOffset = 0;
        p.dAngle = GetSetting(tree, kFillHatchAngle);
        p.dChordErr = 10 * c;
        p.dMinHatchLen = 1.0;

        CLayer L;
        switch (mode) {
        case 0:
            L = F;
            for (Contour& ct : L.m_Contours) {
                ct.m_nContourID = id;
                ct.m_nContourFlag = CONTOUR_RAFT;
            }
            break;
        case 1:
            p.nFillMode = FM_ZigZag;
            p.dTurnOverlap = 0;
            p.bWithBorder = i < 2;
            p.bNoInset = i >= 2;
            FillRegion(F, L, p, CONTOUR_RAFT);
            break;
        default:
            p.nFillMode = FM_Concentric;
            p.dTurnOverlap = 0;
            p.bWithBorder = false;
            p.bNoInset = true;
            FillRegion(F, L, p, CONTOUR_RAFT);
            break;
        }
        CLayer& dst = scan[i];
        dst.m_Contours = std::move(L.m_Contours);
        dst.m_Tree = std::move(L.m_Tree);
        dst.m_dHeight = h;
    }
    return 0;
}
