// What every mesh reader promises when it reports success: facets whose
// three vertex numbers all name a vertex of the mesh. A broken promise stops
// the fuzzer like a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "mesh/cmesh.h"

namespace orvfuzz {

inline void CheckLoadedMesh(const CMesh& mesh, int result, const char* reader)
{
    if (result != 0) return;
    for (const CFacet& f : mesh.Facets())
        for (uint32_t v : f.m_VertexIdx)
            if (v >= mesh.m_Vertexes.size()) {
                std::fprintf(stderr, "%s: facet names vertex %u of %zu\n", reader, unsigned(v),
                             mesh.m_Vertexes.size());
                std::abort();
            }
}

}  // namespace orvfuzz
