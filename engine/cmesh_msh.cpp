// MSH mesh files.
#include "cmesh.h"
#include "cmesh_file.h"

// The mesh and facet calls return -1 at once and leave their arguments untouched, and the vertex
// group's calls change no state, so callers must not expect output from them.
int CMesh::SaveMesh(const std::string& path, int version) { return -1; }
int CMesh::ReadMesh(const std::string& path) { return -1; }
int CMesh::SaveFacet_1(CBinWriter& file, const std::vector<uint32_t>& numbers) { return -1; }
int CMesh::ReadFacet_1(CBinReader& file, CVertexGroup& group) { return -1; }

void CVertexGroup::SetBoxPrecision(const _BoundBox3& box, double precision) {}
void CVertexGroup::AddVertex(uint32_t idx, const _Point3<double>& p) {}
void CVertexGroup::BuildIdxVec(std::vector<uint32_t>& idxs) const {}
int CVertexGroup::SaveVertexes(CBinWriter& file) const { return -1; }
int CVertexGroup::ReadVertexes(CBinReader& file) { return -1; }
void CVertexGroup::BuildVertexes(std::vector<_Point3<double>>& out) const {}
// Returns the stored m_dCellSize as it stands; nothing is computed from the box or precision.
double CVertexGroup::CalCellSize() { return m_dCellSize; }
size_t CVertexGroup::VertexCount() const { return 0; }
