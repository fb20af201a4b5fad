// The G-code job writer: tasks entering a job, the merged layer list, the
// file's sections (head, layers, tail), layer heads, pauses, switch scripts
// and the single-nozzle layer loop.
#include "toolpath/gcode/GCode.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

#include "base/orvassert.h"
#include "files/safefile.h"

namespace gcode {

void CommentSafe(const char* src, size_t maxLen, char* dst, size_t dstSize)
{
    size_t n = 0;
    if (src) {
        for (; n < maxLen && n + 1 < dstSize && src[n] != '\0'; ++n) {
            const char c = src[n];
            dst[n] = (c == '\r' || c == '\n') ? ' ' : c;
        }
    }
    dst[n] = '\0';
}

int TruncInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return int(v);
}

void SplitPrintTime(double t, int* h, int* m, int* s)
{
    const int whole = TruncInt(t);
    *h = whole / 3600;
    *m = TruncInt(t / 60.0) % 60;
    *s = whole % 60;
}

void WriteFile(CPrintJob& job, const char* text, size_t n) { job.WriteBytes(text, n); }

void WriteFile(CPrintJob& job, const char* text) { WriteFile(job, text, std::strlen(text)); }

void WriteFileF(CPrintJob& job, const char* fmt, ...)
{
    if (!job.m_pFile) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) {
        job.m_bWriteFailed = true;
        return;
    }
    WriteFile(job, buf, std::min(size_t(n), sizeof buf - 1));
}

namespace {

constexpr uint64_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                 100000, 1000000, 10000000, 100000000, 1000000000};

// Writes the decimal digits of v (no sign, no leading zeros but one).
inline char* WriteDigits(char* p, uint64_t v)
{
    char tmp[20];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *p++ = tmp[--n];
    return p;
}

// Two decimal digits of 0..99, in pairs.
constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// |v| * 10^P rounded to an integer, ties to even, as printf rounds: exact for
// |v| < 1e13 and P <= 5 (|v| * 10^P stays below 1e18). |v| = m / 2^k with m
// below 2^53 (its bits), so |v| * 10^P = m * 10^P / 2^k is rounded in
// integers.
template <int P>
uint64_t ScaledExact(uint64_t bits)
{
    const int biased = int((bits >> 52) & 0x7FF);
    uint64_t m = bits & ((uint64_t(1) << 52) - 1);
    int k = 1074;  // subnormal: |v| = m / 2^1074
    if (biased != 0) {
        m |= uint64_t(1) << 52;
        k = 1075 - biased;  // > 0 since |v| < 2^44
    }
    uint64_t q = 0;
    if (k < 100) {
        const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kPow10[P];
        q = uint64_t(scaled >> k);
        const unsigned __int128 rest = scaled - (static_cast<unsigned __int128>(q) << k);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (k - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }
    return q;
}

// printf's "%.<P>f" digits of v for |v| < 1e13 and P <= 5.
template <int P>
char* FixedDigits(char* p, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The product in doubles is off by at most 2^-13 below 2^40: unless its
    // fraction is that close to one half, rounding it gives the exact digits.
    const double x = std::fabs(v) * double(kPow10[P]);
    uint64_t q;
    if (x < 1099511627776.0) {
        const double whole = std::floor(x);
        const double frac = x - whole;
        q = std::fabs(frac - 0.5) > 1.0 / 4096 ? uint64_t(whole) + (frac > 0.5 ? 1 : 0) : ScaledExact<P>(bits);
    } else {
        q = ScaledExact<P>(bits);
    }
    if (bits >> 63) *p++ = '-';
    const uint64_t ip = q / kPow10[P];
    if (ip < 10) {
        *p++ = char('0' + ip);
    } else if (ip < 100) {
        std::memcpy(p, kDigitPairs + 2 * ip, 2);
        p += 2;
    } else if (ip < 1000) {
        *p++ = char('0' + ip / 100);
        std::memcpy(p, kDigitPairs + 2 * (ip % 100), 2);
        p += 2;
    } else {
        p = WriteDigits(p, ip);
    }
    if (P > 0) {
        *p++ = '.';
        uint64_t f = q % kPow10[P];
        int i = P;
        for (; i >= 2; i -= 2) {
            std::memcpy(p + i - 2, kDigitPairs + 2 * (f % 100), 2);
            f /= 100;
        }
        if (i == 1) p[0] = char('0' + f);
        p += P;
    }
    return p;
}

}  // namespace

