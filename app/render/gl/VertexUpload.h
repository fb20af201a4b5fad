// Vertex buffer uploads of the render records, apart from OpenGL: the size
// of a record's buffer, exact in 64 bits and checked against what one
// buffer may hold; the writing of the record's vertices through a buffer
// interface (OpenGL in the frame, plain memory in tests), never past what
// was mapped; and the way a tube preview that cannot be uploaded whole
// gives way to its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

class ShaderData;

// What one vertex buffer may hold.
struct UploadLimits {
    // Vertices one draw call can name (its count is a GLsizei, and the
    // records' head lists are ints).
    std::uint64_t maxVertices = std::uint64_t(std::numeric_limits<int>::max());
    // Bytes: the memory the system has for it, or a lower limit.
    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
};

// A buffer of nVertices vertices of one size.
struct UploadPlan {
    std::uint64_t nVertices = 0;
    // Exact; the largest value when the product does not fit in 64 bits.
    std::uint64_t nBytes = 0;
    // Within the limits: the buffer is worth trying.
    bool bFits = false;
};
UploadPlan PlanUpload(std::uint64_t nVertices, std::size_t vertexSize, const UploadLimits& limits);

// Memory the system can give without swapping (MemAvailable), or the
// largest value when that is unknown.
std::uint64_t AvailableMemoryBytes();

// The record's bound vertex buffer, as an upload uses it.
class VertexBufferTarget {
public:
    virtual ~VertexBufferTarget() = default;
    // Makes the buffer bytes long, copied from data when given; false when
    // it could not be made that large.
    virtual bool Allocate(std::uint64_t bytes, const void* data) = 0;
    // The buffer's first bytes mapped for writing, or null.
    virtual void* Map(std::uint64_t bytes) = 0;
    // Ends the mapping; false when what was written is lost.
    virtual bool Unmap() = 0;
    // Writes bytes from data at the buffer's start; false on failure.
    virtual bool Write(const void* data, std::uint64_t bytes) = 0;
};

// What one upload put into a record's buffer.
struct UploadResult {
    enum Kind { None, Triangles, Lines };
    Kind kind = None;
    // Bytes the buffer holds.
    std::uint64_t nBytes = 0;
    // The record's geometry could not be uploaded whole (nRefusedBytes
    // long); its lines are shown instead (bLinesInstead) or nothing is.
    bool bRefused = false;
    bool bLinesInstead = false;
    std::uint64_t nRefusedBytes = 0;
};

// Uploads the record's pending geometry (ShaderData::uploadKind) into
// target, within limits. A fill is handed the room it was mapped (or
// allocated) with and may not write past it. Geometry that cannot be
// uploaded whole -- over the limits, a buffer not made, mapped memory lost
// -- is replaced by the record's line fall-back when it has one (its head
// lists become the lines', the path-mesh kind bit is cleared); otherwise
// the record draws nothing (its head lists are emptied). The pending
// geometry itself is left for the caller to drop.
UploadResult UploadRecordGeometry(ShaderData& s, VertexBufferTarget& target, const UploadLimits& limits);
