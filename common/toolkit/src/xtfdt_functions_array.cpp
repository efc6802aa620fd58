/*
 * Packs values into one-dimensional SAFEARRAYs inside VARIANTs and takes them out again. Building
 * functions fill a bare array first and attach it to the VARIANT when it is complete, so a failure
 * can destroy it without leaving a half-built result. An empty VARIANT stands for an array without
 * elements, both when building and when asking for bounds. Elements are copied on the way in and
 * out, so the caller keeps its inputs and must clear what it receives.
 */
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_array.h"

using xt::fdt::kSucceededText;

VARIANT MakeBstrArray(const char* strings[]) {
    XT_TRACE_FUNCTION("MakeBstrArray()");
    VARIANT result;
    VariantInit(&result);
    // The list ends at a null pointer or an empty string, so {"a", "b", ""} gives two elements. An
    // empty list returns VT_EMPTY, the same as a failure.
    if (!strings || !strings[0] || !*strings[0]) return result;
    ULONG count = 0;
    while (strings[count] && *strings[count]) ++count;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, count);
    if (!psa) return result;
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        CComBSTR text(strings[i]);
        // SafeArrayPutElement stores a copy of the string, so text may free its own at the end of
        // each pass.
        if (!text || FAILED(SafeArrayPutElement(psa, &i, text.m_str))) {
            SafeArrayDestroy(psa);
            return result;
        }
    }
    result.vt = VT_ARRAY | VT_BSTR;
    result.parray = psa;
    return result;
}

HRESULT MakeEnumTexts(const std::vector<CComBSTR>& texts, VARIANT* pvTexts) {
    if (!pvTexts) return E_POINTER;
    // This overwrites without freeing, so the caller must pass a VARIANT that owns nothing.
    VariantInit(pvTexts);
    if (texts.empty()) return S_OK;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    if (!psa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
        const HRESULT hRes = SafeArrayPutElement(psa, &i, texts[static_cast<std::size_t>(i)].m_str);
        if (FAILED(hRes)) {
            // Also frees the strings stored so far; *pvTexts remains VT_EMPTY.
            SafeArrayDestroy(psa);
            return hRes;
        }
    }
    pvTexts->vt = VT_ARRAY | VT_BSTR;
    pvTexts->parray = psa;
    return S_OK;
}

HRESULT StringsFromVariant(VARIANT vArray, BSTR* pbsFirst, BSTR* pbsSecond) {
    if (!XT_ASSERT(0 != pbsFirst)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbsSecond)) return E_INVALIDARG;
    if (!XT_ASSERT((VT_VARIANT | VT_ARRAY) == ((&vArray)->vt))) return E_INVALIDARG;
    SAFEARRAY* psa = vArray.parray;
    if (!XT_ASSERT(0 != psa)) return E_INVALIDARG;
    // Elements are addressed by one index: an array of more dimensions is refused.
    if (!XT_ASSERT(1 == psa->cDims)) return E_INVALIDARG;
    BSTR* targets[2] = {pbsFirst, pbsSecond};
    // The indexes are fixed at 0 and 1, so the array has to start at 0 and hold at least two
    // strings; further elements are ignored. If the second element fails, *pbsFirst is already set
    // and belongs to the caller.
    for (LONG i = 0; i < 2; ++i) {
        CComVariant vTemp;
        const HRESULT hRes = SafeArrayGetElement(psa, &i, &vTemp);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        if (!XT_ASSERT(VT_BSTR == ((&vTemp)->vt))) return E_INVALIDARG;
        *targets[i] = vTemp.bstrVal;
        vTemp.vt = VT_EMPTY;  // the caller owns the text now
    }
    return S_OK;
}

// Appends a copy of item. VT_EMPTY starts a new array with one element; anything else has to be a
// one-dimensional array of VARIANTs.
HRESULT AddVariantToSafeArray(VARIANT item, VARIANT* pvArray) {
    if (!pvArray) return E_POINTER;
    HRESULT hRes = S_OK;
    LONG index = 0;
    if (pvArray->vt == VT_EMPTY) {
        SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        if (!XT_ASSERT(0 != psa)) return E_OUTOFMEMORY;
        pvArray->vt = VT_ARRAY | VT_VARIANT;
        pvArray->parray = psa;
    } else {
        if (pvArray->vt != (VT_ARRAY | VT_VARIANT) || !pvArray->parray || pvArray->parray->cDims != 1)
            return E_INVALIDARG;
        SAFEARRAYBOUND bound = pvArray->parray->rgsabound[0];
        ++bound.cElements;  // the lower bound stays
        hRes = SafeArrayRedim(pvArray->parray, &bound);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        // The new last index counts from the lower bound: three elements grown to four give index
        // 3 with lower bound 0, and index 4 with lower bound 1.
        index = static_cast<LONG>(bound.cElements - 1) + bound.lLbound;
    }
    hRes = SafeArrayPutElement(pvArray->parray, &index, &item);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) {
        // This drops the whole array with its earlier elements and leaves VT_EMPTY. A failed redim
        // above returns without clearing.
        VariantClear(pvArray);
        return hRes;
    }
    return S_OK;
}

// Valid indexes run from *plLBound to *plLBound + *pdwCount - 1. The element type does not matter,
// and the bounds read are those of a single dimension.
HRESULT GetVariantArrayBounds(DWORD* pdwCount, LONG* plLBound, VARIANT vArray) {
    if (!pdwCount || !plLBound) return E_POINTER;
    if (vArray.vt == VT_EMPTY) {
        *pdwCount = 0;
        *plLBound = 0;
        return S_OK;
    }
    SAFEARRAY* psa = (vArray.vt & VT_ARRAY) ? vArray.parray : nullptr;
    if (!XT_ASSERT(0 != psa)) return E_INVALIDARG;
    *pdwCount = psa->rgsabound[0].cElements;
    *plLBound = psa->rgsabound[0].lLbound;
    return S_OK;
}

// lIndex is the real array index, not an offset from the lower bound, so loops should start at the
// bound that GetVariantArrayBounds reports. The caller clears the copy in *pvOut.
HRESULT GetVariantFromSafeArray(VARIANT* pvOut, LONG lIndex, VARIANT vArray) {
    if (!pvOut) return E_POINTER;
    VariantInit(pvOut);
    SAFEARRAY* psa = vArray.vt == (VT_ARRAY | VT_VARIANT) ? vArray.parray : nullptr;
    if (!XT_ASSERT(0 != psa)) return E_INVALIDARG;
    if (!XT_ASSERT(1 == psa->cDims)) return E_INVALIDARG;  // one index addresses one dimension only
    const HRESULT hRes = SafeArrayGetElement(psa, &lIndex, pvOut);
    XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    return hRes;
}

HRESULT DwordToVariantArray(DWORD dwValue, VARIANT* pvArray) {
    if (!XT_ASSERT(0 != pvArray)) return E_INVALIDARG;
    // Frees the old content, so *pvArray must be an initialised VARIANT. On a later failure it is
    // left empty.
    VariantClear(pvArray);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    if (!XT_ASSERT(0 != psa)) return E_POINTER;
    CComVariant value(dwValue);
    LONG index = 0;
    const HRESULT hRes = SafeArrayPutElement(psa, &index, &value);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) {
        SafeArrayDestroy(psa);
        return hRes;
    }
    pvArray->vt = VT_ARRAY | VT_VARIANT;
    pvArray->parray = psa;
    return S_OK;
}
