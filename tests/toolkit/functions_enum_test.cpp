// Enumeration entries, FDT enumeration words and the translation folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/registry.h"
#include "platform/safearray.h"
#include "temp_registry.h"
#include "xtfdt_functions.h"

namespace {
// Checks the reading of enumeration entries, the mapping between FDT enumeration values and their
// words, and the translation folder taken from the registry. Definition builds the string array
// that the entry functions take, with one "number;text" string per element. The entry tests then
// read it by index, by text and by value. The folder tests write a registry value through the
// fixture and read the path back after each change.
CComVariant Definition(const std::vector<std::u16string>& entries) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(entries.size()));
    for (LONG i = 0; i < static_cast<LONG>(entries.size()); ++i) {
        CComBSTR text(static_cast<int>(entries[i].size()), entries[i].data());
        // SafeArrayPutElement stores its own copy of a BSTR, so text can free its string at the
        // end of each round.
        SafeArrayPutElement(psa, &i, text.m_str);
    }
    CComVariant v;
    v.vt = VT_ARRAY | VT_BSTR;
    // From here the variant owns the array and frees it when the caller's copy is destroyed.
    v.parray = psa;
    return v;
}

// The first semicolon splits an entry, so "7;a;b" gives 7 and "a;b", and spaces in the text are
// kept. Each leading minus flips the sign, and without a semicolon the text is empty. Numbers keep
// their low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
TEST(EnumEntries, ValueAndText) {
    const struct {
        std::u16string entry;
        LONG value;
        std::u16string text;
    } cases[] = {
        {u"12;Twelve", 12, u"Twelve"},
        {u"0x1F;Hex", 31, u"Hex"},
        {u"0X1f;Hex", 31, u"Hex"},
        {u"-3;Minus", -3, u"Minus"},
        {u"--3;Twice", 3, u"Twice"},
        {u"5; Five", 5, u" Five"},
        {u"7;a;b", 7, u"a;b"},
        {u"plain", 0, u""},
        {u"", 0, u""},
        {u"0x12", 0x12, u""},  // an x without a semicolon: read to the end, never past it
        {u"x", 0, u""},
        {u"4294967297;Wraps", 1, u"Wraps"},  // longer than 32 bits: wraps, no signed overflow
        {u"0xFFFFFFFF;AllBits", -1, u"AllBits"},
        {u"0x1FFFFFFFF;Long", -1, u"Long"},
        {u"2147483648;Min", -2147483647 - 1, u"Min"},
    };
    std::vector<std::u16string> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    CComVariant def = Definition(entries);
    DWORD count = 0;
    ASSERT_EQ(GetEnumerationCount(def, &count), S_OK);
    ASSERT_EQ(count, std::size(cases));
    for (DWORD i = 0; i < count; ++i) {
        // Starts at a value that no case expects, so entries such as "plain" pass only if 0 is
        // really written.
        LONG value = 99;
        CComBSTR text;
        ASSERT_EQ(GetEnumEntry(def, i, &value, &text.m_str), S_OK) << i;
        EXPECT_EQ(value, cases[i].value) << i;
        EXPECT_EQ(text.View(), cases[i].text) << i;
    }
    LONG value = 0;
    CComBSTR text;
    EXPECT_EQ(GetEnumEntry(def, count, &value, &text.m_str), E_UNEXPECTED);
    // The largest DWORD would be -1 as a signed index, so it is checked besides the first position
    // past the end.
    EXPECT_EQ(GetEnumEntry(def, 0xFFFFFFFFu, &value, &text.m_str), E_UNEXPECTED);
}

TEST(EnumEntries, WrongDefinitionsAndLookups) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 2);
    CComVariant numbers;
    numbers.vt = VT_ARRAY | VT_I4;
    numbers.parray = psa;
    // Starts above zero to show that the count is reset even when the call fails.
    DWORD count = 5;
    EXPECT_EQ(GetEnumerationCount(numbers, &count), E_INVALIDARG);
    EXPECT_EQ(count, 0u);
    CComVariant missing;
    // The type promises an array of strings but no array is attached, which gives a different
    // error from an array of the wrong element type.
    missing.vt = VT_ARRAY | VT_BSTR;
    EXPECT_EQ(GetEnumerationCount(missing, &count), E_UNEXPECTED);

    CComVariant def = Definition({u"1;One", u"12;Twelve", u"0x10;Sixteen"});
    DWORD pos = 0;
    LONG value = 0;
    EXPECT_TRUE(GetEnumEntryByString(def, CComBSTR(u"Twelve"), &pos, &value));
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(value, 12);
    // The text lookup is case-sensitive, unlike the x of a hexadecimal prefix.
    EXPECT_FALSE(GetEnumEntryByString(def, CComBSTR(u"twelve"), &pos, &value));
    CComBSTR text;
    // The lookup compares parsed numbers, not digits: 16 finds the entry written as 0x10.
    EXPECT_TRUE(GetEnumEntryByValue(def, 16, &pos, &text.m_str));
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(text.View(), u"Sixteen");
    EXPECT_FALSE(GetEnumEntryByValue(def, 2, &pos, &text.m_str));
    // The lookups return only found or not found, so an array of the wrong type looks the same as
    // a value that is absent.
    EXPECT_FALSE(GetEnumEntryByValue(numbers, 2, &pos, &text.m_str));
}

