// The AMF reader: unpacking of compressed files, the XML walk and the
// constellations' placements.
#include "document/formats/AMFReader.h"

#include <QFile>
#include <QFileInfo>
#include <QMatrix4x4>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>

#include "files/freshname.h"
#include "files/workfolder.h"
#include "document/formats/ZipArchive.h"
#include "util/RegularFile.h"
#include "util/cfutility.h"

namespace {

// Qt's conversions give 0 for a text that is not a number.
double ToDouble(const QString& s)
{
    return s.trimmed().toDouble();
}

int ToInt(const QString& s)
{
    return s.trimmed().toInt();
}

QString LeafText(QXmlStreamReader& xml)
{
    return xml.readElementText(QXmlStreamReader::SkipChildElements);
}

// Walks the content of the element just started until its end element.
// leaf(name) is called for each child element; it returns true when it
// consumed the child (its text read up to its end element). Returns false
// when the document ends or breaks before the element is closed.
template <class Leaf>
bool ReadContent(QXmlStreamReader& xml, Leaf leaf)
{
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (!leaf(xml.name()))
                ++depth;
        } else if (t == QXmlStreamReader::EndElement) {
            if (depth == 0)
                return true;
            --depth;
        }
    }
    return false;
}

// Why the last unpacking of this thread failed (kUnpackFailed).
thread_local std::string t_UnpackFailure;

}  // namespace

QString AMFReader::LastUnpackFailure()
{
    return QString::fromStdString(t_UnpackFailure);
}

AMFReader::AMFReader(const QString& workDir, CWorkFolder* kept) : m_strWorkDir(workDir), m_pKeptWorkDir(kept) {}

int AMFReader::ReadAMF(const QString& path)
{
    QFile f;
    if (IsTextFile(path)) {
        f.setFileName(path);
        if (!OpenRegularQFile(f, QIODevice::ReadOnly | QIODevice::Text))
            return -3511;
    } else {
        const int fd = UnzipAMF(path);
        if (fd == kNoWorkFolder || fd == kUnpackFailed)
            return fd;
        if (fd < 0)
            return -3604;
        if (::lseek(fd, 0, SEEK_SET) != 0 ||
            !f.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return -3511;
        }
    }
    const int res = ParseAMF(f);
    f.close();
    ApplyConstellation();
    return res;
}

int AMFReader::UnzipAMF(const QString& path)
{
    ZipArchive zip;
    if (!zip.Open(ConvertQString(path)))
        return -1;
    // A small archive may unpack to gigabytes. The entry may declare at most
    // kMaxEntryBytes and at most 100 times the archive's own size, and the
    // unpacking stops as soon as the content passes what the entry declares
    // (a header may lie) or, without a declared size, kMaxEntryBytes.
    const QFileInfo info(path);
    const uint64_t ratioBound = uint64_t(std::max<qint64>(info.size(), 0)) * 100;
    const int64_t declared = zip.EntrySize(0);
    m_nUnpacked = 0;
    if (zip.EntryCount() <= 0 ||
        (declared > 0 && (uint64_t(declared) > kMaxEntryBytes || uint64_t(declared) > ratioBound)))
        return -1;
    const uint64_t bound =
        declared >= 0 ? uint64_t(declared) : std::min<uint64_t>(kMaxEntryBytes, ratioBound);

    // Only into a work folder of the program's own (never through a link),
    // and into a new file: a name taken already is passed over, so nothing
    // there is replaced. The name is dropped at once; the content lives as
    // long as the descriptor.
    const int dir =
        m_pKeptWorkDir ? m_pKeptWorkDir->Open() : OpenPrivateFolder(ConvertFileName(m_strWorkDir), false);
    if (dir < 0)
        return kNoWorkFolder;
    const std::string stem = ConvertFileName(info.baseName() + "." + info.suffix()).substr(0, 200) + ".unpacked-";
    int madeErrno = 0;
    const int fd = MakeUnderOwnName(stem, std::string(), [dir, &madeErrno](const std::string& name) {
        const int made = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0)
            ::unlinkat(dir, name.c_str(), 0);
        else
            madeErrno = errno;
        return made;
    });
    ::close(dir);
    // A refusal of the system is told in its words: the archive is sound,
    // the work folder is what failed.
    if (fd < 0) {
        t_UnpackFailure = std::strerror(madeErrno ? madeErrno : EIO);
        return kUnpackFailed;
    }
    const bool ok = zip.ExtractEntry(0, fd, bound);
    m_nUnpacked = zip.LastUnpacked();
    const int writeErrno = zip.LastWriteError();
    zip.Close();
    if (!ok) {
        ::close(fd);
        if (writeErrno != 0) {
            t_UnpackFailure = std::strerror(writeErrno);
            return kUnpackFailed;
        }
        return -1;
    }
    return fd;
}

