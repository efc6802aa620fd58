// The toolkit's DTM base: every DTM object of the system is built from it. T is the concrete
// DTM class, pClsid its class id, pThreadClsid the class id of its DTM thread object.
//
// The base keeps the DTM's FDT state with every side effect of a change, collects error texts
// until the DTM first runs, and owns the thread manager through which every thread event goes.
// It reaches the other parts of its own object (channel container, user-interface container,
// translation) only by querying the object's controlling unknown; parts this build does not
// have yet are skipped, and the trace says so.
//
// Required of T:
//   HRESULT DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD dwDeviceType);
// T may hide: GetControllingUnknown, InitUserInterface, HandleStateReachedEvent,
// InitializeCommunicationCache.
//
// Threads: the frame's threads, the DTM thread and worker threads call in. The state is atomic;
// the collected errors and the frame's interfaces are under locks of their own, never held
// while another object is called.
#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "platform/resources.h"
#include "platform/sync.h"
#include "platform/variant_convert.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_module.h"
#include "xtfdt_parameterhandlerimpl.h"
#include "xtfdt_threadmanagerimpl.h"
#include "xtfdt_tracelog.h"

namespace xt::dtm {
// The FDT text of a state in the DtmStateTransition document; null outside 9 to 12.
inline const char16_t* FdtStateText(EDtmState s) {
    switch (s) {
        case dsCOMMUNICATIONSET: return u"communicationSet";
        case dsGOINGONLINE: return u"goingOnline";
        case dsGOINGOFFLINE: return u"goingOffline";
        case dsONLINE: return u"online";
        default: return nullptr;
    }
}
// Says in the trace that a part of the DTM is not in this build.
inline void TraceMissingPart(const char* operation, const char* part) {
    LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseDTMImpl::%s() - %s is not available in this build\r\n",
              operation, part);
}
// The longest error text OnError reports; longer ones are cut.
inline constexpr std::size_t kMaxErrorText = 4095;
}  // namespace xt::dtm

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
class CxtFDT_BaseDTMImpl
    : public xt::ComClass<xt::Dual<IxtFdtBaseDTM>, xt::Dual<IxtFdtDtmEvents>,
                          xt::Chain<CxtFDT_ParameterHandlerImpl<T, pClsid>>> {
public:
    using ParameterHandler = CxtFDT_ParameterHandlerImpl<T, pClsid>;
    using ThreadManager = CxtFDT_ThreadManagerImpl<T, pThreadClsid>;

    // ---- IxtFdtBaseDTM ----
    HRESULT SetDTMState(EDtmState eNewState) override {
        const EDtmState eOld = m_eDtmState.load();
        LogFormat(xt::trace::kStateAndActivity, "Set DTM state %d -> %d\r\n", static_cast<int>(eOld),
                  static_cast<int>(eNewState));
        if (eNewState == eOld) {
            LogFormat(xt::trace::kStateAndActivity, "DTM state unchanged\r\n");
            return S_OK;
        }
        const FrameSinks sinks = CurrentFrameSinks();
        const bool bFrame121 = sinks.spEvent2Sink && m_vsFdtFrameVersion.load() == vsFDT_1_2_1;
        const bool bOnlineEventWanted =
            !sinks.spEvent2Sink || (sinks.spEventSink && m_vsFdtFrameVersion.load() != vsFDT_1_2_1);
        enum class Update { None, Start, Stop } update = Update::None;
        if (eOld == dsONLINE) {
            update = Update::Stop;
            if (bOnlineEventWanted)
                XT_ASSERT(SUCCEEDED(SendThreadEvent(ETM_FRAMEEVENT_ONONLINESTATECHANGED, CComVariant(0u, VT_UI4))));
        } else if (eNewState == dsONLINE) {
            update = Update::Start;
            if (bOnlineEventWanted)
                XT_ASSERT(SUCCEEDED(SendThreadEvent(ETM_FRAMEEVENT_ONONLINESTATECHANGED, CComVariant(1u, VT_UI4))));
        } else if (eNewState == dsCOMMUNICATIONSET && eOld == dsCONFIGURED) {
            XT_ASSERT(S_OK == Self()->InitializeCommunicationCache());
        }
        m_eDtmState.store(eNewState);
        Self()->UpdateDTMState();
        if (update == Update::Start) m_ThreadMgr.StartParameterUpdate();
        if (update == Update::Stop) m_ThreadMgr.StopParameterUpdate();
        if (bFrame121) XT_ASSERT(SUCCEEDED(Self()->SendStateChangedEvent(eNewState, eOld)));
        const CComVariant vPrevious(static_cast<int>(eOld));
        switch (eNewState) {
            case dsDESTROYED:
                SendThreadEvent(ETM_STATEREACHED_DESTROYED, vPrevious);
                break;
            case dsRUNNING:
                FlushInitErrors();
                XT_ASSERT(SUCCEEDED(SendThreadEvent(ETM_STATEREACHED_RUNNING, vPrevious)));
                break;
            case dsCONFIGURED:
                SendThreadEvent(ETM_STATEREACHED_CONFIGURED, vPrevious);
                break;
            case dsCOMMUNICATIONSET:
                SetEvent(m_hOnlineReadyEvent);
                SendThreadEvent(ETM_STATEREACHED_COMMUNICATIONSET, vPrevious);
                break;
            case dsGOINGONLINE:
            case dsGOINGOFFLINE:
                ResetEvent(m_hOnlineReadyEvent);
                break;
            case dsONLINE:
                SetEvent(m_hOnlineReadyEvent);
                SendThreadEvent(ETM_STATEREACHED_ONLINE, vPrevious);
                break;
            default:
                break;
        }
        return S_OK;
    }

    HRESULT GetDTMState(EDtmState* pState) override {
        if (!XT_ASSERT(pState)) return E_INVALIDARG;
        *pState = m_eDtmState.load();
        LogFormat(xt::trace::kStateAndActivity, "Get DTM state %d\r\n", static_cast<int>(*pState));
        return S_OK;
    }

    // Passes a toolkit message to the channels, then to the open user interfaces; a failure of
    // the channels' broadcast keeps it from the user interfaces.
    HRESULT Broadcast(VARIANT vMessageId, VARIANT vMessageData) override {
        CComPtr<IxtFdtChannelContainer4> spChannels;
        Self()->GetControllingUnknown()->QueryInterface(IID_IxtFdtChannelContainer4, reinterpret_cast<void**>(&spChannels));
        if (spChannels) {
            const HRESULT hr = spChannels->Broadcast(vMessageId, vMessageData);
            if (FAILED(hr)) return hr;
        }
        if (CComPtr<IxtFdtActiveXContainer> spContainer = UserInterfaces()) {
            const HRESULT hr = spContainer->FireActiveXMessage(vMessageId, vMessageData);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT GetCurLanguageId(LONG* pLanguageId) override {
        if (!XT_ASSERT(pLanguageId)) return E_INVALIDARG;
        *pLanguageId = m_CurLanguageId.load();
        return S_OK;
    }

    HRESULT GetSystemTag(BSTR* pbsSystemTag) override {
        if (!XT_ASSERT(pbsSystemTag)) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_frameLock);
        CComBSTR copy(m_bsSystemTag);
        *pbsSystemTag = copy.Detach();
        return S_OK;
    }

    // Device answers go to the parameter handler.
    HRESULT OnDevParResponse(VARIANT_BOOL bSuccess, VARIANT vParId, VARIANT vValue, BSTR bsError) override {
        return ParameterHandler::OnDevParResponse(bSuccess, vParId, vValue, bsError);
    }

    // ---- IxtFdtDtmEvents ----
    HRESULT DtmMessage(VARIANT vMessageId, VARIANT vData) override {
        CComVariant vId;
        const HRESULT hr = VariantChangeType(&vId, &vMessageId, 0, VT_UI4);
        if (FAILED(hr)) return hr;
        const DWORD id = vId.ulVal;
        if (id >= DTMEVENT_STATEREACHED_RUNNING && id <= DTMEVENT_STATEREACHED_DESTROYED) {
            XT_ASSERT(SUCCEEDED(Self()->HandleStateReachedEvent(id, vData)));
            return S_OK;
        }
        LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseDTMImpl::DtmMessage() - message %lu not handled\r\n", id);
        return S_FALSE;
    }

    // ---- the base's own operations (the deliverable's class may hide them) ----

    // The object's identity, through which the base reaches its other parts.
    IUnknown* GetControllingUnknown() { return this->ControllingUnknown(); }

    // The frame's container and FDT version as the environment step gave them, for the DTM's
    // other parts (the channel container hands the container to its channels).
    CComPtr<IFdtContainer> GetFrameContainer() {
        std::lock_guard<std::mutex> hold(m_frameLock);
        return m_spContainer;
    }
    LONG GetFdtFrameVersion() const { return m_vsFdtFrameVersion.load(); }

    HRESULT FinalConstruct() {
        m_CurLanguageId.store(1024);
        HRESULT hr = Broadcast(CComVariant(XTFDT_MSG_SET_LANGUAGE, VT_UI4), CComVariant(1024));
        if (FAILED(hr)) {
            LogAssertion(__FILE__, __LINE__,
                         "Broadcast(CFdtVariant((DWORD)XTFDT_MSG_SET_LANGUAGE), CComVariant(m_CurLanguageId))");
            return hr;
        }
        // A DTM without its parameters cannot work: a failed definition fails the creation.
        hr = Self()->DefineParameters(&this->m_ParamCollection, nullptr, 0);
        if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
        this->SetDataSetState(DSS_DEFAULT);
        hr = SetDTMState(dsUP);
        if (FAILED(hr)) {
            LogAssertion(__FILE__, __LINE__, "SetDTMState(dsUP)");
            return hr;
        }
        hr = Self()->InitUserInterface();
        if (FAILED(hr)) {
            LogAssertion(__FILE__, __LINE__, "pT->InitUserInterface()");
            return hr;
        }
        xt::dtm::TraceMissingPart("FinalConstruct", "the translation");
        return S_OK;
    }

    // Headless: there are no common controls to register.
    HRESULT InitUserInterface() { return S_OK; }

    // What this build has of the hooks later parts fill in.
    HRESULT HandleStateReachedEvent(DWORD, const VARIANT&) { return S_OK; }
    HRESULT InitializeCommunicationCache() {
        xt::dtm::TraceMissingPart("SetDTMState", "the communication cache");
        return S_OK;
    }

    // What the parameter handler asks of its DTM that later parts do: the audit-trail event of a
    // changed value, the data set's storage state and the held-back save request.
    HRESULT SendVariableEvent(LPCSTR, VARIANT, VARIANT, LPCSTR) {
        xt::dtm::TraceMissingPart("SendVariableEvent", "the audit trail");
        return S_OK;
    }
    HRESULT SetStorageState(LONG) {
        xt::dtm::TraceMissingPart("SetStorageState", "the data-set persistence");
        return S_OK;
    }
    HRESULT SetDelaySaveRequest(BOOL) {
        xt::dtm::TraceMissingPart("SetDelaySaveRequest", "the data-set persistence");
        return S_OK;
    }

    // A text given directly (a pointer above 0xFFFF) or by string-resource id.
    virtual HRESULT GetString(LPCSTR textOrId, BSTR* pbsOut) {
        if (!textOrId || !pbsOut) return E_INVALIDARG;
        const auto value = reinterpret_cast<std::uintptr_t>(textOrId);
        if (value > 0xFFFF) {
            *pbsOut = CComBSTR(textOrId).Detach();
            return S_OK;
        }
        char buffer[4096];
        const bool bResult = LoadString(xt::ThisModule(), static_cast<UINT>(value), buffer, sizeof(buffer)) > 0;
        if (!XT_ASSERT(bResult)) return E_FAIL;
        *pbsOut = CComBSTR(buffer).Detach();
        return S_OK;
    }

    // Posts the DtmStateTransition document of a transition among the communication states to
    // an FDT 1.2.1 frame.
    virtual HRESULT SendStateChangedEvent(EDtmState eNewState, EDtmState ePreviousState) {
        const FrameSinks sinks = CurrentFrameSinks();
        if (!sinks.spEvent2Sink || m_vsFdtFrameVersion.load() != vsFDT_1_2_1) return E_UNEXPECTED;
        const char16_t* previous = xt::dtm::FdtStateText(ePreviousState);
        const char16_t* current = xt::dtm::FdtStateText(eNewState);
        if (!previous || !current) return S_FALSE;
        CComBSTR bsDocument;
        HRESULT hr = FormatFdtBSTR(&bsDocument,
                                   u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMStateSchema.xml\" "
                                   u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DtmStateTransition>"
                                   u"<PreviousState fdt:dtmStateMachine=\"%s\" />\n<CurrentState "
                                   u"fdt:dtmStateMachine=\"%s\" />\n%s</DtmStateTransition>\n</FDT>",
                                   previous, current, u" ");
        if (FAILED(hr)) return hr;
        hr = SendThreadEvent(ETM_FRAMEEVENT_ONSTATECHANGED, CComVariant(bsDocument));
        return FAILED(hr) ? hr : S_OK;
    }

    // Tells the open user interfaces the state.
    virtual HRESULT UpdateDTMState() {
        if (CComPtr<IxtFdtActiveXContainer> spContainer = UserInterfaces())
            spContainer->FireSetDTMState(static_cast<DWORD>(m_eDtmState.load()));
        return S_OK;
    }

    // An error text: collected until the DTM first runs, then handed to the frame.
    void OnError(const char* format, ...) {
        va_list args;
        va_start(args, format);
        ReportError(format, args);
        va_end(args);
    }
    // The error hook of the parameter handler part.
    static void OnError(T* pT, LPCSTR format, ...) {
        va_list args;
        va_start(args, format);
        pT->ReportError(format, args);
        va_end(args);
    }

    // Sends the errors collected before the DTM first ran, once, in the order they came.
    // Errors reported by other threads while they are being sent are still collected and sent
    // after them; only an empty list ends the collection, so no error overtakes an earlier one.
    HRESULT FlushInitErrors() {
        {
            std::lock_guard<std::mutex> hold(m_initErrorLock);
            if (!XT_ASSERT(m_bCollectInitError) || m_bFlushingInitErrors) return S_FALSE;
            m_bFlushingInitErrors = true;
        }
        for (;;) {
            std::vector<CComBSTR> errors;
            {
                std::lock_guard<std::mutex> hold(m_initErrorLock);
                if (m_vecInitErrors.empty()) {
                    m_bCollectInitError = false;
                    m_bFlushingInitErrors = false;
                    return S_OK;
                }
                errors.swap(m_vecInitErrors);
            }
            for (const CComBSTR& text : errors)
                SendThreadEvent(ETM_FRAMEEVENT_ONERRORMESSAGE, CComVariant(text));
        }
    }

    HRESULT SendThreadEvent(DWORD dwEvent, const VARIANT& vData) { return m_ThreadMgr.SendThreadEvent(dwEvent, vData); }
    bool ThreadMgr_StartThread() { return m_ThreadMgr.ThreadMgr_StartThread(); }
    bool ThreadMgr_StopThread() { return m_ThreadMgr.ThreadMgr_StopThread(); }
    HRESULT SetInterfacePointer(DWORD dwEvent, IUnknown* pUnk) { return m_ThreadMgr.SetInterfacePointer(dwEvent, pUnk); }
    ThreadManager& ThreadMgr() { return m_ThreadMgr; }

protected:
    CxtFDT_BaseDTMImpl()
        : m_hProgressEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
          m_hOnlineReadyEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
          m_ThreadMgr(static_cast<T*>(this)) {
        LogFormat(xt::trace::kFunctionEntry, "CxtFDT_BaseDTMImpl::CxtFDT_BaseDTMImpl()\r\n");
        SetEvent(m_hProgressEvent);
    }
    ~CxtFDT_BaseDTMImpl() override {
        CloseHandle(m_hOnlineReadyEvent);
        CloseHandle(m_hProgressEvent);
    }

    // The frame's side as the environment step gives it: the system tag, the container, its
    // event interfaces and the frame's FDT version.
    void SetFrameInterfaces(BSTR bsSystemTag, IFdtContainer* pContainer, LONG vsFrameVersion) {
        CComPtr<IDtmEvents> spEvents;
        CComPtr<IDtmEvents2> spEvents2;
        if (pContainer) {
            pContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spEvents));
            if (vsFrameVersion == vsFDT_1_2_1)
                pContainer->QueryInterface(IID_IDtmEvents2, reinterpret_cast<void**>(&spEvents2));
        }
        std::lock_guard<std::mutex> hold(m_frameLock);
        m_bsSystemTag = bsSystemTag;
        m_spContainer = pContainer;
        m_spEventSink = spEvents;
        m_spEvent2Sink = spEvents2;
        m_vsFdtFrameVersion.store(vsFrameVersion);
    }

    // Members (the frame's interfaces and the system tag under m_frameLock).
    DWORD m_dwUserLevel = 1;
    DWORD m_dwOperationPhase = 0;
    bool m_bDataSetLocked = false;
    bool m_bDataSetLockedByFrame = false;
    std::atomic<LONG> m_vsFdtFrameVersion{vsFDT_1_2};
    std::mutex m_initErrorLock;
    std::vector<CComBSTR> m_vecInitErrors;
    bool m_bCollectInitError = true;
    bool m_bFlushingInitErrors = false;  // the collected errors are being sent (under m_initErrorLock)
    CComPtr<IFdtContainer> m_spContainer;
    CComBSTR m_bsDeviceType;
    DWORD m_dwDeviceType = 0;
    HANDLE m_hProgressEvent;
    CComBSTR m_bsSystemTag;
    CComBSTR m_bsUserInfo;
    CComPtr<IDtmEvents> m_spEventSink;
    CComPtr<IDtmEvents2> m_spEvent2Sink;
    std::atomic<LONG> m_CurLanguageId{0};
    bool m_bUnlockPending = false;
    HANDLE m_hOnlineReadyEvent;
    DWORD m_dwOnlineTimeout = 60000;
    DWORD m_dwDatasetLockCount = 0;
    std::atomic<EDtmState> m_eDtmState{dsNOTHING};
    bool m_bGoOnlineOnSetCommunication = true;
    std::mutex m_frameLock;
    ThreadManager m_ThreadMgr;

