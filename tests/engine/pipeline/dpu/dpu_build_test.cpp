// The build pipeline: step table, progress, cancel, refusals, the layer-set
// reset, the per-layer workers, merging and finishing, and results that do
// not depend on the number of workers.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "dpu_fixtures.h"

using namespace dputest;

namespace {

// An engine set up on its own box, by default 10 x 10 x 3 with entity id 3. The engine works on
// the address of the mesh member, so both live and die together and a Model should not be copied.
struct Model {
    CMesh mesh;
    DPU dpu;
    explicit Model(const ParamTree& conf = DefaultConf(), P3 hi = P3(10, 10, 3))
        : mesh(MakeBox(P3(0, 0, 0), hi, 3))
    {
        // The ASSERT macros return from the function, which a constructor does not allow, so a
        // failed setup is reported here and the test goes on.
        EXPECT_EQ(dpu.SliceInit(&mesh, conf, {}), 0);
    }
};

// One bit per step, bit n for step n. Both m_FinishedSteps and the last argument of
// BuildModelPath, the steps to leave out, are written this way.
const uint32_t kAllSteps = (1u << BS_Count) - 1;

}  // namespace

TEST(BuildPipeline, ProgressOfTheCallersRange)
{
    Model m;
    std::atomic<double> progress{0};
    std::atomic<int> cancel{0};
    m.dpu.m_Progress.m_pProgress = &progress;
    m.dpu.m_Progress.m_pCancelFlag = &cancel;
    m.dpu.m_Progress.m_dProgressStart = 0.25;
    m.dpu.m_Progress.m_dProgressEnd = 0.5;
    // Only step 0.
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_2, BS_End, kAllSteps & ~1u), 0);
    // One finished step moves the value by a twelfth of the caller's range: 0.25 + 0.25 / 12,
    // about 0.2708.
    EXPECT_NEAR(progress.load(), 0.25 + 0.25 / 12, 1e-12);
    EXPECT_EQ(m.dpu.m_FinishedSteps, 1u);
    // The rest resumes after it.
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_2, BS_End, 0), 0);
    EXPECT_EQ(progress.load(), 0.5);
    EXPECT_EQ(m.dpu.m_FinishedSteps, kAllSteps);
    // Nothing left to run: the progress value is not touched.
    progress = -1;
    // The -1 lies outside the caller's range, so a write of any regular progress value would show.
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_2, BS_End, 0), 0);
    EXPECT_EQ(progress.load(), -1);
}

TEST(BuildPipeline, ResultOfTheLastStepThatRan)
{
    // Slicing returns 1 under versions 2 and 3 and 0 under version 1, so a positive result is not
    // an error.
    struct Case {
        AlgorithmVer ver;
        BuildStep last;
        int result;
    } cases[] = {{ALGVER_1, BS_Slice, 0}, {ALGVER_2, BS_Slice, 1}, {ALGVER_3, BS_Slice, 1},
                 {ALGVER_1, BS_GenSupport, 0}, {ALGVER_3, BS_End, 0}};
    for (const Case& c : cases) {
        Model m;
        EXPECT_EQ(m.dpu.BuildModelPath(c.ver, c.last, 0), c.result) << c.ver << " " << c.last;
        // Bits 0 up to the last step: with last = 2 this is (2 << 2) - 1 = 7.
        EXPECT_EQ(m.dpu.m_FinishedSteps, (2u << c.last) - 1);
        // Progress is measured against the steps asked for, so a build that stops at BS_Slice
        // still ends at 1.
        EXPECT_NEAR(m.dpu.m_Progress.m_dProgress, 1.0, 1e-12);
    }
}

TEST(BuildPipeline, SkippedResetKeepsTheEarlierSets)
{
    Model m;
    m.dpu.BuildModelPath(ALGVER_2, BS_Reset, 0);
    // An arbitrary mark in a set the reset made; it survives only if no later step makes the sets
    // anew.
    m.dpu.m_LayerData[LMN_Debug][0].m_nJoinGap = 42;
    // Forgets the finished steps, otherwise the next call would find nothing to do up to the reset
    // and the skip mask would not be tested.
    m.dpu.CleanBuildPathData(32);
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_2, BS_End, 1u << BS_Reset), 0);
    EXPECT_EQ(m.dpu.m_LayerData[LMN_Debug][0].m_nJoinGap, 42);
    // A step left out is not counted as finished, even though the build as a whole returned 0.
    EXPECT_EQ(m.dpu.m_FinishedSteps & (1u << BS_Reset), 0u);
}

