// The checked formatter and scanner of parameter-map formats: what each conversion makes of a
// value, and what it refuses without writing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ccomvariant.h"
#include "xtfdt_valueformat.h"

namespace {
using namespace xt::valfmt;

// Each call passes one format and one value. The checks cover both the text written and the
// success flag, since the buffer counts as filled only after a true result.
TEST(ValueFormat, FormatsOneValueThroughItsConversion) {
    char buf[256];
    ASSERT_TRUE(FormatUnsigned(buf, sizeof buf, "%u", 7));
    EXPECT_STREQ(buf, "7");
    ASSERT_TRUE(FormatSigned(buf, sizeof buf, "%d mA", -12));
    EXPECT_STREQ(buf, "-12 mA");
    ASSERT_TRUE(FormatSigned(buf, sizeof buf, "%u", -1));  // the value's 32 bits, as printf reads them
    EXPECT_STREQ(buf, "4294967295");
    // The h length keeps the low 16 bits, so -1 prints as ffff rather than eight digits.
    ASSERT_TRUE(FormatSigned(buf, sizeof buf, "%hx", -1));
    EXPECT_STREQ(buf, "ffff");
    ASSERT_TRUE(FormatUnsigned(buf, sizeof buf, "0x%08lX", 0xABCD));
    EXPECT_STREQ(buf, "0x0000ABCD");
    // The doubled percent is literal text and does not count as a second conversion, so this
    // format still has exactly one.
    ASSERT_TRUE(FormatReal(buf, sizeof buf, "%.2f%%", 1.5));
    EXPECT_STREQ(buf, "1.50%");
    ASSERT_TRUE(FormatText(buf, sizeof buf, "[%s]", "tag"));
    EXPECT_STREQ(buf, "[tag]");
}

TEST(ValueFormat, RefusesAFormatThatDoesNotFitItsValueAndLeavesTheBuffer) {
    // Zero conversions and two are both refused, as are a star width that would need another
    // argument, a positional argument, oversized widths and precisions, and a dangling percent,
    // even after a valid %lld.
    const char* refused[] = {"%s", "%d%d", "no conversion", "%n", "%*d", "%1$d", "%c", "%p", "%Lf", "%ls",
                             "%1000d", "%.1000f", "%", "%lld%"};
    for (const char* f : refused) {
        // The buffer is refilled for each format, so a partial write by one refused call cannot be
        // hidden by the next.
        char buf[16] = "unchanged";
        EXPECT_FALSE(FormatUnsigned(buf, sizeof buf, f, 7)) << f;
        EXPECT_STREQ(buf, "unchanged") << f;
    }
    char buf[16] = "unchanged";
    EXPECT_FALSE(FormatReal(buf, sizeof buf, "%u", 1.0));
    EXPECT_FALSE(FormatText(buf, sizeof buf, "%d", "x"));
    EXPECT_FALSE(FormatSigned(buf, sizeof buf, "%f", 1));
    EXPECT_STREQ(buf, "unchanged");
}

TEST(ValueFormat, ATextThatDoesNotFitItsBufferIsRefused) {
    char buf[256];
    std::memset(buf, 'u', sizeof buf);
    EXPECT_FALSE(FormatReal(buf, sizeof buf, "%f", 1e300));  // 308 digits before the point
    // Eight characters need nine bytes with the terminator, so size 8 is refused and size 9 below
    // just fits.
    EXPECT_FALSE(FormatText(buf, 8, "%s", "12345678"));
    EXPECT_EQ(buf[0], 'u');
    ASSERT_TRUE(FormatText(buf, 9, "%s", "12345678"));
    EXPECT_STREQ(buf, "12345678");
    const std::string longText(300, 'x');
    EXPECT_FALSE(FormatText(buf, sizeof buf, "%s", longText.c_str()));
}

TEST(ValueScan, ReadsARealAsTheCLibraryWould) {
    // Reading stops at the first character that cannot continue the number: -1e3x gives -1000, and
    // 1e gives 1 because an exponent without digits is left out. Overflow (1e999) and inf are
    // refused.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{" 2.5", true, 2.5}, {"-1e3x", true, -1000}, {"+.5", true, 0.5}, {"7.", true, 7},
                 {"1e", true, 1},     {"abc", false, 0},      {"", false, 0},     {".", false, 0},
                 {"1e999", false, 0}, {"inf", false, 0},      {"- 1", false, 0}};
    for (const auto& c : cases) {
        // The -42 marks an output that was not touched, which the failing rows must leave in
        // place.
        double d = -42;
        EXPECT_EQ(ScanReal(c.text, &d), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(d, c.ok ? c.value : -42) << c.text;
    }
}

TEST(ValueScan, ReadsOneNumberThroughAScanFormat) {
    // The conversion decides the result type: d and i give VT_I4, u, x and o give VT_UI4, and lld
    // gives VT_I8. With %i the prefix picks the base, so 017 is 1*8+7 = 15, while %3d takes 123
    // out of 12345.
    const struct {
        const char* text;
        const char* format;
        VARTYPE vt;
        long long value;
    } cases[] = {{"12", "%d", VT_I4, 12},          {"  -7 rest", "%d", VT_I4, -7},   {"ff", "%x", VT_UI4, 255},
                 {"0x1F", "%X", VT_UI4, 31},       {"017", "%i", VT_I4, 15},         {"017", "%o", VT_UI4, 15},
                 {"No. 5", "No. %u", VT_UI4, 5},   {"No.  5", "No. %u", VT_UI4, 5},  {"12345", "%3d", VT_I4, 123},
                 {"4294967295", "%u", VT_UI4, 4294967295LL}, {"-2147483648", "%d", VT_I4, -2147483648LL},
                 {"9000000000", "%lld", VT_I8, 9000000000LL}};
    for (const auto& c : cases) {
        CComVariant v;
        ASSERT_TRUE(ScanNumber(c.text, c.format, &v)) << c.text << " / " << c.format;
        EXPECT_EQ(v.vt, c.vt) << c.text;
        // The union member has to match vt. Reading 4294967295 through lVal would give -1.
        const long long got = v.vt == VT_I4 ? v.lVal : v.vt == VT_UI4 ? static_cast<long long>(v.ulVal) : v.llVal;
        EXPECT_EQ(got, c.value) << c.text;
    }
    CComVariant r;
    ASSERT_TRUE(ScanNumber("2.25", "%f", &r));
    EXPECT_EQ(r.vt, VT_R8);
    EXPECT_DOUBLE_EQ(r.dblVal, 2.25);
}

TEST(ValueScan, RefusesAFormatOrTextThatGivesNoNumberAndLeavesTheResult) {
    // The range rows sit one past the limit: 4294967296 for %u and 2147483648 for %d. A minus sign
    // under %u is refused rather than wrapped, and a zero width, a flag or a precision makes the
    // scan format invalid.
    const struct {
        const char* text;
        const char* format;
    } cases[] = {{"5", "%s"},         {"5", "%d%d"},        {"5", "no conversion"}, {"5", "%n"},
                 {"x5", "%d"},        {"5", "No. %d"},      {"4294967296", "%u"},   {"2147483648", "%d"},
                 {"-1", "%u"},        {"", "%d"},           {"5", "%0d"},           {"5", nullptr},
                 {"5", "%-d"},        {"5", "%.2d"}};
    for (const auto& c : cases) {
        // Starting from a VT_I4 of 99 shows that a refusal changes neither the type nor the value.
        CComVariant v(99);
        EXPECT_FALSE(ScanNumber(c.text, c.format, &v)) << c.text << " / " << (c.format ? c.format : "null");
        EXPECT_EQ(v.vt, VT_I4);
        EXPECT_EQ(v.lVal, 99);
    }
}

}  // namespace
