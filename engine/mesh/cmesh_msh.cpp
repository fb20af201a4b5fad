// MSH mesh files: vertices quantised to a grid relative to the box minimum,
// grouped into cubic cells so each coordinate takes m_nBytes bytes; facets
// follow as vertex numbers of 2 to 4 bytes.
#include <cmath>

#include "mesh/cmesh.h"
#include "mesh/cmesh_file.h"
#include "base/orvassert.h"

namespace {

constexpr int32_t kMshVersion = 100;

// Width in bytes of facet vertex numbers for v vertices.
int FacetNumberBytes(uint64_t v) {
    // The width is not stored in the file: saving and loading both work it out here from the
    // vertex count, so changing these limits would misread existing files. 65534 vertices take 2
    // bytes, 65535 take 3.
    if (v < 65535) return 2;
    if (v < 16777215) return 3;
    return 4;
}

}  // namespace

// ---------------------------------------------------------------- grid

double CVertexGroup::CalCellSize() {
    // A cell spans as many grid steps as m_nBytes bytes can count: with precision 0.001 and 2
    // bytes, 65536 steps or 65.536 units.
    m_dCellSize = m_dPrecision * std::pow(256.0, m_nBytes);
    return m_dCellSize;
}

// m_nBytes and m_nShift must be set before the call, as the cell size and the counts rest on them.
// An extent of 100 with cells of 65.536 gives n = int(2.52) = 2 and far = (100000 >> 16) + 1 = 2.
void CVertexGroup::SetBoxPrecision(const _BoundBox3& box, double precision) {
    m_Origin = box.min;
    m_dPrecision = precision;
    m_dInvPrecision = 1.0 / precision;
    CalCellSize();
    const _Point3<double> ext = box.Size();
    // trunc(extent / cell + 1) cells per axis; at least enough for the grid
    // coordinate of the far face, which rounding can push into the next cell.
    auto cells = [this](double e) {
        int32_t n = int32_t(e / m_dCellSize + 1);
        int32_t far = (int32_t(e * m_dInvPrecision) >> m_nShift) + 1;
        return far > n ? far : n;
    };
    m_nTotalTier = cells(ext.z);
    m_nTotalRow = cells(ext.y);
    m_nTotalCol = cells(ext.x);
    m_Cells.assign(size_t(m_nTotalTier) * size_t(m_nTotalRow) * size_t(m_nTotalCol), {});
}

// The offset from the box minimum is cut to whole steps; the high bits then pick the cell and the
// low bits are kept as the place within it. An offset of 100 at precision 0.001 is step 100000:
// column 1, remainder 34464.
void CVertexGroup::AddVertex(uint32_t idx, const _Point3<double>& p) {
    const int32_t gx = int32_t((p.x - m_Origin.x) * m_dInvPrecision);
    const int32_t gy = int32_t((p.y - m_Origin.y) * m_dInvPrecision);
    const int32_t gz = int32_t((p.z - m_Origin.z) * m_dInvPrecision);
    const int32_t nCol = gx >> m_nShift, nRow = gy >> m_nShift, nTier = gz >> m_nShift;
    ORV_ASSERT(nCol < m_nTotalCol);
    ORV_ASSERT(nRow < m_nTotalRow);
    ORV_ASSERT(nTier < m_nTotalTier);
    ORV_ASSERT(nCol >= 0 && nRow >= 0 && nTier >= 0);
    Entry e{idx, gx & m_nMask, gy & m_nMask, gz & m_nMask};
    // Columns run fastest, then rows, then tiers; BuildVertexes takes the index apart in the same
    // order.
    m_Cells[size_t(nCol) + size_t(m_nTotalCol) * (size_t(nRow) + size_t(nTier) * size_t(m_nTotalRow))]
        .push_back(e);
}

size_t CVertexGroup::VertexCount() const {
    size_t n = 0;
    for (const auto& c : m_Cells) n += c.size();
    return n;
}

// Gives each vertex its number in the file, where vertices stand cell by cell. If the first cell
// holds idx 2 and 0 and the next holds 1, idxs becomes {1, 2, 0}. ReadVertexes counts in the same
// order, which keeps the facet numbers valid.
void CVertexGroup::BuildIdxVec(std::vector<uint32_t>& idxs) const {
    size_t nVertexCount = 0;
    for (const auto& cell : m_Cells) {
        for (const Entry& e : cell) {
            ORV_ASSERT(e.idx < idxs.size());
            idxs[e.idx] = uint32_t(nVertexCount++);
        }
    }
    ORV_ASSERT(nVertexCount == idxs.size());
}

