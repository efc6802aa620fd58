// Hexadecimal texts and VARIANT arrays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "stream_test_support.h"
#include "xtfdt_functions.h"

namespace {
// Checks the conversion between hexadecimal text and bytes, held in raw buffers or in VARIANT
// arrays, and the helpers that build and read arrays of strings and variants. ByteArray makes the
// input for the conversions to text, and Bytes copies the contents of a result out for comparison.
// Bytes reads the array memory directly, so it needs a variant that holds a one-dimensional byte
// array.
std::vector<BYTE> Bytes(const VARIANT& v) {
    const BYTE* data = static_cast<const BYTE*>(v.parray->pvData);
    return std::vector<BYTE>(data, data + v.parray->rgsabound[0].cElements);
}

// An empty array has to come from an empty text with the TRUE argument, because
// BytesToVariantArray answers E_NOTIMPL for zero bytes. For other input that array is released
// before v is filled again.
CComVariant ByteArray(std::vector<BYTE> bytes) {
    CComVariant v;
    EXPECT_EQ(HexBstrToByteArray(&v, CComBSTR(u""), TRUE), S_OK);
    if (!bytes.empty()) {
        v.Clear();
        EXPECT_EQ(BytesToVariantArray(bytes.data(), static_cast<DWORD>(bytes.size()), &v), S_OK);
    }
    return v;
}

TEST(Hex, BytesToTextIsUpperCase) {
    CComVariant v = ByteArray({0x0A, 0xBC, 0xFF, 0x00});
    CComBSTR text;
    ASSERT_EQ(VariantArrayToHexBstr(&v, &text.m_str), S_OK);
    EXPECT_EQ(text.View(), u"0ABCFF00");
    CComBSTR held;
    const BYTE raw[] = {0xDE, 0xAD};
    // std::addressof yields the address of the CComBSTR object itself, even where the class
    // overloads operator&.
    ASSERT_EQ(ByteArrayToHexBstr(raw, 2, std::addressof(held)), S_OK);
    EXPECT_EQ(held.View(), u"DEAD");
    EXPECT_EQ(ByteArrayToHexBstr(raw, 0, std::addressof(held)), E_INVALIDARG);
    EXPECT_EQ(ByteArrayToHexBstr(nullptr, 2, std::addressof(held)), E_POINTER);

    // An empty array is valid input and gives an empty text, although the raw form above refuses a
    // length of 0.
    CComVariant empty = ByteArray({});
    CComBSTR none;
    ASSERT_EQ(VariantArrayToHexBstr(&empty, &none.m_str), S_OK);
    EXPECT_EQ(none.Length(), 0u);

    CComVariant number(5);
    CComBSTR other;
    // The last argument decides about a variant that is no array: TRUE accepts it with an empty
    // text, FALSE reports E_INVALIDARG.
    EXPECT_EQ(VariantArrayToHexBstr(&number, &other.m_str, TRUE), S_OK);
    EXPECT_EQ(other.Length(), 0u);
    CComBSTR refused;
    EXPECT_EQ(VariantArrayToHexBstr(&number, &refused.m_str, FALSE), E_INVALIDARG);
    EXPECT_EQ(VariantArrayToHexBstr(nullptr, &other.m_str), E_POINTER);
}

// BSTRToBytes returns the number of bytes written, or -1 for an odd number of digits, a character
// that is no digit, a missing buffer or too little room. An empty text is no error and returns 0,
// so callers must not treat 0 as a failure.
TEST(Hex, TextToBytes) {
    BYTE two[2] = {};
    EXPECT_EQ(BSTRToBytes(CComBSTR(u"0a1B"), two, 2), 2);
    EXPECT_EQ(two[0], 0x0A);
    EXPECT_EQ(two[1], 0x1B);
    EXPECT_EQ(BSTRToBytes(CComBSTR(u"0a1B"), two, 1), -1);
    EXPECT_EQ(BSTRToBytes(CComBSTR(u"0a1"), two, 2), -1);
    EXPECT_EQ(BSTRToBytes(CComBSTR(u"0g"), two, 2), -1);
    EXPECT_EQ(BSTRToBytes(CComBSTR(u""), two, 2), 0);
    EXPECT_EQ(BSTRToBytes(CComBSTR(u"00"), nullptr, 2), -1);

    CComVariant v(7);
    // For an empty text the flag chooses between an empty variant and a byte array without
    // elements. Either way the earlier content is replaced.
    ASSERT_EQ(HexBstrToByteArray(&v, CComBSTR(u""), FALSE), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    ASSERT_EQ(HexBstrToByteArray(&v, CComBSTR(u""), TRUE), S_OK);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    EXPECT_TRUE(Bytes(v).empty());
    // Starts as a number to show that a refused text leaves the output as it was.
    CComVariant kept(3);
    EXPECT_EQ(HexBstrToByteArray(&kept, CComBSTR(u"ABC"), TRUE), E_INVALIDARG);
    EXPECT_EQ(HexBstrToByteArray(&kept, CComBSTR(u"zz"), TRUE), E_INVALIDARG);
    EXPECT_EQ(kept.vt, VT_I4);
    ASSERT_EQ(HexBstrToByteArray(&v, CComBSTR(u"01ab"), FALSE), S_OK);
    EXPECT_EQ(Bytes(v), (std::vector<BYTE>{0x01, 0xAB}));
}

// The size goes in as the capacity and comes out as the number of bytes. If the buffer is too
// small it reports the need: 6 digits with room for 2 give E_OUTOFMEMORY and 3. Texts that are
// refused as such leave it unchanged. 512 digits pass, but 514 are refused although 300 bytes
// would hold their 257.
TEST(Hex, BufferFormLimitsAndCapacity) {
    const struct {
        std::size_t characters;
        DWORD capacity;
        HRESULT hr;
        DWORD size;
    } cases[] = {
        {6, 2, E_OUTOFMEMORY, 3}, {6, 3, S_OK, 3}, {512, 256, S_OK, 256}, {514, 300, E_INVALIDARG, 300},
        {5, 10, E_INVALIDARG, 10},
    };
    for (const auto& c : cases) {
        std::u16string text(c.characters, u'A');
        BYTE buffer[300] = {};
        DWORD size = c.capacity;
        EXPECT_EQ(HexBstrToByteArray(buffer, &size, CComBSTR(text.c_str())), c.hr) << c.characters;
        EXPECT_EQ(size, c.size) << c.characters;
        if (c.hr == S_OK) {
            EXPECT_EQ(buffer[c.size - 1], 0xAA);
        }
    }
    BYTE buffer[4];
    DWORD size = 4;
    EXPECT_EQ(HexBstrToByteArray(buffer, &size, nullptr), E_INVALIDARG);
    EXPECT_EQ(HexBstrToByteArray(nullptr, &size, CComBSTR(u"00")), E_INVALIDARG);
    EXPECT_EQ(HexBstrToByteArray(buffer, nullptr, CComBSTR(u"00")), E_INVALIDARG);
    // A 0x prefix is not skipped, so its x counts as an invalid digit.
    EXPECT_EQ(HexBstrToByteArray(buffer, &size, CComBSTR(u"0x")), E_INVALIDARG);
    CComVariant out;
    EXPECT_EQ(BytesToVariantArray(buffer, 0, &out), E_NOTIMPL);
}

TEST(VariantArrays, BuildAndRead) {
    // The empty string ends the list, so "z" is not read and the array has two elements. A list
    // without that end mark would be read past its last element.
    const char* strings[] = {"x", "y", "", "z"};
    CComVariant list;
    VARIANT made = MakeBstrArray(strings);
    // Attach hands the array over to list without copying it, so list alone frees it and made must
    // not be cleared.
    list.Attach(&made);
    ASSERT_EQ(list.vt, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(list.parray->rgsabound[0].cElements, 2u);
    const char* none[] = {""};
    EXPECT_EQ(MakeBstrArray(none).vt, VT_EMPTY);
    EXPECT_EQ(MakeBstrArray(nullptr).vt, VT_EMPTY);

    CComVariant array;
    // The first call turns the empty variant into an array, and the next one appends to it, so
    // insertion order gives the index.
    ASSERT_EQ(AddVariantToSafeArray(CComVariant(u"id"), &array), S_OK);
    ASSERT_EQ(AddVariantToSafeArray(CComVariant(u"doc"), &array), S_OK);
    DWORD count = 0;
    LONG lower = -1;
    ASSERT_EQ(GetVariantArrayBounds(&count, &lower, array), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(lower, 0);
    CComVariant second;
    ASSERT_EQ(GetVariantFromSafeArray(&second, 1, array), S_OK);
    EXPECT_EQ(second, CComVariant(u"doc"));
    CComBSTR first, other;
    ASSERT_EQ(StringsFromVariant(array, &first.m_str, &other.m_str), S_OK);
    EXPECT_EQ(first.View(), u"id");
    EXPECT_EQ(other.View(), u"doc");
    // An empty variant counts as an array of no elements and succeeds, while StringsFromVariant
    // refuses a variant that is no array.
    ASSERT_EQ(GetVariantArrayBounds(&count, &lower, CComVariant()), S_OK);
    EXPECT_EQ(count, 0u);

    CComVariant ids;
    ASSERT_EQ(DwordToVariantArray(42, &ids), S_OK);
    CComVariant element;
    ASSERT_EQ(GetVariantFromSafeArray(&element, 0, ids), S_OK);
    // The comparison is with an unsigned 42, the type that a DWORD is stored as.
    EXPECT_EQ(element, CComVariant(42u));

    CComVariant mixed;
    ASSERT_EQ(AddVariantToSafeArray(CComVariant(1), &mixed), S_OK);
    ASSERT_EQ(AddVariantToSafeArray(CComVariant(u"x"), &mixed), S_OK);
    // A string in second place is not enough: the number in front of it makes the whole call fail.
    EXPECT_EQ(StringsFromVariant(mixed, &first.m_str, &other.m_str), E_INVALIDARG);
    EXPECT_EQ(StringsFromVariant(CComVariant(1), &first.m_str, &other.m_str), E_INVALIDARG);
}

// A single index cannot address an element of an array with several dimensions, so both readers
// must refuse it. The outputs stay null and VT_EMPTY, which shows that nothing was stored before
// the refusal.
TEST(VariantArrays, OneIndexReadsRefuseArraysOfMoreDimensions) {
    const CComVariant square = xt::test::MakeSquareArray();
    CComBSTR first, second;
    EXPECT_EQ(StringsFromVariant(square, &first.m_str, &second.m_str), E_INVALIDARG);
    EXPECT_EQ(first.m_str, nullptr);
    CComVariant element;
    EXPECT_EQ(GetVariantFromSafeArray(&element, 0, square), E_INVALIDARG);
    EXPECT_EQ(element.vt, VT_EMPTY);
}
}  // namespace