TEST(BuildPipeline, RefusedBuilds)
{
    DPU dpu;
    testing::internal::CaptureStdout();
    // SliceInit was never called on this engine, so there is neither a mesh nor a configuration to
    // build from.
    EXPECT_EQ(dpu.BuildModelPath(ALGVER_2, BS_End, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BuildModelPath() Error:-1   The parameters or entities are not set!\n");
    // The requested version and last step are stored before this refusal, unlike the version in
    // the refusal further down.
    EXPECT_EQ(dpu.m_AlgVer, ALGVER_2);
    EXPECT_EQ(dpu.m_nLastStep, BS_End);

    // A later build with another version is refused, not a stop.
    Model m;
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_1, BS_End, 0), 0);
    testing::internal::CaptureStdout();
    m.dpu.CleanBuildPathData(32);
    // Cleaning the build data does not release the engine from the version of its first build.
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_3, BS_End, 0), DPU_ERR_ALGVER);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.dpu.m_AlgVer, ALGVER_1);
    // The refusal comes before the first step: the mask is still as the cleaning left it.
    EXPECT_EQ(m.dpu.m_FinishedSteps, 0u);
}

TEST(BuildPipeline, CancelRestoresTheSubtractMeshes)
{
    Model m;
    // Reaches from z = -1 to z = 5 and so passes right through the model, which is 3 high.
    const CMesh hole = MakeBox(P3(2, 2, -1), P3(4, 4, 5));
    m.dpu.AddSubModel(hole, "hole", 99, SMT_Subtract, 0);
    m.dpu.AddSubModel(hole, "union", 98, SMT_Union, 0);
    // A copy, not a reference: the build reverses the facets of the Subtract mesh in place, and
    // the comparison needs the state before it.
    const std::vector<CFacet> own = m.dpu.GetSubMesh(99)->Facets();
    // Compares corner by corner, order included. A reversed facet has the same three corners in
    // another order, so a test of the set of corners would miss it.
    auto sameOrientation = [&] {
        const std::vector<CFacet>& f = m.dpu.GetSubMesh(99)->Facets();
        for (size_t i = 0; i < f.size(); ++i)
            for (int k = 0; k < 3; ++k)
                if (f[i].m_VertexIdx[k] != own[i].m_VertexIdx[k]) return false;
        return true;
    };
    // Between the reset and the deal step the Subtract mesh is reversed.
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_2, BS_Reset, 0), 0);
    EXPECT_FALSE(sameOrientation());

    std::atomic<int> cancel{1};
    m.dpu.m_Progress.m_pCancelFlag = &cancel;
    // The flag is up before the call starts, yet the step in hand is completed; the build stops
    // once that step is done.
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_2, BS_End, 0), DPU_ERR_CANCELLED);
    EXPECT_EQ(m.dpu.m_FinishedSteps, 7u);   // steps 0 to 2
    // Leaving early must undo the reversal too, or the next build would start from a mesh turned
    // inside out.
    EXPECT_TRUE(sameOrientation());

    // A whole build leaves it as it was as well.
    cancel = 0;
    // Starts again from step 0, so the reversal and its undoing both happen within the next call.
    m.dpu.CleanBuildPathData(32);
    EXPECT_EQ(m.dpu.BuildModelPath(ALGVER_2, BS_End, 0), 0);
    EXPECT_TRUE(sameOrientation());
}

namespace {

// An engine with a per-layer member that records the layers it ran.
class RecordingDPU : public DPU {
public:
    std::vector<int> m_Runs;   // per layer: times run
    // Guards m_Order only; m_Runs needs no lock because each layer has its own element.
    std::mutex m_Mutex;
    // Layers in the order their calls got the lock. It is ascending for certain only with a single
    // worker.
    std::vector<uint64_t> m_Order;
    // The layer whose call raises the cancel flag. The default matches no layer, so nothing is
    // cancelled.
    uint64_t m_nCancelAt = UINT64_MAX;
    // Atomic because one worker sets it while others may read it. It has an effect only once
    // m_Progress.m_pCancelFlag points to it.
    std::atomic<int> m_Cancel{0};

