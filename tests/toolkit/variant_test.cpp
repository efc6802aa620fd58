// CFdtVariant and the VARIANT conversions, comparisons and names of the toolkit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "stream_test_support.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_variant.h"

using xt::test::TestStream;

namespace {
// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one.
CComVariant Bytes(const char16_t* hex) {
    CComVariant v;
    EXPECT_EQ(HexBstrToByteArray(&v, CComBSTR(hex), TRUE), S_OK);
    return v;
}

// The length comes from SysStringLen, which gives 0 for a null BSTR, so null and empty texts both
// become an empty string and embedded nulls are kept.
std::u16string Text(const VARIANT& v) { return std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)); }

CComVariant I4Array(std::vector<LONG> items) {
    // The range constructor turns each LONG into a CComVariant, the form in which MakeArray takes
    // its elements.
    std::vector<CComVariant> values(items.begin(), items.end());
    return xt::test::MakeArray(VT_I4, values);
}

CComVariant VariantArray(std::vector<CComVariant> items) { return xt::test::MakeArray(VT_VARIANT, std::move(items)); }

TEST(CFdtVariant, ConstructionAndChangeType) {
    CFdtVariant number(5u);
    EXPECT_EQ(number.vt, VT_UI4);
    CFdtVariant copy(number);
    EXPECT_EQ(copy.ulVal, 5u);
    CComVariant bad;
    // A constructor has no result to return, so a failed copy has to surface as a ComException
    // carrying the HRESULT.
    bad.vt = 0x0FFF;  // not a VARIANT type: the copy fails
    try {
        CFdtVariant failing(static_cast<const VARIANT&>(bad));
        ADD_FAILURE() << "no exception";
    } catch (const xt::fdt::ComException& e) {
        EXPECT_EQ(e.Error(), DISP_E_BADVARTYPE);
    }
    // Restores a valid type, so that the destructor of bad does not have to clear a type that
    // VARIANT does not know.
    bad.vt = VT_EMPTY;

    CFdtVariant bytes(static_cast<const VARIANT&>(Bytes(u"0aff")));
    // The failed change must leave the bytes in place, because the next step converts the same
    // value to text.
    EXPECT_EQ(bytes.ChangeType(VT_I4), E_FAIL);
    ASSERT_EQ(bytes.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(Text(bytes), u"0AFF");
    CFdtVariant target;
    const CComVariant twelve(u"12");
    // With a source given, the target takes the converted copy and the source stays as it is.
    // Without one, as in the last call here, the value converts itself.
    ASSERT_EQ(target.ChangeType(VT_I4, &twelve), S_OK);
    EXPECT_EQ(target.lVal, 12);
    EXPECT_EQ(target.ChangeType(VT_I4), S_OK);
}

TEST(CFdtVariant, StreamRoundTrips) {
    const CComVariant values[] = {CComVariant(static_cast<LONGLONG>(-123456789012345LL)), Bytes(u"0102"), Bytes(u""),
                                  CComVariant(u"text"), CComVariant(2.5), CComVariant(true)};
    for (const auto& value : values) {
        TestStream stream;
        // The cast to const VARIANT& selects the constructor that copies a plain VARIANT.
        CFdtVariant v(static_cast<const VARIANT&>(value));
        ASSERT_EQ(v.WriteToStream(stream), S_OK);
        stream.Seek(0);
        CFdtVariant back;
        ASSERT_EQ(back.ReadFromStream(stream), S_OK) << value.vt;
        EXPECT_TRUE(IsVariantEqual(back, value)) << value.vt;  // an empty byte array stays an array
    }
    // Arrays other than byte arrays have no CFdtVariant form.
    TestStream stream;
    // The stream form of CFdtVariant is narrower than that of WriteVariantToStream, which does
    // accept an I4 array.
    CFdtVariant ints(static_cast<const VARIANT&>(I4Array({1})));
    EXPECT_TRUE(FAILED(ints.WriteToStream(stream)));
    EXPECT_EQ(CFdtVariant().WriteToStream(nullptr), E_INVALIDARG);
}

CComVariant Date(DATE d) {
    CComVariant v;
    v.vt = VT_DATE;
    v.date = d;
    return v;
}

TEST(ConvertVariantType, Steps) {
    // An expected value of VT_EMPTY in a successful row means that just the result type is
    // checked, for results that IsVariantEqual is not asked to compare.
    struct Case {
        const char* name;
        CComVariant source;
        VARTYPE vt;
        HRESULT hr;
        CComVariant expected;
    };
    // An empty text converts to false, zero or an empty array instead of failing. An array
    // converted to a single value gives its first element, so {3, 4} becomes 3, while 300 does not
    // fit a VT_UI1, whose largest value is 255.
    std::vector<Case> cases = {
        {"empty text to BOOL", CComVariant(u""), VT_BOOL, S_OK, CComVariant(false)},
        {"empty text to UI4", CComVariant(u""), VT_UI4, S_OK, CComVariant(0u)},
        {"empty text to VARIANT array", CComVariant(u""), VT_ARRAY | VT_VARIANT, S_OK, VariantArray({})},
        {"text to bytes", CComVariant(u"1A2B"), VT_ARRAY | VT_UI1, S_OK, Bytes(u"1A2B")},
        {"bytes to text", Bytes(u"1a2b"), VT_BSTR, S_OK, CComVariant(u"1A2B")},
        {"R8 to R8 array", CComVariant(2.5), VT_ARRAY | VT_R8, S_OK, CComVariant()},
        {"I4 7 to byte array", CComVariant(7), VT_ARRAY | VT_UI1, S_OK, Bytes(u"07")},
        {"I4 array to I4", I4Array({3, 4}), VT_I4, S_OK, CComVariant(3)},
        {"I4 array to BSTR array", I4Array({3, 4}), VT_ARRAY | VT_BSTR, S_OK, CComVariant()},
        {"number text to I2", CComVariant(u"12"), VT_I2, S_OK, CComVariant(static_cast<SHORT>(12))},
        {"overflow", CComVariant(300), VT_UI1, DISP_E_OVERFLOW, CComVariant()},
        {"no number", CComVariant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, CComVariant()},
        {"same type", CComVariant(9), VT_I4, S_OK, CComVariant(9)},
        {"empty to I4 array", CComVariant(), VT_ARRAY | VT_I4, S_OK, CComVariant()},
        {"I8 to I4 array", CComVariant(static_cast<LONGLONG>(1)), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, CComVariant()},
        // A number the date conversion does not take as text goes through VT_R8; a number beyond
        // the dates fails with the second step's failure, not with success and nothing written.
        {"number text to DATE", CComVariant(u"45458.5"), VT_DATE, S_OK, Date(45458.5)},
        {"number text beyond the dates", CComVariant(u"10000000"), VT_DATE, DISP_E_OVERFLOW, CComVariant()},
        {"no number to DATE", CComVariant(u"abc"), VT_DATE, DISP_E_TYPEMISMATCH, CComVariant()},
    };
    for (auto& c : cases) {
        // A fresh destination for each row lets the failure check tell an untouched or cleared
        // result from a half-written one.
        CComVariant dest;
        EXPECT_EQ(ConvertVariantType(&dest, &c.source, c.vt, LOCALE_USER_DEFAULT, 0), c.hr) << c.name;
        if (FAILED(c.hr)) {
            EXPECT_EQ(dest.vt, VT_EMPTY) << c.name;
            continue;
        }
        EXPECT_EQ(dest.vt, c.vt) << c.name;
        if (c.expected.vt != VT_EMPTY) {
            EXPECT_TRUE(IsVariantEqual(dest, c.expected)) << c.name;
        }
    }
    // A single value becomes an array of one element, read here directly from the array's data.
    CComVariant r8(2.5), dest;
    ASSERT_EQ(ConvertVariantType(&dest, &r8, VT_ARRAY | VT_R8, 0, 0), S_OK);
    EXPECT_EQ(dest.parray->rgsabound[0].cElements, 1u);
    EXPECT_EQ(static_cast<double*>(dest.parray->pvData)[0], 2.5);
    CComVariant ints = I4Array({3, 4});
    // Source and destination are the same variable, so the result must be complete before the old
    // array is released.
    ASSERT_EQ(ConvertVariantType(&ints, &ints, VT_ARRAY | VT_BSTR, 0, 0), S_OK);  // in place
    EXPECT_EQ(std::u16string(static_cast<BSTR*>(ints.parray->pvData)[1]), u"4");
    EXPECT_EQ(ConvertVariantType(nullptr, &r8, VT_I4, 0, 0), E_INVALIDARG);
}

TEST(ConvertBetweenVarTypes, MatrixAndExceptions) {
    // The value decides here: 300 is beyond a BYTE and overflows, while 200 passes for the same
    // pair of types.
    LONG i4 = 300;
    BYTE ui1 = 0;
    EXPECT_EQ(ConvertBetweenVarTypes(&i4, &ui1, VT_I4, VT_UI1, 0, 0), DISP_E_OVERFLOW);
    i4 = 200;
    EXPECT_EQ(ConvertBetweenVarTypes(&i4, &ui1, VT_I4, VT_UI1, 0, 0), S_OK);
    EXPECT_EQ(ui1, 200);
    // With VARIANT_ALPHABOOL any value other than zero counts as True. Without it the text is
    // numeric, and 1, which is not VARIANT_TRUE, gives 0 and not -1.
    const struct {
        VARIANT_BOOL value;
        ULONG flags;
        std::u16string text;
    } bools[] = {{VARIANT_TRUE, 0, u"-1"}, {VARIANT_FALSE, 0, u"0"}, {VARIANT_TRUE, VARIANT_ALPHABOOL, u"True"},
                 {VARIANT_FALSE, VARIANT_ALPHABOOL, u"False"}, {1, VARIANT_ALPHABOOL, u"True"}, {1, 0, u"0"}};
    for (const auto& b : bools) {
        BSTR text = nullptr;
        ASSERT_EQ(ConvertBetweenVarTypes(&b.value, &text, VT_BOOL, VT_BSTR, 0, b.flags), S_OK);
        EXPECT_EQ(std::u16string(text), b.text);
        SysFreeString(text);
    }
    LONG intValue = -5, copied = 0;
    EXPECT_EQ(ConvertBetweenVarTypes(&intValue, &copied, VT_INT, VT_I4, 0, 0), S_OK);
    EXPECT_EQ(copied, -5);
    // The value 1 would fit a LONG, so this refusal rests on the pair of types and not on the
    // range.
    LONGLONG i8 = 1;
    EXPECT_EQ(ConvertBetweenVarTypes(&i8, &copied, VT_I8, VT_I4, 0, 0), DISP_E_TYPEMISMATCH);
    BSTR word = SysAllocString(u"x1");
    double r8 = 0;
    EXPECT_EQ(ConvertBetweenVarTypes(&word, &r8, VT_BSTR, VT_R8, 0, 0), DISP_E_TYPEMISMATCH);
    // The holder is not initialized, so the conversion must fill it without first clearing
    // whatever it seems to contain.
    VARIANT holder;
    ASSERT_EQ(ConvertBetweenVarTypes(&word, &holder, VT_BSTR, VT_VARIANT, 0, 0), S_OK);
    EXPECT_EQ(holder.vt, VT_BSTR);
    EXPECT_NE(holder.bstrVal, word);  // a copy
    // The holder owns its own copy of the text, so the copy and the original are freed separately.
    VariantClear(&holder);
    SysFreeString(word);
    SHORT i2 = 1;
    // A VARIANT destination is not open to all source types: VT_I2 is refused, although VT_BSTR
    // was accepted.
    EXPECT_EQ(ConvertBetweenVarTypes(&i2, &holder, VT_I2, VT_VARIANT, 0, 0), E_INVALIDARG);
    SCODE error = 1;
    // An error code is not carried over. The call succeeds and leaves the holder empty.
    ASSERT_EQ(ConvertBetweenVarTypes(&error, &holder, VT_ERROR, VT_VARIANT, 0, 0), S_OK);
    EXPECT_EQ(holder.vt, VT_EMPTY);
    EXPECT_EQ(ConvertBetweenVarTypes(nullptr, &holder, VT_I4, VT_I4, 0, 0), E_INVALIDARG);
}

TEST(ConvertSafeArray, EveryElementOfEveryDimension) {
    // Each bound is an element count and then a lower bound, so the first index runs from 1 to 2
    // and the second from -1 to 1, six elements in all. Lower bounds other than 0 catch code that
    // counts from zero.
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};
    SAFEARRAY* source = SafeArrayCreate(VT_I2, 2, bounds);
    SHORT n = 0;
    for (LONG j = -1; j <= 1; ++j)
        for (LONG i = 1; i <= 2; ++i) {
            LONG index[2] = {i, j};
            // The numbers follow the inner loop over the first index, so {1, -1} holds 1 and {2,
            // 1} holds 6.
            ++n;
            SafeArrayPutElement(source, index, &n);
        }
    SAFEARRAY* out = nullptr;
    ASSERT_EQ(ConvertSafeArray(source, &out, VT_I2, VT_BSTR, 0, 0), S_OK);
    LONG index[2] = {2, 1};
    BSTR last = nullptr;
    // SafeArrayGetElement hands out a copy of the BSTR, which is why the test frees it apart from
    // the array.
    ASSERT_EQ(SafeArrayGetElement(out, index, &last), S_OK);
    EXPECT_EQ(std::u16string(last), u"6");
    SysFreeString(last);
    SafeArrayDestroy(out);
    // A single element that does not fit is enough to fail the whole conversion, as -1 has no BYTE
    // value.
    n = -1;
    LONG first[2] = {1, -1};
    SafeArrayPutElement(source, first, &n);
    EXPECT_EQ(ConvertSafeArray(source, &out, VT_I2, VT_UI1, 0, 0), DISP_E_OVERFLOW);
    // The variable still held the address of the destroyed array, so null shows that the failing
    // call reset it and no partial result is handed out.
    EXPECT_EQ(out, nullptr);
    SafeArrayDestroy(source);
}

