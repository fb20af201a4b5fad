// The order of the stages of the support run (CSupportStages,
// supportstages.h): the tasks each ended task frees, handed out by stage
// and layer.
#include "pipeline/supportstages.h"

#include <algorithm>

#include "base/orvassert.h"

// Sets up the counters that later decide when a layer is free. A walk with low 2 and count 3 adds
// one pending pass to layers 2, 3 and 4, and its mark starts at 5, just above them.
CSupportStages::CSupportStages(size_t layers, size_t first, const std::vector<Walk>& walks, size_t workers)
    : m_nLayers(layers),
      m_nFirst(first),
      m_nWorkers(std::max<size_t>(1, workers)),
      m_Walks(walks),
      m_Order(walks.size()),
      m_Mark(walks.size()),
      m_Pending(layers, 0),
      m_RegionDone(layers, 0),
      m_HangQueued(layers, 0),
      m_HangDone(layers, 0),
      m_FillQueued(layers, 0),
      m_Carried(layers, 0),
      m_nCarryNext(layers)
{
    for (size_t i = 0; i < m_Walks.size(); ++i) {
        const Walk& w = m_Walks[i];
        ORV_ASSERT(w.count == 0 || w.low + w.count <= layers);
        for (size_t n = w.low; n < w.low + w.count; ++n) ++m_Pending[n];
        m_Mark[i] = w.low + w.count;
        m_Order[i] = i;
    }
    // A layer that no walk reaches gets no release later, so its regions have to be queued here.
    for (size_t n = 0; n < layers; ++n)
        if (m_Pending[n] == 0) m_Regions.push(n);
    // Sorts indices and leaves m_Walks in place, so a task's at is still the walk's index as the
    // caller gave it.
    std::stable_sort(m_Order.begin(), m_Order.end(),
                     [&](size_t a, size_t b) { return m_Walks[a].length > m_Walks[b].length; });
}

// The layer whose carry down may start now, or m_nLayers for none. With 10 layers and first 2 it
// gives 9, 8 and so on down to 3, each waiting for its hanging part; once 3 has ended,
// m_nCarryNext is 3 and the chain stops.
size_t CSupportStages::CarryLocked() const
{
    const size_t N = m_nLayers;
    if (m_bCarryBusy || N == 0 || m_nCarryNext <= m_nFirst + 1) return N;
    const size_t n = m_nCarryNext == N ? N - 1 : m_nCarryNext - 1;
    if (n <= m_nFirst || !m_HangDone[n]) return N;
    return n;
}

bool CSupportStages::NextLocked(Task& t)
{
    std::priority_queue<size_t>* from = nullptr;
    if (m_nNextWalk < m_Order.size()) {
        t = {kWalkBody, m_Order[m_nNextWalk++]};
        return true;
    }
    const size_t carry = CarryLocked();
    if (carry < m_nLayers) {
        // Set as the task is handed out and cleared in Finish, so no second worker can start a
        // carry in between.
        m_bCarryBusy = true;
        t = {kCarryDown, carry};
        return true;
    }
    if (!m_Hanging.empty()) {
        t.stage = kFindHanging;
        from = &m_Hanging;
    } else if (!m_Regions.empty()) {
        t.stage = kMakeRegions;
        from = &m_Regions;
    } else if (!m_Fills.empty()) {
        t.stage = kFill;
        from = &m_Fills;
    } else {
        return false;
    }
    t.at = from->top();
    from->pop();
    return true;
}

// The carry down adds at most one, since the next one cannot start before the running one ends.
size_t CSupportStages::ReadyLocked() const
{
    return m_Regions.size() + m_Hanging.size() + m_Fills.size() + (CarryLocked() < m_nLayers ? 1 : 0) +
           (m_Order.size() - m_nNextWalk);
}

// The count reaches zero once, so the layer's regions are queued once; the assert catches a layer
// passed more often than walks reach it.
void CSupportStages::ReleaseLocked(size_t n)
{
    ORV_ASSERT(n < m_nLayers && m_Pending[n] > 0);
    if (--m_Pending[n] == 0) m_Regions.push(n);
}

