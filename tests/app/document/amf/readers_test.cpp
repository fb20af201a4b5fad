// The mesh-reader table the document's loaders look files up in.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <list>
#include <set>
#include <string>

#include "amf_test_util.h"
#include "document/formats/MeshReaders.h"
#include "testmesh.h"

namespace {

// Looks up each suffix in upper and lower case and expects the same reader both times. Collecting
// the results in a set shows that no two kinds share a reader: a shared one would leave fewer than
// five entries.
TEST(MeshReaders, EachMeshSuffixHasItsOwnReaderWhateverItsCase)
{
    std::set<MeshReader> readers;
    for (const char* kind : {"STL", "MSH", "ORV3", "OBJ", "AMF"}) {
        const MeshReader r = FindMeshReader(kind);
        ASSERT_NE(r, nullptr) << kind;
        EXPECT_EQ(FindMeshReader(QString(kind).toLower()), r) << kind;
        readers.insert(r);
    }
    EXPECT_EQ(readers.size(), 5u);
    // A suffix has to match as a whole: STLX is one letter longer than STL and ST one shorter, and
    // neither finds a reader. The empty string finds none either.
    for (const char* kind : {"", "TSK", "GCODE", "PATH", "STLX", "ST", "3MF"})
        EXPECT_EQ(FindMeshReader(kind), nullptr) << kind;
}

// Saves one box in three formats and writes a small OBJ file by hand, then loads each through the
// table. A reader returns 0 on success and a negative value on failure, and puts objects after the
// first into the optional list.
TEST(MeshReaders, ReadersFillTheMeshAndHandOverFurtherObjects)
{
    QTemporaryDir dir;
    const QString base = dir.path() + "/box";
    CMesh box;
    box.InitStorage(12);
    orvtest::AddBox(box, orvtest::P3(0, 0, 0), orvtest::P3(2, 3, 4));
    ASSERT_EQ(box.SaveSTL((base + ".stl").toStdString()), 0);
    // Any result from 0 up counts as success here and for the next save, while SaveSTL above has
    // to return exactly 0.
    ASSERT_GE(box.SaveMesh((base + ".msh").toStdString(), 100), 0);
    ASSERT_GE(box.SaveORV3((base + ".orv3").toStdString(), std::string()), 0);
    ASSERT_TRUE(WriteBytes(base + ".obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\n"));
    // The box has six sides of two triangles each, so 12 facets come back. The OBJ text has just
    // two face lines and gives 2.
    const struct {
        const char* suffix;
        size_t facets;
    } files[] = {{"stl", 12}, {"msh", 12}, {"orv3", 12}, {"obj", 2}};
    for (const auto& f : files) {
        CMesh m;
        std::list<CMesh> more;
        EXPECT_EQ(FindMeshReader(f.suffix)(base + "." + f.suffix, dir.path(), m, &more), 0) << f.suffix;
        EXPECT_EQ(m.m_Facets.size(), f.facets) << f.suffix;
        EXPECT_TRUE(more.empty()) << f.suffix;
    }

    // The unit scale set beforehand applies.
    CMesh inch;
    // The scale has to be in place before the reader runs, since the file is loaded only once.
    inch.m_dLoadScale = 25.4;
    ASSERT_EQ(FindMeshReader("STL")(base + ".stl", dir.path(), inch, nullptr), 0);
    inch.CalcBoundBox();
    // The box is 4 units high, so the loaded mesh measures 4 * 25.4 = 101.6 along z.
    EXPECT_NEAR(inch.m_Box.max.z - inch.m_Box.min.z, 4 * 25.4, 1e-4);

    // An AMF file of two objects: the first is the mesh, the second comes
    // over with its object's ID; without a list it is left out.
    const std::string tetra = "<mesh><vertices>"
                              "<vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>"
                              "<vertex><coordinates><x>1</x><y>0</y><z>0</z></coordinates></vertex>"
                              "<vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex>"
                              "<vertex><coordinates><x>0</x><y>0</y><z>1</z></coordinates></vertex>"
                              "</vertices><volume>"
                              "<triangle><v1>0</v1><v2>2</v2><v3>1</v3></triangle>"
                              "<triangle><v1>0</v1><v2>1</v2><v3>3</v3></triangle>"
                              "<triangle><v1>1</v1><v2>2</v2><v3>3</v3></triangle>"
                              "<triangle><v1>0</v1><v2>3</v2><v3>2</v3></triangle>"
                              "</volume></mesh>";
    // Both objects share one tetrahedron, so only their IDs tell them apart. The IDs 3 and 8 are
    // not consecutive, so numbering the objects by position would not pass the checks below.
    const std::string amf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"millimeter\">"
                            "<object id=\"3\">" + tetra + "</object><object id=\"8\">" + tetra +
                            "</object></amf>\n";
    ASSERT_TRUE(WriteBytes(base + ".amf", QByteArray::fromStdString(amf)));
    CMesh first;
    std::list<CMesh> more;
    ASSERT_EQ(FindMeshReader("AMF")(base + ".amf", dir.path(), first, &more), 0);
    EXPECT_EQ(first.m_Facets.size(), 4u);
    EXPECT_EQ(first.m_nEntityID, 3);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more.front().m_nEntityID, 8);
    CMesh alone;
    EXPECT_EQ(FindMeshReader("AMF")(base + ".amf", dir.path(), alone, nullptr), 0);
    EXPECT_EQ(alone.m_Facets.size(), 4u);

    // A missing file fails in every reader.
    for (const char* kind : {"STL", "MSH", "ORV3", "OBJ", "AMF"}) {
        CMesh m;
        EXPECT_LT(FindMeshReader(kind)(dir.path() + "/none." + kind, dir.path(), m, nullptr), 0) << kind;
    }
}

}  // namespace
