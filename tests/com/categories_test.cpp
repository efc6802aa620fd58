/*
 * Exercises the component category manager that the platform serves, from both its writing and its
 * asking side. The fixture creates one manager and reaches it through two interfaces: ICatRegister
 * makes changes and ICatInformation answers questions about them. The tests register through the
 * first, then compare the answers of the second and the keys left under HKEY_CLASSES_ROOT, so the
 * stored layout is pinned together with the behaviour.
 */
#include <gtest/gtest.h>

#include "platform/categories.h"
#include "platform/com_creation.h"
#include "platform/com_ptr.h"
#include "platform/cotaskmem.h"
#include "registry_dump.h"
#include "temp_registry.h"

namespace {

constexpr CLSID kClass = MakeGuid("11111111-2222-3333-4444-555555555555");
constexpr CATID kDtm = MakeGuid("036D1490-387B-11D4-86E1-00E0987270B9");
constexpr CATID kHart = MakeGuid("036D1498-387B-11D4-86E1-00E0987270B9");
constexpr CATID kOther = MakeGuid("98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D");
// Has to spell the same id as kClass, because the registry is checked by key path and not by GUID.
const std::string kClassKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";

class Categories : public testing::Test {
protected:
    void SetUp() override {
        // A fresh registry still serves the manager: the platform provides the class.
        ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, ICatRegister::iid,
                                   reinterpret_cast<void**>(&reg)),
                  S_OK);
        ASSERT_EQ(reg.QueryInterface(&info), S_OK);
    }
    // Declared before the two pointers: members are destroyed in reverse order, so the manager is
    // released while this registry is still in place.
    xt::test::TempRegistry registry;
    CComPtr<ICatRegister> reg;
    CComPtr<ICatInformation> info;
};

TEST_F(Categories, ClassCategoriesAreKeysAndTheListKeyGoesWhenEmpty) {
    CATID both[] = {kDtm, kHart};
    ASSERT_EQ(reg->RegisterClassImplCategories(kClass, 2, both), S_OK);
    EXPECT_EQ(
        xt::test::DumpRegistry(HKEY_CLASSES_ROOT, kClassKey),
        (xt::test::RegistryDump{{"", {}},
                                {"Implemented Categories", {}},
                                {"Implemented Categories\\{036D1490-387B-11D4-86E1-00E0987270B9}", {}},
                                {"Implemented Categories\\{036D1498-387B-11D4-86E1-00E0987270B9}", {}}}));
    // S_FALSE is a success code too, so the answers are compared exactly; SUCCEEDED could not tell
    // a yes from a no.
    EXPECT_EQ(info->IsClassOfCategories(kClass, 2, both, 0, nullptr), S_OK);
    EXPECT_EQ(info->IsClassOfCategories(kClass, 1, &kOther, 0, nullptr), S_FALSE);

    CATID first[] = {kDtm};
    // kHart is still listed after this, so the list key must stay; only the removal of the last
    // category takes the key along.
    ASSERT_EQ(reg->UnRegisterClassImplCategories(kClass, 1, first), S_OK);
    EXPECT_TRUE(xt::test::KeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\Implemented Categories"));
    CATID second[] = {kHart};
    ASSERT_EQ(reg->UnRegisterClassImplCategories(kClass, 1, second), S_OK);
    EXPECT_FALSE(xt::test::KeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\Implemented Categories"));
    EXPECT_EQ(reg->UnRegisterClassImplCategories(kClass, 1, second), S_OK);  // nothing left is no failure
}

TEST_F(Categories, RequiredCategoriesMustBeOffered) {
    CATID required[] = {kHart};
    ASSERT_EQ(reg->RegisterClassReqCategories(kClass, 1, required), S_OK);
    // No implemented category is asked for, so the required one decides: the class needs kHart,
    // and a caller offering nothing gets S_FALSE.
    EXPECT_EQ(info->IsClassOfCategories(kClass, 0, nullptr, 0, nullptr), S_FALSE);
    EXPECT_EQ(info->IsClassOfCategories(kClass, 0, nullptr, 1, &kHart), S_OK);
    ASSERT_EQ(reg->UnRegisterClassReqCategories(kClass, 1, required), S_OK);
    EXPECT_FALSE(xt::test::KeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\Required Categories"));
}

TEST_F(Categories, DescriptionsByLocaleWithTheFirstAsFallback) {
    // Two entries share one category id and differ in locale. They end up as two values of one
    // key, each named by its locale in hex without a prefix: 0x409 becomes "409".
    CATEGORYINFO infos[2] = {{kHart, 0x409, u"FDT FIELDBUS HART"}, {kHart, 0x407, u"FDT FELDBUS HART"}};
    ASSERT_EQ(reg->RegisterCategories(2, infos), S_OK);
    EXPECT_EQ(
        xt::test::DumpRegistry(HKEY_CLASSES_ROOT,
                               "Component Categories\\{036D1498-387B-11D4-86E1-00E0987270B9}"),
        (xt::test::RegistryDump{{"", {{"409", "sz:FDT FIELDBUS HART"}, {"407", "sz:FDT FELDBUS HART"}}}}));
    struct Case {
        LCID lcid;
        std::u16string text;
    };
    // Locale 0x407 has its own text. Locale 0 has none and gets the one registered first, that of
    // 0x409.
    for (const Case& c : {Case{0x407, u"FDT FELDBUS HART"}, Case{0, u"FDT FIELDBUS HART"}}) {
        LPOLESTR text = nullptr;
        ASSERT_EQ(info->GetCategoryDesc(kHart, c.lcid, &text), S_OK);
        EXPECT_EQ(std::u16string(text), c.text);
        CoTaskMemFree(text);
    }
    LPOLESTR none = nullptr;
    EXPECT_EQ(info->GetCategoryDesc(kOther, 0, &none), CAT_E_CATIDNOEXIST);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(reg->UnRegisterCategories(1, &infos[0].catid), S_OK);
    // Locale 0 would fall back to a description left behind, so this failure shows that removing
    // the id took both locales.
    EXPECT_EQ(info->GetCategoryDesc(kHart, 0, &none), CAT_E_CATIDNOEXIST);
}

}  // namespace
