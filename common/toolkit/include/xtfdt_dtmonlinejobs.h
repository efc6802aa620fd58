// The DTM thread's online jobs: going online and offline through the DTM's communication client
// and channels, the upload and download of the pending request with their report to the frame,
// its cancel, and the toolkit's translated failure texts. All run on the DTM thread. The request
// lock is never held while the DTM or the frame is called: a frame call waits pumping, and a
// cancel served meanwhile on this thread must find the lock free. Included at the end of
// xtfdt_dtmthreadimpl.h.
#pragma once

#include "platform/format.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtmthreadimpl.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::dtm {
// Toolkit messages of failed transfers, with their built-in texts.
inline constexpr DWORD kMsgDownloadFailed = 1007;
inline constexpr DWORD kMsgUploadFailed = 1008;

template <class I>
CComPtr<I> AskDtm(IUnknown* pDtm) {
    CComPtr<I> sp;
    if (pDtm) pDtm->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
    return sp;
}
}  // namespace xt::dtm

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::GoOnline() {
    XT_TRACE_FUNCTION("CxtFdtDtmThread::GoOnline()");
    if (!XT_ASSERT(m_spDtm)) return E_FAIL;
    EDtmState eDtmState = dsNOTHING;
    HRESULT hr = ReadDtmState(&eDtmState);
    if (FAILED(hr)) return hr;
    if (!XT_ASSERT(dsGOINGONLINE == eDtmState)) return S_FALSE;
    if (CComPtr<IxtFdtCommClientOnlineState> spOnline = xt::dtm::AskDtm<IxtFdtCommClientOnlineState>(m_spDtm)) {
        VARIANT_BOOL vbStarted = VARIANT_FALSE;
        hr = spOnline->GoOnline(&vbStarted);
        if (FAILED(hr) || !vbStarted) {
            m_spDtm->SetDTMState(dsCOMMUNICATIONSET);
            return S_FALSE;
        }
    }
    // The job never enters dsONLINE itself: the communication client does once a connection is made.
    if (CComPtr<IxtFdtChannelContainer4> spChannels = xt::dtm::AskDtm<IxtFdtChannelContainer4>(m_spDtm)) {
        if (FAILED(spChannels->EnableCommunication())) {
            hr = m_spDtm->SetDTMState(dsCOMMUNICATIONSET);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::GoOffline() {
    XT_TRACE_FUNCTION("CxtFdtDtmThread::GoOffline()");
    if (!XT_ASSERT(m_spDtm)) return E_FAIL;
    EDtmState eDtmState = dsNOTHING;
    HRESULT hr = ReadDtmState(&eDtmState);
    if (FAILED(hr)) return hr;
    if (!XT_ASSERT(dsGOINGOFFLINE == eDtmState)) return S_FALSE;
    CComPtr<IxtFdtCommClientOnlineState> spOnline = xt::dtm::AskDtm<IxtFdtCommClientOnlineState>(m_spDtm);
    if (spOnline) {
        LogFormat(xt::trace::kStateAndActivity,
                  "CxtFdtDtmThread::GoOffline() call GoOffline on spCommClientOnlineState\r\n");
        VARIANT_BOOL vbResult = VARIANT_FALSE;
        if (FAILED(spOnline->GoOffline(&vbResult))) {
            LogFormat(xt::trace::kStateAndActivity,
                      "CxtFdtDtmThread::GoOffline() call GoOffline on spCommClientOnlineState FAILED!\r\n");
            // Back online only while the DTM is still going offline: a parent's abort that came
            // meanwhile has closed the connections and left communication set, and a DTM put
            // back online then would be online with nothing beneath it and refuse its release.
            if (SUCCEEDED(ReadDtmState(&eDtmState)) && eDtmState == dsGOINGOFFLINE) m_spDtm->SetDTMState(dsONLINE);
            return S_FALSE;
        }
    }
    if (CComPtr<IxtFdtChannelContainer4> spChannels = xt::dtm::AskDtm<IxtFdtChannelContainer4>(m_spDtm)) {
        LogFormat(xt::trace::kStateAndActivity,
                  "CxtFdtDtmThread::GoOffline() call spChannelContainer->DisableCommunication\r\n");
        VARIANT_BOOL vbDisabled = VARIANT_FALSE;
        hr = spChannels->DisableCommunication(&vbDisabled);
        XT_ASSERT((((HRESULT)(hr)) >= 0) && (((VARIANT_BOOL)0) != vbDisabled));
        // With a communication client the state is the client's to set.
        if (!spOnline) m_spDtm->SetDTMState(SUCCEEDED(hr) && vbDisabled ? dsCOMMUNICATIONSET : dsONLINE);
    }
    return S_OK;
}

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::Upload(BSTR bsInvokeId, BSTR bsParamPath) {
    XT_TRACE_FUNCTION("CxtFDT_DtmThreadImpl<T>::Upload()");
    return Transfer(true, bsInvokeId, bsParamPath);
}

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::Download(BSTR bsInvokeId, BSTR bsParamPath) {
    XT_TRACE_FUNCTION("CxtFDT_DtmThreadImpl<T>::Download()");
    return Transfer(false, bsInvokeId, bsParamPath);
}

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::Transfer(bool bUpload, BSTR bsInvokeId, BSTR bsParamPath) {
    CComPtr<IDtmEvents> spDtmEvents = xt::dtm::AskDtm<IDtmEvents>(m_spFrame);
    // Without the frame's events the request stays pending until it is cancelled.
    if (!XT_ASSERT(spDtmEvents)) return E_FAIL;
    VARIANT_BOOL vbResult = VARIANT_FALSE;
    CComPtr<IxtFdtParameterHandler4> spParHandler = xt::dtm::AskDtm<IxtFdtParameterHandler4>(m_spDtm);
    if (XT_ASSERT(spParHandler)) {
        const HRESULT hRes = bUpload ? spParHandler->UploadDeviceParameter(bsParamPath, &vbResult)
                                     : spParHandler->DownloadDeviceParameter(bsParamPath, &vbResult);
        // An aborted transfer is no fault of the DTM's.
        XT_ASSERT((((HRESULT)(hRes)) >= 0) || (((HRESULT)0x80004004L) == hRes));
        if (FAILED(hRes)) vbResult = VARIANT_FALSE;
    }
    auto stillPending = [this, bsInvokeId] {
        std::lock_guard<std::mutex> hold(m_requestLock);
        return m_sPendingRequest.m_bsInvokeId.Length() != 0 &&
               VarBstrCmp(m_sPendingRequest.m_bsInvokeId, bsInvokeId, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    };
    if (!vbResult && stillPending()) {
        CComBSTR bsMessage;
        GetErrorMessage(bUpload ? xt::dtm::kMsgUploadFailed : xt::dtm::kMsgDownloadFailed, &bsMessage);
        if (bsMessage.Length() == 0) bsMessage = bUpload ? u"Upload parameters failed" : u"Download parameters failed";
        CComBSTR bsSystemTag;
        XT_ASSERT(SUCCEEDED(m_spDtm->GetSystemTag(&bsSystemTag)));
        XT_ASSERT(SUCCEEDED(spDtmEvents->OnErrorMessage(bsSystemTag, bsMessage)));
    }
    // The request is taken off before the frame hears of it: a cancel arriving meanwhile finds
    // nothing, so a request is either cancelled or reported, never both.
    {
        std::lock_guard<std::mutex> hold(m_requestLock);
        if (m_sPendingRequest.m_bsInvokeId.Length() == 0) return S_OK;
        m_sPendingRequest.m_bsInvokeId.Empty();
    }
    const HRESULT hr = bUpload ? spDtmEvents->OnUploadFinished(bsInvokeId, vbResult)
                               : spDtmEvents->OnDownloadFinished(bsInvokeId, vbResult);
    XT_ASSERT(SUCCEEDED(hr));
    return S_OK;
}

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::CancelRequest(const VARIANT& vData) {
    XT_TRACE_FUNCTION("CxtFdtDtmThread::CancelRequest()");
    CComVariant vInvokeId;
    HRESULT hr = VariantChangeType(&vInvokeId, &vData, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    CComPtr<IxtFdtParameterHandler4> spParHandler = xt::dtm::AskDtm<IxtFdtParameterHandler4>(m_spDtm);
    if (!XT_ASSERT(spParHandler)) return E_FAIL;
    auto isPending = [this, &vInvokeId] {
        std::lock_guard<std::mutex> hold(m_requestLock);
        return m_sPendingRequest.m_bsInvokeId.Length() != 0 &&
               VarBstrCmp(m_sPendingRequest.m_bsInvokeId, vInvokeId.bstrVal, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    };
    if (!isPending()) return S_OK;
    VARIANT_BOOL vbCancelled = VARIANT_FALSE;
    hr = spParHandler->CancelRequestDeviceParameter(&vbCancelled);
    if (SUCCEEDED(hr) && vbCancelled && isPending()) {
        std::lock_guard<std::mutex> hold(m_requestLock);
        m_sPendingRequest.m_bsInvokeId.Empty();
    }
    return S_OK;
}

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::GetErrorMessage(DWORD dwMessageId, BSTR* pbsMessage) {
    if (!XT_ASSERT(pbsMessage)) return E_UNEXPECTED;
    CComPtr<IxtFdtTranslation> spTranslation = xt::dtm::AskDtm<IxtFdtTranslation>(m_spDtm);
    if (!spTranslation) return S_OK;
    CComBSTR bsPath(xt::StringFormatW(u"localization/ToolkitMessages/Message[@id=\"%d\"]",
                                      static_cast<int>(dwMessageId)).c_str());
    CComBSTR bsText;
    VARIANT_BOOL vbTranslated = VARIANT_FALSE;
    const HRESULT hr = spTranslation->TranslateString(bsPath, &bsText, &vbTranslated);
    if (FAILED(hr)) return hr;
    if (hr == S_OK && vbTranslated && bsText) {
        SysFreeString(*pbsMessage);
        *pbsMessage = bsText.Detach();
    }
    return S_OK;
}