TEST(IsVariantEqual, AsymmetricRules) {
    // The order of the operands matters: UI4 against I4 is equal, while the same numbers the other
    // way round are not. A date compares through its text, so 45458.5, noon on 2024-06-15, equals
    // that text. Arrays of two dimensions are unequal even with the same contents.
    const struct {
        const char* name;
        CComVariant a, b;
        bool equal;
    } cases[] = {
        {"UI4 vs I4", CComVariant(5u), CComVariant(5), true},
        {"I4 vs UI4", CComVariant(5), CComVariant(5u), false},
        {"UI2 vs I2", CComVariant(static_cast<USHORT>(7)), CComVariant(static_cast<SHORT>(7)), true},
        {"I1 vs UI1", CComVariant(static_cast<char>(1)), CComVariant(static_cast<BYTE>(1)), true},
        {"empty", CComVariant(), CComVariant(), true},
        {"empty vs 0", CComVariant(), CComVariant(0), false},
        {"texts", CComVariant(u"a"), CComVariant(u"a"), true},
        {"texts by case", CComVariant(u"a"), CComVariant(u"A"), false},
        {"UI8", CComVariant(static_cast<ULONGLONG>(~0ull)), CComVariant(static_cast<ULONGLONG>(~0ull)), true},
        {"dates by text", CComVariant(45458.5, VT_DATE), CComVariant(45458.5, VT_DATE), true},
        {"date vs its text", CComVariant(45458.5, VT_DATE), CComVariant(u"2024-06-15T12:00:00"), true},
        {"bytes", Bytes(u"0102"), Bytes(u"0102"), true},
        {"bytes differ", Bytes(u"0102"), Bytes(u"0103"), false},
        {"empty bytes", Bytes(u""), Bytes(u""), true},
        {"variant arrays", VariantArray({CComVariant(1), CComVariant(u"x")}),
         VariantArray({CComVariant(1), CComVariant(u"x")}), true},
        {"variant arrays differ", VariantArray({CComVariant(1)}), VariantArray({CComVariant(2)}), false},
        {"variant arrays lengths", VariantArray({CComVariant(1)}), VariantArray({}), false},
        {"R8", CComVariant(1.5), CComVariant(1.5), true},
        {"square arrays", xt::test::MakeSquareArray(), xt::test::MakeSquareArray(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsVariantEqual(c.a, c.b), c.equal) << c.name;
}

TEST(VarTypeNames, BothWays) {
    // The base type comes first, then the flags in a fixed order, whatever order they were
    // combined in. A number without a name is shown in decimal.
    const struct {
        VARTYPE vt;
        std::u16string text;
    } names[] = {{VT_ARRAY | VT_BSTR, u"VT_BSTR | VT_ARRAY"}, {VT_ARRAY | VT_UI1, u"VT_UI1 | VT_ARRAY"},
                 {70, u"VT_BLOB_OBJECT"}, {69, u"Unknown (69)"}, {VT_VECTOR | VT_ARRAY | VT_RESERVED | VT_I4,
                 u"VT_I4 | VT_VECTOR | VT_ARRAY | VT_RESERVED"}, {VT_EMPTY, u"VT_EMPTY"}};
    for (const auto& n : names) {
        CComBSTR text;
        ConvertVarTypeToString(n.vt, &text.m_str);
        EXPECT_EQ(text.View(), n.text);
    }
    // Several names begin with another one, such as VT_BLOB_OBJECT with VT_BLOB, so a search that
    // stops at the shorter name would give 65 and not 70. The flag may stand before the type, and
    // a text without a known name gives VT_EMPTY.
    const struct {
        const char16_t* text;
        VARTYPE vt;
    } parsed[] = {{u"VT_BLOB_OBJECT", 70}, {u"VT_STREAMED_OBJECT", 68}, {u"VT_STREAM", 66}, {u"VT_BLOB", 65},
                  {u"VT_ARRAY | VT_UI1", 0x2011}, {u"nothing", VT_EMPTY}, {u"VT_UI2", VT_UI2}, {u"VT_UINT", VT_UINT}};
    for (const auto& p : parsed) {
        // 0xFFFF is none of the expected results, so the row that expects VT_EMPTY proves that it
        // was written.
        VARTYPE vt = 0xFFFF;
        ConvertStringToVarType(p.text, &vt);
        EXPECT_EQ(vt, p.vt) << std::string(p.text, p.text + 3);
    }
}

TEST(FdtTypeNames, BothWays) {
    // S_FALSE marks a fallback: texts and dates have no name of their own here and are reported as
    // hexString. VT_EMPTY fails and leaves no name.
    const struct {
        VARTYPE vt;
        HRESULT hr;
        std::u16string name;
    } cases[] = {{VT_UI1, S_OK, u"byte"},      {VT_I2, S_OK, u"int"},     {VT_I1, S_OK, u"int"},
                 {VT_UI2, S_OK, u"unsigned"},  {VT_R4, S_OK, u"float"},   {VT_R8, S_OK, u"double"},
                 {VT_BSTR, S_FALSE, u"hexString"}, {VT_DATE, S_FALSE, u"hexString"}, {VT_EMPTY, E_FAIL, u""}};
    for (const auto& c : cases) {
        CComBSTR name;
        EXPECT_EQ(GetFdtTypeNameForVariantType(c.vt, &name.m_str), c.hr);
        EXPECT_EQ(name.View(), c.name);
    }
    VARTYPE vt = 0;
    EXPECT_TRUE(GetVariantTypeForFdtTypeName(CComBSTR(u"dateAndTime"), &vt));
    EXPECT_EQ(vt, VT_DATE);
    // The two directions are not inverses. VT_BSTR and VT_DATE are reported as hexString, but that
    // name maps back to a byte array.
    EXPECT_TRUE(GetVariantTypeForFdtTypeName(CComBSTR(u"hexString"), &vt));
    EXPECT_EQ(vt, VT_ARRAY | VT_UI1);
    vt = 99;
    // Names match by case, so Int is not int, and an unknown name leaves the output at 99.
    EXPECT_FALSE(GetVariantTypeForFdtTypeName(CComBSTR(u"Int"), &vt));
    EXPECT_EQ(vt, 99);
}

TEST(TypedValues, DwordAndText) {
    DWORD value = 0;
    // The text is converted to a number on the way, and a negative source does not wrap to a large
    // DWORD but reports an overflow.
    EXPECT_EQ(GetTypedVariant(CComVariant(u"42"), value), S_OK);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(GetTypedVariant(CComVariant(-1), value), DISP_E_OVERFLOW);
    CComBSTR text;
    // This conversion uses the numeric form of a boolean, unlike ConvertValueToString below, which
    // shows True.
    EXPECT_EQ(GetTypedVariant(CComVariant(true), &text.m_str), S_OK);
    EXPECT_EQ(text.View(), u"-1");
    EXPECT_EQ(GetTypedVariant(CComVariant(1), nullptr), E_POINTER);
}

TEST(ConvertValueToString, DisplayTexts) {
    // The zero CY has no display form and appears as three dots. The array is shown as the hex of
    // its stream form: 0C20 for the tag, 01000000 for one element, 0300 for VT_I4 and 01000000 for
    // its value.
    CY cy{};
    CComVariant nullValue;
    nullValue.vt = VT_NULL;
    const struct {
        CComVariant value;
        std::u16string text;
    } cases[] = {
        {CComVariant(1.5f), u"1.500000"},
        {CComVariant(2.25), u"2.250000"},
        {CComVariant(static_cast<SHORT>(-3)), u"-3"},
        {CComVariant(4000000000u), u"4000000000"},
        {CComVariant(static_cast<int>(0x80004005u), VT_ERROR), u"0x80004005"},
        {CComVariant(true), u"True"},
        {CComVariant(false), u"False"},
        {CComVariant(u"t"), u"t"},
        {nullValue, u""},
        {Bytes(u"0aff"), u"0AFF"},
        {CComVariant(cy), u"..."},
        {VariantArray({CComVariant(1)}), u"0C2001000000030001000000"},  // packed hex text
    };
    for (const auto& c : cases) {
        CComBSTR text;
        ConvertValueToString(c.value, &text.m_str);
        EXPECT_EQ(text.View(), c.text) << c.value.vt;
    }
    // Eight characters and a terminator need nine bytes. The text is not cut to fit: the buffer
    // becomes an empty string, replacing the abc of the call before.
    char buffer[8];
    ConvertValueToString(CComVariant(u"abc"), buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "abc");
    ConvertValueToString(CComVariant(u"abcdefgh"), buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
}
}  // namespace
