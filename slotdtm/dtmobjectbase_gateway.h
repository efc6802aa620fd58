// The module DTM's gateway door (IHartGateway) for its HART channels: one HART command through the
// connection object to the communication DTM and back, a newly added device DTM, the scan range
// the user chooses, and scan progress; and the two entry points that serve the channels the same
// way: a child DTM's changed parameters and the private go-online message.
#pragma once

#include "gatewaycallerscope.h"
#include "platform/handle.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_serialization.h"

namespace xt::slotdtm {

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::Communicate(VARIANT vRequest, VARIANT* pvResponse) {
    XT_TRACE_FUNCTION("CDtmObjectBase::Communicate()");
    if (!XT_CHECK(pvResponse, "0 != pvResponse")) return E_INVALIDARG;
    // Going online on demand; during the parent's abort the module goes offline instead.
    if (this->m_eDtmState.load() == dsCOMMUNICATIONSET && !this->m_bInAbort.load()) GoOnline();
    if (!XT_CHECK(WaitWhileGoingOnline() == dsONLINE, "dsONLINE == m_eDtmState")) return E_UNEXPECTED;

    CComPtr<IUnknown> spConnection;
    CComPtr<IxtFDTGenericCommService> spService;
    if (SUCCEEDED(this->GetConnectionByIndex(0, &spConnection)) && spConnection)
        spConnection->QueryInterface(IID_IxtFDTGenericCommService, reinterpret_cast<void**>(&spService));
    if (!XT_CHECK(spService, "spGenericService")) return E_UNEXPECTED;

    CComBSTR bsRequest;
    HRESULT hRes = VariantToHexImage(vRequest, &bsRequest.m_str);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(ByteArrayToHexBstr(vArray, &bsRequest))) >= 0)")) return hRes;
    CComVariant vBytes;
    hRes = HexBstrToByteArray(&vBytes, bsRequest, FALSE);
    if (FAILED(hRes)) return hRes;

    // A caller that may stop waiting hands the connection object its event that says so, in place
    // of the request's bytes, which the connection object does not read.
    const HANDLE hCallerGone = CGatewayCallerScope::OfThisThread();
    const CComVariant vContext = hCallerGone ? CComVariant(xt::HandleId(hCallerGone), VT_UI4) : vBytes;
    CComVariant vResult;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = spService->BlockingServiceCall(CComBSTR(u"internal"), CComVariant(bsRequest), vContext, &vResult, &vbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(spService->BlockingServiceCall(...))) >= 0)")) return E_FAIL;
    if (!XT_CHECK(vbSuccess != VARIANT_FALSE, "VARIANT_FALSE != vbSuccess")) return E_FAIL;
    if (!XT_CHECK(vResult.vt == VT_BSTR, "VT_BSTR == ((&vResult)->vt)")) return E_UNEXPECTED;

    CComVariant vAnswer;
    if (FAILED(HexBstrToByteArray(&vAnswer, vResult.bstrVal, FALSE))) {
        LogAssertion(__FILE__, __LINE__, "(((HRESULT)(HexBstrToByteArray(&vAnswer, vResult.bstrVal, FALSE))) >= 0)");
        return E_FAIL;
    }
    CComPtr<IStream> spStream;
    hRes = VariantArrayToStream(vAnswer, &spStream);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(VariantArrayToStream(vAnswer, &spStream))) >= 0)")) return hRes;
    if (!spStream) return E_POINTER;
    CComVariant vResponse;
    hRes = ReadVariantFromStream(spStream, &vResponse);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(ReadVariantFromStream(spStream, &vResponse))) >= 0)")) return hRes;
    VariantClear(pvResponse);
    return vResponse.Detach(pvResponse);
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::DeviceDtmAdded(BSTR bsChildSystemTag, BSTR bsChannelName) {
    XT_TRACE_FUNCTION("CDtmObjectBase::DeviceDtmAdded()");
    const EDtmState eState = this->m_eDtmState.load();
    bool bLocked = false;
    {
        std::lock_guard<std::mutex> hold(this->m_dataSetLock);
        bLocked = this->m_bDataSetLocked || this->m_bDataSetLockedByFrame;
    }
    // Only before communication is set, for a user who may change the project, while the frame
    // does not hold the data set.
    if ((eState != dsRUNNING && eState != dsCONFIGURED) || this->m_dwUserLevel <= xt::dtm::FUR_OBSERVER || bLocked) return S_OK;
    PutParameter(xt::slotdtm::PAR_ID_NewDeviceDtmId, CComVariant(bsChildSystemTag));
    PutParameter(xt::slotdtm::PAR_ID_SelectedChannel, CComVariant(bsChannelName));
    VARIANT_BOOL vbOpened = VARIANT_FALSE;
    this->SendOpenActiveX(xt::slotdtm::ActX_ID_SetDevDtmAddr, &vbOpened);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::GetScanRangeViaGUI(LONG* plStart, LONG* plEnd) {
    XT_TRACE_FUNCTION("CDtmObjectBase::GetScanRangeViaGUI()");
    CComPtr<IFdtContainer> spContainer = this->GetFrameContainer();
    CComPtr<FrameDialogActiveXInterface> spDialog;
    if (spContainer)
        spContainer->QueryInterface(IID_FrameDialogActiveXInterface, reinterpret_cast<void**>(&spDialog));
    if (!XT_CHECK(spDialog, "spFrameDialog")) return E_NOINTERFACE;
    CComBSTR bsSystemTag, bsFunctionCall;
    HRESULT hRes = this->GetSystemTag(&bsSystemTag);
    if (FAILED(hRes)) return hRes;
    hRes = this->CreateFunctionCallDoc(xt::slotdtm::ActX_ID_SetScanRange, &bsFunctionCall);
    if (FAILED(hRes)) return hRes;
    if (FAILED(hRes = PutParameter(xt::slotdtm::PAR_ID_ScanRangeStart, CComVariant(LONG{0})))) return hRes;
    if (FAILED(hRes = PutParameter(xt::slotdtm::PAR_ID_ScanRangeEnd, CComVariant(LONG{63})))) return hRes;
    VARIANT_BOOL vbResult = VARIANT_FALSE;
    hRes = spDialog->OpenDialogActiveXControlRequest(bsSystemTag, bsFunctionCall, &vbResult);
    if (FAILED(hRes)) return hRes;
    if (!vbResult) return E_FAIL;
    CComVariant vStart, vEnd;
    if (FAILED(hRes = ParameterValue(xt::slotdtm::PAR_ID_ScanRangeStart, vStart))) return hRes;
    if (FAILED(hRes = ParameterValue(xt::slotdtm::PAR_ID_ScanRangeEnd, vEnd))) return hRes;
    if (vStart.vt != VT_I4 || vEnd.vt != VT_I4) return E_UNEXPECTED;
    *plStart = vStart.lVal;
    *plEnd = vEnd.lVal;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::UpdateProgressForScan(BYTE byChannel, LONG bShow, LONG nPercent) {
    XT_TRACE_FUNCTION("CDtmObjectBase::UpdateProgressForScan()");
    CComBSTR bsTitle;
    if (FAILED(this->GetLocalizedString(xt::slotdtm::IDS_ScanDisplayString, u"IDS_ScanDisplayString", &bsTitle.m_str)))
        bsTitle = u"Scanning ...";
    if (byChannel == xt::slotdtm::kOverallScanChannel) {
        if (!XT_CHECK(bShow, "bShow")) return E_INVALIDARG;
        m_ScanProgress.Start(nPercent);
        return TellScanProgress(bsTitle, 0, VARIANT_TRUE);
    }
    LONG lOverall = 0;
    bool bRunning = true;
    if (!m_ScanProgress.Report(byChannel, bShow, nPercent, &lOverall, &bRunning)) {
        XT_CHECK(nPercent >= 0 && nPercent <= 100, "(0 <= nPercent) && (100 >= nPercent)");
        return TellScanProgress(bsTitle, static_cast<SHORT>(nPercent), bShow ? VARIANT_TRUE : VARIANT_FALSE);
    }
    if (bRunning) return TellScanProgress(bsTitle, static_cast<SHORT>(lOverall), VARIANT_TRUE);
    return TellScanProgress(bsTitle, 100, VARIANT_FALSE);
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::TellScanProgress(BSTR bsTitle, SHORT nPercent, VARIANT_BOOL vbShow) {
    // Not through a worker thread of its own, as other progress goes: such a report may arrive
    // after the scan's answers and its end, or be dropped, so a frame would tell a scan's progress
    // apart from the next one's by chance. Made here, each arrives in the scan's order, none lost.
    CComPtr<IFdtContainer> spContainer = this->GetFrameContainer();
    CComPtr<IDtmEvents> spEvents;
    if (spContainer) spContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spEvents));
    if (!XT_CHECK(spEvents, "spDtmEvents")) return E_FAIL;
    CComBSTR bsSystemTag;
    const HRESULT hRes = this->GetSystemTag(&bsSystemTag);
    if (FAILED(hRes)) return hRes;
    return spEvents->OnProgress(bsSystemTag, bsTitle, nPercent, vbShow);
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::OnChildParameterChanged(BSTR bsSystemTag) {
    XT_TRACE_FUNCTION("CDtmObjectBase::OnChildParameterChanged()");
    CComPtr<IUnknown> spUnk;
    CComPtr<IChannelCollection> spChannels;
    if (SUCCEEDED(this->GetChannels(&spUnk)) && spUnk)
        spUnk->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(&spChannels));
    if (!XT_CHECK(spChannels, "spChannels")) return E_POINTER;
    LONG lCount = 0;
    spChannels->get_Count(&lCount);
    // The channel that holds the child takes the change; the others are not asked.
    for (LONG i = 1; i <= lCount; ++i) {
        CComVariant vIndex(static_cast<int>(i));
        CComPtr<IUnknown> spItem;
        CComPtr<IHartCommChannel> spChannel;
        if (SUCCEEDED(spChannels->Item(&vIndex, &spItem)) && spItem)
            spItem->QueryInterface(IID_IHartCommChannel, reinterpret_cast<void**>(&spChannel));
        if (spChannel && SUCCEEDED(spChannel->ChildDtmChanged(bsSystemTag))) break;
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CDtmObjectBase<T, pClsid>::DtmMessage(VARIANT vMessageId, VARIANT vMessageData) {
    XT_TRACE_FUNCTION("CDtmObjectBase::DtmMessage()");
    CComVariant vId;
    const HRESULT hRes = VariantChangeType(&vId, &vMessageId, 0, VT_UI4);
    if (FAILED(hRes)) return hRes;
    if (vId.vt != VT_UI4) return E_FAIL;
    if (vId.ulVal == xt::slotdtm::DTM_MSG_GO_ONLINE) {
        Self()->SetDtmOnline();
        return S_OK;
    }
    return Base::DtmMessage(vMessageId, vMessageData);
}
}  // namespace xt::slotdtm
