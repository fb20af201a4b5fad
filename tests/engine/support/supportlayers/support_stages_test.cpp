// The order of the support run's stages without geometry: which tasks are
// handed out after which ends, each exactly once and never before what it
// waits for, on one worker and on eight.
#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/supportstages.h"

namespace {

using Stages = CSupportStages;
using Task = Stages::Task;

const char kStageLetter[] = "WRHCF";

std::string Name(const Task& t)
{
    return kStageLetter[t.stage] + std::to_string(t.at);
}

Task Parse(const std::string& s)
{
    const size_t stage = std::string(kStageLetter).find(s[0]);
    EXPECT_NE(stage, std::string::npos) << s;
    return {Stages::Stage(stage), size_t(std::stoul(s.substr(1)))};
}

// Every task handed out now, in the order they come, as "W1 R5 ..." (a
// task handed out again and again ends the list).
std::string TakeAll(Stages& s)
{
    std::string out;
    Task t;
    for (int i = 0; i < 1000 && s.TryTake(t); ++i) out += (out.empty() ? "" : " ") + Name(t);
    return out;
}

// What the rules say a task waits for, kept beside a run: the tasks ended
// and how far down each walk has passed.
struct Ledger {
    size_t layers, first;
    std::vector<Stages::Walk> walks;
    std::vector<size_t> mark;          // per walk: the lowest layer passed (low + count: none)
    std::vector<std::vector<int>> ended;  // per stage and index: times ended
    std::vector<std::vector<int>> started;

    Ledger(size_t n, size_t f, const std::vector<Stages::Walk>& w) : layers(n), first(f), walks(w)
    {
        for (const Stages::Walk& x : walks) mark.push_back(x.low + x.count);
        for (int s = 0; s < 5; ++s) {
            const size_t count = s == Stages::kWalkBody ? walks.size() : layers;
            ended.emplace_back(count, 0);
            started.emplace_back(count, 0);
        }
    }
    bool Ended(Stages::Stage s, size_t at) const { return at < ended[s].size() && ended[s][at] > 0; }
    void Pass(size_t w, size_t n, bool ends) { mark[w] = std::min(mark[w], ends ? walks[w].low : n); }
    // Empty when t may start now, else why not.
    std::string MayStart(const Task& t) const
    {
        const size_t n = t.at;
        switch (t.stage) {
        case Stages::kWalkBody:
            return "";
        case Stages::kMakeRegions:
            for (size_t w = 0; w < walks.size(); ++w)
                if (n >= walks[w].low && n < walks[w].low + walks[w].count && mark[w] > n)
                    return "walk " + std::to_string(w) + " has not passed it";
            return "";
        case Stages::kFindHanging:
            if (n <= first) return "at or below the first layer";
            return Ended(Stages::kMakeRegions, n) && Ended(Stages::kMakeRegions, n - 1) ? "" : "regions not made";
        case Stages::kCarryDown:
            if (n <= first) return "at or below the first layer";
            if (!Ended(Stages::kFindHanging, n)) return "hanging part not found";
            return n + 1 >= layers || Ended(Stages::kCarryDown, n + 1) ? "" : "carry above not ended";
        case Stages::kFill:
            if (!Ended(Stages::kMakeRegions, n)) return "regions not made";
            if (n > first && !Ended(Stages::kCarryDown, n)) return "carry not ended";
            if (n == first && first + 1 < layers && !Ended(Stages::kCarryDown, first + 1))
                return "carry of the layer above not ended";
            return "";
        }
        return "no such stage";
    }
    // Every task the rules name ended exactly once, none other.
    void ExpectAllEndedOnce(const std::string& where) const
    {
        const size_t carried = layers > first + 1 ? layers - first - 1 : 0;
        for (int s = 0; s < 5; ++s)
            for (size_t i = 0; i < ended[s].size(); ++i) {
                const bool above = i > first;
                const int want = (s == Stages::kFindHanging || s == Stages::kCarryDown) && !above ? 0 : 1;
                EXPECT_EQ(ended[s][i], want) << where << " " << Name({Stages::Stage(s), i});
                EXPECT_EQ(started[s][i], want) << where << " " << Name({Stages::Stage(s), i});
            }
        size_t carries = 0;
        for (int c : ended[Stages::kCarryDown]) carries += size_t(c);
        EXPECT_EQ(carries, carried) << where;
    }
};

}  // namespace

