// The order of the stages of the support run (CSupportLayersRun,
// supportlayers.h): which stage of which layer or support body may start
// once what has ended, handed to the workers one task at a time. It knows
// nothing of the geometry: the run tells it what each walk down a body has
// passed and which task has ended.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <queue>
#include <vector>

class CSupportStages {
public:
    enum Stage { kWalkBody, kMakeRegions, kFindHanging, kCarryDown, kFill };
    // A stage of a walk (at: the walk's index as given) or of a layer.
    struct Task {
        Stage stage = kWalkBody;
        size_t at = 0;
        bool operator==(const Task& o) const { return stage == o.stage && at == o.at; }
    };
    // A walk down a support body: the layers low .. low + count - 1 it
    // reaches (count 0: none), and its length, by which the longer walks
    // start first.
    struct Walk {
        size_t low = 0;
        size_t count = 0;
        size_t length = 0;
    };

    // layers: the run's layers; first: the one that stands on the platform
    // or the raft; workers: how many take tasks (for how many are woken).
    CSupportStages(size_t layers, size_t first, const std::vector<Walk>& walks, size_t workers);

    // The rules, for tasks of one kind highest layer first; of those ready,
    // a walk goes first, then the carry down, the hanging part, the regions
    // and the fill:
    // - every walk, the longest first (in the order given among equals);
    // - the regions of layer n once every walk that reaches n has passed it;
    // - the hanging part of layer n above the first once the regions of n
    //   and n - 1 are made;
    // - the carry down of layer n, from the top layer down to the one above
    //   the first, one at a time, each once the hanging part of n is found
    //   and the carry of n + 1 has ended;
    // - the fill of layer n once its regions are made and nothing more
    //   comes down into it: above the first once its carry has ended, the
    //   first once the carry of the layer above it has (or at once when it
    //   is the top layer), below the first at once.
    // Everything is done when every walk and every layer's fill has ended.

    // Waits for a ready task: true with it in t, false once everything is
    // done or a task failed.
    bool Take(Task& t);
    // A task ready now, without waiting.
    bool TryTake(Task& t);
    // Walk w has passed layer n (clipped it, or gone by it): n and every
    // layer of the walk above it are passed; with ends, so is every layer
    // below n (nothing of the walk follows). False once a task failed: the
    // walk stops.
    bool Passed(size_t w, size_t n, bool ends);
    // Task t has ended: what it frees becomes ready (a walk passes every
    // layer it did not report).
    void Finish(const Task& t);
    // A task failed: no worker takes a task any more.
    void Fail();
    bool Done() const;

private:
    // Under the lock.
    bool NextLocked(Task& t);
    size_t ReadyLocked() const;
    size_t CarryLocked() const;
    void ReleaseLocked(size_t n);
    void PassLocked(size_t w, size_t down);
    void QueueFillLocked(size_t n);
    bool DoneLocked() const { return m_nWalksDone == m_Walks.size() && m_nFillsDone == m_nLayers; }
    // Outside the lock: wakes a waiting worker for each of ready tasks, or
    // all of them.
    void Wake(size_t ready, bool all);

    const size_t m_nLayers, m_nFirst, m_nWorkers;
    std::vector<Walk> m_Walks;
    // The walks in the order they start, and the next to start.
    std::vector<size_t> m_Order;
    size_t m_nNextWalk = 0;
    // Per walk: the lowest layer it has passed so far (low + count: none).
    std::vector<size_t> m_Mark;
    // Per layer: the walks still to pass it.
    std::vector<size_t> m_Pending;
    // Ready tasks of each kind, highest layer first.
    std::priority_queue<size_t> m_Regions, m_Hanging, m_Fills;
    std::vector<char> m_RegionDone, m_HangQueued, m_HangDone, m_FillQueued, m_Carried;
    size_t m_nWalksDone = 0, m_nFillsDone = 0;
    // The layer the carry down goes on from (m_nLayers: none yet), and
    // whether a carry runs.
    size_t m_nCarryNext;
    bool m_bCarryBusy = false;
    bool m_bFailed = false;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Cv;
};
