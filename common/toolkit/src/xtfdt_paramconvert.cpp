#include "xtfdt_paramconvert.h"

// PENDING: the toolkit's value conversions; only a value already of the asked type passes.
namespace xt::param {
HRESULT ConvertToType(VARIANT* value, VARTYPE vt) {
    if (!value) return E_INVALIDARG;
    return value->vt == vt ? S_OK : E_NOTIMPL;
}

HRESULT ChangeType(VARIANT* dest, const VARIANT* src, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if (src->vt != vt) return E_NOTIMPL;
    return dest == src ? S_OK : ::VariantCopy(dest, src);
}

HRESULT HexTextToBytes(BSTR, VARIANT*) { return E_NOTIMPL; }

CComVariant MakeTextArray(const LPCSTR*) { return CComVariant(); }
}  // namespace xt::param
