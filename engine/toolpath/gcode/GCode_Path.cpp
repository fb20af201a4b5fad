// G-code of one tool path: travel to the path, temperature, acceleration and
// speed, the extrusion moves and the progress lines, in the three G-code
// styles and in the ".tsg" dialect.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "toolpath/gcode/GCode.h"
#include "toolpath/gcode/DeferredText.h"
#include "base/orvassert.h"

using gcode::TruncInt;

namespace {

// Moves longer than this many split lengths are written whole: only broken
// coordinates give such a move, and splitting it would never end.
constexpr double kMaxSplitPieces = 100000.0;
// A move is split from 1.2 times this length on, so 6 is the shortest one cut up.
constexpr double kSplitLength = 5.0;

// Nozzle of a path's extruder code; -1 when it has no nozzle offset, which
// the caller reports and replaces by nozzle 0.
int PathNozzle(const CPrintJob& job, int32_t extruder)
{
    const int idx = MixRatio2Extruder(extruder);
    if (idx < 0 || idx >= int(job.m_JobInfo.NozzleOffset.size())) return -1;
    return idx;
}

// Materials are looked up by nozzle index. An empty list gives 1.0, so the booked usage is then
// the plain extrusion sum, and an index outside the list falls back to material 0.
double NozzleDensity(const CPrintJob& job, int nozzle)
{
    const auto& mats = job.m_JobInfo.Mats;
    if (mats.empty()) return 1.0;
    if (nozzle < 0 || nozzle >= int(mats.size())) nozzle = 0;
    return mats[size_t(nozzle)].dDensity;
}

// Remaining seconds (at least 1) and percent done from the time record. A
// job without planned time reports 0 %.
void Progress(const CPrintJob& job, int* remaining, int* percent)
{
    const JobTimeRecord& r = job.m_TimeRecord;
    int rem = TruncInt(r.dTotalTime - r.dFinishedTime - r.dGroupTime);
    // The percent is worked out from this raised value, so a job of 1000 s with nothing left
    // counts 999 s as done and stays below 100 %. With 400 s finished and 100 s in the group, 500
    // s remain and the percent is 50.
    if (rem < 1) rem = 1;
    *remaining = rem;
    *percent = r.dTotalTime > 0.0 ? TruncInt((r.dTotalTime - double(rem)) * 100.0 / r.dTotalTime) : 0;
}

// One line put together without printf: literal text, "%d" integers and
// "%.<prec>f" numbers (the same characters), then appended as one piece.
class Line {
public:
    // N counts the literal's closing NUL, so N - 1 characters are copied. The room in m_B is not
    // checked here: whoever chains the calls must keep the whole line within it.
    template <size_t N>
    Line& T(const char (&text)[N])
    {
        std::memcpy(m_P, text, N - 1);
        m_P += N - 1;
        return *this;
    }
    Line& I(long long v)
    {
        // 24 characters hold any long long with its sign (20 at most), so the conversion cannot
        // run out of room.
        m_P = std::to_chars(m_P, m_P + 24, v).ptr;
        return *this;
    }
    Line& F(double v, int prec)
    {
        m_P = gcode::FormatFixed(m_P, v, prec);
        return *this;
    }
    // m_B has no NUL of its own, hence the explicit length; Append closes the piece with one.
    void To(CodeBuffer& buf) { buf.Append(m_B, size_t(m_P - m_B)); }

private:
    char m_B[3072];  // room for several numbers of the longest form
    // Points into this object's own array, so a Line must not be copied: the copy would go on
    // writing into the original.
    char* m_P = m_B;
};

}  // namespace

// The written number of an extrusion or retraction amount: the new running
// E (or B) position when that axis is absolute, else the amount.
// A writer making a group apart books the amount for the job instead; its
// group is lost when an absolute E word would need the running position.
static inline double EWord(CPrintJob& job, double a)
{
    if (GroupCapture* c = job.m_pCapture) {
        // TakeCapture adds these amounts to the job's m_fCurE in the same order, so the running
        // position must stay untouched here.
        c->eAmounts.push_back(a);
        if (job.m_pProgramer->m_bAbsolute[AXIS_E]) c->lost = true;
        return a;
    }
    // The position advances in relative mode too. From 10.0, an amount of 0.5 gives the word 10.5
    // when E is absolute and 0.5 when it is relative.
    job.m_fCurE += a;
    return job.m_pProgramer->m_bAbsolute[AXIS_E] ? job.m_fCurE : a;
}

