// VariantChangeType: every value is read into one intermediate form (variant_value.h) and written
// from there into the target type, so each target's rules (range, rounding, text form) live in
// one place.
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/variant_convert.h"
#include "platform/ui_locale.h"
#include "variant_locale.h"
#include "variant_value.h"

using namespace xt::detail;

namespace {
// The largest mantissa a DECIMAL holds: 96 bits, split over Hi32 and Lo64.
constexpr UInt128 kDecimalMax = (static_cast<UInt128>(1) << 96) - 1;
constexpr int kDecimalMaxScale = 28;

// Rounds half to even (the default rounding mode), within [lo, hi].
HRESULT ToInteger(const Value& v, long double lo, long double hi, long double& out) {
    if (v.kind == Kind::Bool) {
        // True is all bits set: -1 for signed targets, the largest value for unsigned ones.
        out = !v.truth ? 0 : (lo < 0 ? -1 : hi);
        return S_OK;
    }
    // A currency value counts ten-thousandths, so it is rounded in integers without loss. The
    // remainder has the value's sign: 25000 (2.5) gives 2 and 5000 and stays 2, 35000 (3.5) gives
    // 4, and -35000 gives -4.
    if (v.kind == Kind::Currency) {
        const long long whole = v.s / 10000, rest = v.s % 10000;
        long long rounded = whole;
        if (rest > 5000 || (rest == 5000 && (whole & 1))) ++rounded;
        if (rest < -5000 || (rest == -5000 && (whole & 1))) --rounded;
        out = static_cast<long double>(rounded);
    } else {
        long double x = 0;
        if (const HRESULT hr = ToNumber(v, x); FAILED(hr)) return hr;
        // Needed before the range check: a NaN compares false with both bounds and would pass it.
        if (!std::isfinite(x)) return DISP_E_OVERFLOW;
        out = std::nearbyint(x);
    }
    // The range applies to the rounded value: for a byte, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and overflows.
    return out < lo || out > hi ? DISP_E_OVERFLOW : S_OK;
}

// Collects the digits as one integer and counts those after the point in scale; an exponent then
// only shifts the scale. "1.5e3" gives mantissa 15 and scale 1, the exponent makes the scale -2,
// and the first loop below turns that into 1500 with scale 0.
HRESULT ParseDecimalText(std::u16string_view text, DECIMAL& out) {
    text = TrimBlanks(text);
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) negative = text[pos++] == u'-';
    UInt128 mantissa = 0;
    int scale = 0;
    bool digits = false, point = false, full = false;
    for (; pos < text.size(); ++pos) {
        const OLECHAR c = text[pos];
        // A second point is not taken here; it ends the digit loop and is then refused as trailing
        // text.
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') break;
        digits = true;
        const UInt128 next = mantissa * 10 + static_cast<unsigned>(c - u'0');
        // Once a digit did not fit, full stays set. Otherwise a smaller digit after it could still
        // fit and would land in the wrong decimal place.
        if (full || next > kDecimalMax) {
            full = true;  // digits beyond 96 bits: a fraction digit is dropped, an integer digit overflows
            if (!point) return DISP_E_OVERFLOW;
            continue;
        }
        mantissa = next;
        if (point) ++scale;
    }
    if (!digits) return DISP_E_TYPEMISMATCH;
    if (pos < text.size()) {
        if (text[pos] != u'e' && text[pos] != u'E') return DISP_E_TYPEMISMATCH;
        Value exponent;
        // The exponent must itself read as a signed whole number, so "1e2.5" is a type mismatch.
        if (FAILED(ParseNumber(text.substr(pos + 1), exponent)) || exponent.kind != Kind::Signed)
            return DISP_E_TYPEMISMATCH;
        // The bound keeps the cast to int and the two scaling loops small.
        if (exponent.s > 64 || exponent.s < -64) return DISP_E_OVERFLOW;
        scale -= static_cast<int>(exponent.s);
    }
    // A DECIMAL has no negative scale, so the missing zeros are multiplied into the mantissa. The
    // test comes before the multiplication so that the result stays within 96 bits.
    for (; scale < 0; ++scale) {
        if (mantissa > kDecimalMax / 10) return DISP_E_OVERFLOW;
        mantissa *= 10;
    }
    // Each pass drops one fraction digit, with a half going away from zero: a mantissa of 14
    // becomes 1, 15 becomes 2.
    for (; scale > kDecimalMaxScale; --scale) mantissa = (mantissa + 5) / 10;
    out = DECIMAL{};
    out.scale = static_cast<BYTE>(scale);
    // Zero never carries a sign, so "-0" gives plain zero.
    out.sign = negative && mantissa != 0 ? DECIMAL_NEG : 0;
    out.Hi32 = static_cast<ULONG>(mantissa >> 64);
    out.Lo64 = static_cast<ULONGLONG>(mantissa);
    return S_OK;
}