// Step by step: the tasks handed out at the start and after each line's
// passes ("P<walk>:<layer>", "E..." when the walk ends there) and ends.
TEST(SupportStages, TasksReadyAfterEachEnd)
{
    struct Step {
        const char* events;
        const char* handed;
    };
    struct Case {
        const char* name;
        size_t layers, first;
        std::vector<Stages::Walk> walks;
        std::vector<Step> steps;
        bool done;  // after the last step
    } cases[] = {
        {"no walks, on the platform",
         6, 0, {},
         {{"", "R5 R4 R3 R2 R1 R0"},
          {"R5", ""},
          {"R4", "H5"},           // the hanging part waits for the layer below
          {"R3 R2", "H4 H3"},     // highest first
          {"H4", ""},             // the carry starts at the top
          {"H5", "C5"},
          {"C5", "C4 F5"},        // the carry before the fill
          {"H3 C4", "C3 F4"},
          {"R1 R0", "H2 H1"},
          {"C3", "F3"},
          {"H1", ""},             // the carry goes down in order
          {"H2", "C2"},
          {"C2", "C1 F2"},
          {"C1", "F1 F0"},        // the first layer's fill waits for the carry above it
          {"F5 F4 F3 F2 F1 F0", ""}},
         true},
        {"on a raft of two layers",
         5, 2, {},
         {{"", "R4 R3 R2 R1 R0"},
          {"R0 R1", "F1 F0"},      // nothing is carried below the first layer
          {"R2", ""},
          {"R3", "H3"},
          {"R4", "H4"},
          {"H3 H4", "C4"},
          {"C4", "C3 F4"},
          {"C3", "F3 F2"},
          {"F0 F1 F2 F3 F4", ""}},
         true},
        {"walks: the longest first, regions once every walk has passed",
         6, 0, {{1, 2, 3}, {2, 4, 5}, {0, 0, 5}},
         {{"", "W1 W2 W0 R0"},
          {"P1:5", "R5"},
          {"P1:4", "R4"},
          {"E1:3", "R3"},          // walk 0 still reaches layer 2
          {"P0:2", "R2"},
          {"W2 W1", ""},
          {"W0", "R1"}},           // the layers a walk did not report
         false},
        {"one layer", 1, 0, {}, {{"", "R0"}, {"R0", "F0"}, {"F0", ""}}, true},
        {"the top layer is the first", 3, 2, {}, {{"", "R2 R1 R0"}, {"R2", "F2"}, {"R0 R1", "F1 F0"}}, false},
        {"a raft thicker than the layers", 2, 3, {{0, 2, 2}}, {{"", "W0"}, {"W0", "R1 R0"}, {"R1", "F1"}}, false},
        {"no layers", 0, 0, {}, {{"", ""}}, true},
    };
    for (const Case& c : cases) {
        Stages s(c.layers, c.first, c.walks, 1);
        for (const Step& step : c.steps) {
            std::istringstream in(step.events);
            for (std::string e; in >> e;) {
                if (e[0] == 'P' || e[0] == 'E') {
                    const size_t colon = e.find(':');
                    EXPECT_TRUE(s.Passed(std::stoul(e.substr(1, colon - 1)), std::stoul(e.substr(colon + 1)),
                                         e[0] == 'E'));
                } else {
                    s.Finish(Parse(e));
                }
            }
            EXPECT_EQ(TakeAll(s), step.handed) << c.name << ", after \"" << step.events << "\"";
        }
        EXPECT_EQ(s.Done(), c.done) << c.name;
    }
}

