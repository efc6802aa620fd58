// Device byte encodings of values and bit fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "log_capture.h"
#include "platform/variant_convert.h"
#include "xtfdt_functions.h"

namespace {
// Checks how VARIANT values turn into device bytes and back, and how bit fields are copied between
// buffers. Hex and Value each wrap one conversion, compare its HRESULT with the expected one and
// return the result, so that a test can check both in a single line. Tables of cases drive the
// larger tests. Flag 1 reverses the bytes and flag 2 exchanges the halves of a four-byte value:
// 0x12345678 becomes 78563412, 56781234 or, with both, 34127856. Dates follow rules of their own
// in each direction.
std::u16string Hex(CComVariant value, DWORD flags, HRESULT expected = S_OK) {
    CComBSTR text;
    EXPECT_EQ(ConvertValueToHexBstr(value, &text.m_str, flags), expected);
    return std::u16string(text.View());
}

// The variant starts out empty and is returned even when the conversion fails, so callers that
// expect an error can check for VT_EMPTY to show that nothing was stored.
CComVariant Value(const std::vector<BYTE>& bytes, VARTYPE vt, DWORD flags = 0, HRESULT expected = S_OK) {
    CComVariant v;
    EXPECT_EQ(ConvertBufferToValue(bytes.data(), static_cast<DWORD>(bytes.size()), vt, &v, flags), expected);
    return v;
}

// SYSTEMTIME holds the day of the week between month and day, which is why a 0 stands there. The
// last 0 is the milliseconds, so tests that need a fraction of a second add it to the DATE
// afterwards.
DATE Date(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
    SYSTEMTIME st{y, mo, 0, d, h, mi, s, 0};
    DATE date = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
    return date;
}

// A date is written as the milliseconds since midnight in four bytes, without its day: 01:02:03 is
// 3723 s, or 3723000 ms, which is 0x0038CEF8. Before day 0 a DATE is negative but its fraction
// still counts forward from midnight, so 29 December 1899 gives the same digits as 2024.
TEST(DeviceBytes, ValuesToHexUnderTheFlags) {
    const struct {
        CComVariant value;
        DWORD flags;
        std::u16string hex;
    } cases[] = {
        {CComVariant(0x12345678u), 0, u"12345678"},
        {CComVariant(0x12345678u), 1, u"78563412"},
        {CComVariant(0x12345678u), 2, u"56781234"},
        {CComVariant(0x12345678u), 3, u"34127856"},
        {CComVariant(static_cast<SHORT>(0x0102)), 0, u"0102"},
        {CComVariant(static_cast<SHORT>(0x0102)), 1, u"0201"},
        {CComVariant(true), 0, u"FFFF"},
        {CComVariant(static_cast<BYTE>(0xAB)), 3, u"AB"},
        {CComVariant(1.0f), 0, u"3F800000"},
        {CComVariant(1.0), 0, u"3FF0000000000000"},
        {CComVariant(1.0), 3, u"000000000000F03F"},  // no half exchange for 8 bytes
        {CComVariant(Date(2024, 6, 15, 1, 2, 3), VT_DATE), 0, u"0038CEF8"},
        {CComVariant(Date(2024, 6, 15, 1, 2, 3), VT_DATE), 3, u"F8CE3800"},  // no half exchange
        // The fraction of a second is dropped, not rounded into the next second or day.
        {CComVariant(Date(2024, 6, 15, 10, 30, 30) + 0.6 / 86400, VT_DATE), 0, u"02413D70"},
        {CComVariant(Date(2024, 6, 15, 23, 59, 59) + 0.7 / 86400, VT_DATE), 0, u"05265818"},
        {CComVariant(Date(1899, 12, 29, 1, 2, 3), VT_DATE), 0, u"0038CEF8"},  // before day 0
        {CComVariant(u"AB"), 0, u"4142"},
        {CComVariant(u"\u00E9"), 0, u"E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(c.value, c.flags), c.hex) << c.value.vt << " " << c.flags;
    // A currency value has no byte form here. The call answers S_FALSE, which still counts as a
    // success for SUCCEEDED, and leaves the text empty.
    CY cy{};
    EXPECT_EQ(Hex(CComVariant(cy), 0, S_FALSE), u"");
    CComBSTR kept(u"kept");
    // out only borrows the pointer that kept owns. If the conversion freed the old value, kept
    // would free the same string again when it goes out of scope.
    BSTR out = kept;  // an out-parameter is overwritten, not freed
    EXPECT_EQ(ConvertValueToHexBstr(CComVariant(u""), &out, 0), S_OK);
    EXPECT_EQ(out, nullptr);
}

TEST(DeviceBytes, HexAndBuffersToValues) {
    CComVariant v;
    // The same digits show the byte order: 0x0102 is 258 as written, and 0x0201 is 513 once flag 1
    // reverses the bytes.
    ASSERT_EQ(ConvertHexBstrToValue(CComBSTR(u"0102"), VT_I2, &v, 0), S_OK);
    EXPECT_EQ(v.iVal, 258);
    ASSERT_EQ(ConvertHexBstrToValue(CComBSTR(u"0102"), VT_I2, &v, 1), S_OK);
    EXPECT_EQ(v.iVal, 513);
    // Half a byte and no bytes at all are both refused, rather than padded or read as 0.
    EXPECT_EQ(ConvertHexBstrToValue(CComBSTR(u"010"), VT_I2, &v, 0), E_INVALIDARG);
    EXPECT_EQ(ConvertHexBstrToValue(CComBSTR(u""), VT_I2, &v, 0), E_INVALIDARG);
    ASSERT_EQ(ConvertHexBstrToValue(CComBSTR(u"56781234"), VT_I4, &v, 2), S_OK);
    EXPECT_EQ(v.lVal, 0x12345678);
    ASSERT_EQ(ConvertHexBstrToValue(CComBSTR(u"0AFF"), VT_ARRAY | VT_UI1, &v, 0), S_OK);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);

    // VT_BOOL reads two bytes and any set bit gives VARIANT_TRUE in these cases, so 0x0001 and the
    // reversed 0x0100 are equally true.
    EXPECT_EQ(Value({0x00, 0x01}, VT_BOOL, 0).boolVal, VARIANT_TRUE);
    EXPECT_EQ(Value({0x00, 0x01}, VT_BOOL, 1).boolVal, VARIANT_TRUE);
    EXPECT_EQ(Value({0xFF}, VT_I1).cVal, -1);
    EXPECT_EQ(Value({0x01}, VT_I2, 0, E_INVALIDARG).vt, VT_EMPTY);
    EXPECT_EQ(Value({1, 2, 3}, VT_R4, 0, E_INVALIDARG).vt, VT_EMPTY);
    // VT_UI4 accepts fewer than four bytes and puts them in the low end: 12 34 gives 0x1234, or
    // 0x3412 when reversed. Five bytes are too many, while VT_I2 and VT_R4 refuse a buffer that is
    // too short.
    EXPECT_EQ(Value({0x12, 0x34}, VT_UI4).ulVal, 0x1234u);
    EXPECT_EQ(Value({0x12, 0x34}, VT_UI4, 1).ulVal, 0x3412u);
    EXPECT_EQ(Value({1, 2, 3, 4, 5}, VT_UI4, 0, E_INVALIDARG).vt, VT_EMPTY);
    EXPECT_EQ(Value({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, VT_R8).dblVal, 1.0);
    // A type without a conversion is reported as E_UNEXPECTED, apart from the E_INVALIDARG used
    // for a wrong length.
    EXPECT_EQ(Value({1, 2}, VT_I8, 0, E_UNEXPECTED).vt, VT_EMPTY);
    // Line feed and carriage return survive, while other control bytes and those from 0x80 up
    // become spaces, as 0x01, 0x80 and 0xE9 show. Text is therefore not symmetric: U+00E9 goes out
    // as E9 but E9 does not come back as that letter.
    CComVariant text = Value({'A', 0x01, 0x0A, 0x0D, 0x80, 0xE9, 'z'}, VT_BSTR);
    EXPECT_EQ(std::u16string(text.bstrVal), u"A \n\r  z");
    EXPECT_EQ(SysStringLen(Value({}, VT_BSTR).bstrVal), 0u);
    CComVariant out;
    EXPECT_EQ(ConvertBufferToValue(nullptr, 0, VT_BSTR, nullptr, 0), E_POINTER);
}

// Fixes the order of the checks: an unsupported type or a short buffer is reported before a
// missing output. Callers can thus tell a bad length from a null pointer even when both apply.
TEST(DeviceBytes, ShortBuffersAreLoggedAndReportedBeforeTheOutput) {
    xt::test::LogCapture log(0x1);
    // The array is longer than any length passed below, so only the stated length is short and the
    // pointer stays valid.
    const BYTE bytes[8] = {};
    const struct {
        VARTYPE vt;
        DWORD length;
        const char* check;
    } cases[] = {{VT_UI1, 0, "1 <= dwBufLen"}, {VT_BOOL, 1, "2 <= dwBufLen"}, {VT_R4, 3, "4 <= dwBufLen"},
                 {VT_R8, 7, "8 <= dwBufLen"}};
    for (const auto& c : cases) {
        CComVariant v;
        EXPECT_EQ(ConvertBufferToValue(bytes, c.length, c.vt, &v, 0), E_INVALIDARG) << c.check;
        // Without an output the length is still what fails.
        EXPECT_EQ(ConvertBufferToValue(bytes, c.length, c.vt, nullptr, 0), E_INVALIDARG) << c.check;
    }
    EXPECT_EQ(ConvertBufferToValue(bytes, 2, VT_I8, nullptr, 0), E_UNEXPECTED);
    // Two bytes are enough for VT_I2, so the null output is the first thing left to fail.
    EXPECT_EQ(ConvertBufferToValue(bytes, 2, VT_I2, nullptr, 0), E_POINTER);
    const std::string text = log.Stop();
    for (const auto& c : cases) EXPECT_NE(text.find(std::string(": ") + c.check), std::string::npos) << c.check;
}

// The length selects the layout. Seven bytes hold milliseconds within the minute, minute, hour,
// day, month and a two-digit year: 0x7530 is 30000 ms, or 30 s, and 0x18 is 2024. Years from 70
// belong to 1900 and 69 to 2000. Four bytes hold the milliseconds of the day on 1 January 1984,
// and six add a count of days from then. An impossible date succeeds with 0.0.
TEST(DeviceBytes, Dates) {
    const struct {
        std::vector<BYTE> bytes;
        DATE date;
    } cases[] = {
        {{0x75, 0x30, 0x1E, 0x0A, 0x0F, 0x06, 0x18}, Date(2024, 6, 15, 10, 30, 30)},
        {{0x75, 0x30, 0x1E, 0x0A, 0x0F, 0x06, 0x46}, Date(1970, 6, 15, 10, 30, 30)},
        {{0x75, 0x30, 0x1E, 0x0A, 0x0F, 0x06, 0x45}, Date(2069, 6, 15, 10, 30, 30)},
        {{0x75, 0x30, 0xDE, 0xEA, 0xEF, 0xC6, 0x98}, Date(2024, 6, 15, 10, 30, 30)},  // bits above the masks
        {{0x00, 0x00, 0x00, 0x1F, 0x1F, 0x02, 0x18}, 0.0},  // 31 February: no date
        {{0xEA, 0x60, 0x00, 0x00, 0x01, 0x01, 0x18}, 0.0},  // 60 seconds
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, Date(1984, 1, 2)},
        {{0x00, 0x38, 0xCE, 0xF8}, Date(1984, 1, 1, 1, 2, 3)},
        {{0x00, 0x38, 0xCF, 0x5B, 0x00, 0x00}, Date(1984, 1, 1, 1, 2, 3)},  // fractions of a second dropped
    };
    for (const auto& c : cases) {
        for (DWORD flags : {0u, 3u}) {  // dates are most significant byte first whatever the flags
            CComVariant v = Value(c.bytes, VT_DATE, flags);
            EXPECT_EQ(v.vt, VT_DATE);
            // The tolerance is in days and comes to less than 0.1 ms, so the 99 ms in 0x0038CF5B
            // (3723099) would fail the comparison if they were kept.
            EXPECT_NEAR(v.date, c.date, 1e-9) << c.bytes.size();
        }
    }
    EXPECT_EQ(Value({1, 2, 3, 4, 5}, VT_DATE, 0, E_INVALIDARG).vt, VT_EMPTY);
}

// Positions count bits from the most significant bit of the first byte. Taking 3 bits at position
// 5 of 0x05 reads 101, which lands at the top of the target as 0xA0. A field that overruns the
// target is an error that changes nothing, whereas a source that runs out just ends the copy with
// S_OK.
TEST(CopyBits, FieldsAndBounds) {
    const struct {
        std::vector<BYTE> dest;
        DWORD destPos, count;
        std::vector<BYTE> src;
        DWORD srcPos;
        HRESULT hr;
        std::vector<BYTE> expected;
    } cases[] = {
        {{0x00}, 0, 3, {0x05}, 5, S_OK, {0xA0}},                // the three lowest source bits to the top
        {{0xFF}, 2, 3, {0x00}, 0, S_OK, {0xC7}},                // other dest bits keep their values
        {{0x00, 0x00}, 8, 8, {0xAB}, 0, S_OK, {0x00, 0xAB}},    // whole bytes
        {{0x00, 0x00}, 4, 8, {0xFF}, 4, S_OK, {0x0F, 0x00}},    // the source ends first
        {{0x00}, 4, 8, {0xFF}, 0, E_INVALIDARG, {0x00}},        // does not fit the dest
        {{0x00}, 0xFFFFFFF8u, 16, {0xFF}, 0, E_INVALIDARG, {0x00}},  // would wrap in 32 bits
        {{0x00}, 0, 8, {0xFF}, 0xFFFFFFF0u, S_OK, {0x00}},      // source position past its end
    };
    for (const auto& c : cases) {
        // CopyBits writes in place, so each case works on a copy, which is compared after failures
        // too. For the wrapping case, 0xFFFFFFF8 + 16 is 8 in 32 bits and would seem to fit the
        // single byte.
        std::vector<BYTE> dest = c.dest;
        EXPECT_EQ(CopyBits(dest.data(), static_cast<DWORD>(dest.size()), c.destPos, c.count, c.src.data(),
                           static_cast<DWORD>(c.src.size()), c.srcPos),
                  c.hr);
        EXPECT_EQ(dest, c.expected) << c.destPos << " " << c.count;
    }
    BYTE b = 0;
    EXPECT_EQ(CopyBits(nullptr, 1, 0, 1, &b, 1, 0), E_INVALIDARG);
    EXPECT_EQ(CopyBits(&b, 1, 0, 1, nullptr, 1, 0), E_INVALIDARG);
}
}  // namespace
