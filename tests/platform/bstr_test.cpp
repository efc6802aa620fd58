/*
 * Checks the BSTR calls and then the CComBSTR wrapper built around them. A BSTR points at its
 * text, with a four-byte count of bytes before it and a NUL after it; the first tests look at that
 * memory directly and compare it with the lengths the calls report. Strings held in a bare BSTR
 * are freed by hand, while those in a CComBSTR go with it, so the ownership test follows who holds
 * a string after each copy, attach and detach.
 */
#include "platform/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ccombstr.h"

namespace {
// Copies the count out byte by byte, since the memory is otherwise seen as char16_t. The string
// must not be null.
DWORD CountBefore(BSTR b) {
    DWORD n;
    std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
    return n;
}

TEST(Bstr, ByteCountBeforeTextAndNulAfter) {
    BSTR b = SysAllocString(u"Hi!");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CountBefore(b), 6u);
    EXPECT_EQ(b[3], u'\0');
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    SysFreeString(b);
}

// The unit length is the byte count halved and rounded down: 5 bytes give 2 units, yet the stored
// count stays 5 and the NUL follows at byte 5.
TEST(Bstr, LengthsTableIncludingOddByteCounts) {
    struct Case {
        UINT bytes, units;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 2}, {6, 3}};
    for (const Case& c : cases) {
        BSTR b = SysAllocStringByteLen("abcdef", c.bytes);
        EXPECT_EQ(SysStringByteLen(b), c.bytes);
        EXPECT_EQ(SysStringLen(b), c.units);
        EXPECT_EQ(CountBefore(b), c.bytes);
        EXPECT_EQ(reinterpret_cast<const char*>(b)[c.bytes], '\0');
        SysFreeString(b);
    }
}

TEST(Bstr, NullIsEmptyAndLengthsMayHoldNuls) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    // The length is given because a scan for the NUL would stop after the first unit.
    BSTR b = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[2], u'b');
    // Re-allocating from the text's own tail is safe.
    ASSERT_TRUE(SysReAllocString(&b, b + 2));
    EXPECT_EQ(std::u16string(b), u"b");
    ASSERT_TRUE(SysReAllocStringLen(&b, u"xyz", 2));
    EXPECT_EQ(std::u16string(b), u"xy");
    SysFreeString(b);
}

// Without flags 'a' sorts after 'A'. A null string equals an empty one and sorts before any text.
TEST(Bstr, VarBstrCmp) {
    CComBSTR abc(u"abc"), abd(u"abd"), ABC(u"ABC"), empty(u"");
    struct Case {
        BSTR l, r;
        ULONG flags;
        HRESULT want;
    } cases[] = {
        {abc, abc, 0, VARCMP_EQ},  {abc, abd, 0, VARCMP_LT},  {abd, abc, 0, VARCMP_GT},
        {abc, ABC, 0, VARCMP_GT},  {abc, ABC, NORM_IGNORECASE, VARCMP_EQ},
        {nullptr, empty, 0, VARCMP_EQ}, {nullptr, abc, 0, VARCMP_LT},
    };
    for (const Case& c : cases) EXPECT_EQ(VarBstrCmp(c.l, c.r, LOCALE_USER_DEFAULT, c.flags), c.want);
}

TEST(CComBstr, BuildsAppendsAndMapsCase) {
    CComBSTR s("Gr\xFC\xDF");  // Windows-1252 text
    EXPECT_EQ(s.View(), u"Gr\u00FC\u00DF");
    EXPECT_EQ(s.Append(u" e"), S_OK);
    EXPECT_EQ(s.Append(u'!'), S_OK);
    // The source is the buffer being extended, so its 7 units must be read before that buffer
    // goes: 7 + 7 gives the 14 below.
    EXPECT_EQ(s.AppendBSTR(s), S_OK);  // its own text
    EXPECT_EQ(s.View(), u"Gr\u00FC\u00DF e!Gr\u00FC\u00DF e!");
    EXPECT_EQ(s.Length(), 14u);
    EXPECT_EQ(s.ToUpper(), S_OK);
    EXPECT_EQ(s.View(), u"GR\u00DC\u00DF E!GR\u00DC\u00DF E!");  // sharp s has no one-unit capital
    EXPECT_EQ(s.ToLower(), S_OK);
    EXPECT_EQ(s.View(), u"gr\u00FC\u00DF e!gr\u00FC\u00DF e!");
    CComBSTR sized(3);
    EXPECT_EQ(sized.Length(), 3u);
    EXPECT_EQ(CComBSTR(2, u"abc").View(), u"ab");
}

TEST(CComBstr, OwnershipOperations) {
    CComBSTR a(u"one");
    CComBSTR b = a;
    EXPECT_TRUE(a == b);
    // Equal text in separate buffers: a copy allocates, so each wrapper frees its own.
    EXPECT_NE(a.m_str, b.m_str);
    BSTR copy = nullptr;
    EXPECT_EQ(a.CopyTo(&copy), S_OK);
    CComBSTR c;
    // Attach takes over the copy, and Detach gives it back, which is why raw is freed by hand.
    c.Attach(copy);
    EXPECT_TRUE(c == u"one");
    BSTR raw = c.Detach();
    EXPECT_TRUE(c == nullptr);
    SysFreeString(raw);
    a.Empty();
    EXPECT_TRUE(!a);
    EXPECT_FALSE(a == b);
    BSTR out = nullptr;
    // Copying an empty wrapper succeeds and gives null.
    EXPECT_EQ(a.CopyTo(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    CComBSTR moved(std::move(b));
    EXPECT_EQ(moved.View(), u"one");
    CComBSTR fill;
    *&fill = SysAllocString(u"out");
    EXPECT_EQ(fill.Length(), 3u);
}
}  // namespace
