// Wavefront OBJ reading: the parser ObjRW keeps every list an OBJ file
// holds (vertices, texture vertices, normals, triangulated faces and names);
// ReadObjFile turns the geometry into a CMesh.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/tpoint.h"

class CMesh;

struct ObjTexPnt {
    double u = 0;
    double v = 0;
    double w = -1;
    bool has_w = false;
};

class ObjRW {
public:
    ObjRW() = default;

    // Reads the stream to its end into the lists; the stream stays open.
    bool Parse(FILE* fp);
    // Opens the file in text mode, parses it and closes it; false when the
    // file cannot be opened.
    bool ReadObjFile(const std::string& path);

    size_t GetGeometricVertexNum() const { return objVertices.size(); }
    size_t GetFacesNum() const { return objFaceVertexIdx.size() / 3; }
    unsigned int GetTextureVertexNum() const;
    unsigned int GetVertexNormalNum() const;
    unsigned int GetGroupNamesNum() const;
    unsigned int GetSmoothGroupsNum() const;
    unsigned int GetObjectNameNum() const;
    unsigned int GetMaterialLibNum() const;
    unsigned int GetMaterialNameNum() const;

    std::vector<_Point3<double>> objVertices;
    std::vector<_Point3<double>> objNormals;
    std::vector<ObjTexPnt> objTexPnts;
    // Three per triangle, exactly as written in the file (1-based or negative).
    std::vector<int> objFaceVertexIdx;
    std::vector<int> objFaceTexIdx;
    std::vector<int> objFaceNormalIdx;
    std::vector<std::string> objgroupnames;
    std::vector<int> objsmoothgroup;
    std::vector<std::string> objobjectnames;
    std::vector<std::string> objmtllibnames;
    std::vector<std::string> objmaterialnames;

    unsigned int number_of_texture_vertices = 0;
    unsigned int number_of_vertex_normals = 0;
    unsigned int number_of_group_names = 0;
    unsigned int number_of_smoothing_groups = 0;
    unsigned int number_of_object_names = 0;
    unsigned int number_of_material_libraries = 0;
    unsigned int number_of_material_names = 0;

    _BoundBox3 objBox;

private:
    void ParseLine(const char* s);
    void ParseFace(const char* s);
};

// Loads an OBJ file into mesh (welded, topology built). 0 on success; -1,
// leaving the mesh untouched, when the file cannot be opened, holds no
// vertex or no complete triangle, or when no triangle gives a facet.
int ReadObjFile(const std::string& path, CMesh& mesh);
