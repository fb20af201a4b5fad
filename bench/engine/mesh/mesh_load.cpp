// Mesh loading benchmark: reads an STL model (argument, default the shared
// dragon_res2.stl), welds it, turns its facets (lowest corner first) and
// builds the neighbour topology, then reports the stages and a round trip through the native
// ORV3 format. With a repeat count the model is loaded that many more times
// into fresh meshes (each load reported), as a process that loads several
// files would.
//
// Then the binary reader's roads: the best of the repeats (at least 3) at 1,
// 2, 4 and all threads (the processors the process may use, or the count
// given as the third argument), each checked against the mesh of one thread;
// and, for the first n facets of the model written to a scratch file, the
// best load at one thread and at all threads, which shows the size from
// which the threads pay (the reader's kStlThreadsFrom).
//
//   bench_mesh_load [model.stl] [repeats] [threads]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/workers.h"
#include "benchutil.h"
#include "mesh/cmesh.h"

namespace {

std::string DefaultModel() { return bench::ModelPath("dragon_res2.stl"); }

// The corners of every facet of a loaded mesh, as a reader would hand them
// to the welding step.
std::vector<_Point3<double>> Corners(const CMesh& m) {
    std::vector<_Point3<double>> c;
    c.reserve(m.Facets().size() * 3);
    for (const CFacet& f : m.Facets())
        for (uint32_t v : f.m_VertexIdx) c.push_back(m.m_Vertexes[v]);
    return c;
}

// "" when a and b hold the same vertices (bit for bit), facets, box and
// counters; else where they first differ.
std::string Difference(const CMesh& a, const CMesh& b) {
    if (a.m_Vertexes.size() != b.m_Vertexes.size()) return "vertex count";
    if (std::memcmp(a.m_Vertexes.data(), b.m_Vertexes.data(), a.m_Vertexes.size() * sizeof(a.m_Vertexes[0])) != 0)
        return "vertices";
    if (a.Facets().size() != b.Facets().size()) return "facet count";
    for (size_t i = 0; i < a.Facets().size(); ++i) {
        const CFacet &f = a.Facets()[i], &g = b.Facets()[i];
        for (int k = 0; k < 3; ++k) {
            if (f.m_VertexIdx[k] != g.m_VertexIdx[k] || f.m_NeighborIdx[k] != g.m_NeighborIdx[k])
                return "facet " + std::to_string(i);
        }
        if (f.m_nSurfID != g.m_nSurfID || f.m_nTempFlag != g.m_nTempFlag) return "facet " + std::to_string(i);
    }
    if (std::memcmp(&a.m_Box, &b.m_Box, sizeof a.m_Box) != 0) return "box";
    if (a.m_nVertexCount != b.m_nVertexCount || a.m_nFacetCount != b.m_nFacetCount ||
        a.m_bTopology != b.m_bTopology || a.m_VertexMap.size() != b.m_VertexMap.size())
        return "counters";
    return "";
}

// The best of n loads of path on the given threads: wall and CPU ms, and
// whether the loads ran on threads.
struct Best {
    double wall = 0, cpu = 0;
    bool onThreads = false;
};
Best BestLoad(const std::string& path, int threads, int n, CMesh* keep = nullptr) {
    Best best;
    const unsigned before = CMesh::StlLoadsOnThreads();
    for (int r = 0; r < n; ++r) {
        CMesh m;
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = bench::CpuSeconds();
        m.LoadSTL_Binary(path, threads);
        const double cpu = (bench::CpuSeconds() - c0) * 1e3;
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (r == 0 || wall < best.wall) best = {wall, cpu};
        if (keep && r == 0) *keep = std::move(m);
    }
    best.onThreads = CMesh::StlLoadsOnThreads() != before;
    return best;
}

// The first n facets of a binary STL as a file of its own; false when the
// model is not binary or has fewer facets.
bool WriteFirstFacets(const std::string& from, const std::string& to, uint32_t n) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::vector<unsigned char> head(84);
    uint32_t count = 0;
    bool ok = std::fread(head.data(), 1, 84, in) == 84;
    if (ok) std::memcpy(&count, head.data() + 80, 4);
    ok = ok && count >= n;
    std::vector<unsigned char> body(ok ? size_t(n) * 50 : 0);
    ok = ok && std::fread(body.data(), 1, body.size(), in) == body.size();
    std::fclose(in);
    if (!ok) return false;
    std::memcpy(head.data() + 80, &n, 4);
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) return false;
    ok = std::fwrite(head.data(), 1, 84, out) == 84 && std::fwrite(body.data(), 1, body.size(), out) == body.size();
    return std::fclose(out) == 0 && ok;
}