int CVertexGroup::SaveVertexes(CBinWriter& file) const {
    file.WriteF64(m_dPrecision);
    file.WriteI32(m_nBytes);
    file.WriteF64(m_Origin.x);
    file.WriteF64(m_Origin.y);
    file.WriteF64(m_Origin.z);
    file.WriteI32(m_nTotalTier);
    file.WriteI32(m_nTotalRow);
    file.WriteI32(m_nTotalCol);
    for (const auto& cell : m_Cells) {
        // Empty cells write their 0 too, since a cell is known only by its place in the sequence.
        file.WriteI32(int32_t(cell.size()));
        for (const Entry& e : cell) {
            file.WriteUInt(uint32_t(e.x), m_nBytes);
            file.WriteUInt(uint32_t(e.y), m_nBytes);
            file.WriteUInt(uint32_t(e.z), m_nBytes);
        }
    }
    return file.Failed() ? -1 : 0;
}

int CVertexGroup::ReadVertexes(CBinReader& file) {
    int32_t w, tiers, rows, cols;
    if (!file.ReadF64(m_dPrecision) || !file.ReadI32(w) || !file.ReadF64(m_Origin.x) ||
        !file.ReadF64(m_Origin.y) || !file.ReadF64(m_Origin.z) || !file.ReadI32(tiers) ||
        !file.ReadI32(rows) || !file.ReadI32(cols))
        return -1;
    // A width of 4 would make the mask below shift by 32, which is undefined.
    if (w < 1 || w > 3) return -1;
    // Every cell takes at least its 4-byte count: the counts must fit what
    // is left of the file.
    if (tiers < 0 || rows < 0 || cols < 0) return -1;
    const uint64_t maxCells = file.Remaining() / 4;
    // Checked after each factor, since three counts near 2^31 multiplied first would wrap 64 bits
    // and could look small.
    uint64_t cells = uint64_t(tiers);
    if (cells > maxCells) return -1;
    cells *= uint64_t(rows);
    if (cells > maxCells) return -1;
    cells *= uint64_t(cols);
    if (cells > maxCells) return -1;

    m_nBytes = w;
    m_dInvPrecision = 1.0 / m_dPrecision;
    m_nShift = 8 * w;
    m_nMask = int32_t((1u << (8 * w)) - 1);
    CalCellSize();
    m_nTotalTier = tiers;
    m_nTotalRow = rows;
    m_nTotalCol = cols;
    m_Cells.assign(size_t(cells), {});

    uint32_t number = 0;
    for (auto& cell : m_Cells) {
        int32_t c;
        if (!file.ReadI32(c) || c < 0) return -1;
        // Bounds the reserve below: 1000 vertices with 2-byte offsets need 6000 bytes still in the
        // file.
        if (uint64_t(c) * 3u * uint64_t(w) > file.Remaining()) return -1;
        cell.reserve(size_t(c));
        for (int32_t i = 0; i < c; ++i) {
            uint32_t x, y, z;
            if (!file.ReadUInt(x, w) || !file.ReadUInt(y, w) || !file.ReadUInt(z, w)) return -1;
            if (x > uint32_t(m_nMask) || y > uint32_t(m_nMask) || z > uint32_t(m_nMask)) return -1;
            cell.push_back(Entry{number++, int32_t(x), int32_t(y), int32_t(z)});
        }
    }
    return 0;
}

// Appends in cell order, so if out starts empty, out[n] is the vertex that facets call n. Column 1
// with offset 34464 gives 65.536 + 34.464 = 100 above the origin.
void CVertexGroup::BuildVertexes(std::vector<_Point3<double>>& out) const {
    out.reserve(out.size() + VertexCount());
    const size_t cols = size_t(m_nTotalCol), rows = size_t(m_nTotalRow);
    for (size_t i = 0; i < m_Cells.size(); ++i) {
        // If cols or rows is 0 there are no cells, so these divisions are not reached.
        const double col = double(i % cols), row = double((i / cols) % rows), tier = double(i / (cols * rows));
        const double bx = col * m_dCellSize + m_Origin.x;
        const double by = row * m_dCellSize + m_Origin.y;
        const double bz = tier * m_dCellSize + m_Origin.z;
        for (const Entry& e : m_Cells[i])
            out.emplace_back(e.x * m_dPrecision + bx, e.y * m_dPrecision + by, e.z * m_dPrecision + bz);
    }
}

