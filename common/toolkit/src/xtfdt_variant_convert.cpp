// ConvertVariantType and its helpers, IsVariantEqual and ConvertValueToString.
#include <cstring>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "platform/memory_stream.h"
#include "platform/safearray.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_serialization.h"
#include "xtfdt_variant.h"

using xt::fdt::kSucceededText;

namespace {
// The thirteen scalar types that convert into each other.
bool IsMatrixType(VARTYPE vt) {
    // VT_I8, VT_UI8, VT_INT and VT_UINT are not in the set, so ConvertBetweenVarTypes turns them
    // down except in the cases it handles before this test.
    switch (vt) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_BOOL:
        case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: return true;
        default: return false;
    }
}

// The types whose zero an empty text becomes.
bool IsZeroable(VARTYPE vt) {
    // A different set from IsMatrixType: the 64-bit and VT_INT types are in, VT_DECIMAL and
    // VT_BSTR are out. An empty text wanted as VT_DECIMAL therefore goes on to the platform's
    // conversion.
    switch (vt) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BOOL: case VT_I1:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: return true;
        default: return false;
    }
}

// Bytes a raw value of this type takes where ConvertBetweenVarTypes reads or writes it.
std::size_t RawSize(VARTYPE vt) {
    // For texts and interfaces the raw value is the pointer itself, so copying these bytes
    // duplicates no text and adds no reference.
    switch (vt) {
        case VT_BSTR: return sizeof(BSTR);
        case VT_DISPATCH: case VT_UNKNOWN: return sizeof(IUnknown*);
        case VT_DECIMAL: return sizeof(DECIMAL);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return GetVarTypeByteSize(vt);
    }
}

void* Payload(VARIANT& v, VARTYPE vt) {
    // A DECIMAL overlays the whole VARIANT, including the place of vt, so writing one destroys the
    // type tag. Code that fills a payload has to set vt afterwards. The other scalar members share
    // one address, for which llVal stands.
    if (vt == VT_DECIMAL) return &v.decVal;
    if (vt == VT_VARIANT) return &v;
    return &v.llVal;
}

// A VARIANT that views (does not own) a raw value.
VARIANT View(const void* raw, VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    std::memcpy(Payload(v, vt), raw, RawSize(vt));
    // Set after the copy, which for a DECIMAL has just run over vt. The result must not be
    // cleared: its text or interface still belongs to the raw value.
    v.vt = vt;
    return v;
}

// SysStringLen gives 0 for a null BSTR, so null and "" are both empty here.
bool IsEmptyText(const VARIANT& v) { return v.vt == VT_BSTR && SysStringLen(v.bstrVal) == 0; }

HRESULT EmptyArray(VARTYPE element, VARIANT* dest) {
    // Created before dest is cleared, so running out of memory leaves dest as it was. The array
    // has one dimension, lower bound 0 and no elements.
    SAFEARRAY* psa = SafeArrayCreateVector(element, 0, 0);
    if (!psa) return E_OUTOFMEMORY;
    if (const HRESULT hr = VariantClear(dest); FAILED(hr)) {
        SafeArrayDestroy(psa);
        return hr;
    }
    dest->vt = VT_ARRAY | element;
    dest->parray = psa;
    return S_OK;
}

// A scalar of type `to` made from the raw value `raw` of type `from`, as a VARIANT it owns.
HRESULT ConvertScalar(const void* raw, VARTYPE from, VARTYPE to, LCID lcid, ULONG flags, CComVariant& out) {
    out.Clear();
    const HRESULT hr = ConvertBetweenVarTypes(raw, Payload(out, to), from, to, lcid, flags);
    if (FAILED(hr)) {
        // Reset and not cleared: after a failure the payload holds nothing that out owns, and
        // clearing could free something that is not its own.
        VariantInit(&out);
        return hr;
    }
    // For VT_VARIANT the payload was the whole of out, and its vt already names the type inside;
    // overwriting it would lose that. For the other types ConvertBetweenVarTypes wrote only the
    // raw value, so the tag is added here.
    if (to != VT_VARIANT) out.vt = to;
    return hr;
}

