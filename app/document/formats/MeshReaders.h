// The mesh file readers, one table by file suffix, that the document's
// loaders look a file up in.
#pragma once

#include <QString>

#include <list>

#include "mesh/cmesh.h"

class CWorkFolder;

// The folder a compressed file is unpacked into: the work folder the
// program keeps open, when there is one, else the folder path names.
struct MeshWorkFolder {
    MeshWorkFolder(const QString& path, CWorkFolder* kept = nullptr) : path(path), kept(kept) {}
    QString path;
    CWorkFolder* kept;
};

// Reads the file into mesh: 0 on success, negative on failure. The unit
// scale and bucket size set on the mesh beforehand apply to the readers of
// single meshes; a reader of a file holding several objects (AMF) replaces
// the mesh by the first and hands the others over in more (when given).
using MeshReader = int (*)(const QString& fileName, const MeshWorkFolder& work, CMesh& mesh,
                           std::list<CMesh>* more);

// The reader of a file suffix (any case), or null when none reads it.
MeshReader FindMeshReader(const QString& suffix);
