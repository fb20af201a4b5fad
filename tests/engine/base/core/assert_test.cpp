/*
 * Checks that a failed assertion dies with its condition and place, a holding one passes.
 */
#include <gtest/gtest.h>

#include "base/orvassert.h"

TEST(InvariantCheckDeathTest, FailedCheckNamesConditionFileAndLine)
{
    int v = 1;
    EXPECT_DEATH(ORV_ASSERT(v == 2 && "explanation"), "v == 2 && \"explanation\".*assert_test.cpp, line");
    ORV_ASSERT(v == 1);  // a holding check does nothing
}
