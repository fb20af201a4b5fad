/*
 * Maps a file suffix to the function that reads such a mesh file. The caller gets a function
 * pointer from a fixed table and calls it itself, so the adapters share one signature. Only the
 * AMF one uses the work folder and the list of further meshes.
 */
#include "document/formats/MeshReaders.h"

#include <iterator>

#include "document/formats/AMFReader.h"
#include "mesh/ObjRW.h"
#include "util/cfutility.h"

namespace {

int ReadStl(const QString& fileName, const MeshWorkFolder&, CMesh& mesh, std::list<CMesh>*)
{
    return mesh.LoadSTL(ConvertFileName(fileName));
}

int ReadMsh(const QString& fileName, const MeshWorkFolder&, CMesh& mesh, std::list<CMesh>*)
{
    return mesh.ReadMesh(ConvertFileName(fileName));
}

int ReadOrv3(const QString& fileName, const MeshWorkFolder&, CMesh& mesh, std::list<CMesh>*)
{
    return mesh.LoadORV3(ConvertFileName(fileName));
}

int ReadObj(const QString& fileName, const MeshWorkFolder&, CMesh& mesh, std::list<CMesh>*)
{
    return ReadObjFile(ConvertFileName(fileName), mesh);
}

int ReadAmf(const QString& fileName, const MeshWorkFolder& work, CMesh& mesh, std::list<CMesh>* more)
{
    AMFReader amf(work.path, work.kept);
    const int r = amf.ReadAMF(fileName);
    if (r != 0) return r;
    // ReadAMF gives 0 only with a mesh in the list, so front() exists.
    mesh = amf.m_MeshList.front();
    // Starts at the second mesh, the first being copied out already: three volumes append two,
    // moved without copying.
    if (more) more->splice(more->end(), amf.m_MeshList, std::next(amf.m_MeshList.begin()), amf.m_MeshList.end());
    return r;
}

struct MeshFormat {
    const char* suffix;  // upper case
    MeshReader read;
};

const MeshFormat s_MeshFormats[] = {
    {"STL", ReadStl}, {"MSH", ReadMsh}, {"ORV3", ReadOrv3}, {"OBJ", ReadObj}, {"AMF", ReadAmf},
};

}  // namespace

MeshReader FindMeshReader(const QString& suffix)
{
    const QString s = suffix.toUpper();
    // Only the argument is upper-cased, so a lower-case table suffix would never match.
    for (const MeshFormat& f : s_MeshFormats)
        if (s == QLatin1String(f.suffix)) return f.read;
    return nullptr;
}
