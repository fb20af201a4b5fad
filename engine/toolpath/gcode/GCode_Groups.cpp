// The layer groups of a job: written one after the other on the job's own
// thread, or made in blocks on several threads while the text is made ahead
// of its times.
//
// A group's text depends on the groups before it only through where they
// leave the head, the layer height and number of the previous head, the
// axis modes and (in absolute E words) the running E. Where the head ends
// after a layer does not depend on where it started, so a cheap pass in
// order gives each group of a block its start; writers of their own then
// make the groups' text at once, each into a capture of its own, and the
// job takes the captures in order: their chunks go into the open slab, the
// material and the E amounts are booked one by one as the job would have
// booked them. A group whose text would need the running E (an absolute E
// word), or that leaves the head or the modes other than expected, is
// written by the job itself, and so is everything after it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "toolpath/gcode/DeferredText.h"
#include "toolpath/gcode/GCode.h"
#include "base/orvassert.h"

namespace {

// A block's groups hold their path copies at once: a block ends at the
// first group past this many points (or this many groups per thread).
constexpr size_t kBlockPoints = size_t(1) << 20;
constexpr size_t kBlockGroupsPerThread = 8;

// Runs fn(worker, i) for every i in [0, n) on at most `threads` threads, the
// calling one among them (worker 0). fn must not throw.
template <class Fn>
void RunOnThreads(int threads, size_t n, Fn&& fn)
{
    std::atomic<size_t> next{0};
    auto work = [&](size_t worker) {
        for (size_t i; (i = next.fetch_add(1)) < n;) fn(worker, i);
    };
    std::vector<std::thread> pool;
    const size_t extra = std::min(size_t(std::max(threads, 1)) - 1, n > 0 ? n - 1 : 0);
    for (size_t k = 0; k < extra; ++k) {
        try {
            pool.emplace_back(work, k + 1);
        } catch (const std::system_error&) {
            break;  // the others do the work
        }
    }
    work(0);
    for (std::thread& t : pool) t.join();
}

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
    auto points = [this](const std::vector<CScanLayer*>& group) {
        size_t n = 0;
        for (CScanLayer* l : group) {
            auto src = m_PathSource.find(l);
            for (const CScanPath* p : src == m_PathSource.end() ? l->m_PathList : src->second->m_PathList)
                n += p ? p->m_vecList.size() : 0;
        }
        return n;
    };

    m_nGroupsApart = 0;
    bool apart = m_bGroupsApart && TimesDeferred() && m_nNozzle == 1 && !m_bBrannow && m_nCompileThreads > 1;
    for (const std::vector<CScanLayer*>& group : groups)
        for (const CScanLayer* l : group)
            if (l->m_nStoreMode != CScanLayer::SCANLAYER_IN_MEM) apart = false;
    const size_t blockGroups = kBlockGroupsPerThread * size_t(std::max(m_nCompileThreads, 1));

