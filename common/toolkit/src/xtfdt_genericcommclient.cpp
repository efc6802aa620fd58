// The part of the generic communication client that need not be a template: the decoding of a
// contained-parameter list into an array.
#include <algorithm>
#include <vector>

#include "xtfdt_containedparams.h"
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
    std::vector<DWORD> ids;
    if (!XT_CHECK(SUCCEEDED(xt::param::ParseContainedParamIds(bsParameters, &ids)),
                  "BSTRToBytes(bsParameters, pbyBuffer, nCount * 4)"))
        return E_FAIL;
    const UINT nCount = static_cast<UINT>(ids.size());
    XT_ASSERT(nCount > 0);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI4, 0, nCount);
    if (!XT_ASSERT(0 != psa)) return E_FAIL;
    DWORD* pdwArray = nullptr;
    const HRESULT hRes = SafeArrayAccessData(psa, reinterpret_cast<void**>(&pdwArray));
    if (!XT_CHECK((((HRESULT)0L) == hRes) && (0 != pdwArray || nCount == 0),
                  "(((HRESULT)0L) == hRes) && (0 != pdwArray)")) {
        SafeArrayDestroy(psa);
        return E_FAIL;
    }
    std::copy(ids.begin(), ids.end(), pdwArray);
    SafeArrayUnaccessData(psa);
    VariantInit(pvInfo);  // the caller's VARIANT is taken as empty, not cleared
    pvInfo->vt = VT_ARRAY | VT_UI4;
    pvInfo->parray = psa;
    return S_OK;
}

}  // namespace xt::commclient
