// The DTM base's life cycle as the frame drives it through IDtm: the environment, a new data set's
// device type, the user's configuration, communication given and taken back, the release and the
// deletion, and the language. Each call checks the state it needs (a call in another state is
// refused with S_FALSE and changes nothing), does its work, moves the state and posts the thread
// events that follow. Every wait here pumps, so the frame's thread keeps serving the calls made
// to it meanwhile, and ends as soon as its event is set; a wait that runs out its bound is named
// in the trace. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include "platform/handle.h"
#include "platform/pumping_wait.h"
#include "platform/clock.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtmdevicetype.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// How long a step waits for going online, and for a channel to end its connections.
inline constexpr DWORD kGoOnlineTimeout = 60000;
inline constexpr DWORD kGoOfflineChannelTimeout = 60000;
// How long a release waits for the open user interfaces to close.
inline constexpr DWORD kCloseUserInterfacesTimeout = 40 * 500;

// Waits pumping for h at most timeoutMs. Every such wait is meant to end on its event: one that
// runs out is named in the trace by `what`.
inline bool WaitPumping(HANDLE h, DWORD timeoutMs, const char* what) {
    if (WaitWithMessageLoopTimeout(h, timeoutMs)) return true;
    LogAssertion(__FILE__, __LINE__, what);
    return false;
}

inline bool InStates(EDtmState s, std::initializer_list<EDtmState> accepted) {
    for (EDtmState a : accepted)
        if (s == a) return true;
    return false;
}
}  // namespace xt::dtm

