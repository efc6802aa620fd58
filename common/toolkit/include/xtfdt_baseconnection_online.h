// The connection object going online and offline: the connect and disconnect requests the
// protocol object builds, the parent's answers and its abort, the owner's callbacks, and the
// blocking connect and disconnect. Included at the end of xtfdt_baseconnectionimpl.h.
//
// The communication reference is the connection: it is set only by a successful connect answer
// and cleared by exactly one of a disconnect answer, an abort, or a GoOffline that gave up
// waiting; whoever clears it tells the owner, so the owner hears of each end once.
#pragma once

#include "platform/pumping_wait.h"
#include "xtfdt_baseconnectionimpl.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::connection {
// Wakes a blocking connect or disconnect whose request has been answered, on every way out of
// the answer's handler: with the outcome the handler set, false unless it got that far.
class OutcomeOnExit {
public:
    OutcomeOnExit(HANDLE hEvent, std::atomic<bool>& outcome) : m_hEvent(hEvent), m_outcome(outcome) {}
    ~OutcomeOnExit() {
        if (!m_hEvent) return;
        m_outcome.store(m_bSuccess);
        SetEvent(m_hEvent);
    }
    OutcomeOnExit(const OutcomeOnExit&) = delete;
    OutcomeOnExit& operator=(const OutcomeOnExit&) = delete;
    void Succeeded(bool bSuccess) { m_bSuccess = bSuccess; }

private:
    HANDLE m_hEvent;
    std::atomic<bool>& m_outcome;
    bool m_bSuccess = false;
};

// Clears an in-progress flag on every way out.
class InProgress {
public:
    explicit InProgress(std::atomic<bool>& flag) : m_flag(flag) {}
    ~InProgress() { m_flag.store(false); }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    std::atomic<bool>& m_flag;
};
}  // namespace xt::connection

