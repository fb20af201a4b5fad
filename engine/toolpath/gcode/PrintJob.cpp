// The job writer's record: construction, the code buffer and the chunk flush
// into the file and the compiler.
#include "toolpath/gcode/PrintJob.h"
#include "toolpath/gcode/DeferredText.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <cerrno>
#include <unistd.h>

#include "toolpath/motion/CompactG1.h"
#include "mesh/cmesh_file.h"
#include "base/orvassert.h"
#include "files/safefile.h"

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
// Text made ahead of its times

void DeferredTiming::StateJob(Slab& s, Job& job)
{
    CMotionProgam& mp = follower;
    // As ConvertPushCodeToCmd sets it before the chunk.
    if (job.feedSet) {
        mp.m_dFeedSpeed = job.feed[0];
        mp.m_dFeedAcc = job.feed[1];
        mp.m_dFeedDec = job.feed[2];
    }
    mp.ResetBuf();
    for (int a = 0; a < AXIS_COUNT; ++a) mp.m_CurPos[a] = position[a];
    for (int a = 0; a < 4; ++a) {
        mp.m_JogSpeed[a] = job.jogSpeed[a];
        mp.m_JogAcc[a] = job.jogAcc[a];
    }
    mp.m_bCountOnly = job.countOnly;
    mp.m_fArcRadiusFactor = job.corner[0];
    mp.m_fArcCornerFactor = job.corner[1];
    mp.m_fCentripetalFactor = job.corner[2];
    mp.SaveState(job.start);
    // Only the state matters here; the commands are dropped.
    if (job.inOut) CompileCodeLines(mp, s.out.data() + job.textOff, job.textLen);
    else CompileCodePieces(mp, s.text.data() + job.textOff, job.textLen);
    mp.CompileMoveBlock();
    mp.m_CmdList.clear();
    for (int a = 0; a < AXIS_COUNT; ++a) position[a] = mp.m_CurPos[a];
}

void DeferredTiming::StateThread()
{
    NoRandomFill noRandom;
    follower.m_bStateOnly = true;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (toState.empty()) {
            if (stop) return;
            wake.wait(lock);
            continue;
        }
        Slab* s = toState.front();
        toState.pop_front();
        lock.unlock();
        if (!failed.load()) {
            try {
                for (size_t i = 0; i < s->count; ++i) StateJob(*s, s->jobs[i]);
            } catch (...) {
                // Nothing may leave the state thread; the save fails.
                failed.store(true);
            }
        }
        lock.lock();
        s->stated = true;
        wake.notify_all();
    }
}

void DeferredTiming::FinalState(CMotionProgam& writer, float* motionState)
{
    {
        // The state thread is idle once every slab was taken.
        std::lock_guard<std::mutex> lock(mutex);
        ORV_ASSERT(toState.empty() && closed.empty());
    }
    MotionSnapshot last;
    follower.SaveState(last);
    const bool countOnly = follower.m_bCountOnly;
    writer.LoadState(last);
    writer.m_bCountOnly = countOnly;
    for (int a = 0; a < AXIS_COUNT; ++a) motionState[a] = position[a];
}

void DeferredTiming::CompileJobs(Slab& s, CMotionProgam& mp)
{
    // The commands are only counted: their payload words draw nothing here,
    // and the writing thread makes the draws when it books the job (so the
    // sequence is the one of compiling in order, without the threads
    // contending for the generator).
    size_t draws = 0;
    NoRandomFill noRandom(&draws);
    for (size_t i; (i = s.next.fetch_add(1)) < s.count;) {
        Job& job = s.jobs[i];
        job.time = 0.0f;
        job.cmds = job.draws = 0;
        if (!failed.load()) {
            try {
                draws = 0;
                mp.LoadState(job.start);
                if (job.inOut) CompileCodeLines(mp, s.out.data() + job.textOff, job.textLen);
                else CompileCodePieces(mp, s.text.data() + job.textOff, job.textLen);
                mp.CompileMoveBlock();
                job.time = mp.m_fTotalTime;
                job.cmds = mp.m_CmdList.size();
                job.draws = draws;
            } catch (...) {
                // Nothing may leave a compile thread; the save fails.
                failed.store(true);
            }
        }
        s.done.fetch_add(1);
    }
}

