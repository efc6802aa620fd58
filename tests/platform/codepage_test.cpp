/*
 * Checks the conversions between UTF-16 and two byte encodings, Windows-1252 and UTF-8, first
 * through the xt functions and then through the Windows calls. What the target can't hold is
 * replaced rather than refused: a question mark in ANSI text, U+FFFD for malformed Unicode. The
 * ANSI direction can also report through a flag that something was lost.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {
TEST(CodePage, AnsiMapsEveryByteAndRoundTrips) {
    std::string all;
    // Starts at 1 to leave the NUL out.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::u16string wide = xt::AnsiToUtf16(all);
    ASSERT_EQ(wide.size(), all.size());
    // Starts true, so the check below shows that a lossless conversion clears it.
    bool lossy = true;
    EXPECT_EQ(xt::Utf16ToAnsi(wide, &lossy), all);
    EXPECT_FALSE(lossy);
}

TEST(CodePage, AnsiTable) {
    struct Case {
        unsigned char byte;
        char16_t unit;
    } cases[] = {{0x41, u'A'},     {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
                 {0x90, 0x0090},   {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFC, 0x00FC},
                 {0x96, 0x2013}};
    for (const Case& c : cases) {
        const std::string one(1, static_cast<char>(c.byte));
        EXPECT_EQ(xt::AnsiToUtf16(one), std::u16string(1, c.unit)) << int(c.byte);
        EXPECT_EQ(xt::Utf16ToAnsi(std::u16string(1, c.unit)), one) << int(c.byte);
    }
}

TEST(CodePage, UnmappableUnitsBecomeQuestionMarks) {
    bool lossy = false;
    // One mark for each UTF-16 unit: the last character is a surrogate pair and gives two.
    EXPECT_EQ(xt::Utf16ToAnsi(u"a\u0100b\u4E2D\U0001F600", &lossy), "a?b???");
    EXPECT_TRUE(lossy);
}

TEST(CodePage, Utf8RoundTripsAndReplacesMalformedInput) {
    const std::u16string text = u"C:/Datei \u00E4\u20AC\U0001F600";
    EXPECT_EQ(xt::Utf8ToUtf16(xt::Utf16ToUtf8(text)), text);
    EXPECT_EQ(xt::Utf16ToUtf8(u"\u00E4"), "\xC3\xA4");
    struct Case {
        const char* bytes;
        std::u16string want;
    } bad[] = {{"\xC3", u"\uFFFD"},          {"a\x80z", u"a\uFFFDz"},        {"\xC0\xAF", u"\uFFFD\uFFFD"},
               {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}};
    for (const Case& c : bad) EXPECT_EQ(xt::Utf8ToUtf16(c.bytes), c.want) << c.bytes;
    // A lone surrogate comes out as U+FFFD in UTF-8.
    EXPECT_EQ(xt::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(CodePage, WindowsCallsSizeThenConvert) {
    // A length of -1 takes the closing NUL along: 0x80, x and NUL make 3.
    const int need = MultiByteToWideChar(CP_ACP, 0, "\x80x", -1, nullptr, 0);
    EXPECT_EQ(need, 3);  // with the NUL
    char16_t buf[3];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80x", -1, buf, 2), 0);  // too small
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80x", -1, buf, 3), 3);
    EXPECT_EQ(std::u16string(buf), u"\u20ACx");
    char out[8];
    BOOL usedDefault = FALSE;
    // With an explicit length of 2 no NUL is written or counted, hence the sized string below.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC\u0100", 2, out, 8, nullptr, &usedDefault), 2);
    EXPECT_EQ(std::string(out, 2), "\x80?");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E4", -1, out, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(out, "\xC3\xA4");
    EXPECT_EQ(MultiByteToWideChar(437, 0, "x", 1, buf, 3), 0);  // unknown code page
}
}  // namespace
