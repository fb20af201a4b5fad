/*
 * Writes small AMF models, as plain XML or zipped, into a temporary folder, reads them with
 * AMFReader and checks the meshes, the instance data, the result code and what is left in the work
 * folder. The text helpers nest: Vertices and Volume fill a mesh, TetraObject wraps one into an
 * object, and Amf puts objects and constellations into a document. The fixture gives each test its
 * own folder, with a subfolder in which the reader may unpack. Every ReadAMF call gets a fresh
 * reader, so no result depends on an earlier read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "document/formats/AMFReader.h"
#include "amf_test_util.h"

namespace {

// A vertex block and a volume block of the AMF format.
std::string Vertices(const std::vector<std::array<double, 3>>& pts)
{
    // A point's place in the list is the index that Volume refers to, counted from 0.
    std::string s = "<vertices>";
    for (const auto& p : pts) {
        s += "<vertex><coordinates><x>" + std::to_string(p[0]) + "</x><y>" +
             std::to_string(p[1]) + "</y><z>" + std::to_string(p[2]) +
             "</z></coordinates></vertex>";
    }
    return s + "</vertices>";
}

std::string Volume(const std::vector<std::array<int, 3>>& tris)
{
    // The indices are written without a check, so a test can pass negative ones or ones past the
    // last vertex.
    std::string s = "<volume>";
    for (const auto& t : tris) {
        s += "<triangle><v1>" + std::to_string(t[0]) + "</v1><v2>" + std::to_string(t[1]) +
             "</v2><v3>" + std::to_string(t[2]) + "</v3></triangle>";
    }
    return s + "</volume>";
}

// Unit tetrahedron at the origin: four outward facets.
std::string TetraObject(int id)
{
    // The order of corners makes the facets face outward: 0, 2, 1 runs from the origin over +y to
    // +x, so its normal points to -z, away from the body.
    return "<object id=\"" + std::to_string(id) + "\"><mesh>" +
           Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) +
           Volume({{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}) + "</mesh></object>";
}

std::string Amf(const std::string& body)
{
    // The tests expect coordinates back exactly as written, so the inch unit given here must not
    // scale them.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"inch\">" + body + "</amf>\n";
}

std::string Instance(int objectId, const std::string& fields)
{
    // The fields are raw XML, so a test can leave some out, change their order or put text where a
    // number belongs.
    return "<instance objectid=\"" + std::to_string(objectId) + "\">" + fields + "</instance>";
}

class AmfFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works in a folder
        // that does not exist.
        ASSERT_TRUE(m_dir.isValid());
        m_work = m_dir.filePath("work");
        ASSERT_TRUE(QDir().mkpath(m_work));
    }

    QString Write(const QString& name, const std::string& text)
    {
        // Input files lie beside the work folder, not in it, so a listing of the work folder shows
        // only what the reader or the test put there.
        const QString p = m_dir.filePath(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method must
        // return the path.
        EXPECT_TRUE(WriteBytes(p, QByteArray::fromStdString(text)));
        return p;
    }

    // Deletes the folder with all its files when the test ends.
    QTemporaryDir m_dir;
    QString m_work;
};

_BoundBox3 Box(const CMesh& m)
{
    _BoundBox3 b;
    // Only corners used by a facet count, so an unused vertex of a shared list does not widen the
    // box. The indices must be valid, as they are not checked here.
    for (const CFacet& f : m.m_Facets)
        for (int c = 0; c < 3; ++c)
            b.Add(m.m_Vertexes[f.m_VertexIdx[c]]);
    return b;
}

}  // namespace

TEST_F(AmfFile, VolumesOfOneObjectShareItsIdAndVertexNumbering)
{
    const std::string body =
        "<object id=\"7\"><mesh>" +
        Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}}) +
        Volume({{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}) + Volume({{1, 2, 4}}) +
        "</mesh></object>" + TetraObject(9);
    AMFReader reader(m_work);
    ASSERT_EQ(reader.ReadAMF(Write("two.amf", Amf(body))), 0);
    // One mesh per volume, not per object: two from object 7 and one from object 9.
    ASSERT_EQ(reader.m_MeshList.size(), 3u);
    auto it = reader.m_MeshList.begin();
    CMesh& a = *it++;
    const CMesh& b = *it++;
    const CMesh& c = *it;
    EXPECT_EQ(a.m_nEntityID, 7);
    EXPECT_EQ(b.m_nEntityID, 7);
    EXPECT_EQ(c.m_nEntityID, 9);
    EXPECT_EQ(a.m_Facets.size(), 4u);
    EXPECT_TRUE(a.m_bTopology);
    // The tetrahedron has base area 1/2 and height 1, so its volume is 1/2 * 1 / 3 = 1/6.
    EXPECT_NEAR(a.GetVolume(true), 1.0 / 6, 1e-9);
    ASSERT_EQ(b.m_Facets.size(), 1u);
    // The facet 1, 2, 4 joins (1,0,0), (0,1,0) and (5,5,5). This fits only if the second volume
    // counts in the same vertex list as the first. Its smallest corner is (0,0,0) although vertex
    // 0 is not used.
    EXPECT_EQ(Box(b).max, _Point3<double>(5, 5, 5));
    EXPECT_EQ(Box(b).min, _Point3<double>(0, 0, 0));
}

TEST_F(AmfFile, InstancesPlaceTheirObjectsCumulatively)
{
    struct Case {
        const char* what;
        std::string constellations;
        _Point3<double> min, max;  // box of object 1 afterwards
    };
    // The combined case lists its fields as move, turn, scale, yet they must act as scale, turn,
    // move: x 0..1 becomes 0..2, the turn makes that y 0..2 and x -1..0, and the move gives y
    // 5..7. With two instances the moves add up: 10 + 2 = 12 in x and 1 in z. Unknown objects,
    // instances outside a constellation and values that are not finite numbers change nothing.
    const Case cases[] = {
        {"none", "", {0, 0, 0}, {1, 1, 1}},
        {"deltax", "<constellation id=\"3\">" + Instance(1, "<deltax>10</deltax>") +
                       "</constellation>",
         {10, 0, 0}, {11, 1, 1}},
        {"scalex", "<constellation id=\"3\">" + Instance(1, "<scalex>2</scalex>") +
                       "</constellation>",
         {0, 0, 0}, {2, 1, 1}},
        // A quarter turn counter-clockwise seen from above: +x goes to +y.
        {"rz", "<constellation id=\"3\">" + Instance(1, "<rz>90</rz>") + "</constellation>",
         {-1, 0, 0}, {0, 1, 1}},
        {"scale then turn then move",
         "<constellation id=\"3\">" +
             Instance(1, "<deltay>5</deltay><rz>90</rz><scalex>2</scalex>") +
             "</constellation>",
         {-1, 5, 0}, {0, 7, 1}},
        {"two instances",
         "<constellation id=\"3\">" + Instance(1, "<deltax>10</deltax>") +
             Instance(1, "<deltax>2</deltax><deltaz>1</deltaz>") + "</constellation>",
         {12, 0, 1}, {13, 1, 2}},
        {"unknown object", "<constellation id=\"3\">" + Instance(5, "<deltax>10</deltax>") +
                               "</constellation>",
         {0, 0, 0}, {1, 1, 1}},
        {"instance outside a constellation", Instance(1, "<deltax>10</deltax>"),
         {0, 0, 0}, {1, 1, 1}},
        {"not a number", "<constellation id=\"3\">" + Instance(1, "<deltax>nan</deltax>") +
                             "</constellation>",
         {0, 0, 0}, {1, 1, 1}},
        {"text", "<constellation id=\"3\">" + Instance(1, "<deltax>ten</deltax>") +
                     "</constellation>",
         {0, 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        AMFReader reader(m_work);
        // Object 2 is never named by an instance, so it shows whether a transform spills over to
        // another object.
        ASSERT_EQ(reader.ReadAMF(Write("inst.amf", Amf(TetraObject(1) + TetraObject(2) +
                                                       c.constellations))),
                  0)
            << c.what;
        ASSERT_EQ(reader.m_MeshList.size(), 2u);
        const CMesh& m = reader.m_MeshList.front();
        const _BoundBox3 b = Box(m);
        for (int k = 0; k < 3; ++k) {
            // Compared with a tolerance, since the sine and cosine of a quarter turn are not exact
            // in floating point.
            EXPECT_NEAR(b.min[k], c.min[k], 1e-5) << c.what << " axis " << k;
            EXPECT_NEAR(b.max[k], c.max[k], 1e-5) << c.what << " axis " << k;
        }
        EXPECT_TRUE(m.m_OrgVertexes.empty()) << c.what;
        // The other object is never moved.
        EXPECT_EQ(Box(reader.m_MeshList.back()).min, _Point3<double>(0, 0, 0)) << c.what;
    }
}

TEST_F(AmfFile, InstanceFieldsAreRecorded)
{
    AMFReader reader(m_work);
    ASSERT_EQ(reader.ReadAMF(Write(
                  "f.amf", Amf(TetraObject(4) + "<constellation id=\"8\">" +
                               Instance(4, "<printable>1</printable><mirrorz>1</mirrorz>"
                                           "<scalez>3</scalez><ry>45</ry>") +
                               "</constellation>"))),
              0);
    // The result is a list of constellations, each a list of its instances; the constellation's ID
    // is repeated in every instance.
    ASSERT_EQ(reader.m_Constellation.size(), 1u);
    ASSERT_EQ(reader.m_Constellation.front().size(), 1u);
    const ConsInstance& ins = reader.m_Constellation.front().front();
    EXPECT_EQ(ins.nConstellationID, 8);
    EXPECT_EQ(ins.nObjectID, 4);
    EXPECT_EQ(ins.nPrintable, 1);
    EXPECT_EQ(ins.mirrorz, 1);
    // Fields missing in the file keep neutral values: 1 for a scale, 0 for a move.
    EXPECT_EQ(ins.scalex, 1);
    EXPECT_EQ(ins.scalez, 3);
    EXPECT_EQ(ins.ry, 45);
    EXPECT_EQ(ins.deltax, 0);
}

// A compressed file is unpacked into a new file of the work folder that no
// name shows: a file there under any name stays as it was, nothing is left
// behind, and the entry's own name plays no part.
TEST_F(AmfFile, ZippedFileIsUnpackedWithoutReplacingOrLeavingAnything)
{
    const std::string xml = Amf(TetraObject(1));
    const QString zipPath = m_dir.filePath("part.amf");
    // The first entry must be the one that is read: the second holds no XML and would yield no
    // mesh. The first one's name climbs two folders up, so using it as a path would write outside
    // the test's folder.
    ASSERT_TRUE(WriteZip(zipPath, {{"../../evil.xml", QByteArray::fromStdString(xml)},
                                   {"second.amf", QByteArray("junk")}}));
    // Has the same name as the archive, so unpacking under that name would overwrite it.
    const QString earlier = m_work + "/part.amf";
    ASSERT_TRUE(WriteBytes(earlier, "the user's part.amf"));

    AMFReader reader(m_work);
    ASSERT_EQ(reader.ReadAMF(zipPath), 0);
    ASSERT_EQ(reader.m_MeshList.size(), 1u);
    EXPECT_EQ(reader.m_MeshList.front().m_Facets.size(), 4u);
    EXPECT_EQ(ReadBytes(earlier), "the user's part.amf");
    // Hidden and system files are listed too, so a leftover temporary file would show up.
    EXPECT_EQ(QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"part.amf"});
    // UnzipAMF returns an open descriptor instead of a name, and the caller has to close it.
    const int fd = reader.UnzipAMF(zipPath);
    ASSERT_GE(fd, 0);
    // One byte more than expected: if the unpacked file were longer than the XML, pread would
    // return more than xml.size().
    std::string unpacked(xml.size() + 1, '\0');
    EXPECT_EQ(::pread(fd, &unpacked[0], unpacked.size(), 0), ssize_t(xml.size()));
    ::close(fd);
    EXPECT_EQ(unpacked.substr(0, xml.size()), xml);
    // From the work folder, ../../evil.xml ends up one level above m_dir, which is the place
    // looked at here.
    EXPECT_FALSE(QFile::exists(m_dir.filePath("../evil.xml")));

    // A work folder that is not the program's own gets nothing: neither
    // through a link nor in a folder others may write in.
    const QString users = m_dir.filePath("users"), linked = m_dir.filePath("linked"), open = m_dir.filePath("open");
    ASSERT_TRUE(QDir().mkpath(users) && QDir().mkpath(open));
    ASSERT_TRUE(QFile::link(users, linked));
    // Set explicitly, because the mode of a newly made folder is cut down by the process's umask.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    // The link leads to an ordinary folder, so a refusal there is due to the link itself.
    for (const QString& work : {linked, open}) {
        AMFReader refused(work);
        EXPECT_EQ(refused.ReadAMF(zipPath), AMFReader::kNoWorkFolder) << work.toStdString();
        // For the linked folder this lists the link's target, so a file written through the link
        // would be seen.
        EXPECT_TRUE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

TEST_F(AmfFile, AnArchiveThatExpandsBeyondTheBoundIsRefused)
{
    // 64 MB of XML packed into well under 1 MB: more than 100 times the
    // archive's size.
    QByteArray xml = QByteArray::fromStdString(Amf(TetraObject(1)));
    // Blanks after the root element are valid XML, so only the size can be the reason for the
    // refusal.
    xml.append(QByteArray(64 << 20, ' '));
    const QString zipPath = m_dir.filePath("bomb.amf");
    ASSERT_TRUE(WriteZip(zipPath, {{"bomb.amf", xml}}));
    ASSERT_LT(QFileInfo(zipPath).size(), 1 << 20);
    // Frees the 64 MB before the reader starts.
    xml.clear();

    AMFReader reader(m_work);
    EXPECT_EQ(reader.ReadAMF(zipPath), -3604);
    EXPECT_TRUE(reader.m_MeshList.empty());
    // Nothing of it is left in the work folder.
    qint64 bytes = 0;
    // Adds up all files, hidden ones included, so a partly unpacked file would count as well.
    for (const QFileInfo& fi : QDir(m_work).entryInfoList(QDir::Files | QDir::Hidden)) bytes += fi.size();
    EXPECT_LT(bytes, 4 << 20);

    // The same content of a sane size unpacks.
    QByteArray small = QByteArray::fromStdString(Amf(TetraObject(1)));
    // The same kind of trailing blanks in a small amount, which shows that the blanks as such are
    // accepted.
    small.append(QByteArray(1000, ' '));
    const QString okPath = m_dir.filePath("fine.amf");
    ASSERT_TRUE(WriteZip(okPath, {{"fine.amf", small}}));
    AMFReader ok(m_work);
    EXPECT_EQ(ok.ReadAMF(okPath), 0);
}

TEST_F(AmfFile, AnEntryThatLiesAboutItsSizeStopsUnpackingThere)
{
    // 40 MB of XML packed into a small archive whose headers declare the
    // entry as 1000 bytes: unpacking stops right after those 1000 bytes,
    // not at any multiple of the archive's size.
    QByteArray xml = QByteArray::fromStdString(Amf(TetraObject(1)));
    xml.append(QByteArray(40 << 20, ' '));
    const QString zipPath = m_dir.filePath("liar.amf");
    ASSERT_TRUE(WriteZip(zipPath, {{"liar.amf", xml}}));
    xml.clear();
    QByteArray zip = ReadBytes(zipPath);
    // Makes sure the header fields changed below lie inside the file.
    ASSERT_GT(zip.size(), 1000);
    // Zip numbers are little-endian, lowest byte first: 1000 is 0x3E8 and is written as E8 03 00
    // 00.
    auto put32 = [&zip](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) zip[at + i] = char((v >> (8 * i)) & 0xff);
    };
    // The local header must be at offset 0, or the fixed offset 22 would hit something else.
    ASSERT_TRUE(zip.startsWith("PK\x03\x04"));
    put32(22, 1000);  // local header: uncompressed size
    const int central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    // Both headers get the same false size, so the reader cannot notice it by comparing them.
    put32(central + 24, 1000);  // central directory: uncompressed size
    ASSERT_TRUE(WriteBytes(zipPath, zip));

    AMFReader reader(m_work);
    EXPECT_EQ(reader.ReadAMF(zipPath), -3604);
    EXPECT_TRUE(reader.m_MeshList.empty());
    // More than 1000 bytes shows that unpacking did begin and ran past the declared size. The
    // upper limit leaves 64 KB of slack, 66536 bytes in all, against the 40 MB that the entry
    // really holds.
    EXPECT_GT(reader.m_nUnpacked, 1000u);
    EXPECT_LE(reader.m_nUnpacked, 1000u + 64 * 1024);
    EXPECT_TRUE(QDir(m_work).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The absolute bound is what a model needs and no more.
    EXPECT_GE(AMFReader::kMaxEntryBytes, uint64_t(256) << 20);
    EXPECT_LE(AMFReader::kMaxEntryBytes, uint64_t(1) << 30);
}

TEST_F(AmfFile, FailureCodes)
{
    struct Case {
        const char* what;
        QString path;
        int code;
    };
    const QString notXml = m_dir.filePath("notxml.amf");
    // A proper archive whose content is not XML: unpacking succeeds and parsing fails, hence a
    // different code than for a broken archive.
    ASSERT_TRUE(WriteZip(notXml, {{"a.bin", QByteArray("\x01\x02 binary \xff")}}));
    const QString emptyZip = m_dir.filePath("empty.amf");
    // Only the end-of-directory record: an archive of no entries.
    ASSERT_TRUE(WriteBytes(emptyZip, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')));
    const QString binary = m_dir.filePath("binary.amf");
    ASSERT_TRUE(WriteBytes(binary, QByteArray("\x89PNG\r\n\x1a\n", 8)));
    // Well-formed XML with a tetrahedron in it, so the two bytes of the accented letter are the
    // only reason for the failure.
    const QString utf8 = Write("utf8.amf", Amf("<metadata>caf\xc3\xa9</metadata>" + TetraObject(1)));

    // -3604 stands for input that could not be taken in as plain text or as an archive, and -3521
    // for content that was taken in but gave no mesh.
    const Case cases[] = {
        {"missing path", m_dir.filePath("missing.amf"), -3604},
        {"not a zip", binary, -3604},
        {"zip without entries", emptyZip, -3604},
        {"first entry not XML", notXml, -3521},
        {"non-ASCII plain file", utf8, -3604},
        {"no volume", Write("novol.amf", Amf("<object id=\"1\"><mesh>" +
                                             Vertices({{0, 0, 0}}) + "</mesh></object>")),
         -3521},
        {"empty volume", Write("emptyvol.amf", Amf("<object id=\"1\"><mesh>" +
                                                   Vertices({{0, 0, 0}}) +
                                                   "<volume></volume></mesh></object>")),
         -3521},
        {"not XML at all", Write("text.amf", "just some text\n"), -3521},
    };
    for (const Case& c : cases) {
        AMFReader reader(m_work);
        EXPECT_EQ(reader.ReadAMF(c.path), c.code) << c.what;
        // A failed read must also leave no partial meshes behind.
        EXPECT_TRUE(reader.m_MeshList.empty()) << c.what;
    }

    // The work folder missing: nothing can be extracted, and the code says
    // why.
    AMFReader nowhere(m_dir.filePath("no/such/dir"));
    const QString zipPath = m_dir.filePath("ok.amf");
    // The archive itself is good, so only the missing folder can cause the error.
    ASSERT_TRUE(WriteZip(zipPath, {{"x", QByteArray::fromStdString(Amf(TetraObject(1)))}}));
    EXPECT_EQ(nowhere.ReadAMF(zipPath), AMFReader::kNoWorkFolder);
}

TEST_F(AmfFile, MalformedContentIsSkippedNotTrusted)
{
    // Indices past the vertices, negative ones, a NaN corner and an
    // incomplete last triple drop their triangles; the rest stays.
    const std::string body =
        "<object id=\"1\"><mesh>" +
        Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) +
        "<vertices><vertex><coordinates><x>nan</x><y>0</y><z>0</z></coordinates></vertex>"
        "</vertices>" +
        Volume({{0, 2, 1}, {0, 1, 4}, {0, 1, 99}, {-1, 1, 2}, {0, 1, 3}}) +
        "<volume><triangle><v1>1</v1><v2>2</v2><v3>3</v3></triangle><v1>0</v1></volume>"
        "</mesh></object>";
    AMFReader reader(m_work);
    ASSERT_EQ(reader.ReadAMF(Write("bad.amf", Amf(body))), 0);
    ASSERT_EQ(reader.m_MeshList.size(), 2u);
    // The second vertex block continues the numbering, so the NaN corner has index 4. That drops
    // 0, 1, 4; index 99 and index -1 drop two more, and 0, 2, 1 and 0, 1, 3 remain.
    EXPECT_EQ(reader.m_MeshList.front().m_Facets.size(), 2u);
    // The complete triangle 1, 2, 3 stays, and the lone v1 after it makes no triangle.
    EXPECT_EQ(reader.m_MeshList.back().m_Facets.size(), 1u);

    // Cut off inside the second object: the first one remains.
    const std::string full = Amf(TetraObject(1) + TetraObject(2));
    // Cuts 30 characters after the start of object 2's volume: the volume and triangle tags take
    // 18, the first index 10, and two more end inside the next tag. So object 2 has no complete
    // triangle.
    const std::string cut = full.substr(0, full.find("<volume>", full.find("id=\"2\"")) + 30);
    AMFReader partial(m_work);
    ASSERT_EQ(partial.ReadAMF(Write("cut.amf", cut)), 0);
    ASSERT_EQ(partial.m_MeshList.size(), 1u);
    EXPECT_EQ(partial.m_MeshList.front().m_nEntityID, 1);

    // Vertices pending from outside a mesh do not leak into the next mesh.
    AMFReader stray(m_work);
    const std::string strayBody = Vertices({{9, 9, 9}}) + "<object id=\"1\"><mesh>" +
                                  Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) +
                                  Volume({{0, 1, 2}}) + "</mesh></object>";
    ASSERT_EQ(stray.ReadAMF(Write("stray.amf", Amf(strayBody))), 0);
    // If the stray point (9,9,9) had stayed as vertex 0, the triangle 0, 1, 2 would use it and the
    // box would reach 9.
    EXPECT_EQ(Box(stray.m_MeshList.front()).max, _Point3<double>(1, 1, 0));
}

TEST_F(AmfFile, TruncatedAndCorruptedFilesNeverBreakTheReader)
{
    // Includes constellations, so damage can also hit the instance values and the transforms made
    // from them.
    const std::string good =
        Amf(TetraObject(1) + TetraObject(2) + "<constellation id=\"1\">" +
            Instance(1, "<deltax>10</deltax><rz>30</rz>") + Instance(2, "<scaley>2</scaley>") +
            "</constellation>");
    const QByteArray zipped = [&] {
        const QString p = m_dir.filePath("good.zip");
        EXPECT_TRUE(WriteZip(p, {{"m.amf", QByteArray::fromStdString(good)}}));
        return ReadBytes(p);
    }();
    ASSERT_FALSE(zipped.isEmpty());

    // The fixed seed gives the same files on every run, so the iteration number in a failure
    // message is enough to repeat it.
    std::mt19937 rng(1214);
    for (int it = 0; it < 400; ++it) {
        // The first 200 rounds damage the plain text and the other 200 the archive; even rounds
        // shorten the file and odd ones change bytes, 100 of each kind.
        QByteArray bad = it < 200 ? QByteArray::fromStdString(good) : zipped;
        if (it % 2 == 0) {
            // The new length is between 0 and size - 1, so at least one byte is lost and the file
            // can become empty.
            bad.truncate(int(rng() % bad.size()));
        } else {
            // Overwrites 1 to 8 bytes. A new byte can equal the old one or hit something
            // unimportant, so success is allowed too.
            const int flips = 1 + rng() % 8;
            for (int k = 0; k < flips; ++k)
                bad[int(rng() % bad.size())] = char(rng() % 256);
        }
        const QString path = m_dir.filePath("fuzz.amf");
        ASSERT_TRUE(WriteBytes(path, bad));
        AMFReader reader(m_work);
        const int res = reader.ReadAMF(path);
        ASSERT_TRUE(res == 0 || res == -3521 || res == -3604 || res == -3511)
            << "iteration " << it << " result " << res;
        // Success and meshes go together: 0 is returned exactly when there is at least one mesh.
        EXPECT_EQ(res == 0, !reader.m_MeshList.empty());
        for (const CMesh& m : reader.m_MeshList) {
            // Whatever survives the damage must be usable: each facet index has to lie inside its
            // mesh's vertex list.
            for (const CFacet& f : m.m_Facets)
                for (int c = 0; c < 3; ++c)
                    ASSERT_LT(f.m_VertexIdx[c], m.m_Vertexes.size());
            // No NaN or infinity may get in, neither from damaged coordinates nor through damaged
            // instance values.
            for (const _Point3<double>& v : m.m_Vertexes)
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
    }
}