static inline double BWord(CPrintJob& job, double a)
{
    if (job.m_pCapture) job.m_pCapture->lost = true;  // B words are never made apart
    job.m_fCurB += a;
    return job.m_pProgramer->m_bAbsolute[AXIS_B] ? job.m_fCurB : a;
}

namespace {

// The working copy of the path being written: one per thread, so that its
// point storage is reused from path to path instead of allocated for each.
// A path written while another is (none today) gets a copy of its own.
struct WorkPath {
    CScanPath path;
    bool busy = false;
};

// The first lease on a thread takes the shared slot. One made while that is held finds busy set,
// works on m_Local and leaves the flag alone when it ends.
class WorkPathLease {
public:
    WorkPathLease() : m_Shared(Slot()), m_Own(m_Shared.busy)
    {
        if (!m_Own) m_Shared.busy = true;
    }
    ~WorkPathLease()
    {
        if (!m_Own) m_Shared.busy = false;
    }
    CScanPath& Path() { return m_Own ? m_Local : m_Shared.path; }

private:
    static WorkPath& Slot()
    {
        static thread_local WorkPath slot;
        return slot;
    }
    // Must stay declared before m_Own, which is initialised from m_Shared.busy.
    WorkPath& m_Shared;
    const bool m_Own;
    CScanPath m_Local;
};

}  // namespace

