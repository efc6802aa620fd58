/*
 * Checks what registering a type library writes below the TypeLib key and what unregistering takes
 * away. One test pins the complete record and its removal, the other registers two versions of one
 * library and removes the first. Together they show that the library's key lasts as long as a
 * version is left below it.
 */
#include <gtest/gtest.h>

#include "platform/typelib.h"
#include "registry_dump.h"
#include "temp_registry.h"

namespace {

// The record's layout is ours (nothing else reads it): pinned here.
TEST(TypeLibrary, RecordLayoutIsPinnedAndUnregisteringLeavesNothing) {
    xt::test::TempRegistry registry;
    const xt::TypeLibInfo info{MakeGuid("43E09983-B38C-4372-AAAC-936275414261"), 1, 0, "SlotDtmLib"};
    ASSERT_EQ(xt::RegisterTypeLibrary(info, "/opt/dtms/libSlotDtm.so"), S_OK);
    // The version key "1.0" joins major and minor, and HELPDIR is the folder of the library path:
    // /opt/dtms/libSlotDtm.so gives /opt/dtms.
    EXPECT_EQ(
        xt::test::DumpRegistry(HKEY_CLASSES_ROOT, "TypeLib"),
        (xt::test::RegistryDump{
            {"", {}},
            {"{43E09983-B38C-4372-AAAC-936275414261}", {}},
            {"{43E09983-B38C-4372-AAAC-936275414261}\\1.0", {{"", "sz:SlotDtmLib"}}},
            {"{43E09983-B38C-4372-AAAC-936275414261}\\1.0\\0", {}},
            {"{43E09983-B38C-4372-AAAC-936275414261}\\1.0\\0\\linux", {{"", "sz:/opt/dtms/libSlotDtm.so"}}},
            {"{43E09983-B38C-4372-AAAC-936275414261}\\1.0\\FLAGS", {{"", "sz:0"}}},
            {"{43E09983-B38C-4372-AAAC-936275414261}\\1.0\\HELPDIR", {{"", "sz:/opt/dtms"}}},
        }));
    ASSERT_EQ(xt::UnRegisterTypeLibrary(info), S_OK);
    // The shared TypeLib key itself stays, and unregistering a second time still succeeds.
    EXPECT_EQ(xt::test::DumpRegistry(HKEY_CLASSES_ROOT, "TypeLib"), (xt::test::RegistryDump{{"", {}}}));
    EXPECT_EQ(xt::UnRegisterTypeLibrary(info), S_OK);
}

TEST(TypeLibrary, AnotherVersionKeepsTheLibraryKey) {
    xt::test::TempRegistry registry;
    const xt::TypeLibInfo one{MakeGuid("E102B838-E743-4DFC-A1FB-ED382682E9D6"), 1, 0, "Lib"};
    // Same id, different major version, so both records share one library key.
    xt::TypeLibInfo two = one;
    two.major = 2;
    ASSERT_EQ(xt::RegisterTypeLibrary(one, "/a/lib.so"), S_OK);
    ASSERT_EQ(xt::RegisterTypeLibrary(two, "/a/lib.so"), S_OK);
    ASSERT_EQ(xt::UnRegisterTypeLibrary(one), S_OK);
    EXPECT_TRUE(
        xt::test::KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\{E102B838-E743-4DFC-A1FB-ED382682E9D6}\\2.0"));
    EXPECT_FALSE(
        xt::test::KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\{E102B838-E743-4DFC-A1FB-ED382682E9D6}\\1.0"));
}

}  // namespace