TEST(FdtEnumerations, WordsBothWays) {
    FDT::OperationPhase phase{};
    EXPECT_EQ(ConvertXMLValueToEnum(u"runtime", &phase), S_OK);
    EXPECT_EQ(phase, FDT::runtime);
    EXPECT_EQ(ConvertXMLValueToEnum(u"Runtime", &phase), E_FAIL);
    EXPECT_EQ(ConvertXMLValueToEnum<FDT::OperationPhase>(nullptr, &phase), E_FAIL);
    // With a null output there is no typed pointer to deduce the enumeration from, so the template
    // argument has to be named.
    EXPECT_EQ(ConvertXMLValueToEnum<FDT::OperationPhase>(u"runtime", nullptr), E_POINTER);
    FDT::ApplicationId app{};
    EXPECT_EQ(ConvertXMLValueToEnum(u"fdtOnlineParameterize", &app), S_OK);
    EXPECT_EQ(app, 12);

    // Lambdas without captures convert to plain function pointers, which lets one table cover
    // several enumeration types. The word can differ from the enumerator, as defaultDataSet gives
    // "default", and a number outside the enumeration fails with an empty text.
    const struct {
        HRESULT (*convert)(BSTR*);
        HRESULT hr;
        std::u16string word;
    } cases[] = {
        {[](BSTR* o) { return ConvertXMLValueToString(FDT::allDataLoaded, o); }, S_OK, u"allDataLoaded"},
        {[](BSTR* o) { return ConvertXMLValueToString(FDT::defaultDataSet, o); }, S_OK, u"default"},
        {[](BSTR* o) { return ConvertXMLValueToString(static_cast<FDT::DataSetState>(4), o); }, E_FAIL, u""},
        {[](BSTR* o) { return ConvertXMLValueToString(FDT::transient, o); }, S_OK, u"transient"},
        {[](BSTR* o) { return ConvertXMLValueToString(FDT::invalid, o); }, S_OK, u"invalid"},
        {[](BSTR* o) { return ConvertXMLValueToString(FDT::fdtAuditTrail, o); }, S_OK, u"fdtAuditTrail"},
    };
    for (const auto& c : cases) {
        CComBSTR word;
        EXPECT_EQ(c.convert(&word.m_str), c.hr);
        EXPECT_EQ(word.View(), c.word);
    }
}

// GoogleTest builds a new fixture for each test, so registry_ is set up before the test body runs
// and is destroyed after it.
class TranslationPathTest : public ::testing::Test {
protected:
    // Opens the key or creates it, then replaces the value, so a test can call this repeatedly.
    // The size includes the terminating zero. A failed ASSERT_EQ leaves only this function, and
    // the calling test goes on.
    void SetPath(const char* path, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, g_szMainTranslationKey, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExA(key, "TranslationPath", 0, type, reinterpret_cast<const BYTE*>(path),
                       static_cast<DWORD>(std::strlen(path) + 1));
        RegCloseKey(key);
    }
    static std::u16string Path() {
        CComBSTR path;
        // EXPECT_EQ is needed because ASSERT_EQ works only in functions returning void. It also
        // means that a missing or unusable value must still give S_OK, with an empty path.
        EXPECT_EQ(GetMainTranslationPath(&path.m_str), S_OK);
        return std::u16string(path.View());
    }
    xt::test::TempRegistry registry_;
};

TEST_F(TranslationPathTest, BackslashAppendedOnceEmptyWhenMissing) {
    EXPECT_EQ(Path(), u"");
    SetPath("C:\\Texts");
    EXPECT_EQ(Path(), u"C:\\Texts\\");
    SetPath("C:\\Texts\\", REG_EXPAND_SZ);
    EXPECT_EQ(Path(), u"C:\\Texts\\");
    SetPath("%ROOT%\\T");  // not expanded
    EXPECT_EQ(Path(), u"%ROOT%\\T\\");
    // An overlong path gives an empty result rather than a shortened one, which could name a
    // different folder.
    const std::string tooLong(300, 'a');
    SetPath(tooLong.c_str());
    EXPECT_EQ(Path(), u"");
}
}  // namespace