void DeferredTiming::CompileThread()
{
    CMotionProgam mp;
    mp.m_bCountOnly = true;  // times are deferred only for counted commands
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        Slab* s = nullptr;
        for (Slab* c : closed)
            if (c->stated && c->next.load() < c->count) {
                s = c;
                break;
            }
        if (!s) {
            if (stop) return;
            wake.wait(lock);
            continue;
        }
        ++s->users;
        lock.unlock();
        CompileJobs(*s, mp);
        lock.lock();
        // The last one out of a finished slab tells the writing thread.
        if (--s->users == 0 && s->done.load() == s->count) wake.notify_all();
    }
}

DeferredTiming::DeferredTiming(int threads_, size_t slabBytes, bool toFile, const CMotionProgam& writer,
                               const float* motionState)
    : slabBytes(slabBytes), toFile(toFile)
{
    helper.m_bCountOnly = true;
    MotionSnapshot first;
    writer.SaveState(first);
    follower.LoadState(first);
    follower.m_bCountOnly = writer.m_bCountOnly;
    for (int a = 0; a < AXIS_COUNT; ++a) position[a] = motionState[a];
    open = NewSlab();
    // Without its own thread the state is not followed: the caller then
    // makes no deferred text (see CPrintJob::DeferTimes).
    stateThread = std::thread([this] { StateThread(); });
    // One compile thread per thread given: the writing thread goes on with
    // the text and the booking, and compiles only when none could be made.
    for (int k = 0; k < threads_ && threads_ > 1; ++k) {
        try {
            threads.emplace_back([this] { CompileThread(); });
        } catch (const std::system_error&) {
            break;  // the others do the work
        }
    }
}

DeferredTiming::DeferredTiming(DeferredSlab* into) : slabBytes(0), capture(true) { open = into; }

DeferredTiming::~DeferredTiming()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    fileWake.notify_all();
    for (std::thread& t : threads) t.join();
    if (stateThread.joinable()) stateThread.join();
    if (fileThread.joinable()) fileThread.join();
}

void DeferredTiming::Retire()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    fileWake.notify_all();
}

void DeferredTiming::Close()
{
    open->count = open->jobs.size();
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed.push_back(open);
        toState.push_back(open);
    }
    wake.notify_all();
    Slab* reused = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spare.empty()) {
            reused = spare.back();
            spare.pop_back();
        }
    }
    open = reused ? reused : NewSlab();
}

DeferredTiming::Slab* DeferredTiming::NewSlab()
{
    Slab* s = new Slab;
    slabs.emplace_back(s);
    // The text of a slab is written at once: on whole huge pages where the
    // system offers them, a few page faults instead of one per 4 KB, and
    // never copied into a larger block while it grows.
    (toFile ? s->out : s->text).reserve(slabBytes + slabBytes / 2);
    s->jobs.reserve(slabBytes / 1024);
    s->events.reserve(slabBytes / 512);
    s->pieces.reserve(slabBytes / 512);
    s->lines.reserve(slabBytes / 64);
    return s;
}

DeferredTiming::Slab* DeferredTiming::TakeFinished(bool wait)
{
    Slab* s;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (closed.empty()) return nullptr;
        s = closed.front();
        if (!s->stated) {
            if (!wait) return nullptr;
            wake.wait(lock, [s] { return s->stated; });
        }
    }
    if (wait && !threads.empty()) {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [s] { return s->done.load() == s->count && s->users == 0; });
        closed.pop_front();
        return s;
    }
    if (wait) CompileJobs(*s, helper);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (s->done.load() == s->count && s->users == 0) {
                closed.pop_front();
                return s;
            }
        }
        if (!wait) return nullptr;
        std::this_thread::yield();
    }
}

