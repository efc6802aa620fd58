/*
 * Registers and unregisters each deliverable library through its own entry points and compares the
 * registry that results with the class table. Each parameterised test gets its own fixture,
 * holding a temporary registry and the loaded library. The expected content of HKCR is computed
 * from the table and matched against a full dump, so a surplus key fails as surely as a missing
 * one. Further tests start from keys planted beforehand, undo the registration, or repeat it to
 * watch the catalogue flag. The last two tests load one library by itself to ask about component
 * categories and about a class that must stay unavailable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "class_table.h"
#include "deliverable_fixture.h"
#include "platform/categories.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/gdi.h"
#include "platform/registry.h"
#include "platform/guid_text.h"
#include "registry_dump.h"

namespace {

using xt::test::ClassRow;
using xt::test::Deliverable;
using xt::test::DumpRegistry;
using xt::test::LibraryRow;
using xt::test::RegistryDump;

// HKCR as registering the library must leave it, from the class table.
RegistryDump ExpectedClassesRoot(const LibraryRow& library, const std::string& path) {
    // A dump maps each key's path to its values, the empty path being the dumped key itself and
    // the empty value name its default value. Keys without values need an entry too, since the
    // maps are compared whole.
    RegistryDump d{{"", {}}, {"CLSID", {}}, {"TypeLib", {}}};
    const std::string lib = "TypeLib\\" + library.libid;
    d[lib] = {};
    d[lib + "\\1.0"] = {{"", "sz:" + library.name}};
    d[lib + "\\1.0\\0"] = {};
    d[lib + "\\1.0\\0\\linux"] = {{"", "sz:" + path}};
    d[lib + "\\1.0\\FLAGS"] = {{"", "sz:0"}};
    d[lib + "\\1.0\\HELPDIR"] = {{"", "sz:" + std::filesystem::path(path).parent_path().string()}};
    for (const ClassRow& c : library.classes) {
        // The versioned ProgID carries the suffix: for a table entry A.B, A.B.1 and A.B both name
        // the class, and A.B's CurVer points to A.B.1.
        const std::string versioned = c.progId + ".1";
        d[versioned] = {{"", "sz:" + c.description}};
        d[versioned + "\\CLSID"] = {{"", "sz:" + c.clsid}};
        d[c.progId] = {{"", "sz:" + c.description}};
        d[c.progId + "\\CLSID"] = {{"", "sz:" + c.clsid}};
        d[c.progId + "\\CurVer"] = {{"", "sz:" + versioned}};
        const std::string k = "CLSID\\" + c.clsid;
        d[k] = {{"", "sz:" + c.description}};
        d[k + "\\ProgID"] = {{"", "sz:" + versioned}};
        d[k + "\\VersionIndependentProgID"] = {{"", "sz:" + c.progId}};
        if (!c.control) d[k + "\\Programmable"] = {};
        d[k + "\\InprocServer32"] = {{"", "sz:" + path}, {"ThreadingModel", "sz:" + c.threading}};
        d[k + "\\TypeLib"] = {{"", "sz:" + library.libid}};
        if (c.ui || c.control) {
            d[k + "\\Control"] = {};
            // A ui class has a default value of 0 here, while a control that is not ui has the key
            // with no value at all; both get the subkey 1 below.
            d[k + "\\MiscStatus"] = c.ui ? std::map<std::string, std::string>{{"", "sz:0"}}
                                         : std::map<std::string, std::string>{};
            d[k + "\\MiscStatus\\1"] = {{"", "sz:131473"}};
            d[k + "\\Version"] = {{"", "sz:1.0"}};
        }
        if (c.ui) d[k + "\\Insertable"] = {};
        if (c.bitmap) d[k + "\\ToolboxBitmap32"] = {{"", "sz:" + path + ", 102"}};
        // The parent key is expected only for a class with categories, as an empty key would also
        // show in the dump.
        if (!c.categories.empty()) d[k + "\\Implemented Categories"] = {};
        for (const auto& catid : c.categories) d[k + "\\Implemented Categories\\" + catid] = {};
    }
    return d;
}

struct Case {
    const char* path;
    const LibraryRow* library;
    bool dtm;
};
// The library's name stands for the case in test names and messages (not the struct's bytes).
void PrintTo(const Case& c, std::ostream* out) { *out << c.library->name; }
// The last member tells whether the library is expected to write the catalogue flag; the tests on
// unregistering and on the flag branch on it.
const Case kDeliverables[] = {{XT_SLOTDTM_PATH, &xt::test::kSlotDtm, true},
                              {XT_BUSDTM_PATH, &xt::test::kBusDtm, true},
                              {XT_LINKAGENT_PATH, &xt::test::kLinkAgent, false}};

class Registration : public testing::TestWithParam<Case> {
protected:
    // Declared before the deliverable, so it is constructed first and destroyed last: the library
    // is loaded and released while the temporary registry exists.
    xt::test::TempRegistry registry;
    Deliverable deliverable{GetParam().path};
};

TEST_P(Registration, RegistersExactlyItsClassTable) {
    ASSERT_EQ(deliverable.registerServer(), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_CLASSES_ROOT), ExpectedClassesRoot(*GetParam().library, deliverable.Path()));
    for (const ClassRow& c : GetParam().library->classes) {
        CLSID clsid{};
        // Looks the class up through the platform as a client would, which the comparison of dumps
        // alone does not exercise.
        EXPECT_EQ(CLSIDFromProgID(xt::AnsiToUtf16(c.progId).c_str(), &clsid), S_OK) << c.progId;
        EXPECT_EQ(xt::FormatBracedGuid(clsid), c.clsid);
    }
}

// A control's toolbox picture is named as "module path, resource number": the module has it.
TEST_P(Registration, EveryToolboxBitmapItNamesIsABitmapOfTheLibrary) {
    ASSERT_EQ(deliverable.registerServer(), S_OK);
    for (const ClassRow& c : GetParam().library->classes) {
        if (!c.bitmap) continue;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + c.clsid + "\\ToolboxBitmap32").c_str(), 0, KEY_READ,
                                &key),
                  ERROR_SUCCESS)
            << c.progId;
        char value[1024] = {};
        // One byte less than the zero-filled buffer, so the text stays terminated even if the
        // stored value fills all 1023 bytes without a terminator.
        DWORD size = sizeof value - 1;
        const LONG read = RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        // Closed before the result is asserted, because a failing ASSERT returns from the test and
        // would leave the key open.
        RegCloseKey(key);
        ASSERT_EQ(read, ERROR_SUCCESS) << c.progId;
        const std::string text(value);
        // Searched from the end, since the path may hold a comma and a space itself: "/a, b/x.so,
        // 102" splits into "/a, b/x.so" and 102.
        const std::size_t comma = text.rfind(", ");
        ASSERT_NE(comma, std::string::npos) << text;
        EXPECT_EQ(text.substr(0, comma), deliverable.Path());
        const int id = std::stoi(text.substr(comma + 2));
        HANDLE bitmap = LoadImageA(deliverable.module, MAKEINTRESOURCEA(static_cast<WORD>(id)), IMAGE_BITMAP, 0, 0, 0);
        EXPECT_NE(bitmap, nullptr) << c.progId << ": no bitmap " << id;
        if (bitmap) DeleteObject(bitmap);
    }
}

// The column has three outcomes: '-' keeps the stale subkey under both ProgIDs, 'F' removes both,
// and any other letter removes it under the plain ProgID but keeps it under the versioned one.
TEST_P(Registration, ForceRemoveOnProgIdKeysFollowsTheKeysColumn) {
    // A stale subkey survives registering again only under a key without ForceRemove.
    HKEY key = nullptr;
    for (const ClassRow& c : GetParam().library->classes)
        for (const std::string& progId : {c.progId, c.progId + ".1"}) {
            // Creating the subkey also creates the ProgID key above it, so registration meets keys
            // that already exist.
            ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (progId + "\\Stale").c_str(), &key), ERROR_SUCCESS);
            RegCloseKey(key);
        }
    ASSERT_EQ(deliverable.registerServer(), S_OK);
    for (const ClassRow& c : GetParam().library->classes) {
        EXPECT_EQ(xt::test::KeyExists(HKEY_CLASSES_ROOT, c.progId + "\\Stale"), c.keys == '-') << c.progId;
        EXPECT_EQ(xt::test::KeyExists(HKEY_CLASSES_ROOT, c.progId + ".1\\Stale"), c.keys != 'F') << c.progId;
    }
}

TEST_P(Registration, UnregisteringLeavesOnlyNoRemoveKeysAndTheCatalogueFlag) {
    ASSERT_EQ(deliverable.registerServer(), S_OK);
    ASSERT_EQ(deliverable.unregisterServer(), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_CLASSES_ROOT), (RegistryDump{{"", {}}, {"CLSID", {}}, {"TypeLib", {}}}));
    // Paths in this dump are relative to Software, so HKCR's remaining keys appear again here
    // under Classes.
    const RegistryDump machine = DumpRegistry(HKEY_LOCAL_MACHINE, "Software");
    std::set<std::string> keys;
    // Only the key names are compared, because the flag's value differs from run to run.
    for (const auto& [path, values] : machine) keys.insert(path);
    std::set<std::string> expected{"", "Classes", "Classes\\CLSID", "Classes\\TypeLib"};
    if (GetParam().dtm) expected.insert({"FDT", "FDT\\DTMCatalogUpdates"});
    EXPECT_EQ(keys, expected);
}

TEST_P(Registration, OnlyTheDtmDeliverablesWriteANewCatalogueFlagEachTime) {
    std::set<std::string> flags;
    // Registering twice in a row shows that a repeat with nothing else changed still renews the
    // flag, and the third step that unregistering does so too.
    for (const auto step :
         {deliverable.registerServer, deliverable.registerServer, deliverable.unregisterServer}) {
        ASSERT_EQ(step(), S_OK);
        const RegistryDump catalogue = DumpRegistry(HKEY_LOCAL_MACHINE, xt::test::kCatalogueKey);
        if (!GetParam().dtm) {
            // An existing key would give at least the entry for the empty path, so an empty dump
            // means the catalogue key was not created.
            EXPECT_TRUE(catalogue.empty());
            continue;
        }
        ASSERT_EQ(catalogue.size(), 1u);
        const auto& values = catalogue.at("");
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values.at("ModificationComment"), "sz:");
        // Drops the dump's three-character type prefix "sz:" to leave the braced GUID.
        const std::string flag = values.at("ModificationFlag").substr(3);
        EXPECT_TRUE(xt::ParseBracedGuid(flag)) << flag;
        EXPECT_EQ(flag, xt::FormatBracedGuid(*xt::ParseBracedGuid(flag)));  // upper case
        flags.insert(flag);
    }
    // The set drops duplicates, so three entries prove three different flags; one repeated value
    // would leave two.
    EXPECT_EQ(flags.size(), GetParam().dtm ? 3u : 0u);
}

// The library's name becomes part of each test's name, so it must be unique among the cases and
// made of characters that gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Deliverables, Registration, testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return info.param.library->name; });

TEST(SlotDtmRegistration, DtmAndHartChannelAreInTheirCategoriesUntilUnregistered) {
    xt::test::TempRegistry registry;
    Deliverable slot(XT_SLOTDTM_PATH);
    ASSERT_EQ(slot.registerServer(), S_OK);
    CComPtr<ICatInformation> categories;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, ICatInformation::iid,
                               reinterpret_cast<void**>(&categories)),
              S_OK);
    const CLSID dtm = MakeGuid("861BEC74-2F46-480E-A3AC-B84C6B825A78");
    const CLSID channel = MakeGuid("C4C30B86-99D3-4776-A69D-B6741EF509CC");
    const CATID dtmCategory = MakeGuid("036D1490-387B-11D4-86E1-00E0987270B9");
    const CATID hartCategory = MakeGuid("036D1498-387B-11D4-86E1-00E0987270B9");
    EXPECT_EQ(categories->IsClassOfCategories(dtm, 1, &dtmCategory, 0, nullptr), S_OK);
    EXPECT_EQ(categories->IsClassOfCategories(channel, 1, &hartCategory, 0, nullptr), S_OK);
    // The counter-check: a query that said yes to any registered class would pass the two lines
    // above but fail here.
    EXPECT_EQ(categories->IsClassOfCategories(dtm, 1, &hartCategory, 0, nullptr), S_FALSE);
    ASSERT_EQ(slot.unregisterServer(), S_OK);
    // The same manager object is asked again, so its answer has to follow the registry's present
    // state.
    EXPECT_EQ(categories->IsClassOfCategories(dtm, 1, &dtmCategory, 0, nullptr), S_FALSE);
    EXPECT_EQ(categories->IsClassOfCategories(channel, 1, &hartCategory, 0, nullptr), S_FALSE);
}

TEST(SlotDtmRegistration, TheSecondGatewayClassIsNeitherRegisteredNorServed) {
    xt::test::TempRegistry registry;
    Deliverable slot(XT_SLOTDTM_PATH);
    ASSERT_EQ(slot.registerServer(), S_OK);
    const CLSID gateway2400 = MakeGuid("FF340A1B-2B06-4EA5-A3C2-364D90375CB9");
    EXPECT_FALSE(xt::test::KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{FF340A1B-2B06-4EA5-A3C2-364D90375CB9}"));
    EXPECT_FALSE(xt::test::KeyExists(HKEY_CLASSES_ROOT, "OrvelKestro7300.Orvel73K2400G"));
    void* object = nullptr;
    // Asks the library directly, bypassing the registry, so the class must be absent from what it
    // serves; the call after it goes by the registration and therefore fails with a different
    // code.
    EXPECT_EQ(slot.getClassObject(gateway2400, IClassFactory::iid, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CoCreateInstance(gateway2400, nullptr, CLSCTX_ALL, IUnknown::iid, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

}  // namespace