    for (size_t g = 0; g < groups.size();) {
        const CMotionProgam& mp = *m_pProgramer;
        if (apart && !mp.m_bAbsolute[AXIS_E] && !mp.m_bAbsolute[AXIS_B] && !m_bFeedSet &&
            m_strCodeBuffer.empty()) {
            size_t e = g, n = 0;
            while (e < groups.size() && (e == g || (n < kBlockPoints && e - g < blockGroups))) n += points(groups[e++]);
            const size_t done = WriteGroupsApart(groups, g, e, owned, sx, sy, sz);
            // The rest of a block the writers could not make is written here,
            // and so is everything after it.
            if (done < e) apart = false;
            g = done;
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

size_t CPrintJob::WriteGroupsApart(std::vector<std::vector<CScanLayer*>>& groups, size_t from, size_t to,
                                   std::list<CScanLayer*>* owned, double sx, double sy, double sz)
{
    const size_t n = to - from;
    const int threads = std::max(m_nCompileThreads, 1);

    // The paths of the block's layers are copied on the threads, and where
    // each layer leaves the head is found there. The sources are looked up
    // first: only this thread changes the map.
    std::vector<std::vector<const CScanLayer*>> sources(n);
    for (size_t k = 0; k < n; ++k) {
        for (CScanLayer* l : groups[from + k]) {
            auto src = m_PathSource.find(l);
            sources[k].push_back(src == m_PathSource.end() ? nullptr : src->second);
            if (src != m_PathSource.end()) m_PathSource.erase(src);
        }
    }
    std::vector<std::vector<HeadAfter>> after(n);
    std::exception_ptr error;
    std::atomic<bool> failed{false};
    RunOnThreads(threads, n, [&](size_t, size_t k) {
        if (failed.load()) return;
        try {
            std::vector<CScanLayer*>& group = groups[from + k];
            after[k].resize(group.size());
            for (size_t j = 0; j < group.size(); ++j) {
                if (const CScanLayer* src = sources[k][j]) {
                    float m[9];
                    ScaleCorrectMatrix(m_pPrinterInfo, sx, sy, sz, src->m_dHeight, m);
                    group[j]->AddPathsOf(src, m);
                }
                after[k][j] = LayerHeadAfter(m_JobInfo, *group[j]);
            }
        } catch (...) {
            if (!failed.exchange(true)) error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);

    // In order: where each group starts. A group of several layers takes
    // them nearest first, as GenNCCodeofLayers_NoOpt does.
    while (m_GroupCaptures.size() < n) m_GroupCaptures.emplace_back(new GroupCapture);
    float head[3] = {m_HeadPos[0], m_HeadPos[1], m_HeadPos[2]};
    float layerHeight = m_fLayerHeight;
    int32_t layerID = m_nLayerID;
    std::vector<char> taken;
    for (size_t k = 0; k < n; ++k) {
        GroupCapture& c = *m_GroupCaptures[k];
        c.Reset();
        std::vector<CScanLayer*>& group = groups[from + k];
        c.layers = group;
        std::memcpy(c.startHead, head, sizeof head);
        c.startLayerHeight = layerHeight;
        c.startLayerID = layerID;
        c.startFirstPath = m_bFirstPathOfLayer;
        taken.assign(group.size(), 0);
        for (size_t left = group.size(); left > 0; --left) {
            size_t pick = group.size(), firstLeft = group.size();
            double best = 1e30;
            for (size_t j = 0; j < group.size(); ++j) {
                if (taken[j]) continue;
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
            taken[pick] = 1;
            MoveHead(head, after[k][pick]);
        }
        std::memcpy(c.predictedHead, head, sizeof head);
        layerHeight = group.front()->m_dHeight;
        layerID = group.front()->LayerIndex();
    }

    // The groups' text, each by a writer of its own on some thread.
    while (m_GroupWriters.size() < size_t(threads)) m_GroupWriters.emplace_back(new CPrintJob);
    RunOnThreads(threads, n, [&](size_t worker, size_t k) {
        m_GroupWriters[worker]->MakeGroupApart(*this, *m_GroupCaptures[k]);
    });

    // In order: the job takes each group, then its layers go.
    size_t k = 0;
    while (k < n) {
        GroupCapture& c = *m_GroupCaptures[k];
        if (c.lost) break;
        TakeCapture(c);
        std::memcpy(m_pProgramer->m_bAbsolute, c.endAbsolute, sizeof c.endAbsolute);
        if (owned) {
            for (CScanLayer* l : groups[from + k]) {
                ORV_ASSERT(!owned->empty() && owned->front() == l);
                owned->pop_front();
                delete l;
            }
        }
        ++m_nGroupsApart;
        ++k;
        // The groups after it started from where it was expected to end.
        if (c.modesChanged || std::memcmp(c.endHead, c.predictedHead, sizeof c.endHead) != 0) break;
    }
    return from + k;
}

void CPrintJob::MakeGroupApart(const CPrintJob& job, GroupCapture& c)
{
    // What the job's writing reads, as the job has it.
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