// Works on a shifted copy of the path: writes head, jump, speed and moves into the code buffer,
// has ConvertPushCodeToCmd flush and time them, then books time, material and progress. The result
// is 0 in every case, so a caller cannot tell a skipped path from a written one.
int CPrintJob::GenNCCodeofPath(CScanPath* path)
{
    // Two vertices are the minimum because the printing height is read from vertex 1.
    if (!path || path->m_vecList.size() < 2) return 0;
    WorkPathLease lease;
    CScanPath& work = lease.Path();
    // The nozzle offset below is applied to this copy, so the caller's vertices keep their
    // coordinates.
    work.Copy(path);
    m_pCurPath = &work;

    int nozzle = PathNozzle(*this, work.m_nExtruder);
    if (nozzle < 0) {
        std::printf("GenNCCodeofPath nozzleIdx out of range: %d\n", MixRatio2Extruder(work.m_nExtruder));
        nozzle = 0;
    }
    if (nozzle < int(m_JobInfo.NozzleOffset.size())) {
        const CScanVector& off = m_JobInfo.NozzleOffset[size_t(nozzle)];
        const float d[3] = {off.x, off.y, off.z};
        work.Transfer(d);
    }
    // The offset is already in the vertices at this point; the other writer must not add it again.
    if (m_bBrannow) {
        GenNCCodeofPath_Brannow(&work);
        return 0;
    }

    CodeBuffer& buf = m_strCodeBuffer;
    // Bit 2 means the script replaces the temperature line, bit 1 that it replaces the jump.
    const int scriptFlags = AddScript(work.m_HeadCodes);
    // Vertex 0 describes the approach: its z is the travel height and its extrude the amount
    // withdrawn and given back. Printing starts at the z of vertex 1.
    const CScanVector p0 = work.m_vecList[0];
    const float z1 = work.m_vecList[1].z;
    // The larger of the X and Y distances, not the straight line: 3 and 4 give 4.
    const double travel = std::fmax(std::fabs(double(m_HeadPos[0]) - p0.x), std::fabs(double(m_HeadPos[1]) - p0.y));
    const bool near = travel < 0.05 && !m_bFirstPathOfLayer;
    const int style = m_nGCodeStyle;

    if (!near) {
        buf.Append(";------------\n");
        Line()
            .T(";Path(Normal)-- Flag:")
            .I(int(work.m_nFlag))
            .T(", ID:")
            .I(work.m_nType)
            .T(", Mat:")
            .I(work.m_nMaterial)
            .T(", Ext:")
            .I(work.m_nExtruder)
            .T(", Ver:")
            .I(int(work.m_vecList.size()))
            .T("\n")
            .To(buf);
        if (scriptFlags & 2) buf.Append(";Path head is in script\n");
        else Line().T("M104 T").I(work.m_nExtruder != 0 ? 1 : 0).T(" S").I(work.m_nTemp).T("\n").To(buf);
        // A first path is never near, so it is sure to reach this point and clear the flag.
        if (m_bFirstPathOfLayer) {
            m_bFirstPathOfLayer = false;
            if (style == 0) {
                buf.AppendF("WAIT %d = 1; First path of the layer\n", 18);
                buf.AppendF("SET %d 1\n", 28);
            }
        }
    }

    double zShift;
    // Subtracting a negative shift raises the path: with a file, a style other than 0 and a layer
    // of 0.2, z 0.2 is written as 0.40. Without a file the height limit and offset are taken off
    // instead.
    if (m_pFile) zShift = style == 0 ? 0.0 : -double(m_JobInfo.dLayerThick);
    else zShift = m_pPrinterInfo->dHeightLimit + m_pPrinterInfo->dHeightOffset;
    const double zt = double(z1) - zShift;

    const double feed = double(work.m_dSpeedScale) * m_fFeedUnit;
    if (near) {
        buf.Append(";-- NO JUMP,  very near paths\n");
    } else if (travel < 0.1 && std::fabs(double(p0.z) - m_HeadPos[2]) < 0.01) {
        Line l;
        if (style == 0) l.T("G0 X");
        else l.T("G1 X");
        l.F(double(p0.x), 2).T(" Y").F(double(p0.y), 2).T(" Z").F(zt, 2).T("\n").To(buf);
    } else if (scriptFlags & 1) {
        buf.Append(";Path jump is in script\n");
    } else {
        // Withdrawn before the travel and restored after it, so the two E words cancel and the
        // running position ends where it began.
        const double r = std::fabs(double(p0.extrude)) * m_fEScale;
        const double zh = double(p0.z) - zShift;
        if (style == 0) {
            Line().T("G0 Z").F(zh, 2).T(" E").F(EWord(*this, -r), 5).T("\n").To(buf);
            Line().T("G0 X").F(double(p0.x), 2).T(" Y").F(double(p0.y), 2).T("\n").To(buf);
            Line l;
            l.T("G0 X").F(double(p0.x), 2).T(" Y").F(double(p0.y), 2).T(" Z").F(zt, 2).T(" E");
            l.F(EWord(*this, r), 5).T("\n").To(buf);
        } else {
            buf.Append(";JUMP_START\n");
            buf.AppendF("SET_VELOCITY_LIMIT ACCEL=%d ACCEL_TO_DECEL=%d\n", TruncInt(m_fMaxAcc[0]),
                        TruncInt(m_fMaxAcc[0] * 0.6));
            const double fe = m_fMaxSpeed[3] * feed;
            // The order matters: withdraw, go to travel height, cross in X and Y, come down, then
            // restore the filament at the start point.
            buf.AppendF("G1 E%.5f F%.0f\n", EWord(*this, -r), fe);
            buf.AppendF("G1 Z%.2f F%.0f\n", zh, m_fMaxSpeed[2] * feed);
            buf.AppendF("G1 X%.2f Y%.2f F%.0f\n", double(p0.x), double(p0.y), m_fMaxSpeed[0] * feed);
            buf.AppendF("G1 Z%.2f\n", zt);
            buf.AppendF("G1 E%.5f F%.0f\n", EWord(*this, r), fe);
            buf.Append(";JUMP_END\n");
        }
    }
    m_HeadPos[0] = p0.x;
    m_HeadPos[1] = p0.y;

    if (style == 1) {
        buf.AppendF("SET_VELOCITY_LIMIT ACCEL=%d ACCEL_TO_DECEL=%d\n", TruncInt(work.m_dAcc),
                    TruncInt(work.m_dAcc * 0.6));
    } else {
        Line().T("M204 P").F(double(work.m_dAcc), 0).T("; 1000=1m/s2\n").To(buf);
    }
    // The F word includes the feed unit, the remark does not: speed 60, scale 0.5 and unit 60 give
    // "G1 F1800 ;30.0mm/s".
    Line()
        .T("G1 F")
        .F(double(work.m_dSpeed) * feed, 0)
        .T(" ;")
        .F(double(work.m_dSpeed) * work.m_dSpeedScale, 1)
        .T("mm/s\n")
        .To(buf);

    // Moves.
    const double limit = style == 1 ? 10000.0 : 15.0;
    // Hatch and support paths repeat the head position once the moves since the last repeat took
    // longer than the limit. At speed 50 and a limit of 15 that is after a length of 750.
    const bool resync = (work.m_nFlag & (SCANPATH_HATCH | SCANPATH_SUPPORT)) != 0;
    const double eScale = m_fEScale;
    double lx = p0.x, ly = p0.y, lz = p0.z, le = p0.extrude;
    double zl = zt, T = 0.0, S = 0.0;
    for (size_t i = 1; i < work.m_vecList.size(); ++i) {
        const CScanVector& p = work.m_vecList[i];
        const double dx = p.x - lx, dy = p.y - ly, dz = p.z - lz, de = p.extrude - le;
        // Measured from the last written vertex, not the last one seen, so tiny steps add up: with
        // equal z and extrude, steps of 0.004 in X are written at the third, 0.012 away.
        if (dx * dx + dy * dy + dz * dz + de * de < 0.0001) continue;
        const double len = std::sqrt(dx * dx + dy * dy);
        T += len / double(work.m_dSpeed);
        const double pz = double(p.z) - zShift;
        // On a height change the head position is first restated at the old height, then the move
        // goes to the new one. zl changes only here.
        if (std::fabs(pz - zl) > 0.01) {
            buf.AppendF("G0 X%.2f Y%.2f Z%.2f\n", double(m_HeadPos[0]), double(m_HeadPos[1]), zl);
            buf.AppendF("G1 X%.2f Y%.2f Z%.2f E%.5f\n", double(p.x), double(p.y), pz, EWord(*this, p.extrude * eScale));
            zl = pz;
        } else if (resync && T > limit) {
            buf.AppendF("G0 X%.2f Y%.2f Z%.2f\n", double(m_HeadPos[0]), double(m_HeadPos[1]), pz);
            gcode::AppendMoveXYE(buf, p.x, p.y, EWord(*this, p.extrude * eScale), "\n");
            T = 0.0;
        } else if (len >= 1.2 * kSplitLength && len < kMaxSplitPieces * kSplitLength) {
            const double ux = dx / len, uy = dy / len;
            // Each piece gets its share by length. Length 13 with extrude 1.3 and scale 1 gives
            // two pieces of 5 with 0.5 each and a last move of 3 with 0.3.
            const double piece = double(p.extrude) * kSplitLength / len * eScale;
            int k = 1;
            for (;; ++k) {
                const double at = k * kSplitLength;
                gcode::AppendMoveXYE(buf, lx + ux * at, ly + uy * at, EWord(*this, piece), ";split point\n");
                // Stopping here leaves a last move of 1 to 6 in length, never an empty one. k
                // keeps the number of the last split point for the rest computed after the loop.
                if (at + 1.2 * kSplitLength > len) break;
            }
            gcode::AppendMoveXYE(buf, p.x, p.y, EWord(*this, (len - k * kSplitLength) * p.extrude / len * eScale),
                                 "\n");
        } else {
            gcode::AppendMoveXYE(buf, p.x, p.y, EWord(*this, p.extrude * eScale), "\n");
        }
        lx = p.x;
        ly = p.y;
        lz = p.z;
        le = p.extrude;
        // Kept up to date at each written vertex because the G0 lines above restate this position.
        m_HeadPos[0] = p.x;
        m_HeadPos[1] = p.y;
        m_HeadPos[2] = p.z;
        // Summed without m_fEScale: the material usage is independent of the scale put into the E
        // words.
        S += p.extrude;
    }

    // Must come before the conversion: with deferred times DeferChunk copies these feed values
    // into the chunk's job.
    SetPathFeed(work.m_dSpeed, work.m_dAcc);
    // Also writes the text to the file and empties the buffer. With deferred times the result is 0
    // and the real time is booked by BookSlab.
    const float t = ConvertPushCodeToCmd(buf, &work);
    const double u = S * NozzleDensity(*this, nozzle);
    if (work.m_nMaterial >= 0 && work.m_nMaterial < int(m_JobInfo.MatUsage.size())) {
        // A captured group only lists its usage; TakeCapture adds it to the job in path order.
        if (m_pCapture) m_pCapture->usage.emplace_back(work.m_nMaterial, float(u));
        else m_JobInfo.MatUsage[size_t(work.m_nMaterial)] += float(u);
    }

    if (TimesDeferred()) {
        // The time and the progress lines are booked once it is known.
        DeferPathTime(work.m_nType);
        // Records the current end of the slab's text, so it has to follow the conversion for the
        // lines to land behind this path's moves.
        if (!near) DeferProgressLines();
    } else {
        m_PathTypeTime[work.m_nType] += t;
        m_JobInfo.dPrintTime += t;
        m_TimeRecord.dGroupTime += t;
        char lines[96];
        // Called after the times are added so that the numbers include this path, and for near
        // paths too, which keeps the remaining time and percent members current although nothing
        // is written.
        const size_t n = ProgressLines(lines, sizeof lines);
        if (!near) {
            buf.Append(lines, n);
            m_JobInfo.dPrintTime += ConvertPushCodeToCmd(buf, nullptr);
        }
    }

    AddScript(work.m_TailCodes);
    return 0;
}