// Negates in unsigned arithmetic, because the smallest long long has no positive counterpart; it
// gives 2 to the power of 63 here.
unsigned long long Magnitude(long long x) {
    return x < 0 ? 0 - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
}

// Writes magnitude divided by ten to the power of scale, without trailing zeros. 12500 with scale
// 4 becomes "1.2500" and then "1.25"; 5 is first padded to "00005" and becomes "0.0005".
std::u16string DigitsText(bool negative, UInt128 magnitude, int scale) {
    std::u16string digits;
    // The body runs at least once, so zero gives the digit "0".
    do {
        digits.insert(digits.begin(), static_cast<OLECHAR>(u'0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (scale > 0) {
        while (digits.size() <= static_cast<std::size_t>(scale)) digits.insert(digits.begin(), u'0');
        digits.insert(digits.end() - scale, u'.');
        while (digits.back() == u'0') digits.pop_back();
        // A fraction of zeros only leaves a bare point, which goes too: "10.0000" becomes "10."
        // and then "10". The point has stopped the loop before the zeros of the whole part.
        if (digits.back() == u'.') digits.pop_back();
    }
    if (negative && digits != u"0") digits.insert(digits.begin(), u'-');
    return digits;
}

// Integers, currency and booleans are carried over exactly, with magnitude and sign kept apart.
// Floating-point values go through their text form, so 0.1 becomes exactly 0.1 and not the nearest
// binary fraction.
HRESULT ToDecimal(const Value& v, DECIMAL& out) {
    out = DECIMAL{};
    switch (v.kind) {
        case Kind::Empty: return S_OK;
        case Kind::Decimal: out = v.dec; return S_OK;
        // True is -1 as a number: magnitude 1 with the sign set.
        case Kind::Bool:
            out.Lo64 = v.truth ? 1 : 0;
            out.sign = v.truth ? DECIMAL_NEG : 0;
            return S_OK;
        case Kind::Signed:
            out.Lo64 = Magnitude(v.s);
            out.sign = v.s < 0 ? DECIMAL_NEG : 0;
            return S_OK;
        case Kind::Unsigned: out.Lo64 = v.u; return S_OK;
        case Kind::Currency:
            out.Lo64 = Magnitude(v.s);
            out.sign = v.s < 0 ? DECIMAL_NEG : 0;
            // The stored integer already counts ten-thousandths, so scale 4 gives its exact value.
            out.scale = 4;
            return S_OK;
        case Kind::Text: return ParseDecimalText(v.text, out);
        case Kind::Real:
        case Kind::Date:
            // A double holds about 15 significant decimal digits; more would be noise.
            if (!std::isfinite(v.r)) return DISP_E_OVERFLOW;
            // The G format may give an exponent, as in "1E+20", which the parser also reads.
            return ParseDecimalText(xt::StringFormatW(u"%.15G", v.r), out);
        default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ToText(const Value& v, USHORT flags, std::u16string& out) {
    switch (v.kind) {
        case Kind::Empty: out.clear(); return S_OK;
        case Kind::Text: out = v.text; return S_OK;
        case Kind::Signed:
            out = DigitsText(v.s < 0, Magnitude(v.s), 0);
            return S_OK;
        case Kind::Unsigned: out = DigitsText(false, v.u, 0); return S_OK;
        case Kind::Real:
            // Zero is handled apart so that negative zero does not print as "-0". A value read
            // from a single gets 7 digits, since more would show its binary rounding.
            out = v.r == 0 ? u"0" : xt::StringFormatW(v.single ? u"%.7G" : u"%.15G", v.r);
            return S_OK;
        case Kind::Date: return DateToText(v.r, out);
        case Kind::Currency: {
            out = DigitsText(v.s < 0, Magnitude(v.s), 4);
            return S_OK;
        }
        case Kind::Decimal:
            out = DigitsText((v.dec.sign & DECIMAL_NEG) != 0, (static_cast<UInt128>(v.dec.Hi32) << 64) | v.dec.Lo64,
                             v.dec.scale);
            return S_OK;
        case Kind::Bool:
            // Both flags give the same English words; without them a boolean prints as its number.
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
                out = v.truth ? u"True" : u"False";
            else
                out = v.truth ? u"-1" : u"0";
            return S_OK;
        default: return DISP_E_TYPEMISMATCH;
    }
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // Equal lengths also keep the index within b in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (xt::ToUpperChar(a[i]) != xt::ToUpperChar(b[i])) return false;
    return true;
}

// A text that is neither True nor False goes on to the numeric test: "0" is false, "2" is true,
// and a text that is no number fails.
HRESULT ToBool(const Value& v, bool& out) {
    if (v.kind == Kind::Bool) {
        out = v.truth;
        return S_OK;
    }
    if (v.kind == Kind::Text) {
        const std::u16string_view text = TrimBlanks(v.text);
        if (EqualsIgnoringCase(text, u"True")) return out = true, S_OK;
        if (EqualsIgnoringCase(text, u"False")) return out = false, S_OK;
    }
    if (v.kind == Kind::Decimal) {
        // The mantissa alone decides, since neither scale nor sign can make zero nonzero.
        out = v.dec.Hi32 != 0 || v.dec.Lo64 != 0;
        return S_OK;
    }
    long double x = 0;
    if (const HRESULT hr = ToNumber(v, x); FAILED(hr)) return hr;
    out = x != 0;
    return S_OK;
}

// Integer targets: their range and where the value goes.
template <class T>
HRESULT PutInteger(const Value& v, T& slot) {
    long double x = 0;
    const HRESULT hr = ToInteger(v, static_cast<long double>(std::numeric_limits<T>::min()),
                                 static_cast<long double>(std::numeric_limits<T>::max()), x);
    if (FAILED(hr)) return hr;
    // The cast comes after the range check, because converting a floating value that does not fit
    // the integer type is undefined.
    slot = static_cast<T>(x);
    return S_OK;
}

// On failure out may already have its new type but owns nothing; Convert then resets it.
HRESULT WriteValue(const Value& v, VARTYPE vt, USHORT flags, VARIANT& out) {
    VariantInit(&out);
    out.vt = vt;
    switch (vt) {
        case VT_I1: return PutInteger(v, out.cVal);
        case VT_UI1: return PutInteger(v, out.bVal);
        case VT_I2: return PutInteger(v, out.iVal);
        case VT_UI2: return PutInteger(v, out.uiVal);
        case VT_I4: return PutInteger(v, out.lVal);
        case VT_INT: return PutInteger(v, out.intVal);
        case VT_UI4: return PutInteger(v, out.ulVal);
        case VT_UINT: return PutInteger(v, out.uintVal);
        case VT_I8: return PutInteger(v, out.llVal);
        case VT_UI8: return PutInteger(v, out.ullVal);
        case VT_R4:
        case VT_R8: {
            long double x = 0;
            if (const HRESULT hr = ToNumber(v, x); FAILED(hr)) return hr;
            // The target's limit is tested before narrowing, so 1e39 to VT_R4 is an overflow and
            // not an infinity.
            if (!std::isfinite(x) || std::fabs(x) > (vt == VT_R4 ? FLT_MAX : DBL_MAX)) return DISP_E_OVERFLOW;
            if (vt == VT_R4) out.fltVal = static_cast<float>(x);
            else out.dblVal = static_cast<double>(x);
            return S_OK;
        }
        case VT_DATE: {
            // A text has its own reader for dates; the other kinds are taken as the number of the
            // date.
            if (v.kind == Kind::Text) return TextToDate(v.text, out.date);
            long double x = 0;
            if (const HRESULT hr = ToNumber(v, x); FAILED(hr)) return hr;
            if (!IsDateInRange(static_cast<double>(x))) return DISP_E_OVERFLOW;
            out.date = static_cast<double>(x);
            return S_OK;
        }
        case VT_CY: {
            if (v.kind == Kind::Signed || v.kind == Kind::Unsigned) {
                // The largest whole amount that can be multiplied by 10000 within 64 bits.
                // Integers are scaled as integers here and never pass through floating point.
                constexpr long long kLimit = 922337203685477LL;
                if ((v.kind == Kind::Signed && (v.s > kLimit || v.s < -kLimit)) ||
                    (v.kind == Kind::Unsigned && v.u > static_cast<unsigned long long>(kLimit)))
                    return DISP_E_OVERFLOW;
                out.cyVal.int64 = (v.kind == Kind::Signed ? v.s : static_cast<long long>(v.u)) * 10000;
                return S_OK;
            }
            long double x = 0;
            if (const HRESULT hr = ToNumber(v, x); FAILED(hr)) return hr;
            // Rounds to the nearest ten-thousandth: 1.25 is stored as 12500.
            x = std::nearbyint(x * 10000);
            if (!std::isfinite(x) || x < -9223372036854775807.0L || x > 9223372036854775807.0L) return DISP_E_OVERFLOW;
            out.cyVal.int64 = static_cast<long long>(x);
            return S_OK;
        }
        case VT_DECIMAL: {
            DECIMAL d{};
            if (const HRESULT hr = ToDecimal(v, d); FAILED(hr)) return hr;
            out.decVal = d;
            out.vt = VT_DECIMAL;  // the DECIMAL's first word is the type
            return S_OK;
        }
        case VT_BOOL: {
            bool truth = false;
            if (const HRESULT hr = ToBool(v, truth); FAILED(hr)) return hr;
            out.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        case VT_BSTR: {
            std::u16string text;
            if (const HRESULT hr = ToText(v, flags, text); FAILED(hr)) return hr;
            // The length is passed on, so a NUL inside the text does not cut it short.
            out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            return out.bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Expects a src that is not a reference, as ChangeType prepares it. On failure result must own
// nothing, because the caller does not clear it.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& result) {
    VariantInit(&result);
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL) {
        if (src.vt != VT_EMPTY && src.vt != VT_NULL) return DISP_E_TYPEMISMATCH;
        result.vt = VT_NULL;
        return S_OK;
    }
    // Comes before the array test and before reading, so an array can be copied to its own type
    // but not converted to another, and an error value can be copied as it is.
    if (src.vt == vt) return VariantCopy(&result, &src);
    if (vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    Value value;
    if (const HRESULT hr = ReadValue(src, flags, value); FAILED(hr)) return hr;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (value.kind != Kind::Object) return DISP_E_TYPEMISMATCH;
        result.vt = vt;
        // A null object pointer converts to a null pointer of the target type, with nothing to
        // query.
        if (!value.object) return S_OK;
        // QueryInterface adds a reference, which result then owns.
        if (vt == VT_UNKNOWN) return value.object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&result.punkVal));
        const HRESULT hr = value.object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&result.pdispVal));
        if (FAILED(hr)) VariantInit(&result);
        return FAILED(hr) ? DISP_E_TYPEMISMATCH : hr;
    }
    // For any other target an object stands for the value read through its IDispatch; one without
    // it has no value to convert.
    if (value.kind == Kind::Object) {
        if (!value.dispatch) return DISP_E_TYPEMISMATCH;
        if (const HRESULT hr = ReadDispatchValue(src.pdispVal, flags, value); FAILED(hr)) return hr;
    }
    // Stands after the object step so that a Null or an Error obtained from an object is refused
    // as well.
    if (value.kind == Kind::Null || value.kind == Kind::Error) return DISP_E_TYPEMISMATCH;
    const HRESULT hr = WriteValue(value, vt, flags, result);
    if (FAILED(hr)) VariantInit(&result);
    return hr;
}

// Array types pass, since Convert can still copy an array to its own type. References and a bare
// VARIANT cannot be produced.
bool IsConvertibleTarget(VARTYPE vt) {
    if (vt & VT_BYREF) return false;
    if ((vt & VT_TYPEMASK) == VT_VARIANT && !(vt & VT_ARRAY)) return false;
    return xt::IsVariantType(vt);
}
}  // namespace

namespace {
// Converts into a local result first and touches dest only after that has succeeded, so a failed
// conversion leaves dest as it was, and dest may be the same VARIANT as src.
HRESULT ChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
    if (!IsConvertibleTarget(vt)) return DISP_E_BADVARTYPE;
    // Work on the value itself, so a reference and an in-place conversion need no special case.
    VARIANT source;
    VariantInit(&source);
    if (const HRESULT hr = VariantCopyInd(&source, src); FAILED(hr)) return hr;
    VARIANT result;
    const HRESULT hr = Convert(source, flags, vt, result);
    // Cleared before hr is looked at, so the copy is released on both paths.
    VariantClear(&source);
    if (FAILED(hr)) return hr;
    if (const HRESULT cleared = VariantClear(dest); FAILED(cleared)) {
        // dest could not be emptied, so the finished result has no owner and must be released
        // here.
        VariantClear(&result);
        return cleared;
    }
    *dest = result;
    // The plain copy has handed any string, array or object in result over to dest, so result is
    // not cleared.
    return S_OK;
}
}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    // Only the system locale follows the separator that can be set. With "." the direct path is
    // enough, because the parsing and formatting here use a point.
    if (xt::IsSystemLocale(lcid))
        if (const std::string separator = xt::DecimalSeparator(); separator != ".")
            return xt::detail::ChangeTypeWithSeparator(dest, src, flags, vt, separator);
    return ChangeType(dest, src, flags, vt);
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}