char* FormatFixed(char* p, double v, int prec)
{
    if (std::fabs(v) < 1e13) {  // false for NaN and infinities
        switch (prec) {
        case 0: return FixedDigits<0>(p, v);
        case 1: return FixedDigits<1>(p, v);
        case 2: return FixedDigits<2>(p, v);
        case 3: return FixedDigits<3>(p, v);
        case 5: return FixedDigits<5>(p, v);
        default: break;
        }
    }
    // to_chars with a precision gives printf's exact digits; values too long
    // for the room fall back to printf itself.
    char* const end = p + 330 + prec;
    const std::to_chars_result r = std::to_chars(p, end, v, std::chars_format::fixed, prec);
    if (r.ec == std::errc()) return r.ptr;
    const int n = std::snprintf(p, size_t(end - p), "%.*f", prec, v);
    return p + (n > 0 ? std::min(n, int(end - p) - 1) : 0);
}

void AppendMoveXYE(CodeBuffer& buf, double x, double y, double e, const char* tail)
{
    char line[1100];
    char* p = line;
    std::memcpy(p, "G1 X", 4);
    p = FormatFixed(p + 4, x, 2);
    std::memcpy(p, " Y", 2);
    p = FormatFixed(p + 2, y, 2);
    std::memcpy(p, " E", 2);
    p = FormatFixed(p + 2, e, 5);
    const size_t t = std::strlen(tail);
    std::memcpy(p, tail, t);
    buf.Append(line, size_t(p + t - line));
}

}  // namespace gcode

using gcode::TruncInt;
using gcode::WriteFile;
using gcode::WriteFileF;

namespace {

// Flushes the code buffer and books its machine time on the job.
float Flush(CPrintJob& job)
{
    const float t = job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr);
    job.m_JobInfo.dPrintTime += t;
    return t;
}

