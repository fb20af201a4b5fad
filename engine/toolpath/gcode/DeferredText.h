// The job writer's text made ahead of its times: the compile jobs, the
// events the writer books from their times, and the slabs that carry them
// to the state and compile threads. Private to the job writer's sources.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "mesh/cmesh_file.h"
#include "toolpath/motion/MotionProgram.h"
#include "toolpath/PrintTask.h"

class CPrintJob;

// While CreatePrintJob makes the text ahead of the machine times, each flush
// of the code buffer becomes a compile job: its text and what the writer
// set on the compiler before it (feeds of a path, jog limits, corner
// factors). The writing thread itself only follows the E and B modes its
// words depend on. A state thread goes through the jobs in order and gives
// each the compiler state it starts from, following the state by compiling
// every chunk with the planner off (positions, modes and feeds only depend
// on the lines). The events keep, in order, everything the sequential
// writer books from the times, and where the progress lines go.
//
// Jobs and events gather in a slab; a full slab (closed at a layer-group
// boundary) goes to the state thread and then to the compile threads, which
// work through the closed slabs while the text goes on. Slabs are booked
// and written in order once compiled, and their memory is used again.
struct DeferredJob {
    // What the state and compile threads find is left as it is (they set
    // it): a job made in a slab's memory that other threads wrote last does
    // not write it twice.
    DeferredJob() {}

    size_t textOff = 0;
    size_t textLen = 0;
    bool inOut = false;  // the text is the lines of out at textOff, else pieces of text
    // What ConvertPushCodeToCmd sets on the compiler before the chunk.
    bool feedSet = false;  // a path's feed, acceleration and deceleration
    bool countOnly = false;
    float feed[3] = {0, 0, 0};
    float jogSpeed[4] = {0, 0, 0, 0};
    float jogAcc[4] = {0, 0, 0, 0};
    float corner[3] = {0, 0, 0};  // arc radius, arc corner and centripetal factors
    // From here on: what the state and compile threads find (a job taken
    // from a group's capture into a slab leaves it behind).
    MotionSnapshot start;  // set by the state thread
    // Set by the compile thread (0 when the job was not compiled).
    float time;
    size_t cmds;
    size_t draws;  // std::rand() draws its commands left out
};
// The part of a job its writer sets.
constexpr size_t kDeferredJobSet = offsetof(DeferredJob, start);
static_assert(std::is_trivially_copyable<DeferredJob>::value && std::is_standard_layout<DeferredJob>::value,
              "jobs are taken over by their bytes");

struct DeferredEvent {
    enum Kind : uint8_t { kChunk, kPath, kProgress, kGroupBegin, kGroupEnd };
    Kind kind;
    int32_t value;   // job (chunk), path type (path), layer index (groups)
    int64_t job;     // path: its chunk, -1 for none
    double planned;  // group end
    size_t pos;      // progress lines: where they go in out
};

// Bytes of a slab: memory of its own on whole huge pages where the system
// offers them (each slab's bytes are written once and read once, so 4 KB
// page faults would cost more than the copying), grown by doubling.
class SlabBytes {
public:
    SlabBytes() = default;
    ~SlabBytes() { ScratchFree(m_Data, m_Mapped); }
    SlabBytes(const SlabBytes&) = delete;
    SlabBytes& operator=(const SlabBytes&) = delete;

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    char* data() { return m_Data; }
    const char* data() const { return m_Data; }
    void clear() { m_Size = 0; }
    void reserve(size_t n)
    {
        if (n <= m_Cap) return;
        size_t mapped = 0;
        char* p = static_cast<char*>(ScratchAlloc(n, mapped));
        if (m_Size) std::memcpy(p, m_Data, m_Size);
        ScratchFree(m_Data, m_Mapped);
        m_Data = p;
        m_Mapped = mapped;
        m_Cap = n;
    }
    // Room for n more bytes at the end; commit them with Grow.
    char* Room(size_t n)
    {
        if (m_Size + n > m_Cap) reserve(std::max(m_Size + n, m_Cap * 2));
        return m_Data + m_Size;
    }
    void Grow(size_t n) { m_Size += n; }
    void Append(const char* p, size_t n)
    {
        std::memcpy(Room(n), p, n);
        m_Size += n;
    }

private:
    char* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Cap = 0;
    size_t m_Mapped = 0;
};

// A stretch of a booked slab's file bytes: of out, or of its progress lines.
struct DeferredPiece {
    bool line;
    size_t off;
    size_t len;
};

struct DeferredSlab {
    SlabBytes text;  // chunks that are not whole lines: NUL-separated pieces
    SlabBytes out;   // the file's bytes, progress lines left out
    std::vector<DeferredJob> jobs;
    std::vector<DeferredEvent> events;
    // Once booked: the file's bytes in order, the progress lines filled in,
    // and the random draws its chunks' commands leave to make.
    std::vector<DeferredPiece> pieces;
    SlabBytes lines;
    size_t draws = 0;
    size_t count = 0;             // jobs, once closed
    std::atomic<size_t> next{0};  // next job to compile
    std::atomic<size_t> done{0};  // jobs compiled
    int users = 0;                // compile threads inside (under the mutex)
    bool stated = false;          // every job has its start (under the mutex)
};

