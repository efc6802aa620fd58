/*
 * Fills, moves and compares VARIANT values so that each resource has one owner. The constructors
 * copy strings and arrays and take a reference on interfaces, which leaves the argument with the
 * caller. Attach and Detach move the raw contents instead and empty the side they came from.
 * Equality needs the same type on both sides and converts nothing.
 */
#include "platform/ccomvariant.h"

#include <cstring>

#include "platform/safearray.h"

CComVariant::CComVariant(int v, VARTYPE t) : CComVariant() {
    // Types other than the two named fall back to VT_I4. The members for all three share the same
    // four bytes, so writing lVal serves each.
    Set(t == VT_INT || t == VT_ERROR ? t : VARTYPE{VT_I4}).lVal = v;
}

CComVariant::CComVariant(unsigned int v, VARTYPE t) : CComVariant() { Set(t == VT_UINT ? VT_UINT : VT_UI4).ulVal = v; }

CComVariant::CComVariant(double v, VARTYPE t) : CComVariant() { Set(t == VT_DATE ? VT_DATE : VT_R8).dblVal = v; }

CComVariant::CComVariant(LPCOLESTR text) : CComVariant() {
    Set(VT_BSTR).bstrVal = ::SysAllocString(text);
}

CComVariant::CComVariant(const CComBSTR& text) : CComVariant() { Set(VT_BSTR).bstrVal = text.Copy(); }

CComVariant::CComVariant(LPCSTR ansi) : CComVariant() { Set(VT_BSTR).bstrVal = CComBSTR(ansi).Detach(); }

CComVariant::CComVariant(IUnknown* unk) : CComVariant() {
    Set(VT_UNKNOWN).punkVal = unk;
    if (unk) unk->AddRef();
}

CComVariant::CComVariant(IDispatch* disp) : CComVariant() {
    Set(VT_DISPATCH).pdispVal = disp;
    if (disp) disp->AddRef();
}

CComVariant::CComVariant(const SAFEARRAY* array) : CComVariant() {
    VARTYPE elem = VT_EMPTY;
    // The SAFEARRAY functions take a non-const pointer, but the source is only read here.
    auto* source = const_cast<SAFEARRAY*>(array);
    SAFEARRAY* copy = nullptr;
    if (SUCCEEDED(::SafeArrayGetVartype(source, &elem)) && SUCCEEDED(::SafeArrayCopy(source, &copy)) && copy) {
        // The type is set only once a copy exists. A failure is kept as a VT_ERROR value, since a
        // constructor has no result to return.
        parray = copy;
        vt = static_cast<VARTYPE>(VT_ARRAY | elem);
    } else {
        Set(VT_ERROR).scode = E_INVALIDARG;
    }
}

HRESULT CComVariant::Attach(VARIANT* src) {
    if (!src) return E_INVALIDARG;
    if (src == this) return S_OK;
    // The old value is released before it is overwritten. Afterwards the source is reset with
    // VariantInit and not VariantClear, which would free what now belongs to this object.
    if (const HRESULT hr = Clear(); FAILED(hr)) return hr;
    std::memcpy(static_cast<void*>(static_cast<VARIANT*>(this)), src, sizeof(VARIANT));
    ::VariantInit(src);
    return S_OK;
}

HRESULT CComVariant::Detach(VARIANT* dest) {
    if (!dest) return E_POINTER;
    if (dest == this) return S_OK;
    if (const HRESULT hr = ::VariantClear(dest); FAILED(hr)) return hr;
    std::memcpy(static_cast<void*>(dest), static_cast<VARIANT*>(this), sizeof(VARIANT));
    ::VariantInit(this);
    return S_OK;
}

HRESULT CComVariant::CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    *out = xt::CopyBstr(bstrVal);
    return (*out || !bstrVal) ? S_OK : E_OUTOFMEMORY;
}

bool CComVariant::operator==(const VARIANT& other) const {
    if (vt != other.vt) return false;
    switch (vt) {
        case VT_EMPTY: case VT_NULL: return true;
        case VT_BSTR: return ::VarBstrCmp(bstrVal, other.bstrVal, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
        // A DECIMAL fills the whole VARIANT and its first two bytes are the type, so the
        // comparison starts at scale and covers the other 14. Equal numbers with different scales,
        // such as 1.0 and 1.00, are therefore unequal.
        case VT_DECIMAL: return std::memcmp(&decVal.scale, &other.decVal.scale, sizeof(DECIMAL) - sizeof(USHORT)) == 0;
        default: {
            // Arrays and by-reference values are compared by pointer and not by content. For the
            // rest only the type's own bytes count, because the remainder of the union may hold
            // leftovers.
            const ULONG size = (vt & (VT_ARRAY | VT_BYREF)) ? sizeof(void*) : xt::ValueSize(vt);
            return std::memcmp(&llVal, &other.llVal, size) == 0;
        }
    }
}