// Runs of many shapes, the tasks ended and the walks' passes in a random
// order: every task is handed out exactly once, never before what it waits
// for, and the run is done once no task is left (none is held back).
TEST(SupportStages, AnyOrderOfEndsRunsEachTaskOnce)
{
    std::mt19937 rng(8311);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    for (int round = 0; round < 300; ++round) {
        const size_t layers = pick(14);
        const size_t first = pick(4);
        std::vector<Stages::Walk> walks(pick(5));
        for (Stages::Walk& w : walks) {
            w.length = pick(20);
            if (layers == 0 || pick(5) == 0) continue;
            w.low = pick(layers);
            w.count = 1 + pick(layers - w.low);
        }
        const std::string where = "round " + std::to_string(round);
        Stages s(layers, first, walks, 1);
        Ledger ledger(layers, first, walks);
        std::vector<Task> running;
        // Per running walk: the next layer it reports (from its top down).
        std::vector<size_t> next(walks.size());
        for (size_t w = 0; w < walks.size(); ++w) next[w] = walks[w].low + walks[w].count;
        for (int guard = 0; guard < 10000; ++guard) {
            Task t;
            if (pick(3) == 0 && s.TryTake(t)) {
                EXPECT_EQ(ledger.MayStart(t), "") << where << " " << Name(t);
                ++ledger.started[t.stage][t.at];
                running.push_back(t);
                continue;
            }
            if (running.empty()) {
                if (s.TryTake(t)) {
                    EXPECT_EQ(ledger.MayStart(t), "") << where << " " << Name(t);
                    ++ledger.started[t.stage][t.at];
                    running.push_back(t);
                    continue;
                }
                break;
            }
            const size_t i = pick(running.size());
            const Task r = running[i];
            if (r.stage == Stages::kWalkBody && next[r.at] > walks[r.at].low && pick(2) == 0) {
                // The walk reports a layer, now and then cut short there.
                const size_t n = next[r.at] - 1 - pick(std::min<size_t>(2, next[r.at] - walks[r.at].low));
                const bool ends = pick(6) == 0;
                ledger.Pass(r.at, n, ends);
                EXPECT_TRUE(s.Passed(r.at, n, ends));
                next[r.at] = ends ? walks[r.at].low : n;
                continue;
            }
            running.erase(running.begin() + long(i));
            if (r.stage == Stages::kWalkBody) ledger.Pass(r.at, walks[r.at].low, true);
            ++ledger.ended[r.stage][r.at];
            s.Finish(r);
        }
        EXPECT_TRUE(running.empty()) << where;
        EXPECT_TRUE(s.Done()) << where;
        ledger.ExpectAllEndedOnce(where);
    }
}

// On real workers taking tasks as they come, with walks reporting their
// layers as they go: each task once, never early, and every worker leaves
// once all is done; a failed task sends every worker away.
TEST(SupportStages, WorkersTakeEachTaskOnce)
{
    const size_t layers = 40, first = 2;
    const std::vector<Stages::Walk> walks = {{3, 30, 31}, {10, 25, 30}, {0, 40, 40}, {20, 5, 5}, {0, 0, 9}};
    for (size_t workers : {1u, 8u}) {
        for (int rep = 0; rep < 20; ++rep) {
            const std::string where = std::to_string(workers) + " workers, run " + std::to_string(rep);
            Stages s(layers, first, walks, workers);
            Ledger ledger(layers, first, walks);
            std::mutex mu;
            std::vector<std::string> faults;
            auto work = [&] {
                Task t;
                while (s.Take(t)) {
                    {
                        std::lock_guard<std::mutex> lock(mu);
                        const std::string why = ledger.MayStart(t);
                        if (!why.empty()) faults.push_back(Name(t) + ": " + why);
                        ++ledger.started[t.stage][t.at];
                    }
                    if (t.stage == Stages::kWalkBody) {
                        const Stages::Walk& w = walks[t.at];
                        // Walk 1 ends half way down.
                        for (size_t n = w.low + w.count; n-- > w.low;) {
                            const bool ends = t.at == 1 && n == w.low + w.count / 2;
                            {
                                std::lock_guard<std::mutex> lock(mu);
                                ledger.Pass(t.at, n, ends);
                            }
                            if (!s.Passed(t.at, n, ends) || ends) break;
                            std::this_thread::yield();
                        }
                    }
                    {
                        std::lock_guard<std::mutex> lock(mu);
                        if (t.stage == Stages::kWalkBody) ledger.Pass(t.at, walks[t.at].low, true);
                        ++ledger.ended[t.stage][t.at];
                    }
                    s.Finish(t);
                }
            };
            std::vector<std::thread> threads;
            for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
            for (std::thread& th : threads) th.join();
            EXPECT_TRUE(faults.empty()) << where << ": " << (faults.empty() ? "" : faults.front());
            EXPECT_TRUE(s.Done()) << where;
            ledger.ExpectAllEndedOnce(where);
        }

        // A task that fails: the others take nothing more and leave.
        Stages s(layers, first, walks, workers);
        std::mutex mu;
        size_t taken = 0;
        auto work = [&] {
            Task t;
            while (s.Take(t)) {
                bool fail = false;
                {
                    std::lock_guard<std::mutex> lock(mu);
                    fail = ++taken == 10;
                }
                if (fail) {
                    s.Fail();
                    return;
                }
                s.Finish(t);
            }
        };
        std::vector<std::thread> threads;
        for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
        for (std::thread& th : threads) th.join();
        EXPECT_FALSE(s.Done());
        EXPECT_LE(taken, 10 + workers);
        Task t;
        EXPECT_FALSE(s.TryTake(t));
        EXPECT_FALSE(s.Passed(0, 3, false));
    }
}
