// Node values as VARIANTs: a node's typed value takes the VARIANT type its schema data type names
// (numbers, booleans, dates, bytes), and a VARIANT set as a node's value becomes text in the
// lexical form the schema data types accept (so what is written validates and reads back).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "msxml_internal.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/safearray.h"
#include "platform/variant_convert.h"

namespace xt::msxml {
namespace {

// from_chars takes no leading plus, so that is stripped first, and the whole text has to be
// consumed: "12a" fails. For i1, "128" parses but is then refused by hi = 127. Since out is
// written before the range test, it means something only when the result is true.
bool ParseSigned(std::string_view s, long long lo, long long hi, long long& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && out >= lo && out <= hi;
}

// Works as ParseSigned does, with zero as the lower bound by type: from_chars reads no minus sign
// into an unsigned value. With hi = 0xFF, "255" passes and "256" does not.
bool ParseUnsigned(std::string_view s, unsigned long long hi, unsigned long long& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && out <= hi;
}

// The special values are matched by their exact spelling, the same three that RealText writes.
// Anything else must be a number down to its last character.
bool ParseReal(std::string_view s, double& out) {
    if (s == "INF") out = std::numeric_limits<double>::infinity();
    else if (s == "-INF") out = -std::numeric_limits<double>::infinity();
    else if (s == "NaN") out = std::numeric_limits<double>::quiet_NaN();
    else {
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return !s.empty() && ec == std::errc() && end == s.data() + s.size();
    }
    return true;
}

// Reads the leading digits and reports no error: "07" gives 7, and text without digits gives 0.
unsigned Number(std::string_view s) {
    unsigned v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// An OLE automation date from "yyyy-mm-dd", "yyyy-mm-ddThh:mm:ss[.fff][zone]" or
// "hh:mm:ss[.fff][zone]" (a time alone lies on the dates' day 0); a zone is read past, the time
// stays as written, and fractions of a second are dropped as OLE dates drop them.
bool ParseDate(std::string_view s, DATE& out) {
    SYSTEMTIME st{};
    // 1899-12-30 is day 0 of automation dates, so a time alone comes out as a bare fraction:
    // "06:00:00" gives 0.25.
    st.wYear = 1899;
    st.wMonth = 12;
    st.wDay = 30;
    std::string_view time;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        st.wYear = static_cast<WORD>(Number(s.substr(0, 4)));
        st.wMonth = static_cast<WORD>(Number(s.substr(5, 2)));
        st.wDay = static_cast<WORD>(Number(s.substr(8, 2)));
        if (s.size() > 10) {
            if (s[10] != 'T') return false;
            time = s.substr(11);
        }
    } else {
        time = s;
    }
    if (!time.empty()) {
        // Text that did not have the shape of a date arrives here too, and the two colons are what
        // turn it away. Whatever follows the eighth character is not looked at.
        if (time.size() < 8 || time[2] != ':' || time[5] != ':') return false;
        st.wHour = static_cast<WORD>(Number(time.substr(0, 2)));
        st.wMinute = static_cast<WORD>(Number(time.substr(3, 2)));
        st.wSecond = static_cast<WORD>(Number(time.substr(6, 2)));
    }
    return SystemTimeToVariantTime(&st, &out) != 0;
}

// Writes the full date and time form whatever the value holds: 1.5 becomes "1899-12-31T12:00:00".
// On failure text is left as it was.
bool DateText(DATE date, std::string& text) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return false;
    char buffer[64];  // room for any WORD in each field
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{st.wYear}, unsigned{st.wMonth},
                  unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute}, unsigned{st.wSecond});
    text = buffer;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make a byte, the high one first: "1F" gives 1 * 16 + 15 = 31. A bad digit can turn up
// after some bytes were appended, so the caller must drop out when this returns false.
bool HexBytes(std::string_view s, std::string& out) {
    if (s.size() % 2) return false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// Each character adds six bits, and a byte is taken off the top whenever eight are there. For
// "TWFu", T (19) and W (22) make twelve bits, of which the upper eight are 0x4D and four wait for
// the next character. Bits left at the end are dropped, which is how "TQ==" gives the single byte
// 0x4D.
bool Base64Bytes(std::string_view s, std::string& out) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned bits = 0;
    int count = 0;
    bool padded = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const std::size_t v = kAlphabet.find(c);
        // Once a padding sign was seen, only more padding or white space may follow.
        if (v == std::string_view::npos || padded) return false;
        // Old bits run off the top of the unsigned value harmlessly: at most twelve are pending at
        // a time, and the mask below picks out the byte.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return true;
}

