// Vertex buffer uploads of the render records, apart from OpenGL.
#include "render/gl/VertexUpload.h"

#include <QByteArray>
#include <QFile>

#include <cstring>
#include <new>
#include <vector>

#include "render/gl/ShaderData.h"
#include "base/orvassert.h"
#include "mesh/cmesh_file.h"

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The record's geometry gives way to its lines, or to nothing.
void GiveWay(ShaderData& s, VertexBufferTarget& t, const UploadLimits& limits, std::uint64_t bytes,
             UploadResult& r);

// Puts line strips into the buffer; the record's head lists become theirs.
bool PutLines(ShaderData& s, const GLLayerData& lines, VertexBufferTarget& t, const UploadLimits& limits,
              UploadResult& r)
{
    const UploadPlan plan = PlanUpload(lines.size(), sizeof(GLLayerVertex), limits);
    if (!plan.bFits || !t.Allocate(plan.nBytes, lines.data())) return false;
    s.PathHeadIdx = lines.PathHeadIdx;
    s.LayerHeadIdx = lines.LayerHeadIdx;
    r.kind = UploadResult::Lines;
    r.nBytes = plan.nBytes;
    return true;
}

void GiveWay(ShaderData& s, VertexBufferTarget& t, const UploadLimits& limits, std::uint64_t bytes,
             UploadResult& r)
{
    r.bRefused = true;
    r.nRefusedBytes = bytes;
    if (s.lineFallback) {
        GLLayerData lines;
        s.lineFallback(lines);
        s.typeFlag &= ~std::bitset<32>(T_PathMesh);
        if (PutLines(s, lines, t, limits, r)) {
            r.bLinesInstead = true;
            return;
        }
    }
    s.PathHeadIdx.clear();
    s.LayerHeadIdx.clear();
    r.kind = UploadResult::None;
    r.nBytes = 0;
}

// Writes the record's fill into the allocated buffer: mapped, or built
// aside and copied when the buffer cannot be mapped and memory allows a
// second copy. False when the vertices did not reach the buffer.
bool WriteFill(ShaderData& s, VertexBufferTarget& t, const UploadLimits& limits, const UploadPlan& plan)
{
    const std::uint64_t room = plan.nVertices;
    if (void* p = t.Map(plan.nBytes)) {
        auto* at = static_cast<GLMeshVertex*>(p);
        // A software driver's buffer is fresh memory written once from
        // start to end: huge pages spare most of its page faults.
        AdviseHugePages(at, size_t(plan.nBytes));
        const std::uint64_t n = s.meshFill(at, size_t(room));
        ORV_ASSERT(n <= room);
        // Geometry that changed since it was measured leaves the rest empty
        // rather than undefined.
        if (n < room) std::memset(static_cast<void*>(at + n), 0, size_t((room - n) * sizeof(GLMeshVertex)));
        return t.Unmap();
    }
    if (plan.nBytes > limits.maxBytes - plan.nBytes) return false;
    std::vector<GLMeshVertex> tmp;
    try {
        tmp.resize(size_t(room));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    const std::uint64_t n = s.meshFill(tmp.data(), tmp.size());
    ORV_ASSERT(n <= room);
    return t.Write(tmp.data(), plan.nBytes);
}

}  // namespace

UploadPlan PlanUpload(std::uint64_t nVertices, std::size_t vertexSize, const UploadLimits& limits)
{
    UploadPlan plan;
    plan.nVertices = nVertices;
    const bool overflows = vertexSize > 0 && nVertices > kNoLimit / vertexSize;
    plan.nBytes = overflows ? kNoLimit : nVertices * vertexSize;
    // The size is also handed to the graphics library as a signed size.
    plan.bFits = !overflows && nVertices <= limits.maxVertices && plan.nBytes <= limits.maxBytes &&
                 plan.nBytes <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return plan;
}

std::uint64_t AvailableMemoryBytes()
{
    QFile f("/proc/meminfo");
    if (!f.open(QIODevice::ReadOnly)) return kNoLimit;
    const QByteArray text = f.read(8192);
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("MemAvailable:")) continue;
        bool ok = false;
        const unsigned long long kb = line.mid(13).trimmed().split(' ').value(0).toULongLong(&ok);
        return ok && kb <= kNoLimit / 1024 ? std::uint64_t(kb) * 1024 : kNoLimit;
    }
    return kNoLimit;
}

UploadResult UploadRecordGeometry(ShaderData& s, VertexBufferTarget& t, const UploadLimits& limits)
{
    UploadResult r;
    switch (s.uploadKind) {
    case 2: {
        const std::uint64_t count = s.lineUpload.size();
        if (count == 0) break;
        if (!PutLines(s, s.lineUpload, t, limits, r)) {
            GiveWay(s, t, limits, PlanUpload(count, sizeof(GLLayerVertex), limits).nBytes, r);
        }
        break;
    }
    case 1: {
        const UploadPlan plan = PlanUpload(s.meshUpload.size(), sizeof(GLMeshVertex), limits);
        if (plan.nVertices == 0) break;
        if (plan.bFits && t.Allocate(plan.nBytes, s.meshUpload.data())) {
            r.kind = UploadResult::Triangles;
            r.nBytes = plan.nBytes;
        } else {
            GiveWay(s, t, limits, plan.nBytes, r);
        }
        break;
    }
    case 3: {
        const UploadPlan plan = PlanUpload(s.fillCount, sizeof(GLMeshVertex), limits);
        if (plan.nVertices == 0 || !s.meshFill) break;
        if (plan.bFits && t.Allocate(plan.nBytes, nullptr) && WriteFill(s, t, limits, plan)) {
            r.kind = UploadResult::Triangles;
            r.nBytes = plan.nBytes;
        } else {
            GiveWay(s, t, limits, plan.nBytes, r);
        }
        break;
    }
    default:
        break;
    }
    return r;
}
