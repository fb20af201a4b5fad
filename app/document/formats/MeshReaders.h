// The mesh file readers, one table by file suffix, that the document's
// loaders look a file up in.
#pragma once

#include <QString>

#include <list>

#include "mesh/cmesh.h"

// Reads the file into mesh: 0 on success, negative on failure. The unit
// scale and bucket size set on the mesh beforehand apply to the readers of
// single meshes; a reader of a file holding several objects (AMF) replaces
// the mesh by the first and hands the others over in more (when given).
// workDir is the folder a compressed file is unpacked into.
using MeshReader = int (*)(const QString& fileName, const QString& workDir, CMesh& mesh, std::list<CMesh>* more);

// The reader of a file suffix (any case), or null when none reads it.
MeshReader FindMeshReader(const QString& suffix);
