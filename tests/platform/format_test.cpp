/*
 * Checks the printf-style formatter in its 8-bit and 16-bit forms against the Windows rules for
 * argument sizes and text widths. StringFormatA and StringFormatW return a string, while FormatA
 * and FormatW fill a caller's buffer and return a length, or -1 for a bad format. Expected results
 * are written out literally, so a change in any conversion shows up as a text difference.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include "platform/ccombstr.h"

namespace {
using xt::StringFormatA;
using xt::StringFormatW;

TEST(Format, LongIsThirtyTwoBits) {
    // Each 32-bit argument is followed by a marker: reading 64 bits would swallow it.
    EXPECT_EQ(StringFormatA("%lu|%d", DWORD{4000000000u}, 7), "4000000000|7");
    EXPECT_EQ(StringFormatA("%ld|%d", LONG{-5}, 7), "-5|7");
    EXPECT_EQ(StringFormatA("%08lX|%d", DWORD{0xBEEF}, 7), "0000BEEF|7");
    EXPECT_EQ(StringFormatA("%lld|%I64u|%d", -1LL, ULONGLONG{1} << 40, 7), "-1|1099511627776|7");
    EXPECT_EQ(StringFormatW(u"%lu %08lX", DWORD{1}, DWORD{0xABCDEF}), u"1 00ABCDEF");
}

TEST(Format, StringWidthFollowsTheFormat) {
    CComBSTR bstr(u"b\u00E4\u4E2D");
    EXPECT_EQ(StringFormatW(u"[%s]", bstr.m_str), u"[b\u00E4\u4E2D]");
    EXPECT_EQ(StringFormatW(u"[%S]", "n\xE4"), u"[n\u00E4]");  // 8-bit text is 1252
    EXPECT_EQ(StringFormatA("[%s]", "n\xE4"), "[n\xE4]");
    EXPECT_EQ(StringFormatA("[%S]", bstr.m_str), "[b\xE4?]");  // what 1252 cannot hold is "?"
    EXPECT_EQ(StringFormatA("[%ls|%hs]", u"w", "n"), "[w|n]");
    EXPECT_EQ(StringFormatW(u"[%ls|%hs]", u"w", "n"), u"[w|n]");
    // The expected literal is split because "\xE9b" would be read as one longer hex escape.
    EXPECT_EQ(StringFormatA("%c%lc%C", 'a', int{u'\u00E9'}, int{u'b'}), "a\xE9" "b");
    // Byte 0x80 is the euro sign in 1252. Where char is signed it arrives as -128, so only its low
    // byte may count.
    EXPECT_EQ(StringFormatW(u"%c%C", int{u'\u20AC'}, int{'\x80'}), u"\u20AC\u20AC");
}

TEST(Format, NullTextsPrintNull) {
    EXPECT_EQ(StringFormatA("%s/%S", static_cast<const char*>(nullptr), static_cast<const OLECHAR*>(nullptr)),
              "(null)/(null)");
    EXPECT_EQ(StringFormatW(u"%s", static_cast<BSTR>(nullptr)), u"(null)");
}

TEST(Format, FlagsWidthAndPrecision) {
    // The length prefixes cut values down: 70000 as a short is 70000 - 65536 = 4464, and 300 as an
    // unsigned char is 300 - 256 = 44. A negative "*" width means left-aligned, so -4 pads "ab" on
    // the right.
    struct Case {
        std::string got, want;
    } cases[] = {
        {StringFormatA("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
        {StringFormatA("%+d|% d|%#x|%#o", 3, 3, 255, 8), "+3| 3|0xff|010"},
        {StringFormatA("%*d|%-*d|%.*f", 4, 1, 3, 2, 2, 3.14159), "   1|2  |3.14"},
        {StringFormatA("%*s|", -4, "ab"), "ab  |"},
        {StringFormatA("%6.2s|%-4s|", "abcdef", "x"), "    ab|x   |"},
        {StringFormatA("%.3e|%g|%G|%f", 12345.678, 0.0001, 1e20, 1.5), "1.235e+04|0.0001|1E+20|1.500000"},
        {StringFormatA("%i|%u|%o|%X|%%", -1, 1u, 8u, 0xabu), "-1|1|10|AB|%"},
        {StringFormatA("%hd|%hhu", 70000, 300), "4464|44"},
        {StringFormatA("%zu|%Iu", std::size_t{7}, std::size_t{8}), "7|8"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(StringFormatA("%p", reinterpret_cast<void*>(0xAB)), "00000000000000AB");
}

TEST(Format, TruncationReportsTheNeededLength) {
    char small[5];
    // The result is the full length without the terminator, "abc-12345" being 9, although the
    // five-byte buffer keeps only four characters and a null.
    EXPECT_EQ(xt::FormatA(small, sizeof small, "%s-%lu", "abc", DWORD{12345}), 9);
    EXPECT_STREQ(small, "abc-");
    OLECHAR wide[3];
    // The wide size counts characters, not bytes: 3 leaves room for two and the terminator.
    EXPECT_EQ(xt::FormatW(wide, 3, u"%s", u"long"), 4);
    EXPECT_EQ(std::u16string(wide), u"lo");
    EXPECT_EQ(xt::FormatA(nullptr, 0, "%d", 12345), 5);
}

TEST(Format, MalformedFormatsFail) {
    char buf[16];
    // The address of sink is passed so that a formatter honouring "%n" would change it; it must
    // stay 0.
    const char* bad[] = {"%", "%5", "%q", "%n", "%ll", "%\xC3"};
    for (const char* f : bad) {
        int sink = 0;
        EXPECT_EQ(xt::FormatA(buf, sizeof buf, f, &sink), -1) << f;
        EXPECT_EQ(sink, 0);
    }
    EXPECT_EQ(StringFormatA("%y"), "");
}
}  // namespace