int AMFReader::ParseAMF(QFile& file)
{
    QXmlStreamReader xml(&file);
    // A reader error ends the reading like the end of the document.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            const QStringRef name = xml.name();
            const QXmlStreamAttributes attrs = xml.attributes();
            if (name == QLatin1String("object")) {
                m_nCurObjectID = ToInt(attrs.value("id").toString());
            } else if (name == QLatin1String("mesh")) {
                // Vertices left from outside any mesh are not this mesh's.
                m_CurVertexes.clear();
                m_CurVerIdx.clear();
            } else if (name == QLatin1String("vertices")) {
                ReadVertices(xml);
            } else if (name == QLatin1String("volume")) {
                if (ReadVolume(xml))
                    CreateLastMesh();
                else
                    m_CurVerIdx.clear();  // cut off inside the volume
            } else if (name == QLatin1String("constellation")) {
                m_Constellation.emplace_back();
                m_nCurConstellationID = ToInt(attrs.value("id").toString());
            } else if (name == QLatin1String("instance")) {
                if (m_Constellation.empty()) {
                    xml.skipCurrentElement();  // no constellation to belong to
                    continue;
                }
                ConsInstance ins;
                ins.nConstellationID = m_nCurConstellationID;
                ins.nObjectID = ToInt(attrs.value("objectid").toString());
                ReadInstance(xml, ins);
                m_Constellation.back().push_back(ins);
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("mesh"))
                m_CurVertexes.clear();
        }
    }
    return m_MeshList.empty() ? -3521 : 0;
}

void AMFReader::ReadVertices(QXmlStreamReader& xml)
{
    double x = 0, y = 0;
    ReadContent(xml, [&](const QStringRef& name) {
        if (name == QLatin1String("x")) {
            x = ToDouble(LeafText(xml));
        } else if (name == QLatin1String("y")) {
            y = ToDouble(LeafText(xml));
        } else if (name == QLatin1String("z")) {
            m_CurVertexes.emplace_back(x, y, ToDouble(LeafText(xml)));
        } else {
            return false;
        }
        return true;
    });
}

bool AMFReader::ReadVolume(QXmlStreamReader& xml)
{
    return ReadContent(xml, [&](const QStringRef& name) {
        if (name == QLatin1String("v1") || name == QLatin1String("v2") ||
            name == QLatin1String("v3")) {
            m_CurVerIdx.push_back(ToInt(LeafText(xml)));
            return true;
        }
        return false;
    });
}

