// The checked formatter and scanner of parameter-map formats (see the header for why).
#include "xtfdt_valueformat.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "xtfdt_tracelog.h"

namespace xt::valfmt {
namespace {

// Tests a fixed set of characters, so the result does not depend on the C locale and negative char
// values are harmless.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIntegerLetter(char c) { return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o'; }
bool IsRealLetter(char c) {
    return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' || c == 'A';
}

// Copies literal text up to the next conversion into out, "%%" made "%"; the position of the
// conversion's '%' (or of the end). False when the literal does not fit.
bool TakeLiteral(const char*& p, char* out, std::size_t cchOut) {
    std::size_t n = 0;
    while (*p) {
        if (p[0] == '%' && p[1] == '%') {
            p += 2;
        } else if (p[0] == '%') {
            break;
        } else {
            ++p;
        }
        // Keeps one place for the NUL: an array of 8 takes 7 characters.
        if (n + 1 >= cchOut) return false;
        // Both branches leave p just past the character to copy, so p[-1] is the second '%' of a
        // pair or the plain character. "50%% of %d" gives "50% of " and stops at "%d".
        out[n++] = p[-1];
    }
    out[n] = 0;
    return true;
}

// Returns false so that callers can refuse and log in one statement. Bit 0 makes the line
// independent of the logging flags, and at most 64 characters of the format are shown.
bool Refuse(const char* why, const char* szFormat) {
    LogFormat(0, "value format \"%.64s\" refused: %s\r\n", szFormat ? szFormat : "(null)", why);
    return false;
}

// The whole text of one formatted value, checked to fit; the buffer is written only on success.
bool Emit(char* buffer, std::size_t cchBuffer, const FormatSpec& spec, const char* szCFormat, auto value,
          const char* szFormat) {
    if (!buffer || cchBuffer == 0) return Refuse("no buffer", szFormat);
    std::string text(spec.prefix);
    char piece[512];
    const int n = std::snprintf(piece, sizeof piece, szCFormat, value);
    // snprintf returns the length the full text would have had, so a result of 512 or more means
    // the piece was cut. This can happen with "%f" and a very large double.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof piece) return Refuse("the value's text is too long", szFormat);
    text.append(piece, static_cast<std::size_t>(n));
    text.append(spec.suffix);
    if (text.size() >= cchBuffer) return Refuse("the value's text does not fit its buffer", szFormat);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// The common first step of the formatters: the value reaches snprintf only after the format has
// parsed and its letter suits the kind of argument that will be passed.
bool Prepare(const char* szFormat, ValueKind kind, FormatSpec* pSpec) {
    if (!ParseFormat(szFormat, pSpec)) return false;
    if (!Fits(*pSpec, kind)) return Refuse("the conversion does not fit the value", szFormat);
    return true;
}

// A C format for the value as printf reads it: the conversion with the length modifier the C
// type needs (the value itself is narrowed by the caller).
std::string CFormat(const FormatSpec& spec, const char* szModifier) {
    // Drops the letter, inserts the modifier and puts the letter back: "%08x" with "ll" becomes
    // "%08llx". The length written in the original format is not in spec.conversion, so it cannot
    // clash with the modifier.
    std::string f(spec.conversion, std::strlen(spec.conversion) - 1);
    f += szModifier;
    f += spec.letter;
    return f;
}

// Formats the low bits of a 64-bit value. Signed values arrive sign-extended, so narrowing them
// keeps their value when it fits the chosen type; otherwise the high bits are dropped. The letter
// alone decides the sign: -1 prints as 4294967295 with "%u".
template <class U>
bool FormatInteger(char* buffer, std::size_t cchBuffer, const char* szFormat, U bits) {
    FormatSpec spec;
    // Fits treats Signed and Unsigned alike, so this one kind serves both public integer
    // formatters.
    if (!Prepare(szFormat, ValueKind::Signed, &spec)) return false;
    const bool bSigned = spec.letter == 'd' || spec.letter == 'i';
    // The value as the C type of the length modifier sees it; "l" is 32 bits as on the
    // platform the formats were written for.
    switch (spec.length) {
        case 2:
            // The value is narrowed here and then passed as int or unsigned, so no "hh" is needed:
            // 200 prints as -56 with "%hhd", and 300 as 44 with "%hhu".
            return bSigned ? Emit(buffer, cchBuffer, spec, CFormat(spec, "").c_str(), int(static_cast<signed char>(bits)), szFormat)
                           : Emit(buffer, cchBuffer, spec, CFormat(spec, "").c_str(), unsigned(static_cast<unsigned char>(bits)), szFormat);
        case 1:
            return bSigned ? Emit(buffer, cchBuffer, spec, CFormat(spec, "").c_str(), int(static_cast<short>(bits)), szFormat)
                           : Emit(buffer, cchBuffer, spec, CFormat(spec, "").c_str(), unsigned(static_cast<unsigned short>(bits)), szFormat);
        case 4:
            return bSigned ? Emit(buffer, cchBuffer, spec, CFormat(spec, "ll").c_str(), static_cast<long long>(bits), szFormat)
                           : Emit(buffer, cchBuffer, spec, CFormat(spec, "ll").c_str(), static_cast<unsigned long long>(bits), szFormat);
        // Both no length and "l" land here, and the value is passed as 32 bits to a conversion
        // without a modifier. Keeping "l" would make printf read 64 bits where long is that wide.
        default:
            return bSigned ? Emit(buffer, cchBuffer, spec, CFormat(spec, "").c_str(), static_cast<std::int32_t>(bits), szFormat)
                           : Emit(buffer, cchBuffer, spec, CFormat(spec, "").c_str(), static_cast<std::uint32_t>(bits), szFormat);
    }
}

// Reads digits of a base; false when there is none or the number exceeds 64 bits.
bool TakeDigits(const char*& p, const char* end, int base, unsigned long long* pValue) {
    unsigned long long v = 0;
    const char* start = p;
    for (; p < end; ++p) {
        int d;
        if (IsDigit(*p)) d = *p - '0';
        else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        else break;
        if (d >= base) break;
        // Tests before multiplying, since the product could wrap. In base 10, with v at
        // 1844674407370955161, a next digit 5 gives exactly ULLONG_MAX and passes, while 6 is
        // refused.
        if (v > (ULLONG_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    *pValue = v;
    return p != start;
}

// The extent of a floating-point number at p (within end); p moves past it. False when none.
bool TakeReal(const char*& p, const char* end, double* pdValue) {
    const char* start = p;
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q < end && IsDigit(*q)) ++q;
    // At least one digit is needed before or after the point: "5." and ".5" are numbers, "." is
    // not.
    bool any = q != digits;
    if (q < end && *q == '.') {
        ++q;
        const char* frac = q;
        while (q < end && IsDigit(*q)) ++q;
        any = any || q != frac;
    }
    if (!any) return false;
    if (q < end && (*q == 'e' || *q == 'E')) {
        // The exponent is taken only when a digit follows it, so "1e+" reads as 1 and p stops at
        // the 'e'.
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        if (e < end && IsDigit(*e)) {
            while (e < end && IsDigit(*e)) ++e;
            q = e;
        }
    }
    // from_chars accepts a leading '-' but not a '+', so the plus is skipped here.
    const char* body = *start == '+' ? start + 1 : start;
    double d = 0;
    const auto r = std::from_chars(body, q, d, std::chars_format::general);
    // A value outside the range of double, such as 1e999, is refused, and p and the result stay as
    // they were.
    if (r.ec != std::errc() || r.ptr != q) return false;
    *pdValue = d;
    p = q;
    return true;
}

}  // namespace

// Splits a format into literal prefix, one conversion and literal suffix. It works on a local spec
// and copies it out only at the end, so a refused format leaves *pSpec untouched.
bool ParseFormat(const char* szFormat, FormatSpec* pSpec) {
    if (!szFormat || !pSpec) return Refuse("no format", szFormat);
    FormatSpec spec;
    const char* p = szFormat;
    if (!TakeLiteral(p, spec.prefix, sizeof spec.prefix)) return Refuse("literal text too long", szFormat);
    if (*p != '%') return Refuse("no conversion", szFormat);
    std::size_t n = 0;
    spec.conversion[n++] = *p++;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
        if (n + 8 >= sizeof spec.conversion) return Refuse("conversion too long", szFormat);
        spec.conversion[n++] = *p++;
    }
    // Width and precision: at most three digits each, so no text grows beyond what a buffer holds.
    int digits = 0;
    int width = 0;
    while (IsDigit(*p)) {
        if (++digits > 3) return Refuse("width too large", szFormat);
        width = width * 10 + (*p - '0');
        spec.conversion[n++] = *p++;
    }
    if (digits) spec.width = width;
    if (*p == '.') {
        spec.conversion[n++] = *p++;
        digits = 0;
        while (IsDigit(*p)) {
            if (++digits > 3) return Refuse("precision too large", szFormat);
            spec.conversion[n++] = *p++;
        }
    }
    // The length is kept as a code, 1 for h, 2 for hh, 3 for l and 4 for ll, and is not added to
    // spec.conversion. The doubled forms must be tested first, or the second letter would be taken
    // for the conversion letter.
    if (p[0] == 'h' && p[1] == 'h') spec.length = 2, p += 2;
    else if (p[0] == 'h') spec.length = 1, ++p;
    else if (p[0] == 'l' && p[1] == 'l') spec.length = 4, p += 2;
    else if (p[0] == 'l') spec.length = 3, ++p;
    const char letter = *p;
    // Only these letters pass, which keeps out "%n", "%p" and "%c". A '*' width or precision ends
    // here too, because it would make printf read an argument that is not passed.
    if (!IsIntegerLetter(letter) && !IsRealLetter(letter) && letter != 's')
        return Refuse("conversion not allowed", szFormat);
    if (letter == 's' && spec.length != 0) return Refuse("wide text conversion", szFormat);
    // "%lf" is allowed and formats like "%f"; h, hh and ll are not.
    if (IsRealLetter(letter) && spec.length != 0 && spec.length != 3) return Refuse("length does not fit a real", szFormat);
    spec.letter = letter;
    spec.conversion[n++] = *p++;
    spec.conversion[n] = 0;
    if (!TakeLiteral(p, spec.suffix, sizeof spec.suffix)) return Refuse("literal text too long", szFormat);
    // TakeLiteral stops only at the end or at a single '%', so anything left is a second
    // conversion or a stray '%'.
    if (*p) return Refuse("more than one conversion", szFormat);
    *pSpec = spec;
    return true;
}

// Checks the letter only, not the length or the range of the value; a signed value with an
// unsigned letter is accepted.
bool Fits(const FormatSpec& spec, ValueKind kind) {
    switch (kind) {
        case ValueKind::Signed:
        case ValueKind::Unsigned: return IsIntegerLetter(spec.letter);
        case ValueKind::Real: return IsRealLetter(spec.letter);
        case ValueKind::Text: return spec.letter == 's';
    }
    return false;
}

bool FormatSigned(char* buffer, std::size_t cchBuffer, const char* szFormat, long long llValue) {
    return FormatInteger(buffer, cchBuffer, szFormat, static_cast<unsigned long long>(llValue));
}

bool FormatUnsigned(char* buffer, std::size_t cchBuffer, const char* szFormat, unsigned long long ullValue) {
    return FormatInteger(buffer, cchBuffer, szFormat, ullValue);
}

bool FormatReal(char* buffer, std::size_t cchBuffer, const char* szFormat, double dValue) {
    FormatSpec spec;
    if (!Prepare(szFormat, ValueKind::Real, &spec)) return false;
    return Emit(buffer, cchBuffer, spec, CFormat(spec, "").c_str(), dValue, szFormat);
}

// Works like Emit, but measures the result first, so a long text is not held to the fixed piece
// size. A null value counts as empty text, and a width still pads it: "%5s" gives five spaces.
bool FormatText(char* buffer, std::size_t cchBuffer, const char* szFormat, const char* szValue) {
    FormatSpec spec;
    if (!Prepare(szFormat, ValueKind::Text, &spec)) return false;
    if (!szValue) szValue = "";
    if (!buffer || cchBuffer == 0) return Refuse("no buffer", szFormat);
    // Texts may be longer than a number's piece: size the piece to the text.
    const int n = std::snprintf(nullptr, 0, spec.conversion, szValue);
    if (n < 0) return Refuse("the value's text cannot be formatted", szFormat);
    std::string text(spec.prefix);
    const std::size_t at = text.size();
    // snprintf also writes a NUL, so the string is one longer during the call and is cut back
    // before the suffix is added.
    text.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(text.data() + at, static_cast<std::size_t>(n) + 1, spec.conversion, szValue);
    text.resize(at + static_cast<std::size_t>(n));
    text.append(spec.suffix);
    if (text.size() >= cchBuffer) return Refuse("the value's text does not fit its buffer", szFormat);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Skips leading white space and reads the longest number; what follows is ignored, so "  2.5mm"
// gives 2.5. On failure *pdValue is unchanged.
bool ScanReal(const char* szText, double* pdValue) {
    if (!szText || !pdValue) return false;
    const char* p = szText;
    while (IsSpace(*p)) ++p;
    return TakeReal(p, p + std::strlen(p), pdValue);
}

// Reads one number in the manner of sscanf, but refuses values out of range. The letter and length
// choose the VARIANT type: VT_R8 for reals, VT_I4 or VT_UI4 for integers, VT_I8 or VT_UI8 with
// "ll". *pvValue is cleared and set only after every check has passed. Text after the number,
// including the format's suffix, is not compared.
bool ScanNumber(const char* szText, const char* szFormat, VARIANT* pvValue) {
    if (!szText || !pvValue) return false;
    FormatSpec spec;
    if (!ParseFormat(szFormat, &spec)) return false;
    if (spec.letter == 's') return Refuse("not a numeric scan format", szFormat);
    // A scan conversion has a width at most: no flags, no precision.
    if (spec.conversion[1] == '0') return Refuse("not a scan conversion", szFormat);
    // Stops before the conversion letter, so only width digits pass: "%5d" is accepted, "%-5d" and
    // "%.2f" are not.
    for (const char* c = spec.conversion + 1; c[1]; ++c)
        if (!IsDigit(*c)) return Refuse("not a scan conversion", szFormat);
    // The literal text before the conversion.
    const char* p = szText;
    for (const char* f = spec.prefix; *f; ++f) {
        // White space in the prefix matches any run of white space in the text, even none; other
        // characters must match exactly.
        if (IsSpace(*f)) {
            while (IsSpace(*p)) ++p;
        } else if (*p == *f) {
            ++p;
        } else {
            return false;
        }
    }
    while (IsSpace(*p)) ++p;
    const char* end = p + std::strlen(p);
    // The width counts the sign and a "0x" too: "%3d" on "-1234" reads -12.
    if (spec.width > 0 && end - p > spec.width) end = p + spec.width;

    if (IsRealLetter(spec.letter)) {
        double d = 0;
        if (!TakeReal(p, end, &d)) return false;
        VariantClear(pvValue);
        pvValue->vt = VT_R8;
        pvValue->dblVal = d;
        return true;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int base = 10;
    if (spec.letter == 'o') base = 8;
    if (spec.letter == 'x' || spec.letter == 'X' || spec.letter == 'i') {
        // With "%i" the text chooses the base: "0x1F" gives 31, "017" gives 15 and "17" gives 17.
        // With "%x" the prefix is optional. It counts only when a character follows it within the
        // width, so "0x" alone reads as 0.
        if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            base = 16;
        } else if (spec.letter != 'i') {
            base = 16;
        } else if (p < end && *p == '0') {
            base = 8;
        }
    }
    unsigned long long magnitude = 0;
    if (!TakeDigits(p, end, base, &magnitude)) return false;
    const bool bSigned = spec.letter == 'd' || spec.letter == 'i';
    const bool bWide = spec.length == 4;
    if (bSigned) {
        // The negative range reaches one further: with "%d", "-2147483648" is accepted and
        // "2147483648" is refused. The h and hh lengths use this 32-bit range as well.
        const unsigned long long limit = bWide ? (negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL)
                                               : (negative ? 0x80000000ULL : 0x7FFFFFFFULL);
        if (magnitude > limit) return false;
        // Negates in unsigned arithmetic, where the largest magnitude, 0x8000000000000000, wraps
        // to the lowest long long without signed overflow.
        const long long v = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
        VariantClear(pvValue);
        if (bWide) {
            pvValue->vt = VT_I8;
            pvValue->llVal = v;
        } else {
            pvValue->vt = VT_I4;
            pvValue->lVal = static_cast<LONG>(v);
        }
        return true;
    }
    // An unsigned conversion accepts "-0" but refuses "-1" rather than wrapping it to a large
    // number.
    if (negative && magnitude != 0) return false;
    if (!bWide && magnitude > 0xFFFFFFFFULL) return false;
    VariantClear(pvValue);
    if (bWide) {
        pvValue->vt = VT_UI8;
        pvValue->ullVal = magnitude;
    } else {
        pvValue->vt = VT_UI4;
        pvValue->ulVal = static_cast<ULONG>(magnitude);
    }
    return true;
}

}  // namespace xt::valfmt
