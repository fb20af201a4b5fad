// The layer groups of a job: written one after the other on the job's own
// thread, or made on several threads while the text is made ahead of its
// times.
//
// A group's text depends on the groups before it only through where they
// leave the head, the layer height and number of the previous head, the
// axis modes and (in absolute E words) the running E. Where the head ends
// after a layer does not depend on where it started, so a cheap pass in
// order gives each group its start; writers of their own make the groups'
// text, each into a capture of its own, while the job takes the captures
// made before in order: their chunks go into the open slab, the
// material and the E amounts are booked one by one as the job would have
// booked them. A group whose text would need the running E (an absolute E
// word), or that leaves the head or the modes other than expected, is
// written by the job itself, and so is everything after it.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "toolpath/gcode/DeferredText.h"
#include "toolpath/gcode/GCode.h"
#include "base/orvassert.h"

namespace {

// At most this many groups per thread are in flight between the writers
// and the job.
constexpr size_t kGroupsPerThread = 4;

// Where writing a layer's paths leaves the head, as GenNCCodeofPath moves
// it: x and y at the start of every path of two or more points and at each
// of its points that is written, z at each point that is written (points
// that repeat the last written one are not). It does not depend on where
// the head was before.
struct HeadAfter {
    bool xy = false;
    bool z = false;
    float pos[3] = {0.0f, 0.0f, 0.0f};
};

HeadAfter LayerHeadAfter(const TaskJobInfo& info, const CScanLayer& layer)
{
    HeadAfter h;
    for (const CScanPath* path : layer.m_PathList) {
        if (!path || path->m_vecList.size() < 2) continue;
        // The nozzle offset the writer adds to the path's points.
        int nozzle = MixRatio2Extruder(path->m_nExtruder);
        if (nozzle < 0 || nozzle >= int(info.NozzleOffset.size())) nozzle = 0;
        const bool shift = nozzle < int(info.NozzleOffset.size());
        const CScanVector off = shift ? info.NozzleOffset[size_t(nozzle)] : CScanVector();
        auto at = [&](const CScanVector& v) {
            CScanVector t = v;
            if (shift) {
                t.x += off.x;
                t.y += off.y;
                t.z += off.z;
            }
            return t;
        };
        const CScanVector p0 = at(path->m_vecList[0]);
        h.xy = true;
        h.pos[0] = p0.x;
        h.pos[1] = p0.y;
        double lx = p0.x, ly = p0.y, lz = p0.z, le = p0.extrude;
        for (size_t i = 1; i < path->m_vecList.size(); ++i) {
            const CScanVector p = at(path->m_vecList[i]);
            const double dx = p.x - lx, dy = p.y - ly, dz = p.z - lz, de = p.extrude - le;
            if (dx * dx + dy * dy + dz * dz + de * de < 0.0001) continue;
            lx = p.x;
            ly = p.y;
            lz = p.z;
            le = p.extrude;
            h.pos[0] = p.x;
            h.pos[1] = p.y;
            h.pos[2] = p.z;
            h.z = true;
        }
    }
    return h;
}

void MoveHead(float head[3], const HeadAfter& h)
{
    if (h.xy) {
        head[0] = h.pos[0];
        head[1] = h.pos[1];
    }
    if (h.z) head[2] = h.pos[2];
}

}  // namespace

void CPrintJob::WriteLayerGroups(CScanModel* merged, double sx, double sy, double sz)
{
    // Groups of layers at one height. Each group is written, then its
    // layers (the merged copies) are deleted, so that only the paths of the
    // groups being written are held.
    auto& list = merged->m_LayerList;
    std::vector<std::vector<CScanLayer*>> groups;
    double groupHeight = -100000.0;
    for (CScanLayer* layer : list) {
        if (double(layer->m_dHeight) - groupHeight > 0.01) {
            groups.emplace_back();
            groupHeight = layer->m_dHeight;
        } else if (groups.empty()) {
            groups.emplace_back();
        }
        groups.back().push_back(layer);
    }

    WriteGroups(groups, &list, sx, sy, sz);
}

void CPrintJob::GenNCCodeofGroups(std::vector<std::vector<CScanLayer*>>& groups)
{
    WriteGroups(groups, nullptr, 1.0, 1.0, 1.0);
}

