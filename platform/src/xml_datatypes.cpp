// Lexical checks of the XDR data types the FDT schemas use.
#include "xml_schema.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace xt::xml {
namespace {

// Takes exactly count digits. Comparing with '0' and '9' keeps the result independent of the
// locale.
bool Digits(std::string_view s, std::size_t count) {
    return s.size() == count && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts an optional sign and digits, then checks the range. For i1, "+127" passes and "128" does
// not. Working in long double lets one function serve the signed and unsigned types alike.
bool Integer(std::string_view s, long double lo, long double hi) {
    std::string t(s);
    if (t.empty()) return false;
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    // A sign on its own is no number. The digits are tested here because strtold would also take
    // spaces, fractions and exponents.
    if (i == t.size() ||
        !std::all_of(t.begin() + static_cast<long>(i), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // A string of digits too long for the type comes back as a huge value or infinity and so fails
    // the range check.
    const long double v = std::strtold(t.c_str(), nullptr);
    return v >= lo && v <= hi;
}

bool Real(std::string_view s) {
    std::string t(s);
    // strtod skips leading white space on its own, so it has to be refused beforehand. Trailing
    // characters show up in the comparison of end below.
    if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
    // The special values are accepted in these spellings only; others, such as "inf", are turned
    // away by the letter test at the end.
    if (t == "INF" || t == "-INF" || t == "NaN") return true;
    char* end = nullptr;
    errno = 0;
    std::strtod(t.c_str(), &end);
    // Hexadecimal floats and the words strtod knows are not XML numbers.
    return end == t.c_str() + t.size() && t.find_first_of("xXnN") == std::string::npos;
}

bool Date(std::string_view s) {
    // The length is tested first, which keeps every index below in range. Two-digit strings sort
    // like the numbers they spell, so month and day are compared as text.
    return s.size() == 10 && Digits(s.substr(0, 4), 4) && s[4] == '-' && Digits(s.substr(5, 2), 2) &&
           s[7] == '-' && Digits(s.substr(8, 2), 2) && s.substr(5, 2) >= "01" && s.substr(5, 2) <= "12" &&
           s.substr(8, 2) >= "01" && s.substr(8, 2) <= "31";
}

// hh:mm:ss with optional fraction and, when allowed, a zone (Z or +hh:mm).
bool Time(std::string_view s, bool zone) {
    // At least eight characters are needed before the fixed positions can be read. Seconds may
    // reach 60, which leaves room for a leap second.
    if (s.size() < 8 || !Digits(s.substr(0, 2), 2) || s[2] != ':' || !Digits(s.substr(3, 2), 2) ||
        s[5] != ':' || !Digits(s.substr(6, 2), 2) || s.substr(0, 2) > "23" || s.substr(3, 2) > "59" ||
        s.substr(6, 2) > "60")
        return false;
    std::size_t i = 8;
    if (i < s.size() && s[i] == '.') {
        const std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // A point must be followed by at least one digit, so "12:00:00." fails.
        if (i == start) return false;
    }
    // What is left must be the zone. "12:00:00.5+02:00" leaves "+02:00", six characters with the
    // colon at index 3; without leave for a zone, any remainder fails.
    std::string_view rest = s.substr(i);
    if (rest.empty()) return true;
    if (!zone) return false;
    return rest == "Z" || (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') &&
                           Digits(rest.substr(1, 2), 2) && rest[3] == ':' && Digits(rest.substr(4, 2), 2));
}

bool DateTime(std::string_view s, bool zone) {
    // A date without a time is accepted as well. Otherwise the text is split at the T:
    // "2024-01-31T08:30:00" gives ten characters for Date and the rest, from index 11, for Time.
    if (s.size() == 10) return Date(s);
    return s.size() > 11 && Date(s.substr(0, 10)) && s[10] == 'T' && Time(s.substr(11), zone);
}

bool Hex(std::string_view s) {
    // Two digits make a byte, so an odd count fails, while empty text passes as no bytes. The cast
    // is needed because isxdigit is undefined for negative char values.
    return s.size() % 2 == 0 && std::all_of(s.begin(), s.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// Counts the symbols, leaving out white space so that wrapped lines pass. "TWE=" has four symbols,
// one of them padding, and passes; "TW=E" fails because a letter follows the padding.
bool Base64(std::string_view s) {
    std::size_t count = 0, pad = 0;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pad;
        } else if (pad || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
            return false;
        }
        ++count;
    }
    return count % 4 == 0 && pad <= 2;
}

bool Uuid(std::string_view s) {
    // The braces are optional, but only as a pair: 38 characters are cut to the inner 36.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The hyphens part the 36 characters into groups of 8, 4, 4, 4 and 12 hexadecimal digits.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Works by exclusion: white space, quotes, '<' and '&' are refused and other characters pass,
// which is wider than the XML rule for name characters.
bool NameToken(std::string_view s) {
    return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' || c == '&' || c == '"' ||
               c == '\'';
    });
}

bool Name(std::string_view s) {
    if (!NameToken(s)) return false;
    const unsigned char first = static_cast<unsigned char>(s[0]);
    // NameToken has refused empty text, so there is a first byte. One from 0x80 up belongs to a
    // character outside ASCII and is accepted without being decoded.
    return std::isalpha(first) || first == '_' || first == ':' || first >= 0x80;
}

// Applies the check to each word between spaces, and runs of spaces count as one break. Text
// without a single word fails. Tabs and line ends do not separate; they stay in the word, where
// NameToken refuses them.
bool Words(std::string_view s, bool (*each)(std::string_view)) {
    std::size_t i = 0, words = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start && !each(s.substr(start, i - start))) return false;
        // Adds 1 only if a word was found, since trailing spaces end the loop with an empty
        // stretch.
        words += i > start;
    }
    return words > 0;
}

// Counts UTF-8 characters by leaving out continuation bytes, whose top bits are 10. For the bytes
// C3 A9 the mask gives C0 and 80, so only the first counts and the result is 1.
std::size_t CodePoints(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The largest unsigned 64-bit value, 2^64 - 1.
constexpr long double kMaxU64 = 18446744073709551615.0L;

// One data type: its name, its check, and the phrase CheckValue puts in brackets in its message,
// so expected must read well after "is not of type".
struct TypeRule {
    std::string_view name;
    bool (*check)(std::string_view);
    const char* expected;
};

// The lambdas capture nothing, which is what lets them convert to plain function pointers. The
// entry for enumeration makes IsKnownDataType accept the name; CheckValue deals with that type
// before it looks here.
const TypeRule kRules[] = {
    {"string", [](std::string_view) { return true; }, "text"},
    {"uri", [](std::string_view) { return true; }, "a URI"},
    {"id", Name, "a name"},
    {"idref", Name, "a name"},
    {"idrefs", [](std::string_view s) { return Words(s, Name); }, "names"},
    {"entity", Name, "a name"},
    {"entities", [](std::string_view s) { return Words(s, Name); }, "names"},
    {"notation", Name, "a name"},
    {"nmtoken", NameToken, "a name token"},
    {"nmtokens", [](std::string_view s) { return Words(s, NameToken); }, "name tokens"},
    {"enumeration", [](std::string_view) { return true; }, "one of the listed values"},
    {"boolean", [](std::string_view s) { return s == "0" || s == "1" || s == "true" || s == "false"; },
     "0 or 1"},
    {"char", [](std::string_view s) { return CodePoints(s) == 1; }, "one character"},
    {"i1", [](std::string_view s) { return Integer(s, -128, 127); }, "an integer from -128 to 127"},
    {"i2", [](std::string_view s) { return Integer(s, -32768, 32767); }, "an integer from -32768 to 32767"},
    {"i4", [](std::string_view s) { return Integer(s, -2147483648.0L, 2147483647); }, "a 32-bit integer"},
    {"int", [](std::string_view s) { return Integer(s, -2147483648.0L, 2147483647); }, "a 32-bit integer"},
    {"i8", [](std::string_view s) { return Integer(s, -9223372036854775808.0L, 9223372036854775807.0L); },
     "a 64-bit integer"},
    {"ui1", [](std::string_view s) { return Integer(s, 0, 255); }, "an integer from 0 to 255"},
    {"ui2", [](std::string_view s) { return Integer(s, 0, 65535); }, "an integer from 0 to 65535"},
    {"ui4", [](std::string_view s) { return Integer(s, 0, 4294967295.0L); }, "an unsigned 32-bit integer"},
    {"ui8", [](std::string_view s) { return Integer(s, 0, kMaxU64); }, "an unsigned 64-bit integer"},
    {"r4", Real, "a number"},
    {"r8", Real, "a number"},
    {"float", Real, "a number"},
    {"number", Real, "a number"},
    {"fixed.14.4", Real, "a number"},
    {"date", Date, "a date (yyyy-mm-dd)"},
    {"dateTime", [](std::string_view s) { return DateTime(s, false); },
     "a date and time (yyyy-mm-ddThh:mm:ss)"},
    {"dateTime.tz", [](std::string_view s) { return DateTime(s, true); }, "a date and time with zone"},
    {"time", [](std::string_view s) { return Time(s, false); }, "a time (hh:mm:ss)"},
    {"time.tz", [](std::string_view s) { return Time(s, true); }, "a time with zone"},
    {"bin.hex", Hex, "hexadecimal bytes"},
    {"bin.base64", Base64, "base64 bytes"},
    {"uuid", Uuid, "a UUID"},
};

// Names must match exactly, case included. The pointer leads into the constant table, so it stays
// valid as long as the program runs.
const TypeRule* RuleFor(std::string_view name) {
    for (const TypeRule& r : kRules)
        if (r.name == name) return &r;
    return nullptr;
}

}  // namespace

bool IsKnownDataType(std::string_view name) {
    return RuleFor(name) != nullptr;
}

// Text passes when no type is declared. The reason is written to why only on failure, so on
// success the string keeps whatever it held.
bool CheckValue(const ValueType& type, std::string_view text, std::string& why) {
    if (type.name.empty()) return true;
    if (type.name == "enumeration") {
        // The text must equal one of the listed values exactly; neither case nor surrounding
        // spaces are evened out.
        if (std::find(type.values.begin(), type.values.end(), text) != type.values.end()) return true;
        why = "the value \"" + std::string(text) + "\" is not one of the values of the enumeration";
        return false;
    }
    const TypeRule* rule = RuleFor(type.name);
    // A type name that is not in the table sets no condition, so its values pass; IsKnownDataType
    // is the call that tells such names apart.
    if (!rule || rule->check(text)) return true;
    why = "the value \"" + std::string(text) + "\" is not of type " + type.name + " (" + rule->expected + ")";
    return false;
}

}  // namespace xt::xml
