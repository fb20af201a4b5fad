// STL files, ASCII and binary: the reader the document uses (it chooses by
// the first bytes) and then the other one on the same bytes, so that every
// input reaches both.
#include "fuzz_util.h"
#include "mesh_check.h"
#include "mesh/cmesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = orvfuzz::WriteFile("input.stl", data, size);
    {
        CMesh mesh;
        mesh.m_dVertexPerBucket = 2.0;  // as the document loads
        orvfuzz::CheckLoadedMesh(mesh, mesh.LoadSTL(path), "LoadSTL");
    }
    CMesh other;
    const int r = IsSTL_ASCII(path) ? other.LoadSTL_Binary(path) : other.LoadSTL_Ascii(path);
    orvfuzz::CheckLoadedMesh(other, r, "LoadSTL (other reader)");
    return 0;
}