// ---------------------------------------------------------------- mesh

int CMesh::SaveFacet_1(CBinWriter& file, const std::vector<uint32_t>& numbers) {
    const int b = FacetNumberBytes(numbers.size());
    const uint64_t nMax = (uint64_t(1) << (8 * b)) - 1;
    file.WriteI32(int32_t(m_Facets.size()));
    for (const CFacet& f : m_Facets) {
        for (int c = 0; c < 3; ++c) {
            // m_VertexIdx follows the order of m_Vertexes; numbers turns it into the cell order of
            // the file.
            const uint32_t idx = numbers[f.m_VertexIdx[c]];
            ORV_ASSERT(idx<nMax);
            file.WriteUInt(idx, b);
        }
    }
    return file.Failed() ? -1 : 0;
}

// group must already be read: its vertex count sets the width of the numbers and their upper
// limit. A load that leaves no facets counts as a failure.
int CMesh::ReadFacet_1(CBinReader& file, CVertexGroup& group) {
    int32_t count;
    if (!file.ReadI32(count) || count < 0) return -1;
    const uint64_t v = group.VertexCount();
    const int b = FacetNumberBytes(v);
    // Every facet takes 3 numbers of b bytes.
    if (uint64_t(count) * 3u * uint64_t(b) > file.Remaining()) return -1;
    InitStorage(unsigned(count < 10 ? 10 : count));
    std::vector<_Point3<double>> pos;
    group.BuildVertexes(pos);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t n[3];
        for (int c = 0; c < 3; ++c) {
            if (!file.ReadUInt(n[c], b)) return -1;
            if (n[c] >= v) return -1;
        }
        AddFacet3P(&pos[n[0]], &pos[n[1]], &pos[n[2]]);
    }
    return m_Facets.empty() ? -1 : 0;
}

int CMesh::SaveMesh(const std::string& path, int version) {
    CalcBoundBox();
    const _Point3<double> ext = m_Box.Size();
    // The grid needs positive, finite extents whose micrometre steps fit the
    // 32-bit grid coordinates.
    for (int a = 0; a < 3; ++a) {
        // The negated comparisons make NaN fail as well. A flat mesh is turned down, and 2.0e9
        // steps stay below 2^31.
        if (!(ext[a] > 0) || !(ext[a] * 1000.0 < 2.0e9) || !std::isfinite(m_Box.min[a])) return -1;
    }
    for (const auto& p : m_Vertexes) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return -1;
    }
    CVertexGroup group;
    // These three must agree: the shift is 8 times the bytes and the mask is 2^16 - 1.
    group.m_nBytes = 2;
    group.m_nShift = 16;
    group.m_nMask = 65535;
    group.SetBoxPrecision(m_Box, 0.001);
    for (size_t i = 0; i < m_Vertexes.size(); ++i) group.AddVertex(uint32_t(i), m_Vertexes[i]);
    std::vector<uint32_t> numbers(m_Vertexes.size());
    group.BuildIdxVec(numbers);

    CBinWriter file;
    if (!file.Open(path)) return -1;
    file.WriteI32(version);
    // On a return before Commit the writer's destructor drops the temporary file, so an existing
    // target stays as it was.
    if (group.SaveVertexes(file) != 0) return -1;
    if (SaveFacet_1(file, numbers) != 0) return -1;
    return file.Commit() ? 0 : -1;
}

int CMesh::ReadMesh(const std::string& path) {
    CBinReader file;
    if (!file.Open(path)) return -1;
    int result = 0;
    int32_t version;
    CVertexGroup group;
    if (!file.ReadI32(version)) {
        result = -1;
    } else if (group.ReadVertexes(file) != 0) {
        result = -1;
    } else if (version != kMshVersion) {
        // Judged only after the vertices were read, so another version whose vertex block does not
        // parse gives -1 instead.
        result = -2;
    } else {
        result = ReadFacet_1(file, group);
    }
    file.Close();
    // Runs after a failed read too, on whatever facets the mesh then holds; only a failed Open
    // returns without it.
    DealFacets();
    return result;
}
