// Conversion of planned contours into scan paths: points with extrusion and
// speed, the string-free tail, and the per-layer conversion with speeds,
// temperatures, scripts and extruder switching.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/task/PathPlan.h"
#include "pipeline/dpu.h"
#include "settings/engine_names.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

// Longest segment printed as one move (mm); longer ones are cut.
constexpr double kMaxSegment = 30.0;
// Point flags of a scan point: outside the core range of a joined contour,
// at one of its ends, or inside it.
constexpr uint32_t kPointOutside = 2;
constexpr uint32_t kPointCoreEnd = 1;

const char* const kLayerResetLine = "G92 E0 B0; Reset E axis @ layer head code";
const char* const kPathResetLine = "G92 E0 B0; Reset E axis @ path head code";

void AppendLines(std::vector<std::string>& dst, const std::vector<std::string>& src)
{
    dst.insert(dst.end(), src.begin(), src.end());
}

}  // namespace

// Sorts the contour into one of four base kinds, first match winning: bit 0x01 without 0x20 is an
// outer wall, both bits together an inner wall, and the shell and support or raft bits count just
// when 0x01 is clear. A contour with none of these fails the assertion. The bits added after that
// are independent of the kind.
uint32_t ContourFlag2ScanPathFlag(int f)
{
    uint32_t flag = 0;
    if ((f & 0x21) == 0x01)
        flag |= SCANPATH_OUTER_PROFILE;
    else if ((f & 0x21) == 0x21)
        flag |= SCANPATH_INNER_PROFILE;
    else if (f & CONTOUR_SHELL)
        flag |= SCANPATH_HATCH;
    else if (f & (CONTOUR_SUPPORT | CONTOUR_RAFT))
        flag |= SCANPATH_SUPPORT;
    else
        ORV_ASSERT(0);
    // A wall that is not closed shares 0x10 with hatch lines.
    if ((f & CONTOUR_HATCH) || ((f & CONTOUR_PROFILE) && (f & CONTOUR_UNCLOSED))) flag |= 0x10;
    if (f & CONTOUR_DENSE) flag |= 0x20;
    if (f & CONTOUR_RAFT) flag |= 0x40;
    // ContourToScanPath reads 0x80 back to choose the climbing height and to skip the tail.
    if (f & CONTOUR_SPIRAL) flag |= 0x80;
    return flag;
}

