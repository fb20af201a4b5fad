// What the mesh readers accept as a file: only a regular file (a FIFO named
// like a model must not block the reader, a folder or a device is refused
// at once), and a binary STL's size taken whole, also past 4 GiB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "fifoguard.h"
#include "meshtest_util.h"
#include "mesh/ObjRW.h"

using namespace meshtest;

namespace {

struct Reader {
    const char* name;
    std::function<int(const std::string&)> read;  // negative: refused
};

const Reader kReaders[] = {
    {"LoadSTL", [](const std::string& p) { CMesh m; return m.LoadSTL(p); }},
    {"LoadSTL_Ascii", [](const std::string& p) { CMesh m; return m.LoadSTL_Ascii(p); }},
    {"LoadSTL_Binary", [](const std::string& p) { CMesh m; return m.LoadSTL_Binary(p); }},
    {"IsSTL_ASCII", [](const std::string& p) { return IsSTL_ASCII(p) ? 0 : -1; }},
    {"LoadORV3", [](const std::string& p) { CMesh m; return m.LoadORV3(p); }},
    {"ReadMesh", [](const std::string& p) { CMesh m; return m.ReadMesh(p); }},
    {"ReadObjFile", [](const std::string& p) { CMesh m; return ReadObjFile(p, m); }},
};

}  // namespace

TEST(MeshInputKinds, EveryReaderRefusesAFifoWithoutOpeningIt) {
    TempFile name(".model");
    for (const Reader& r : kReaders) {
        // A fresh FIFO each time: a reader let go by the guard must not hide
        // the next one's fault.
        orvtest::FifoGuard fifo(name.Path());
        ASSERT_TRUE(fifo.ok());
        EXPECT_LT(r.read(fifo.path()), 0) << r.name;
        EXPECT_FALSE(fifo.Opened()) << r.name << " opened the FIFO and waited for a writer";
    }
}

TEST(MeshInputKinds, FoldersAndDevicesAreRefused) {
    TempFile dir(".stl");
    ASSERT_EQ(mkdir(dir.Path().c_str(), 0700), 0);
    for (const Reader& r : kReaders) {
        EXPECT_LT(r.read(dir.Path()), 0) << r.name << " on a folder";
        EXPECT_LT(r.read("/dev/null"), 0) << r.name << " on a device";
    }
    rmdir(dir.Path().c_str());
}

TEST(MeshInputKinds, BinaryStlSizeCheckUsesTheWholeSize) {
    // Ten good records, then the file runs on (sparsely) to 4 GiB + 584
    // bytes. Its size taken modulo 2^32 (584) would match the count of 10;
    // the whole size says some 86 million records.
    TempFile f(".stl");
    std::vector<unsigned char> b(80, 0);
    PutU32(b, 10);
    for (int i = 0; i < 10; ++i) {
        const float v[12] = {0, 0, 1, float(i), 0, 0, float(i) + 1, 0, 0, float(i), 1, 0};
        for (float x : v) PutF32(b, x);
        b.push_back(0);
        b.push_back(0);
    }
    WriteBytes(f.Path(), b);
    const off_t size = (off_t(1) << 32) + 84 + 500;
    if (truncate(f.Path().c_str(), size) != 0) GTEST_SKIP() << "no file of 4 GiB here";
    struct stat st;
    ASSERT_EQ(stat(f.Path().c_str(), &st), 0);
    ASSERT_EQ(st.st_size, size);

    CMesh m;
    EXPECT_EQ(m.LoadSTL(f.Path()), -4);
    EXPECT_TRUE(m.m_Facets.empty());
    CMesh m2;
    EXPECT_EQ(m2.LoadSTL_Binary(f.Path()), -4);

    // The same ten records in a file of their own size load.
    ASSERT_EQ(truncate(f.Path().c_str(), off_t(b.size())), 0);
    CMesh ok;
    EXPECT_EQ(ok.LoadSTL(f.Path()), 0);
    EXPECT_EQ(ok.m_Facets.size(), 10u);
}