struct DeferredTiming {
    using Job = DeferredJob;
    using Event = DeferredEvent;
    using Slab = DeferredSlab;
    static constexpr DeferredEvent::Kind kChunk = DeferredEvent::kChunk;
    static constexpr DeferredEvent::Kind kPath = DeferredEvent::kPath;
    static constexpr DeferredEvent::Kind kProgress = DeferredEvent::kProgress;
    static constexpr DeferredEvent::Kind kGroupBegin = DeferredEvent::kGroupBegin;
    static constexpr DeferredEvent::Kind kGroupEnd = DeferredEvent::kGroupEnd;

    // At most this many closed slabs wait for their times.
    static constexpr size_t kMaxClosed = 4;
    // At most this many booked slabs wait for the file thread.
    static constexpr size_t kMaxToWrite = 2;

    // The state thread starts from the compiler state and the position of
    // the writer. A slab's room is made at once for the file's bytes when
    // there is a file, else for the chunks' pieces (a dry run has only
    // those).
    DeferredTiming(int threads, size_t slabBytes, bool toFile, const CMotionProgam& writer, const float* motionState);
    // Capture only: the chunks and events of a writer making the text of
    // some layer groups apart from the job go into *into, which is never
    // closed; no threads.
    explicit DeferredTiming(DeferredSlab* into);
    ~DeferredTiming();
    // Gives the jobs of closed slabs, in order, their start states.
    void StateThread();
    // Follows the state through one job and records where it starts.
    void StateJob(Slab& s, Job& job);
    // Compiles jobs of closed slabs until told to stop.
    void CompileThread();
    // Compiles jobs of slab s on this thread until none is left.
    void CompileJobs(Slab& s, CMotionProgam& mp);
    // Hands the open slab to the compile threads and opens another.
    void Close();
    // The oldest closed slab once all its jobs are compiled (waiting for
    // them when wait is set, and helping only when no compile thread could
    // be started); null when none is closed, or when it is not finished and
    // wait is not set.
    Slab* TakeFinished(bool wait);
    // Makes a slab's memory free for another (taking the lock).
    void Recycle(Slab* s);
    Slab* NewSlab();
    // Hands a booked slab to the file thread (started on the first), which
    // writes its pieces to file, makes its draws and recycles it; waits
    // while too many are queued.
    void Write(Slab* s, FILE* file);
    // Waits until every slab handed over is written; false when a write
    // failed.
    bool WaitWritten();
    void FileThread(FILE* file);
    // Once every slab is taken: the compiler state and position after the
    // last chunk.
    void FinalState(CMotionProgam& writer, float* motionState);
    // Once every slab is written: the threads are told to end (they are
    // joined when this is destroyed).
    void Retire();

    const size_t slabBytes;  // a slab is closed at the first group end past this size
    const bool capture = false;
    const bool toFile = true;

    Slab* open = nullptr;
    size_t chunkAt = 0;       // where the last chunk's bytes begin in open->out
    bool chunkLines = false;  // the last chunk's pieces are all whole lines
    bool chunkPending = false;  // a chunk was flushed since the last path mark
    double groupStart = 0.0;    // the job's print time when the open group began
    std::atomic<bool> failed{false};

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Slab*> closed;
    std::deque<Slab*> toState;  // closed slabs the state thread has not done
    std::vector<std::unique_ptr<Slab>> slabs;  // every slab made
    std::vector<Slab*> spare;  // under the mutex
    bool stop = false;
    std::deque<Slab*> toWrite;  // booked slabs for the file thread
    bool writing = false;       // the file thread holds a slab
    std::atomic<bool> writeFailed{false};
    // Set once the job's end is being written: the file thread no longer
    // syncs what it wrote (the file's closing sync takes the rest).
    std::atomic<bool> noSync{false};
    std::condition_variable fileWake;  // the file thread: a slab, or the end
    std::condition_variable fileDone;  // a slab written
    std::thread fileThread;
    std::vector<std::thread> threads;
    std::thread stateThread;
    CMotionProgam helper;  // this thread's compiler when it helps
    CMotionProgam follower;  // the state thread's compiler
    float position[AXIS_COUNT];  // the state thread's copy of the job's motion state
};

// What a writer of its own makes of one layer group (see
// CPrintJob::WriteGroupsApart): its chunks and events, the material booked
// per path and the E amounts in the order the job's writer books them, and
// the writer's state after the group.
struct GroupCapture {
    std::vector<CScanLayer*> layers;
    // Writer state at the start of the group, from the job.
    float startHead[3] = {0, 0, 0};
    float startLayerHeight = 0.0f;
    int32_t startLayerID = 0;
    bool startFirstPath = false;
    float predictedHead[3] = {0, 0, 0};  // where the job expects the group to leave the head

    DeferredSlab slab;
    std::vector<std::pair<int32_t, float>> usage;  // material, amount
    std::vector<double> eAmounts;                  // E amounts in order
    std::vector<size_t> eResets;                   // a script reset E and B before eAmounts[i]
    size_t chunks = 0;
    // State after the group.
    float endHead[3] = {0, 0, 0};
    float endLayerHeight = 0.0f;
    int32_t endLayerID = 0;
    bool endFirstPath = false;
    bool endFeedSet = false;
    bool endChunkPending = false;
    bool endAbsolute[AXIS_COUNT] = {};
    bool modesChanged = false;  // the group's text changed the axis modes
    bool lost = false;          // made wrongly (an absolute E word) or failed: the job writes it itself

    void Reset()
    {
        layers.clear();
        slab.text.clear();
        slab.out.clear();
        slab.jobs.clear();
        slab.events.clear();
        usage.clear();
        eAmounts.clear();
        eResets.clear();
        chunks = 0;
        modesChanged = lost = false;
    }
};
