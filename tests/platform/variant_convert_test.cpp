// VariantChangeType, VarCmp and OLE Automation dates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ccomvariant.h"
#include "platform/variant_convert.h"

namespace {
CComVariant Text(const char16_t* t) { return CComVariant(t); }

// Converts a value given by value (tables and literals) into out.
HRESULT Change(CComVariant& out, CComVariant in, VARTYPE vt, USHORT flags = 0) {
    return VariantChangeType(&out, &in, flags, vt);
}

// Reads bstrVal without looking at vt, so the value must hold a VT_BSTR. The length comes from the
// string's own count, not from a terminator.
std::u16string AsText(const VARIANT& v) { return std::u16string(v.bstrVal, SysStringLen(v.bstrVal)); }

struct ToTextCase {
    CComVariant value;
    USHORT flags;
    std::u16string text;
};

TEST(VariantChangeType, ValuesToText) {
    CY cy{};
    // Currency is an integer count of ten-thousandths: 125000 / 10000 = 12.5.
    cy.int64 = 125000;  // 12.5
    // A true value gives -1 because VARIANT_TRUE is -1; the flags choose words instead. The float
    // 0.1f must print as 0.1, not with the extra digits it gains when widened to double. In the
    // date, .4375 of a day is 10.5 hours, hence 10:30.
    const ToTextCase cases[] = {
        {CComVariant(-5), 0, u"-5"},
        {CComVariant(4294967295u), 0, u"4294967295"},
        {CComVariant(static_cast<LONGLONG>(-9223372036854775807LL - 1)), 0, u"-9223372036854775808"},
        {CComVariant(static_cast<ULONGLONG>(18446744073709551615ULL)), 0, u"18446744073709551615"},
        {CComVariant(1.5), 0, u"1.5"},
        {CComVariant(0.1), 0, u"0.1"},
        {CComVariant(1e20), 0, u"1E+20"},
        {CComVariant(0.1f), 0, u"0.1"},
        {CComVariant(cy), 0, u"12.5"},
        {CComVariant(true), 0, u"-1"},
        {CComVariant(false), 0, u"0"},
        {CComVariant(true), VARIANT_ALPHABOOL, u"True"},
        {CComVariant(false), VARIANT_LOCALBOOL, u"False"},
        {CComVariant(), 0, u""},
        {CComVariant(45458.4375, VT_DATE), 0, u"2024-06-15T10:30:00"},
    };
    for (const auto& c : cases) {
        CComVariant out;
        ASSERT_EQ(VariantChangeType(&out, &c.value, c.flags, VT_BSTR), S_OK) << c.value.vt;
        EXPECT_EQ(AsText(out), c.text) << c.value.vt;
    }
}

struct ToNumberCase {
    CComVariant value;
    VARTYPE vt;
    HRESULT hr;
    LONGLONG expected;  // compared after converting the result to VT_I8
};

TEST(VariantChangeType, NumbersWithRangeAndRounding) {
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and text follows the same
    // rule: "1.5" gives 2. The largest unsigned 64-bit value is expected as -1 because its bits
    // are all set and the table compares them as a signed LONGLONG.
    const ToNumberCase cases[] = {
        {CComVariant(300), VT_UI1, DISP_E_OVERFLOW, 0},
        {CComVariant(255), VT_UI1, S_OK, 255},
        {CComVariant(-1), VT_UI4, DISP_E_OVERFLOW, 0},
        {CComVariant(-128), VT_I1, S_OK, -128},
        {CComVariant(32768), VT_I2, DISP_E_OVERFLOW, 0},
        {CComVariant(2.5), VT_I4, S_OK, 2},  // half to even
        {CComVariant(3.5), VT_I4, S_OK, 4},
        {CComVariant(-2.5), VT_I4, S_OK, -2},
        {CComVariant(1e10), VT_I4, DISP_E_OVERFLOW, 0},
        {CComVariant(4294967295u), VT_INT, DISP_E_OVERFLOW, 0},
        {CComVariant(true), VT_I2, S_OK, -1},
        {Text(u" 42 "), VT_I4, S_OK, 42},
        {Text(u"-7"), VT_I8, S_OK, -7},
        {Text(u"1.5"), VT_I4, S_OK, 2},
        {Text(u"1e3"), VT_UI2, S_OK, 1000},
        {Text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {Text(u""), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {Text(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {Text(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {Text(u"70000"), VT_I2, DISP_E_OVERFLOW, 0},
        {Text(u"18446744073709551615"), VT_UI8, S_OK, -1},
        {CComVariant(), VT_I4, S_OK, 0},
    };
    for (const auto& c : cases) {
        // Starts as a VT_I4 that no case expects, so a failed conversion can be seen to have left
        // the target's type alone.
        CComVariant out(12345);
        const HRESULT hr = VariantChangeType(&out, &c.value, 0, c.vt);
        EXPECT_EQ(hr, c.hr) << c.value.vt << " -> " << c.vt;
        if (FAILED(hr)) {
            EXPECT_EQ(out.vt, VT_I4);  // the target keeps what it held
            continue;
        }
        EXPECT_EQ(out.vt, c.vt);
        // Must start at zero, since the copy below fills only the low bytes that the type uses. A
        // VT_UI1 of 255 copies one byte and reads as 255.
        LONGLONG got = 0;
        std::memcpy(&got, &out.llVal, xt::ValueSize(c.vt));
        // Signed types narrower than 64 bits lose their sign in that copy: -128 as VT_I1 is the
        // byte 0x80 and would read as 128. Converting to VT_I8 extends the sign and gives -128
        // again.
        if (c.vt == VT_I1 || c.vt == VT_I2 || c.vt == VT_I4 || c.vt == VT_INT) {
            CComVariant wide;
            ASSERT_EQ(VariantChangeType(&wide, &out, 0, VT_I8), S_OK);
            got = wide.llVal;
        }
        EXPECT_EQ(got, c.expected) << c.value.vt << " -> " << c.vt;
    }
}

TEST(VariantChangeType, RealsCurrencyDecimalAndBool) {
    CComVariant out;
    ASSERT_EQ(Change(out, Text(u"0.25"), VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 0.25);
    CComVariant big(1e300);
    // A float ends near 3.4e38, so 1e300 is an overflow and not an infinity.
    EXPECT_EQ(VariantChangeType(&out, &big, 0, VT_R4), DISP_E_OVERFLOW);

    // -12.34567 times 10000 is -123456.7, which rounds to -123457.
    ASSERT_EQ(Change(out, Text(u"-12.34567"), VT_CY), S_OK);
    EXPECT_EQ(out.cyVal.int64, -123457);  // rounded to four places
    // The decimal keeps the digits as written, trailing zeros included: magnitude 12300 with scale
    // 4 and a separate sign, that is -(12300 / 10000). Turning it back into text drops the zeros.
    ASSERT_EQ(Change(out, Text(u"-1.2300"), VT_DECIMAL), S_OK);
    EXPECT_EQ(out.vt, VT_DECIMAL);
    EXPECT_EQ(out.decVal.scale, 4);
    EXPECT_EQ(out.decVal.sign, DECIMAL_NEG);
    EXPECT_EQ(out.decVal.Lo64, 12300u);
    CComVariant back;
    ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_BSTR), S_OK);
    EXPECT_EQ(AsText(back), u"-1.23");
    ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_I4), S_OK);
    EXPECT_EQ(back.lVal, -1);

    // Any nonzero number counts as true and is stored as VARIANT_TRUE, so "2" gives -1 and not 2.
    // The value in a failing row is not compared.
    const struct {
        const char16_t* text;
        HRESULT hr;
        VARIANT_BOOL value;
    } bools[] = {{u"True", S_OK, VARIANT_TRUE}, {u"false", S_OK, VARIANT_FALSE}, {u"0", S_OK, VARIANT_FALSE},
                 {u"-1", S_OK, VARIANT_TRUE},   {u"2", S_OK, VARIANT_TRUE},       {u"yes", DISP_E_TYPEMISMATCH, 0}};
    for (const auto& b : bools) {
        CComVariant r;
        EXPECT_EQ(Change(r, Text(b.text), VT_BOOL), b.hr);
        if (SUCCEEDED(b.hr)) {
            EXPECT_EQ(r.boolVal, b.value);
        }
    }
}

TEST(VariantChangeType, EmptyNullErrorArraysAndInPlace) {
    CComVariant null;
    // Setting the type by hand is enough, as VT_NULL has no payload to fill in or free.
    null.vt = VT_NULL;
    CComVariant out;
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_NULL), S_OK);
    EXPECT_EQ(out.vt, VT_NULL);
    CComVariant error(5, VT_ERROR);
    EXPECT_EQ(VariantChangeType(&out, &error, 0, VT_I4), DISP_E_TYPEMISMATCH);
    // VT_VARIANT by itself is not a type a value can be converted to, so the target type is blamed
    // here, whereas the VT_I4 request above is a mismatch of the source.
    EXPECT_EQ(VariantChangeType(&out, &error, 0, VT_VARIANT), DISP_E_BADVARTYPE);
    CComVariant four(4);
    EXPECT_EQ(VariantChangeType(&out, &four, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);

    CComVariant v(u"17");
    // Source and target are the same variant, so the text has to be read before the result
    // replaces it.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_UI1), S_OK);
    EXPECT_EQ(v.vt, VT_UI1);
    EXPECT_EQ(v.bVal, 17);

    LONG referenced = 9;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    // The variant only points at the local, which must outlive the conversion; the text comes from
    // the value found there, 9.
    ref.plVal = &referenced;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(AsText(out), u"9");
}

TEST(VariantChangeType, DispatchWithoutValuePropertyIsAMismatch) {
    // The object lives on the stack, so its reference counts are constants and Release never
    // destroys it. QueryInterface clears the caller's pointer before the comma expression yields
    // E_NOINTERFACE.
    struct NoValue : xt::DispatchImpl<IDispatch> {
        HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } object;
    VARIANT disp;
    VariantInit(&disp);
    disp.vt = VT_DISPATCH;
    disp.pdispVal = &object;
    CComVariant out;
    // The flag rules out asking the object for its value property; without the flag the object has
    // none to offer. Both ways end in the same mismatch.
    EXPECT_EQ(VariantChangeType(&out, &disp, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &disp, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(OleDates, CalendarFieldsBothWays) {
    // The third field is the day of the week, left at 0 and not compared. Day 0 is 30 December
    // 1899. Before it, the whole part carries the sign while the fraction still counts forward: 29
    // December at 06:00 is day -1 plus a quarter, written -1.25 and not -0.75.
    const struct {
        SYSTEMTIME st;
        double date;
    } cases[] = {
        {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 0, 1, 0, 0, 0, 0}, 2.0},
        {{1984, 1, 0, 1, 0, 0, 0, 0}, 30682.0},
        {{2024, 6, 0, 15, 12, 0, 0, 0}, 45458.5},
        {{1899, 12, 0, 29, 6, 0, 0, 0}, -1.25},
        {{100, 1, 0, 1, 0, 0, 0, 0}, -657434.0},
    };
    for (const auto& c : cases) {
        SYSTEMTIME st = c.st;
        // No case expects 99, so an output that was never written would show.
        double date = 99;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
        EXPECT_DOUBLE_EQ(date, c.date);
        SYSTEMTIME back{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
    }
    // 2023 is not a leap year, so 29 February must be refused and not carried over into March.
    SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
    double date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
    SYSTEMTIME out{};
    // Three million days after 1899 lies past the year 9999, where OLE dates end.
    EXPECT_FALSE(VariantTimeToSystemTime(3e6, &out));
}

// A time that rounds up to midnight moves on to the next day, before day 0 as after it: the
// fraction counts forward from the day's midnight whatever the sign of the whole days.
TEST(OleDates, ATimeRoundingUpToMidnightStartsTheNextDay) {
    // Each fraction is 0.0000001 of a day, about 8.6 ms, short of midnight. For -1.9999999 the
    // whole part is day -1, 29 December, and the rounding carries it to 30 December; subtracting
    // the fraction as a plain negative number would land on the wrong day.
    const struct {
        double date;
        WORD year, month, day;
        const char16_t* text;
    } cases[] = {
        {-0.9999999, 1899, 12, 31, u"1899-12-31T00:00:00"},
        {-1.9999999, 1899, 12, 30, u"1899-12-30T00:00:00"},
        {0.9999999, 1899, 12, 31, u"1899-12-31T00:00:00"},
        {45457.9999999, 2024, 6, 15, u"2024-06-15T00:00:00"},
    };
    for (const auto& c : cases) {
        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.date;
        EXPECT_EQ(c.year, st.wYear) << c.date;
        EXPECT_EQ(c.month, st.wMonth) << c.date;
        EXPECT_EQ(c.day, st.wDay) << c.date;
        // The fields are unsigned, so their sum is zero only if hour, minute and second all are.
        EXPECT_EQ(0, st.wHour + st.wMinute + st.wSecond) << c.date;
        BSTR text = nullptr;
        ASSERT_EQ(VarBstrFromDate(c.date, LOCALE_USER_DEFAULT, 0, &text), S_OK);
        EXPECT_EQ(std::u16string(c.text), std::u16string(text)) << c.date;
        SysFreeString(text);
    }
}

TEST(OleDates, Text) {
    DATE d = 0;
    // 10:30:30 is 37830 / 86400 of a day, which a double cannot hold exactly, so the text comes
    // back the same only if the seconds are rounded.
    ASSERT_EQ(VarDateFromStr(u"2024-06-15T10:30:30", LOCALE_USER_DEFAULT, 0, &d), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(VarBstrFromDate(d, LOCALE_USER_DEFAULT, 0, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"2024-06-15T10:30:30");
    SysFreeString(text);
    // A date alone, a time alone and a space in place of the T are accepted. A day or hour that
    // does not exist, the day-first order and empty text are mismatches.
    const struct {
        const char16_t* text;
        HRESULT hr;
    } cases[] = {{u"2024-06-15", S_OK},         {u"2024-06-15 10:30", S_OK},  {u"10:30:00", S_OK},
                 {u"2024-02-30", DISP_E_TYPEMISMATCH}, {u"15.06.2024", DISP_E_TYPEMISMATCH},
                 {u"2024-06-15T25:00", DISP_E_TYPEMISMATCH}, {u"", DISP_E_TYPEMISMATCH}};
    for (const auto& c : cases) EXPECT_EQ(VarDateFromStr(c.text, 0, 0, &d), c.hr) << std::string(c.text, c.text + 0);
    CComVariant number(45458.0);
    CComVariant date;
    ASSERT_EQ(VariantChangeType(&date, &number, 0, VT_DATE), S_OK);
    EXPECT_EQ(date.date, 45458.0);
    // A number becomes a date with the same value, so only the range can fail; ten million days is
    // beyond it.
    CComVariant far(1e7);
    EXPECT_EQ(VariantChangeType(&date, &far, 0, VT_DATE), DISP_E_OVERFLOW);
}

TEST(VarCmp, OrdersValuesAcrossTypes) {
    // Numbers compare by value across types, while text ranks above a number without being parsed,
    // as "x" against 9 shows. Text compares by case, capitals first. The two large unsigned values
    // differ by one and would be equal as doubles, so they have to be compared as integers.
    const struct {
        CComVariant a, b;
        HRESULT result;
    } cases[] = {
        {CComVariant(5), CComVariant(5u), VARCMP_EQ},
        {CComVariant(5), CComVariant(5.5), VARCMP_LT},
        {CComVariant(u"b"), CComVariant(u"a"), VARCMP_GT},
        {CComVariant(u"A"), CComVariant(u"a"), VARCMP_LT},
        {CComVariant(u"10"), CComVariant(9), VARCMP_GT},
        {CComVariant(u"x"), CComVariant(9), VARCMP_GT},
        {CComVariant(true), CComVariant(-1), VARCMP_EQ},
        {CComVariant(static_cast<ULONGLONG>(18446744073709551615ULL)), CComVariant(static_cast<ULONGLONG>(18446744073709551614ULL)), VARCMP_GT},
        {CComVariant(), CComVariant(0), VARCMP_EQ},
    };
    for (const auto& c : cases) {
        CComVariant a = c.a, b = c.b;
        EXPECT_EQ(VarCmp(&a, &b, LOCALE_USER_DEFAULT, 0), c.result) << a.vt << " " << b.vt;
    }
    CComVariant null, one(1);
    null.vt = VT_NULL;
    // A null operand gives a result of its own, neither less, equal nor greater.
    EXPECT_EQ(VarCmp(&null, &one, 0, 0), VARCMP_NULL);
}
}  // namespace