void DeferredTiming::Recycle(Slab* s)
{
    s->text.clear();
    s->out.clear();
    s->jobs.clear();
    s->events.clear();
    s->pieces.clear();
    s->lines.clear();
    s->draws = 0;
    s->count = 0;
    s->next.store(0);
    s->done.store(0);
    std::lock_guard<std::mutex> lock(mutex);
    s->stated = false;
    spare.push_back(s);
}

namespace {

// Hands what was written to the file so far to the disk and waits for it.
// False when that fails: the error is the file's, and a later sync of the
// same file need not report it again. A stream without a descriptor, or
// one that cannot be synced (a pipe, a device), has nothing to do here.
bool SyncWritten(FILE* file)
{
    if (std::fflush(file) != 0) return false;
    // A save's stream writes through a descriptor it keeps itself.
    int fd = CSafeFile::DescriptorOf(file);
    if (fd < 0) fd = fileno(file);
    if (fd < 0) return true;
    if (fdatasync(fd) == 0) return true;
    return errno == EINVAL || errno == EROFS || errno == EBADF;
}

}  // namespace

void DeferredTiming::FileThread(FILE* file)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (toWrite.empty()) {
            if (stop) return;
            fileWake.wait(lock);
            continue;
        }
        Slab* s = toWrite.front();
        toWrite.pop_front();
        writing = true;
        lock.unlock();
        bool ok = true;
        for (const DeferredPiece& p : s->pieces) {
            const char* b = (p.line ? s->lines.data() : s->out.data()) + p.off;
            if (ok && p.len > 0 && std::fwrite(b, 1, p.len, file) != p.len) ok = false;
        }
        // Only their number matters: nothing reads the values drawn.
        for (size_t i = 0; i < s->draws; ++i) (void)std::rand();
        Recycle(s);
        // What is written so far goes to the disk now, while the job goes
        // on, rather than all when the file is closed and synced: the save
        // then waits for the last part only. Skipped while another slab
        // waits (the next sync takes it along).
        bool idle;
        {
            std::lock_guard<std::mutex> g(mutex);
            idle = toWrite.empty();
        }
        if (ok && idle && !noSync.load()) ok = SyncWritten(file);
        if (!ok) writeFailed.store(true);
        lock.lock();
        writing = false;
        fileDone.notify_all();
    }
}

void DeferredTiming::Write(Slab* s, FILE* file)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!fileThread.joinable()) {
        try {
            fileThread = std::thread([this, file] { FileThread(file); });
        } catch (const std::system_error&) {
            // Written here instead.
            lock.unlock();
            for (const DeferredPiece& p : s->pieces) {
                const char* b = (p.line ? s->lines.data() : s->out.data()) + p.off;
                if (p.len > 0 && std::fwrite(b, 1, p.len, file) != p.len) writeFailed.store(true);
            }
            for (size_t i = 0; i < s->draws; ++i) (void)std::rand();
            Recycle(s);
            return;
        }
    }
    fileDone.wait(lock, [this] { return toWrite.size() < kMaxToWrite; });
    toWrite.push_back(s);
    fileWake.notify_one();
}

bool DeferredTiming::WaitWritten()
{
    std::unique_lock<std::mutex> lock(mutex);
    fileDone.wait(lock, [this] { return toWrite.empty() && !writing; });
    return !writeFailed.load();
}

void CompileCodeLines(CMotionProgam& mp, char* text, size_t len)
{
    GMCodeItem item;
    char* const end = text + len;
    for (char* p = text; p < end;) {
        char* const nl = static_cast<char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl) break;  // whole lines only
        *nl = '\0';
        if (!mp.CompileMoveLine(p, &item) && AnalysisGCode(p, &item) > 0) mp.CompileItem(&item);
        *nl = '\n';
        p = nl + 1;
    }
}

