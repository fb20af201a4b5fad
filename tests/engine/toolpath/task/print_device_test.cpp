/*
 * Checks that a tag_QMPrint starts with the expected grid defaults, that a copy keeps its own
 * matrix and text, and that Clear sets the checked fields to zero or empty.
 */
#include <gtest/gtest.h>
#include <cstdio>

#include "toolpath/PrintDevice.h"

TEST(PrintDevice, DefaultsCopyAndClear)
{
    tag_QMPrint p;
    EXPECT_EQ(p.dScaleCorrectX, 0.0);
    EXPECT_EQ(p.dDriftY, 0.0);
    EXPECT_EQ(p.ZGrid.fCellX, 100.0f);
    EXPECT_EQ(p.ZGrid.fInvCellY, 0.01f);
    EXPECT_EQ(p.ZGrid.nRows, 0);
    EXPECT_TRUE(p.ZGrid.Matrix.empty());
    EXPECT_EQ(p.ZGrid.nReserved2, 4);
    EXPECT_EQ(p.ZGrid.fReserved3, 0.25f);

    p.nMachineType = 10119;
    std::snprintf(p.ModelID, sizeof(p.ModelID), "%d", 520000);
    p.ZGrid.Matrix.assign(3, std::vector<float>(3, 0.0f));
    p.ZGrid.Matrix[1][2] = 0.125f;
    p.ZGrid.nRows = p.ZGrid.nCols = 3;
    tag_QMPrint copy = p;
    p.ZGrid.Matrix[1][2] = 9.0f;
    EXPECT_EQ(copy.ZGrid.Matrix[1][2], 0.125f);  // the copy owns its matrix
    EXPECT_STREQ(copy.ModelID, "520000");

    // Clear gives zeros, not the starting defaults: fCellX goes from 100 to 0 and nReserved2 from
    // 4 to 0.
    copy.Clear();
    EXPECT_EQ(copy.nMachineType, 0);
    EXPECT_EQ(copy.ModelID[0], 0);
    EXPECT_TRUE(copy.ZGrid.Matrix.empty());
    EXPECT_EQ(copy.ZGrid.fCellX, 0.0f);
    EXPECT_EQ(copy.ZGrid.nReserved2, 0);
}