// ---- connect ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::GoOnline(VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::GoOnline()");
    CComPtr<IxtFdtBaseDTM> spDTM = Dtm();
    if (!XT_CHECK(spDTM, "m_spDTM")) return E_ACCESSDENIED;
    EDtmState eDtmState = dsNOTHING;
    const HRESULT hRes = spDTM->GetDTMState(&eDtmState);
    if (!XT_CHECK(SUCCEEDED(hRes) && dsGOINGONLINE == eDtmState,
                  "(((HRESULT)(hRes)) >= 0) && (dsGOINGONLINE == eDtmState)"))
        return E_FAIL;
    return SendParConnectRequest(pvbSuccess);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SendParConnectRequest(VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SendParConnectRequest()");
    if (!pvbSuccess) return E_INVALIDARG;
    if (!m_pProtocol) return E_UNEXPECTED;
    *pvbSuccess = VARIANT_FALSE;
    CComBSTR bsDoc, bsProtocolId;
    CComVariant vData;
    HRESULT hRes = m_pProtocol->BuildConnectRequest(pvbSuccess, &bsDoc, &bsProtocolId, &vData);
    if (FAILED(hRes)) return hRes;
    if (!*pvbSuccess) return S_FALSE;
    hRes = StartConnectRequest(vData, bsDoc, bsProtocolId, nullptr, pvbSuccess);
    if (FAILED(hRes)) return hRes;
    return *pvbSuccess ? S_OK : S_FALSE;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SendConnectRequest(VARIANT vRequest, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SendConnectRequest()");
    if (!pvbSuccess) return E_INVALIDARG;
    if (!m_pProtocol) return E_UNEXPECTED;
    *pvbSuccess = VARIANT_FALSE;
    CComBSTR bsDoc;
    HRESULT hRes = GetConnectRequestDocFromVariant(vRequest, &bsDoc);
    if (FAILED(hRes)) return hRes;
    hRes = StartConnectRequest(vRequest, bsDoc, m_pProtocol->ProtocolId(), nullptr, pvbSuccess);
    if (FAILED(hRes)) return hRes;
    return *pvbSuccess ? S_OK : S_FALSE;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::StartConnectRequest(VARIANT vData, BSTR bsConnectDoc, BSTR bsProtocolId,
                                                                   HANDLE hEvent, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::StartConnectRequest()");
    if (!pvbSuccess) return E_INVALIDARG;
    CComPtr<IFdtCommunication> spParent = Parent();
    if (!XT_CHECK(spParent, "m_spExternalCommunication")) return E_UNEXPECTED;
    *pvbSuccess = VARIANT_FALSE;
    CComPtr<IFdtCommunicationEvents> spEvents;
    HRESULT hRes = this->ControllingUnknown()->QueryInterface(IID_IFdtCommunicationEvents,
                                                              reinterpret_cast<void**>(&spEvents));
    if (FAILED(hRes)) return hRes;
    CComBSTR bsInvokeId;
    hRes = CreateInvokeId(&bsInvokeId);
    if (FAILED(hRes)) return hRes;
    const bool bSent = SendRegistered(
        bsInvokeId, vData, hEvent,
        [&] { return spParent->ConnectRequest(spEvents, bsInvokeId, bsProtocolId, bsConnectDoc, pvbSuccess); },
        [&] { return ((VARIANT_BOOL)0) != *pvbSuccess; },
        "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != *pvbSuccess)", &hRes);
    return bSent ? S_OK : hRes;  // a refusal with S_OK comes back as S_OK with the flag false
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::OnConnectResponse(BSTR bsInvokeId, BSTR bsResponse) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::OnConnectResponse()");
    if (!XT_CHECK(Dtm(), "m_spDTM")) return E_ACCESSDENIED;
    CComVariant vData;
    HANDLE hEvent = nullptr;
    HRESULT hRes = GetAndDeleteInvokeData(bsInvokeId, &vData, &hEvent);
    if (FAILED(hRes)) return hRes;
    xt::connection::OutcomeOnExit outcome(hEvent, m_bConnected);
    if (!m_pProtocol) return E_UNEXPECTED;
    if (!XT_CHECK(CommReference().Length() == 0, "0 == m_bsCommRef.Length()")) return E_UNEXPECTED;
    CComBSTR bsCommRef, bsError;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = m_pProtocol->ProcessConnectResponse(bsResponse, &bsCommRef, &vbSuccess, &bsError);
    if (FAILED(hRes)) return hRes;
    CComBSTR bsID;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (m_bsCommRef.Length() != 0) return E_UNEXPECTED;  // another answer connected meanwhile
        // The parent aborted this connection before its answer got here: the connect has failed.
        if (vbSuccess && m_bsAbortedBeforeAnswer.Length() != 0 && m_bsAbortedBeforeAnswer.View() == bsCommRef.View()) {
            vbSuccess = VARIANT_FALSE;
            bsError = u"the parent aborted the connection before its connect answer came";
        }
        m_bsAbortedBeforeAnswer.Empty();
        m_bsCommRef = vbSuccess ? bsCommRef : CComBSTR();
        if (vbSuccess) m_bsRefusedDisconnectRef.Empty();  // the owner's entry holds this one now
        bsID = m_bsID;
    }
    if (CComPtr<IxtFdtLinkAgentCallback> spCallback = Callback())
        spCallback->COC_ConnectResponse(bsID, vbSuccess, vData, bsError);
    outcome.Succeeded(vbSuccess != VARIANT_FALSE);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::OnConnectResponse2(BSTR bsInvokeId, BSTR bsParentVersion,
                                                                  BSTR bsResponse) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::OnConnectResponse2()");
    HRESULT hRes = OnConnectResponse(bsInvokeId, bsResponse);
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbRes = VARIANT_FALSE;
    hRes = bsParentVersion ? this->LoadXMLDocument(bsParentVersion, &spDoc, &vbRes) : E_INVALIDARG;
    if (!XT_CHECK(SUCCEEDED(hRes) && (((VARIANT_BOOL)0) != vbRes),
                  "((((HRESULT)(hRes)) >= 0)) && (((VARIANT_BOOL)0) != vbRes)"))
        return S_FALSE;
    LONG major = 0, minor = 0, release = 0;
    XT_CHECK(SUCCEEDED(GetXMLValue(&major, spDoc, CComBSTR(u"FDT/ParentVersion/fdtvers:FDTVersion/@major"))),
             "GetXMLValue(&lMajor, spDoc, L\"FDT/ParentVersion/fdtvers:FDTVersion/@major\")");
    XT_CHECK(SUCCEEDED(GetXMLValue(&minor, spDoc, CComBSTR(u"FDT/ParentVersion/fdtvers:FDTVersion/@minor"))),
             "GetXMLValue(&lMinor, spDoc, L\"FDT/ParentVersion/fdtvers:FDTVersion/@minor\")");
    XT_CHECK(SUCCEEDED(GetXMLValue(&release, spDoc, CComBSTR(u"FDT/ParentVersion/fdtvers:FDTVersion/@release"))),
             "GetXMLValue(&lRelease, spDoc, L\"FDT/ParentVersion/fdtvers:FDTVersion/@release\")");
    if (major == 1 && minor == 2 && (release == 0 || release == 1)) return S_OK;
    LogAssertion(__FILE__, __LINE__, "!\"BusDTM provides an unsupported FDT version!\"");
    return S_FALSE;
}

template <class T, const CLSID* pClsid>
template <class Start>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::BlockingRequest(std::atomic<bool>& inProgress, const char* busyText,
                                                               std::atomic<bool>& outcome, Start start) {
    bool bIdle = false;
    if (!XT_CHECK(inProgress.compare_exchange_strong(bIdle, true), busyText)) return E_ACCESSDENIED;
    xt::connection::InProgress running(inProgress);
    outcome.store(false);
    HANDLE hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!hEvent) return E_UNEXPECTED;
    VARIANT_BOOL vbRes = VARIANT_FALSE;
    const HRESULT hRes = start(hEvent, &vbRes);
    if (!XT_CHECK(SUCCEEDED(hRes) && (((VARIANT_BOOL)0) != vbRes),
                  "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)")) {
        CloseHandle(hEvent);
        return E_FAIL;
    }
    // Bounded: a parent that never answers must not hold the caller for ever.
    const BOOL bSignalled = WaitWithMessageLoopTimeout(hEvent, m_dwTransactionTimeout);
    if (!bSignalled) DeleteInvokeItemByEvent(hEvent);  // an answer that comes later finds nothing
    CloseHandle(hEvent);
    if (!outcome.load()) return E_FAIL;
    return bSignalled ? S_OK : E_ABORT;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::BlockingConnect(BSTR bsConnectDoc, BSTR bsProtocolId) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::BlockingConnect()");
    return BlockingRequest(m_bConnectInProgress, "!m_bConnectInProgress", m_bConnected,
                           [&](HANDLE hEvent, VARIANT_BOOL* pvbRes) {
                               return StartConnectRequest(CComVariant(), bsConnectDoc, bsProtocolId, hEvent, pvbRes);
                           });
}

