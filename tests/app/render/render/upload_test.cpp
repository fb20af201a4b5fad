// Vertex buffer uploads apart from OpenGL: buffer sizes exact in 64 bits
// for tube previews above 2 GiB and 4 GiB (counts made up, memory only
// reserved), the fall-back to lines where the buffer cannot be made, fills
// that never write past what was mapped, and one prompt per fall-back.
#include "renderfixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "render/gl/VertexUpload.h"
#include "toolpath/PrintTask.h"

using namespace gltest;

namespace {

constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
constexpr std::uint64_t kVertex = sizeof(GLMeshVertex);

// A vertex buffer in plain memory. Buffers above maxBuffer are refused (as
// by a library that keeps buffer sizes in 32 bits). A mapping is reserved
// memory that ends right at a page that may not be touched, so a write
// past it stops the test.
class MemoryTarget : public VertexBufferTarget {
public:
    ~MemoryTarget() override { Release(); }

    bool Allocate(std::uint64_t bytes, const void* data) override
    {
        allocations.push_back(bytes);
        if (bytes > maxBuffer) return false;
        size = bytes;
        content.clear();
        if (data) content.assign(static_cast<const char*>(data), static_cast<const char*>(data) + bytes);
        return true;
    }
    void* Map(std::uint64_t bytes) override
    {
        maps.push_back(bytes);
        if (!mappable || bytes != size) return nullptr;
        Release();
        const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
        m_len = (bytes + page - 1) / page * page + page;
        void* p = mmap(nullptr, m_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            ADD_FAILURE() << "cannot reserve " << bytes << " bytes";
            m_len = 0;
            return nullptr;
        }
        m_base = static_cast<char*>(p);
        EXPECT_EQ(mprotect(m_base + m_len - page, page, PROT_NONE), 0);
        mapped = m_base + m_len - page - bytes;
        return mapped;
    }
    bool Unmap() override { return !loseMapping; }
    bool Write(const void* data, std::uint64_t bytes) override
    {
        writes.push_back(bytes);
        content.assign(static_cast<const char*>(data), static_cast<const char*>(data) + bytes);
        return true;
    }

    std::uint64_t maxBuffer = std::numeric_limits<std::uint64_t>::max();
    bool mappable = true;
    bool loseMapping = false;
    std::uint64_t size = 0;
    std::vector<std::uint64_t> allocations, maps, writes;
    std::vector<char> content;
    char* mapped = nullptr;

private:
    void Release()
    {
        if (m_base) munmap(m_base, m_len);
        m_base = nullptr;
        mapped = nullptr;
    }
    char* m_base = nullptr;
    std::uint64_t m_len = 0;
};

// Three lines of one layer: what a preview gives way to.
GLLayerData SmallLines()
{
    GLLayerData l;
    l.resize(6);
    for (size_t k = 0; k < l.size(); ++k) l[k].x = float(k);
    l.PathHeadIdx = {0, 2, 4, 6};
    l.LayerHeadIdx = {0, 4};
    return l;
}

// A tube preview record of n planned vertices (two layers) whose fill
// writes only its first and last vertex, and notes the room it was given.
void MakeTubeRecord(ShaderData& s, std::uint64_t n, std::uint64_t* room, bool* linesBuilt)
{
    s.typeFlag = std::bitset<32>(T_Layers | T_PathMesh);
    s.SetMeshFill({0, int(n / 2), GLData::HeadIndex(n)}, n, [n, room](GLMeshVertex* out, size_t r) -> size_t {
        *room = r;
        if (r < n) return 0;
        out[0].x = 1.0f;
        out[n - 1].x = 2.0f;
        return size_t(n);
    });
    s.lineFallback = [linesBuilt](GLLayerData& out) {
        *linesBuilt = true;
        out = SmallLines();
    };
}

}  // namespace

TEST(UploadPlan, SizesAreExactIn64Bits)
{
    const UploadLimits none;
    UploadLimits memory;
    memory.maxBytes = 3 * kGiB;
    const struct {
        std::uint64_t vertices;
        std::size_t size;
        const UploadLimits& limits;
        std::uint64_t bytes;
        bool fits;
    } cases[] = {
        {(std::uint64_t(1) << 26) + 1, 32, none, 2 * kGiB + 32, true},
        {(std::uint64_t(1) << 27) + 1, 32, none, 4 * kGiB + 32, true},
        {(std::uint64_t(1) << 27) + 1, 32, memory, 4 * kGiB + 32, false},
        {(std::uint64_t(1) << 27) + 1, 16, memory, 2 * kGiB + 16, true},
        // One draw call names at most INT_MAX vertices.
        {std::uint64_t(std::numeric_limits<int>::max()), 16, none, 32 * kGiB - 16, true},
        {std::uint64_t(std::numeric_limits<int>::max()) + 1, 16, none, 32 * kGiB, false},
        // A product beyond 64 bits is no size at all.
        {std::uint64_t(1) << 60, 32, none, std::numeric_limits<std::uint64_t>::max(), false},
        {0, 32, none, 0, true},
    };
    for (const auto& c : cases) {
        const UploadPlan p = PlanUpload(c.vertices, c.size, c.limits);
        EXPECT_EQ(p.nVertices, c.vertices);
        EXPECT_EQ(p.nBytes, c.bytes) << c.vertices << " x " << c.size;
        EXPECT_EQ(p.bFits, c.fits) << c.vertices << " x " << c.size;
    }
}

