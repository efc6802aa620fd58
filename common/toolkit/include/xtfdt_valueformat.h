// The formatter and scanner behind a parameter-map row's format. A row's format is written by a
// user-interface class, but the value it is applied to comes from the DTM, the device or the
// user, so the format is never handed to the C library as it stands: it is parsed first, must
// hold exactly one conversion (beside literal text and "%%"), and that conversion must fit the
// value's kind. A format that does not fit, or a text that does not fit the caller's buffer, is
// refused with a trace line and nothing is written past the buffer.
#pragma once

#include <cstddef>

#include "platform/variant.h"

namespace xt::valfmt {

// What a value is to a conversion.
enum class ValueKind {
    Signed,    // d, i (and u, x, X, o on the value's bits, as printf reads them)
    Unsigned,  // the same conversions as Signed
    Real,      // f, F, e, E, g, G, a, A
    Text,      // s
};

// A format parsed into its one conversion: the literal text before and after it ("%%" already
// made "%") and the conversion's own specification (flags, width, precision, length, letter).
struct FormatSpec {
    static constexpr std::size_t kMaxPart = 256;
    char prefix[kMaxPart] = {};
    char conversion[32] = {};  // e.g. "%-08.3f" without the length modifier
    char suffix[kMaxPart] = {};
    char letter = 0;           // the conversion letter
    int length = 0;            // 0 none, 1 'h', 2 "hh", 3 'l', 4 "ll"
    int width = -1;            // -1 none
};

// Parses a printf/scanf format; false (with a trace line) unless it holds exactly one conversion
// of the letters above with flags, width, precision and a length modifier of h, hh, l or ll only
// ('*', '$', "%n" and every other letter are refused). Literal parts longer than 255 characters
// are refused too.
bool ParseFormat(const char* szFormat, FormatSpec* pSpec);

// Whether a parsed conversion takes a value of this kind.
bool Fits(const FormatSpec& spec, ValueKind kind);

// Formats one value into buffer (cchBuffer bytes, terminated). False, with a trace line and
// the buffer left as it was, when the format does not fit the kind or the text does not fit.
bool FormatSigned(char* buffer, std::size_t cchBuffer, const char* szFormat, long long llValue);
bool FormatUnsigned(char* buffer, std::size_t cchBuffer, const char* szFormat, unsigned long long ullValue);
bool FormatReal(char* buffer, std::size_t cchBuffer, const char* szFormat, double dValue);
bool FormatText(char* buffer, std::size_t cchBuffer, const char* szFormat, const char* szValue);

// Reads a floating-point number as " %f" does: leading white space, an optional sign, digits
// with an optional point, an optional exponent. The rest of the text is not looked at. False
// when no number starts the text or it does not fit a double.
bool ScanReal(const char* szText, double* pdValue);

// Reads one number from the text with a scan format of exactly one numeric conversion (d, i, u,
// x, X, o, or a floating one): literal text before the conversion must match (white space
// matches any run of white space), text after it is not looked at. The result is VT_I4 (d, i),
// VT_UI4 (u, x, X, o), VT_I8/VT_UI8 with "ll", or VT_R8. False, with *pvValue untouched, when
// the format is not such a format, no number is there or it does not fit the result's type.
bool ScanNumber(const char* szText, const char* szFormat, VARIANT* pvValue);

}  // namespace xt::valfmt