// ---- disconnect ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::GoOffline(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::GoOffline()");
    if (!XT_CHECK(0 != pvbResult, "0 != pvbResult")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(Dtm(), "m_spDTM")) return E_ACCESSDENIED;
    if (CommReference().Length() == 0) {
        *pvbResult = VARIANT_TRUE;
        return S_OK;
    }
    HANDLE hOfflineEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!hOfflineEvent) return E_UNEXPECTED;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (!XT_CHECK(!m_hOfflineEvent, "!m_hOfflineEvent")) {  // another GoOffline is waiting
            CloseHandle(hOfflineEvent);
            return E_UNEXPECTED;
        }
        m_hOfflineEvent = hOfflineEvent;
        m_bsOfflineInvokeId.Empty();
    }
    const auto endWait = [&] {
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_hOfflineEvent = nullptr;
        m_bsOfflineInvokeId.Empty();
        CloseHandle(hOfflineEvent);
    };
    const HRESULT hRes = SendParDisconnectRequest(pvbResult);
    if (!XT_CHECK(SUCCEEDED(hRes) && (((VARIANT_BOOL)0) != *pvbResult),
                  "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != *pvbResult)")) {
        // No answer will come: a parent that takes no disconnect (its communication ended, or it
        // holds the connection no more) has nothing left to disconnect. The connection ends here,
        // as one whose answer never came, or the owner would stay online over it for good.
        CloseConnectionLocally("the parent refused the disconnect");
    } else if (!WaitWithMessageLoopTimeout(hOfflineEvent, m_dwOfflineTimeout)) {
        CloseConnectionLocally("no DisconnectResponse came in time");
    }
    endWait();
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
void CxtFDT_BaseConnectionImpl<T, pClsid>::CloseConnectionLocally(const char* why) {
    // Held while the owner is told: it drops its entry (and its reference to this object) then.
    CComPtr<IUnknown> spSelf(this->ControllingUnknown());
    CComBSTR bsCommRef, bsInvokeId, bsID;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        bsCommRef.Attach(m_bsCommRef.Detach());
        bsInvokeId = m_bsOfflineInvokeId;
        m_bsGivenUpInvokeId = m_bsOfflineInvokeId;
        bsID = m_bsID;
    }
    // The disconnect is no longer pending: a late answer is refused as unknown.
    CComVariant vData;
    HANDLE hIgnored = nullptr;
    if (bsInvokeId.Length()) GetAndDeleteInvokeData(bsInvokeId, &vData, &hIgnored);
    if (bsCommRef.Length() == 0) return;  // the answer (or an abort) ended the connection meanwhile
    LogFormat(0, "GoOffline(): %s (waiting up to %lu ms), connection %s closed without an answer\r\n", why,
              m_dwOfflineTimeout, xt::Utf16ToAnsi(bsCommRef.View()).c_str());
    if (CComPtr<IxtFdtLinkAgentCallback> spCallback = Callback())
        spCallback->COC_DisconnectResponse(bsID, VARIANT_TRUE, vData, nullptr);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::SendParDisconnectRequest(VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::SendParDisconnectRequest()");
    if (!pvbSuccess) return E_INVALIDARG;
    if (!m_pProtocol) return E_UNEXPECTED;
    *pvbSuccess = VARIANT_FALSE;
    CComBSTR bsDoc;
    CComVariant vData;
    HRESULT hRes = m_pProtocol->BuildDisconnectRequest(pvbSuccess, &bsDoc, CommReference(), &vData);
    if (FAILED(hRes)) return hRes;
    if (!*pvbSuccess) return S_FALSE;
    hRes = StartDisconnectRequest(vData, bsDoc, nullptr, pvbSuccess);
    if (FAILED(hRes)) return hRes;
    return *pvbSuccess ? S_OK : S_FALSE;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::StartDisconnectRequest(VARIANT vData, BSTR bsDisconnectDoc,
                                                                      HANDLE hEvent, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::StartDisconnectRequest()");
    if (!pvbSuccess) return E_INVALIDARG;
    CComPtr<IFdtCommunication> spParent = Parent();
    if (!XT_CHECK(spParent, "m_spExternalCommunication")) return E_UNEXPECTED;
    *pvbSuccess = VARIANT_FALSE;
    CComBSTR bsInvokeId;
    HRESULT hRes = CreateInvokeId(&bsInvokeId);
    if (FAILED(hRes)) return hRes;
    const auto send = [&] {
        {
            // A GoOffline waiting for this disconnect drops it when it gives up.
            std::lock_guard<std::mutex> hold(m_stateLock);
            if (m_hOfflineEvent && !hEvent) m_bsOfflineInvokeId = bsInvokeId;
        }
        return spParent->DisconnectRequest(bsInvokeId, bsDisconnectDoc, pvbSuccess);
    };
    const bool bSent = SendRegistered(bsInvokeId, vData, hEvent, send, [&] { return ((VARIANT_BOOL)-1) == *pvbSuccess; },
                                      "(((HRESULT)(hRes)) >= 0) && ((VARIANT_BOOL)-1) == *pvbSuccess", &hRes);
    return bSent ? S_OK : hRes;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::OnDisconnectResponse(BSTR bsInvokeId, BSTR bsResponse) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::OnDisconnectResponse()");
    CComPtr<IUnknown> spSelf(this->ControllingUnknown());  // the owner may drop its last reference below
    if (!XT_CHECK(Dtm(), "m_spDTM")) return E_ACCESSDENIED;
    CComVariant vData;
    HANDLE hEvent = nullptr;
    HRESULT hRes = GetAndDeleteInvokeData(bsInvokeId, &vData, &hEvent);
    if (FAILED(hRes)) {
        bool bGivenUp = false;
        {
            std::lock_guard<std::mutex> hold(m_stateLock);
            bGivenUp = m_bsGivenUpInvokeId.Length() > 0 &&
                       m_bsGivenUpInvokeId.View() == std::u16string_view(bsInvokeId, SysStringLen(bsInvokeId));
        }
        if (bGivenUp) LogFormat(0, "OnDisconnectResponse(): the answer came after GoOffline gave up, it changes nothing\r\n");
        return hRes;
    }
    xt::connection::OutcomeOnExit outcome(hEvent, m_bDisconnected);
    const auto signalOffline = [this] {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (m_hOfflineEvent) SetEvent(m_hOfflineEvent);
    };
    if (!m_pProtocol) {
        signalOffline();
        return E_UNEXPECTED;
    }
    const CComBSTR bsCommRef = CommReference();
    if (bsCommRef.Length() == 0) {
        LogFormat(0, "OnDisconnectResponse(): no connection held any more, the answer changes nothing\r\n");
        signalOffline();
        return S_OK;
    }
    CComBSTR bsError;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = m_pProtocol->ProcessDisconnectResponse(vData, bsResponse, bsCommRef, &vbSuccess, &bsError);
    if (FAILED(hRes)) return hRes;
    // A parent that is aborting all its connections answers a disconnect it carried out meanwhile
    // with noConnection: it holds the connection no more, so no abort of it follows. The owner
    // would keep a refused connection open for ever: the connection ends as by the abort.
    const bool bGoneAtParent = vbSuccess == VARIANT_FALSE && AnswersNoConnection(bsResponse);
    CComBSTR bsID;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        // Only the connection this answer was read for ends here.
        if (m_bsCommRef.View() != bsCommRef.View()) {
            LogFormat(0, "OnDisconnectResponse(): the connection ended meanwhile, the answer changes nothing\r\n");
            if (m_hOfflineEvent) SetEvent(m_hOfflineEvent);
            return S_OK;
        }
        m_bsCommRef.Empty();
        if (vbSuccess == VARIANT_FALSE && !bGoneAtParent) m_bsRefusedDisconnectRef = bsCommRef;
        bsID = m_bsID;
    }
    if (bGoneAtParent) {
        LogFormat(0, "OnDisconnectResponse(): the parent holds no connection any more, it ends as aborted\r\n");
        TellAbort(bsID);
        signalOffline();
        return S_OK;
    }
    if (CComPtr<IxtFdtLinkAgentCallback> spCallback = Callback())
        spCallback->COC_DisconnectResponse(bsID, vbSuccess, vData, bsError);
    outcome.Succeeded(vbSuccess != VARIANT_FALSE);
    signalOffline();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::BlockingDisconnect(BSTR bsDisconnectDoc) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::BlockingDisconnect()");
    return BlockingRequest(m_bDisconnectInProgress, "!m_bDisconnectInProgress", m_bDisconnected,
                           [&](HANDLE hEvent, VARIANT_BOOL* pvbRes) {
                               return StartDisconnectRequest(CComVariant(), bsDisconnectDoc, hEvent, pvbRes);
                           });
}

