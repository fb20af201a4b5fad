/*
 * Builds a one-section parameter tree by hand and reads its single item back through the typed
 * getters.
 */
#include <gtest/gtest.h>

#include "paramaccess.h"
#include "paramtree.h"

namespace {

ParamItem MakeItem(const std::string& desc, int32_t type)
{
    ParamItem it;
    it.key = desc;
    it.Desc = desc;
    it.Type = type;
    return it;
}

}  // namespace

TEST(ParamTreeSmoke, LookupAndGetters)
{
    ParamTree t;
    ParamItem& sec = t.m_Root[1];
    sec.Type = ParamType::Section;
    sec.Desc = "Slice";
    ParamItem thick = MakeItem("Slice Thick", ParamType::Double);
    thick.dValues = {0.2};
    sec.SubItems.push_back(thick);
    t.UpdateParentPointer();
    EXPECT_DOUBLE_EQ(GetDoubleParam(t, "Slice Thick", 1.0), 0.2);
    // The item exists but is a Double, so the integer getter returns the caller's default 7.
    EXPECT_EQ(GetIntParam(t, "Slice Thick", 7), 7);
}
