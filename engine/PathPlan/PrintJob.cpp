// The job writer's record: construction, the code buffer and the chunk flush
// into the file and the compiler.
#include "PrintJob.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CompactG1.h"
#include "orvassert.h"

// ---------------------------------------------------------------------------
// CodeBuffer

CodeBuffer::CodeBuffer()
{
    m_pData = static_cast<char*>(std::malloc(kInitialCapacity));
    ORV_ASSERT(m_pData && "code buffer allocation");
    m_nCap = kInitialCapacity;
    m_pData[0] = '\0';
}

CodeBuffer::~CodeBuffer() { std::free(m_pData); }

void CodeBuffer::Reserve(size_t need)
{
    if (need < m_nCap) return;
    size_t cap = m_nCap;
    while (cap <= need) cap *= 2;
    char* p = static_cast<char*>(std::realloc(m_pData, cap));
    ORV_ASSERT(p && "code buffer growth");
    m_pData = p;
    m_nCap = cap;
}

void CodeBuffer::Append(const char* text) { Append(text, std::strlen(text)); }

void CodeBuffer::Append(const char* text, size_t len)
{
    Reserve(m_nLen + len + 1);
    std::memcpy(m_pData + m_nLen, text, len);
    m_nLen += len;
    m_pData[m_nLen++] = '\0';
}

void CodeBuffer::AppendLine(const char* text, size_t len)
{
    Reserve(m_nLen + len + 2);
    std::memcpy(m_pData + m_nLen, text, len);
    m_nLen += len;
    m_pData[m_nLen++] = '\n';
    m_pData[m_nLen++] = '\0';
}

void CodeBuffer::AppendF(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const size_t room = m_nCap - m_nLen;
    int n = std::vsnprintf(m_pData + m_nLen, room, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    if (size_t(n) + 1 >= room) {
        Reserve(m_nLen + size_t(n) + 1);
        std::vsnprintf(m_pData + m_nLen, m_nCap - m_nLen, fmt, ap2);
    }
    va_end(ap2);
    m_nLen += size_t(n) + 1;
}

bool CodeBuffer::NextPiece(char** piece, size_t* len)
{
    if (m_nRead >= m_nLen) return false;
    char* p = m_pData + m_nRead;
    const size_t n = std::strlen(p);
    *piece = p;
    *len = n;
    m_nRead += n + 1;
    return true;
}

void CodeBuffer::Clear()
{
    m_nLen = 0;
    m_nRead = 0;
    m_pData[0] = '\0';
}

// ---------------------------------------------------------------------------
// CPrintJob

CPrintJob::CPrintJob() : m_pProgramer(new CMotionProgam)
{
    // The compiled commands serve the print-time estimate only; nothing
    // reads them back, so they are counted and not kept.
    m_CmdBuffer.SetCountOnly(true);
}

CPrintJob::~CPrintJob() { delete m_pProgramer; }

void CPrintJob::InitProgramer()
{
    ORV_ASSERT(m_pPrinterInfo);
    CMotionProgam& mp = *m_pProgramer;
    for (int a = 0; a < 4; ++a) mp.axisScale[a] = float(m_pPrinterInfo->dAxisScale[a]);
    // A printer without a clock keeps the compiler's default.
    if (m_pPrinterInfo->nTimerFreq > 0) mp.m_nClock = uint32_t(m_pPrinterInfo->nTimerFreq);
    mp.ResetBuf();
    mp.m_CurPos[AXIS_E] = 0.0f;
    mp.m_CurPos[AXIS_B] = 0.0f;
    mp.m_bAbsolute[AXIS_E] = false;
    mp.m_bAbsolute[AXIS_B] = false;
}

void CPrintJob::WriteBytes(const void* p, size_t n)
{
    if (!m_pFile || n == 0) return;
    if (std::fwrite(p, 1, n, m_pFile) != n) m_bWriteFailed = true;
}

void CPrintJob::WriteCompactMoves()
{
    unsigned char rec[14];
    for (const auto& mv : m_CompactMoves) {
        const size_t n = EncodeCompactMove(mv.data(), rec);
        WriteBytes(rec, n);
    }
    m_CompactMoves.clear();
}

namespace {

// A move that fits a compact record: X, Y and every E or B word the line
// holds within the wide range. (A word value that reads as "absent", such as
// E-1e20, does not fit: a record needs E or B.)
bool CompactableMove(const char* b, const char* e, double v[4])
{
    const int kind = IsG1XYEB(b, e, v);
    if (kind == 0) return false;
    const bool hasE = (kind & 1) != 0, hasB = kind >= 2;
    return std::fabs(v[0]) <= COMPACT_WIDE_LIMIT && std::fabs(v[1]) <= COMPACT_WIDE_LIMIT &&
           (!hasE || std::fabs(v[2]) <= COMPACT_WIDE_LIMIT) && (!hasB || std::fabs(v[3]) <= COMPACT_WIDE_LIMIT);
}

}  // namespace

float CPrintJob::ConvertPushCodeToCmd(CodeBuffer& buf, const CScanPath* path)
{
    if (buf.empty()) return 0.0f;
    CMotionProgam& mp = *m_pProgramer;
    mp.ResetBuf();
    for (int a = 0; a < AXIS_COUNT; ++a) mp.m_CurPos[a] = m_MotionState[a];
    for (int a = 0; a < 4; ++a) {
        mp.m_JogSpeed[a] = m_fMaxSpeed[a];
        mp.m_JogAcc[a] = m_fMaxAcc[a];
    }
    if (!path || path->m_nType <= 99) mp.SetCornerNormalSpeedParam();
    else if (path->m_nType == 200) mp.SetCornerSuperHighSpeedParam();
    else mp.SetCornerHighSpeedParam();

    const bool compact = m_pFile && m_bCompactG1 && m_nCompactDigits == 2;
    GMCodeItem item;
    char* piece;
    size_t pieceLen;
    while (buf.NextPiece(&piece, &pieceLen)) {
        // A piece normally holds one line; one holding several is handled
        // line by line.
        char* p = piece;
        char* const pieceEnd = piece + pieceLen;
        while (p < pieceEnd) {
            char* nl = static_cast<char*>(std::memchr(p, '\n', size_t(pieceEnd - p)));
            char* lineEnd = nl ? nl + 1 : pieceEnd;  // end including the line feed
            if (m_pFile) {
                double v[4];
                if (!compact) {
                    WriteBytes(p, size_t(lineEnd - p));
                } else if (CompactableMove(p, lineEnd, v)) {
                    m_CompactMoves.push_back({v[0], v[1], v[2], v[3]});
                    if (m_CompactMoves.size() > 254) WriteCompactMoves();
                } else {
                    WriteCompactMoves();
                    char* semi = static_cast<char*>(std::memchr(p, ';', size_t(lineEnd - p)));
                    if (!semi) {
                        WriteBytes(p, size_t(lineEnd - p));
                    } else if (semi > p) {
                        WriteBytes(p, size_t(semi - p));
                        WriteBytes("\n", 1);
                    }
                }
            }
            // Parse the line on its own: its line feed becomes the end.
            if (nl) *nl = '\0';
            if (AnalysisGCode(p, &item) > 0) mp.CompileItem(&item);
            if (nl) *nl = '\n';
            p = lineEnd;
        }
    }
    WriteCompactMoves();
    buf.Clear();

    mp.CompileMoveBlock();
    m_CmdBuffer.PushCmds(mp.m_CmdList.data(), mp.m_CmdList.size());
    for (int a = 0; a < AXIS_COUNT; ++a) m_MotionState[a] = mp.m_CurPos[a];
    return mp.m_fTotalTime;
}