    // Run by the workers through a DPU::LayerFunc pointer. m_Runs must already have an element for
    // every layer, since the call indexes it without growing it.
    int Record(uint64_t n)
    {
        ++m_Runs[n];   // distinct n per call: no two workers share an element
        {
            // push_back may move the whole vector, so two workers must not append at once.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Order.push_back(n);
        }
        // Raised after the call has been recorded, so the cancelling layer itself counts as run.
        if (n == m_nCancelAt) m_Cancel = 1;
        return 0;
    }
};

}  // namespace

TEST(BuildPipeline, LayerWorkers)
{
    struct Case {
        int workers;
        uint64_t cancelAt;
    } cases[] = {{1, 10}, {1, UINT64_MAX}, {8, UINT64_MAX}, {3, UINT64_MAX}, {0, UINT64_MAX}};
    for (const Case& c : cases) {
        RecordingDPU dpu;
        dpu.m_nThreadNum = c.workers;
        // The number of layers to run is taken from this set, so it is given a size without
        // slicing anything.
        dpu.m_LayerData[LMN_Sliced].resize(100);
        dpu.m_Runs.assign(100, 0);
        dpu.m_nCancelAt = c.cancelAt;
        dpu.m_Progress.m_pCancelFlag = &dpu.m_Cancel;
        // Casting a pointer to a member of the derived class to one of the base is valid as long
        // as the object it is called on is a RecordingDPU, as here. The result is 0 for a
        // cancelled run as well.
        EXPECT_EQ(dpu.Thread_LayerFunc(static_cast<DPU::LayerFunc>(&RecordingDPU::Record)), 0);
        for (size_t n = 0; n < 100; ++n) {
            // With cancelAt = 10 layers 0 to 10 run once and 11 to 99 not at all. The cut is exact
            // only for one worker, as others could already hold later layers; with no workers
            // nothing runs.
            const int expect = c.workers == 0 ? 0 : (n <= c.cancelAt ? 1 : 0);
            EXPECT_EQ(dpu.m_Runs[n], expect) << c.workers << " layer " << n;
        }
        if (c.workers == 1) {
            for (size_t i = 0; i < dpu.m_Order.size(); ++i) EXPECT_EQ(dpu.m_Order[i], i);
        }
    }
    // Without "Sliced profile" nothing runs and the set appears empty.
    RecordingDPU none;
    EXPECT_EQ(none.Thread_LayerFunc(static_cast<DPU::LayerFunc>(&RecordingDPU::Record)), 0);
    EXPECT_TRUE(none.m_Order.empty());
    EXPECT_TRUE(none.m_LayerData.count(LMN_Sliced));
}