// The caller sets m_dHeight and m_dSpeed on the path first, because heights, print time and tail
// length are computed from them. Contour coordinates are micrometres and path coordinates
// millimetres. Each point after the first carries the extrusion of the segment that ends at it;
// the first has no such segment and carries the withdraw instead.
void ContourToScanPath(const Contour& c, CScanPath& path, const ScanParam& param)
{
    ORV_ASSERT(c.size() > 1 && "the contour is empty or only one point!");
    path.m_nType = c.m_nContourID;
    path.m_nFlag = ContourFlag2ScanPathFlag(c.m_nContourFlag);
    path.m_dPrintTime = 0.0f;
    path.m_dMatUsage = 0.0f;

    const long long N = static_cast<long long>(c.size());
    long long n0 = 0;
    long long n1 = 2147483647;
    // The second joint counts from the back. With 10 points and joints 2 and 3, n0 is 2 and n1 is
    // 6: points 0, 1 and 7 to 9 are outside, 2 and 6 are the ends, 3 to 5 lie inside. Without two
    // joints, n1 is beyond any real index, so the first point is flagged as an end and the others
    // get 0.
    if (c.m_JointPoints.size() == 2) {
        n0 = c.m_JointPoints[0];
        n1 = N - 1 - c.m_JointPoints[1];
        ORV_ASSERT(n0 < n1);
    }

    path.m_vecList.clear();
    path.m_vecList.reserve(c.size() + 10);

    ORV_ASSERT(param.dWithdraw >= 0.0 && "Withdraw can't be negative");
    // The added 0.001 keeps the first point's extrusion above zero even when the withdraw is 0; a
    // withdraw of 20.12 gives 20.001.
    const double w = std::trunc(param.dWithdraw) + 0.001;

    // A spiral wall climbs one layer over the last tenth of its length.
    const bool spiral = (path.m_nFlag & 0x80) != 0;
    // The total length has to be known before the main loop, since the climb is measured from the
    // end of the path.
    double L = 0.0;
    if (spiral) {
        for (long long i = 1; i < N; ++i) L += (c[i] - c[i - 1]).Length() * 0.001;
    }
    // Height gained at distance d along the path, where g is the fraction still to go. With L =
    // 200, d = 180 gives g = 0.1 and no lift, d = 190 gives g = 0.05 and half a layer, and d = 200
    // a whole layer. The minimum stops rounding in d from lifting past one layer.
    auto lift = [&](double d) -> double {
        if (!spiral || L <= 0.0) return 0.0;
        const double g = 1.0 - d / L;
        if (g > 0.1) return 0.0;
        return std::min(1.0, 1.0 - 10.0 * g) * param.dLayerThick;
    };

    const double h = path.m_dHeight;
    const float v = path.m_dSpeed;
    double s = 0.0;
    double printTime = 0.0;
    float usage = 0.0f;
    for (long long i = 0; i < N; ++i) {
        const Contour::Point& p = c[i];
        const double t = i == 0 ? 0.0 : (p - c[i - 1]).Length() * 0.001;
        const double u = param.dExtrudeScale * t;
        const uint32_t pflag = (i < n0 || i > n1) ? kPointOutside
                               : (i == n0 || i == n1) ? kPointCoreEnd
                                                      : 0u;
        // The run length already includes this segment when it is cut below, so the inserted
        // points measure their distance back from its end.
        s += t;
        long long A = 1;
        if (t > kMaxSegment) {
            // A segment of 70 mm gives A = 3 and pieces of about 23.3 mm; one of exactly 60 mm
            // also gives 3. The integer steps drop a remainder of less than A micrometres, which
            // the last piece takes up because the segment's end point is written from p itself.
            // The extrusion u is shared equally among the pieces.
            A = static_cast<long long>(t / kMaxSegment + 1);
            const Contour::Point& q = c[i - 1];
            const long long sx = (p.x - q.x) / A;
            const long long sy = (p.y - q.y) / A;
            for (long long j = 1; j < A; ++j) {
                const double z = h + lift(s - double(A - j) * t / double(A));
                path.m_vecList.emplace_back(static_cast<float>(double(q.x + j * sx) / 1000.0),
                                            static_cast<float>(double(q.y + j * sy) / 1000.0),
                                            static_cast<float>(z),
                                            static_cast<float>(u / double(A)), v, pflag);
            }
        }
        path.m_vecList.emplace_back(static_cast<float>(double(p.x) / 1000.0),
                                    static_cast<float>(double(p.y) / 1000.0),
                                    static_cast<float>(h + lift(s)),
                                    static_cast<float>(u / double(A)), v, pflag);
        printTime += t / v;
        usage += static_cast<float>(u);
    }
    path.m_dPrintTime = static_cast<float>(printTime);

    ORV_ASSERT(path.m_vecList.size() > 1 &&
               "the path.m_vecList is empty or only one point after convert contour!");
    // The time and usage sums were taken before this, so they count the tail at full extrusion.
    // TailShrink gives its new point the height of the point before it, which suits a path of
    // constant height but not a climbing spiral.
    if (!spiral) TailShrink(path, s, param.dStringFactor, param.dEndingFactor);
    path.m_vecList.front().extrude = static_cast<float>(w);
    ORV_ASSERT(std::fabs(path.m_vecList.front().z - path.m_dHeight) < 0.001);
    path.m_dMatUsage = usage * static_cast<float>(param.dDensity) * 0.0001f;
}