void CPrintJob::WriteGroups(std::vector<std::vector<CScanLayer*>>& groups, std::list<CScanLayer*>* owned,
                            double sx, double sy, double sz)
{
    auto pathsOf = [this, sx, sy, sz](CScanLayer* l) {
        auto src = m_PathSource.find(l);
        if (src == m_PathSource.end()) return;
        float m[9];
        ScaleCorrectMatrix(m_pPrinterInfo, sx, sy, sz, src->second->m_dHeight, m);
        l->AddPathsOf(src->second, m);
        m_PathSource.erase(src);
    };

    m_nGroupsApart = 0;
    bool apart = m_bGroupsApart && TimesDeferred() && m_nNozzle == 1 && !m_bBrannow && m_nCompileThreads > 1;
    for (const std::vector<CScanLayer*>& group : groups)
        for (const CScanLayer* l : group)
            if (l->m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) apart = false;

    for (size_t g = 0; g < groups.size();) {
        const CMotionProgam& mp = *m_pProgramer;
        if (apart && !mp.m_bAbsolute[AXIS_E] && !mp.m_bAbsolute[AXIS_B] && !m_bFeedSet &&
            m_strCodeBuffer.empty()) {
            // Every group from here on is made apart for as long as the
            // writers' text holds; the job writes the rest itself.
            g = WriteGroupsApart(groups, g, groups.size(), owned, sx, sy, sz);
            apart = false;
            continue;
        }
        std::vector<CScanLayer*>& group = groups[g++];
        for (CScanLayer* l : group) pathsOf(l);
        GenNCCodeofLayers(group);
        if (!owned) continue;
        for (CScanLayer* l : group) {
            if (l->m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) l->ReleaseTempPath();
            ORV_ASSERT(!owned->empty() && owned->front() == l);
            owned->pop_front();
            delete l;
        }
    }
}

namespace {

// A group in flight between the writers and the job.
struct ApartSlot {
    std::vector<HeadAfter> after;  // where each of its layers leaves the head
    size_t points = 0;             // points of its path copies
    bool copied = false;           // its paths copied, after known
    bool made = false;             // its text made
};

// A piece of work of the groups' pipeline.
struct ApartTask {
    enum Kind { kCopy, kMake, kFree } kind = kCopy;
    size_t k = 0;                     // the group (copy, make)
    std::vector<CScanLayer*> layers;  // taken layers to delete (free)
};

}  // namespace