// ---- abort ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseConnectionImpl<T, pClsid>::OnAbort(BSTR communicationReference) {
    XT_TRACE_FUNCTION("CxtFDT_BaseConnectionImpl::OnAbort()");
    CComPtr<IUnknown> spSelf(this->ControllingUnknown());  // the owner drops its last reference in COC_Abort
    CComPtr<IxtFdtBaseDTM> spDTM = Dtm();
    if (!XT_CHECK(spDTM, "m_spDTM")) return E_ACCESSDENIED;
    const CComBSTR bsAborted(communicationReference);
    const auto matches = [&](const CComBSTR& bsRef) { return bsRef.Length() > 0 && bsRef.View() == bsAborted.View(); };
    // The connection held, or the one whose disconnect the parent refused: the owner keeps that
    // one open, and only the abort tells it the parent has let it go.
    const auto isOurs = [&] { return matches(m_bsCommRef) || matches(m_bsRefusedDisconnectRef); };
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (m_bsCommRef.Length() == 0 && bsAborted.Length() != 0 && !isOurs()) {
            // Perhaps the connection a connect made whose answer is still on its way: kept, so
            // that answer ends the connect as failed.
            m_bsAbortedBeforeAnswer = bsAborted;
            LogFormat(0, "OnAbort(): no connection held, kept for a connect answer still on its way\r\n");
            return E_FAIL;
        }
        if (!XT_CHECK(isOurs(), "m_bsCommRef == communicationReference")) return E_FAIL;
    }
    EDtmState eDtmState = dsNOTHING;
    const HRESULT hRes = spDTM->GetDTMState(&eDtmState);
    if (FAILED(hRes)) return hRes;
    // Also while the owner goes offline: the parent has ended the connection, and an owner that
    // kept it would wait for a disconnect answer that never comes, or stay online over nothing.
    if (eDtmState == dsGOINGOFFLINE) LogFormat(0, "OnAbort(): the owner is going offline, the connection ends\r\n");
    else if (!XT_CHECK(dsONLINE == eDtmState, "dsONLINE == eDtmState")) return E_FAIL;
    CComBSTR bsID;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (!isOurs()) return E_FAIL;  // the connection ended meanwhile
        if (matches(m_bsCommRef)) m_bsCommRef.Empty();
        m_bsRefusedDisconnectRef.Empty();
        bsID = m_bsID;
        // A GoOffline waiting for its disconnect answer ends: there is nothing left to disconnect.
        if (m_hOfflineEvent) SetEvent(m_hOfflineEvent);
    }
    TellAbort(bsID);
    return S_OK;
}

