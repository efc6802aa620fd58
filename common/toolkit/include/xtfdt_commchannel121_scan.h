// Asynchronous scans of a sub-topology channel (IFdtChannelScan): a started scan is recorded as a
// task and runs as channel message 13 on the request handler's main thread, where the channel
// class's DoAsyncScan carries it out; a cancel only marks the task, which the scan observes.
// Included at the end of xtfdt_commchannel121impl.h.
#pragma once

#include "xtfdt_commchannel121impl.h"

namespace xt::channel {
// Message 13's data: {invoke id, scan request} as VT_ARRAY | VT_VARIANT.
inline HRESULT ScanMessageData(BSTR bsInvokeId, BSTR bsRequest, CComVariant& vData) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    if (!XT_CHECK(psa, "psa")) return E_OUTOFMEMORY;
    CComVariant vInvokeId(CComBSTR(static_cast<int>(SysStringLen(bsInvokeId)), bsInvokeId));
    CComVariant vRequest(CComBSTR(static_cast<int>(SysStringLen(bsRequest)), bsRequest));
    LONG lIndex = 0;
    HRESULT hRes = SafeArrayPutElement(psa, &lIndex, &vInvokeId);
    lIndex = 1;
    if (SUCCEEDED(hRes)) hRes = SafeArrayPutElement(psa, &lIndex, &vRequest);
    if (FAILED(hRes)) {
        SafeArrayDestroy(psa);
        return hRes;
    }
    vData.Clear();
    vData.vt = VT_ARRAY | VT_VARIANT;
    vData.parray = psa;
    return S_OK;
}
}  // namespace xt::channel

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::ScanEventsOfThisThread(IDtmScanEvents** ppScanEvents) {
    CComPtr<IFdtContainer> spContainer;
    const HRESULT hRes = Self()->GetContainerForCurrentThread(&spContainer);
    if (!XT_CHECK(SUCCEEDED(hRes) && spContainer, "GetContainerForCurrentThread(&spContainer)"))
        return FAILED(hRes) ? hRes : E_POINTER;
    spContainer->QueryInterface(IID_IDtmScanEvents, reinterpret_cast<void**>(ppScanEvents));
    return XT_CHECK(*ppScanEvents, "spScanEvents") ? S_OK : E_NOINTERFACE;
}

template <class T, const CLSID* pClsid>
bool CxtFDT_CommChannel121Impl<T, pClsid>::ScanStateAllows() {
    CComPtr<IDtm> spDtm;
    CComPtr<IxtFdtBaseDTM> spBaseDtm;
    if (this->GetDtm(&spDtm)) spDtm->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spBaseDtm));
    if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return false;
    EDtmState eDtmState = dsNOTHING;
    if (FAILED(spBaseDtm->GetDTMState(&eDtmState))) return false;
    return XT_CHECK(eDtmState == dsONLINE || eDtmState == dsGOINGONLINE || eDtmState == dsCOMMUNICATIONSET,
                    xt::channel::kScanStatesText);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::StartScan(BSTR invokeId, BSTR scanRequest, VARIANT_BOOL* result) {
    XT_TRACE_FUNCTION("CxtFDT_CommChannel121Impl::StartScan()");
    if (!XT_CHECK(0 != result, "0 != result")) return E_INVALIDARG;
    *result = VARIANT_FALSE;
    if (!XT_CHECK(0 != invokeId, "0 != invokeId")) return S_FALSE;
    if (!ScanStateAllows()) return S_FALSE;

    // The request is only checked here; the channel class reads it when the scan runs.
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    const HRESULT hRes = xml_LoadDocument(scanRequest, &spDoc, &vbParsed);
    if (!XT_CHECK(SUCCEEDED(hRes) && VARIANT_FALSE != vbParsed && spDoc,
                  "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbParsed)"))
        return S_FALSE;
    CComVariant vData;
    if (FAILED(xt::channel::ScanMessageData(invokeId, scanRequest, vData))) return S_FALSE;
    if (FAILED(AddScanTask(invokeId))) return S_FALSE;
    // A scan that cannot reach the request thread would never answer: the frame is told so now.
    if (Self()->PostChannelMessage(CComVariant(static_cast<int>(XTFDT_MSG_ASYNC_SCAN)), vData) != S_OK) {
        m_ScanTasks.Remove(invokeId);
        return S_FALSE;
    }
    *result = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::CancelScan(BSTR invokeId, VARIANT_BOOL* result) {
    XT_TRACE_FUNCTION("CxtFDT_CommChannel121Impl::CancelScan()");
    if (!XT_CHECK(0 != result, "0 != result")) return E_INVALIDARG;
    *result = VARIANT_FALSE;
    if (!XT_CHECK(0 != invokeId, "0 != invokeId")) return S_FALSE;
    if (!ScanStateAllows()) return S_FALSE;
    if (!XT_CHECK(m_ScanTasks.Cancel(invokeId), "m_ScanTasks.Cancel(invokeId)")) return S_FALSE;
    *result = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_CommChannel121Impl<T, pClsid>::ChannelMessage(VARIANT vMessage, VARIANT vData) {
    XT_TRACE_FUNCTION("CxtFDT_CommChannel121Impl::ChannelMessage()");
    CComVariant vTempMsg;
    HRESULT hRes = VariantChangeType(&vTempMsg, &vMessage, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hRes), "vTempMsg.ChangeType(VT_UI4, &vMessage)")) return hRes;
    if (!XT_CHECK(VT_UI4 == vTempMsg.vt, "VT_UI4 == ((&vTempMsg)->vt)")) return E_FAIL;
    if (vTempMsg.ulVal != XTFDT_MSG_ASYNC_SCAN) return BaseCommChannel::ChannelMessage(vMessage, vData);
    hRes = Self()->DoAsyncScan(vData);
    if (!XT_CHECK(SUCCEEDED(hRes), "DoAsyncScan(vData)")) return hRes;
    return S_OK;
}
