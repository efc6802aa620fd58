/*
 * Formats printf-style text for 8-bit and 16-bit format strings, with the Windows meaning of the
 * size prefixes and of %s against %S. Format walks the string, ParseSpec takes each conversion
 * apart, and the piece made by FormatNumber or TextArgument goes to a Sink, which writes what fits
 * and counts everything. The arguments come from one shared list in format order, so a conversion
 * that fetches the wrong type upsets those after it. FormatToString runs this twice, first to
 * measure and then to fill.
 */
#include "platform/format.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/codepage.h"

namespace {
// va_list may be an array type: carry it in a struct so helpers can take it by reference.
struct Args {
    va_list ap;
};

// Counts every character and writes those that fit, leaving room for the NUL.
template <class Char>
class Sink {
public:
    Sink(Char* buf, std::size_t cap) : buf_(buf), cap_(cap) {}
    void Put(Char c) {
        // The test is a sum so that a cap of 0 cannot wrap. A cap of 4 takes three characters and
        // keeps the last place for the NUL.
        if (buf_ && written_ + 1 < cap_) buf_[written_++] = c;
        ++needed_;
    }
    void Put(std::basic_string_view<Char> s) {
        for (Char c : s) Put(c);
    }
    void Pad(std::size_t n, Char c) {
        for (std::size_t i = 0; i < n; ++i) Put(c);
    }
    // Returns the length of the full text without the NUL, even when the buffer cut it short, or
    // -1 when that length does not fit an int.
    int Finish() {
        if (buf_ && cap_ > 0) buf_[written_] = Char(0);
        return needed_ > static_cast<std::size_t>(INT32_MAX) ? -1 : static_cast<int>(needed_);
    }

private:
    Char* buf_;
    std::size_t cap_;
    std::size_t written_ = 0;
    std::size_t needed_ = 0;
};

struct Spec {
    std::string flags;
    int width = 0;       // 0: no padding
    int precision = -1;  // -1: none given
    enum Size { kDefault, kChar, kShort, kLong32, kLong64, kPointerWide } size = kDefault;
    bool narrow = false;  // `h` on s/c
    bool wide = false;    // `l` or `w` on s/c
    char conversion = 0;
};

// Makes a format character comparable with the 8-bit lists. Anything outside ASCII becomes '\x01',
// which is in none of them; a plain cast would turn U+0125 into 0x25, a percent sign.
template <class Char>
char Narrow(Char c) {
    return (c > 0 && static_cast<std::uint32_t>(c) < 0x80) ? static_cast<char>(c) : '\x01';
}

// Reads one conversion after '%'; false for a malformed one.
template <class Char>
bool ParseSpec(const Char*& p, Args& args, Spec& s) {
    for (; *p && std::string_view("-+ 0#").find(Narrow(*p)) != std::string_view::npos; ++p) s.flags += Narrow(*p);
    // Leaves out as it was when there is neither a star nor a digit, so the defaults in Spec
    // survive.
    auto number = [&](int& out) {
        if (*p == Char('*')) {
            ++p;
            out = va_arg(args.ap, int);
            return;
        }
        if (!(*p >= Char('0') && *p <= Char('9'))) return;
        long long v = 0;
        // The value stops growing at six digits so it cannot overflow, but the remaining digits
        // are still consumed: "1234567" gives 123456.
        for (; *p >= Char('0') && *p <= Char('9'); ++p) v = v < 100000 ? v * 10 + (*p - Char('0')) : v;
        out = static_cast<int>(v);
    };
    number(s.width);
    if (s.width < 0) {
        s.flags += '-';  // a negative `*` width means left-justified
        // INT32_MIN has no positive counterpart in an int, so it becomes the largest width instead
        // of overflowing.
        s.width = s.width == INT32_MIN ? INT32_MAX : -s.width;
    }
    if (*p == Char('.')) {
        ++p;
        // A point with no number after it means a precision of 0, not an omitted one.
        s.precision = 0;
        number(s.precision);
        if (s.precision < 0) s.precision = -1;  // a negative `*` precision is as if omitted
    }
    // The conversion letter is not known yet, so a prefix sets both the integer size and the text
    // width; the code for that letter later uses the one it needs.
    if (*p == Char('h')) {
        ++p;
        s.narrow = true;
        s.size = Spec::kShort;
        if (*p == Char('h')) ++p, s.size = Spec::kChar;
    } else if (*p == Char('l')) {
        ++p;
        s.wide = true;
        s.size = Spec::kLong32;
        if (*p == Char('l')) ++p, s.size = Spec::kLong64;
    } else if (*p == Char('w')) {
        ++p;
        s.wide = true;
    } else if (*p == Char('I')) {
        ++p;
        // The second character is looked at only when the first one matched, so the test does not
        // read past the NUL.
        if (p[0] == Char('6') && p[1] == Char('4')) {
            p += 2, s.size = Spec::kLong64;
        } else if (p[0] == Char('3') && p[1] == Char('2')) {
            p += 2, s.size = Spec::kLong32;
        } else {
            s.size = Spec::kPointerWide;
        }
    } else if (*p == Char('z') || *p == Char('t') || *p == Char('j')) {
        ++p;
        s.size = Spec::kPointerWide;
    }
    // The format ended inside a conversion, as in "50%".
    if (!*p) return false;
    s.conversion = Narrow(*p++);
    return std::string_view("diuxXofFeEgGaApcCsS%").find(s.conversion) != std::string_view::npos;
}

// Small types reach a variable argument list widened to int, so they are fetched as int and cut
// back: %hhd with 300 prints 44. A plain l means 32 bits here, even where the compiler's long has
// 64.
long long SignedArg(Args& args, Spec::Size size) {
    switch (size) {
        case Spec::kChar: return static_cast<signed char>(va_arg(args.ap, int));
        case Spec::kShort: return static_cast<short>(va_arg(args.ap, int));
        case Spec::kLong64: return va_arg(args.ap, long long);
        case Spec::kPointerWide: return static_cast<long long>(va_arg(args.ap, std::intptr_t));
        default: return va_arg(args.ap, std::int32_t);
    }
}

unsigned long long UnsignedArg(Args& args, Spec::Size size) {
    switch (size) {
        case Spec::kChar: return static_cast<unsigned char>(va_arg(args.ap, unsigned));
        case Spec::kShort: return static_cast<unsigned short>(va_arg(args.ap, unsigned));
        case Spec::kLong64: return va_arg(args.ap, unsigned long long);
        case Spec::kPointerWide: return static_cast<unsigned long long>(va_arg(args.ap, std::uintptr_t));
        default: return va_arg(args.ap, std::uint32_t);
    }
}

// Measures first, then prints into a string of that size plus one for the NUL, which is dropped
// again. The format must hold a star for both width and precision, as both are passed each time.
template <class T>
std::string Print(const std::string& format, int width, int precision, T value) {
    const int n = std::snprintf(nullptr, 0, format.c_str(), width, precision, value);
    if (n < 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), width, precision, value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Numbers go through the C library with the argument widths made explicit.
std::string FormatNumber(const Spec& s, Args& args) {
    // Width and precision always travel as arguments: "%-8.3d" becomes "%-*.*lld" with 8 and 3. A
    // width of 0 pads nothing, and the C library takes a precision of -1 as omitted.
    const std::string f = "%" + s.flags + "*.*";
    switch (s.conversion) {
        case 'd':
        case 'i': return Print(f + "lld", s.width, s.precision, SignedArg(args, s.size));
        case 'u':
        case 'x':
        case 'X':
        case 'o': return Print(f + "ll" + s.conversion, s.width, s.precision, UnsignedArg(args, s.size));
        case 'p': {
            const auto v = reinterpret_cast<std::uintptr_t>(va_arg(args.ap, void*));
            // Flags, width and precision of the format are not used here: a pointer prints as
            // upper-case hex with two digits for each byte, so 0x1F is 000000000000001F where
            // pointers have 8 bytes.
            return Print("%0*.*llX", static_cast<int>(2 * sizeof(void*)), -1, static_cast<unsigned long long>(v));
        }
        default: return Print(f + s.conversion, s.width, s.precision, va_arg(args.ap, double));
    }
}

// The overloads pair each source width with each target width, so that InFormatWidth can convert
// or merely copy through the same two names.
std::u16string ToWide(std::string_view s) { return xt::AnsiToUtf16(s); }
std::string ToNarrow(std::u16string_view s) { return xt::Utf16ToAnsi(s); }
std::u16string ToWide(std::u16string_view s) { return std::u16string(s); }
std::string ToNarrow(std::string_view s) { return std::string(s); }

template <class Char>
std::basic_string<Char> InFormatWidth(std::string_view s) {
    // The two branches return different string types, so the one that does not suit Char has to be
    // dropped at compile time.
    if constexpr (std::is_same_v<Char, char>) {
        return ToNarrow(s);
    } else {
        return ToWide(s);
    }
}
template <class Char>
std::basic_string<Char> InFormatWidth(std::u16string_view s) {
    if constexpr (std::is_same_v<Char, char>) {
        return ToNarrow(s);
    } else {
        return ToWide(s);
    }
}

// Whether a %s / %c argument is 8-bit, by the format's width and the modifiers.
template <class Char>
bool ArgumentIsNarrow(const Spec& s) {
    if (s.narrow) return true;
    if (s.wide) return false;
    // Lower-case letters mean the format's own width and upper-case ones the other: %S is 16-bit
    // text in an 8-bit format and 8-bit text in a 16-bit format. The prefixes above override this.
    const bool own = s.conversion == 's' || s.conversion == 'c';
    return std::is_same_v<Char, char> ? own : !own;
}

template <class Char>
std::basic_string<Char> TextArgument(const Spec& s, Args& args) {
    const bool narrowArg = ArgumentIsNarrow<Char>(s);
    if (s.conversion == 'c' || s.conversion == 'C') {
        const int c = va_arg(args.ap, int);
        // Built with an explicit length of one, so a zero character is still put out and counted.
        return narrowArg ? InFormatWidth<Char>(std::string(1, static_cast<char>(c)))
                         : InFormatWidth<Char>(std::u16string(1, static_cast<char16_t>(c)));
    }
    std::basic_string<Char> text;
    if (narrowArg) {
        const char* p = va_arg(args.ap, const char*);
        text = InFormatWidth<Char>(std::string_view(p ? p : "(null)"));
    } else {
        const char16_t* p = va_arg(args.ap, const char16_t*);
        text = InFormatWidth<Char>(std::u16string_view(p ? p : u"(null)"));
    }
    // Applied after the conversion, so the precision counts characters of the output: "%.3s" with
    // "abcdef" gives "abc". The argument is read up to its NUL before this, so it needs one even
    // when a precision is given.
    if (s.precision >= 0 && text.size() > static_cast<std::size_t>(s.precision)) text.resize(static_cast<std::size_t>(s.precision));
    return text;
}

template <class Char>
int Format(Char* buf, std::size_t cap, const Char* fmt, va_list ap) {
    Sink<Char> out(buf, cap);
    if (!fmt) {
        // Even without a format the buffer gets its NUL, so the caller finds an empty string
        // beside the -1.
        out.Finish();
        return -1;
    }
    Args args;
    va_copy(args.ap, ap);
    int result = 0;
    for (const Char* p = fmt; *p;) {
        if (*p != Char('%')) {
            out.Put(*p++);
            continue;
        }
        ++p;
        Spec s;
        if (!ParseSpec(p, args, s)) {
            // Leaves the loop instead of returning, so that va_end and Finish still run. The text
            // before the malformed conversion stays in the buffer, terminated.
            result = -1;
            break;
        }
        if (s.conversion == '%') {
            out.Put(Char('%'));
            continue;
        }
        std::basic_string<Char> piece;
        const bool text = std::string_view("cCsS").find(s.conversion) != std::string_view::npos;
        piece = text ? TextArgument<Char>(s, args) : InFormatWidth<Char>(std::string_view(FormatNumber(s, args)));
        const auto width = static_cast<std::size_t>(s.width);
        // Compared first because the unsigned subtraction would wrap for a piece longer than the
        // width.
        const std::size_t pad = piece.size() < width ? width - piece.size() : 0;
        const bool left = s.flags.find('-') != std::string::npos;
        // Only text is padded here, since numbers already got their width in FormatNumber. "%5s"
        // with "ab" puts three spaces first, "%-5s" puts them after.
        if (text && !left) out.Pad(pad, Char(' '));
        out.Put(std::basic_string_view<Char>(piece));
        if (text && left) out.Pad(pad, Char(' '));
    }
    va_end(args.ap);
    const int needed = out.Finish();
    return result < 0 ? -1 : needed;
}

template <class Char>
std::basic_string<Char> FormatToString(const Char* fmt, va_list ap) {
    va_list probe;
    va_copy(probe, ap);
    // Without a buffer this pass only counts. It gets its own copy of the list, because the second
    // pass must read the same arguments from the start.
    const int n = Format<Char>(nullptr, 0, fmt, probe);
    va_end(probe);
    // A malformed format and an empty result both come back as an empty string, so callers cannot
    // tell them apart.
    if (n <= 0) return {};
    std::basic_string<Char> s(static_cast<std::size_t>(n) + 1, Char(0));
    Format<Char>(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<std::size_t>(n));
    return s;
}
}  // namespace

namespace xt {
int FormatA(char* buf, std::size_t cap, const char* fmt, va_list args) { return Format(buf, cap, fmt, args); }
int FormatW(OLECHAR* buf, std::size_t cap, const OLECHAR* fmt, va_list args) { return Format(buf, cap, fmt, args); }

// A result of cap or more means the text was cut to fit the buffer.
int FormatA(char* buf, std::size_t cap, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = Format(buf, cap, fmt, ap);
    va_end(ap);
    return n;
}

int FormatW(OLECHAR* buf, std::size_t cap, const OLECHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = Format(buf, cap, fmt, ap);
    va_end(ap);
    return n;
}

std::string StringFormatVA(const char* fmt, va_list args) { return FormatToString(fmt, args); }
std::u16string StringFormatVW(const OLECHAR* fmt, va_list args) { return FormatToString(fmt, args); }

std::string StringFormatA(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Kept in a local so that va_end runs before the function returns.
    std::string s = FormatToString(fmt, ap);
    va_end(ap);
    return s;
}

std::u16string StringFormatW(const OLECHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u16string s = FormatToString(fmt, ap);
    va_end(ap);
    return s;
}
}  // namespace xt