void CompileCodePieces(CMotionProgam& mp, char* text, size_t len)
{
    GMCodeItem item;
    char* piece = text;
    char* const end = text + len;
    while (piece < end) {
        char* const pieceEnd = piece + std::strlen(piece);
        // A piece normally holds one line; one holding several is compiled
        // line by line, each line on its own with its line feed as its end.
        for (char* p = piece; p < pieceEnd;) {
            char* nl = static_cast<char*>(std::memchr(p, '\n', size_t(pieceEnd - p)));
            char* lineEnd = nl ? nl + 1 : pieceEnd;
            if (nl) *nl = '\0';
            if (!mp.CompileMoveLine(p, &item) && AnalysisGCode(p, &item) > 0) mp.CompileItem(&item);
            if (nl) *nl = '\n';
            p = lineEnd;
        }
        piece = pieceEnd + 1;
    }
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
    const char* c = static_cast<const char*>(p);
    if (m_pDeferred) {
        m_pDeferred->open->out.Append(c, n);
        return;
    }
    WriteBuffered(c, n);
}

void CPrintJob::WriteBuffered(const char* c, size_t n)
{
    if (m_bOutBuffered) {
        if (m_OutBuf.size() + n > kOutputBlock) {
            FlushOutput();
            if (n >= kOutputBlock) {
                if (std::fwrite(c, 1, n, m_pFile) != n) m_bWriteFailed = true;
                return;
            }
        }
        m_OutBuf.insert(m_OutBuf.end(), c, c + n);
        return;
    }
    if (std::fwrite(c, 1, n, m_pFile) != n) m_bWriteFailed = true;
}