// The VARIANT is given its type only after the bytes are in place, so a failure leaves it as it
// came in. On success it owns the array, and clearing it frees the array. No bytes give an array
// of length zero, for which there is nothing to lock or copy.
HRESULT PutBytes(const std::string& bytes, VARIANT* out) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (!bytes.empty()) {
        if (FAILED(SafeArrayAccessData(array, &data))) {
            SafeArrayDestroy(array);
            return E_FAIL;
        }
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
    }
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return S_OK;
}

// to_chars does not follow the locale, so the decimal separator is a point everywhere. For
// floating values it picks the shortest digits that read back exactly.
template <class T>
std::string Decimal(T value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

// The shortest text that reads back as the same value of the VARIANT's own precision.
template <class Real>
std::string RealText(Real value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    return Decimal(value);
}

}  // namespace

// The type name is looked up in the integer tables first, then among the other known names; an
// unknown name falls through to a string. In each branch that parses, vt is set only after the
// text was accepted, so on DISP_E_TYPEMISMATCH out is still VT_EMPTY. On success the caller owns
// the VARIANT and has to clear it, as it may hold a string or an array.
HRESULT TypedVariant(const xml::TypedValue& value, VARIANT* out) {
    VariantInit(out);
    const std::string& type = value.dataType;
    const std::string_view text = value.text;
    struct Signed {
        const char* name;
        VARTYPE vt;
        long long lo, hi;
    };
    // The bounds are those of the VARIANT field each type is stored in, so the narrowing casts
    // below cannot lose anything. A new row with another vt also needs a branch there, or it is
    // stored as llVal.
    static const Signed kSigned[] = {
        {"i1", VT_I1, -128, 127},
        {"i2", VT_I2, -32768, 32767},
        {"i4", VT_I4, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
        {"int", VT_I4, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
        {"i8", VT_I8, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()},
    };
    struct Unsigned {
        const char* name;
        VARTYPE vt;
        unsigned long long hi;
    };
    static const Unsigned kUnsigned[] = {
        {"ui1", VT_UI1, 0xFF}, {"ui2", VT_UI2, 0xFFFF}, {"ui4", VT_UI4, 0xFFFFFFFFu},
        {"ui8", VT_UI8, std::numeric_limits<unsigned long long>::max()}};
    for (const Signed& s : kSigned) {
        if (type != s.name) continue;
        long long v = 0;
        if (!ParseSigned(text, s.lo, s.hi, v)) return DISP_E_TYPEMISMATCH;
        out->vt = s.vt;
        if (s.vt == VT_I1) out->cVal = static_cast<CHAR>(v);
        else if (s.vt == VT_I2) out->iVal = static_cast<SHORT>(v);
        else if (s.vt == VT_I4) out->lVal = static_cast<LONG>(v);
        else out->llVal = v;
        return S_OK;
    }
    for (const Unsigned& u : kUnsigned) {
        if (type != u.name) continue;
        unsigned long long v = 0;
        if (!ParseUnsigned(text, u.hi, v)) return DISP_E_TYPEMISMATCH;
        out->vt = u.vt;
        if (u.vt == VT_UI1) out->bVal = static_cast<BYTE>(v);
        else if (u.vt == VT_UI2) out->uiVal = static_cast<USHORT>(v);
        else if (u.vt == VT_UI4) out->ulVal = static_cast<ULONG>(v);
        else out->ullVal = v;
        return S_OK;
    }
    double real = 0;
    if (type == "r4" || type == "r8" || type == "float" || type == "number" || type == "fixed.14.4") {
        if (!ParseReal(text, real)) return DISP_E_TYPEMISMATCH;
        if (type == "r4") {
            out->vt = VT_R4;
            out->fltVal = static_cast<FLOAT>(real);
        } else if (type == "fixed.14.4") {
            out->vt = VT_CY;
            // VT_CY counts ten-thousandths in an integer: "12.5" becomes 125000. Rounding, not
            // truncating, keeps a product that lands just under a whole number from losing a unit.
            out->cyVal.int64 = std::llround(real * 10000.0);
        } else {
            out->vt = VT_R8;
            out->dblVal = real;
        }
        return S_OK;
    }
    if (type == "boolean") {
        if (text != "0" && text != "1" && text != "true" && text != "false") return DISP_E_TYPEMISMATCH;
        out->vt = VT_BOOL;
        out->boolVal = (text == "1" || text == "true") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (type == "char") {
        const std::u16string units = Utf8ToUtf16(text);
        if (units.empty()) return DISP_E_TYPEMISMATCH;
        out->vt = VT_UI2;
        // The value is the first UTF-16 unit as a number, so "A" gives 65.
        out->uiVal = units[0];
        return S_OK;
    }
    if (type == "date" || type == "dateTime" || type == "dateTime.tz" || type == "time" || type == "time.tz") {
        // The date goes straight into the VARIANT while its type is still VT_EMPTY, so a failed
        // parse leaves nothing to clear.
        if (!ParseDate(text, out->date)) return DISP_E_TYPEMISMATCH;
        out->vt = VT_DATE;
        return S_OK;
    }
    if (type == "bin.hex" || type == "bin.base64") {
        std::string bytes;
        if (!(type == "bin.hex" ? HexBytes(text, bytes) : Base64Bytes(text, bytes))) return DISP_E_TYPEMISMATCH;
        return PutBytes(bytes, out);
    }
    out->vt = VT_BSTR;
    out->bstrVal = ToBstr(text);
    return out->bstrVal ? S_OK : E_OUTOFMEMORY;
}

// The way back from TypedVariant, chosen by the VARIANT's type alone, as the node's schema type is
// not known here. Empty and null values become empty text; a type without a case gives
// DISP_E_TYPEMISMATCH and leaves text alone.
HRESULT VariantText(const VARIANT& value, std::string& text) {
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: text.clear(); return S_OK;
    case VT_BSTR: text = ToUtf8(value.bstrVal); return S_OK;
    case VT_I1: text = Decimal(static_cast<int>(value.cVal)); return S_OK;
    case VT_I2: text = Decimal(value.iVal); return S_OK;
    case VT_I4:
    case VT_INT: text = Decimal(value.lVal); return S_OK;
    case VT_I8: text = Decimal(value.llVal); return S_OK;
    case VT_UI1: text = Decimal(static_cast<unsigned>(value.bVal)); return S_OK;
    case VT_UI2: text = Decimal(value.uiVal); return S_OK;
    case VT_UI4:
    case VT_UINT: text = Decimal(value.ulVal); return S_OK;
    case VT_UI8: text = Decimal(value.ullVal); return S_OK;
    // The float is passed on as a float: 0.1f gives "0.1", where widening it to double first would
    // give "0.10000000149011612".
    case VT_R4: text = RealText(value.fltVal); return S_OK;
    case VT_R8: text = RealText(value.dblVal); return S_OK;
    // The schema data types' boolean form, so the value validates wherever a boolean is declared.
    case VT_BOOL: text.assign(1, value.boolVal ? '1' : '0'); return S_OK;
    case VT_CY: {
        const long long v = value.cyVal.int64;
        // The sign is taken off in unsigned arithmetic because the lowest 64-bit value has no
        // positive counterpart, and negating it as signed would overflow.
        const unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        text.clear();
        if (v < 0) text.push_back('-');
        text += Decimal(magnitude / 10000);
        if (const unsigned long long rest = magnitude % 10000) {
            // Adding 10000 and cutting the leading 1 keeps the zeros after the point. For -10500
            // the whole part is 1 and the rest 500, which becomes "10500", then "0500", then "05",
            // so the text is "-1.05". A rest of zero writes no point at all.
            std::string digits = Decimal(rest + 10000).substr(1);
            while (!digits.empty() && digits.back() == '0') digits.pop_back();
            text.push_back('.');
            text += digits;
        }
        return S_OK;
    }
    case VT_DATE: return DateText(value.date, text) ? S_OK : DISP_E_OVERFLOW;
    default: return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace xt::msxml
