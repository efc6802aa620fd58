/*
 * Checks that a GUID built from text at compile time has the COM field layout, its last eight
 * bytes in text order, and can key a map.
 */
#include "platform/unknown.h"

#include <gtest/gtest.h>

#include <map>

TEST(Guid, CompileTimeTextGivesComLayout) {
    constexpr GUID g = MakeGuid("036D1481-387B-11D4-86E1-00E0987270B9");
    EXPECT_EQ(g.Data1, 0x036D1481u);
    EXPECT_EQ(g.Data2, 0x387Bu);
    EXPECT_EQ(g.Data3, 0x11D4u);
    const BYTE tail[8] = {0x86, 0xE1, 0x00, 0xE0, 0x98, 0x72, 0x70, 0xB9};
    EXPECT_EQ(0, std::memcmp(g.Data4, tail, 8));
    std::map<GUID, int> m{{g, 1}, {GUID_NULL, 0}};
    EXPECT_EQ(m.at(g), 1);
    EXPECT_NE(g, GUID_NULL);
}
