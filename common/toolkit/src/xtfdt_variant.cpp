// CFdtVariant, the VARTYPE sizes and names, and the FDT type names.
#include <string>

#include "platform/ccombstr.h"
#include "platform/format.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_stream_form.h"
#include "xtfdt_variant.h"

using xt::fdt::kSucceededText;

namespace {
// Row type shared by the base and flag tables, so ConvertVarTypeToString and
// ConvertStringToVarType work from the same names and a new row serves both directions.
struct TypeName {
    const char16_t* name;
    VARTYPE vt;
};

// Base type names; ConvertStringToVarType tries them in this order (a name that contains another
// stands before it: "VT_STREAMED_OBJECT" before "VT_STREAM", "VT_BLOB_OBJECT" before "VT_BLOB").
constexpr TypeName kBaseTypes[] = {
    {u"VT_EMPTY", VT_EMPTY},       {u"VT_NULL", VT_NULL},
    {u"VT_I2", VT_I2},             {u"VT_I4", VT_I4},
    {u"VT_I8", VT_I8},             {u"VT_UI2", VT_UI2},
    {u"VT_UI4", VT_UI4},           {u"VT_UI8", VT_UI8},
    {u"VT_R4", VT_R4},             {u"VT_R8", VT_R8},
    {u"VT_CY", VT_CY},             {u"VT_DATE", VT_DATE},
    {u"VT_BSTR", VT_BSTR},         {u"VT_ERROR", VT_ERROR},
    {u"VT_BOOL", VT_BOOL},         {u"VT_VARIANT", VT_VARIANT},
    {u"VT_DECIMAL", VT_DECIMAL},   {u"VT_I1", VT_I1},
    {u"VT_UI1", VT_UI1},           {u"VT_INT", VT_INT},
    {u"VT_UINT", VT_UINT},         {u"VT_VOID", VT_VOID},
    {u"VT_SAFEARRAY", VT_SAFEARRAY}, {u"VT_USERDEFINED", VT_USERDEFINED},
    {u"VT_LPSTR", VT_LPSTR},       {u"VT_LPWSTR", VT_LPWSTR},
    {u"VT_RECORD", VT_RECORD},     {u"VT_FILETIME", VT_FILETIME},
    {u"VT_STREAMED_OBJECT", VT_STREAMED_OBJECT}, {u"VT_STREAM", VT_STREAM},
    {u"VT_STORAGE", VT_STORAGE},   {u"VT_BLOB_OBJECT", VT_BLOB_OBJECT},
    {u"VT_BLOB", VT_BLOB},         {u"VT_CF", VT_CF},
    {u"VT_CLSID", VT_CLSID},
};
// Flags are kept apart from the base types because a VARTYPE has one base but may carry several
// flags: each one found is appended to the text or ORed into the value.
constexpr TypeName kFlags[] = {{u"VT_VECTOR", VT_VECTOR}, {u"VT_ARRAY", VT_ARRAY}, {u"VT_RESERVED", VT_RESERVED}};

// Serves only the direction from name to type. GetFdtTypeNameForVariantType has a switch of its
// own and folds several types into one name, so a round trip can change the type: VT_I2 gives
// "int", and "int" gives VT_I4.
struct FdtTypeName {
    const char16_t* name;
    VARTYPE vt;
};
// In the order names are matched.
constexpr FdtTypeName kFdtTypes[] = {
    {u"byte", VT_UI1},  {u"float", VT_R4},  {u"double", VT_R8},
    {u"int", VT_I4},    {u"unsigned", VT_UI4}, {u"ascii", VT_BSTR},
    {u"hexString", VT_ARRAY | VT_UI1}, {u"dateAndTime", VT_DATE},
};

// Overwrites *out without freeing it, so the caller passes a slot that owns nothing and must free
// the new text.
HRESULT NewText(const char16_t* text, BSTR* out) {
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

CFdtVariant::CFdtVariant(const VARIANT& source) {
    const HRESULT hr = VariantCopy(this, &source);
    if (FAILED(hr)) {
        // VT_ERROR owns no resource, so the object holds a plain error code and nothing that would
        // need freeing when the exception leaves the constructor.
        vt = VT_ERROR;
        scode = hr;
        throw xt::fdt::ComException(hr);
    }
}

// A null source converts the object in place. Byte arrays take a separate path because they become
// hexadecimal text, and VT_BSTR is the one type they are converted to here; everything else is
// left to VariantChangeType.
HRESULT CFdtVariant::ChangeType(VARTYPE vtNew, const VARIANT* source) {
    const VARIANT* from = source ? source : this;
    if (!source && vt == vtNew) return S_OK;
    if (from->vt != (VT_ARRAY | VT_UI1)) return VariantChangeType(this, from, 0, vtNew);
    if (vtNew != VT_BSTR) return E_FAIL;
    BSTR text = nullptr;
    // The text is made before Clear, since `from` may be this object and clearing it first would
    // destroy the bytes still to be read.
    if (const HRESULT hr = VariantArrayToHexBstr(from, &text); FAILED(hr)) return hr;
    // A failing Clear throws, while the other failures are returned; callers have to expect both.
    // The text is freed first because nothing owns it yet.
    if (const HRESULT hr = Clear(); FAILED(hr)) {
        SysFreeString(text);
        vt = VT_ERROR;
        scode = hr;
        throw xt::fdt::ComException(hr);
    }
    vt = VT_BSTR;
    // The object takes over the BSTR, so it must not be freed here.
    bstrVal = text;
    return S_OK;
}

HRESULT CFdtVariant::WriteToStream(IStream* pStream) const {
    if (!pStream) return E_INVALIDARG;
    return xt::fdt::WriteStreamForm(pStream, *this, false);
}

HRESULT CFdtVariant::ReadFromStream(IStream* pStream) {
    // Clearing comes before the stream check: a null stream still costs the object its old value,
    // and no failed read leaves that value behind.
    if (const HRESULT hr = Clear(); FAILED(hr)) return hr;
    if (!pStream) return E_INVALIDARG;
    return xt::fdt::ReadStreamForm(pStream, this, xt::fdt::kFdtVariantRules);
}

DWORD GetVarTypeByteSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_BOOL: case VT_UI2: return 2;
        case VT_I4: case VT_R4: case VT_ERROR: case VT_UI4: case VT_INT: case VT_UINT: return 4;
        case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
        // Types with no entry, such as VT_BSTR, VT_DECIMAL and VT_VARIANT, give 0. The whole
        // VARTYPE is compared, so VT_ARRAY | VT_UI1 gives 0 as well, not 1.
        default: return 0;
    }
}