size_t CPrintJob::WriteGroupsApart(std::vector<std::vector<CScanLayer*>>& groups, size_t from, size_t to,
                                   std::list<CScanLayer*>* owned, double sx, double sy, double sz)
{
    // The groups go through a pipeline: the writers' threads copy a group's
    // paths and find where each of its layers leaves the head; this thread
    // gives the groups, in order, the state they start from; the writers
    // make their text; this thread takes them in order. The writers run
    // ahead of the taking by a bounded number of groups and points, and
    // free the layers of the groups taken.
    const size_t n = to - from;
    if (n == 0) return from;
    const int threads = std::max(m_nCompileThreads, 1);
    const size_t ring = kGroupsPerThread * size_t(threads);

    // The path sources are looked up here: only this thread reads or
    // changes the map.
    std::vector<std::vector<const CScanLayer*>> sources(n);
    for (size_t k = 0; k < n; ++k) {
        for (CScanLayer* l : groups[from + k]) {
            auto src = m_PathSource.find(l);
            sources[k].push_back(src == m_PathSource.end() ? nullptr : src->second);
        }
    }
    auto groupPoints = [&](size_t k) {
        size_t p = 0;
        const std::vector<CScanLayer*>& group = groups[from + k];
        for (size_t j = 0; j < group.size(); ++j)
            for (const CScanPath* path : sources[k][j] ? sources[k][j]->m_PathList : group[j]->m_PathList)
                p += path ? path->m_vecList.size() : 0;
        return p;
    };

    // The writers read the job's writing state from a copy that stays as
    // it is while this thread takes groups.
    if (!m_pApartState) m_pApartState.reset(new CPrintJob);
    m_pApartState->CopyWritingState(*this);
    const CPrintJob& state = *m_pApartState;
    const bool firstPath = m_bFirstPathOfLayer;
    while (m_GroupCaptures.size() < ring) m_GroupCaptures.emplace_back(new GroupCapture);
    while (m_GroupWriters.size() < size_t(threads)) m_GroupWriters.emplace_back(new CPrintJob);
    std::vector<ApartSlot> slots(ring);

    std::mutex mutex;
    std::condition_variable wake;   // the writers: work to do, or the end
    std::condition_variable ready;  // this thread: a group copied or made, a task done
    // Groups (from `from`): [0, nextCopy) copied or being copied,
    // [0, predicted) given their start, [0, nextMake) made or being made,
    // [0, taken) taken by the job.
    size_t nextCopy = 0, predicted = 0, nextMake = 0, taken = 0;
    size_t points = 0;  // of the groups copied and not taken
    size_t busy = 0;    // tasks running
    bool stop = false;
    std::vector<std::vector<CScanLayer*>> toFree;
    std::exception_ptr error;

    // Under the lock: the next task, the group the job waits for first.
    auto claim = [&](ApartTask& t) {
        if (!stop && nextMake < predicted) {
            t.kind = ApartTask::kMake;
            t.k = nextMake++;
        } else if (!stop && nextCopy < n && nextCopy - taken < ring &&
                   (nextCopy == taken || points < m_nApartPoints)) {
            t.kind = ApartTask::kCopy;
            t.k = nextCopy++;
            ApartSlot& s = slots[t.k % ring];
            s.points = groupPoints(t.k);
            points += s.points;
        } else if (!toFree.empty()) {
            t.kind = ApartTask::kFree;
            t.layers.swap(toFree.back());
            toFree.pop_back();
        } else {
            return false;
        }
        ++busy;
        return true;
    };
    // Without the lock.
    auto run = [&](ApartTask& t, size_t worker) {
        switch (t.kind) {
        case ApartTask::kCopy: {
            GroupCapture& c = *m_GroupCaptures[t.k % ring];
            ApartSlot& s = slots[t.k % ring];
            std::vector<CScanLayer*>& group = groups[from + t.k];
            c.Reset();
            c.layers = group;
            s.after.resize(group.size());
            for (size_t j = 0; j < group.size(); ++j) {
                if (const CScanLayer* src = sources[t.k][j]) {
                    float m[9];
                    ScaleCorrectMatrix(state.m_pPrinterInfo, sx, sy, sz, src->m_dHeight, m);
                    group[j]->AddPathsOf(src, m);
                }
                s.after[j] = LayerHeadAfter(state.m_JobInfo, *group[j]);
            }
            break;
        }
        case ApartTask::kMake:
            m_GroupWriters[worker]->MakeGroupApart(state, *m_GroupCaptures[t.k % ring]);
            break;
        case ApartTask::kFree:
            for (CScanLayer* l : t.layers) delete l;
            break;
        }
    };
    // Under the lock, once run.
    auto finish = [&](const ApartTask& t, bool ok) {
        if (ok && t.kind == ApartTask::kCopy) slots[t.k % ring].copied = true;
        if (ok && t.kind == ApartTask::kMake) slots[t.k % ring].made = true;
        --busy;
        ready.notify_one();
    };
    auto work = [&](std::unique_lock<std::mutex>& lock, ApartTask& t, size_t worker) {
        lock.unlock();
        bool ok = true;
        try {
            run(t, worker);
        } catch (...) {
            ok = false;
            lock.lock();
            if (!error) error = std::current_exception();
            stop = true;
            wake.notify_all();
            lock.unlock();
        }
        lock.lock();
        finish(t, ok);
    };

    std::vector<std::thread> pool;
    for (size_t w = 1; w < size_t(threads) && w < n + 1; ++w) {
        try {
            pool.emplace_back([&, w] {
                std::unique_lock<std::mutex> lock(mutex);
                for (;;) {
                    ApartTask t;
                    if (claim(t)) {
                        work(lock, t, w);
                        continue;
                    }
                    if (stop) return;
                    wake.wait(lock);
                }
            });
        } catch (const std::system_error&) {
            break;  // the others do the work
        }
    }

    // In order: where each group starts. A group of several layers takes
    // them nearest first, as GenNCCodeofLayers_NoOpt does.
    float head[3] = {m_HeadPos[0], m_HeadPos[1], m_HeadPos[2]};
    float layerHeight = m_fLayerHeight;
    int32_t layerID = m_nLayerID;
    std::vector<char> picked;
    auto predict = [&](size_t k) {
        GroupCapture& c = *m_GroupCaptures[k % ring];
        const ApartSlot& s = slots[k % ring];
        std::vector<CScanLayer*>& group = groups[from + k];
        for (CScanLayer* l : group) m_PathSource.erase(l);
        std::memcpy(c.startHead, head, sizeof head);
        c.startLayerHeight = layerHeight;
        c.startLayerID = layerID;
        c.startFirstPath = firstPath;
        picked.assign(group.size(), 0);
        for (size_t left = group.size(); left > 0; --left) {
            size_t pick = group.size(), firstLeft = group.size();
            double best = 1e30;
            for (size_t j = 0; j < group.size(); ++j) {
                if (picked[j]) continue;
                if (firstLeft == group.size()) firstLeft = j;
                CScanVector v;
                if (!group[j]->GetHeadVector(&v)) v = group[j]->m_HeadPoint;
                const double dx = double(v.x) - head[0];
                const double dy = double(v.y) - head[1];
                const double d = dx * dx + dy * dy;
                if (d < best) {
                    best = d;
                    pick = j;
                }
            }
            if (pick == group.size()) pick = firstLeft;
            picked[pick] = 1;
            MoveHead(head, s.after[pick]);
        }
        std::memcpy(c.predictedHead, head, sizeof head);
        layerHeight = group.front()->m_dHeight;
        layerID = group.front()->LayerIndex();
    };
    // Takes group k; false when the groups after it cannot follow it: it
    // left the head, the modes or the layer otherwise than they expect.
    auto take = [&](size_t k) {
        GroupCapture& c = *m_GroupCaptures[k % ring];
        TakeCapture(c);
        std::memcpy(m_pProgramer->m_bAbsolute, c.endAbsolute, sizeof c.endAbsolute);
        const std::vector<CScanLayer*>& group = groups[from + k];
        if (owned) {
            for (CScanLayer* l : group) {
                ORV_ASSERT(!owned->empty() && owned->front() == l);
                owned->pop_front();
            }
        }
        ++m_nGroupsApart;
        return !c.modesChanged && std::memcmp(c.endHead, c.predictedHead, sizeof c.endHead) == 0 &&
               !c.endFeedSet && c.endFirstPath == firstPath && c.endLayerHeight == float(group.front()->m_dHeight) &&
               c.endLayerID == group.front()->LayerIndex();
    };

    {
        std::unique_lock<std::mutex> lock(mutex);
        m_nCloseBytes = m_nDeferBytes;
        size_t bytesTaken = 0;  // text of the groups taken
        while (taken < n && !error) {
            if (predicted < nextCopy && slots[predicted % ring].copied) {
                const size_t k = predicted;
                lock.unlock();
                predict(k);
                lock.lock();
                ++predicted;
                wake.notify_all();
                continue;
            }
            ApartSlot& s = slots[taken % ring];
            if (s.made) {
                if (m_GroupCaptures[taken % ring]->lost) break;  // the job writes it itself
                lock.unlock();
                const DeferredSlab& made = m_GroupCaptures[taken % ring]->slab;
                bytesTaken += made.out.size() + made.text.size();
                const bool follow = take(taken);
                lock.lock();
                s.copied = s.made = false;
                points -= s.points;
                if (owned) toFree.push_back(groups[from + taken]);
                ++taken;
                // Towards the end of a file's groups slabs are closed smaller
                // (about half the text the groups left will make, at the
                // rate so far): the job's end then leaves less to compile
                // after its last group. (A dry run is timed in blocks of
                // groups; its slabs keep their size.)
                if (m_pFile) {
                    const size_t least = std::max<size_t>(m_nDeferBytes / 8, 1);
                    m_nCloseBytes = std::min(m_nDeferBytes, std::max(bytesTaken / taken * (n - taken) / 2, least));
                }
                wake.notify_all();
                if (!follow) break;
                continue;
            }
            // Nothing to do in order yet: this thread helps the writers.
            ApartTask t;
            if (claim(t)) {
                work(lock, t, 0);
                continue;
            }
            ready.wait(lock);
        }
        stop = true;
        wake.notify_all();
        // The writers finish what they hold; the layers of taken groups are
        // freed by them, or here when no writer thread could be started.
        ready.wait(lock, [&] { return busy == 0; });
    }
    // Groups the job writes itself fill slabs of the whole size again.
    if (taken < n) m_nCloseBytes = m_nDeferBytes;
    for (std::thread& t : pool) t.join();
    for (std::vector<CScanLayer*>& layers : toFree)
        for (CScanLayer* l : layers) delete l;
    // Groups copied but not given a start: their paths are in place.
    for (size_t k = predicted; k < nextCopy; ++k)
        for (CScanLayer* l : groups[from + k]) m_PathSource.erase(l);
    if (error) std::rethrow_exception(error);
    return from + taken;
}

