/*
 * Converts text between UTF-16 and two byte encodings, code page 1252 and UTF-8, and maps letter
 * case for the characters of 1252. The functions in xt build whole strings, one unit or code point
 * at a time. The two Windows-style functions at the end check their arguments, choose a converter
 * by code page and pass its result to Deliver, which copies all of it or nothing. Input that
 * cannot be converted does not stop a conversion: a replacement character takes its place.
 */
#include "platform/codepage.h"
#include "utf_append.h"

#include <cstring>


namespace {
// 0x80..0x9F of 1252; 0 marks the five undefined bytes, which map to the same-numbered C1 control.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t ByteToUnit(unsigned char b) {
    // Outside 0x80 to 0x9F a byte's value is also its Unicode value, so only this range needs the
    // table.
    if (b < 0x80 || b >= 0xA0) return b;
    const char16_t u = kHigh1252[b - 0x80];
    return u ? u : b;
}

// -1 when 1252 cannot hold the unit.
int UnitToByte(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int i = 0; i < 32; ++i) {
        // An undefined byte takes its own control back, so 0x81 survives a round trip. U+0080 has
        // no byte, since 0x80 is taken by U+20AC.
        if (kHigh1252[i] == u || (kHigh1252[i] == 0 && u == 0x80 + i)) return 0x80 + i;
    }
    return -1;
}

// The value's size decides the number of bytes, and each byte after the first carries six bits.
// U+20AC becomes E2 82 AC. Callers must keep surrogates out, as nothing here rejects them.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // What is left fits in 20 bits, ten for each surrogate: U+1F600 leaves 0xF600, which gives
        // D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | cp >> 10);
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at s[i]; advances i; malformed → U+FFFD over one byte.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra;
    // min is the smallest code point that needs this many bytes. It exposes overlong forms: C0 80
    // decodes to 0, which is below 0x80.
    char32_t cp, min;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The sum is the index of the sequence's last byte, which must lie inside the text. Only the
    // lead byte is skipped, so E2 82 at the end yields two replacements.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {  // truncated sequence
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        // The byte that broke the sequence is not consumed and is decoded afresh next time: C3 41
        // gives U+FFFD and then the letter A.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = cp << 6 | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Copies a converted text into a caller's buffer by Windows' rules.
template <class Char>
int Deliver(const std::basic_string<Char>& text, Char* dst, int dstSize) {
    const int need = static_cast<int>(text.size());
    // A size of zero asks for the length needed, and dst may then be null. No terminator is added
    // here; it is counted only if the converted text contains one.
    if (dstSize == 0) return need;
    if (!dst || dstSize < need) return 0;  // too small: nothing written
    std::memcpy(dst, text.data(), text.size() * sizeof(Char));
    return need;
}

// The ANSI code page is treated as 1252, whatever the host's locale is.
bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_1252 || cp == CP_UTF8; }
}  // namespace

namespace xt {
std::u16string AnsiToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (const char c : ansi) out += ByteToUnit(static_cast<unsigned char>(c));
    return out;
}

std::string Utf16ToAnsi(std::u16string_view text, bool* lossy) {
    std::string out;
    out.reserve(text.size());
    bool lost = false;
    // Goes unit by unit, so a surrogate pair becomes two question marks.
    for (const char16_t u : text) {
        const int b = UnitToByte(u);
        lost |= b < 0;
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    if (lossy) *lossy = lost;
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    AppendUtf8AsUtf16(utf8, out);
    return out;
}

void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out) {
    // UTF-8 never has fewer bytes than UTF-16 has units for the same text, so this one reservation
    // is enough.
    out.reserve(out.size() + utf8.size());
    // The loop has no step of its own because DecodeUtf8 moves i on by at least one byte.
    for (std::size_t i = 0; i < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, i));
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    AppendUtf16AsUtf8(text, out);
    return out;
}

void AppendUtf16AsUtf8(std::u16string_view text, std::string& out) {
    // Only a lower bound, as one unit can take up to three bytes.
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate counts only with a low one right after it; the two make one code point,
        // and the extra step skips the second. D83D DE00 gives U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            // UTF-8 has no form for a lone surrogate, so it becomes U+FFFD.
            AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
        }
    }
}

OLECHAR ToUpperChar(OLECHAR c) {
    // In both ranges the capital lies 0x20 below the small letter. 0xF7 is the division sign and
    // has no case. The letters in the switch have their partner elsewhere.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<OLECHAR>(c - 0x20);
    switch (c) {
        case 0xFF: return 0x0178;
        case 0x0161: return 0x0160;
        case 0x0153: return 0x0152;
        case 0x017E: return 0x017D;
        default: return c;
    }
}

OLECHAR ToLowerChar(OLECHAR c) {
    // The mirror of ToUpperChar: 0xD7 is the multiplication sign, and 0xDF, a small letter without
    // a capital here, lies outside the range.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<OLECHAR>(c + 0x20);
    switch (c) {
        case 0x0178: return 0xFF;
        case 0x0160: return 0x0161;
        case 0x0152: return 0x0153;
        case 0x017D: return 0x017E;
        default: return c;
    }
}
}  // namespace xt

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars) {
    if (!KnownCodePage(codePage) || !src || srcBytes < -1 || dstChars < 0) return 0;
    // With -1 the terminator is part of the input and so of the result: "ab" counts 3. With an
    // explicit length of 2 the result is 2 units and has no terminator.
    const std::size_t n = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcBytes);
    const std::string_view in(src, n);
    return Deliver(codePage == CP_UTF8 ? xt::Utf8ToUtf16(in) : xt::AnsiToUtf16(in), dst, dstChars);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes, LPCSTR,
                        BOOL* usedDefaultChar) {
    if (!KnownCodePage(codePage) || !src || srcChars < -1 || dstBytes < 0) return 0;
    const std::size_t n = srcChars == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<std::size_t>(srcChars);
    const std::u16string_view in(src, n);
    bool lossy = false;
    // Only the 1252 converter reports loss; for UTF-8 the flag stays false.
    const std::string out = codePage == CP_UTF8 ? xt::Utf16ToUtf8(in) : xt::Utf16ToAnsi(in, &lossy);
    // Set before Deliver runs, so the caller learns of a loss even when only asking for the size.
    if (usedDefaultChar) *usedDefaultChar = lossy ? TRUE : FALSE;
    return Deliver(out, dst, dstBytes);
}