TEST(BuildPipeline, IndexedWorkers)
{
    // Where a call throws: nowhere, on a started worker (the calling thread
    // then holds its first index until a worker has run one), or on the
    // calling thread (its 11th call when alone; else its first, which the
    // workers wait for) while the workers go on.
    enum Thrower { kNone, kWorker, kCaller };
    // A standard exception, a failed allocation, and a thrown int that only a catch-all handler
    // can stop.
    enum Kind { kRuntime, kBadAlloc, kOther };
    struct Case {
        int workers;
        Thrower thrower;
        Kind kind;
    } cases[] = {{0, kNone, kRuntime},     {1, kNone, kRuntime},   {3, kNone, kRuntime},
                 {8, kNone, kRuntime},     {1, kCaller, kRuntime}, {4, kWorker, kRuntime},
                 {4, kWorker, kBadAlloc},  {4, kWorker, kOther},   {8, kCaller, kBadAlloc}};
    const size_t count = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, thrower " << c.thrower << ", kind "
                                        << c.kind);
        DPU dpu;
        dpu.m_nThreadNum = c.workers;
        const std::thread::id caller = std::this_thread::get_id();
        // Atomics can be neither copied nor moved, so the vector gets its full size here and may
        // not grow later.
        std::vector<std::atomic<int>> runs(count);
        // Calls now inside the function. A value above 0 after RunIndexed returns would mean a
        // worker still using the locals of this loop.
        std::atomic<int> active{0};
        std::atomic<bool> workerRan{false};
        std::atomic<bool> callerRan{false};
        // A plain int is enough, since only the calling thread reads or writes it.
        int callerCalls = 0;
        // Alone, the caller runs ten calls before it fails. With workers it fails at its first,
        // because it cannot count on getting a second index.
        const int throwAtCall = c.workers <= 1 ? 11 : 1;
        auto raise = [&] {
            if (c.kind == kBadAlloc) throw std::bad_alloc();
            if (c.kind == kOther) throw 7;
            throw std::runtime_error("Coordinate outside allowed range");
        };
        testing::internal::CaptureStdout();
        const int r = dpu.RunIndexed(count, [&](size_t i) {
            ++active;
            // Counted before a possible throw, so the failing index is among those that ran.
            ++runs[i];
            const bool onCaller = std::this_thread::get_id() == caller;
            if (onCaller) ++callerCalls;
            (onCaller ? callerRan : workerRan) = true;
            // Waits for the other side (bounded: a worker may fail to start).
            if ((c.thrower == kWorker && onCaller) || (c.thrower == kCaller && !onCaller)) {
                const std::atomic<bool>& other = onCaller ? workerRan : callerRan;
                // At most 20000 naps of 500 microseconds, about ten seconds or somewhat more,
                // after which the call goes on without the other side.
                for (int k = 0; k < 20000 && !other; ++k)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            // With kWorker every call on a started worker throws, so several may fail at once;
            // with kCaller just the one call with the chosen number does.
            if ((c.thrower == kWorker && !onCaller) ||
                (c.thrower == kCaller && onCaller && callerCalls == throwAtCall)) {
                // The throw skips the decrement at the end of the function, so the count is
                // lowered here first.
                --active;
                raise();
            }
            --active;
        });
        const std::string out = testing::internal::GetCapturedStdout();
        // Every call has ended when RunIndexed returns.
        EXPECT_EQ(active.load(), 0);
        size_t ran = 0;
        for (const std::atomic<int>& n : runs) {
            // No index is handed out twice, whether or not a call failed.
            EXPECT_LE(n.load(), 1);
            ran += size_t(n.load());
        }
        if (c.thrower == kNone) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(ran, count);
        } else {
            // The three kinds of exception all come back as the same code; none leaves RunIndexed.
            EXPECT_EQ(r, DPU_ERR_WORKER);
            EXPECT_NE(out.find("RunIndexed"), std::string::npos) << out;
            // Ten good calls and the throwing one make 11. With several workers the number depends
            // on timing and is not checked.
            if (c.workers == 1) EXPECT_EQ(ran, 11u) << "no index is taken after the failure";
        }
    }
}

TEST(BuildPipeline, WorkerCountFollowsTheCoresTheProcessMayUse)
{
    // ORV_WORKERS when it is a positive number; otherwise the processors of
    // the affinity mask (here the calling thread's, narrowed to two of the
    // processors it may use), not the machine's count.
    const char* env = std::getenv("ORV_WORKERS");
    // Copied at once, because the pointer from getenv may no longer be valid after the variable is
    // changed.
    const std::string kept = env ? env : "";
    unsetenv("ORV_WORKERS");
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int n = CPU_COUNT(&all);
    // Without the variable the count is capped at 16: a mask of 64 processors gives 16, one of 6
    // gives 6.
    EXPECT_EQ(DPU::MachineWorkerCount(), std::min(n, 16));
    if (n >= 2) {
        cpu_set_t two;
        CPU_ZERO(&two);
        // Takes the first two processors set in the full mask, since asking for one outside it
        // could be refused.
        for (int c = 0, k = 0; c < CPU_SETSIZE && k < 2; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &two);
                ++k;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        EXPECT_EQ(DPU::MachineWorkerCount(), 2);
        // Later tests run in this process and threads inherit the mask of their creator, so the
        // full mask is put back.
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    }
    // A value from the variable has its own cap, 256. Text with a trailing letter is refused as a
    // whole: "4x" falls back to the processor count and is not read as 4.
    const struct {
        const char* value;
        int want;
    } cases[] = {{"3", 3}, {"1", 1}, {"999", 256}, {"0", std::min(n, 16)}, {"-2", std::min(n, 16)},
                 {"4x", std::min(n, 16)}, {"", std::min(n, 16)}};
    for (const auto& c : cases) {
        setenv("ORV_WORKERS", c.value, 1);
        EXPECT_EQ(DPU::MachineWorkerCount(), c.want) << "ORV_WORKERS=\"" << c.value << "\"";
    }
    // env is tested for null only; the text comes from the copy.
    if (env) setenv("ORV_WORKERS", kept.c_str(), 1);
    else unsetenv("ORV_WORKERS");
}

