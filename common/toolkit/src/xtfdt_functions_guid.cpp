/*
 * Converts GUIDs to and from text, creates invoke ids and compares GUID texts. The conversions go
 * through the ANSI functions of the RPC runtime and turn its status codes into HRESULTs.
 * CreateInvokeId draws a new UUID and relies on UuidToBSTR for the text and for the check of the
 * result pointer, so invoke ids are upper case as well.
 */
#include <string>

#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "platform/guid_text.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_guid.h"

HRESULT BSTRToUuid(BSTR bsText, GUID* pbsResult) {
    XT_TRACE_FUNCTION("BSTRToUuid()");
    if (!XT_ASSERT(0 != pbsResult)) return E_POINTER;
    RPC_STATUS rpcstat = RPC_S_OK;
    // UuidFromStringA takes a null text as the nil UUID and succeeds; an empty but non-null BSTR
    // is parsed and refused.
    if (!bsText) {
        rpcstat = UuidFromStringA(nullptr, pbsResult);
    } else {
        std::string ansi = xt::Utf16ToAnsi(std::u16string_view(bsText, SysStringLen(bsText)));
        rpcstat = UuidFromStringA(reinterpret_cast<RPC_CSTR>(ansi.data()), pbsResult);
    }
    if (!XT_ASSERT(0L == rpcstat)) return HRESULT_FROM_WIN32(static_cast<DWORD>(rpcstat));
    return S_OK;
}

HRESULT UuidToBSTR(const GUID* pUuid, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("UuidToBSTR()");
    if (!XT_ASSERT(pUuid != 0)) return E_POINTER;
    if (!XT_ASSERT(pbsResult != 0)) return E_POINTER;
    RPC_CSTR text = nullptr;
    const RPC_STATUS rpcstat = UuidToStringA(pUuid, &text);
    if (!XT_ASSERT(0L == rpcstat)) return HRESULT_FROM_WIN32(static_cast<DWORD>(rpcstat));
    // The runtime's string is copied first and then released with RpcStringFreeA, the one function
    // that may free it. The release comes before the null check so that a failed copy does not
    // leak it.
    CComBSTR bsTemp(reinterpret_cast<const char*>(text));
    RpcStringFreeA(&text);
    if (!XT_ASSERT(bsTemp.m_str != 0)) return E_OUTOFMEMORY;
    // The runtime writes lower-case digits; the result is handed out in upper case.
    if (const HRESULT hr = bsTemp.ToUpper(); !XT_CHECK(SUCCEEDED(hr), "bsTemp.ToUpper()")) return hr;
    *pbsResult = bsTemp.Detach();
    return S_OK;
}

HRESULT CreateInvokeId(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CreateInvokeId()");
    UUID uuid{};
    const RPC_STATUS rpc_stat = UuidCreate(&uuid);
    // A GUID unique only on this computer is good enough for an invoke id.
    if (!XT_ASSERT((0L == rpc_stat) || (1824L == rpc_stat))) return E_FAIL;
    const HRESULT hRes = UuidToBSTR(&uuid, pbsResult);
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    return hRes;
}

bool IsSameGuidText(BSTR bsGuid1, BSTR bsGuid2) {
    // 32 hexadecimal digits and four hyphens; a text in braces has 38 characters and never
    // compares equal.
    constexpr unsigned int kGuidTextLength = 36;
    if (!XT_CHECK(bsGuid1 && SysStringLen(bsGuid1) == kGuidTextLength, "(0 != bsGuid1) && (36 == SysStringLen(bsGuid1))"))
        return false;
    if (!XT_CHECK(bsGuid2 && SysStringLen(bsGuid2) == kGuidTextLength, "(0 != bsGuid2) && (36 == SysStringLen(bsGuid2))"))
        return false;
    // Folds just a to z, independent of the locale. The characters are not checked to be digits or
    // hyphens.
    const auto folded = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    for (unsigned int i = 0; i < kGuidTextLength; ++i)
        if (folded(bsGuid1[i]) != folded(bsGuid2[i])) return false;
    return true;
}
