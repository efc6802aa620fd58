#include "platform/variant.h"

#include <cstring>

#include "platform/safearray.h"

namespace xt {
bool IsVariantType(VARTYPE vt) {
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
    const bool plain = (base <= VT_DECIMAL) || (base >= VT_I1 && base <= VT_UINT);
    if (!plain) return false;
    // Flags need a real value type; a VARIANT array is fine, a nested VARIANT only by reference.
    if ((vt & (VT_ARRAY | VT_BYREF)) && (base == VT_EMPTY || base == VT_NULL)) return false;
    if (base == VT_VARIANT && !(vt & (VT_ARRAY | VT_BYREF))) return false;
    return true;
}

ULONG ValueSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
        case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
        case VT_DECIMAL: return sizeof(DECIMAL);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}
}  // namespace xt

namespace {

// Copies the value `src` owns (not by reference) into `dest`, which holds nothing.
HRESULT CopyOwned(VARIANT* dest, const VARIANT* src) {
    if (!xt::IsVariantType(src->vt)) return DISP_E_BADVARTYPE;
    std::memcpy(static_cast<void*>(dest), src, sizeof(VARIANT));
    if (src->vt & VT_BYREF) return S_OK;
    if (src->vt & VT_ARRAY) {
        const HRESULT hr = SafeArrayCopy(src->parray, &dest->parray);
        if (FAILED(hr)) VariantInit(dest);
        return hr;
    }
    switch (src->vt) {
        case VT_BSTR:
            dest->bstrVal = xt::CopyBstr(src->bstrVal);
            if (src->bstrVal && !dest->bstrVal) {
                VariantInit(dest);
                return E_OUTOFMEMORY;
            }
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (dest->punkVal) dest->punkVal->AddRef();
            break;
        default: break;
    }
    return S_OK;
}
}  // namespace

void VariantInit(VARIANTARG* v) { std::memset(static_cast<void*>(v), 0, sizeof(VARIANT)); }

HRESULT VariantClear(VARIANTARG* v) {
    if (!v) return E_INVALIDARG;
    if (!xt::IsVariantType(v->vt)) return DISP_E_BADVARTYPE;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (const HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    if (!xt::IsVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if (const HRESULT hr = VariantClear(dest); FAILED(hr)) return hr;
    return CopyOwned(dest, src);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    if (!xt::IsVariantType(src->vt) || !src->byref) return DISP_E_BADVARTYPE;
    // Build the value the reference points to as an owned VARIANT, then copy it deep.
    VARIANT view;
    VariantInit(&view);
    const VARTYPE base = src->vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        if (src->pvarVal->vt & VT_BYREF) return E_INVALIDARG;  // one level of reference only
        std::memcpy(static_cast<void*>(&view), src->pvarVal, sizeof(VARIANT));
    } else if (base == VT_DECIMAL) {
        view.decVal = *src->pdecVal;
    } else {
        // A reference to an array points at a SAFEARRAY*; to anything else, at a value of that type.
        const std::size_t size = (base & VT_ARRAY) ? sizeof(SAFEARRAY*) : xt::ValueSize(base);
        std::memcpy(&view.llVal, src->byref, size);
    }
    view.vt = base == VT_VARIANT ? view.vt : base;
    VARIANT copy;
    VariantInit(&copy);
    if (const HRESULT hr = CopyOwned(&copy, &view); FAILED(hr)) return hr;
    if (dest == src) {  // the reference may point nowhere we own: just replace it
        std::memcpy(static_cast<void*>(dest), &copy, sizeof(VARIANT));
        return S_OK;
    }
    if (const HRESULT hr = VariantClear(dest); FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    std::memcpy(static_cast<void*>(dest), &copy, sizeof(VARIANT));
    return S_OK;
}