// Previews of more than 2 GiB and 4 GiB: the buffer is asked for with its
// exact size, filled through a mapping of that size, and where it cannot be
// made, the preview's lines take its place.
TEST(UploadPlan, LargePreviewsUploadWholeOrGiveWayToLines)
{
    const std::uint64_t over2 = (std::uint64_t(1) << 26) + 1, over4 = (std::uint64_t(1) << 27) + 1;
    const std::uint64_t lineBytes = 6 * sizeof(GLLayerVertex);
    const std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* what;
        std::uint64_t vertices;
        std::uint64_t maxBuffer;  // the library's largest buffer
        std::uint64_t maxBytes;   // memory for it
        bool mappable, loseMapping;
        bool tubes;  // else lines instead
        std::vector<std::uint64_t> allocations;
    } cases[] = {
        {"2 GiB, uploaded", over2, kNone, kNone, true, false, true, {over2 * kVertex}},
        {"4 GiB, uploaded", over4, kNone, kNone, true, false, true, {over4 * kVertex}},
        {"4 GiB, buffer refused", over4, 0xffffffffu, kNone, true, false, false, {over4 * kVertex, lineBytes}},
        {"4 GiB, above the memory", over4, kNone, 4 * kGiB, true, false, false, {lineBytes}},
        // Unmapped, a second copy would be built aside: not of that size.
        {"2 GiB, not mapped", over2, kNone, 3 * kGiB, false, false, false, {over2 * kVertex, lineBytes}},
        {"2 GiB, mapping lost", over2, kNone, kNone, true, true, false, {over2 * kVertex, lineBytes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShaderData s(1234);
        std::uint64_t room = 0;
        bool linesBuilt = false;
        MakeTubeRecord(s, c.vertices, &room, &linesBuilt);
        MemoryTarget t;
        t.maxBuffer = c.maxBuffer;
        t.mappable = c.mappable;
        t.loseMapping = c.loseMapping;
        UploadLimits limits;
        limits.maxBytes = c.maxBytes;
        const UploadResult r = UploadRecordGeometry(s, t, limits);
        EXPECT_EQ(t.allocations, c.allocations);
        if (c.tubes) {
            EXPECT_EQ(r.kind, UploadResult::Triangles);
            EXPECT_EQ(r.nBytes, c.vertices * kVertex);
            EXPECT_EQ(t.maps, std::vector<std::uint64_t>{c.vertices * kVertex});
            // The fill had the mapping's room, and wrote its last vertex
            // at the mapping's very end.
            EXPECT_EQ(room, c.vertices);
            ASSERT_TRUE(t.mapped);
            GLMeshVertex last;
            std::memcpy(&last, t.mapped + (c.vertices - 1) * kVertex, sizeof last);
            EXPECT_EQ(last.x, 2.0f);
            EXPECT_FALSE(r.bRefused);
            EXPECT_FALSE(linesBuilt);
            EXPECT_TRUE(s.HasType(T_PathMesh));
            EXPECT_EQ(std::uint64_t(s.DrawCount()), c.vertices);
        } else {
            EXPECT_EQ(r.kind, UploadResult::Lines);
            EXPECT_TRUE(r.bRefused);
            EXPECT_TRUE(r.bLinesInstead);
            EXPECT_EQ(r.nRefusedBytes, c.vertices * kVertex);
            EXPECT_EQ(r.nBytes, lineBytes);
            EXPECT_TRUE(linesBuilt);
            EXPECT_FALSE(s.HasType(T_PathMesh));
            EXPECT_TRUE(s.HasType(T_Layers));
            EXPECT_EQ(s.PathHeadIdx, SmallLines().PathHeadIdx);
            EXPECT_EQ(s.LayerHeadIdx, SmallLines().LayerHeadIdx);
            EXPECT_EQ(t.content.size(), lineBytes);
        }
    }
}

// Geometry without lines to give way to draws nothing rather than a part.
TEST(UploadPlan, GeometryWithoutLinesIsLeftOutWhole)
{
    ShaderData s(1235);
    GLMeshData tri;
    tri.resize(36);
    tri.HeadIdx = {0, 36};
    s.SetMeshData(std::move(tri));
    MemoryTarget t;
    t.maxBuffer = 100;
    const UploadResult r = UploadRecordGeometry(s, t, UploadLimits());
    EXPECT_EQ(r.kind, UploadResult::None);
    EXPECT_TRUE(r.bRefused);
    EXPECT_FALSE(r.bLinesInstead);
    EXPECT_EQ(r.nRefusedBytes, 36 * kVertex);
    EXPECT_EQ(s.DrawCount(), 0);
    EXPECT_TRUE(s.LayerHeadIdx.empty());

    // Unmapped, a fill that fits memory twice is built aside and written.
    ShaderData f(1236);
    f.SetMeshFill({0, 6}, 6, [](GLMeshVertex* out, size_t room) -> size_t {
        for (size_t k = 0; k < room; ++k) out[k].x = float(k);
        return room;
    });
    MemoryTarget u;
    u.mappable = false;
    const UploadResult w = UploadRecordGeometry(f, u, UploadLimits());
    EXPECT_EQ(w.kind, UploadResult::Triangles);
    EXPECT_EQ(u.writes, std::vector<std::uint64_t>{6 * kVertex});
}

// The renderer's own tube fill of a task: it fills the mapping with what
// the builder gives, and given less room than it planned it writes
// nothing.
TEST_F(RenderTest, TaskTubesFillNoMoreThanTheirRoom)
{
    CPrintTask task;
    SetHeader(task, {CScanVector(0, 0, 0)});
    for (int i = 0; i < 2; ++i)
        task.m_ScanModel.m_LayerList.push_back(
            MakeScanLayer(i, 0.2f * float(i + 1), 0, {MakePath({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 0.2f)}));
    R->SetPathSimuMode(1);
    R->AddTaskGLData(&task, 1020, 0);
    ShaderData& s = Rec(1020);
    ASSERT_EQ(s.uploadKind, 3);
    ASSERT_TRUE(s.lineFallback);
    const std::uint64_t n = s.fillCount;
    ASSERT_GT(n, 3u);

    std::vector<GLMeshVertex> guarded(n + 3);
    for (GLMeshVertex& g : guarded) g.x = 12345.0f;
    EXPECT_EQ(s.meshFill(guarded.data(), size_t(n - 3)), 0u);
    for (const GLMeshVertex& g : guarded) EXPECT_EQ(g.x, 12345.0f);

    int colorMode;
    double from, to;
    {
        std::lock_guard<std::recursive_mutex> lock(R->StateMutex());
        colorMode = R->m_nColorMode;
        from = R->m_dValueFrom;
        to = R->m_dValueTo;
    }
    GLMeshData built;
    ASSERT_TRUE(GLData::GenTaskMeshGLData(task, built, 0, false, colorMode, from, to));
    MemoryTarget t;
    const UploadResult r = UploadRecordGeometry(s, t, R->UploadLimitsNow(true));
    ASSERT_EQ(r.kind, UploadResult::Triangles);
    ASSERT_EQ(built.size(), n);
    EXPECT_EQ(std::memcmp(t.mapped, built.data(), size_t(n * kVertex)), 0);
    R->DelEntityData({1020}, QString());
}

// Tubes planned larger than a buffer may be are built as lines at once,
// with one prompt; within the limit they stay tubes without one.
TEST_F(RenderTest, TubesAboveTheLimitAreBuiltAsLinesWithOnePrompt)
{
    CPrintTask task;
    SetHeader(task, {CScanVector(0, 0, 0)});
    task.m_ScanModel.m_LayerList.push_back(
        MakeScanLayer(0, 0.2f, 0, {MakePath({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 0.2f)}));
    CLayers layers;
    layers.m_nEntityID = 1022;
    layers.push_back(MakeLayer(0.2, 0.2, {MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 0}})}));
    R->SetPathSimuMode(1);
    R->AddTaskGLData(&task, 1021, 0);
    R->AddLayerGLData(&layers, 0);
    EXPECT_TRUE(Rec(1021).HasType(T_PathMesh));
    EXPECT_TRUE(Rec(1022).HasType(T_PathMesh));
    auto gaveWay = [this] {
        int n = 0;
        for (const auto& p : Prompts())
            if (p.first.contains("shown as lines")) ++n;
        return n;
    };
    EXPECT_EQ(gaveWay(), 0);

    // Below the tubes of one square, above its lines.
    R->m_nUploadByteLimit = 1024;
    R->UpdateTaskGLData(&task, 1021, 0);
    EXPECT_EQ(gaveWay(), 1);
    R->UpdateLayersGLData(&layers, 0);
    EXPECT_EQ(gaveWay(), 2);
    for (int id : {1021, 1022}) {
        ShaderData& s = Rec(id);
        EXPECT_FALSE(s.HasType(T_PathMesh)) << id;
        EXPECT_EQ(s.uploadKind, 2) << id;
        EXPECT_GT(s.DrawCount(), 0) << id;
        // Their lines fit: uploading them says nothing more.
        MemoryTarget t;
        EXPECT_EQ(UploadRecordGeometry(s, t, R->UploadLimitsNow(true)).kind, UploadResult::Lines) << id;
    }
    EXPECT_EQ(gaveWay(), 2);
    const auto& p = Prompts();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().second, 2);
    EXPECT_TRUE(p.back().first.contains("1022")) << p.back().first.toStdString();
    R->DelEntityData({1021, 1022}, QString());
}