// Shared by the direct writer and BookSlab. Style 0 reports the remaining time in seconds, the
// others in whole minutes: 500 s becomes R8.
size_t CPrintJob::ProgressLines(char* out, size_t size)
{
    int remaining, percent;
    Progress(*this, &remaining, &percent);
    m_fRemainTime = float(remaining);
    m_fDonePercent = float(percent);
    const int n = m_nGCodeStyle == 0 ? std::snprintf(out, size, "SET %d %d\nSET %d %d\n", 77, remaining, 76, percent)
                                     : std::snprintf(out, size, "M73 P%d R%d\n", percent, remaining / 60);
    // snprintf returns the length it wanted, which may exceed the buffer, so the count is cut to
    // what was stored. size must be at least 1.
    return n > 0 ? std::min(size_t(n), size - 1) : 0;
}

// Expects the working copy with the nozzle offset applied, and writes its heights without the Z
// shift of the other styles.
int CPrintJob::GenNCCodeofPath_Brannow(CScanPath* path)
{
    CScanPath& work = *path;
    if (work.m_vecList.size() < 2) return 0;
    CodeBuffer& buf = m_strCodeBuffer;

    char comment[160];
    std::snprintf(comment, sizeof comment, "; Path head(brannow) -> flag:%d,ID:%d,Mat:%d,E:%d,V:%d, h:%.2f",
                  int(work.m_nFlag), work.m_nType, work.m_nMaterial, work.m_nExtruder, int(work.m_vecList.size()),
                  double(work.m_dHeight));
    const int scriptFlags = AddScript(work.m_HeadCodes, comment);
    const bool spiral = (work.m_nFlag & 0x80) != 0;
    if (spiral) buf.Append("; Spiral Path begin\n");

    int k = PathNozzle(*this, work.m_nExtruder);
    if (k < 0) k = 0;
    if (!spiral && m_bFirstPathOfLayer) buf.AppendF("M109 T%d S%d\n", k == 1 ? 1 : 0, work.m_nTemp);

    double eShare = 1.0, bShare = 0.0;
    // Codes from 8 on hold the E percentage in the low byte and the B percentage in the next:
    // 0x1E46 gives 0.70 for E and 0.30 for B.
    if (work.m_nExtruder >= 8) {
        eShare = double(work.m_nExtruder & 0xFF) / 100.0;
        bShare = double((work.m_nExtruder >> 8) & 0xFF) / 100.0;
    }
    // Separate drives override the mix: nozzle 1 feeds through B alone, nozzle 2 half through
    // each, other nozzles keep the shares from above.
    if (m_JobInfo.nPrintMode & PRINTMODE_SEPARATE_DRIVE) {
        if (k == 1) {
            eShare = 0.0;
            bShare = 1.0;
        } else if (k == 2) {
            eShare = 0.5;
            bShare = 0.5;
        }
    }

    const CScanVector p0 = work.m_vecList[0];
    const double z1 = work.m_vecList[1].z;
    const double d = std::fmax(std::fabs(double(m_HeadPos[0]) - p0.x), std::fabs(double(m_HeadPos[1]) - p0.y));
    const double t = JogTime(d, m_fMaxSpeed[0], m_fMaxAcc[0]);

    bool near;
    if (t > 0.1 || m_bFirstPathOfLayer) {
        if (scriptFlags & 2) {
            buf.Append(";Path head is in script-brannow\n");
        } else {
            int remaining, percent;
            Progress(*this, &remaining, &percent);
            buf.AppendF("RUN: M73 P%d T%d;Finish percent and time\n", percent, remaining);
            buf.AppendF("RUN: M104 T%d S%d; Extruder temperature\n", k == 1 ? 1 : 0, work.m_nTemp);
            buf.AppendF("G1 F%.0f; Speed\n", double(work.m_dSpeed) * work.m_dSpeedScale * m_fFeedUnit);
            buf.AppendF("RUN: M204 P%.0f ;Acc:1000=1m/s2 \n", double(work.m_dAcc));
        }
        near = false;
    } else {
        near = d < 0.1;
    }

    double T = 0.0;
    // A spiral path gets no jump whatever the distance; its first move starts from where the head
    // stands.
    if (spiral || near) {
        buf.AppendF(";-- NO JUMP, jump distance:%.2f, Spiral:%d\n", d, spiral ? 1 : 0);
    } else if (scriptFlags & 1) {
        buf.Append(";Path jump is in script\n");
    } else {
        buf.AppendF(";Jump to path head, distance:%.2f\n", d);
        if (d < 1.0) {
            buf.Append(";Ignore withdraw, Short jump\n");
            buf.AppendF("G0 X%.2f Y%.2f Z%.2f \n", double(p0.x), double(p0.y), z1);
        } else {
            const double r = std::fabs(double(p0.extrude)) + 0.001;
            if (m_pPrinterInfo->nControllerType >= 1003) {
                // One command carries the target, the withdrawal and the lift above the printing
                // height. It bypasses EWord, so the running E position does not move.
                buf.AppendF("G9 X%.2f Y%.2f Z%.2f R%.2f H%.2f\n", double(p0.x), double(p0.y), z1, -r,
                            double(p0.z) - z1);
                // Only this branch books the estimated jog time; after the G0 jumps T starts at 0.
                T = t;
            } else {
                buf.AppendF("G0 X%.2f Y%.2f Z%.2f E%.2f\n", double(p0.x), double(p0.y), double(p0.z),
                            EWord(*this, -r));
                buf.AppendF("G0 Z%.2f E%.2f\n", z1, EWord(*this, r));
            }
        }
    }

    double lx = p0.x, ly = p0.y, lz = p0.z, le = p0.extrude;
    double zl = z1, S = 0.0;
    for (size_t i = 1; i < work.m_vecList.size(); ++i) {
        const CScanVector& p = work.m_vecList[i];
        const double dx = p.x - lx, dy = p.y - ly, dz = p.z - lz, de = p.extrude - le;
        if (dx * dx + dy * dy + dz * dz + de * de < 0.0001) continue;
        const double a = double(p.extrude) * m_fEScale;
        // A Z word needs a height change above 0.01 and an XY step of at least 0.2 (0.04 squared
        // out). Shorter steps leave zl alone, so the change goes out with the next step that is
        // long enough.
        if (std::fabs(double(p.z) - zl) > 0.01 && dx * dx + dy * dy >= 0.04) {
            zl = p.z;
            if (bShare == 0.0) {
                buf.AppendF("G1 X%.2f Y%.2f Z%.2f E%.5f\n", double(p.x), double(p.y), double(p.z), EWord(*this, a));
            } else {
                const double e = EWord(*this, eShare * a);
                buf.AppendF("G1 X%.2f Y%.2f Z%.2f E%.5f B%.5f\n", double(p.x), double(p.y), double(p.z), e,
                            BWord(*this, bShare * a));
            }
        } else if (bShare == 0.0) {
            gcode::AppendMoveXYE(buf, p.x, p.y, EWord(*this, a), "\n");
        } else if (eShare == 0.0) {
            buf.AppendF("G1 X%.2f Y%.2f B%.5f\n", double(p.x), double(p.y), BWord(*this, a));
        } else {
            const double e = EWord(*this, eShare * a);
            buf.AppendF("G1 X%.2f Y%.2f E%.5f B%.5f\n", double(p.x), double(p.y), e, BWord(*this, bShare * a));
        }
        lx = p.x;
        ly = p.y;
        lz = p.z;
        le = p.extrude;
        S += p.extrude;
    }
    // Nothing in the loop reads the head position, so setting it once is enough. If every vertex
    // was skipped it is the path's start.
    m_HeadPos[0] = float(lx);
    m_HeadPos[1] = float(ly);
    m_HeadPos[2] = float(lz);

    const float t2 = ConvertPushCodeToCmd(buf, &work);
    // The path type gets the compiled time alone; print time and group time below also include the
    // G9 jog.
    m_PathTypeTime[work.m_nType] += t2;
    T += t2;
    const double u = S * NozzleDensity(*this, k);
    m_JobInfo.dPrintTime += float(T);
    m_TimeRecord.dGroupTime += T;
    if (work.m_nMaterial >= 0 && work.m_nMaterial < int(m_JobInfo.MatUsage.size()))
        m_JobInfo.MatUsage[size_t(work.m_nMaterial)] += float(u);

    AddScript(work.m_TailCodes);
    // Cleared last because the heating and head decisions above still read it.
    m_bFirstPathOfLayer = false;
    return 0;
}
