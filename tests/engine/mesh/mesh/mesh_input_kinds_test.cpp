// What the mesh readers accept as a file: a binary STL's size taken whole,
// also past 4 GiB.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "meshtest_util.h"

using namespace meshtest;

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