// Bed temperature of a layer head: layers 1 and 2 with the whole
// adjustment, layer 3 with half of it, later layers without.
float BedTemperature(const PrintTaskParam& p, int layerIndex)
{
    if (layerIndex == 1 || layerIndex == 2) return p.dPlatTemp + p.dPlatTempAdjust;
    if (layerIndex == 3) return p.dPlatTemp + p.dPlatTempAdjust * 0.5f;
    return p.dPlatTemp;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tasks

void CPrintJob::AddTaskandUpdateJobinfo(CPrintTask* task)
{
    m_TaskList.push_back(task);
    const TaskJobInfo& ti = task->m_TaskInfo;
    if (m_TaskList.size() == 1) {
        CopyTaskJobInfo(&m_JobInfo, &ti);
        m_nNozzle = std::max(1, int((ti.nPrintMode & PRINTMODE_NOZZLE_MASK) >> 20));
        const PrintTaskParam& p = task->m_TaskParam;
        if (p.dXYSpeed >= 1 && p.dZSpeed >= 1 && p.dESpeed >= 1 && p.dXYAcc >= 1 && p.dZAcc >= 1 && p.dEAcc >= 1) {
            m_fMaxSpeed[0] = m_fMaxSpeed[1] = p.dXYSpeed;
            m_fMaxSpeed[2] = p.dZSpeed;
            m_fMaxSpeed[3] = p.dESpeed;
            m_fMaxAcc[0] = m_fMaxAcc[1] = p.dXYAcc;
            m_fMaxAcc[2] = p.dZAcc;
            m_fMaxAcc[3] = p.dEAcc;
        }
        return;
    }
    m_JobInfo.nLayerNum = std::max(m_JobInfo.nLayerNum, ti.nLayerNum);
    m_JobInfo.dSpare = std::max(m_JobInfo.dSpare, ti.dSpare);
    m_JobInfo.dPrintTime += ti.dPrintTime;
    const size_t n = std::min(m_JobInfo.Mats.size(), m_JobInfo.MatUsage.size());
    for (size_t i = 0; i < n && i < ti.MatUsage.size(); ++i) m_JobInfo.MatUsage[i] += ti.MatUsage[i];
    m_JobInfo.nPrintMode |= ti.nPrintMode & (PRINTMODE_AUTO_CLOSE | PRINTMODE_PREHEAT | PRINTMODE_SEPARATE_DRIVE);
}

void CPrintJob::BeginSimuTask(CPrintTask* task, tag_QMPrint* printer)
{
    m_JobInfo.NozzleOffset.resize(10, CScanVector(0.0f, 0.0f, 0.0f));
    AddTaskandUpdateJobinfo(task);
    m_TimeRecord.dTotalTime = 1e10;
    m_TimeRecord.dFinishedTime = 0.0;
    m_pPrinterInfo = printer;
    InitProgramer();
}

// ---------------------------------------------------------------------------
// The whole job

bool CPrintJob::CreatePrintJob(tag_QMPrint* printer)
{
    m_pPrinterInfo = printer;
    m_bBrannow = printer->nControllerType > 999;
    InitProgramer();

    CScanModel merged;
    double total = 0.0;
    for (CPrintTask* task : m_TaskList) {
        const bool noRaft = (task->m_TaskInfo.nPrintMode & PRINTMODE_NO_RAFT) != 0;
        int copies = 0;
        for (const CScanLayer* layer : task->m_ScanModel.m_LayerList) {
            if (!layer || (layer->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB)) continue;
            // The paths of a layer in memory are copied when its group is
            // written, so that only one group's copies live at a time.
            CScanLayer* copy = new CScanLayer;
            const bool later = layer->m_nStoreMode == CScanLayer::SCANLAYER_IN_MEM;
            copy->Copy(layer, !later);
            if (later) m_PathSource.emplace(copy, layer);
            if (noRaft && copies < 2) copy->m_nLayerFlag |= SCANLAYER_FLAG_NORAFT_FIRST;
            ++copies;
            copy->m_dThick = task->m_TaskInfo.dLayerThick;
            InsertToScanModelAccordHeight(&merged, copy);
            int& last = m_LastLayerOfNozzle.emplace(copy->m_nExtruder, copy->LayerIndex()).first->second;
            last = std::max(last, copy->LayerIndex());
            total += copy->m_dPrintTime;
        }
    }

    // The header counts the layers the file prints, the raft's included,
    // the prime line's not: the groups of layers at one height (as
    // WriteLayerGroups makes them), where groups that follow each other
    // under one layer ID (the support and the model of one layer, at
    // heights of their own) are one layer.
    {
        int count = 0, id = 0;
        double at = -100000.0;
        for (const CScanLayer* layer : merged.m_LayerList) {
            if (layer->m_nLayerFlag & SCANLAYER_FLAG_PRIME_LINE) continue;
            if (count > 0 && !(double(layer->m_dHeight) - at > 0.01)) continue;
            at = layer->m_dHeight;
            if (count == 0 || layer->LayerIndex() != id) ++count;
            id = layer->LayerIndex();
        }
        if (count > 0) m_JobInfo.nLayerNum = count;
    }

    m_nTowerEndLayer = 10000000;
    if (!m_LastLayerOfNozzle.empty()) {
        m_nTowerEndLayer = INT_MAX;
        for (const auto& kv : m_LastLayerOfNozzle) m_nTowerEndLayer = std::min(m_nTowerEndLayer, kv.second);
    }
    m_TimeRecord.dTotalTime = total;
    m_TimeRecord.dFinishedTime = 0.0;
    m_TimeRecord.dGroupTime = 0.0;

    m_fFeedUnit = 60.0f;
    if (m_nGCodeStyle == 0) {
        m_fEScale = 1.0f;
    } else {
        m_fEScale = 0.0416f;
        m_fMaxSpeed[3] *= 0.0416f;
    }

    // The file's text goes through the job's output buffer; with several
    // compile threads it is made ahead of its times where nothing in it
    // needs them before they are known.
    m_bOutBuffered = m_pFile != nullptr;
    m_nDeferredChunks = 0;
    if (m_pFile) m_OutBuf.reserve(kOutputBlock);
    if (m_pFile && m_nCompileThreads > 1 && !m_bBrannow && !m_bCompactG1 && m_CmdBuffer.CountOnly() &&
        !UsesTimeInScripts(merged.m_LayerList))
        DeferTimes(true);
    GenNCCodeofScanModel(&merged);
    m_PathSource.clear();
    ResolveDeferred();
    DeferTimes(false);
    FlushOutput();
    m_bOutBuffered = false;
    merged.ReleaseLayer();
    return !m_bWriteFailed;
}

bool CPrintJob::UsesTimeInScripts(const std::list<CScanLayer*>& layers) const
{
    auto uses = [](const std::vector<std::string>& lines) {
        for (const std::string& l : lines)
            if (l.find('{') != std::string::npos &&
                (l.find("remain") != std::string::npos || l.find("percent") != std::string::npos))
                return true;
        return false;
    };
    auto layerUses = [&](const CScanLayer* l) {
        if (!l) return false;
        if (uses(l->m_LayerHeadCodes) || uses(l->m_LayerTailCodes) || uses(l->m_SwitchCodes)) return true;
        // Paths kept in a file are not looked into: taken as using them.
        if (l->m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) return true;
        for (const CScanPath* p : l->m_PathList)
            if (uses(p->m_HeadCodes) || uses(p->m_TailCodes)) return true;
        return false;
    };
    for (const CPrintTask* t : m_TaskList) {
        if (uses(t->m_ScanModel.m_StartCodes) || uses(t->m_ScanModel.m_EndCodes)) return true;
        for (const CScanLayer* l : t->m_AuxiModel.m_LayerList)
            if (layerUses(l)) return true;
    }
    for (const CScanLayer* l : layers)
        if (layerUses(l)) return true;
    return false;
}

int CPrintJob::GenNCCodeofScanModel(CScanModel* merged)
{
    ORV_ASSERT(m_pPrinterInfo);
    ORV_ASSERT(!m_TaskList.empty());
    m_HeadPos[0] = float(m_pPrinterInfo->dPlatMinX);
    m_HeadPos[1] = float(m_pPrinterInfo->dPlatMinY);
    m_HeadPos[2] = -1000.0f;
    m_nSwitchCount = 0;
    m_fAuxiLayerThick = 0.0f;
    m_JobInfo.dPrintTime = 0.0f;
    for (float& u : m_JobInfo.MatUsage) u = 0.0f;

    _GenNCCodeOfFileHead();

    m_fRemainTime = float(m_TimeRecord.dTotalTime);
    m_fDonePercent = 0.0f;

    CPrintTask* first = m_TaskList.front();
    AddScript(first->m_ScanModel.m_StartCodes);
    const PrintTaskParam& prm = first->m_TaskParam;
    AddHeadNCCode(TruncInt(double(prm.dMatTemp) + double(prm.dRaftTempTune)), TruncInt(prm.dSupMatTemp),
                  TruncInt(prm.dPlatTemp), TruncInt(m_TimeRecord.dTotalTime), &m_CmdBuffer, m_CustomStartPrg);
    m_fLastAuxiHeight = -2147483648.0f;

    double sx = 1.0, sy = 1.0, sz = 1.0;
    if (!m_JobInfo.Mats.empty()) {
        sx += m_JobInfo.Mats[0].dShrink[0];
        sy += m_JobInfo.Mats[0].dShrink[1];
        sz += m_JobInfo.Mats[0].dShrink[2];
    }
    ScaleCorrect(merged, m_pPrinterInfo, sx, sy, sz);

    WriteLayerGroups(merged, sx, sy, sz);

    if (m_pFile && m_nGCodeStyle == 1) WriteFile(*this, "; PRINT_END_FLAG\n");
    AddScript(first->m_ScanModel.m_EndCodes);
    AddTailNCCode(int(m_JobInfo.nPrintMode & PRINTMODE_AUTO_CLOSE), &m_CmdBuffer, m_CustomEndPrg, m_CustomClosePrg);
    if (m_pFile) WriteFile(*this, m_nGCodeStyle == 1 ? "; EXECUTABLE_BLOCK_END\n\n" : "M2 ; program end\n");
    // The tail gives the whole print time.
    ResolveDeferred();
    // Material usage already carries the density (it is booked per path as
    // extrusion x density), so it is not multiplied by it again here.
    _GenNCCodeOfFileTail();
    return 0;
}

// ---------------------------------------------------------------------------
// File head and tail

// How far below the task's heights the job's Z words lie: the styles for
// Klipper write every Z one job layer height higher than the task holds it;
// a dry run measures against the printer's height limit.
static double StyleZShift(const CPrintJob& job)
{
    if (job.m_bBrannow) return 0.0;
    if (job.m_pFile) return job.m_nGCodeStyle == 0 ? 0.0 : -double(job.m_JobInfo.dLayerThick);
    if (job.m_pPrinterInfo) return job.m_pPrinterInfo->dHeightLimit + job.m_pPrinterInfo->dHeightOffset;
    return 0.0;
}

// The Z offset of the nozzle that prints a path of the given extruder.
static float NozzleZOffset(const CPrintJob& job, int32_t extruder)
{
    const auto& offsets = job.m_JobInfo.NozzleOffset;
    const int n = MixRatio2Extruder(extruder);
    const size_t i = n >= 0 && n < int(offsets.size()) ? size_t(n) : 0;
    return i < offsets.size() ? offsets[i].z : 0.0f;
}

// The highest Z the path moves of the job write: every point of every task's
// layers (travel lifts included) with the height correction the layer gets
// in the job, its nozzle's Z offset and the style's Z shift. Paths kept in a
// task file are not read for it: their layer's box (which the job's checks
// have read) stands for them, with the layer's nozzle. The purge tower is
// printed at the model's layer heights.
static double HighestMoveZ(const CPrintJob& job)
{
    double sz = 1.0;
    if (!job.m_JobInfo.Mats.empty()) sz += job.m_JobInfo.Mats[0].dShrink[2];
    const double zScale = job.m_pPrinterInfo ? sz - 1.0 - job.m_pPrinterInfo->dScaleCorrectZ : sz - 1.0;
    bool any = false;
    float top = 0.0f;
    auto add = [&](float z) {
        if (!any || z > top) top = z;
        any = true;
    };
    for (CPrintTask* task : job.m_TaskList) {
        for (CScanLayer* layer : task->m_ScanModel.m_LayerList) {
            if (!layer || (layer->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB)) continue;
            const float lift = float(zScale * double(layer->m_dHeight));
            if (layer->m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) {
                float mn[3], mx[3];
                layer->GetBoundBox(mn, mx);
                if (mn[2] <= mx[2]) add(mx[2] + lift + NozzleZOffset(job, layer->m_nExtruder));
                continue;
            }
            for (const CScanPath* p : layer->m_PathList) {
                if (!p || p->m_vecList.size() < 2) continue;
                const float off = NozzleZOffset(job, p->m_nExtruder);
                for (const CScanVector& v : p->m_vecList) add(v.z + lift + off);
            }
        }
    }
    if (!any) return 0.0;
    return double(top) - StyleZShift(job);
}

void CPrintJob::_GenNCCodeOfFileHead()
{
    if (!m_pFile) return;
    ORV_ASSERT(!m_TaskList.empty());
    char name[sizeof(m_JobInfo.JobName) + 1];
    gcode::CommentSafe(m_JobInfo.JobName, sizeof(m_JobInfo.JobName), name, sizeof name);
    WriteFileF(*this, ";Job Name: %s\n", name);
    gcode::CommentSafe(m_JobInfo.UserName, sizeof(m_JobInfo.UserName), name, sizeof name);
    WriteFileF(*this, ";User Name: %s\n", name);

    static const char* const kHelp[] = {
        "\n;SCRIPT VARIABLE:\n;mat.temp, mat1.temp, mat2.temp, mat3.temp\n",
        ";plat.basetemp, plat.temp\n;mat1.plattemp, mat2.plattemp, mat3.plattemp\n",
        ";layer.id, layer.height,remain.min, remain.sec, percent\n",
        ";path.speed(mm/min), path.speed_s(mm/s) path.acc\n;path.temp, path.extruder\n",
        ";path.headx/heady/headz/headzhop/withdraw\n",
        ";support operation: + - * / % &\n",
        ";eg: M104 S{mat.temp}\n",
        ";eg: G1 F{path.speed}\n\n",
        ";eg: M104 T{path.extruder} S{path.temp + 10}\n\n",
        ";eg: ;PATH_HEAD script\n",
        ";eg: M104 T{path.extruder} S{path.temp}\n",
        ";eg: G1 F{path.speed}\n\n",
        ";eg: ;PATH_JUMP script\n",
        ";eg: G0 E{path.withdraw * -1.0}\n",
        ";eg: G0 Z{path.headzhop}\n",
        ";eg: G0 X{path.heax} Y{path.heady}\n",
        ";eg: G0 Z{path.headz} E{path.withdraw}\n\n",
        ";eg: ;reset extruder\n",
        ";eg: G92 E0 B0\n\n",
        ";eg: \n",
    };
    for (const char* t : kHelp) WriteFile(*this, t);

    WriteFile(*this, "; HEADER_BLOCK_START\n");
    char date[64] = "\n";
    const std::time_t now = std::time(nullptr);
    if (!ctime_r(&now, date)) std::strcpy(date, "\n");
    WriteFileF(*this, "; generated by  OrcaSlicer OrvStudio %d on %s", m_JobInfo.nVersion, date);
    WriteFileF(*this, "; total layer number: %d\n", m_JobInfo.nLayerNum);
    WriteFileF(*this, "; filament_density: %.2f\n", m_JobInfo.Mats.empty() ? 1.0 : double(m_JobInfo.Mats[0].dDensity));
    WriteFile(*this, "; filament_diameter: 1.75\n");
    WriteFileF(*this, "; max_z_height: %.2f\n", HighestMoveZ(*this));
    WriteFile(*this, "; HEADER_BLOCK_END\n\n");

    if (m_nGCodeStyle == 1) WriteFile(*this, "; THUMBNAIL_BLOCK_START\n; THUMBNAIL_BLOCK_END\n\n");
    else if (m_nGCodeStyle == 0) WriteFile(*this, ";<Image>\n;</Image>\n\n");
    WriteFile(*this, "; EXECUTABLE_BLOCK_START\n");

    const double x0 = m_JobInfo.dSizeX[0], x1 = m_JobInfo.dSizeX[1];
    const double y0 = m_JobInfo.dSizeY[0], y1 = m_JobInfo.dSizeY[1];
    WriteFileF(*this, "EXCLUDE_OBJECT_DEFINE NAME='%s'", "object_0");
    WriteFileF(*this, " CENTER=%.2f,%.2f", (x0 + x1) * 0.5, (y0 + y1) * 0.5);
    WriteFileF(*this, " POLYGON=[[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f]]\n", x0, y0, x1, y0, x1,
               y1, x0, y1, x0, y0);

    const std::vector<std::string> mode = {
        m_nGCodeStyle == 0 ? "M83; Extruder relative mode" : "M82; Extruder Absolute mode", "G92 E0 B0"};
    AddScript(mode);
}

void CPrintJob::_GenNCCodeOfFileTail()
{
    if (!m_pFile) return;
    size_t n = m_JobInfo.Mats.size();
    auto usage = [this](size_t i) { return i < m_JobInfo.MatUsage.size() ? double(m_JobInfo.MatUsage[i]) : 0.0; };
    if (n >= 2) {
        while (n > 1 && !(usage(n - 1) > 0.0)) --n;
    }
    auto density = [this](size_t i) { return double(m_JobInfo.Mats[i].dDensity); };
    auto perDensity = [&](size_t i) { return density(i) > 0.0 ? usage(i) / density(i) : 0.0; };

    double totalG = 0.0;
    for (size_t i = 0; i < n; ++i) totalG += usage(i) * 0.0001;
    if (n > 0) {
        WriteFile(*this, "\n; filament used [mm] =");
        for (size_t i = 0; i < n; ++i) WriteFileF(*this, " %.2f", perDensity(i) / 24.05);
        WriteFile(*this, "\n; filament used [cm3] =");
        for (size_t i = 0; i < n; ++i) WriteFileF(*this, " %.2f", perDensity(i) * 0.0001);
        WriteFile(*this, "\n; filament used [g] =");
        for (size_t i = 0; i < n; ++i) WriteFileF(*this, " %.2f", usage(i) * 0.0001);
    }
    WriteFileF(*this, "\n; total filament used [g] = %.2f", totalG);
    WriteFileF(*this, "\n; total layers count = %d", m_JobInfo.nLayerNum);
    int h, m, s;
    gcode::SplitPrintTime(m_JobInfo.dPrintTime, &h, &m, &s);
    WriteFileF(*this, "\n; estimated printing time (normal mode) = %dh %dm %ds", h, m, s);
    WriteFile(*this, "\n\n; CONFIG_BLOCK_START");
    if (n > 0) {
        char name[sizeof(TaskMaterial::Name) + 1];
        WriteFileF(*this, "\n; filament_density = %.2f", density(0));
        for (size_t i = 1; i < n; ++i) WriteFileF(*this, ",%.2f", density(i));
        WriteFile(*this, "\n; filament_diameter = 1.75");
        for (size_t i = 1; i < n; ++i) WriteFile(*this, ",1.75");
        gcode::CommentSafe(m_JobInfo.Mats[0].Name, sizeof(TaskMaterial::Name), name, sizeof name);
        WriteFileF(*this, "\n; filament_settings_id = \"%s -T0", name);
        for (size_t i = 1; i < n; ++i) {
            gcode::CommentSafe(m_JobInfo.Mats[i].Name, sizeof(TaskMaterial::Name), name, sizeof name);
            WriteFileF(*this, ",%s - T%d", name, int(i));
        }
        WriteFile(*this, "\"");
        gcode::CommentSafe(m_JobInfo.Mats[0].Name, sizeof(TaskMaterial::Name), name, sizeof name);
        WriteFileF(*this, "\n; filament_type = %s", name);
        for (size_t i = 1; i < n; ++i) {
            gcode::CommentSafe(m_JobInfo.Mats[i].Name, sizeof(TaskMaterial::Name), name, sizeof name);
            WriteFileF(*this, ";%s", name);
        }
    }
    WriteFileF(*this, "\n; nozzle_diameter = %.2f", double(m_JobInfo.dNozzleDia));
    WriteFileF(*this, "\n; layer_height = %.2f", double(m_JobInfo.dLayerThick));
    WriteFile(*this, "\n; CONFIG_BLOCK_END\n");
}

// ---------------------------------------------------------------------------
// Layers

double CPrintJob::GenNCCodeofLayers(std::vector<CScanLayer*>& layers)
{
    ORV_ASSERT(m_pPrinterInfo);
    if (layers.empty()) return 0.0;
    const double t0 = m_JobInfo.dPrintTime;
    const int index = layers.front()->LayerIndex();
    double planned = 0.0;
    for (const CScanLayer* l : layers) planned += l->m_dPrintTime;
    if (TimesDeferred()) {
        DeferGroupBegin(index);
        if (m_nNozzle == 1) GenNCCodeofLayers_NoOpt(layers, false);
        else GenNCCodeofLayers_MultiNozzle(layers);
        DeferGroupEnd(index, planned);
        return 0.0;
    }
    if (m_nNozzle == 1) GenNCCodeofLayers_NoOpt(layers, false);
    else GenNCCodeofLayers_MultiNozzle(layers);
    m_TimeRecord.dFinishedTime += planned;
    m_TimeRecord.dGroupTime = 0.0;
    const double added = double(m_JobInfo.dPrintTime) - t0;
    m_LayerTimeMap[index] += added;
    if (m_bKeepGroupTimes) m_GroupTimes.push_back(added);
    return added;
}

int CPrintJob::GenNCCodeofLayers_NoOpt(std::vector<CScanLayer*>& layers, bool skipHead)
{
    ORV_ASSERT(m_pPrinterInfo);
    if (layers.empty()) return 0;
    CScanLayer* head = layers.front();
    if (!skipHead) {
        GenNCCodeOfLayerHead(head->LayerIndex(), head->m_dHeight, head);
        AddScript(head->m_LayerHeadCodes);
    }
    for (CScanLayer* l : layers) l->m_nWorkFlag = 0;

    for (size_t left = layers.size(); left > 0; --left) {
        // Nearest start point; strictly nearer wins, so the earlier layer
        // wins a tie.
        CScanLayer* pick = nullptr;
        CScanLayer* firstLeft = nullptr;
        double best = 1e30;
        for (CScanLayer* l : layers) {
            if (l->m_nWorkFlag) continue;
            if (!firstLeft) firstLeft = l;
            CScanVector v;
            if (!l->GetHeadVector(&v)) v = l->m_HeadPoint;  // stays at -1e10 without paths
            const double dx = double(v.x) - m_HeadPos[0];
            const double dy = double(v.y) - m_HeadPos[1];
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                pick = l;
            }
        }
        if (!pick) pick = firstLeft;
        if (!pick) break;
        if (pick->m_nLayerFlag & SCANLAYER_FLAG_PAUSE) GenPauseCode();
        if (std::list<CScanPath*>* paths = pick->GetPathList()) {
            for (CScanPath* p : *paths) {
                GenNCCodeofPath(p);
                m_pCurPath = nullptr;
            }
        }
        pick->m_nWorkFlag = 1;
        if (pick->m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) pick->ReleaseTempPath();
    }

    if (!skipHead) AddScript(head->m_LayerTailCodes);
    return 0;
}

