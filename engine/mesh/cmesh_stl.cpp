// STL files: ASCII and binary reading, binary writing.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/clocale_guard.h"
#include "files/regularfile.h"
#include "base/workers.h"
#include "mesh/cmesh.h"
#include "mesh/cmesh_file.h"

namespace {

constexpr size_t kStlHeader = 80;

// Text test of the first (up to) 512 bytes: the second half of what was
// read must hold fewer than three bytes that are 0 or >= 0x80.
bool LooksAscii(const unsigned char* buf, size_t n) {
    int odd = 0;
    for (size_t i = n / 2; i < n; ++i) {
        if (buf[i] == 0 || buf[i] >= 0x80) {
            if (++odd == 3) return false;
        }
    }
    return true;
}

}  // namespace

// Below this many facets the threads cost more than they save.
const uint32_t CMesh::kStlThreadsFrom = 100000;

bool IsSTL_ASCII(const std::string& path) {
    FILE* f = FOpenRegularFile(path, "rb");
    if (!f) return false;
    unsigned char buf[512];
    size_t n = std::fread(buf, 1, sizeof(buf), f);
    std::fclose(f);
    return LooksAscii(buf, n);
}

int CMesh::LoadSTL(const std::string& path) {
    FILE* f = FOpenRegularFile(path, "rb");
    if (!f) return LoadSTL_Binary(path);
    unsigned char buf[512];
    size_t n = std::fread(buf, 1, sizeof(buf), f);
    std::fclose(f);
    return LooksAscii(buf, n) ? LoadSTL_Ascii(path) : LoadSTL_Binary(path);
}

int CMesh::LoadSTL_Ascii(const std::string& path) {
    // The numbers use a decimal point whatever the process locale.
    CNumericLocale cLocale;
    CBinReader file;
    if (!file.Open(path)) return -1;
    // Facet estimate: a facet takes roughly 150 bytes of text.
    uint64_t est = file.Size() / 150;
    if (est < 10) est = 10;
    if (est > UINT32_MAX) est = UINT32_MAX;
    InitStorage(unsigned(est));

    const bool scale = m_dLoadScale != 1.0;
    char line[1024];
    _Point3<double> corners[3];
    int have = 0;
    while (file.ReadLine(line, sizeof(line))) {
        float x, y, z;
        if (std::sscanf(line, " vertex %f %f %f", &x, &y, &z) != 3) continue;
        corners[have++] = _Point3<double>(x, y, z);
        if (have < 3) continue;
        have = 0;
        if (scale) {
            for (auto& p : corners) p *= m_dLoadScale;
        }
        AddFacet(corners);
    }
    file.Close();
    DealFacets();
    return m_Facets.empty() ? -1 : 0;
}

int CMesh::LoadSTL_Binary(const std::string& path, int threads) {
    CBinReader file;
    if (!file.Open(path)) return -1;
    const uint64_t size = file.Size();
    unsigned char header[kStlHeader];
    if (!file.Read(header, kStlHeader)) return -2;
    uint32_t count;
    if (!file.ReadU32(count)) return -3;
    // The count must match the whole file size (no 32-bit wrap at 4 GiB); up
    // to 49 trailing bytes pass.
    if (count != (size - 84u) / 50u) return -4;
    InitStorage(count < 10 ? 10 : count);

    // A large file is read, welded and linked on threads.
    if (threads <= 0) threads = count >= kStlThreadsFrom ? ProcessWorkerCount() : 1;
    if (threads > 1 && ReadStlRecordsOnThreads(file, count, threads)) {
        file.Close();
        HashStatic();
        ReleaseVertexMap();
        return m_Facets.empty() ? -1 : 0;
    }

    // The records are welded as they are read; a short read (the file shrank
    // since its size was taken) keeps the whole records read so far.
    bool turned = false;
    const size_t got = ReadStlRecords(file, count, turned);
    file.Close();
    if (got < count) return -4;
    if (turned) {
        // DealFacets without its turning pass.
        HashStatic();
        BuildTopology();
        ReleaseVertexMap();
    } else {
        DealFacets();
    }
    return m_Facets.empty() ? -1 : 0;
}

int CMesh::SaveSTL(const std::string& path) {
    CBinWriter file;
    if (!file.Open(path)) return -1;
    unsigned char header[kStlHeader] = {};
    std::memcpy(header, "3D Solids", 9);
    file.Write(header, kStlHeader);
    file.WriteU32(uint32_t(m_Facets.size()));
    for (const CFacet& f : m_Facets) {
        const _Point3<double>& p0 = m_Vertexes[f.m_VertexIdx[0]];
        const _Point3<double>& p1 = m_Vertexes[f.m_VertexIdx[1]];
        const _Point3<double>& p2 = m_Vertexes[f.m_VertexIdx[2]];
        _Point3<double> n = (p1 - p0).Cross(p2 - p0);
        const double len = n.Length();
        if (len > 0) n /= len;
        const _Point3<double>* pts[4] = {&n, &p0, &p1, &p2};
        for (const auto* p : pts) {
            file.WriteF32(float(p->x));
            file.WriteF32(float(p->y));
            file.WriteF32(float(p->z));
        }
        file.WriteU16(0);
    }
    return file.Commit() ? 0 : -1;
}
