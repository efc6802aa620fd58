// The system locale's decimal separator, and the user type names of registered classes.
#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "platform/cotaskmem.h"
#include "platform/guid_text.h"
#include "platform/ole_user_type.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "platform/ui_locale.h"
#include "platform/variant_convert.h"
#include "temp_registry.h"

namespace {

// Checks that a decimal separator set for the system locale reaches GetLocaleInfoA and the VARIANT
// conversions, and how OleRegGetUserType answers from a class's registry key. The separator
// outlasts a single test, so the fixture puts the point back after each one, and the first test
// counts on finding it there. The registry test shares nothing with the fixture: it writes its own
// keys under a TempRegistry and then queries them.
class DecimalSeparator : public ::testing::Test {
protected:
    void TearDown() override { ASSERT_TRUE(xt::SetDecimalSeparator(".")); }

    static std::string Read() {
        // Holds a two-character separator such as "<>" with its terminator, and one byte to spare.
        char buffer[4] = {};
        EXPECT_GT(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer), 0);
        return buffer;
    }
};

TEST_F(DecimalSeparator, IsAPointUnlessATestSetsOneOrTwoCharacters) {
    EXPECT_EQ(Read(), ".");
    // A size of 0 asks for the length needed, terminator included: "." takes 2.
    EXPECT_EQ(GetLocaleInfoA(GetSystemDefaultLCID(), LOCALE_SDECIMAL, nullptr, 0), 2);
    // Empty, too long, a digit, a minus sign and a blank; the read after the loop shows that a
    // refusal leaves the separator unchanged.
    for (const char* refused : {"", "abc", "1", "-", " "}) EXPECT_FALSE(xt::SetDecimalSeparator(refused)) << refused;
    EXPECT_EQ(Read(), ".");
    ASSERT_TRUE(xt::SetDecimalSeparator(","));
    EXPECT_EQ(Read(), ",");
    ASSERT_TRUE(xt::SetDecimalSeparator("<>"));
    EXPECT_EQ(Read(), "<>");
    // "<>" needs three bytes with its terminator, so with two the call fails with 0 instead of
    // cutting the text.
    char small[2] = {};
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(DecimalSeparator, NumbersUnderTheSystemLocaleUseItAndOtherLocalesKeepThePoint) {
    ASSERT_TRUE(xt::SetDecimalSeparator(","));
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"1,5");
    VARIANT number;
    VariantInit(&number);
    ASSERT_EQ(VariantChangeTypeEx(&number, &text, LOCALE_SYSTEM_DEFAULT, 0, VT_R8), S_OK);
    EXPECT_EQ(number.dblVal, 1.5);
    VARIANT back;
    VariantInit(&back);
    ASSERT_EQ(VariantChangeTypeEx(&back, &number, LOCALE_SYSTEM_DEFAULT, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(back.bstrVal), u"1,5");
    VariantClear(&back);
    // A point is no decimal point under the comma; data conversions keep the point.
    VariantClear(&text);
    // VariantClear reset the type to VT_EMPTY, so it has to be set again along with the new
    // string.
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"1.5");
    EXPECT_EQ(VariantChangeTypeEx(&number, &text, LOCALE_SYSTEM_DEFAULT, 0, VT_R8), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&number, &text, 0, VT_R8), S_OK);
    EXPECT_EQ(number.dblVal, 1.5);
    ASSERT_EQ(VariantChangeType(&back, &number, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(back.bstrVal), u"1.5");
    VariantClear(&back);
    VariantClear(&text);
}

TEST(UserType, IsTheDefaultValueOfTheClassIdKey) {
    xt::test::TempRegistry registry;
    const CLSID named = MakeGuid("0B53A1FA-A4F0-41E2-87CA-D310C439F236");
    const CLSID unnamed = MakeGuid("36E19C13-A38D-4717-8C9E-CD327CEBCC78");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ("CLSID\\{" + xt::FormatGuid(named) + "}").c_str(), &key), ERROR_SUCCESS);
    const char name[] = "Device List";
    // A null value name writes the key's default value. The size counts the terminator: 12 bytes
    // for 11 characters.
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegCloseKey(key);
    // This key exists but gets no default value, which separates REGDB_E_READREGDB from the
    // REGDB_E_CLASSNOTREG of a class without a key.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ("CLSID\\{" + xt::FormatGuid(unnamed) + "}").c_str(), &key), ERROR_SUCCESS);
    RegCloseKey(key);

    LPOLESTR type = nullptr;
    ASSERT_EQ(OleRegGetUserType(named, USERCLASSTYPE_FULL, &type), S_OK);
    EXPECT_EQ(std::u16string(type), u"Device List");
    CoTaskMemFree(type);
    EXPECT_EQ(OleRegGetUserType(unnamed, USERCLASSTYPE_FULL, &type), REGDB_E_READREGDB);
    // The pointer still held the freed string's address before the call, so null here shows that a
    // failing call resets it.
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(OleRegGetUserType(MakeGuid("11111111-2222-3333-4444-555555555555"), USERCLASSTYPE_FULL, &type),
              REGDB_E_CLASSNOTREG);
    // The class has a name, so the refusal comes from the form asked for.
    EXPECT_EQ(OleRegGetUserType(named, USERCLASSTYPE_SHORT, &type), E_INVALIDARG);
    EXPECT_EQ(OleRegGetUserType(named, USERCLASSTYPE_FULL, nullptr), E_POINTER);
}

}  // namespace