TEST(BuildPipeline, ResetCreatesEverySetWithOneLayerPerHeight)
{
    // The sets are filled (and those of a former build dropped) on the
    // workers: one or several give the same sets, also on a second reset
    // over layers that a build filled and grew.
    for (int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        Model m;
        m.dpu.m_nThreadNum = workers;
        for (int round = 0; round < 2; ++round) {
            // Leaves what a build could leave: contours in a layer, a set seven layers too long, a
            // set with an entity id, and a set of an unknown name. The second reset must remove
            // all of it.
            if (round == 1) {
                m.dpu.m_LayerData["Hatch14"][0].m_Contours.resize(3);
                m.dpu.m_LayerData["Raft"].resize(m.dpu.m_LayerData["Raft"].size() + 7);
                m.dpu.m_LayerData["Raft"].m_nEntityID = 5;
                m.dpu.m_LayerData["stray set"].resize(2);
            }
            ASSERT_GE(m.dpu.ResetLayerData(), 0);
            const size_t n = m.dpu.m_LayerPathParams.size();
            ASSERT_GT(n, 0u);
            // The model's own sets plus five numbered copies of each addition set; an exact count
            // also catches sets that were left over.
            EXPECT_EQ(m.dpu.m_LayerData.size(), s_ModelLayerSets.size() + 5 * s_AdditionLayerSets.size());
            for (const char* name : {"Scan Path", "porfiles", "Hatch Fill100 Region", "Purge Path", "Raft",
                                     "Hatch14", "Hatch Semi Region9", "Sliced profile12", "Out profile10",
                                     "Hatch Level Region11", "SubModel Surface profile", "Support Semi Region"}) {
                ASSERT_TRUE(m.dpu.m_LayerData.count(name)) << name;
                const CLayers& l = m.dpu.m_LayerData.at(name);
                ASSERT_EQ(l.size(), n) << name;
                EXPECT_EQ(l.m_nEntityID, -1) << name;
                // The height trees are walked in ascending order, so layer i must carry the i-th
                // height.
                size_t i = 0;
                for (const auto& hp : m.dpu.m_LayerPathParams) {
                    EXPECT_EQ(l[i].m_dHeight, hp.first) << name;
                    EXPECT_TRUE(l[i].m_Contours.empty()) << name;
                    ++i;
                }
            }
            // Only certain numbers have sets: 14 was found above, 13 and 8 must be absent.
            EXPECT_FALSE(m.dpu.m_LayerData.count("Hatch13"));
            EXPECT_FALSE(m.dpu.m_LayerData.count("Hatch8"));
            EXPECT_FALSE(m.dpu.m_LayerData.count("stray set"));
        }
    }
}

namespace {

// A closed square with its lowest corner at (x0, y0), counter-clockwise for a positive s. The
// first point is repeated at the end, so it holds five points.
Contour Square(long long x0, long long y0, long long s, int flag, int id)
{
    Contour c;
    c.push_back({x0, y0});
    c.push_back({x0 + s, y0});
    c.push_back({x0 + s, y0 + s});
    c.push_back({x0, y0 + s});
    c.push_back({x0, y0});
    c.m_nContourFlag = flag;
    c.m_nContourID = id;
    return c;
}

}  // namespace