// Array fallback of ConvertVariantType: the value as an array of `element`.
HRESULT ToArray(VARIANT* dest, VARIANT* source, VARTYPE element, LCID lcid, USHORT flags) {
    // Source and dest may be the same VARIANT, so each branch finishes its array before dest is
    // cleared. An empty or null value becomes an array with no elements, not one holding a zero.
    if (source->vt == VT_EMPTY || source->vt == VT_NULL) return EmptyArray(element, dest);
    if (source->vt & VT_ARRAY) {
        SAFEARRAY* converted = nullptr;
        const HRESULT hr =
            ConvertSafeArray(source->parray, &converted, source->vt & VT_TYPEMASK, element, lcid, flags);
        if (FAILED(hr)) return hr;
        VariantClear(dest);  // the source first when it is the destination
        dest->vt = VT_ARRAY | element;
        dest->parray = converted;
        return S_OK;
    }
    if (!IsMatrixType(source->vt) && source->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    CComVariant value;
    if (const HRESULT hr = ConvertScalar(Payload(*source, source->vt), source->vt, element, lcid, flags, value);
        FAILED(hr))
        return hr;
    // A scalar becomes an array of one element at index 0.
    SAFEARRAY* psa = SafeArrayCreateVector(element, 0, 1);
    if (!psa) return E_OUTOFMEMORY;
    LONG index = 0;
    // SafeArrayPutElement wants the BSTR or interface pointer itself for these types, but the
    // address of the value for the others. punkVal reads the same union slot as bstrVal, so it
    // serves for both kinds of pointer. The array stores its own copy, and value still frees what
    // it holds.
    void* put = element == VT_BSTR || element == VT_DISPATCH || element == VT_UNKNOWN
                    ? static_cast<void*>(value.punkVal)
                    : Payload(value, element);
    if (const HRESULT hr = SafeArrayPutElement(psa, &index, put); FAILED(hr)) {
        SafeArrayDestroy(psa);
        return hr;
    }
    VariantClear(dest);
    dest->vt = VT_ARRAY | element;
    dest->parray = psa;
    return S_OK;
}

// Scalar fallback of ConvertVariantType: the array's first element as a vt.
HRESULT FromArray(VARIANT* dest, VARIANT* source, VARTYPE vt, LCID lcid, USHORT flags) {
    SAFEARRAY* psa = source->parray;
    if (!psa) return E_POINTER;
    if (psa->cDims == 0) return E_INVALIDARG;
    if (!IsMatrixType(vt) && vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    std::vector<LONG> first(psa->cDims);
    // The first element sits at the lower bounds, which need not be 0: an array running from 1 to
    // 5 is read at index 1. Dimensions are numbered from 1 in this call, hence d + 1.
    for (UINT d = 0; d < psa->cDims; ++d) SafeArrayGetLBound(psa, d + 1, &first[d]);
    const VARTYPE from = source->vt & VT_TYPEMASK;
    CComVariant element;
    // An array without elements fails here, as no index is valid for it. The element read is a
    // copy that the local variable frees.
    if (const HRESULT hr = SafeArrayGetElement(psa, first.data(), Payload(element, from)); FAILED(hr)) return hr;
    if (from != VT_VARIANT) element.vt = from;
    CComVariant value;
    if (const HRESULT hr = ConvertScalar(Payload(element, from), from, vt, lcid, flags, value); FAILED(hr)) return hr;
    // The array belongs to source, which may be dest, so dest is cleared only once value is
    // complete and independent of it.
    VariantClear(dest);
    return value.Detach(dest);
}
}  // namespace

HRESULT ConvertBetweenVarTypes(const void* pSource, void* pDest, VARTYPE vtFrom, VARTYPE vtTo, LCID lcid,
                               ULONG dwFlags) {
    XT_TRACE_FUNCTION("ConvertBetweenVarTypes()");
    // Both pointers lead to raw values, such as a LONG or a BSTR, and to a VARIANT only where the
    // type is VT_VARIANT. What pDest held before is overwritten without being freed, so it should
    // own nothing on entry.
    if (!pSource || !pDest) return E_INVALIDARG;
    if (vtFrom == vtTo) {
        VARIANT source = View(pSource, vtFrom);
        CComVariant copy;
        // VariantCopy duplicates a text and adds a reference to an interface, which a copy of the
        // bytes would not do. A VT_VARIANT source is passed directly, because a view of it would
        // carry VT_VARIANT as its own tag instead of the type inside.
        if (const HRESULT hr = VariantCopy(&copy, vtFrom == VT_VARIANT ? static_cast<const VARIANT*>(pSource) : &source);
            FAILED(hr))
            return hr;
        std::memcpy(pDest, Payload(copy, vtFrom), RawSize(vtFrom));
        VariantInit(&copy);  // the destination owns the value now
        return S_OK;
    }
    if (vtTo == VT_VARIANT) {
        VARIANT& dest = *static_cast<VARIANT*>(pDest);
        VariantInit(&dest);
        switch (vtFrom) {
            case VT_I4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_DISPATCH: {
                const VARIANT source = View(pSource, vtFrom);
                return VariantCopy(&dest, &source);
            }
            // These are refused even though they convert among themselves. ConvertSafeArray
            // therefore stops with E_INVALIDARG at the first element when a VT_UI1 array is wanted
            // as VT_VARIANT, yet succeeds when that array is empty.
            case VT_I2: case VT_R4: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
                return E_INVALIDARG;
            default: return S_OK;  // VT_ERROR, VT_UNKNOWN, VT_DECIMAL, ... give an empty VARIANT
        }
    }
    // VT_INT is outside the matrix, so this pair has to be caught before the check below. Both are
    // four-byte signed integers and the bytes can be taken over as they are.
    if (vtFrom == VT_INT && vtTo == VT_I4) {
        std::memcpy(pDest, pSource, sizeof(LONG));
        return S_OK;
    }
    // VT_VARIANT does not count as a source type here, so the elements of a VARIANT array can be
    // copied as VARIANTs but not converted to a scalar type.
    if (!IsMatrixType(vtTo) || (!IsMatrixType(vtFrom) && vtFrom != VT_DISPATCH)) return DISP_E_TYPEMISMATCH;
    const VARIANT source = View(pSource, vtFrom);
    if (vtFrom == VT_BOOL && vtTo == VT_BSTR) {
        // The platform's boolean words only when asked for (any value but 0 is true there);
        // otherwise the number, -1 for VARIANT_TRUE alone.
        const char16_t* text = (dwFlags & VARIANT_ALPHABOOL) ? (source.boolVal != VARIANT_FALSE ? u"True" : u"False")
                                                             : (source.boolVal == VARIANT_TRUE ? u"-1" : u"0");
        BSTR result = SysAllocString(text);
        if (!result) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(pDest) = result;
        return S_OK;
    }
    // The pairwise conversions get the caller's flags without the VariantChangeType-only bits
    // (a dispatch source is read through its value property).
    const USHORT flags = static_cast<USHORT>(dwFlags & ~0x7u);
    CComVariant result;
    if (const HRESULT hr = VariantChangeTypeEx(&result, &source, lcid, flags, vtTo); FAILED(hr)) return hr;
    std::memcpy(pDest, Payload(result, vtTo), RawSize(vtTo));
    // pDest now holds the same BSTR or other value, so result must forget it; otherwise its
    // destructor would free a text the caller is about to use.
    VariantInit(&result);
    return S_OK;
}

HRESULT ConvertSafeArray(SAFEARRAY* psaSource, SAFEARRAY** ppsaOut, VARTYPE vtFrom, VARTYPE vtTo, LCID lcid,
                         ULONG dwFlags) {
    XT_TRACE_FUNCTION("ConvertSafeArray()");
    // vtFrom has to be the array's real element type: SafeArrayGetElement writes an element of the
    // array's own size into a payload chosen by vtFrom.
    if (!psaSource || !ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    const UINT dims = psaSource->cDims;
    if (dims == 0) return E_INVALIDARG;
    // The bounds are read through the API, in the dimension order that SafeArrayCreate expects, so
    // the new array gets the same shape and lower bounds as the source.
    std::vector<SAFEARRAYBOUND> bounds(dims);
    ULONGLONG total = 1;
    for (UINT d = 0; d < dims; ++d) {
        LONG lower = 0, upper = 0;
        if (const HRESULT hr = SafeArrayGetLBound(psaSource, d + 1, &lower); FAILED(hr)) return hr;
        if (const HRESULT hr = SafeArrayGetUBound(psaSource, d + 1, &upper); FAILED(hr)) return hr;
        bounds[d].lLbound = lower;
        // Worked out in 64 bits so that a wide range cannot overflow a LONG on the way. Bounds 1
        // to 3 give 3 elements; an empty dimension, 0 to -1, gives 0.
        bounds[d].cElements = static_cast<ULONG>(static_cast<LONGLONG>(upper) - lower + 1);
        // One empty dimension makes the total 0, so the loop is skipped and the result is an empty
        // array of the same shape.
        total *= bounds[d].cElements;
    }
    SAFEARRAY* psa = SafeArrayCreate(vtTo, dims, bounds.data());
    if (!psa) return E_OUTOFMEMORY;
    std::vector<LONG> index(dims);
    for (UINT d = 0; d < dims; ++d) index[d] = bounds[d].lLbound;
    for (ULONGLONG n = 0; n < total; ++n) {
        // Fresh in each round, so the copies taken from the source and made by the conversion are
        // freed before the next element; the new array keeps copies of its own.
        CComVariant element, converted;
        HRESULT hr = SafeArrayGetElement(psaSource, index.data(), Payload(element, vtFrom));
        if (SUCCEEDED(hr)) {
            if (vtFrom != VT_VARIANT) element.vt = vtFrom;
            hr = ConvertScalar(Payload(element, vtFrom), vtFrom, vtTo, lcid, dwFlags, converted);
        }
        if (SUCCEEDED(hr)) {
            void* put = vtTo == VT_BSTR || vtTo == VT_DISPATCH || vtTo == VT_UNKNOWN
                            ? static_cast<void*>(converted.punkVal)
                            : Payload(converted, vtTo);
            hr = SafeArrayPutElement(psa, index.data(), put);
        }
        // One element that cannot be converted discards the whole result, and *ppsaOut stays null.
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            return hr;
        }
        for (UINT d = 0; d < dims; ++d) {  // the first dimension varies fastest
            // Counts like an odometer: a dimension that passes its end returns to its lower bound
            // and carries into the next. Bounds 0 to 1 and 0 to 2 give (0,0), (1,0), (0,1), (1,1),
            // (0,2), (1,2). After the last element all indexes are back at the start, so it is n
            // that ends the loop.
            if (++index[d] < bounds[d].lLbound + static_cast<LONG>(bounds[d].cElements)) break;
            index[d] = bounds[d].lLbound;
        }
    }
    *ppsaOut = psa;
    return S_OK;
}

HRESULT ConvertVariantType(VARIANT* pvDest, VARIANT* pvSource, VARTYPE vt, LCID lcid, USHORT wFlags) {
    XT_TRACE_FUNCTION("ConvertVariantType()");
    if (!pvDest || !pvSource) return E_INVALIDARG;
    // Source and destination may be one VARIANT throughout; with the type already right there is
    // then nothing to do.
    if (pvSource->vt == vt) return pvDest == pvSource ? S_OK : VariantCopy(pvDest, pvSource);
    // Handled ahead of the platform's conversion, which does not accept an empty text as a number.
    // Zero means false for VT_BOOL and day 0 for VT_DATE.
    if (IsEmptyText(*pvSource)) {
        if (IsZeroable(vt)) {
            CComVariant zero(0);
            return VariantChangeTypeEx(pvDest, &zero, lcid, 0, vt);
        }
        // Without this an empty text would reach ToArray and become an array of one element
        // holding that text.
        if (vt == (VT_ARRAY | VT_VARIANT)) return EmptyArray(VT_VARIANT, pvDest);
    }
    // Byte arrays and texts are matched as hexadecimal here, in both directions, before
    // VariantChangeTypeEx can apply a rule of its own to the pair.
    if (pvSource->vt == (VT_ARRAY | VT_UI1) && vt == VT_BSTR) {
        BSTR text = nullptr;
        const HRESULT hr = VariantArrayToHexBstr(pvSource, &text);
        if (FAILED(hr)) return hr;
        // The text already exists, so clearing is harmless even when pvDest is the source.
        VariantClear(pvDest);
        pvDest->vt = VT_BSTR;
        pvDest->bstrVal = text;
        return hr;
    }
    if (pvSource->vt == VT_BSTR && vt == (VT_ARRAY | VT_UI1)) {
        CComBSTR text;
        text.Attach(xt::CopyBstr(pvSource->bstrVal));  // the source may be the destination
        return HexBstrToByteArray(pvDest, text, TRUE);
    }
    // Only the lowest five flag bits reach the platform, so 0x43 becomes 0x03. The array fallbacks
    // below get wFlags uncut and trim it further down.
    const HRESULT hr = VariantChangeTypeEx(pvDest, pvSource, lcid, wFlags & 0x1F, vt);
    if (SUCCEEDED(hr)) return hr;
    // The target is tested before the source, so array to array goes to ToArray, which converts
    // every element, and not to FromArray, which would take just the first.
    if (vt & VT_ARRAY) return ToArray(pvDest, pvSource, vt & ~VT_ARRAY, lcid, wFlags);
    if (pvSource->vt & VT_ARRAY) return FromArray(pvDest, pvSource, vt, lcid, wFlags);
    if (vt == VT_DATE) {
        // A number the platform would not take as a date directly.
        CComVariant number;
        // Goes through a double, the form in which a DATE counts days. If this step fails, its
        // error is returned in place of the one from the direct attempt.
        const HRESULT first = VariantChangeTypeEx(&number, pvSource, lcid, wFlags & 0x1F, VT_R8);
        if (FAILED(first)) return first;
        return VariantChangeTypeEx(pvDest, &number, lcid, wFlags & 0x1F, VT_DATE);
    }
    return hr;
}

bool IsVariantEqual(VARIANT a, VARIANT b) {
    XT_TRACE_FUNCTION("IsVariantEqual()");
    // The type of a alone picks the rule, so the order of arguments can matter: VT_UI4 5 equals
    // VT_I4 5, but with the two swapped the default branch sees different types and returns false.
    // Both parameters are shallow copies, and the callers keep ownership of what they point to.
    switch (a.vt) {
        case VT_EMPTY: return b.vt == VT_EMPTY;
        case VT_NULL: return b.vt == VT_NULL;
        case VT_DATE: {
            CComVariant textA, textB;
            // Dates are compared as they read in text, so differences too small to show there do
            // not count, and b may be of any type that converts to the same text.
            if (FAILED(VariantChangeType(&textA, &a, 0, VT_BSTR)) || FAILED(VariantChangeType(&textB, &b, 0, VT_BSTR)))
                return false;
            return VarBstrCmp(textA.bstrVal, textB.bstrVal, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
        }
        // Raw value bytes, whatever b holds.
        case VT_I1: return std::memcmp(&a.llVal, &b.llVal, 1) == 0;
        case VT_UI2: return std::memcmp(&a.llVal, &b.llVal, 2) == 0;
        case VT_UI4: return std::memcmp(&a.llVal, &b.llVal, 4) == 0;
        case VT_ARRAY | VT_VARIANT: {
            if (b.vt != a.vt || !a.parray || !b.parray) return false;
            // Elements are compared by one index: arrays of more dimensions are not equal.
            if (a.parray->cDims != 1 || b.parray->cDims != 1) return false;
            const SAFEARRAYBOUND& boundA = a.parray->rgsabound[0];
            const SAFEARRAYBOUND& boundB = b.parray->rgsabound[0];
            // The lower bounds must agree too: the same elements numbered from 0 and from 1 are
            // not equal.
            if (boundA.cElements != boundB.cElements || boundA.lLbound != boundB.lLbound) return false;
            for (ULONG i = 0; i < boundA.cElements; ++i) {
                LONG index = boundA.lLbound + static_cast<LONG>(i);
                CComVariant elementA, elementB;
                HRESULT hRes = SafeArrayGetElement(a.parray, &index, &elementA);
                if (SUCCEEDED(hRes)) hRes = SafeArrayGetElement(b.parray, &index, &elementB);
                if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return false;
                // Recursion applies the rule for each element's own type and also covers arrays
                // nested in arrays.
                if (!IsVariantEqual(elementA, elementB)) return false;
            }
            return true;
        }
        case VT_ARRAY | VT_UI1: {
            if (b.vt != a.vt || !a.parray || !b.parray) return false;
            if (a.parray->cDims != 1 || b.parray->cDims != 1) return false;
            const ULONG count = a.parray->rgsabound[0].cElements;
            if (count != b.parray->rgsabound[0].cElements) return false;
            // Lower bounds play no part for bytes, unlike in the VARIANT case above. Two empty
            // arrays are equal without their data pointers being touched.
            return count == 0 || std::memcmp(a.parray->pvData, b.parray->pvData, count) == 0;
        }
        default:
            if (b.vt != a.vt) return false;
            if (a.vt == VT_UI8) return a.ullVal == b.ullVal;
            // VarCmp returns error codes as well as comparison results; a type it cannot compare
            // gives something other than VARCMP_EQ and so counts as not equal.
            return VarCmp(&a, &b, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    }
}

namespace {
HRESULT DisplayText(const VARIANT& value, BSTR* out) {
    switch (value.vt) {
        case VT_EMPTY: case VT_NULL: case VT_VOID: return FormatFdtBSTR(out, u"");
        case VT_I2: return FormatFdtBSTR(out, u"%i", static_cast<int>(value.iVal));
        // The cast fixes the sign, since plain char may be unsigned: the byte 0xFF shows as -1
        // everywhere.
        case VT_I1: return FormatFdtBSTR(out, u"%i", static_cast<int>(static_cast<signed char>(value.cVal)));
        case VT_I4: case VT_INT: return FormatFdtBSTR(out, u"%li", value.lVal);
        case VT_UI1: return FormatFdtBSTR(out, u"%u", static_cast<unsigned>(value.bVal));
        case VT_UI2: return FormatFdtBSTR(out, u"%u", static_cast<unsigned>(value.uiVal));
        case VT_UI4: case VT_UINT: return FormatFdtBSTR(out, u"%lu", value.ulVal);
        case VT_R4: return FormatFdtBSTR(out, u"%f", static_cast<double>(value.fltVal));
        case VT_R8: return FormatFdtBSTR(out, u"%lf", value.dblVal);
        case VT_ERROR: return FormatFdtBSTR(out, u"0x%08X", static_cast<unsigned>(value.scode));
        case VT_BOOL: return FormatFdtBSTR(out, value.boolVal == VARIANT_TRUE ? u"True" : u"False");
        case VT_BSTR: {
            // Copied by length, so characters after an embedded null are kept, and a null BSTR
            // comes out as an empty text. The old *out is freed only after the copy has succeeded,
            // so it must be null or a valid BSTR.
            BSTR copy = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
            if (!copy) return E_OUTOFMEMORY;
            SysFreeString(*out);
            *out = copy;
            return S_OK;
        }
        case VT_ARRAY | VT_UI1: return VariantArrayToHexBstr(&value, out);
        case VT_ARRAY | VT_VARIANT: return VariantToHexImage(value, out);
        // Types without a case, among them VT_DATE, VT_CY, VT_DECIMAL and VT_I8, leave a check
        // message and show as "...".
        default:
            XT_CHECK(false, "false");
            return FormatFdtBSTR(out, u"...");
    }
}
}  // namespace

void ConvertValueToString(VARIANT value, BSTR* pbsValue) {
    XT_TRACE_FUNCTION("ConvertValueToString()");
    if (!pbsValue) return;
    BSTR text = nullptr;
    // There is no result code, so failure shows only in *pbsValue being left alone; callers should
    // set it to null first. An old text in it is not freed.
    if (SUCCEEDED(DisplayText(value, &text))) *pbsValue = text;
    else SysFreeString(text);
}

void ConvertValueToString(VARIANT value, char* pszBuffer, DWORD dwBufSize) {
    XT_TRACE_FUNCTION("ConvertValueToString()");
    if (!pszBuffer) return;
    if (!XT_ASSERT(0 != dwBufSize)) dwBufSize = 260;
    CComBSTR bsValue;
    ConvertValueToString(value, &bsValue.m_str);
    // Text that does not fit gives an empty string, never a shortened one. With a size of 4, "abc"
    // fits together with its terminator and "abcd" does not.
    if (!XT_ASSERT(dwBufSize > bsValue.Length())) {
        pszBuffer[0] = '\0';
        return;
    }
    const std::string ansi = xt::Utf16ToAnsi(bsValue.View());
    // Checked again after the conversion because one UTF-16 unit can take more than one byte in
    // the ANSI code page. Passing it leaves room for the terminator copied below.
    if (ansi.size() >= dwBufSize) {
        pszBuffer[0] = '\0';
        return;
    }
    std::memcpy(pszBuffer, ansi.c_str(), ansi.size() + 1);
}