// Thins the extrusion over the last stretch of the path by the factor k. The stretch grows with
// the square root of the speed: F = 200 gives 2 mm at speed 100 and at most 3 mm from speed 225
// on. It is limited to a fifth of the path length, and below 0.1 mm the path is left as it is.
void TailShrink(CScanPath& path, double length, double F, double k)
{
    if (F == 0.0) return;
    std::vector<CScanVector>& pts = path.m_vecList;
    if (pts.size() < 2) return;
    double T = std::min(static_cast<double>(std::sqrt(path.m_dSpeed / 100.0f)), 1.5) * F * 0.01;
    if (5.0 * T > length) T = length / 5.0;
    if (T < 0.1) return;

    const std::size_t N = pts.size();
    // Splitting one segment adds one point, so one spare slot at the end is enough. Each point of
    // the tail moves into the slot freed behind it; c is a copy because its old slot gets
    // overwritten.
    pts.emplace_back();
    CScanVector c = pts[N - 1];
    // Walk back from the end; every whole segment inside the tail moves one
    // slot later with the ending factor, the segment holding the tail's start
    // is split there.
    for (std::size_t i = N - 1; i-- > 0;) {
        const CScanVector& a = pts[i];
        const float dx = c.x - a.x;
        const float dy = c.y - a.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        // With points at 0, 10 and 11 mm and T = 2, the last segment of 1 mm is thinned whole and
        // T drops to 1. The segment before it is then split at 9 mm: the new point keeps 90% of
        // its extrusion, and the point at 10 mm gets the other 10% times k.
        if (T > d) {
            c.extrude = static_cast<float>(c.extrude * k);
            pts[i + 2] = c;
            T -= d;
            c = a;
            continue;
        }
        // T stays above zero, since just a smaller d is taken from it, so a segment of zero length
        // is moved whole above and does not come to the division below.
        ORV_ASSERT(d > 0 && "Error, the dis is zero, can't insert new point");
        // g is the part of this segment that belongs to the tail. It keeps 0.1 mm away from both
        // ends so that the split leaves no tiny piece; a segment under 0.2 mm is halved.
        const double g = d < 0.2 ? d / 2.0 : std::min(double(d) - 0.1, std::max(T, 0.1));
        const double H = (d - g) / d;
        CScanVector cut = a;
        cut.x = static_cast<float>(a.x + H * dx);
        cut.y = static_cast<float>(a.y + H * dy);
        cut.extrude = static_cast<float>(H * c.extrude);
        cut.flag = 0;
        c.extrude = static_cast<float>((1.0 - H) * k * c.extrude);
        pts[i + 1] = cut;
        pts[i + 2] = c;
        return;
    }
}

// A leading whole number is enough, so "40%" gives 40. Text that does not start with a number, or
// whose number does not fit an int, gives 50.
int FirstLayerSpeedPercent(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (const std::exception& e) {
        std::cout << e.what() << '\n';
        return 50;
    }
}

