/*
 * Converts between bytes and hexadecimal text for raw buffers, BSTRs and VARIANT byte arrays.
 * Bytes become text through HexText, and text becomes bytes through DecodeHex, which fills a
 * temporary vector so that a malformed text leaves the caller's destination bytes or VARIANT as
 * they were. The functions differ mainly in how they treat empty input and in who frees an earlier
 * value.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/safearray.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_hex.h"

namespace {
// The bytes of a hexadecimal text; false for an odd length or a character that is no digit.
bool DecodeHex(std::u16string_view text, std::vector<BYTE>& bytes) {
    // Two characters make one byte, so an odd length has no reading; an empty text passes and
    // gives no bytes.
    if (text.size() % 2 != 0) return false;
    bytes.resize(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = xt::fdt::HexDigitValue(text[2 * i]);
        const int low = xt::fdt::HexDigitValue(text[2 * i + 1]);
        // bytes may be partly filled at this point, so callers must not use it after a false.
        if (high < 0 || low < 0) return false;
        // "3F" gives 3 * 16 + 15 = 63.
        bytes[i] = static_cast<BYTE>(high * 16 + low);
    }
    return true;
}

// Treats a null BSTR as empty. The view borrows the characters, so the BSTR must not be freed or
// replaced while it is in use.
std::u16string_view View(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }

// A new zero-based byte array holding the bytes (possibly none).
SAFEARRAY* NewByteArray(const BYTE* bytes, std::size_t count) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    if (!psa) return nullptr;
    // With no bytes the source pointer may be null, which memcpy does not allow even for a length
    // of 0.
    if (count != 0) std::memcpy(psa->pvData, bytes, count);
    return psa;
}
}  // namespace

namespace xt::fdt {
std::u16string HexText(const BYTE* bytes, std::size_t count) {
    std::u16string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The high half comes first: 0xA5 takes the digits at index 10 and then 5.
        text.push_back(static_cast<OLECHAR>(kHexDigits[bytes[i] >> 4]));
        text.push_back(static_cast<OLECHAR>(kHexDigits[bytes[i] & 0xF]));
    }
    return text;
}

// Accepts both cases and returns -1 for other characters, so callers must test the sign before
// using the value. The enumeration parser uses it for decimal digits too.
int HexDigitValue(OLECHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}
}  // namespace xt::fdt

// Returns the number of bytes written, 0 for a null or empty text and -1 for an error. dwDstSize
// counts bytes: "0A1B" needs 2.
int BSTRToBytes(BSTR text, BYTE* pDst, DWORD dwDstSize) {
    XT_TRACE_FUNCTION("BSTRToBytes()");
    if (!XT_ASSERT(pDst)) return -1;
    const std::u16string_view hex = View(text);
    if (hex.empty()) return 0;
    std::vector<BYTE> bytes;
    // "ABC" counts as one byte in the size test and is then refused by DecodeHex for its odd
    // length.
    if (hex.size() / 2 > dwDstSize || !DecodeHex(hex, bytes)) return -1;
    std::memcpy(pDst, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

HRESULT VariantArrayToHexBstr(const VARIANT* vtArray, BSTR* bsResult, BOOL bEmptyForOtherTypes) {
    if (!XT_ASSERT(vtArray != 0 && bsResult != 0)) return E_POINTER;
    *bsResult = nullptr;
    if (vtArray->vt != (VT_ARRAY | VT_UI1)) {
        // With this flag a VARIANT of another type gives an empty text and success instead of an
        // error.
        if (bEmptyForOtherTypes) {
            *bsResult = SysAllocString(u"");
            return *bsResult ? S_OK : E_OUTOFMEMORY;
        }
        // The condition is already known to be false here; the assertion serves to report it.
        XT_ASSERT(vtArray->vt == (VT_ARRAY | VT_UI1));
        return E_INVALIDARG;
    }
    SAFEARRAY* psa = vtArray->parray;
    if (!XT_ASSERT(psa != 0)) return E_UNEXPECTED;
    if (!XT_CHECK(psa->cDims == 1, "vtArray->parray->cDims == 1")) return E_INVALIDARG;
    const ULONG count = psa->rgsabound[0].cElements;
    void* data = nullptr;
    // An empty array is not locked; data stays null, which leads to an empty text below and skips
    // the unlock.
    if (count != 0 && psa->pvData) {
        const HRESULT hRes = SafeArrayAccessData(psa, &data);
        if (!XT_ASSERT(((HRESULT)0L) == hRes)) return hRes;
    }
    const std::u16string text = data ? xt::fdt::HexText(static_cast<const BYTE*>(data), count) : std::u16string();
    if (data) SafeArrayUnaccessData(psa);
    *bsResult = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *bsResult ? S_OK : E_OUTOFMEMORY;
}

HRESULT ByteArrayToHexBstr(const BYTE* pBuffer, DWORD BufLen, CComBSTR* bsResult) {
    XT_TRACE_FUNCTION("ByteArrayToHexBstr()");
    if (!XT_ASSERT(pBuffer != 0 && bsResult != 0)) return E_POINTER;
    // An empty buffer is an error here, whereas VariantArrayToHexBstr turns an empty array into an
    // empty text.
    if (!XT_ASSERT(BufLen > 0)) return E_INVALIDARG;
    const std::u16string text = xt::fdt::HexText(pBuffer, BufLen);
    // Built in a local first, so *bsResult keeps its old text if the allocation fails.
    CComBSTR result(static_cast<int>(text.size()), text.data());
    if (!result) return E_OUTOFMEMORY;
    *bsResult = std::move(result);
    return S_OK;
}

HRESULT HexBstrToByteArray(VARIANT* pvArray, BSTR bstrSource, BOOL bEmptyArray) {
    XT_TRACE_FUNCTION("HexBstrToByteArray()");
    if (!pvArray) return E_POINTER;
    const std::u16string_view hex = View(bstrSource);
    // For an empty text bEmptyArray chooses between an array with no elements and a VARIANT
    // cleared to VT_EMPTY. pvArray must be initialised beforehand, since VariantClear reads its
    // type.
    if (hex.empty() && !bEmptyArray) return VariantClear(pvArray);
    std::vector<BYTE> bytes;
    if (!DecodeHex(hex, bytes)) return E_INVALIDARG;
    SAFEARRAY* psa = NewByteArray(bytes.data(), bytes.size());
    if (!psa) return E_FAIL;
    // The old content is released only once the new array exists. If the release fails, the new
    // array has no owner yet and is destroyed here.
    if (const HRESULT hr = VariantClear(pvArray); FAILED(hr)) {
        SafeArrayDestroy(psa);
        return hr;
    }
    pvArray->vt = VT_ARRAY | VT_UI1;
    pvArray->parray = psa;
    return S_OK;
}

HRESULT HexBstrToByteArray(BYTE* pBuffer, DWORD* pBufLen, BSTR bstrSource) {
    XT_TRACE_FUNCTION("HexBstrToByteArray()");
    if (!XT_ASSERT(0 != bstrSource)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pBuffer)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pBufLen)) return E_INVALIDARG;
    const DWORD dwSourceLen = SysStringLen(bstrSource);
    // At most 256 bytes come out of this form.
    if (!XT_ASSERT(256 >= (dwSourceLen / 2))) return E_INVALIDARG;
    if (!XT_ASSERT(0 == (dwSourceLen & 1))) return E_INVALIDARG;
    // *pBufLen is capacity on entry and byte count on return. With 20 characters and a capacity of
    // 8 it is set to 10 and the call fails, so the caller can retry with a larger buffer.
    if (!XT_ASSERT(*pBufLen >= dwSourceLen / 2)) {
        *pBufLen = dwSourceLen / 2;
        return E_OUTOFMEMORY;
    }
    std::vector<BYTE> bytes;
    if (!DecodeHex(View(bstrSource), bytes)) return E_INVALIDARG;
    if (!bytes.empty()) std::memcpy(pBuffer, bytes.data(), bytes.size());
    *pBufLen = static_cast<DWORD>(bytes.size());
    return S_OK;
}

HRESULT BytesToVariantArray(const BYTE* pBytes, DWORD dwCount, VARIANT* pvArray) {
    XT_TRACE_FUNCTION("BytesToVariantArray()");
    // Tested before the pointers, so a count of 0 gives E_NOTIMPL even when they are null.
    if (dwCount == 0) return E_NOTIMPL;
    if (!pBytes || !pvArray) return E_POINTER;
    SAFEARRAY* psa = NewByteArray(pBytes, dwCount);
    if (!psa) return E_OUTOFMEMORY;
    VariantInit(pvArray);  // the caller hands an empty VARIANT: nothing to free
    pvArray->vt = VT_ARRAY | VT_UI1;
    pvArray->parray = psa;
    return S_OK;
}