// The Z that the moves of a layer are written at: the printing height of its
// first path (its point 1, with the nozzle's Z offset) less the Z shift of
// the style, exactly as the path writer writes it; the layer's own height
// when it has no path. The styles for Klipper write every Z one job layer
// height higher than the task holds it, and the prime line lies at its
// points' height rather than at its layer's.
static double LayerMoveZ(const CPrintJob& job, CScanLayer* layer, float height)
{
    const double shift = StyleZShift(job);
    float z = height;
    if (std::list<CScanPath*>* paths = layer ? layer->GetPathList() : nullptr) {
        for (const CScanPath* p : *paths) {
            if (!p || p->m_vecList.size() < 2) continue;
            z = p->m_vecList[1].z + NozzleZOffset(job, p->m_nExtruder);
            break;
        }
    }
    return double(z) - shift;
}

float CPrintJob::GenNCCodeOfLayerHead(int layerIndex, float height, CScanLayer* layer)
{
    const float prev = m_fLayerHeight;
    m_nLayerID = layerIndex;
    m_fLayerHeight = height;
    const double z = LayerMoveZ(*this, layer, height);
    m_strCodeBuffer.AppendF(";LAYER_CHANGE\n;Z:%.2f\n;HEIGHT:%.4f\n;BEFORE_LAYER_CHANGE\n;%.2f\n", z,
                            double(height - prev), z);
    float t = Flush(*this);
    if (m_bBrannow) return t + GenNCCodeOfLayerHead_Brannow(layerIndex, height);

    ORV_ASSERT(m_strCodeBuffer.empty());
    m_bFirstPathOfLayer = true;
    ORV_ASSERT(!m_TaskList.empty());
    const float bed = BedTemperature(m_TaskList.front()->m_TaskParam, layerIndex);
    m_strCodeBuffer.AppendF(";---\n;Layer ID: %d , height: %.2f mm \n;---\n", layerIndex, double(height));
    if (m_nGCodeStyle == 0) {
        int32_t bits;
        std::memcpy(&bits, &height, sizeof bits);
        m_strCodeBuffer.AppendF("SET %d %d\n", 10, layerIndex);
        m_strCodeBuffer.AppendF("SET %d %d\n", 11, bits);
        m_strCodeBuffer.AppendF("M140 S%d\n", TruncInt(bed));
        m_strCodeBuffer.AppendF("SET %d 1\n", 20);
        m_strCodeBuffer.AppendF("SET %d 1\n", 21);
        m_strCodeBuffer.AppendF("SET %d 1\n", 22);
        m_strCodeBuffer.AppendF("SET %d 2\n", 16);
    }
    return t + Flush(*this);
}