// Reads the settings once, then turns each contour of the group into a path of the layer. A
// material that is not stored or a negative withdraw does not stop the conversion: a fallback is
// used and the first such problem is returned. The contours change too, receiving their extruder
// number and path width.
int DPU::ConvertToScanLayer(std::vector<Contour*>& group, CScanLayer& layer, ParamTree& tree,
                            _Point2<long long>& curPos, int nLayer)
{
    int result = CONVERT_OK;
    layer.m_dPrintTime = 0.0f;
    layer.m_dMatUsage = 0.0f;
    // The layer number goes into the upper 16 bits by OR, so these must be clear on entry.
    // CPrintJob::MergeTask relies on this to recognise first layers.
    layer.m_nLayerFlag |= static_cast<int32_t>(static_cast<uint32_t>(nLayer) << 16);
    layer.m_dThick = static_cast<float>(GetSetting(tree, kLayerThick, 2.34));

    const int e = layer.m_nExtruder;
    ORV_ASSERT(e >= 0 && e < MAX_EXTRUDERS);
    const int32_t material = layer.m_nMaterial;

    const double eScale = GetSetting(tree, kExtruderScale[e]);
    const double layerThick = GetSetting(tree, kLayerThick);
    bool single = true;
    int first = 0;
    const std::vector<int> used = DPU::SelectedExtuder(tree, single, first);
    SwitchCodeList switchCodes;
    DPU::GetExtruderSwitchCode(tree, switchCodes);
    const std::string matName = GetSetting(tree, kExtruderMat[e], "No Mat for the extuder");
    // The material has to be selected before the density, speed ratio and diameter are read below.
    if (!DPU::SetCurMat(tree, matName)) {
        std::cout << "Material \"" << matName << "\" of extruder " << e + 1
                  << " is not stored; the current material is used.\n";
        result = CONVERT_ERR_MATERIAL;
    }
    const double density = GetSetting(tree, kMatDensity);
    const double speedRatio = GetSetting(tree, kMatSpeedRatio);
    const std::string firstLayerSpeed = GetSetting(tree, kFirstLayerSpeed);
    const double matDia = GetSetting(tree, kMatDia);
    const int firstLayerFeed = GetSetting(tree, kFirstLayerFeed);
    const double jumpSpeed = GetSetting(tree, kJumpSpeed, 100);
    const double slowest = GetSetting(tree, kSlowestSpeed);
    const double shortLen = GetSetting(tree, kShortProfileLength);
    const double retract = GetSetting(tree, kRetractLength, 20.12);
    const double zHopDist = GetSetting(tree, kZHopDistance);
    const double stringFactor = GetSetting(tree, kStringFactor);
    const double endingFactor = GetSetting(tree, kEndingFactor);
    const int specialMode = GetSetting(tree, kSpecialMode);
    const int resetAxis = GetSetting(tree, kResetExtrudeAxis);

    double speedMul = speedRatio;
    if (nLayer == 1) speedMul *= FirstLayerSpeedPercent(firstLayerSpeed) / 100.0;
    const SpeedAccMap speedMap = GenSpeedAccMap(tree, static_cast<float>(speedMul));
    // Scales by filament cross-section, as a thicker filament needs less length for the same
    // volume: a diameter of 1.7 gives 10, one of 2.85 about 3.56.
    double extMul = 10.0 * (1.7 / matDia) * (1.7 / matDia);
    if (nLayer == 1) extMul *= firstLayerFeed / 100.0;
    const ExtrudeScaleMap scaleMap = GenExtrudeScaleMap(tree, extMul);
    const TempMap tempMap = GenTempMap(tree);

    // The first layers lift a little more before each path.
    double zHop = zHopDist;
    // Layers 1, 2 and 3 get 0.999, 0.666 and 0.333 extra.
    if (nLayer <= 3) zHop += (4 - nLayer) * 0.333;

    // Mode 1 resets the axis on layer 1, mode 2 on each layer, or on every 64th when the special
    // mode is 2. Mode 3 resets per path in the loop below.
    if ((resetAxis == 1 && nLayer == 1) ||
        (resetAxis == 2 && (specialMode != 2 || nLayer % 64 == 0)))
        layer.m_LayerHeadCodes.push_back(kLayerResetLine);

    double withdraw = std::trunc(retract * eScale);
    if (withdraw < 0.0) {
        std::cout << "Retract Length " << retract << " x extruder scale " << eScale
                  << " is negative; no withdraw is used.\n";
        // ContourToScanPath asserts that the withdraw is not negative.
        withdraw = 0.0;
        result = result == CONVERT_OK ? CONVERT_ERR_WITHDRAW : result;
    }
    const double ending = endingFactor / 100.0;

    // Script lines depend on the settings only: read them once per layer.
    struct KindScripts {
        std::vector<std::string> head, tail;
    };
    auto readScripts = [&tree](const PathScriptKeys& k) {
        KindScripts s;
        DPU::GetScriptCode(tree, k.enableStart, k.start, s.head);
        DPU::GetScriptCode(tree, k.enableEnd, k.end, s.tail);
        return s;
    };
    const KindScripts profileScripts = readScripts(kProfileScripts);
    const KindScripts infillScripts = readScripts(kInfillScripts);
    const KindScripts supportScripts = readScripts(kSupportScripts);
    const KindScripts pathScripts = readScripts(kPathScripts);

    for (Contour* c : group) {
        // ContourToScanPath asserts at least two points. A skipped contour also leaves curPos
        // where it was.
        if (c->size() < 2) continue;
        CScanPath* path = new CScanPath();
        const int f = c->m_nContourFlag;
        const KindScripts* kindScripts = (f & CONTOUR_PROFILE)   ? &profileScripts
                                         : (f & CONTOUR_SHELL)   ? &infillScripts
                                         : (f & CONTOUR_SUPPORT) ? &supportScripts
                                                                 : nullptr;
        // Head lines run in the order kind scripts, path scripts, axis reset, extruder switch. A
        // contour that is just raft gets no kind scripts.
        if (kindScripts) {
            path->m_HeadCodes = kindScripts->head;
            path->m_TailCodes = kindScripts->tail;
        }
        AppendLines(path->m_HeadCodes, pathScripts.head);
        AppendLines(path->m_TailCodes, pathScripts.tail);
        if (resetAxis == 3) path->m_HeadCodes.push_back(kPathResetLine);

        path->m_dHeight = layer.m_dHeight;
        path->m_nMaterial = material;
        path->m_nExtruder = e;
        // Walls of a surface sub-model print with the second extruder in use.
        if ((f & CONTOUR_SUBMODEL) && used.size() >= 2) {
            path->m_nExtruder = used[1];
            AppendLines(path->m_HeadCodes, switchCodes[used[1]]);
            AppendLines(path->m_TailCodes, switchCodes[used[0]]);
        }
        // Bits 16 to 19 hold the extruder number. The tests below use f, the copy taken before
        // this change.
        c->m_nContourFlag = (c->m_nContourFlag & ~0xF0000) | ((path->m_nExtruder & 0xF) << 16);

        const auto temp = tempMap.find(c->m_nContourID);
        path->m_nTemp = temp == tempMap.end() ? 0 : temp->second;

        const auto sp = speedMap.find(c->m_nContourID);
        ORV_ASSERT(speedMap.find( c->m_nContourID)!=speedMap.end());
        path->m_dSpeed = sp->second.first;
        path->m_dAcc = sp->second.second;
        path->m_dAcc2 = sp->second.second;

        // Short walls print slower so that each layer can cool.
        if (f & CONTOUR_PROFILE) {
            const double L = c->GetLen_Double(true);
            // A wall a quarter of shortLen long prints at half speed, though not below slowest. A
            // wall already at or under slowest is left alone, as the maximum would otherwise speed
            // it up. This must precede ContourToScanPath, which copies the speed into each point.
            if (L < shortLen && path->m_dSpeed > slowest) {
                path->m_dSpeed = static_cast<float>(
                    std::max(slowest, path->m_dSpeed * std::sqrt(L / shortLen)));
            }
        }

        const auto sc = scaleMap.find(c->m_nContourID);
        ORV_ASSERT(scaleMap.find( c->m_nContourID)!=scaleMap.end());
        const double extrudeScale = sc->second * eScale;
        c->m_dPathWidth = extrudeScale * 0.1 / layerThick;

        ScanParam param;
        param.dExtrudeScale = extrudeScale;
        param.dWithdraw = withdraw;
        param.dDensity = density;
        param.dStringFactor = stringFactor;
        param.dEndingFactor = ending;
        param.dLayerThick = layerThick;
        ContourToScanPath(*c, *path, param);
        // Just the first point is lifted, and after the conversion, which asserts that this point
        // lies at the path height.
        path->m_vecList.front().z += static_cast<float>(zHop);

        layer.m_PathList.push_back(path);
        layer.m_dMatUsage += path->m_dMatUsage;
        // The jump is timed by the longer of its two axis distances: 30 mm by 40 mm at jump speed
        // 100 adds 0.4, plus the fixed 0.2.
        const double D = static_cast<double>(std::max(std::llabs(curPos.x - c->front().x),
                                                      std::llabs(curPos.y - c->front().y)));
        layer.m_dPrintTime += static_cast<float>(path->m_dPrintTime + D / 1000.0 / jumpSpeed + 0.1 + 0.1);
        curPos = c->back();
    }
    return result;
}
