// ORV3 mesh files.
#include "cmesh.h"
#include "cmesh_file.h"

// Is4BytesPointIdx picks the index width by point count: 2097151 gives false, 2097152 (2^21) gives
// true. LoadORV3 hands its path to LoadORV3_Fast and returns that result, -1.
bool Is4BytesPointIdx(int count) { return count > 2097151; }

int CMesh::LoadORV3(const std::string& path) { return LoadORV3_Fast(path); }
int CMesh::LoadORV3_Fast(const std::string& path) { return -1; }
int CMesh::SaveORV3(const std::string& path, const std::string& head) { return -1; }
const CFacet* CMesh::FindNeighborWithRightNormal(const CFacet& c, uint32_t a, uint32_t b, int& idx) const {
    // idx is left unset, so callers must test the pointer before reading it.
    return nullptr;
}
bool CMesh::WriteORV3HeadFacet(const CFacet& f, std::vector<int32_t>& written, int edgeCode,
                               CBinWriter& file, const _Point3<double>& origin, int refBytes) {
    return false;
}
bool CMesh::WriteORV3Facet(const CFacet& f, std::vector<int32_t>& written, int edgeCode, int flag2,
                           CBinWriter& file, const _Point3<double>& origin, int refBytes) {
    return false;
}
