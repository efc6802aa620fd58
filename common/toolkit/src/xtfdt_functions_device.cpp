/*
 * Converts between VARIANT values and the byte layouts used by devices, as raw buffers or as hex
 * text, and copies bit fields between buffers. Encoding turns a value into ordered bytes and then
 * into hex; decoding turns hex into bytes and hands them to the buffer conversion, so both inputs
 * share one set of rules. Two flags steer the layout: least significant byte first, and exchanged
 * 16-bit halves for 4-byte numbers. Dates ignore both flags when decoded and use the byte order
 * flag alone when encoded.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/variant_convert.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_device.h"
#include "xtfdt_functions_hex.h"

using xt::fdt::kLeastSignificantFirst;
using xt::fdt::kSwapHalves;

namespace {
// 1 January 1984, the day the devices count their dates from.
constexpr double kDeviceEpoch = 30682.0;
constexpr ULONG kMsPerDay = 86400000;

// 0x11223344 becomes 0x33441122. Bits above the low 32 are dropped, and a second call restores a
// 32-bit value.
ULONGLONG SwapHalves(ULONGLONG v) { return ((v & 0xFFFF) << 16) | ((v >> 16) & 0xFFFF); }

// The `size` low bytes of v in the flagged order (4-byte values with their halves exchanged first).
std::vector<BYTE> DeviceBytes(ULONGLONG v, std::size_t size, DWORD flags) {
    // For 0x11223344 no flag gives 11 22 33 44, least significant first gives 44 33 22 11, swapped
    // halves give 33 44 11 22, and both give 22 11 44 33.
    if (size == 4 && (flags & kSwapHalves)) v = SwapHalves(v);
    std::vector<BYTE> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const BYTE b = static_cast<BYTE>(v >> (8 * i));
        bytes[(flags & kLeastSignificantFirst) ? i : size - 1 - i] = b;
    }
    return bytes;
}

// The bytes 01 02 read as 513 with leastFirst and as 258 without. A size of 0 gives 0 and touches
// no byte; sizes above 8 would shift past the 64 bits.
ULONGLONG ReadOrdered(const BYTE* bytes, std::size_t size, bool leastFirst) {
    ULONGLONG v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= static_cast<ULONGLONG>(bytes[leastFirst ? i : size - 1 - i]) << (8 * i);
    return v;
}

// Undoes DeviceBytes with the same flags, so the order is resolved first and the halves are
// exchanged last.
ULONGLONG ReadDevice(const BYTE* bytes, std::size_t size, DWORD flags) {
    ULONGLONG v = ReadOrdered(bytes, size, (flags & kLeastSignificantFirst) != 0);
    if (size == 4 && (flags & kSwapHalves)) v = SwapHalves(v);
    return v;
}

// The time of day of a date in whole seconds, as milliseconds. The fraction of a second is
// dropped, not rounded: 23:59:59.7 stays in its day. The date's fraction is taken to the
// millisecond first, so that a time such as 01:02:03, which a double holds only approximately,
// keeps its last second. Before 1899-12-30 the fraction still counts forward from midnight.
ULONG TimeOfDayMs(DATE date) {
    double whole = 0;
    const double fraction = std::fabs(std::modf(date, &whole));
    // A fraction of 0.75 gives 64800000 ms, which is 18:00:00.
    const long long ms = std::llround(fraction * kMsPerDay);
    // A fraction just below 1 can round up to 86400000 ms. The cap keeps it at second 86399, so
    // the time does not run into the next day.
    const long long seconds = std::min<long long>(ms / 1000, kMsPerDay / 1000 - 1);
    return static_cast<ULONG>(seconds * 1000);
}

// Calendar fields of the 7-byte form; 0 (30 December 1899) when they form no valid date.
double CalendarDate(const BYTE* b) {
    SYSTEMTIME st{};
    // The first two bytes hold the milliseconds within the minute, high byte first: EA 5F is
    // 59999, which gives second 59. The remaining 999 ms are dropped.
    const unsigned ms = (static_cast<unsigned>(b[0]) << 8) | b[1];
    st.wSecond = static_cast<WORD>(ms / 1000);
    // The masks keep the bits of each number and discard the upper bits of its byte.
    st.wMinute = b[2] & 0x3F;
    st.wHour = b[3] & 0x1F;
    st.wDay = b[4] & 0x1F;
    st.wMonth = b[5] & 0x3F;
    const unsigned year = b[6] & 0x7F;
    // Two-digit years pivot at 70: 69 means 2069 and 70 means 1970.
    st.wYear = static_cast<WORD>(year < 70 ? 2000 + year : 1900 + year);
    double date = 0;
    return SystemTimeToVariantTime(&st, &date) ? date : 0.0;
}

HRESULT ReadDate(const BYTE* b, DWORD length, double& date) {
    // Seven bytes are calendar fields. Four bytes are milliseconds since midnight on the epoch
    // day, and six add a count of days after it.
    if (length == 7) {
        date = CalendarDate(b);
        return S_OK;
    }
    if (!XT_CHECK(length == 4 || length == 6, "4 == dwBufLen || 6 == dwBufLen || 7 == dwBufLen")) return E_INVALIDARG;
    const ULONGLONG ms = ReadOrdered(b, 4, false);
    const ULONGLONG days = length == 6 ? ReadOrdered(b + 4, 2, false) : 0;
    // The integer division drops part seconds. The bytes 02 93 2E 00 00 0A are 43200000 ms and 10
    // days, so the result is 30682 + 10 + 0.5 = 30692.5.
    date = kDeviceEpoch + static_cast<double>(days) + static_cast<double>(ms / 1000) / 86400.0;
    return S_OK;
}

// Only printable ASCII, LF and CR come through as themselves.
std::u16string DeviceText(const BYTE* bytes, DWORD length) {
    // Replaced characters become blanks, so the length is kept. Zero bytes are replaced too, which
    // lets the caller use the result as a NUL-terminated string without losing its tail.
    std::string ansi(reinterpret_cast<const char*>(bytes), length);
    for (char& c : ansi) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != 0x0A && u != 0x0D) || u >= 0x80) c = ' ';
    }
    return xt::AnsiToUtf16(ansi);
}

// The assertion line names the buffer length as the log has always shown it.
bool NeedBytes(DWORD have, DWORD need) {
    // The check text is a literal, so each size has a case of its own; the default stands for 8.
    switch (need) {
        case 1: return XT_CHECK(1 <= have, "1 <= dwBufLen");
        case 2: return XT_CHECK(2 <= have, "2 <= dwBufLen");
        case 4: return XT_CHECK(4 <= have, "4 <= dwBufLen");
        default: return XT_CHECK(8 <= have, "8 <= dwBufLen");
    }
}
}  // namespace

// An unsupported type returns S_FALSE and leaves *pbsHex untouched. Since SUCCEEDED accepts
// S_FALSE, callers have to compare with S_OK before they use the text.
HRESULT ConvertValueToHexBstr(VARIANT vValue, BSTR* pbsHex, DWORD dwFlags) {
    XT_TRACE_FUNCTION("ConvertValueToHexBstr()");
    if (!pbsHex) return E_POINTER;
    CComVariant value(vValue);
    std::vector<BYTE> bytes;
    switch (value.vt) {
        case VT_I1:
        case VT_UI1: bytes = {value.bVal}; break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: bytes = DeviceBytes(value.uiVal, 2, dwFlags); break;
        case VT_I4:
        case VT_UI4:
        // The float shares its storage with ulVal, so its bit pattern is written and not a rounded
        // number: 1.0 gives 3F 80 00 00.
        case VT_R4: bytes = DeviceBytes(value.ulVal, 4, dwFlags); break;
        case VT_R8: bytes = DeviceBytes(value.ullVal, 8, dwFlags & kLeastSignificantFirst); break;
        case VT_DATE: {
            SYSTEMTIME st{};
            if (!VariantTimeToSystemTime(value.date, &st)) return E_INVALIDARG;  // no date at all
            // Just the time of day is written. Reading these four bytes back gives that time on
            // the epoch day, not the original date.
            bytes = DeviceBytes(TimeOfDayMs(value.date), 4, dwFlags & kLeastSignificantFirst);
            break;
        }
        case VT_BSTR: {
            // One byte per character, its single-byte (Windows-1252) form; others become "?".
            const std::string ansi = xt::Utf16ToAnsi(std::u16string_view(value.bstrVal ? value.bstrVal : u"",
                                                                         SysStringLen(value.bstrVal)));
            // An empty or null string succeeds with a null BSTR, which stands for an empty text.
            if (ansi.empty()) {
                *pbsHex = nullptr;
                return S_OK;
            }
            bytes.assign(ansi.begin(), ansi.end());
            break;
        }
        case VT_ARRAY | VT_UI1: {
            // A byte array goes out in its stored order; the flags have no effect on it.
            const HRESULT hRes = VariantArrayToHexBstr(&value, pbsHex);
            XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
            return hRes;
        }
        default: return S_FALSE;
    }
    const std::u16string text = xt::fdt::HexText(bytes.data(), bytes.size());
    *pbsHex = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *pbsHex ? S_OK : E_OUTOFMEMORY;
}

HRESULT ConvertHexBstrToValue(BSTR bsHex, VARTYPE vt, VARIANT* pvValue, DWORD dwFlags) {
    XT_TRACE_FUNCTION("ConvertHexBstrToValue()");
    if (!XT_ASSERT(0 != pvValue)) return E_INVALIDARG;
    // SysStringLen returns 0 for null, so a null and an empty string are refused alike.
    const DWORD length = SysStringLen(bsHex);
    if (!XT_ASSERT(0 != length)) return E_INVALIDARG;
    // Byte arrays branch off before the test for an even length; HexBstrToByteArray applies its
    // own rules.
    if (vt == (VT_ARRAY | VT_UI1)) return HexBstrToByteArray(pvValue, bsHex, TRUE);
    // Two digits make one byte, so an odd count cannot be converted.
    if (length % 2 != 0) return E_INVALIDARG;
    std::vector<BYTE> byBuffer(length / 2);
    const int count = BSTRToBytes(bsHex, byBuffer.data(), static_cast<DWORD>(byBuffer.size()));
    if (count < 0) return E_INVALIDARG;
    return ConvertBufferToValue(byBuffer.data(), static_cast<DWORD>(count), vt, pvValue, dwFlags);
}

HRESULT ConvertBufferToValue(const BYTE* pbyBuffer, DWORD dwBufLen, VARTYPE vt, VARIANT* pvValue, DWORD dwFlags) {
    // A null buffer of length 0 is accepted: VT_BSTR then gives an empty text, while the
    // fixed-size types fail their length check.
    if (!pbyBuffer && dwBufLen != 0) return E_POINTER;
    CComVariant value;
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            if (!NeedBytes(dwBufLen, 1)) return E_INVALIDARG;
            value.vt = vt;
            value.bVal = pbyBuffer[0];
            break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: {
            if (!NeedBytes(dwBufLen, 2)) return E_INVALIDARG;
            const USHORT raw = static_cast<USHORT>(ReadDevice(pbyBuffer, 2, dwFlags));
            value.vt = vt;
            // Any nonzero pattern becomes VARIANT_TRUE, so 00 01 reads as true.
            value.uiVal = vt == VT_BOOL ? static_cast<USHORT>(raw != 0 ? VARIANT_TRUE : VARIANT_FALSE) : raw;
            break;
        }
        case VT_I4:
        case VT_R4:
            // The length is a minimum; bytes after the fourth are ignored.
            if (!NeedBytes(dwBufLen, 4)) return E_INVALIDARG;
            value.vt = vt;
            value.ulVal = static_cast<ULONG>(ReadDevice(pbyBuffer, 4, dwFlags));
            break;
        case VT_R8:
            if (!NeedBytes(dwBufLen, 8)) return E_INVALIDARG;
            value.vt = VT_R8;
            value.ullVal = ReadDevice(pbyBuffer, 8, dwFlags & kLeastSignificantFirst);
            break;
        case VT_UI4: {
            // Unlike the other numbers, this type accepts short fields: 01 02 03 reads as 66051.
            // Least significant first uses at most the first four bytes of a longer buffer, while
            // the other order refuses an empty buffer or more than four bytes.
            ULONGLONG v = 0;
            if (dwFlags & kLeastSignificantFirst) {
                v = ReadOrdered(pbyBuffer, dwBufLen < 4 ? dwBufLen : 4, true);
            } else {
                if (dwBufLen < 1 || dwBufLen > 4) {
                    XT_ASSERT(false);
                    return E_INVALIDARG;
                }
                v = ReadOrdered(pbyBuffer, dwBufLen, false);
            }
            // Applied to short fields as well, so the two bytes 01 02 give 0x01020000.
            if (dwFlags & kSwapHalves) v = SwapHalves(v);
            value.vt = VT_UI4;
            value.ulVal = static_cast<ULONG>(v);
            break;
        }
        case VT_DATE: {
            double date = 0;
            if (const HRESULT hr = ReadDate(pbyBuffer, dwBufLen, date); FAILED(hr)) return hr;
            value = CComVariant(date, VT_DATE);
            break;
        }
        case VT_BSTR: value = CComVariant(DeviceText(pbyBuffer, dwBufLen).c_str()); break;
        default: return E_UNEXPECTED;
    }
    // The output is looked at only once the value is built: a short buffer or an unknown type
    // reports its own failure first.
    if (!pvValue) return E_POINTER;
    // Frees the old value, so *pvValue must be an initialised VARIANT. Failures before this point
    // leave it unchanged.
    if (const HRESULT hr = VariantClear(pvValue); FAILED(hr)) return hr;
    return value.Detach(pvValue);
}

// Bit positions count from the most significant bit of byte 0, so position 10 is the third bit of
// byte 1. Bits of the destination outside the field keep their values.
HRESULT CopyBits(BYTE* pbyDest, DWORD dwDestByteLength, DWORD dwDestBitPos, DWORD dwCopyBitLength,
                 const BYTE* pbySrc, DWORD dwSrcByteLength, DWORD dwSrcBitPos) {
    if (!XT_ASSERT(0 != pbyDest)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbySrc)) return E_INVALIDARG;
    // Positions in 64 bits: a field near the 32-bit limit cannot wrap past the check.
    const ULONGLONG destEnd = static_cast<ULONGLONG>(dwDestBitPos) + dwCopyBitLength;
    // The whole requested field has to fit the destination, even when the source will supply fewer
    // bits.
    if (!XT_CHECK(destEnd <= static_cast<ULONGLONG>(dwDestByteLength) * 8,
                  "(dwDestBitPos + dwCopyBitLength) <= (dwDestByteLength * 8)"))
        return E_INVALIDARG;
    const ULONGLONG srcBits = static_cast<ULONGLONG>(dwSrcByteLength) * 8;
    const ULONGLONG available = dwSrcBitPos < srcBits ? srcBits - dwSrcBitPos : 0;
    // A short source is no error: two bytes read from position 12 with length 8 supply 4 bits, and
    // the other 4 destination bits stay as they were.
    const ULONGLONG bits = dwCopyBitLength < available ? dwCopyBitLength : available;
    // Whole bytes on both sides are moved in one step, and memmove permits the two ranges to
    // overlap.
    if (dwDestBitPos % 8 == 0 && dwSrcBitPos % 8 == 0 && bits % 8 == 0) {
        if (bits != 0) std::memmove(pbyDest + dwDestBitPos / 8, pbySrc + dwSrcBitPos / 8, bits / 8);
        return S_OK;
    }
    for (ULONGLONG i = 0; i < bits; ++i) {
        const ULONGLONG s = dwSrcBitPos + i, d = dwDestBitPos + i;
        // For d = 10 the byte is 1 and the mask is 0x80 >> 2 = 0x20.
        const BYTE mask = static_cast<BYTE>(0x80 >> (d % 8));
        if (pbySrc[s / 8] & (0x80 >> (s % 8))) pbyDest[d / 8] |= mask;
        else pbyDest[d / 8] &= static_cast<BYTE>(~mask);
    }
    return S_OK;
}