void CPrintJob::CopyWritingState(const CPrintJob& job)
{
    m_JobInfo = job.m_JobInfo;
    m_nGCodeStyle = job.m_nGCodeStyle;
    m_pPrinterInfo = job.m_pPrinterInfo;
    m_pFile = job.m_pFile;  // never written to: the text goes into the capture
    m_TaskList = job.m_TaskList;
    m_nNozzle = job.m_nNozzle;
    m_bBrannow = job.m_bBrannow;
    m_bCompactG1 = job.m_bCompactG1;
    std::memcpy(m_fMaxSpeed, job.m_fMaxSpeed, sizeof m_fMaxSpeed);
    std::memcpy(m_fMaxAcc, job.m_fMaxAcc, sizeof m_fMaxAcc);
    m_fEScale = job.m_fEScale;
    m_fFeedUnit = job.m_fFeedUnit;
    m_TimeRecord = job.m_TimeRecord;
    m_fRemainTime = job.m_fRemainTime;
    m_fDonePercent = job.m_fDonePercent;
    m_nCompileThreads = 1;
    CMotionProgam& mp = *m_pProgramer;
    const CMotionProgam& jmp = *job.m_pProgramer;
    std::memcpy(mp.axisScale, jmp.axisScale, sizeof mp.axisScale);
    mp.m_nClock = jmp.m_nClock;
    std::memcpy(mp.m_bAbsolute, jmp.m_bAbsolute, sizeof mp.m_bAbsolute);
    mp.m_dFeedSpeed = jmp.m_dFeedSpeed;
    mp.m_dFeedAcc = jmp.m_dFeedAcc;
    mp.m_dFeedDec = jmp.m_dFeedDec;
    m_bFeedSet = job.m_bFeedSet;
}