bool CPrintJob::FlushOutput()
{
    if (!m_OutBuf.empty()) {
        if (!m_pFile || std::fwrite(m_OutBuf.data(), 1, m_OutBuf.size(), m_pFile) != m_OutBuf.size())
            m_bWriteFailed = true;
        m_OutBuf.clear();
    }
    return !m_bWriteFailed;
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

void CPrintJob::WriteChunk(CodeBuffer& buf)
{
    const bool compact = m_bCompactG1 && m_nCompactDigits == 2;
    char* const text = buf.data() + buf.ReadPos();
    char* const end = buf.data() + buf.size();
    if (!compact && m_pDeferred) {
        // The pieces without their NULs, straight into the slab's bytes.
        SlabBytes& out = m_pDeferred->open->out;
        const size_t at = out.size();
        char* const start = out.Room(size_t(end - text));
        char* o = start;
        bool wholeLines = true;
        for (char* piece = text; piece < end;) {
            const size_t n = std::strlen(piece);
            std::memcpy(o, piece, n);
            o += n;
            if (n > 0 && piece[n - 1] != '\n') wholeLines = false;
            piece += n + 1;
        }
        out.Grow(size_t(o - start));
        m_pDeferred->chunkAt = at;
        m_pDeferred->chunkLines = wholeLines;
        return;
    }
    if (!compact) {
        // The pieces without their NULs.
        for (char* piece = text; piece < end;) {
            const size_t n = std::strlen(piece);
            WriteBytes(piece, n);
            piece += n + 1;
        }
        return;
    }
    for (char* piece = text; piece < end;) {
        char* const pieceEnd = piece + std::strlen(piece);
        for (char* p = piece; p < pieceEnd;) {
            char* nl = static_cast<char*>(std::memchr(p, '\n', size_t(pieceEnd - p)));
            char* lineEnd = nl ? nl + 1 : pieceEnd;
            double v[4];
            if (CompactableMove(p, lineEnd, v)) {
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
            p = lineEnd;
        }
        piece = pieceEnd + 1;
    }
    WriteCompactMoves();
}

void CPrintJob::DeferChunk(CodeBuffer& buf)
{
    DeferredTiming::Slab& d = *m_pDeferred->open;
    CMotionProgam& mp = *m_pProgramer;
    char* const text = buf.data() + buf.ReadPos();
    const size_t len = buf.size() - buf.ReadPos();
    DeferredTiming::Job job;
    if (m_pDeferred->chunkLines) {
        // Every piece is whole lines: the state and compile threads read the
        // slab's bytes, which hold the same lines.
        job.inOut = true;
        job.textOff = m_pDeferred->chunkAt;
        job.textLen = d.out.size() - m_pDeferred->chunkAt;
    } else {
        job.textOff = d.text.size();
        job.textLen = len;
        d.text.Append(text, len);
    }
    job.feedSet = m_bFeedSet;
    job.feed[0] = mp.m_dFeedSpeed;
    job.feed[1] = mp.m_dFeedAcc;
    job.feed[2] = mp.m_dFeedDec;
    m_bFeedSet = false;
    job.countOnly = mp.m_bCountOnly;
    for (int a = 0; a < 4; ++a) {
        job.jogSpeed[a] = mp.m_JogSpeed[a];
        job.jogAcc[a] = mp.m_JogAcc[a];
    }
    job.corner[0] = mp.m_fArcRadiusFactor;
    job.corner[1] = mp.m_fArcCornerFactor;
    job.corner[2] = mp.m_fCentripetalFactor;
    // The E and B words of the next chunks depend on these modes.
    mp.FollowModes(text, len);
    d.events.push_back({DeferredTiming::kChunk, int32_t(d.jobs.size()), -1, 0.0, 0});
    d.jobs.push_back(job);
    m_pDeferred->chunkPending = true;
    m_pDeferred->chunkLines = false;
    ++m_nDeferredChunks;
}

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
    // Nothing reads the words of counted commands.
    mp.m_bCountOnly = m_CmdBuffer.CountOnly();
    if (!path || path->m_nType <= 99) mp.SetCornerNormalSpeedParam();
    else if (path->m_nType == 200) mp.SetCornerSuperHighSpeedParam();
    else mp.SetCornerHighSpeedParam();

    if (m_pFile) WriteChunk(buf);
    if (m_pDeferred) {
        DeferChunk(buf);
        buf.Clear();
        return 0.0f;
    }
    CompileCodePieces(mp, buf.data() + buf.ReadPos(), buf.size() - buf.ReadPos());
    buf.Clear();

    mp.CompileMoveBlock();
    m_CmdBuffer.PushCmds(mp.m_CmdList.data(), mp.m_CmdList.size());
    for (int a = 0; a < AXIS_COUNT; ++a) m_MotionState[a] = mp.m_CurPos[a];
    return mp.m_fTotalTime;
}

void CPrintJob::DeferTimes(bool on)
{
    m_bFeedSet = false;
    if (on) {
        m_pRetired.reset();
        m_nCloseBytes = m_nDeferBytes;
        // The file thread writes the booked text after what is buffered.
        if (m_pFile) FlushOutput();
        m_pDeferred.reset(
            new DeferredTiming(m_nCompileThreads, m_nDeferBytes, m_pFile != nullptr, *m_pProgramer, m_MotionState));
        return;
    }
    if (m_pDeferred && !m_pDeferred->WaitWritten()) m_bWriteFailed = true;
    if (m_pDeferred && m_pDeferred->closed.empty() && m_pDeferred->open->jobs.empty())
        m_pDeferred->FinalState(*m_pProgramer, m_MotionState);
    if (!m_pFile) {
        m_pDeferred.reset();
        return;
    }
    // Writing a file: its threads end on their own while the file is
    // finished; they are joined, and the slabs freed, when the job's
    // workers are released.
    if (m_pDeferred) m_pDeferred->Retire();
    m_pRetired = std::move(m_pDeferred);
}

void CPrintJob::ReleaseWorkers()
{
    m_pRetired.reset();
    m_GroupWriters.clear();
    m_GroupCaptures.clear();
    m_pApartState.reset();
    std::vector<char>().swap(m_OutBuf);
}

void CPrintJob::SetPathFeed(float speed, float acc)
{
    CMotionProgam& mp = *m_pProgramer;
    mp.m_dFeedSpeed = speed;
    mp.m_dFeedAcc = acc;
    mp.m_dFeedDec = acc;
    m_bFeedSet = true;
}

void CPrintJob::DeferPathTime(int pathType)
{
    DeferredTiming& d = *m_pDeferred;
    const int64_t job = d.chunkPending ? int64_t(d.open->jobs.size()) - 1 : -1;
    d.open->events.push_back({DeferredTiming::kPath, pathType, job, 0.0, 0});
    d.chunkPending = false;
}

void CPrintJob::DeferProgressLines()
{
    DeferredTiming::Slab& s = *m_pDeferred->open;
    s.events.push_back({DeferredTiming::kProgress, 0, -1, 0.0, s.out.size()});
}

void CPrintJob::DeferGroupBegin(int layerIndex)
{
    m_pDeferred->open->events.push_back({DeferredTiming::kGroupBegin, layerIndex, -1, 0.0, 0});
}

void CPrintJob::DeferGroupEnd(int layerIndex, double planned)
{
    DeferredTiming& d = *m_pDeferred;
    d.open->events.push_back({DeferredTiming::kGroupEnd, layerIndex, -1, planned, 0});
    if (!d.capture) CloseFullSlab();
}

void CPrintJob::CloseFullSlab(size_t atLeast)
{
    DeferredTiming& d = *m_pDeferred;
    // A slab is closed at the first layer-group boundary past the size.
    if (d.open->text.size() + d.open->out.size() < std::max<size_t>(atLeast, 1)) return;
    d.Close();
    // Slabs already compiled are booked and written; too many waiting ones
    // are finished here.
    while (DeferredTiming::Slab* s = d.TakeFinished(false)) BookSlab(*s);
    while (d.closed.size() >= DeferredTiming::kMaxClosed) {
        if (DeferredTiming::Slab* s = d.TakeFinished(true)) BookSlab(*s);
    }
}

void CPrintJob::TakeCapture(GroupCapture& c)
{
    // The group's chunks and events go after the open slab's, their places
    // moved by what the slab holds already.
    DeferredTiming& d = *m_pDeferred;
    DeferredSlab& o = *d.open;
    const DeferredSlab& s = c.slab;
    const size_t outAt = o.out.size(), textAt = o.text.size();
    const size_t jobAt = o.jobs.size();
    if (!s.out.empty()) o.out.Append(s.out.data(), s.out.size());
    if (!s.text.empty()) o.text.Append(s.text.data(), s.text.size());
    // Only what the group's writer set: the rest comes from the state and
    // compile threads (a job's start state alone is three times the size).
    for (const DeferredJob& job : s.jobs) {
        DeferredJob& j = o.jobs.emplace_back();
        std::memcpy(static_cast<void*>(&j), &job, kDeferredJobSet);
        j.textOff += job.inOut ? outAt : textAt;
    }
    for (DeferredEvent e : s.events) {
        switch (e.kind) {
        case DeferredEvent::kChunk: e.value += int32_t(jobAt); break;
        case DeferredEvent::kPath:
            if (e.job >= 0) e.job += int64_t(jobAt);
            break;
        case DeferredEvent::kProgress: e.pos += outAt; break;
        default: break;
        }
        o.events.push_back(e);
    }
    m_nDeferredChunks += c.chunks;
    d.chunkPending = c.endChunkPending;
    d.chunkLines = false;
    m_bFeedSet = c.endFeedSet;

    // The single ordered pass over what depends on the groups before: the
    // material booked path by path, the running E and B.
    for (const auto& u : c.usage) m_JobInfo.MatUsage[size_t(u.first)] += u.second;
    size_t reset = 0;
    for (size_t i = 0; i < c.eAmounts.size(); ++i) {
        for (; reset < c.eResets.size() && c.eResets[reset] == i; ++reset) m_fCurE = m_fCurB = 0.0;
        m_fCurE += c.eAmounts[i];
    }
    if (reset < c.eResets.size()) m_fCurE = m_fCurB = 0.0;

    for (int a = 0; a < 3; ++a) m_HeadPos[a] = c.endHead[a];
    m_fLayerHeight = c.endLayerHeight;
    m_nLayerID = c.endLayerID;
    m_bFirstPathOfLayer = c.endFirstPath;
    m_pCurPath = nullptr;
    CloseFullSlab();
}

void CPrintJob::ResolveDeferred()
{
    if (!m_pDeferred) return;
    DeferredTiming& d = *m_pDeferred;
    // What follows is the job's last part: the file's closing sync writes
    // it out.
    d.noSync.store(true);
    if (!d.open->events.empty() || !d.open->out.empty()) d.Close();
    while (DeferredTiming::Slab* s = d.TakeFinished(true)) BookSlab(*s);
    if (!d.WaitWritten()) m_bWriteFailed = true;
    if (d.failed.load()) m_bWriteFailed = true;
}

void CPrintJob::BookSlab(DeferredTiming::Slab& s)
{
    // The times booked in the order the sequential writer books them, the
    // progress lines filled in; the file thread writes the text out and
    // makes the chunks' random draws (values nobody reads: only their
    // number counts, and every draw is made before the job ends).
    DeferredTiming& d = *m_pDeferred;
    size_t written = 0;
    char line[96];
    for (const DeferredTiming::Event& e : s.events) {
        switch (e.kind) {
        case DeferredTiming::kChunk: {
            const DeferredTiming::Job& job = s.jobs[size_t(e.value)];
            m_JobInfo.dPrintTime += job.time;
            m_CmdBuffer.PushCmds(nullptr, job.cmds);
            s.draws += job.draws;
            break;
        }
        case DeferredTiming::kPath: {
            const float t = e.job >= 0 ? s.jobs[size_t(e.job)].time : 0.0f;
            m_PathTypeTime[e.value] += t;
            m_TimeRecord.dGroupTime += t;
            break;
        }
        case DeferredTiming::kProgress: {
            const size_t n = ProgressLines(line, sizeof line);
            if (m_pFile) {
                s.pieces.push_back({false, written, e.pos - written});
                written = e.pos;
                s.pieces.push_back({true, s.lines.size(), n});
                s.lines.Append(line, n);
            }
            // What compiling these lines pushes: one variable command each
            // (made, for the random words they draw, and counted).
            const size_t cmds = m_nGCodeStyle == 0 ? 2 : 1;
            for (size_t i = 0; i < cmds; ++i) (void)MakeProgCmd(SETVARCOMMAND);
            m_CmdBuffer.PushCmds(nullptr, cmds);
            break;
        }
        case DeferredTiming::kGroupBegin:
            d.groupStart = m_JobInfo.dPrintTime;
            break;
        case DeferredTiming::kGroupEnd:
            m_TimeRecord.dFinishedTime += e.planned;
            m_TimeRecord.dGroupTime = 0.0;
            m_LayerTimeMap[e.value] += double(m_JobInfo.dPrintTime) - d.groupStart;
            if (m_bKeepGroupTimes) m_GroupTimes.push_back(double(m_JobInfo.dPrintTime) - d.groupStart);
            break;
        }
    }
    if (m_pFile) {
        s.pieces.push_back({false, written, s.out.size() - written});
        d.Write(&s, m_pFile);
        return;
    }
    for (size_t i = 0; i < s.draws; ++i) (void)std::rand();
    d.Recycle(&s);
}