void AMFReader::ReadInstance(QXmlStreamReader& xml, ConsInstance& ins)
{
    struct Field {
        const char* name;
        double ConsInstance::*member;
    };
    static const Field s_Fields[] = {
        {"deltax", &ConsInstance::deltax},   {"deltay", &ConsInstance::deltay},
        {"deltaz", &ConsInstance::deltaz},   {"rx", &ConsInstance::rx},
        {"ry", &ConsInstance::ry},           {"rz", &ConsInstance::rz},
        {"scalex", &ConsInstance::scalex},   {"scaley", &ConsInstance::scaley},
        {"scalez", &ConsInstance::scalez},   {"mirrorx", &ConsInstance::mirrorx},
        {"mirrory", &ConsInstance::mirrory}, {"mirrorz", &ConsInstance::mirrorz},
    };
    ReadContent(xml, [&](const QStringRef& name) {
        if (name == QLatin1String("printable")) {
            ins.nPrintable = ToInt(LeafText(xml));
            return true;
        }
        for (const Field& f : s_Fields) {
            if (name == QLatin1String(f.name)) {
                ins.*(f.member) = ToDouble(LeafText(xml));
                return true;
            }
        }
        return false;
    });
}

int AMFReader::CreateLastMesh()
{
    if (m_CurVerIdx.empty())
        return 0;
    const size_t nVerts = m_CurVertexes.size();
    auto usable = [&](int i) {
        if (i < 0 || static_cast<size_t>(i) >= nVerts)
            return false;
        const _Point3<double>& p = m_CurVertexes[static_cast<size_t>(i)];
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    };

    // Triangles naming a vertex the mesh does not have (or one with a
    // coordinate that is not a number) are dropped, as is an incomplete
    // last triple.
    CMesh mesh;
    mesh.m_nEntityID = m_nCurObjectID;
    mesh.InitStorage(static_cast<unsigned>(m_CurVerIdx.size() / 3));
    for (size_t t = 0; t + 2 < m_CurVerIdx.size(); t += 3) {
        const int a = m_CurVerIdx[t], b = m_CurVerIdx[t + 1], c = m_CurVerIdx[t + 2];
        if (!usable(a) || !usable(b) || !usable(c))
            continue;
        mesh.AddFacet3P(&m_CurVertexes[a], &m_CurVertexes[b], &m_CurVertexes[c]);
    }
    m_CurVerIdx.clear();
    if (mesh.m_Facets.empty())
        return 0;  // nothing usable: no mesh for this volume
    mesh.BuildTopology();
    m_MeshList.push_back(std::move(mesh));
    return 0;
}

int AMFReader::ApplyInstanceTrans(CMesh& mesh, const ConsInstance& ins)
{
    const float v[9] = {float(ins.deltax), float(ins.deltay), float(ins.deltaz),
                        float(ins.rx),     float(ins.ry),     float(ins.rz),
                        float(ins.scalex), float(ins.scaley), float(ins.scalez)};
    for (float f : v) {
        if (!std::isfinite(f))
            return 0;  // an unusable placement moves nothing
    }
    // A point is scaled, then turned about x, y and z in that order, then
    // moved.
    QMatrix4x4 m;
    m.translate(v[0], v[1], v[2]);
    m.rotate(v[5], 0.0f, 0.0f, 1.0f);
    m.rotate(v[4], 0.0f, 1.0f, 0.0f);
    m.rotate(v[3], 1.0f, 0.0f, 0.0f);
    m.scale(v[6], v[7], v[8]);
    mesh.Transform(m.constData());
    // A placement that overflows the coordinates is undone.
    for (const _Point3<double>& p : mesh.m_Vertexes) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            mesh.m_Vertexes = mesh.m_OrgVertexes;
            mesh.CalcBoundBox();
            break;
        }
    }
    // The placed geometry becomes the mesh's own.
    std::vector<_Point3<double>>().swap(mesh.m_OrgVertexes);
    return 0;
}

int AMFReader::ApplyConstellation()
{
    for (const std::vector<ConsInstance>& cons : m_Constellation) {
        for (const ConsInstance& ins : cons) {
            for (CMesh& mesh : m_MeshList) {
                if (mesh.m_nEntityID == ins.nObjectID)
                    ApplyInstanceTrans(mesh, ins);
            }
        }
    }
    return 0;
}