// ---- IDtm ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Environment(BSTR bsSystemTag, IFdtContainer* pContainer,
                                                                 VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Environment()");
    if (pvbResult) *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(pvbResult) || !XT_ASSERT(bsSystemTag) || !XT_ASSERT(pContainer)) return E_INVALIDARG;
    if (FAILED(this->EnvPart1(CComBSTR(bsSystemTag), pContainer))) return S_FALSE;
    if (FAILED(this->EnvPart2(pContainer))) return S_FALSE;
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::EnvPart1(BSTR bsSystemTag, IFdtContainer* pContainer) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::EnvPart1()");
    const EDtmState eDtmState = m_eDtmState.load();
    if (!XT_ASSERT((dsNEWCREATED == eDtmState) || (dsEXISTINGCREATED == eDtmState))) return E_FAIL;
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        m_bsSystemTag = bsSystemTag;
    }
    CComPtr<IDtmEvents> spEvents;
    if (pContainer) pContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spEvents));
    if (!XT_ASSERT(spEvents)) return E_NOINTERFACE;
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        m_spContainer = pContainer;
        m_spEventSink = spEvents;
    }
    CComBSTR bsSchemaPath;
    HRESULT hr = pContainer->GetXmlSchemaPath(&bsSchemaPath);
    if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
    hr = this->InitializeSchemaCache(bsSchemaPath);
    if (FAILED(hr)) {
        OnError("InitializeSchemaCache returned 0x%X, maybe there is a problem with MSXML.", static_cast<unsigned>(hr));
        return hr;
    }
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::EnvPart2(IFdtContainer* pContainer) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::EnvPart2()");
    const bool bExisting = m_eDtmState.load() == dsEXISTINGCREATED;
    if (bExisting) {
        const HRESULT hr = this->InitializeDeviceType(true);
        if (FAILED(hr)) {
            OnError("Could not initialize according to device type: 0x%08X!", static_cast<unsigned>(hr));
            DropFrameInterfaces();
            return hr;
        }
    }
    if (CComPtr<IxtFdtAuditTrail> spAuditTrail = OwnPart<IxtFdtAuditTrail>()) {
        VARIANT_BOOL vbEnabled = VARIANT_FALSE;
        spAuditTrail->EnableTransaction(VARIANT_TRUE, &vbEnabled);
    }
    ThreadMgr_StartThread();
    SetInterfacePointer(ETM_SET_FRAME, pContainer);
    SetDTMState(bExisting ? dsRUNNING : dsNEWENABLED);
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::InitNew(BSTR bsDeviceType, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::InitNew()");
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(bsDeviceType)) return S_FALSE;
    if (!XT_ASSERT(dsNEWENABLED == m_eDtmState.load())) return S_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    const HRESULT hr = this->LoadXMLDocument(bsDeviceType, &spDoc, &vbLoaded);
    if (FAILED(hr) || !XT_ASSERT(vbLoaded) || !XT_ASSERT(spDoc)) return S_FALSE;
    if (!this->CheckDeviceType(spDoc)) return S_FALSE;
    if (FAILED(this->InitializeDeviceType(false))) {
        // InitNew may be called again with another device type.
        m_bsDeviceType.Empty();
        return S_FALSE;
    }
    SetDTMState(dsRUNNING);
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Config(BSTR bsUserInfo, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Config()");
    if (!XT_ASSERT(pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(bsUserInfo)) return S_FALSE;
    if (!XT_ASSERT(dsRUNNING == m_eDtmState.load())) return S_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    HRESULT hr = this->LoadXMLDocument(bsUserInfo, &spDoc, &vbLoaded);
    if (FAILED(hr) || !XT_ASSERT(vbLoaded) || !XT_ASSERT(spDoc)) return S_FALSE;
    m_bsUserInfo = bsUserInfo;
    CComVariant vUserLevel;
    hr = xml_GetParam(spDoc, CComBSTR(u"*/FDTUserInformation/@userLevel"), &vUserLevel, VT_BSTR);
    if (!XT_ASSERT(SUCCEEDED(hr))) return S_FALSE;
    if (FAILED(CheckUserLevel(vUserLevel))) return S_FALSE;
    SetDTMState(dsCONFIGURED);

    // The relations are checked without reading the device, and their result is not examined.
    this->m_bSuppressRelationReads = true;
    this->RelationCheckForAllParams();
    this->m_bSuppressRelationReads = false;

    CComPtr<IxtFdtParameterValidation> spValidation = OwnPart<IxtFdtParameterValidation>();
    LONG lCount = 0;
    hr = this->ParCollCount(&lCount);
    if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
    for (LONG i = 0; spValidation && i < lCount; ++i) {
        ParInfo sParInfo;
        hr = this->ParCollItem(i, &sParInfo);
        if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
        LONG lResult = 0;
        hr = spValidation->ValidateValue(CComVariant(sParInfo.m_dwParID, VT_UI4), sParInfo.m_vValue, &lResult);
        if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
        const DWORD dwStatus = (sParInfo.m_dwStatus & ~PS_INVALID) | (static_cast<DWORD>(lResult) & PS_INVALID);
        if (dwStatus != sParInfo.m_dwStatus) this->SetParameterStatus(sParInfo.m_dwParID, dwStatus);
    }
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SetCommunication(IFdtCommunication* pCommunication,
                                                                      VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::SetCommunication()");
    LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseDTMImpl::SetCommunication() - DTMstate=%d\r\n",
              static_cast<int>(m_eDtmState.load()));
    if (!XT_ASSERT(pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(dsCONFIGURED == m_eDtmState.load())) return S_FALSE;
    this->SetChannelIndices();
    CComPtr<IxtFdtCommunicationClient4> spClient = OwnPart<IxtFdtCommunicationClient4>();
    if (spClient) {
        if (!XT_ASSERT(pCommunication)) return S_FALSE;
        if (!XT_ASSERT(SUCCEEDED(spClient->SetExternalCommunication(pCommunication)))) return S_FALSE;
    }
    SetDTMState(dsCOMMUNICATIONSET);
    if (!spClient || m_bGoOnlineOnSetCommunication) GoOnlineAndWait();
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::PrepareToRelease(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::PrepareToRelease()");
    const EDtmState eDtmState = m_eDtmState.load();
    LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseDTMImpl:PrepareToRelease() - DTMstate=%d\r\n",
              static_cast<int>(eDtmState));
    if (!XT_ASSERT(pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(xt::dtm::InStates(eDtmState, {dsNEWENABLED, dsCONFIGURED, dsDESTROYED}))) return S_FALSE;
    DWORD dwOpen = 0;
    if (!XT_ASSERT(SUCCEEDED(Self()->GetDynActiveXCount(&dwOpen)))) return S_FALSE;
    if (dwOpen > 0) {
        VARIANT_BOOL vbClosed = VARIANT_FALSE;
        Self()->CloseAllActiveX(&vbClosed);
        // Whatever is still open after the bound does not stop the release.
        WaitForUserInterfacesToClose();
    }
    if (CComPtr<IxtFdtAuditTrail> spAuditTrail = OwnPart<IxtFdtAuditTrail>()) {
        VARIANT_BOOL vbEnabled = VARIANT_FALSE;
        spAuditTrail->EnableTransaction(VARIANT_FALSE, &vbEnabled);
    }
    if (eDtmState != dsNEWENABLED && !XT_ASSERT(SUCCEEDED(this->UnInitializeDeviceType()))) return S_FALSE;
    // The flag tells the client that this release is for good: its protocols let go of the DTM.
    m_bPreparedToRelease.store(true);
    if (CComPtr<IxtFdtCommunicationClient4> spClient = OwnPart<IxtFdtCommunicationClient4>())
        spClient->SetExternalCommunication(nullptr);
    SetDTMState(dsZOMBIE);
    SendThreadEvent(ETM_FRAMEEVENT_ONPREPAREDTORELEASE, CComVariant());
    SetInterfacePointer(ETM_SET_FRAME, nullptr);
    ThreadMgr_StopThread();
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::PrepareToReleaseCommunication(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::PrepareToReleaseCommunication()");
    const EDtmState eDtmState = m_eDtmState.load();
    LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseDTMImpl:PrepareToReleaseCommunication() - DTMstate=%d\r\n",
              static_cast<int>(eDtmState));
    if (!XT_ASSERT(pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (eDtmState == dsCONFIGURED) {
        // Communication was never set: the state is taken as set, without a notification.
        m_eDtmState.store(dsCOMMUNICATIONSET);
    } else if (!XT_ASSERT((eDtmState >= dsCOMMUNICATIONSET) && (eDtmState <= dsONLINE))) {
        return S_FALSE;
    }
    WaitForOnlineReady();
    if (!CheckGoOffline()) {
        LogFormat(xt::trace::kStateAndActivity,
                  "CxtFDT_BaseDTMImpl:PrepareToReleaseCommunication() - CheckGoOffline() FAILED!\r\n");
        return S_FALSE;
    }
    // The parent's abort may take the DTM offline between this look at its state and the DTM
    // thread's: the go-offline is refused then, and the DTM is offline all the same.
    if (m_eDtmState.load() == dsONLINE && FAILED(SendThreadEvent(ETM_GO_OFFLINE, CComVariant())) &&
        !XT_ASSERT(dsONLINE != m_eDtmState.load()))
        return S_FALSE;
    SendThreadEvent(ETM_FRAMEEVENT_ONPREPAREDTORELEASECOMMUNICATION, CComVariant());
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
bool CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CheckGoOffline() {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CheckGoOffline()");
    bool bTold = true;
    xt::dtm::VisitBaseChannels(Self()->GetControllingUnknown(), [&bTold](LONG, IxtFdtBaseChannel* pChannel) {
        HANDLE hDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!hDone) return true;  // the channel is skipped
        const HRESULT hr = pChannel->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4),
                                                        CComVariant(xt::HandleId(hDone), VT_UI4));
        if (hr == S_OK)
            xt::dtm::WaitPumping(hDone, xt::dtm::kGoOfflineChannelTimeout,
                                 "WaitWithMessageLoopTimeout(hEvent, 60000)");
        CloseHandle(hDone);
        bTold = SUCCEEDED(hr);
        return bTold;
    });
    return bTold;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ReleaseCommunication(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::ReleaseCommunication()");
    LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseDTMImpl:ReleaseCommunication() - DTMstate=%d\r\n",
              static_cast<int>(m_eDtmState.load()));
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    WaitForOnlineReady();
    if (!XT_ASSERT(dsCOMMUNICATIONSET == m_eDtmState.load())) return S_FALSE;
    if (CComPtr<IxtFdtChannelContainer4> spChannels = OwnPart<IxtFdtChannelContainer4>()) {
        const HRESULT hr = spChannels->DisableCommunication(pvbResult);
        if (FAILED(hr)) return hr;
        if (!*pvbResult) return S_OK;  // a channel keeps communicating: the state stays
    } else {
        *pvbResult = VARIANT_TRUE;
    }
    if (CComPtr<IxtFdtCommunicationClient4> spClient = OwnPart<IxtFdtCommunicationClient4>())
        XT_ASSERT(SUCCEEDED(spClient->SetExternalCommunication(nullptr)));
    SetDTMState(dsCONFIGURED);
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::PrepareToDelete(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::PrepareToDelete()");
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(dsCONFIGURED == m_eDtmState.load())) return S_FALSE;
    DWORD dwOpen = 0;
    const HRESULT hr = Self()->GetDynActiveXCount(&dwOpen);
    if (FAILED(hr)) return hr;
    if (!XT_ASSERT(0 == dwOpen)) return S_FALSE;
    SetDTMState(dsDESTROYED);
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SetLanguage(LONG lLanguageId, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::SetLanguage()");
    if (!XT_ASSERT(pvbResult)) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    const EDtmState eDtmState = m_eDtmState.load();
    // An FDT 1.2.1 frame may set the language before InitNew.
    const bool bAccepted = (eDtmState >= dsRUNNING && eDtmState <= dsONLINE) ||
                           (eDtmState == dsNEWENABLED && m_vsFdtFrameVersion.load() != vsFDT_1_2);
    if (!XT_ASSERT(bAccepted)) return S_FALSE;
    if (lLanguageId == m_CurLanguageId.load()) {
        *pvbResult = VARIANT_TRUE;
        return S_OK;
    }
    if (CComPtr<IxtFdtDtmTranslation> spTranslation = OwnPart<IxtFdtDtmTranslation>()) {
        VARIANT_BOOL vbOk = VARIANT_FALSE;
        const HRESULT hr = spTranslation->OnSetLanguage(static_cast<DWORD>(lLanguageId), &vbOk);
        if (FAILED(hr)) return hr;
        if (!vbOk) return S_OK;
    } else if (!XT_ASSERT(0x409 == lLanguageId)) {
        return S_FALSE;  // the built-in texts are English
    }
    m_CurLanguageId.store(lLanguageId);
    if (CComPtr<IxtFdtTranslationEvent> spEvent = OwnPart<IxtFdtTranslationEvent>())
        spEvent->OnLanguageChanged(static_cast<DWORD>(lLanguageId));
    XT_ASSERT(SUCCEEDED(Broadcast(CComVariant(XTFDT_MSG_SET_LANGUAGE, VT_UI4), CComVariant(static_cast<int>(lLanguageId)))));
    if (eDtmState != dsNEWENABLED) SendThreadEvent(ETM_FRAMEEVENT_ONFUNCTIONCHANGED, CComVariant());
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

// ---- the waits ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
void CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::WaitForOnlineReady() {
    // Before communication was first set nothing can signal the event: waiting would only stall
    // the frame for the whole time-out.
    if (!m_bOnlineReadyArmed.load()) return;
    xt::dtm::WaitPumping(m_hOnlineReadyEvent, m_dwOnlineTimeout,
                         "WaitWithMessageLoopTimeout(m_hOnlineReadyEvent, m_dwOnlineTimeout)");
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
void CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::WaitForUserInterfacesToClose() {
    if (!m_hActiveXClosedEvent) return;
    const ULONGLONG deadline = GetTickCount64() + xt::dtm::kCloseUserInterfacesTimeout;
    for (;;) {
        DWORD dwOpen = 0;
        if (FAILED(Self()->GetDynActiveXCount(&dwOpen)) || dwOpen == 0) return;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline ||
            xt::PumpingWait(m_hActiveXClosedEvent, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
            LogAssertion(__FILE__, __LINE__, "0 == dwActiveXCount");
            return;
        }
    }
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GoOnlineAndWait() {
    HANDLE hDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!XT_ASSERT(hDone)) return E_OUTOFMEMORY;
    // Only an accepted event has a job that signals: a refused one is not waited for.
    const HRESULT hRes = SendThreadEvent(ETM_GO_ONLINE, CComVariant(xt::HandleId(hDone), VT_UI4));
    if (SUCCEEDED(hRes))
        xt::dtm::WaitPumping(hDone, xt::dtm::kGoOnlineTimeout, "WaitWithMessageLoopTimeout(hEvent, 60000)");
    CloseHandle(hDone);
    return hRes;
}