void CSupportStages::PassLocked(size_t w, size_t down)
{
    size_t& mark = m_Mark[w];
    // The mark only moves down, so reporting a layer again releases nothing. From mark 5, down 3
    // releases layers 4 and 3; a later down 2 releases layer 2 alone.
    for (; mark > down; --mark) ReleaseLocked(mark - 1);
}

// Called whenever one of the fill's conditions may have been met; the call that finds them all met
// queues it, and m_FillQueued keeps later calls from queuing it twice.
void CSupportStages::QueueFillLocked(size_t n)
{
    if (n >= m_nLayers || m_FillQueued[n] || !m_RegionDone[n]) return;
    if (n > m_nFirst && !m_Carried[n]) return;
    if (n == m_nFirst && m_nFirst + 1 < m_nLayers && !m_Carried[m_nFirst + 1]) return;
    m_FillQueued[n] = 1;
    m_Fills.push(n);
}

void CSupportStages::Wake(size_t ready, bool all)
{
    if (all || ready >= m_nWorkers) {
        m_Cv.notify_all();
        return;
    }
    for (size_t i = 0; i < ready; ++i) m_Cv.notify_one();
}

bool CSupportStages::Take(Task& t)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Checks everything again after each wake, since another worker may have taken the task first
    // or the wake may be spurious. Failure is tested first, so tasks still queued are then left.
    for (;;) {
        if (m_bFailed) return false;
        if (NextLocked(t)) return true;
        if (DoneLocked()) return false;
        m_Cv.wait(lock);
    }
}

bool CSupportStages::TryTake(Task& t)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_bFailed && NextLocked(t);
}

bool CSupportStages::Passed(size_t w, size_t n, bool ends)
{
    size_t ready = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bFailed) return false;
        const Walk& walk = m_Walks[w];
        ORV_ASSERT(n >= walk.low && n < walk.low + walk.count);
        const size_t before = m_Regions.size();
        PassLocked(w, ends ? walk.low : n);
        // Passing a layer can free nothing but regions, so the growth of that queue is the number
        // to wake for. The reporting worker goes on with its walk, so none is subtracted, unlike
        // in Finish.
        ready = m_Regions.size() - before;
    }
    Wake(ready, false);
    return true;
}

void CSupportStages::Finish(const Task& t)
{
    size_t ready = 0;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const size_t n = t.at;
        switch (t.stage) {
        case kWalkBody:
            // Releases what the walk did not report, so a walk that stopped early does not leave
            // its layers pending for good.
            PassLocked(n, m_Walks[n].low);
            ++m_nWalksDone;
            break;
        case kMakeRegions:
            m_RegionDone[n] = 1;
            // The regions of n may complete two pairs, n with n - 1 and n + 1 with n, so both are
            // tried. The test against m_nFirst comes first and keeps m - 1 from going below zero.
            for (size_t m = n; m <= n + 1 && m < m_nLayers; ++m) {
                if (m <= m_nFirst || !m_RegionDone[m] || !m_RegionDone[m - 1] || m_HangQueued[m]) continue;
                m_HangQueued[m] = 1;
                m_Hanging.push(m);
            }
            QueueFillLocked(n);
            break;
        case kFindHanging:
            m_HangDone[n] = 1;
            break;
        case kCarryDown:
            m_bCarryBusy = false;
            m_nCarryNext = n;
            m_Carried[n] = 1;
            QueueFillLocked(n);
            // Matters when n - 1 is the first layer, which has no carry of its own and waits for
            // this one; higher up, the call returns because n - 1 has not been carried yet.
            QueueFillLocked(n - 1);
            break;
        case kFill:
            ++m_nFillsDone;
            break;
        }
        ready = ReadyLocked();
        done = DoneLocked();
    }
    // The worker that ends a task takes one of those ready itself.
    Wake(ready > 0 ? ready - 1 : 0, done);
}

void CSupportStages::Fail()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Set under the lock, so a worker about to wait either sees the flag or is already waiting
        // when the notification comes.
        m_bFailed = true;
    }
    m_Cv.notify_all();
}

bool CSupportStages::Done() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return DoneLocked();
}
