/*
 * Checks that boxes start empty and grow by points, and that vectors cross and normalize.
 */
#include <gtest/gtest.h>

#include "base/tpoint.h"

TEST(BoundBox, EmptyBoxHasSentinelCornersAndGrowsFromPoints)
{
    _BoundBox3 b;
    EXPECT_TRUE(b.IsEmpty());
    // Empty means inverted, min above max, so the first point added becomes both corners.
    EXPECT_EQ(b.min.x, 2147483647.0);
    EXPECT_EQ(b.max.z, -2147483648.0);
    b.Add(_Point3<double>(1, -2, 3));
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.min, _Point3<double>(1, -2, 3));
    EXPECT_EQ(b.max, _Point3<double>(1, -2, 3));
    b.Add(_Point3<double>(-1, 5, 0));
    EXPECT_EQ(b.min, _Point3<double>(-1, -2, 0));
    EXPECT_EQ(b.max, _Point3<double>(1, 5, 3));

    _BoundBox2 c;
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.min.y, 2147483647LL);
    EXPECT_EQ(c.max.y, -2147483648LL);
    c.Add(_BoundBox2());  // adding an empty box changes nothing
    EXPECT_TRUE(c.IsEmpty());
}

TEST(Point3, CrossAndNormalize)
{
    _Point3<double> x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(x.Cross(y), _Point3<double>(0, 0, 1));
    _Point3<double> v(3, 0, 4);
    // The length is 5, giving (0.6, 0, 0.8).
    v.Normalize();
    EXPECT_DOUBLE_EQ(v.Length(), 1.0);
    _Point3<double> zero;
    // Dividing by the zero length would give NaN, which equals nothing.
    zero.Normalize();
    EXPECT_EQ(zero, _Point3<double>(0, 0, 0));
}
