// The part of the generic communication client that need not be a template: the decoding of a
// contained-parameter list.
#include <vector>

#include "xtfdt_functions_hex.h"
#include "xtfdt_genericcommclientimpl.h"

namespace xt::commclient {

HRESULT SelectInText(BSTR bsXml, LPCOLESTR path, CComPtr<IXMLDOMNodeList>& spNodes) {
    spNodes.Release();
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    HRESULT hRes = xml_LoadDocument(bsXml, &spDoc, &vbLoaded);
    if (FAILED(hRes)) return hRes;
    if (!spDoc) return E_POINTER;
    hRes = spDoc->selectNodes(CComBSTR(path), &spNodes);
    if (FAILED(hRes)) return hRes;
    return spNodes ? S_OK : E_POINTER;
}

HRESULT ContainedParamIdsToArray(BSTR bsParameters, VARIANT* pvInfo) {
    if (!XT_ASSERT(pvInfo)) return E_INVALIDARG;
    constexpr UINT kDigitsPerId = 8;
    const UINT nCount = SysStringLen(bsParameters) / kDigitsPerId;
    XT_ASSERT(nCount > 0);
    // Only whole groups are read: a shorter tail would not fill an id.
    std::vector<BYTE> bytes(static_cast<std::size_t>(nCount) * 4);
    if (nCount > 0) {
        const CComBSTR bsGroups(static_cast<int>(nCount * kDigitsPerId), bsParameters);
        if (!XT_CHECK(BSTRToBytes(bsGroups, bytes.data(), static_cast<DWORD>(bytes.size())) ==
                          static_cast<int>(bytes.size()),
                      "BSTRToBytes(bsParameters, pbyBuffer, nCount * 4)"))
            return E_FAIL;
    }
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI4, 0, nCount);
    if (!XT_ASSERT(0 != psa)) return E_FAIL;
    DWORD* pdwArray = nullptr;
    const HRESULT hRes = SafeArrayAccessData(psa, reinterpret_cast<void**>(&pdwArray));
    if (!XT_CHECK((((HRESULT)0L) == hRes) && (0 != pdwArray || nCount == 0),
                  "(((HRESULT)0L) == hRes) && (0 != pdwArray)")) {
        SafeArrayDestroy(psa);
        return E_FAIL;
    }
    for (UINT i = 0; i < nCount; ++i) {
        const BYTE* b = &bytes[static_cast<std::size_t>(i) * 4];
        pdwArray[i] = (DWORD{b[0]} << 24) | (DWORD{b[1]} << 16) | (DWORD{b[2]} << 8) | DWORD{b[3]};
    }
    SafeArrayUnaccessData(psa);
    VariantInit(pvInfo);  // the caller's VARIANT is taken as empty, not cleared
    pvInfo->vt = VT_ARRAY | VT_UI4;
    pvInfo->parray = psa;
    return S_OK;
}

}  // namespace xt::commclient
