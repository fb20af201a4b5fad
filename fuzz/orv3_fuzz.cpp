// ORV3 mesh files.
#include "fuzz_util.h"
#include "mesh_check.h"
#include "mesh/cmesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = orvfuzz::WriteFile("input.orv3", data, size);
    CMesh mesh;
    mesh.m_dVertexPerBucket = 2.0;  // as the document loads
    // The check takes the mesh by reference, so it sees the loaded state, and it skips any nonzero
    // result.
    orvfuzz::CheckLoadedMesh(mesh, mesh.LoadORV3(path), "LoadORV3");
    return 0;
}
