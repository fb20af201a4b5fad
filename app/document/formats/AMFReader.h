// Reader of AMF model files, plain XML or zip-compressed: one CMesh per
// volume, tagged with its object's id, then moved by the instances of the
// file's constellations.
#pragma once

#include <QString>

#include <cstdint>
#include <list>
#include <vector>

#include "mesh/cmesh.h"
#include "base/tpoint.h"

class CWorkFolder;
class QFile;
class QXmlStreamReader;

// One placement of an object inside a constellation.
struct ConsInstance {
    int nConstellationID = -1;
    int nObjectID = -1;
    int nPrintable = 0;
    double deltax = 0, deltay = 0, deltaz = 0;
    double rx = 0, ry = 0, rz = 0;
    double scalex = 1, scaley = 1, scalez = 1;
    double mirrorx = 0, mirrory = 0, mirrorz = 0;
};

class AMFReader {
public:
    // The most a compressed AMF file may unpack to: a model of several
    // million triangles as AMF text stays well below it.
    static constexpr uint64_t kMaxEntryBytes = uint64_t(512) << 20;
    // ReadAMF's code for an archive with no work folder to unpack it in.
    static constexpr int kNoWorkFolder = -3605;
    // ReadAMF's code for a sound archive that could not be unpacked into
    // the work folder: the file's creation or a write was refused (a full
    // disk, no permission); LastUnpackFailure() says why.
    static constexpr int kUnpackFailed = -3606;

    // Why the last UnzipAMF of this thread that ended with kUnpackFailed
    // could not unpack, in the system's words ("No space left on device").
    static QString LastUnpackFailure();

    // The folder a compressed file is unpacked into: the work folder kept
    // (when given), which is made again when it was removed; else the
    // folder workDir names, used only as it is.
    explicit AMFReader(const QString& workDir, CWorkFolder* kept = nullptr);

    // 0 when at least one mesh was read (the meshes are in m_MeshList);
    // -3604 when the file had to be unpacked and nothing could be extracted;
    // kNoWorkFolder when it had to be unpacked and the work folder is
    // missing (or is not the program's own); kUnpackFailed when the system
    // refused the unpacked content; -3511 when the (unpacked) file cannot
    // be opened; -3521 when it holds no mesh.
    int ReadAMF(const QString& path);
    // Extracts the archive's first entry into a new file of the work folder
    // (which must be the program's own: see OpenPrivateFolder) that no name
    // shows: nothing of the folder is replaced, nothing stays behind, and
    // the entry's own name plays no part. The open file (the caller closes
    // it); kNoWorkFolder when the archive is sound and the work folder
    // cannot be had; kUnpackFailed when the file cannot be made or written
    // there; -1 on any other failure.
    int UnzipAMF(const QString& path);
    // 0 when m_MeshList is not empty afterwards, else -3521.
    int ParseAMF(QFile& file);
    int ApplyConstellation();
    int CreateLastMesh();
    int ApplyInstanceTrans(CMesh& mesh, const ConsInstance& ins);

    QString m_strWorkDir;
    CWorkFolder* m_pKeptWorkDir = nullptr;
    // Bytes the last UnzipAMF unpacked before it ended or stopped.
    uint64_t m_nUnpacked = 0;
    std::list<CMesh> m_MeshList;
    std::list<std::vector<ConsInstance>> m_Constellation;
    int m_nCurObjectID = -1;
    int m_nCurConstellationID = -1;
    std::vector<_Point3<double>> m_CurVertexes;
    std::vector<int> m_CurVerIdx;

private:
    void ReadVertices(QXmlStreamReader& xml);
    bool ReadVolume(QXmlStreamReader& xml);
    void ReadInstance(QXmlStreamReader& xml, ConsInstance& ins);
};