void CPrintJob::MakeGroupApart(const CPrintJob& job, GroupCapture& c)
{
    // What the job's writing reads, as the job has it.
    CopyWritingState(job);
    CMotionProgam& mp = *m_pProgramer;

    // Where the groups before leave it.
    std::memcpy(m_HeadPos, c.startHead, sizeof m_HeadPos);
    m_fLayerHeight = c.startLayerHeight;
    m_nLayerID = c.startLayerID;
    m_bFirstPathOfLayer = c.startFirstPath;
    m_pCurPath = nullptr;
    m_fCurE = m_fCurB = 0.0;
    m_strCodeBuffer.Clear();
    m_nDeferredChunks = 0;
    if (!m_pDeferred) m_pDeferred.reset(new DeferredTiming(&c.slab));
    m_pDeferred->open = &c.slab;
    m_pDeferred->chunkPending = false;
    m_pDeferred->chunkLines = false;

    bool start[AXIS_COUNT];
    std::memcpy(start, mp.m_bAbsolute, sizeof start);
    m_pCapture = &c;
    try {
        GenNCCodeofLayers(c.layers);
        // Text left unflushed would be missing from the capture.
        if (!m_strCodeBuffer.empty()) c.lost = true;
    } catch (...) {
        c.lost = true;  // the job writes it itself
        m_strCodeBuffer.Clear();
    }
    m_pCapture = nullptr;
    c.chunks = m_nDeferredChunks;
    std::memcpy(c.endHead, m_HeadPos, sizeof c.endHead);
    c.endLayerHeight = m_fLayerHeight;
    c.endLayerID = m_nLayerID;
    c.endFirstPath = m_bFirstPathOfLayer;
    c.endFeedSet = m_bFeedSet;
    c.endChunkPending = m_pDeferred->chunkPending;
    std::memcpy(c.endAbsolute, mp.m_bAbsolute, sizeof c.endAbsolute);
    c.modesChanged = std::memcmp(start, mp.m_bAbsolute, sizeof start) != 0;
}