private:
    struct FrameSinks {
        CComPtr<IDtmEvents> spEventSink;
        CComPtr<IDtmEvents2> spEvent2Sink;
    };

    T* Self() { return static_cast<T*>(this); }

    // The object's open-user-interface part, when it has one.
    CComPtr<IxtFdtActiveXContainer> UserInterfaces() {
        CComPtr<IxtFdtActiveXContainer> spContainer;
        Self()->GetControllingUnknown()->QueryInterface(IID_IxtFdtActiveXContainer, reinterpret_cast<void**>(&spContainer));
        return spContainer;
    }

    FrameSinks CurrentFrameSinks() {
        std::lock_guard<std::mutex> hold(m_frameLock);
        return FrameSinks{m_spEventSink, m_spEvent2Sink};
    }

    void ReportError(const char* format, va_list args) {
        std::string text = xt::StringFormatVA(format ? format : "", args);
        if (text.size() > xt::dtm::kMaxErrorText) text.resize(xt::dtm::kMaxErrorText);
        CComBSTR bsText(text.c_str());
        if (TraceLog::IsEnabled(xt::trace::kLongTexts)) LogLongText(bsText.m_str ? bsText.m_str : u"");
        {
            std::lock_guard<std::mutex> hold(m_initErrorLock);
            if (m_bCollectInitError) {
                m_vecInitErrors.push_back(bsText);
                return;
            }
        }
        SendThreadEvent(ETM_FRAMEEVENT_ONERRORMESSAGE, CComVariant(bsText));
    }
};
