// The toolkit's DTM base: every DTM object of the system is built from it. T is the concrete
// DTM class, pClsid its class id, pThreadClsid the class id of its DTM thread object.
//
// The base is assembled from its parts, in this order: the dual interfaces it implements itself
// (IxtFdtBaseDTM first, so its own virtual operations follow that interface's methods in the
// object's first table; then IxtFdtDtmEvents and the IDtm family), the XML handler, the frame
// events, the parameter handler, the persistence, the external documents, the single-item data
// access, and the thread manager as a member. It keeps the DTM's FDT state with every side effect
// of a change, collects error texts until the DTM first runs, and owns the thread manager through
// which every thread event goes. It reaches the other parts of its own object (channel container,
// user-interface container, translation, audit trail) only by querying the object's controlling
// unknown; a part the object does not have is skipped.
//
// InterfaceMap lists what the base contributes, in the order a DTM class's map lists them; a
// class that interleaves interfaces of its own lists them itself (xt::Inherited<I>).
//
// Required of T:
//   HRESULT DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD dwDeviceType);
//   static const char* const* XMLSchemaList();   (when the XML handler is used)
// T may hide: GetControllingUnknown, InitUserInterface, HandleStateReachedEvent,
// InitializeCommunicationCache, GetDynActiveXCount, CloseAllActiveX, GetFunctionInfoFromId,
// GetDtmFormatInfo, AnalyzeDtmFormatInfo, DataSetFormatId, WriteDtmVersion, ReadDtmVersion.
//
// Threads: the frame's threads, the DTM thread and worker threads call in. The state is atomic;
// the collected errors and the frame's interfaces are under locks of their own, never held
// while another object is called.
#pragma once

#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "platform/msxml.h"
#include "platform/resources.h"
#include "platform/sync.h"
#include "platform/variant_convert.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_dtmthreadrecords.h"
#include "xtfdt_extdocument.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_fdteventsimpl.h"
#include "xtfdt_functioninfo.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_module.h"
#include "xtfdt_parameterhandlerimpl.h"
#include "xtfdt_persistxxximpl.h"
#include "xtfdt_threadmanagerimpl.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_translationinterfaces.h"
#include "xtfdt_xmlhandlerimpl.h"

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
// The longest error text OnError reports; longer ones are cut.
inline constexpr std::size_t kMaxErrorText = 4095;
}  // namespace xt::dtm

