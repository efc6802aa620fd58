// Number texts under the system locale's decimal separator.
#include "variant_locale.h"

#include "platform/codepage.h"
#include "platform/variant_convert.h"

namespace {
// Wraps VariantChangeType so that number texts use a given decimal separator instead of a point.
// ChangeTypeWithSeparator copies the source, then picks a path by the two types: text to number
// goes through FromText, number to text through ToText, and the rest straight to
// VariantChangeType. Dates and Booleans do not count as numbers here, so they take the direct
// path.
bool IsNumberType(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
        case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
            return true;
        default: return false;
    }
}

// Replaces the first `from` by `to`; false when `from` is not there.
bool ReplaceFirst(std::u16string& text, const std::u16string& from, const std::u16string& to) {
    const auto at = text.find(from);
    if (at == std::u16string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

HRESULT FromText(VARIANTARG* dest, const VARIANT& source, USHORT flags, VARTYPE vt, const std::u16string& separator) {
    std::u16string text = source.bstrVal ? std::u16string(source.bstrVal, SysStringLen(source.bstrVal)) : std::u16string();
    // Under another separator a point is no decimal point.
    if (text.find(u'.') != std::u16string::npos) return DISP_E_TYPEMISMATCH;
    // With a comma as separator, 1,5 becomes 1.5. A second separator stays in the text: 1,5,2
    // becomes 1.5,2.
    ReplaceFirst(text, separator, u".");
    VARIANT plain;
    VariantInit(&plain);
    plain.vt = VT_BSTR;
    plain.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!plain.bstrVal) return E_OUTOFMEMORY;
    const HRESULT hr = VariantChangeType(dest, &plain, flags, vt);
    VariantClear(&plain);
    return hr;
}

HRESULT ToText(VARIANTARG* dest, const VARIANT& source, USHORT flags, const std::u16string& separator) {
    VARIANT text;
    VariantInit(&text);
    if (const HRESULT hr = VariantChangeType(&text, &source, flags, VT_BSTR); FAILED(hr)) return hr;
    // Copy the characters before VariantClear frees the BSTR they live in.
    std::u16string shown(text.bstrVal, SysStringLen(text.bstrVal));
    VariantClear(&text);
    // A text without a point, such as 12, stays as it is, so the result of the call does not
    // matter.
    ReplaceFirst(shown, u".", separator);
    BSTR result = SysAllocStringLen(shown.data(), static_cast<UINT>(shown.size()));
    if (!result) return E_OUTOFMEMORY;
    // dest is cleared only once the new string exists, so a failed conversion or allocation leaves
    // its old value in place. Until dest takes the string, this function must free it.
    if (const HRESULT cleared = VariantClear(dest); FAILED(cleared)) {
        SysFreeString(result);
        return cleared;
    }
    dest->vt = VT_BSTR;
    dest->bstrVal = result;
    return S_OK;
}
}  // namespace

namespace xt::detail {
HRESULT ChangeTypeWithSeparator(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt,
                                const std::string& separator) {
    VARIANT source;
    VariantInit(&source);
    // Works on an own copy with any reference resolved, so the type tests below see the plain type
    // and dest may be the same VARIANT as src.
    if (const HRESULT hr = VariantCopyInd(&source, src); FAILED(hr)) return hr;
    const std::u16string wide = AnsiToUtf16(separator);
    HRESULT hr;
    if (source.vt == VT_BSTR && IsNumberType(vt)) hr = FromText(dest, source, flags, vt, wide);
    else if (vt == VT_BSTR && IsNumberType(source.vt)) hr = ToText(dest, source, flags, wide);
    else hr = VariantChangeType(dest, &source, flags, vt);
    VariantClear(&source);
    return hr;
}
}  // namespace xt::detail