TEST(BuildPipeline, MergeAndDealMarkExtrudersAndFinishLayers)
{
    // Which extruders are on, then the marks expected on each kind of contour. An expected 7 means
    // that the mark given below was left alone.
    struct Case {
        int e1, e2, e3;
        int supportExtruder, ext2Extruder, ext3Extruder, purgeProfile, purgeHatch;
    } cases[] = {
        // One extruder: only Support additions change their mark.
        {1, 0, 0, 2, 7, 7, 1, 1},
        {1, 1, 0, 2, 2, 2, 1, 2},
        {0, 1, 1, 3, 3, 3, 2, 3},
    };
    for (const Case& c : cases) {
        Model m(Conf({{"Extruder 1", double(c.e1)}, {"Extruder 2", double(c.e2)},
                      {"Extruder 3", double(c.e3)}, {"Raft Enable", 0}}));
        m.dpu.ResetLayerData();
        auto& sets = m.dpu.m_LayerData;
        const size_t L = 2;
        sets["porfiles"][L].m_Contours.push_back(Square(0, 0, 10000, 1, 100));
        sets["porfiles"][L].m_Contours.push_back(Square(2000, 2000, 2000, 1, 100));
        // Turns the inner square clockwise, which makes it the hole of the 10000 square around it.
        std::reverse(sets["porfiles"][L].m_Contours.back().begin(),
                     sets["porfiles"][L].m_Contours.back().end());
        sets["Hatch"][L].m_Contours.push_back(Square(5000, 5000, 1000, 0x12, 1200));
        for (int t : {SMT_Support, SMT_Extruder2, SMT_Extruder3, SMT_PurgeTower}) {
            m.dpu.m_AdditionMeshes[t];
            // Each kind gets its own place, 1000 apart with a side of 500, so no two squares touch
            // and none lies within another kind's. The kind also serves as contour id, by which
            // the result is found again.
            Contour p = Square(20000 + 1000 * t, 0, 500, 1, t);
            Contour h = Square(20000 + 1000 * t + 100, 100, 300, 0x12, t);
            // A mark that no extruder here has, so an unchanged contour can be told from one that
            // was marked.
            p.m_nExtruder = h.m_nExtruder = 7;
            sets[AdditionLayers("porfiles", t)][L].m_Contours.push_back(p);
            sets[AdditionLayers("Hatch", t)][L].m_Contours.push_back(h);
        }
        sets["SubModel Surface profile"][L].m_Contours.push_back(Square(50000, 0, 100, 0x801, 5));
        // Merging gathers the contours of the separate sets in "Scan Path"; DealResult then
        // finishes those layers, so the order matters.
        EXPECT_EQ(m.dpu.MergeResult(), 0);
        EXPECT_EQ(m.dpu.DealResult(), 0);

        const CLayer& layer = sets["Scan Path"][L];
        // Keeps the merged order within an id. The profile comes before the hatch, which is how
        // the two purge values below are told apart.
        std::map<int, std::vector<int>> extruderOfId;
        for (const Contour& k : layer.m_Contours) extruderOfId[k.m_nContourID].push_back(k.m_nExtruder);
        EXPECT_EQ(extruderOfId[100], (std::vector<int>{0, 0}));
        EXPECT_EQ(extruderOfId[1200], (std::vector<int>{0}));
        EXPECT_EQ(extruderOfId[SMT_Support], (std::vector<int>{c.supportExtruder, c.supportExtruder}));
        EXPECT_EQ(extruderOfId[SMT_Extruder2], (std::vector<int>{c.ext2Extruder, c.ext2Extruder}));
        EXPECT_EQ(extruderOfId[SMT_Extruder3], (std::vector<int>{c.ext3Extruder, c.ext3Extruder}));
        EXPECT_EQ(extruderOfId[5], (std::vector<int>{1}));
        // With extruders 2 and 3 on and 1 off, the purge profile gets 2 and its hatch 3; with one
        // extruder both get 1.
        EXPECT_EQ(extruderOfId[SMT_PurgeTower], (std::vector<int>{c.purgeProfile, c.purgeHatch}));
        for (const Contour& k : layer.m_Contours)
            EXPECT_EQ((k.m_nContourFlag & CONTOUR_PURGE) != 0, k.m_nContourID == SMT_PurgeTower);
        // The finished layer: a tree over the shells, the hole inside the
        // outer square; thicknesses from the per-height trees.
        EXPECT_EQ(layer.m_Tree.childs.size(), 1u + 4u + 1u);
        // Contour 1 is the reversed square. It hangs below the outer one and so is not among the
        // six top entries: the outer square, four addition profiles and the surface square.
        EXPECT_EQ(layer.m_Contours[1].m_nDirection, LoopDirection::Inner);
        size_t i = 0;
        for (const auto& hp : m.dpu.m_LayerPathParams) {
            EXPECT_EQ(sets["Scan Path"][i].m_dThick, LayerThick(hp.second));
            ++i;
        }
    }
}