// Writes dwValue only on success, so a caller's preset value survives a failed conversion.
HRESULT GetTypedVariant(const VARIANT& value, DWORD& dwValue) {
    if (value.vt == VT_UI4) {
        dwValue = value.ulVal;
        return S_OK;
    }
    CComVariant vTemp;
    const HRESULT hRes = VariantChangeType(&vTemp, &value, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    if (!XT_ASSERT(VT_UI4 == ((&vTemp)->vt))) return E_FAIL;
    dwValue = vTemp.ulVal;
    return S_OK;
}

HRESULT GetTypedVariant(const VARIANT& value, BSTR* pbsValue) {
    if (!XT_ASSERT(pbsValue)) return E_POINTER;
    if (value.vt == VT_BSTR) {
        *pbsValue = xt::CopyBstr(value.bstrVal);
        // A null BSTR is a valid empty text, so a null result means lack of memory only when there
        // was text to copy.
        return value.bstrVal && !*pbsValue ? E_OUTOFMEMORY : S_OK;
    }
    CComVariant vTemp;
    const HRESULT hRes = VariantChangeType(&vTemp, &value, 0, VT_BSTR);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    if (!XT_ASSERT(VT_BSTR == ((&vTemp)->vt))) return E_FAIL;
    *pbsValue = vTemp.bstrVal;
    vTemp.vt = VT_EMPTY;  // the caller owns the text
    return S_OK;
}

HRESULT GetFdtTypeNameForVariantType(VARTYPE vt, BSTR* pbsFdtTypeName) {
    if (!XT_ASSERT(0 != pbsFdtTypeName)) return E_INVALIDARG;
    switch (vt) {
        // The one type that is refused: the output is null and the result is E_FAIL.
        case VT_EMPTY: {
            *pbsFdtTypeName = nullptr;
            const HRESULT hRes = E_FAIL;
            XT_CHECK(SUCCEEDED(hRes), kSucceededText);
            return hRes;
        }
        case VT_UI1: return NewText(u"byte", pbsFdtTypeName);
        case VT_I2: case VT_I4: case VT_I1: return NewText(u"int", pbsFdtTypeName);
        case VT_UI2: case VT_UI4: return NewText(u"unsigned", pbsFdtTypeName);
        case VT_R4: return NewText(u"float", pbsFdtTypeName);
        case VT_R8: return NewText(u"double", pbsFdtTypeName);
        default: {
            // S_FALSE tells the caller that "hexString" is the fallback and not a direct match; a
            // test with SUCCEEDED alone cannot see the difference.
            const HRESULT hr = NewText(u"hexString", pbsFdtTypeName);
            return FAILED(hr) ? hr : S_FALSE;
        }
    }
}

bool GetVariantTypeForFdtTypeName(BSTR bsFdtTypeName, VARTYPE* pvt) {
    // A null name is read as an empty one. The match is on the full length and is case-sensitive,
    // and pvt may be null when only the answer matters.
    const std::u16string_view name(bsFdtTypeName ? bsFdtTypeName : u"", SysStringLen(bsFdtTypeName));
    for (const auto& t : kFdtTypes) {
        if (name == t.name) {
            if (pvt) *pvt = t.vt;
            return true;
        }
    }
    return false;
}

void ConvertVarTypeToString(VARTYPE vt, BSTR* pbsText) {
    if (!pbsText) return;
    // The mask splits off the flag bits: 0x2011 leaves 0x11, and the result reads "VT_UI1 |
    // VT_ARRAY".
    const VARTYPE base = vt & VT_TYPEMASK;
    std::u16string text;
    for (const auto& t : kBaseTypes)
        if (t.vt == base) text = t.name;
    // VT_DISPATCH, for one, has no row and becomes "Unknown (9)"; ConvertStringToVarType reads
    // that back as VT_EMPTY.
    if (text.empty()) text = xt::StringFormatW(u"Unknown (%d)", static_cast<int>(base));
    for (const auto& f : kFlags)
        if (vt & f.vt) text += std::u16string(u" | ") + f.name;
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // When the allocation fails *pbsText stays as it was, so callers should set it to null
    // beforehand.
    if (result) *pbsText = result;
}

void ConvertStringToVarType(LPCOLESTR text, VARTYPE* pvt) {
    if (!pvt) return;
    const std::u16string_view view(text ? text : u"");
    // Text without a known base name keeps VT_EMPTY, which a caller cannot tell from a real
    // "VT_EMPTY".
    VARTYPE vt = VT_EMPTY;
    for (const auto& t : kBaseTypes) {
        if (view.find(t.name) != std::u16string_view::npos) {
            vt = t.vt;
            break;
        }
    }
    for (const auto& f : kFlags)
        if (view.find(f.name) != std::u16string_view::npos) vt |= f.vt;
    *pvt = vt;
}