template <class T, const CLSID* pClsid>
void CxtFDT_BaseConnectionImpl<T, pClsid>::TellAbort(const CComBSTR& bsID) {
    // Waiting callers are released before the owner hears of the abort: the owner's abort may
    // itself wait for requests that run on those callers' threads.
    std::vector<SInvokeItem> dropped;  // freed after the lock: request data may hold interfaces
    {
        xt::CriticalSectionLock hold(&m_csPending);
        m_bAborted.store(true);
        for (const SInvokeItem& item : m_PendingList)
            if (item.m_hInformEvent) SetEvent(item.m_hInformEvent);
        dropped.swap(m_PendingList);
    }
    dropped.clear();
    if (CComPtr<IxtFdtLinkAgentCallback> spCallback = Callback()) spCallback->COC_Abort(bsID);
}

template <class T, const CLSID* pClsid>
bool CxtFDT_BaseConnectionImpl<T, pClsid>::AnswersNoConnection(BSTR bsResponse) {
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    if (!bsResponse || FAILED(this->LoadXMLDocument(bsResponse, &spDoc, &vbLoaded)) || !vbLoaded) return false;
    bool bCommError = false;
    SCommErrorInfo error;
    return SUCCEEDED(m_pProtocol->TestOnCommError(spDoc, &bCommError, &error)) && bCommError &&
           error.m_eCommError == ceNoConnection;
}
