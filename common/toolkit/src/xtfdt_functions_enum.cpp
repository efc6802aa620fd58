/*
 * Looks up entries of an enumeration held in a VARIANT as a one-dimensional BSTR array, where an
 * element carries a number and a text, as in "3;Open". GetEnumEntry turns a zero-based position
 * into an array index, copies that element and lets ParseEntry split it. The lookups by text and
 * by value both run FindEntry, which fetches the count once and then reads entry after entry until
 * a lambda accepts one. The array stays the property of the VARIANT; a text handed out is a new
 * BSTR that the caller frees.
 */
#include <string>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_functions_hex.h"

using xt::fdt::kSucceededText;

namespace {
// The checks shared by the count and the entry reader: the definition's one-dimensional array.
HRESULT EnumArray(const VARIANT& vEnumDef, SAFEARRAY*& psa) {
    // The type has to match exactly, so an array passed by reference is refused too. psa is merely
    // borrowed from the VARIANT and must not be destroyed.
    if (!XT_ASSERT(((&vEnumDef)->vt) == (VT_ARRAY | VT_BSTR))) return E_INVALIDARG;
    psa = vEnumDef.parray;
    if (!XT_ASSERT(psa != 0)) return E_UNEXPECTED;
    if (!XT_ASSERT(psa->cDims == 1)) return E_INVALIDARG;
    return S_OK;
}

// Reads "value;text". Digits are accumulated unsigned so that long values wrap instead of
// overflowing; the result is the 32-bit value those digits leave.
void ParseEntry(std::u16string_view entry, LONG& value, std::u16string_view& text) {
    std::size_t pos = 0;
    unsigned base = 10;
    while (pos < entry.size() && entry[pos] != u';' && entry[pos] != u'x' && entry[pos] != u'X') ++pos;
    value = 0;
    text = {};
    // "12" without a semicolon ends here with value 0 and an empty text, while "0x10" goes on and
    // yields 16 with an empty text.
    if (pos == entry.size()) return;  // neither a value nor a text
    std::size_t digitsFrom = 0;
    // An x ahead of the first semicolon selects base 16: "0x1F;Run" stops at position 1, reads the
    // digits "1F" and gives 31 and "Run".
    if (entry[pos] != u';') {
        base = 16;
        digitsFrom = pos + 1;
    }
    const std::size_t semicolon = entry.find(u';', digitsFrom);
    const std::size_t digitsTo = semicolon == std::u16string_view::npos ? entry.size() : semicolon;
    ULONG magnitude = 0;
    bool negative = false;
    for (std::size_t i = digitsFrom; i < digitsTo; ++i) {
        const OLECHAR c = entry[i];
        if (c == u'-') {
            negative = !negative;
            continue;
        }
        const int digit = xt::fdt::HexDigitValue(c);
        // In base 10 the letters A to F have digit values of 10 and more and are skipped, so
        // "1A2;On" gives 12.
        if (digit < 0 || static_cast<unsigned>(digit) >= base) continue;  // other characters are skipped
        magnitude = magnitude * base + static_cast<ULONG>(digit);
    }
    value = static_cast<LONG>(negative ? 0u - magnitude : magnitude);
    // The first semicolon alone divides the entry: "3;a;b" has the text "a;b". The view points
    // into entry, which must outlive it.
    if (semicolon != std::u16string_view::npos) text = entry.substr(semicolon + 1);
}
// Walks the entries from position 0 until `found` accepts one; false when none does or an entry
// cannot be read.
template <class Found>
bool FindEntry(const VARIANT& vEnumDef, Found found) {
    DWORD count = 0;
    HRESULT hRes = GetEnumerationCount(vEnumDef, &count);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return false;
    for (DWORD pos = 0; pos < count; ++pos) {
        LONG value = 0;
        // A fresh CComBSTR for each round, because GetEnumEntry overwrites the pointer without
        // freeing what it held.
        CComBSTR text;
        hRes = GetEnumEntry(vEnumDef, pos, &value, &text.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return false;
        // The first accepted entry wins when a value or text occurs twice.
        if (found(pos, value, text)) return true;
    }
    return false;
}
}  // namespace

HRESULT GetEnumerationCount(VARIANT vEnumDef, DWORD* pdwCount) {
    XT_TRACE_FUNCTION("GetEnumerationCount()");
    if (!pdwCount) return E_POINTER;
    *pdwCount = 0;
    SAFEARRAY* psa = nullptr;
    if (const HRESULT hr = EnumArray(vEnumDef, psa); FAILED(hr)) return hr;
    *pdwCount = psa->rgsabound[0].cElements;
    return S_OK;
}

HRESULT GetEnumEntry(VARIANT vEnumDef, DWORD dwPos, LONG* plValue, BSTR* pbsText) {
    XT_TRACE_FUNCTION("GetEnumEntry()");
    if (!plValue || !pbsText) return E_POINTER;
    SAFEARRAY* psa = nullptr;
    if (const HRESULT hr = EnumArray(vEnumDef, psa); FAILED(hr)) return hr;
    const ULONG count = psa->rgsabound[0].cElements;
    // Positions count from the first element; compared in 64 bits so no bound can wrap.
    if (!XT_CHECK(static_cast<ULONGLONG>(dwPos) < count, "dwPos < (count+lBound)")) return E_UNEXPECTED;
    // Adds the array's own lower bound: with a bound of 1, position 0 reads element 1.
    LONG index = psa->rgsabound[0].lLbound + static_cast<LONG>(dwPos);
    CComBSTR entry;
    if (const HRESULT hr = SafeArrayGetElement(psa, &index, &entry.m_str); FAILED(hr)) return hr;
    std::u16string_view text;
    // From here on *plValue is written, even if the allocation of the text fails below.
    ParseEntry(entry.View(), *plValue, text);
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!result) return E_OUTOFMEMORY;
    *pbsText = result;
    return S_OK;
}

bool GetEnumEntryByString(VARIANT vEnumDef, BSTR bsText, DWORD* pdwPos, LONG* plValue) {
    XT_TRACE_FUNCTION("GetEnumEntryByString()");
    // A null bsText has length 0 and is searched as an empty text; the comparison is exact,
    // including case.
    const std::u16string_view wanted(bsText ? bsText : u"", SysStringLen(bsText));
    return FindEntry(vEnumDef, [&](DWORD pos, LONG value, CComBSTR& text) {
        if (text.View() != wanted) return false;
        if (pdwPos) *pdwPos = pos;
        if (plValue) *plValue = value;
        return true;
    });
}

bool GetEnumEntryByValue(VARIANT vEnumDef, LONG lValue, DWORD* pdwPos, BSTR* pbsText) {
    XT_TRACE_FUNCTION("GetEnumEntryByValue()");
    return FindEntry(vEnumDef, [&](DWORD pos, LONG value, CComBSTR& text) {
        if (value != lValue) return false;
        if (pdwPos) *pdwPos = pos;
        // Detach passes the BSTR to the caller; without it the CComBSTR would free the text on
        // leaving the round.
        if (pbsText) *pbsText = text.Detach();
        return true;
    });
}