namespace {

// A failed ASSERT leaves only this function, not the test that called it. The checks of sizes come
// first because the loops index both sides by the size of one.
void ExpectSameLayers(const DPU& a, const DPU& b)
{
    ASSERT_EQ(a.m_LayerData.size(), b.m_LayerData.size());
    for (const auto& kv : a.m_LayerData) {
        const CLayers& x = kv.second;
        const CLayers& y = b.m_LayerData.at(kv.first);
        ASSERT_EQ(x.size(), y.size()) << kv.first;
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].m_dHeight, y[i].m_dHeight) << kv.first << " " << i;
            EXPECT_EQ(x[i].m_dThick, y[i].m_dThick) << kv.first << " " << i;
            ASSERT_EQ(x[i].m_Contours.size(), y[i].m_Contours.size()) << kv.first << " " << i;
            for (size_t k = 0; k < x[i].m_Contours.size(); ++k) {
                const Contour& p = x[i].m_Contours[k];
                const Contour& q = y[i].m_Contours[k];
                // The casts limit the comparison to the points; flag, id and extruder are compared
                // one by one so a failure names the field.
                EXPECT_TRUE(static_cast<const std::vector<_Point2<long long>>&>(p) ==
                            static_cast<const std::vector<_Point2<long long>>&>(q))
                    << kv.first << " " << i << " " << k;
                EXPECT_EQ(p.m_nContourFlag, q.m_nContourFlag);
                EXPECT_EQ(p.m_nContourID, q.m_nContourID);
                EXPECT_EQ(p.m_nExtruder, q.m_nExtruder);
            }
        }
    }
}

// The engine keeps using the mesh after this returns, so the caller must keep it alive for as long
// as the engine.
void BuildWith(DPU& dpu, CMesh& mesh, int workers, AlgorithmVer ver)
{
    dpu.m_nThreadNum = workers;
    ASSERT_EQ(dpu.SliceInit(&mesh, DefaultConf(), {}), 0);
    ASSERT_EQ(dpu.BuildModelPath(ver, BS_End, 0), 0);
}

}  // namespace

TEST(BuildPipeline, EightWorkersGiveTheResultOfOne)
{
    std::vector<CMesh> meshes;
    meshes.push_back(MakeBox(P3(0, 0, 0), P3(20, 15, 6), 1));
    const std::string dragon = std::string(ORV_MODELS_DIR) + "/dragon_res3.stl";
    // The dragon is optional: without the file, or if it fails to load or has no facets, the box
    // alone is tested.
    if (std::ifstream(dragon).good()) {
        CMesh d;
        if (d.LoadSTL(dragon) >= 0 && !d.Facets().empty()) {
            d.CalcBoundBox();
            meshes.push_back(std::move(d));
        }
    }
    for (CMesh& mesh : meshes) {
        for (AlgorithmVer ver : {ALGVER_1, ALGVER_2, ALGVER_3}) {
            DPU one, eight;
            BuildWith(one, mesh, 1, ver);
            BuildWith(eight, mesh, 8, ver);
            ExpectSameLayers(one, eight);
            const CLayers& sliced = one.m_LayerData.at(LMN_Sliced);
            ASSERT_EQ(sliced.size(), one.m_LayerPathParams.size());
            size_t withContours = 0;
            for (const CLayer& l : sliced) withContours += l.m_Contours.empty() ? 0 : 1;
            // Two empty results would also be equal, so more than half of the layers must really
            // hold contours.
            EXPECT_GT(withContours, sliced.size() / 2);
        }
    }
}

namespace {

// Every layer set and the model's facets (corners, neighbours, scratch
// marks) of two builds.
void ExpectSameBuilds(const DPU& a, const DPU& b)
{
    ASSERT_EQ(a.m_LayerData.size(), b.m_LayerData.size());
    // Both maps are walked in step; the equal sizes checked above keep ib from running past its
    // end.
    for (auto ia = a.m_LayerData.begin(), ib = b.m_LayerData.begin(); ia != a.m_LayerData.end(); ++ia, ++ib) {
        ASSERT_EQ(ia->first, ib->first);
        const CLayers& la = ia->second;
        const CLayers& lb = ib->second;
        ASSERT_EQ(la.size(), lb.size()) << ia->first;
        for (size_t i = 0; i < la.size(); ++i) {
            EXPECT_EQ(la[i].m_dHeight, lb[i].m_dHeight) << ia->first << " layer " << i;
            ASSERT_EQ(la[i].m_Contours.size(), lb[i].m_Contours.size()) << ia->first << " layer " << i;
            for (size_t c = 0; c < la[i].m_Contours.size(); ++c) {
                const Contour& ca = la[i].m_Contours[c];
                const Contour& cb = lb[i].m_Contours[c];
                EXPECT_TRUE(static_cast<const std::vector<_Point2<long long>>&>(ca) == cb)
                    << ia->first << " layer " << i << " contour " << c;
                EXPECT_EQ(ca.m_nContourFlag, cb.m_nContourFlag);
                EXPECT_EQ(ca.m_nDirection, cb.m_nDirection);
            }
        }
    }
    // Reads the facets through the engines, so each must have been built on a mesh of its own; on
    // a shared one this would compare it with itself.
    const std::vector<CFacet>& fa = a.m_Mesh->Facets();
    const std::vector<CFacet>& fb = b.m_Mesh->Facets();
    ASSERT_EQ(fa.size(), fb.size());
    for (size_t i = 0; i < fa.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(fa[i].m_VertexIdx[k], fb[i].m_VertexIdx[k]) << "facet " << i;
            EXPECT_EQ(fa[i].m_NeighborIdx[k], fb[i].m_NeighborIdx[k]) << "facet " << i;
        }
        EXPECT_EQ(fa[i].m_nTempFlag, fb[i].m_nTempFlag) << "facet " << i;
    }
}

}  // namespace