int Open(const CMesh& m) {
    int open = 0;
    for (const CFacet& f : m.Facets())
        for (int i : f.m_NeighborIdx) open += (i < 0);
    return open;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : DefaultModel();
    if (path.empty()) {
        std::printf("mesh_load: no model given and the shared model set is absent\n");
        return 0;
    }
    std::printf("model: %s\n", path.c_str());

    CMesh mesh;
    {
        bench::Stage s("LoadSTL (read+weld+turn+topology)");
        const int r = mesh.LoadSTL(path);
        s.Report();
        if (r != 0) {
            std::printf("mesh_load: LoadSTL failed with %d\n", r);
            return 1;
        }
    }
    const _BoundBox3& b = mesh.m_Box;
    std::printf("facets %zu, vertices %zu, open edges %d\n", mesh.Facets().size(), mesh.m_Vertexes.size(),
                Open(mesh));
    std::printf("box (%.3f %.3f %.3f) - (%.3f %.3f %.3f) mm\n", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y,
                b.max.z);
    std::printf("area %.3f mm2, projected %.3f mm2, volume %.3f mm3\n", mesh.GetSurfaceArea(true),
                mesh.GetProjectArea(true), mesh.GetVolume(true));

    // The stages apart: welding the corners again, then turning and topology.
    const std::vector<_Point3<double>> corners = Corners(mesh);
    CMesh again;
    {
        bench::Stage s("  weld (AddFacet)");
        again.InitStorage(unsigned(corners.size() / 3));
        for (size_t i = 0; i + 2 < corners.size(); i += 3) again.AddFacet(&corners[i]);
        s.Report();
    }
    {
        bench::Stage s("  turn + topology (DealFacets)");
        again.DealFacets();
        s.Report();
    }

    const std::string orv3 = "/tmp/orv_bench_mesh_load.orv3";
    {
        bench::Stage s("SaveORV3");
        if (mesh.SaveORV3(orv3, "") != 0) std::printf("mesh_load: SaveORV3 failed\n");
        s.Report();
    }
    {
        CMesh back;
        bench::Stage s("LoadORV3");
        const int r = back.LoadORV3(orv3);
        s.Report();
        std::printf("ORV3 read back: result %d, facets %zu, vertices %zu\n", r, back.Facets().size(),
                    back.m_Vertexes.size());
    }
    std::remove(orv3.c_str());

    const int repeats = argc > 2 ? std::atoi(argv[2]) : 0;
    double best = 0;
    for (int r = 0; r < repeats; ++r) {
        CMesh m;
        bench::Stage s("LoadSTL again");
        m.LoadSTL(path);
        const double ms = s.Report();
        if (r == 0 || ms < best) best = ms;
    }
    if (repeats > 0) std::printf("best of %d loads: %.2f ms\n", repeats, best);

    // The binary reader on 1, 2, 4 and all threads.
    const int all = argc > 3 ? std::max(1, std::atoi(argv[3])) : ProcessWorkerCount();
    const int rounds = std::max(repeats, 3);
    std::printf("binary reader, best of %d loads (wall, cpu of the process), against one thread:\n", rounds);
    CMesh one;
    const Best serial = BestLoad(path, 1, rounds, &one);
    std::printf("  %2d thread   wall %8.2f ms   cpu %8.2f ms\n", 1, serial.wall, serial.cpu);
    std::vector<int> counts;
    for (int t : {2, 4, all})
        if (t >= 2 && t <= all && (counts.empty() || counts.back() < t)) counts.push_back(t);
    for (int t : counts) {
        CMesh m;
        const Best b = BestLoad(path, t, rounds, &m);
        const std::string diff = Difference(m, one);
        std::printf("  %2d threads  wall %8.2f ms   cpu %8.2f ms   %.2f x   %s%s\n", t, b.wall, b.cpu,
                    b.wall > 0 ? serial.wall / b.wall : 0.0, diff.empty() ? "same mesh" : ("DIFFERENT: " + diff).c_str(),
                    b.onThreads ? "" : " (read in turn: the threads could not take this file)");
    }

    // The size from which the threads pay: the first n facets at one thread
    // and at all threads.
    if (all < 2) return 0;
    const std::string part = "/tmp/orv_bench_mesh_load_part.stl";
    std::printf("first n facets, best of %d loads at 1 and %d threads (the reader takes threads from %u facets):\n",
                rounds, all, unsigned(CMesh::kStlThreadsFrom));
    for (uint32_t n : {10000u, 25000u, 50000u, 75000u, 100000u, 150000u, 200000u, 300000u, 500000u, 800000u}) {
        if (!WriteFirstFacets(path, part, n)) break;
        const Best a = BestLoad(part, 1, rounds), b = BestLoad(part, all, rounds);
        std::printf("  %7u facets   1 thread %8.2f ms   %d threads %8.2f ms   %.2f x\n", n, a.wall, all, b.wall,
                    b.wall > 0 ? a.wall / b.wall : 0.0);
    }
    std::remove(part.c_str());
    return 0;
}
