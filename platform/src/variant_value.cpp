// Reading a VARIANT's value for conversion and comparison, and number texts.
#include <charconv>
#include <cmath>
#include <string>

#include "platform/dispatch.h"
#include "platform/variant_convert.h"
#include "variant_value.h"

namespace xt::detail {
namespace {
// Turns a VARIANT into a Value, a tagged form with one Kind per family of types, and turns a Value
// into a number. ReadValue does the first step and ToNumber the second, with ParseNumber for
// texts. An object comes out of ReadValue unresolved as Kind::Object; its default value takes a
// separate call to ReadDispatchValue, which feeds the result back into ReadValue.
bool IsBlank(OLECHAR c) { return c == u' ' || c == u'\t'; }
bool IsDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }

// Asks an object for its default value (DISPID 0, property get, no arguments).
HRESULT DefaultValue(IDispatch* disp, VARIANT& out) {
    if (!disp) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Must be initialized before Invoke, because the failure path below clears it even if the
    // object wrote nothing. On success the caller clears it.
    VariantInit(&out);
    const HRESULT hr = disp->Invoke(DISPID_VALUE, GUID{}, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &out,
                                    nullptr, nullptr);
    // A default value that is itself an object or an array is refused, so the lookup goes one
    // level deep and cannot loop. Whatever error Invoke gave is reported as a type mismatch.
    if (FAILED(hr) || out.vt == VT_DISPATCH || out.vt == VT_UNKNOWN || (out.vt & VT_ARRAY)) {
        VariantClear(&out);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

long double DecimalToNumber(const DECIMAL& d) {
    // The mantissa is a 96-bit integer with Hi32 on top, and scale counts its decimal places:
    // 12345 with scale 2 is 123.45. Very large mantissas may round in a long double.
    const UInt128 mantissa = (static_cast<UInt128>(d.Hi32) << 64) | d.Lo64;
    long double v = static_cast<long double>(mantissa);
    for (int i = 0; i < d.scale; ++i) v /= 10;
    return (d.sign & DECIMAL_NEG) ? -v : v;
}
}  // namespace

// Strips spaces and tabs, no other white space. The result points into the caller's characters,
// which must outlive it.
std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

HRESULT ParseNumber(std::u16string_view text, Value& out) {
    text = TrimBlanks(text);
    // Only the characters of a plain number: from_chars is then locale-free and strict.
    std::string ascii;
    // integer turns false at a point or exponent, so 1e5 is read as a Real although its value is
    // whole.
    bool digits = false, integer = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const OLECHAR c = text[i];
        if (IsDigit(c)) {
            digits = true;
        } else if (c == u'.' || c == u'e' || c == u'E') {
            integer = false;
        } else if (c == u'+' || c == u'-') {
            // A sign may stand at the start or right after an exponent letter: -1e-5 passes, 1-5
            // does not.
            if (i != 0 && text[i - 1] != u'e' && text[i - 1] != u'E') return DISP_E_TYPEMISMATCH;
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        ascii.push_back(static_cast<char>(c));
    }
    if (!digits) return DISP_E_TYPEMISMATCH;
    const bool negative = !ascii.empty() && ascii[0] == '-';
    // from_chars takes no leading plus, so either sign is skipped here and applied by hand
    // afterwards.
    const char* first = ascii.data() + ((!ascii.empty() && (ascii[0] == '+' || ascii[0] == '-')) ? 1 : 0);
    const char* last = ascii.data() + ascii.size();
    if (first == last || *first == '+' || *first == '-') return DISP_E_TYPEMISMATCH;
    // Whole numbers are tried as 64-bit integers first, since a double would lose digits above
    // 2^53. Those that do not fit fall through to the double below.
    if (integer) {
        unsigned long long magnitude = 0;
        const auto [end, ec] = std::from_chars(first, last, magnitude);
        if (ec == std::errc() && end == last) {
            if (!negative) {
                out.kind = Kind::Unsigned;
                out.u = magnitude;
                // Signed is preferred when the value fits; Unsigned is left for values from 2^63
                // up to 2^64 - 1.
                if (magnitude <= 0x7FFFFFFFFFFFFFFFull) {
                    out.kind = Kind::Signed;
                    out.s = static_cast<long long>(magnitude);
                }
                return S_OK;
            }
            if (magnitude <= 0x8000000000000000ull) {
                out.kind = Kind::Signed;
                // Negating in unsigned arithmetic also covers -9223372036854775808, whose
                // magnitude has no positive long long.
                out.s = static_cast<long long>(0 - magnitude);
                return S_OK;
            }
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Catches texts made of allowed characters in a wrong order: 1.2.3 stops at the second point
    // and 1e at the letter. A number too large, such as 1e999, is still consumed whole and reaches
    // the overflow check.
    if (end != last) return DISP_E_TYPEMISMATCH;
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc()) return DISP_E_TYPEMISMATCH;
    out.kind = Kind::Real;
    out.r = negative ? -value : value;
    return S_OK;
}

HRESULT ReadValue(const VARIANT& src, USHORT flags, Value& out) {
    // Resets every field, so nothing from an earlier use of out, such as single or text, shows
    // through.
    out = Value{};
    if (src.vt & VT_BYREF) return E_INVALIDARG;  // callers take the value behind a reference first
    if (src.vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    switch (src.vt) {
        case VT_EMPTY: out.kind = Kind::Empty; return S_OK;
        case VT_NULL: out.kind = Kind::Null; return S_OK;
        case VT_ERROR: out.kind = Kind::Error; out.s = src.scode; return S_OK;
        // The cast fixes the sign where plain char is unsigned: the byte 0xFF reads as -1.
        case VT_I1: out.kind = Kind::Signed; out.s = static_cast<signed char>(src.cVal); return S_OK;
        case VT_I2: out.kind = Kind::Signed; out.s = src.iVal; return S_OK;
        case VT_I4: out.kind = Kind::Signed; out.s = src.lVal; return S_OK;
        case VT_INT: out.kind = Kind::Signed; out.s = src.intVal; return S_OK;
        case VT_I8: out.kind = Kind::Signed; out.s = src.llVal; return S_OK;
        case VT_UI1: out.kind = Kind::Unsigned; out.u = src.bVal; return S_OK;
        case VT_UI2: out.kind = Kind::Unsigned; out.u = src.uiVal; return S_OK;
        case VT_UI4: out.kind = Kind::Unsigned; out.u = src.ulVal; return S_OK;
        case VT_UINT: out.kind = Kind::Unsigned; out.u = src.uintVal; return S_OK;
        case VT_UI8: out.kind = Kind::Unsigned; out.u = src.ullVal; return S_OK;
        case VT_R4: out.kind = Kind::Real; out.r = src.fltVal; out.single = true; return S_OK;
        case VT_R8: out.kind = Kind::Real; out.r = src.dblVal; return S_OK;
        case VT_DATE: out.kind = Kind::Date; out.r = src.date; return S_OK;
        // Stays scaled by 10000, so 1.2345 is held exactly as 12345; ToNumber does the division.
        case VT_CY: out.kind = Kind::Currency; out.s = src.cyVal.int64; return S_OK;
        case VT_DECIMAL: out.kind = Kind::Decimal; out.dec = src.decVal; return S_OK;
        case VT_BOOL: out.kind = Kind::Bool; out.truth = src.boolVal != VARIANT_FALSE; return S_OK;
        case VT_BSTR:
            out.kind = Kind::Text;
            // A null BSTR is an empty string with length 0. Taking the length from SysStringLen
            // keeps embedded null characters.
            out.text.assign(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal));
            return S_OK;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            out.kind = Kind::Object;
            // Borrowed without AddRef, so out.object must not be used after src is cleared.
            out.object = src.punkVal;
            out.dispatch = src.vt == VT_DISPATCH;
            return S_OK;
        default: return xt::IsVariantType(src.vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    }
}

HRESULT ToNumber(const Value& v, long double& out) {
    switch (v.kind) {
        // Empty counts as 0, while Null, Error and Object end in the default case as a type
        // mismatch.
        case Kind::Empty: out = 0; return S_OK;
        case Kind::Signed: out = static_cast<long double>(v.s); return S_OK;
        case Kind::Unsigned: out = static_cast<long double>(v.u); return S_OK;
        case Kind::Real:
        case Kind::Date: out = v.r; return S_OK;
        case Kind::Currency: out = static_cast<long double>(v.s) / 10000; return S_OK;
        case Kind::Decimal: out = DecimalToNumber(v.dec); return S_OK;
        // True is -1, matching VARIANT_TRUE.
        case Kind::Bool: out = v.truth ? -1 : 0; return S_OK;
        case Kind::Text: {
            Value number;
            if (const HRESULT hr = ParseNumber(v.text, number); FAILED(hr)) return hr;
            // Recurses once at most, because ParseNumber yields Signed, Unsigned or Real and not
            // Text.
            return ToNumber(number, out);
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// VT_DISPATCH as a value: the object's default value, read once.
HRESULT ReadDispatchValue(IDispatch* disp, USHORT flags, Value& out) {
    if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    if (const HRESULT hr = DefaultValue(disp, value); FAILED(hr)) return hr;
    const HRESULT hr = ReadValue(value, flags, out);
    // Clearing is possible here because ReadValue copied any text into out, and DefaultValue has
    // refused objects, so out holds no pointer into value.
    VariantClear(&value);
    return hr;
}
}  // namespace xt::detail