TEST(BuildPipeline, ModelSlicedBesideTheLevelStepAsAfterIt)
{
    // A whole build may slice the model while the level step extrudes its
    // slabs; the result is the one of building step by step (where it
    // never does). It does not where the facets do not start at their
    // lowest corner (the slice would turn them under the extrusion), nor
    // with supports, and a build cancelled after the level step drops it.
    // The sets come out trimmed either way.
    struct Case {
        const char* name;
        // How the case is set up, then whether a build in one call is expected to slice beside the
        // level step.
        bool turned, support, cancel, beside;
    };
    const Case cases[] = {{"box", false, false, false, true},
                          {"box turned upside down", true, false, false, false},
                          {"supports on", false, true, false, false},
                          {"cancelled after the level step", false, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParamTree conf = Conf({{"Level Enable", 1}, {"Support Enable", c.support ? 1 : 0}});
        auto make = [&](CMesh& mesh, DPU& dpu) {
            mesh = MakeBox(P3(0, 0, 0), P3(12, 9, 4), 3);
            if (c.turned) {
                // upside down (a half turn about x), back onto the platform
                const double t[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 9, 4, 1};
                // Maps y to 9 - y and z to 4 - z, so (0, 0, 0) goes to (0, 9, 4). The box fills
                // the same space as before; only the corners where its facets start have moved.
                mesh.Transform(t);
            }
            dpu.m_nThreadNum = 4;
            ASSERT_EQ(dpu.SliceInit(&mesh, conf, {}), 0);
        };
        CMesh mw, ms;
        DPU whole, steps;
        make(mw, whole);
        make(ms, steps);
        // Each call ends at step k, so the level step and the slice never belong to the same call.
        // Results above 0 are allowed, as slicing may return 1.
        for (int k = 0; k <= int(BS_End); ++k) ASSERT_GE(steps.BuildModelPath(ALGVER_3, BuildStep(k), 0), 0);
        EXPECT_FALSE(steps.m_SliceBeside.used);
        if (c.cancel) {
            // Gets past the reset first, so that the level step is the one running when the raised
            // flag is noticed.
            ASSERT_GE(whole.BuildModelPath(ALGVER_3, BS_Reset, 0), 0);
            std::atomic<int> cancel{1};
            whole.m_Progress.m_pCancelFlag = &cancel;
            EXPECT_EQ(whole.BuildModelPath(ALGVER_3, BS_End, 0), DPU_ERR_CANCELLED);
            EXPECT_EQ(whole.m_FinishedSteps, 7u);
            EXPECT_TRUE(whole.m_SliceBeside.used);
            // The slice did run beside the level step, but its contours must not show in a build
            // that stopped before the slicing step.
            for (const CLayer& l : whole.LayerSet(LMN_Sliced)) EXPECT_TRUE(l.m_Contours.empty());
            // Must be cleared before the local flag goes out of scope, and also lets the next call
            // run on from step 3 to the end.
            whole.m_Progress.m_pCancelFlag = nullptr;
            ASSERT_GE(whole.BuildModelPath(ALGVER_3, BS_End, 0), 0);
        } else {
            ASSERT_GE(whole.BuildModelPath(ALGVER_3, BS_End, 0), 0);
            EXPECT_EQ(whole.m_SliceBeside.used, c.beside);
        }
        // For the cancelled case this also shows that the resumed build makes the dropped slice
        // again.
        ExpectSameBuilds(whole, steps);
        // Every set is trimmed after the step that filled it; steps that
        // fill none leave it as it was.
        for (const auto& set : whole.m_LayerData)
            for (const CLayer& l : set.second)
                EXPECT_EQ(l.m_Contours.capacity(), l.m_Contours.size()) << set.first;
    }
}