class CWorker;
template <class T>
class CxtFDT_BaseFunctionContainerImpl;

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
class CxtFDT_BaseDTMImpl
    : public xt::DispatchImpl<IxtFdtBaseDTM>,
      public xt::ComClass<xt::Dual<IxtFdtDtmEvents>, xt::Dual<IDtm>, xt::Dual<IDtm2>, xt::Dual<IDtmInformation>,
                          xt::Dual<IDtmParameter>, xt::Dual<IDtmOnlineParameter>, xt::Dual<IDtmDiagnosis>,
                          xt::Dual<IDtmImportExport>, xt::Dual<IDtmOnlineDiagnosis>>,
      public CxtFDTXMLHandlerImpl<T>,
      public CxtFDT_FdtEventsImpl<T>,
      public CxtFDT_ParameterHandlerImpl<T, pClsid>,
      public CxtFDT_PersistXXXImpl<T, pClsid>,
      public CxtFDT_ExtDocumentMgr<T>,
      public xt::DispatchImpl<IDtmSingleDeviceDataAccess>,
      public xt::DispatchImpl<IDtmSingleInstanceDataAccess>,
      public xt::DispatchImpl<IxtSdaHandler> {
public:
    using ParameterHandler = CxtFDT_ParameterHandlerImpl<T, pClsid>;
    using ThreadManager = CxtFDT_ThreadManagerImpl<T, pThreadClsid>;
    // What the base contributes to a DTM class's interface map, in the order the class lists them.
    using InterfaceMap = xt::InterfaceList<
        xt::Inherited<IxtFdtBaseDTM>, xt::Inherited<IxtFdtDtmEvents>, xt::Inherited<IDtm>, xt::Inherited<IDtm2>,
        xt::Inherited<IDtmInformation>, xt::Inherited<IDtmParameter>, xt::Inherited<IFdtEvents>,
        xt::Inherited<IxtFdtParameterHandler4>, xt::Inherited<IxtFdtParameterInfo>,
        xt::Inherited<IxtFdtParameterValidation>, xt::Inherited<IxtFdtParametersImportExport>,
        xt::Inherited<IPersistStreamInit>, xt::Inherited<IPersistPropertyBag>, xt::Inherited<IxtFdtStorageState>,
        xt::Inherited<IxtFdtExtDocument>, xt::Inherited<IDtmSingleDeviceDataAccess>,
        xt::Inherited<IDtmSingleInstanceDataAccess>, xt::Inherited<IxtSdaHandler>, xt::Inherited<IDtmImportExport>>;

    // ---- IxtFdtBaseDTM ----
    HRESULT SetDTMState(EDtmState eNewState) override {
        EDtmState eOld = m_eDtmState.load();
        LogFormat(xt::trace::kStateAndActivity, "Set DTM state %d -> %d\r\n", static_cast<int>(eOld),
                  static_cast<int>(eNewState));
        if (eNewState == eOld) {
            LogFormat(xt::trace::kStateAndActivity, "DTM state unchanged\r\n");
            return S_OK;
        }
        // Going online or offline starts only from the state it leaves, taken in one step: the
        // parent's abort may set communication set on another thread meanwhile, and a step stored
        // over that would leave the DTM going online or offline with nothing left to end it.
        const bool bStep = eNewState == dsGOINGONLINE || eNewState == dsGOINGOFFLINE;
        if (bStep) {
            ResetEvent(m_hOnlineReadyEvent);
            EDtmState eFound = eNewState == dsGOINGOFFLINE ? dsONLINE : dsCOMMUNICATIONSET;
            if (!m_eDtmState.compare_exchange_strong(eFound, eNewState)) {
                // The state that came meanwhile set the event as it stood then.
                if (eFound != dsGOINGONLINE && eFound != dsGOINGOFFLINE) SetEvent(m_hOnlineReadyEvent);
                LogFormat(xt::trace::kStateAndActivity, "Set DTM state refused in state %d\r\n",
                          static_cast<int>(eFound));
                return E_FAIL;
            }
            eOld = eFound;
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
            // Values read over an earlier connection are not the device's any more.
            BOOL bResult = FALSE;
            const HRESULT hRes = Self()->InitializeCommunicationCache(&bResult);
            XT_ASSERT(SUCCEEDED(hRes) && bResult);
        }
        if (!bStep) m_eDtmState.store(eNewState);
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
                m_bOnlineReadyArmed.store(true);
                SetEvent(m_hOnlineReadyEvent);
                SendThreadEvent(ETM_STATEREACHED_COMMUNICATIONSET, vPrevious);
                break;
            case dsGOINGONLINE:
            case dsGOINGOFFLINE:
                break;  // reset as the step was taken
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

    // Passes a toolkit message to the channels, then to the open user interfaces; a channel
    // container that fails stops it.
    HRESULT Broadcast(VARIANT vMessageId, VARIANT vMessageData) override {
        if (CComPtr<IxtFdtChannelContainer4> spChannels = OwnPart<IxtFdtChannelContainer4>()) {
            const HRESULT hr = spChannels->Broadcast(vMessageId, vMessageData);
            if (FAILED(hr)) return hr;
        }
        if (CComPtr<IxtFdtActiveXContainer> spContainer = OwnPart<IxtFdtActiveXContainer>()) {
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

    // A device answer goes to the parameter handler, the id as VT_UI4.
    HRESULT OnDevParResponse(VARIANT_BOOL bSuccess, DWORD dwParID, VARIANT vValue, BSTR bsError) override {
        return ParameterHandler::OnDevParResponse(bSuccess, CComVariant(dwParID, VT_UI4), vValue, bsError);
    }

    // ---- the base's own virtual operations, in this order after IxtFdtBaseDTM's methods ----

    // The frame's container and FDT version as the environment step gave them, for the DTM's
    // other parts (the channel container hands the container to its channels).
    CComPtr<IFdtContainer> GetFrameContainer() {
        std::lock_guard<std::mutex> hold(m_frameLock);
        return m_spContainer;
    }
    LONG GetFdtFrameVersion() const { return m_vsFdtFrameVersion.load(); }
    // Whether the frame's PrepareToRelease has been accepted.
    bool IsPreparedToRelease() const { return m_bPreparedToRelease.load(); }

    // The first half of the environment step: state, system tag, frame interfaces, schemas.
    virtual HRESULT EnvPart1(BSTR bsSystemTag, IFdtContainer* pContainer);
    // The second half: the device type of a loaded data set, the DTM thread, the state.
    virtual HRESULT EnvPart2(IFdtContainer* pContainer);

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

    // Reads the whole data set from the device under the data-set lock.
    virtual HRESULT UploadDataSet(VARIANT vUnused);
    // Counts a lock user (bCount) and takes the frame's lock unless it is held already.
    virtual HRESULT LockDataSet(bool bCount);
    virtual HRESULT UnlockDataSet();
    // Gives the frame's lock back once no user holds it and the data set is stored.
    virtual HRESULT UnlockDataSetAtFrame();

    // Tells the open user interfaces the state.
    virtual HRESULT UpdateDTMState() {
        if (CComPtr<IxtFdtActiveXContainer> spContainer = OwnPart<IxtFdtActiveXContainer>())
            spContainer->FireSetDTMState(static_cast<DWORD>(m_eDtmState.load()));
        return S_OK;
    }

    // The online comparison of all parameters, or of one parameter list and its sub-lists, with
    // the device (xtfdt_dtmdiagnosis.h): the dtmSpecific communication error when a read failed,
    // and whether the values read equal the data set's (FALSE when none was read).
    virtual HRESULT CompareAllParameters(BSTR* pbsCommError, VARIANT_BOOL* pvbEqual);
    virtual HRESULT CompareParListParameters(VARIANT vParListID, BSTR* pbsCommError, VARIANT_BOOL* pvbEqual);

    // The dialog copy of a parameter list below vParentListID (xtfdt_dtmparamlists.h); E_POINTER
    // for a DTM without the parameter-list component.
    virtual HRESULT InitAlternativeParamLists(VARIANT vListID, VARIANT vParentListID, VARIANT vListCopyID);

    virtual HRESULT InitializeDeviceType(bool bExisting);
    virtual HRESULT UnInitializeDeviceType();
    // Whether this DTM serves the device type the document names.
    virtual bool CheckDeviceType(IXMLDOMDocument* pInitDoc);
    // The device-type number of a device-type text: the base knows none.
    virtual DWORD DecodeDeviceTypeString(BSTR) { return 0; }
    // A copy of the device-type text (null when there is none); the caller frees it.
    virtual BSTR EncodeDeviceTypeString() { return xt::CopyBstr(m_bsDeviceType); }
    virtual HRESULT InitializeChannels();
    virtual HRESULT UnInitializeChannels();
    // Hooks for a DTM class around the device type's set-up.
    virtual HRESULT OnDeviceTypeInitialized() { return S_OK; }
    virtual HRESULT OnDeviceTypeUnInitialized() { return S_OK; }
    // Applies a parameter document of the frame.
    virtual HRESULT DoParameterSetting(IXMLDOMDocument* pDoc);
    // Tells each channel its index.
    virtual void SetChannelIndices();
    // Whether a stored data set is of this DTM's format: reads its format id (xtfdt_dtmdataset.h).
    virtual HRESULT CheckDataSetFormat(IStream* pStm);

    // ---- IxtFdtDtmEvents ----
    HRESULT DtmMessage(VARIANT vMessageId, VARIANT vMessageData) override;

    // ---- IDtm ----
    HRESULT Environment(BSTR bsSystemTag, IFdtContainer* pContainer, VARIANT_BOOL* pvbResult) override;
    HRESULT InitNew(BSTR bsDeviceType, VARIANT_BOOL* pvbResult) override;
    HRESULT Config(BSTR bsUserInfo, VARIANT_BOOL* pvbResult) override;
    HRESULT SetCommunication(IFdtCommunication* pCommunication, VARIANT_BOOL* pvbResult) override;
    HRESULT PrepareToRelease(VARIANT_BOOL* pvbResult) override;
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* pvbResult) override;
    HRESULT ReleaseCommunication(VARIANT_BOOL* pvbResult) override;
    HRESULT PrepareToDelete(VARIANT_BOOL* pvbResult) override;
    HRESULT SetLanguage(LONG lLanguageId, VARIANT_BOOL* pvbResult) override;
    HRESULT GetFunctions(BSTR bsOperationState, BSTR* pbsResult) override;
    HRESULT InvokeFunctionRequest(BSTR bsInvokeId, BSTR bsFunctionCall, VARIANT_BOOL* pvbResult) override;
    HRESULT PrivateDialogEnabled(VARIANT_BOOL vbEnabled, VARIANT_BOOL* pvbResult) override;

    // ---- IDtm2 ----
    HRESULT Environment2(BSTR bsSystemTag, IFdtContainer* pContainer, BSTR bsFrameInfo,
                         VARIANT_BOOL* pvbResult) override;
    HRESULT SetSystemGuiLabel(BSTR bsSystemGuiLabel, VARIANT_BOOL* pbResult) override;

    // ---- IDtmInformation ----
    HRESULT GetInformation(BSTR* pbsResult) override;

    // ---- IDtmParameter ----
    HRESULT GetParameters(BSTR bsParameterPath, BSTR* pbsResult) override;
    HRESULT SetParameters(BSTR bsParameterPath, BSTR bsParameters, VARIANT_BOOL* pvbResult) override;

    // ---- IDtmOnlineParameter ----
    HRESULT CancelAction(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) override;
    HRESULT DownloadRequest(BSTR bsInvokeId, BSTR bsParameterPath, VARIANT_BOOL* pvbResult) override;
    HRESULT UploadRequest(BSTR bsInvokeId, BSTR bsParameterPath, VARIANT_BOOL* pvbResult) override;

    // ---- IDtmDiagnosis ----
    HRESULT Verify(VARIANT_BOOL* pvbResult) override;
    HRESULT InitCompare(BSTR bsSystemTag, VARIANT_BOOL* pvbResult) override;
    HRESULT Compare(VARIANT_BOOL* pvbResult) override;
    HRESULT ReleaseCompare(VARIANT_BOOL* pvbResult) override;

    // ---- IDtmImportExport ----
    HRESULT Import(IStream* pStream, VARIANT_BOOL* pvbResult) override;
    HRESULT Export(IStream* pStream, VARIANT_BOOL* pvbResult) override;

    // ---- IDtmOnlineDiagnosis ----
    HRESULT Compare(BSTR* pbsResult) override;
    HRESULT GetDeviceStatus(BSTR* pbsResult) override;

    // ---- IDtmSingleDeviceDataAccess (xtfdt_dtmdevicedata.h) ----
    HRESULT CancelRequest(BSTR bsInvokeId, VARIANT_BOOL* pbResult) override;
    HRESULT ItemListRequest(BSTR bsInvokeId) override;
    HRESULT ReadRequest(BSTR bsInvokeId, BSTR bsItemSelectionList) override;
    HRESULT WriteRequest(BSTR bsInvokeId, BSTR bsItemList) override;

    // ---- IDtmSingleInstanceDataAccess (xtfdt_dtminstancedata.h) ----
    HRESULT GetItemList(BSTR* pbsResult) override;
    HRESULT Read(BSTR bsItemSelectionList, BSTR* pbsResult) override;
    HRESULT Write(BSTR bsItemList, BSTR* pbsResult) override;

    // ---- IxtSdaHandler: the single-device-data-access jobs on the DTM thread ----
    HRESULT HandleItemListRequest(BSTR bsInvokeId) override;
    HRESULT HandleReadRequest(VARIANT vData) override;
    HRESULT HandleWriteRequest(VARIANT vData) override;
    // A cancel has nothing to stop: the requests are answered one at a time on the DTM thread.
    HRESULT HandleCancelRequest(BSTR) override { return S_OK; }

    // ---- the base's other operations (the deliverable's class may hide them) ----

    // The object's identity, through which the base reaches its other parts.
    IUnknown* GetControllingUnknown() { return this->ControllingUnknown(); }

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
        // A DTM without its translation still works, in its built-in texts.
        if (CComPtr<IxtFdtDtmTranslation> spTranslation = OwnPart<IxtFdtDtmTranslation>()) {
            VARIANT_BOOL vbOk = VARIANT_FALSE;
            const HRESULT hrTranslation = spTranslation->InitializeTranslation(&vbOk);
            XT_ASSERT(SUCCEEDED(hrTranslation) && vbOk != VARIANT_FALSE);
        }
        return S_OK;
    }

    // Headless: there are no common controls to register.
    HRESULT InitUserInterface() { return S_OK; }

    // A state the DTM thread reached: nothing to do for a DTM that waits on none (the DTMs that
    // do hide it).
    HRESULT HandleStateReachedEvent(DWORD, const VARIANT&) { return S_OK; }

    // The open user interfaces of a DTM without a function container: none to count, none to
    // close (the release of a DTM asks for both).
    HRESULT GetDynActiveXCount(DWORD* pdwCount) {
        if (!XT_ASSERT(0 != pdwCount)) return E_POINTER;
        *pdwCount = 0;
        return S_OK;
    }
    HRESULT CloseAllActiveX(VARIANT_BOOL* pvbSuccess) {
        if (!XT_ASSERT(0 != pvbSuccess)) return E_POINTER;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    // The user interfaces registered with the DTM (those that want the data-set lock): none.
    HRESULT GetRegisteredActiveXCount(DWORD* pdwCount) {
        if (!XT_ASSERT(0 != pdwCount)) return E_POINTER;
        *pdwCount = 0;
        return S_OK;
    }
    // What an open user interface tells of itself (ACTINFO_*): a DTM without a function
    // container has none open.
    HRESULT GetInfoFromActiveX(BSTR bsInvokeId, LONG lKind, VARIANT* pvInfo);
    // The parameters an open user interface now shows cyclically: the DTM thread's cyclic update
    // is told what was added, changed and dropped; an empty list drops them all.
    HRESULT OnDynamicParamChanged(BSTR bsInvokeId, const std::vector<SParamUpdateInfo>& params);
    // The function container tells the DTM that one of its user interfaces has closed, so a
    // release waiting for them to close looks again at once.
    void OnActiveXClosed() { SetEvent(m_hActiveXClosedEvent); }

    // The audit-trail event of a changed value, which the parameter handler asks of its DTM
    // (xtfdt_dtmexportedvariables.h); S_OK without an event when the DTM keeps no audit trail.
    // (The storage state and the held-back save request are the persistence part's,
    // CxtFDT_PersistXXXImpl.)
    HRESULT SendVariableEvent(LPCSTR lpszVariableName, VARIANT vFrom, VARIANT vTo, LPCSTR lpszDescriptor);
    // An exported variable of the parameter document, filed under its groups below the list node;
    // its fdt:DtmVariable, fdt:Value and fdt:Display. The base calls the last three through T.
    HRESULT AddExportedVariable(IXMLDOMDocument* pXMLDoc, IXMLDOMNode* pNodeVarList, ParInfo& sParInfo);
    HRESULT AddDtmVariableEntry(IXMLDOMDocument* pXMLDoc, IXMLDOMNode* pNodeDtmVariables, ParInfo& sParInfo);
    HRESULT AddDtmVariableValue(IXMLDOMDocument* pXMLDoc, IXMLDOMNode* pNodeDtmVariable, ParInfo& sParInfo);
    static HRESULT AddValueDisplay(IXMLDOMDocument* pXMLDoc, IXMLDOMNode* pNodeValue, ParInfo& sParInfo);

    // The item-info entry of one parameter (xtfdt_dtmitemlists.h); the caller frees it.
    HRESULT GetDtmItemInfoEntry(ParInfo* pParInfo, BSTR* pbsEntry);

    // ---- the DTM's data set (xtfdt_dtmdataset.h) ----

    // A new, empty data set: no device type, the parameter handler's and the channel container's
    // new data. S_FALSE when one of them refuses.
    HRESULT InitNewDtm(VARIANT_BOOL* pvbSuccess);
    // Reads / writes the data set (device type, format id, format version, parameter part, channel
    // part, data-set state) at the stream's position. A load reads everything aside and takes it
    // over only once all was read; pfnBeforeTakeOver (may be null) reads what follows the data set
    // and can still refuse it. S_FALSE when the parameter handler or channel container answered
    // false.
    HRESULT LoadDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess);
    HRESULT LoadDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess, HRESULT (*pfnBeforeTakeOver)(IStream*));
    HRESULT SaveDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess);
    // The DTM class's data-set format id, and an item of its own it keeps right after the format
    // id (a DTM version, say); the base's is the toolkit's id and no item. T may hide all three.
    static const char16_t* DataSetFormatId();
    HRESULT WriteDtmVersion(IStream*) { return S_OK; }
    HRESULT ReadDtmVersion(IStream*) { return S_OK; }
    // The format version text of a save; sets the format flags, so every save writes full
    // parameter records.
    HRESULT GetFormatVersionString(BSTR* pbsFormatVersion);
    // Checks a stored format version text and sets the format flags from it.
    HRESULT AnalyzeFormatVersionString(BSTR bsFormatVersion);
    // The DTM class's format number in the format version text, and its check of a stored one;
    // the base's leaves the number as it is and accepts every number. T may hide both.
    HRESULT GetDtmFormatInfo(DWORD* pdwFormatInfo);
    HRESULT AnalyzeDtmFormatInfo(DWORD dwInfo);

    // The function-table entry of a function id; the function container (which the DTM class
    // adds) hides this: without one the DTM has no function table, so no function is found.
    HRESULT GetFunctionInfoFromId(int, SxtFDT_FunctionInfo<T>** ppFunctionInfo) {
        if (ppFunctionInfo) *ppFunctionInfo = nullptr;
        LogAssertion(__FILE__, __LINE__, "0 != pActXArray");
        return E_FAIL;
    }

    // A DTM information document with its first device type's languages replaced by those of
    // the DTM's translation; a copy of it when the DTM has no translation.
    HRESULT VerifySupportedLanguages(BSTR bsDtmInfoDoc, BSTR* pbsDtmInfoDoc);
    // The text of a toolkit message in the DTM's language, else in English; null for an id
    // without a text.
    HRESULT TranslateBaseDtmMessage(DWORD dwId, BSTR* pbsMessage);
    // The documentClassification text of a document classification number (empty for unknown).
    BSTR GetDocumentClassificationName(int nClassification);

    // Runs a worker on a thread of its own; on success the worker belongs to that thread, on
    // failure it stays with the caller.
    HRESULT ExecuteWorkerThread(CWorker* pWorker);
    static DWORD ThreadFunc(LPVOID pStartRecord);
    // Shows (or hides) the frame's progress display for this DTM, from a worker thread.
    HRESULT SendProgress(LPCOLESTR title, SHORT nPercent, VARIANT_BOOL vbShow);

    // The audit-trail event of a function that starts or ends, when the object keeps an audit
    // trail; a failure is only logged.
    HRESULT SendFunctionEvent(BSTR bsFunction, BSTR bsEvent) {
        if (CComPtr<IxtFdtAuditTrail> spAuditTrail = OwnPart<IxtFdtAuditTrail>()) {
            const HRESULT hRes = spAuditTrail->AddFunctionEvent(bsEvent, bsFunction);
            XT_ASSERT((((HRESULT)(hRes)) >= 0));
        }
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
        pT->CxtFDT_BaseDTMImpl::ReportError(format, args);  // a DTM class may have a ReportError of its own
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
    // Hands the cyclic update an entry to add (ETM_PARAMUPDATE_ADD), remove or change.
    HRESULT SendParamUpdateInfo(DWORD dwThreadMessage, const SParamUpdateInfo& pui);
    // Hands the DTM thread an upload (ETM_UPLOAD) or download (ETM_DOWNLOAD) request.
    HRESULT SendOnlineParamInfo(DWORD dwEvent, LPCOLESTR pszInvokeId, LPCOLESTR pszParamPath);

    // The FDT user level of Config's user information (a text), and the operation phase of a
    // function request.
    HRESULT CheckUserLevel(VARIANT vUserLevel);
    HRESULT CheckOperationPhase(VARIANT vOpPhase);
    // Tells every channel to end its connections and waits until each has; false when a channel
    // could not be told.
    bool CheckGoOffline();
    bool ThreadMgr_StartThread() { return m_ThreadMgr.ThreadMgr_StartThread(); }
    bool ThreadMgr_StopThread() { return m_ThreadMgr.ThreadMgr_StopThread(); }
    HRESULT SetInterfacePointer(DWORD dwEvent, IUnknown* pUnk) { return m_ThreadMgr.SetInterfacePointer(dwEvent, pUnk); }
    ThreadManager& ThreadMgr() { return m_ThreadMgr; }

protected:
    CxtFDT_BaseDTMImpl()
        : m_hProgressEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
          m_hOnlineReadyEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
          m_hActiveXClosedEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
          m_ThreadMgr(static_cast<T*>(this)) {
        XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CxtFDT_BaseDTMImpl()");
        SetEvent(m_hProgressEvent);
    }
    // Declared after the own virtual operations, so its entries follow theirs.
    ~CxtFDT_BaseDTMImpl() override {
        CloseHandle(m_hOnlineReadyEvent);
        CloseHandle(m_hActiveXClosedEvent);
        m_optCommErrorText.reset();
        m_optCommErrorDescriptor.reset();
        m_spEvent2Sink.Release();
        m_spEventSink.Release();
        m_bsUserInfo.Empty();
        m_bsSystemTag.Empty();
        CloseHandle(m_hProgressEvent);
        m_bsDeviceType.Empty();
        m_spContainer.Release();
        m_vecInitErrors.clear();
        m_DynParams.clear();
        m_spCompareDtmParamInfo.Release();
        m_bsCompareSystemTag.Empty();
        m_vCompareParListID.Clear();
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

    // The object's interface `I` (its other parts, or the concrete class's); null without one.
    template <class I>
    CComPtr<I> OwnPart() {
        CComPtr<I> spPart;
        Self()->GetControllingUnknown()->QueryInterface(I::iid, reinterpret_cast<void**>(&spPart));
        return spPart;
    }

    // The device status of the parameters read from the device: "ok", or "error" once a read
    // failed. The check of every value of the data set; the frame gets message 2002 once when
    // any is invalid.
    HRESULT InternalGetDeviceStatus(DWORD* peStatusFlag);
    HRESULT DtmDiagnosisVerify(VARIANT_BOOL* pvbResult);

    // Members, in this order (the frame's interfaces and the system tag under m_frameLock).
    // The frame-side compare with another DTM (under m_compareLock; m_bCompareRunning counts the
    // offline compares under way, m_bCompareReleasing marks the partner on its way back to the
    // frame).
    std::mutex m_compareLock;
    CComVariant m_vCompareParListID;  // a parameter list the online compare takes instead of all
    BYTE m_bCompareInitialized = FALSE;
    BYTE m_bCompareRunning = FALSE;
    BYTE m_bCompareReleasing = FALSE;
    CComBSTR m_bsCompareSystemTag;
    CComPtr<IxtFdtParameterInfo> m_spCompareDtmParamInfo;
    DWORD m_dwUserLevel = 1;  // FUR_OBSERVER
    DWORD m_dwOperationPhase = 0;
    // The data-set lock's flags and counter, under m_dataSetLock (never held across a call).
    std::mutex m_dataSetLock;
    bool m_bDataSetLocked = false;
    bool m_bDataSetLockedByFrame = false;
    std::atomic<LONG> m_vsFdtFrameVersion{vsFDT_1_2};
    // The parameters each open user interface shows, by its invoke id.
    std::map<std::u16string, std::vector<SParamUpdateInfo>> m_DynParams;
    std::mutex m_dynParamsLock;  // guards m_DynParams; never held while the DTM thread is told
    std::mutex m_initErrorLock;
    std::vector<CComBSTR> m_vecInitErrors;
    bool m_bCollectInitError = true;
    bool m_bFlushingInitErrors = false;  // the collected errors are being sent (under m_initErrorLock)
    CComPtr<IFdtContainer> m_spContainer;
    CComBSTR m_bsDeviceType;
    DWORD m_dwDeviceType = 0;
    HANDLE m_hProgressEvent;
    std::mutex m_progressLock;  // a progress message is claimed (event tested and reset) under it
    CComBSTR m_bsSystemTag;
    CComBSTR m_bsUserInfo;
    CComPtr<IDtmEvents> m_spEventSink;
    CComPtr<IDtmEvents2> m_spEvent2Sink;
    std::atomic<BOOL> m_bPrivateDialogEnabled{TRUE};  // the frame lets the DTM open dialogs of its own
    // Reserved for the DtmStateTransition document: absent in this system.
    std::optional<CComBSTR> m_optCommErrorText;
    std::optional<CComBSTR> m_optCommErrorDescriptor;
    std::atomic<LONG> m_CurLanguageId{0};
    bool m_bUnlockPending = false;
    HANDLE m_hOnlineReadyEvent;
    // Whether communication was ever set: before that nothing can signal m_hOnlineReadyEvent.
    std::atomic<bool> m_bOnlineReadyArmed{false};
    HANDLE m_hActiveXClosedEvent;  // auto-reset: a user interface has closed
    DWORD m_dwOnlineTimeout = 60000;
    DWORD m_dwDatasetLockCount = 0;
    // The lock users counted for user interfaces that gave no invoke id with their lock message;
    // the last such user interface to leave gives one back.
    DWORD m_dwAnonymousUiLocks = 0;
    std::atomic<EDtmState> m_eDtmState{dsNOTHING};
    bool m_bGoOnlineOnSetCommunication = true;
    // Set once the frame's PrepareToRelease was accepted, and nowhere else; the communication
    // client then terminates its protocols when communication is released.
    std::atomic<bool> m_bPreparedToRelease{false};
    std::mutex m_frameLock;
    ThreadManager m_ThreadMgr;

private:
    friend class CxtFDT_FdtEventsImpl<T>;
    friend class CxtFDT_BaseFunctionContainerImpl<T>;

    struct FrameSinks {
        CComPtr<IDtmEvents> spEventSink;
        CComPtr<IDtmEvents2> spEvent2Sink;
    };

    T* Self() { return static_cast<T*>(this); }
    // A user interface's lock message: counts one lock user. With its invoke id (a non-empty
    // text) the user interface's entry holds that user and gives it back when it unregisters;
    // E_INVALIDARG when no open user interface has the id (or it holds one already).
    HRESULT LockForUserInterface(const VARIANT& vData);
    // Takes one of the lock users counted without an invoke id; false when there is none.
    bool TakeAnonymousUiLock() {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        if (m_dwAnonymousUiLocks == 0) return false;
        --m_dwAnonymousUiLocks;
        return true;
    }

    // The checks the offline compare's calls share: the result pointer (E_INVALIDARG, else set
    // FALSE), the state and the user level (S_FALSE); S_OK when the call may go on.
    HRESULT OfflineCompareAllowed(VARIANT_BOOL* pvbResult);
    // The frame's topology, which lends the offline compare its partner; null without one.
    CComPtr<IFdtTopology> FrameTopology();
    // The checks Import and Export share: the result pointer (E_POINTER), the stream, the state
    // and the user level (S_FALSE); S_OK when the call may go on.
    HRESULT ImportExportAllowed(IStream* pStream, VARIANT_BOOL* pvbResult);
    // Takes the progress event for a message about to go; false while another is on its way.
    bool ClaimProgressEvent();

    FrameSinks CurrentFrameSinks() {
        std::lock_guard<std::mutex> hold(m_frameLock);
        return FrameSinks{m_spEventSink, m_spEvent2Sink};
    }

    // The frame's container and the DTM's system tag, taken together.
    CComPtr<IFdtContainer> FrameContainerAndTag(CComBSTR& bsSystemTag) {
        std::lock_guard<std::mutex> hold(m_frameLock);
        bsSystemTag = m_bsSystemTag;
        return m_spContainer;
    }
    // Creates or releases the channels through the channel container; a DTM without one has
    // nothing to do.
    HRESULT ChannelStep(HRESULT (IxtFdtChannelContainer4::*step)(VARIANT_BOOL*));
    // A DTM whose set-up failed cannot report to the frame any more.
    void DropFrameInterfaces() {
        CComPtr<IFdtContainer> spContainer;
        CComPtr<IDtmEvents> spEvents;
        {
            std::lock_guard<std::mutex> hold(m_frameLock);
            spContainer.Attach(m_spContainer.Detach());
            spEvents.Attach(m_spEventSink.Detach());
        }
    }
    // Waits pumping for the online-ready event, unless nothing can signal it yet.
    void WaitForOnlineReady();
    // Waits pumping until no user interface is open any more, at most the release's bound.
    void WaitForUserInterfacesToClose();
    // Sends ETM_GO_ONLINE and waits pumping until the go-online job has run; the failure of
    // sending it (then nothing is waited for).
    HRESULT GoOnlineAndWait();
    // The online wait of the requests that need the device: from communication set the DTM goes
    // online first, then the online-ready event is waited for. S_FALSE (no wait) in a state that
    // cannot go online or when the go-online event could not be sent; *pbOnline afterwards.
    HRESULT WaitUntilOnline(bool* pbOnline);
    // Upload or download request of the frame (or of the DTM's own user interface): online, the
    // DTM thread gets the transfer; not online, the frame gets the toolkit message.
    HRESULT TransferRequest(DWORD dwEvent, DWORD dwNotOnlineMessage, BSTR bsInvokeId, BSTR bsParameterPath,
                            VARIANT_BOOL* pvbResult);

    // The single-item data access (xtfdt_dtmitemlists.h, xtfdt_dtminstancedata.h,
    // xtfdt_dtmdevicedata.h): the unit part of an item-info entry; the item-info list of the
    // parameters carrying a mark; a request document loaded and its items selected (S_FALSE when
    // it cannot be); a device request checked and queued; the frame told an answer; a request's
    // preparation on the DTM thread (S_FALSE: it cannot run), its answer when it cannot run, an
    // item list sent; one item read from the device into its value part.
    HRESULT GetItemUnitPart(const ParInfo& sParInfo, CComBSTR& bsUnit);
    HRESULT BuildItemInfoList(DWORD dwItemMark, BSTR* pbsList);
    HRESULT LoadItemRequest(BSTR bsDocument, const char16_t* path, CComPtr<IXMLDOMNodeList>& spItems);
    HRESULT PostItemRequest(DWORD dwEvent, BSTR bsInvokeId, BSTR bsDocument);
    HRESULT AnswerDataAccess(HRESULT (FrameDataAccessEventsInterface::*answer)(BSTR, BSTR), BSTR bsInvokeId,
                             BSTR bsDocument);
    HRESULT PrepareItemRequest(const VARIANT& vData, bool bWrite, SxtFDT_InstanceDataRequest* psRequest,
                               CComPtr<IXMLDOMNodeList>& spItems);
    HRESULT RefuseItemRequest(const SxtFDT_InstanceDataRequest& sRequest, bool bWrite);
    HRESULT SendItemList(BSTR bsInvokeId, const CComBSTR& bsEntries, bool bWrite, HRESULT hrDone);
    HRESULT ReadDeviceItem(DWORD dwId, CComBSTR& bsValue);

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

#include "xtfdt_dtmlifecycle.h"
#include "xtfdt_dtmdevicetype.h"
#include "xtfdt_dtmparametersetting.h"
#include "xtfdt_dtmuserlevel.h"
#include "xtfdt_dtmmessages.h"
#include "xtfdt_dtmdatasetlock.h"
#include "xtfdt_dtminformation.h"
#include "xtfdt_workers.h"
#include "xtfdt_dtmdataset.h"
#include "xtfdt_dtmuserinterfaces.h"
#include "xtfdt_dtmparamupdate.h"
#include "xtfdt_dtmexportedvariables.h"
#include "xtfdt_dtmparameterdocuments.h"
#include "xtfdt_dtmitemlists.h"
#include "xtfdt_dtminstancedata.h"
#include "xtfdt_dtmdevicedata.h"
#include "xtfdt_dtmimportexport.h"
#include "xtfdt_dtmdiagnosis.h"
#include "xtfdt_dtmparamlists.h"