float CPrintJob::GenNCCodeOfLayerHead_Brannow(int layerIndex, float height)
{
    ORV_ASSERT(m_strCodeBuffer.empty());
    ORV_ASSERT(!m_TaskList.empty());
    m_bFirstPathOfLayer = true;
    m_strCodeBuffer.AppendF("RUN:M73 L%d H%.2f; Layer head, index and Z---\n", layerIndex, double(height));
    if (layerIndex >= 1 && layerIndex <= 4) {
        const float bed = BedTemperature(m_TaskList.front()->m_TaskParam, layerIndex);
        m_strCodeBuffer.AppendF("RUN:M140 S%d\n", TruncInt(bed));
    }
    return Flush(*this);
}

float CPrintJob::GenPauseCode()
{
    if (m_bBrannow) {
        m_strCodeBuffer.Append("M25 F0\n");
        return Flush(*this);
    }
    ORV_ASSERT(m_strCodeBuffer.empty());
    m_strCodeBuffer.Append("JOG 10 Z30\n");
    m_strCodeBuffer.Append("OUT 4 1\n");
    m_strCodeBuffer.Append("DWELL 500\n");
    m_strCodeBuffer.Append("OUT 4 0\n");
    m_strCodeBuffer.AppendF("SET %d 1\n", 12);
    m_strCodeBuffer.AppendF("SET %d %d\n", 16, 3);
    m_strCodeBuffer.Append("JOG 10 Z0.2\n");
    return Flush(*this);
}

float CPrintJob::RunSwitchCode(const std::vector<std::string>& lines)
{
    ORV_ASSERT(m_strCodeBuffer.empty());
    for (const std::string& l : lines) m_strCodeBuffer.AppendLine(l.data(), l.size());
    return Flush(*this);
}

// ---------------------------------------------------------------------------
// Safe save

int SaveJobToGCodeFile(CPrintJob* job, tag_QMPrint* printer, const char* path, const std::string& trailer)
{
    // The lines go out in large writes. The buffer outlives the file,
    // which CSafeFile closes.
    std::unique_ptr<char[]> fileBuf(new char[gcode::kGCodeFileBuffer]);
    CSafeFile out;
    if (!out.Open(path)) return -1;
    FILE* fp = out.File();
    std::setvbuf(fp, fileBuf.get(), _IOFBF, gcode::kGCodeFileBuffer);
    job->m_pFile = fp;
    job->m_bWriteFailed = false;
    bool ok = job->CreatePrintJob(printer);
    if (ok && !trailer.empty()) ok = std::fwrite(trailer.data(), 1, trailer.size(), fp) == trailer.size();
    ok = ok && !job->m_bWriteFailed;
    job->m_pFile = nullptr;
    return out.Commit(!ok) ? 0 : -2;
}
