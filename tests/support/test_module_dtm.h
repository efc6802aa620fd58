// A DTM class built on the toolkit's DTM base the way the gateway-module DTM is: its own dual
// interface first (and as the object's IDispatch), the base's interfaces in the module DTM's map
// order with IDtmInformation2 after IDtmInformation, the function container with the module's
// function table (or a test's own), the module's parameter table and schema list, its own thread
// class, and overrides that record what the DTM core hands it (state-reached messages, the
// communication cache, the cyclic update's timer, what it tells its user interfaces) for tests to
// read. The translation, which the module DTM's library brings, is not its own: its interfaces
// stand in the module DTM's place and answer through a translation a test gives. The channel container is in
// its map, with the tests' eight-channel table, and so is the communication client with the
// gateway protocol, whose hooks it records. It keeps the toolkit's audit trail, which the module
// DTM's map does not offer. The real module DTM is built with its deliverable. A test may give it
// a communication client of its own (test_comm_client.h), which then answers in place of the real
// one, a translation, its own information document, transfers that answer as it sets and a
// storage state; it may also stand for a DTM class without the parameter handler.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "module_dtm_functions.h"
#include "dtmobjectbase_parameters.h"
#include "test_comm_client.h"
#include "orvelkestro7300_protocol.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "test_channel.h"
#include "xtfdt_audittrailimpl.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_channelcontainerimpl.h"
#include "xtfdt_dtmthreadimpl.h"
#include "xtfdt_functioncontainerimpl.h"
#include "xtfdt_genericcommclientimpl.h"
#include "xtfdt_module.h"

namespace xt::test {

inline constexpr CLSID CLSID_TestModuleDtm = MakeGuid("3C9A51D2-6E04-4B7F-8D13-A2F6B0C4E971");
inline constexpr CLSID CLSID_TestDtmThread = MakeGuid("8E27B4F0-1D6C-4A95-B3E8-5C0F9A2D7B16");

class CTestModuleDtm;

// The module DTM's own dual interface stands first in its map; the test's has no methods.
struct ITestModuleDtm : IDispatch {
    static constexpr IID iid = MakeGuid("5E1B7C20-93A4-4F6D-8B2E-0C7D1A3F4E59");

protected:
    ~ITestModuleDtm() = default;
};

// Tells the DTM of each thread event as it arrives on the DTM thread, before it is handled, and
// of each interval the cyclic update's timer is given, on the thread that gives it.
class CTestDtmThread : public xt::ComClass<xt::Chain<CxtFDT_DtmThreadImpl<CTestDtmThread>>> {
public:
    HRESULT HandleUserEvent(const VARIANT& vEvent, const VARIANT&, VARIANT*, bool*);
    HRESULT SetUpdateTimer(VARIANT vInterval) override;
    // Where the intervals go (one DTM at a time in the tests).
    static void OnUpdateTimer(std::function<void(LONG)> hook);

private:
    static std::mutex& HookLock() {
        static std::mutex lock;
        return lock;
    }
    static std::function<void(LONG)>& Hook() {
        static std::function<void(LONG)> hook;
        return hook;
    }
};

// One state-reached message as the DTM received it.
struct StateReached {
    DWORD messageId;
    LONG previousState;
    DWORD threadId;
};

using TestModuleDtmBase = CxtFDT_BaseDTMImpl<CTestModuleDtm, &CLSID_TestModuleDtm, &CLSID_TestDtmThread>;

// The interface map of the module DTM: the toolkit's parts a module DTM is built of.
using TestModuleDtmMap = xt::ComClass<
    xt::Dual<ITestModuleDtm>, xt::DispatchVia<ITestModuleDtm>, xt::Inherited<IxtFdtBaseDTM>,
    xt::Inherited<IxtFdtDtmEvents>, xt::Inherited<IDtm>, xt::Inherited<IDtm2>, xt::Inherited<IDtmInformation>,
    xt::Dual<IDtmInformation2>, xt::Inherited<IDtmParameter>, xt::Inherited<IFdtEvents>,
    xt::Function<IxtFdtParameterHandler4>, xt::Inherited<IxtFdtParameterInfo>, xt::Inherited<IxtFdtParameterValidation>,
    xt::Inherited<IxtFdtParametersImportExport>, xt::Inherited<IPersistStreamInit>, xt::Inherited<IPersistPropertyBag>,
    xt::Inherited<IxtFdtStorageState>, xt::Inherited<IxtFdtExtDocument>, xt::Inherited<IDtmSingleDeviceDataAccess>,
    xt::Inherited<IDtmSingleInstanceDataAccess>, xt::Inherited<IxtSdaHandler>, xt::Delegate<IxtFdtTranslation>,
    xt::Delegate<IxtFdtTranslationEvent>, xt::Delegate<IxtFdtDtmTranslation>, xt::Inherited<IDtmActiveXInformation>,
    xt::Inherited<IxtFdtActiveXContainer>, xt::Inherited<IxtFdtActiveXManagement>, xt::Inherited<IDtmChannel>,
    xt::Inherited<IxtFdtChannelContainer4>, xt::Inherited<IxtFdtChannelManagement>, xt::Inherited<IxtFdtChannelPersist>,
    xt::Delegate<IxtFdtCommunicationClient4>, xt::Delegate<IxtFdtSyncCommunicationClient>,
    xt::Delegate<IxtFdtCommClientOnlineState>, xt::Delegate<IxtFdtCommClientParameterProtocol>,
    xt::Delegate<IxtFdtCommClientInfo>, xt::Delegate<IxtFDTGenericCommService>,
    xt::Delegate<IxtFdtConnectionManagement>, xt::Delegate<IxtFdtLinkAgentCallback>,
    xt::Delegate<IxtFdtDirectParameterAccess>, xt::Delegate<IFdtCommunicationEvents>,
    xt::Delegate<IFdtCommunicationEvents2>, xt::Inherited<IxtFdtCommunicationClient4>,
    xt::Inherited<IxtFdtSyncCommunicationClient>, xt::Inherited<IxtFdtCommClientOnlineState>,
    xt::Inherited<IxtFdtCommClientParameterProtocol>, xt::Inherited<IxtFdtCommClientInfo>,
    xt::Inherited<IxtFDTGenericCommService>, xt::Inherited<IxtFdtConnectionManagement>,
    xt::Inherited<IxtFdtLinkAgentCallback>, xt::Inherited<IxtFdtDirectParameterAccess>,
    xt::Inherited<IFdtCommunicationEvents>, xt::Inherited<IFdtCommunicationEvents2>, xt::Inherited<IxtFdtAuditTrail>,
    xt::Inherited<IDtmDocumentation>, xt::Inherited<IDtmImportExport>, xt::Delegate<ParameterListInterface>>;

using TestFunctionInfo = SxtFDT_FunctionInfo<CTestModuleDtm>;

class CTestModuleDtm : public TestModuleDtmBase,
                       public CxtFDT_ChannelContainerImpl<CTestModuleDtm, &CLSID_TestModuleDtm>,
                       public CxtFDT_GenericCommClientImpl<CTestModuleDtm, &CLSID_TestModuleDtm>,
                       public CxtFDT_FunctionContainerImpl<CTestModuleDtm>,
                       public CxtFDT_AuditTrailImpl<CTestModuleDtm>,
                       public TestModuleDtmMap {
public:
    using Base = TestModuleDtmBase;
    using FunctionContainer = CxtFDT_FunctionContainerImpl<CTestModuleDtm>;
    using ChannelContainer = CxtFDT_ChannelContainerImpl<CTestModuleDtm, &CLSID_TestModuleDtm>;
    using CommClient = CxtFDT_GenericCommClientImpl<CTestModuleDtm, &CLSID_TestModuleDtm>;
    using InterfaceMap = TestModuleDtmMap::InterfaceMap;
    // The open user interfaces are the function container's.
    using FunctionContainer::CloseAllActiveX;
    using FunctionContainer::GetDynActiveXCount;
    using FunctionContainer::GetInfoFromActiveX;
    using FunctionContainer::GetRegisteredActiveXCount;
    using FunctionContainer::GetFunctionInfoFromId;

    static std::span<const ChannelTableRecord> GetChannelTable() { return kHartChannelTable; }

    // The function table each DTM made from now on takes: the module DTM's, or a test's own.
    static void UseFunctionTable(std::vector<TestFunctionInfo> table = {}) {
        std::lock_guard<std::mutex> hold(TableLock());
        NextTable() = std::move(table);
    }
    // A heap copy, as the module DTM hands its static table to the container.
    static TestFunctionInfo* GetFunctionTable() {
        std::vector<TestFunctionInfo> table;
        {
            std::lock_guard<std::mutex> hold(TableLock());
            table = NextTable();
        }
        if (table.empty()) table = ModuleDtmFunctionTable<CTestModuleDtm>();
        auto* copy = new TestFunctionInfo[table.size()];
        std::copy(table.begin(), table.end(), copy);
        return copy;
    }

    // As the module DTM: its gateway protocol joins the client's protocols once the base stands.
    HRESULT FinalConstruct() {
        const HRESULT hr = Base::FinalConstruct();
        if (SUCCEEDED(hr)) m_ProtocolList.push_back(&m_Protocol);
        return hr;
    }

    // ---- the communication client's hooks, recorded ----
    HRESULT ConnectResponse(VARIANT, VARIANT_BOOL vbSuccess, BSTR bsError) override {
        Note(std::string("hook connect ") + (vbSuccess ? "true" : "false") + Text(bsError));
        return m_hookResult;
    }
    HRESULT DisconnectResponse(VARIANT, VARIANT_BOOL vbSuccess, BSTR bsError) override {
        Note(std::string("hook disconnect ") + (vbSuccess ? "true" : "false") + Text(bsError));
        return m_hookResult;
    }
    HRESULT Abort() override {
        Note("hook abort in " + std::to_string(State()) + " with " + std::to_string(Connections().size()) +
             " connections" + (m_bInAbort.load() ? " in abort" : ""));
        return m_hookResult;
    }

    HRESULT DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD) {
        xt::slotdtm::DefineModuleDtmParameters(*this, pColl);
        if (pCount) pColl->GetCount(pCount);
        return S_OK;
    }
    static const char* const* XMLSchemaList() {
        static const char* const kSchemas[] = {
            "DTMInformationSchema.xml",    "DTMInitSchema.xml",           "DTMParameterSchema.xml",
            "FDTDataTypesSchema.xml",      "FDTApplicationIdSchema.xml",  "DTMFunctionsSchema.xml",
            "DTMFunctionCallSchema.xml",   "FDTOperationPhaseSchema.xml", "FDTUserInformationSchema.xml",
            "FDTUserMessageSchema.xml",    ""};
        return kSchemas;
    }

    HRESULT HandleStateReachedEvent(DWORD id, const VARIANT& vData) {
        CComVariant previous;
        VariantChangeType(&previous, &vData, 0, VT_I4);
        std::function<void(DWORD)> onReached;
        {
            std::lock_guard<std::mutex> hold(m_recordLock);
            if (++m_inFlight > 1) m_overlapped = true;
            m_reached.push_back({id, previous.lVal, GetCurrentThreadId()});
            --m_inFlight;
            onReached = m_onReached;
        }
        m_recorded.notify_all();
        if (onReached) onReached(id);
        return S_OK;
    }

    // The communication cache, as the parameter handler will empty it.
    HRESULT InitializeCommunicationCache(BOOL* pbResult) {
        Note("cache in " + std::to_string(State()));
        *pbResult = TRUE;
        return S_OK;
    }

    // ---- what a test gives the DTM ----

    // The parts a DTM class adds to the core: a communication client and a translation (null:
    // none).
    void UseClient(IUnknown* client) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_spClient = client;
    }
    void UseTranslation(IUnknown* translation) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_spTranslation = translation;
    }
    // Without the real client a DTM has no parent: the DTM core's paths without a client. A
    // client a test gives answers the client's interfaces in place of the real one.
    void OfferRealClient(bool offer) { m_bOfferRealClient.store(offer); }
    template <class I>
    IUnknown* DelegateFor(std::type_identity<I>) {
        if (IUnknown* client = Client()) return client;
        return m_bOfferRealClient.load() ? nullptr : NoInterfaces();
    }
    // The translation's interfaces are all the given translation's.
    IUnknown* DelegateFor(std::type_identity<IxtFdtTranslation>) { return Translation(); }
    IUnknown* DelegateFor(std::type_identity<IxtFdtTranslationEvent>) { return Translation(); }
    IUnknown* DelegateFor(std::type_identity<IxtFdtDtmTranslation>) { return Translation(); }
    // How the parameter handler's device reads answer (on the DTM thread); none set: the
    // handler's own, through the communication client.
    using DeviceRead = std::function<HRESULT(DWORD dwParId, VARIANT_BOOL* pvbSuccess)>;
    void OnDeviceRead(DeviceRead read) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_deviceRead = std::move(read);
    }
    HRESULT ReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
        DeviceRead read;
        {
            std::lock_guard<std::mutex> hold(m_recordLock);
            read = m_deviceRead;
        }
        CComVariant id;
        if (read && SUCCEEDED(VariantChangeType(&id, &vParID, 0, VT_UI4))) return read(id.ulVal, pvbSuccess);
        return Base::ReadDeviceParameter(vParID, pvbSuccess);
    }
    // A DTM class without the parameter handler: while not offered, the handler is not answered.
    void OfferParameterHandler(bool offer) { m_bOfferParameterHandler.store(offer); }
    HRESULT AnswerFor(std::type_identity<IxtFdtParameterHandler4>, REFIID, void** out) {
        if (!m_bOfferParameterHandler.load()) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        IxtFdtParameterHandler4* handler = this;
        handler->AddRef();
        *out = handler;
        return S_OK;
    }
    // The DTM thread's object (null while no DTM thread runs); its table and timer are touched on
    // its own thread only.
    CTestDtmThread* ThreadObject() { return static_cast<CTestDtmThread*>(ThreadMgr().ThreadMgr_ThreadObject().p); }
    // A parameter-list component of the test's own (the module DTM has none), and the list the
    // online compare takes instead of all parameters, as a DTM class may set it.
    void UseParameterLists(IUnknown* lists) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_spParameterLists = lists;
    }
    IUnknown* DelegateFor(std::type_identity<ParameterListInterface>) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return m_spParameterLists;
    }
    void UseCompareParList(const CComVariant& listId) {
        std::lock_guard<std::mutex> hold(m_compareLock);
        m_vCompareParListID = listId;
    }
    // The DTM's own information document, as a concrete DTM class gives it.
    void UseInformation(const std::u16string& document) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_information = document;
    }
    HRESULT GetInformation(BSTR* pbsInformation) override {
        {
            std::lock_guard<std::mutex> hold(m_recordLock);
            if (!m_information.empty()) {
                *pbsInformation = CComBSTR(static_cast<int>(m_information.size()), m_information.data()).Detach();
                return S_OK;
            }
        }
        return Base::GetInformation(pbsInformation);
    }
    // How the device transfers answer (run on the DTM thread); none set: the handler's own.
    using Transfer = std::function<HRESULT(VARIANT_BOOL*)>;
    void OnTransfers(Transfer upload, Transfer download, Transfer cancel) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_upload = std::move(upload);
        m_download = std::move(download);
        m_cancel = std::move(cancel);
    }
    HRESULT UploadDeviceParameter(BSTR bsPath, VARIANT_BOOL* pvb) override {
        if (Transfer t = TransferOf(m_upload)) return t(pvb);
        return Base::UploadDeviceParameter(bsPath, pvb);
    }
    HRESULT DownloadDeviceParameter(BSTR bsPath, VARIANT_BOOL* pvb) override {
        if (Transfer t = TransferOf(m_download)) return t(pvb);
        return Base::DownloadDeviceParameter(bsPath, pvb);
    }
    HRESULT CancelRequestDeviceParameter(VARIANT_BOOL* pvb) override {
        if (Transfer t = TransferOf(m_cancel)) return t(pvb);
        return Base::CancelRequestDeviceParameter(pvb);
    }
    // The data set's storage state as the persistence will keep it (0 stored, 1 changed).
    // A test that sets it replaces the persistence's own answer.
    void UseStorageState(LONG state) { m_storageState.store(state); }
    HRESULT GetDtmStorageState(LONG* pState) override {
        const LONG state = m_storageState.load();
        if (state < 0) return Base::GetDtmStorageState(pState);
        *pState = state;
        return S_OK;
    }
    // The hook after all user interfaces were asked to close, noted.
    HRESULT CloseAddFuncGUI() override {
        Note("close added user interfaces");
        return S_OK;
    }
    // The folder of the function table's documents, as a DTM class may set it.
    void UseDocumentsFolder(const char16_t* folder) { m_bsDocumentsFolder = folder; }

    // The parameter handler refuses a new data set when a test asks it to.
    HRESULT InitNewParameterHandler(VARIANT_BOOL* pvbResult) override {
        if (m_refuseNewDataSet && pvbResult) {
            *pvbResult = VARIANT_FALSE;
            return S_OK;
        }
        return Base::InitNewParameterHandler(pvbResult);
    }
    void RefuseNewDataSet(bool refuse) { m_refuseNewDataSet = refuse; }

    // ---- IDtmInformation2 ----
    HRESULT GetDeviceIdentificationInformation(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }

    // ---- IxtFdtActiveXContainer: what the DTM core tells the user interfaces, noted ----
    HRESULT FireSetDTMState(DWORD eDtmState) override {
        Note("ui state " + std::to_string(eDtmState) + " in " + std::to_string(State()));
        return FunctionContainer::FireSetDTMState(eDtmState);
    }
    HRESULT FireActiveXMessage(VARIANT vMessageId, VARIANT vData) override {
        CComVariant id, data;
        VariantChangeType(&id, &vMessageId, 0, VT_UI4);
        VariantChangeType(&data, &vData, 0, VT_BSTR);
        Note("ui message " + std::to_string(id.ulVal) + " " +
             std::string(data.bstrVal, data.bstrVal + (data.vt == VT_BSTR ? SysStringLen(data.bstrVal) : 0)));
        return FunctionContainer::FireActiveXMessage(vMessageId, vData);
    }

    // ---- for tests ----

    // The frame as the environment step hands it over.
    void UseFrame(const char16_t* systemTag, IFdtContainer* frame, LONG frameVersion) {
        SetFrameInterfaces(CComBSTR(systemTag), frame, frameVersion);
    }
    // Puts the DTM in a state without any side effect of a change.
    void PlaceInState(EDtmState s) { m_eDtmState.store(s); }
    // The communication client's parts, as the tests set and read them.
    COrvelNexProtocol& Protocol() { return m_Protocol; }
    std::vector<CxtFDT_BaseProtocolImpl*>& ProtocolList() { return m_ProtocolList; }
    CxtFDT_BaseProtocolImpl* Current() const { return CurrentProtocol(); }
    std::vector<SConnectionEntry> ConnectionList() const { return Connections(); }
    std::vector<SConnectionCLSIDEntry>& ConnectionClasses() { return m_ConnectionCLSIDs; }
    void SetHookResult(HRESULT hr) { m_hookResult = hr; }
    void MarkPreparedToRelease() { m_bPreparedToRelease.store(true); }
    void UseSchemaPath(const char16_t* folder) { m_bsSchemaPath = folder; }
    CChannelList& Channels() { return m_ChannelList; }
    bool ChannelsTransient() const { return m_bChannelsTransient.load() != FALSE; }
    EDtmState State() const { return m_eDtmState.load(); }
    LONG LanguageId() const { return m_CurLanguageId.load(); }
    DWORD UserLevel() const { return m_dwUserLevel; }
    DWORD OperationPhase() const { return m_dwOperationPhase; }
    HANDLE OnlineReadyEvent() const { return m_hOnlineReadyEvent; }
    CParamCollection& Collection() { return m_ParamCollection; }
    bool DataSetLocked() {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        return m_bDataSetLocked;
    }
    DWORD DataSetLockCount() {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        return m_dwDatasetLockCount;
    }
    void SetDeviceType(const char16_t* deviceType) { m_bsDeviceType = deviceType; }
    BSTR DeviceType() const { return m_bsDeviceType; }
    void PutDeviceType(const char16_t* text) { m_bsDeviceType = text; }
    std::pair<bool, bool> FormatFlags() const { return {m_bPersistRanges.load(), m_bPersistPrivateProps.load()}; }

    // Every member of the base and of its parameter handler and persistence parts, by name, as
    // text, in declaration order.
    std::vector<std::pair<std::string, std::string>> Members() {
        auto text = [](BSTR b) {
            if (!b) return std::string("null");
            std::string quoted(1, '"');
            quoted.append(b, b + SysStringLen(b));
            quoted.push_back('"');
            return quoted;
        };
        auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
        auto number = [](auto n) { return std::to_string(n); };
        auto signalled = [](HANDLE h) {
            return std::string(!h ? "none" : WaitForSingleObject(h, 0) == WAIT_OBJECT_0 ? "signalled" : "reset");
        };
        return {
            {"m_vCompareParListID", number(m_vCompareParListID.vt)},
            {"m_bCompareInitialized", number(m_bCompareInitialized)},
            {"m_bCompareRunning", number(m_bCompareRunning)},
            {"m_bsCompareSystemTag", text(m_bsCompareSystemTag)},
            {"m_spCompareDtmParamInfo", flag(m_spCompareDtmParamInfo != nullptr)},
            {"m_dwUserLevel", number(m_dwUserLevel)},
            {"m_dwOperationPhase", number(m_dwOperationPhase)},
            {"m_bDataSetLocked", flag(m_bDataSetLocked)},
            {"m_bDataSetLockedByFrame", flag(m_bDataSetLockedByFrame)},
            {"m_vsFdtFrameVersion", number(m_vsFdtFrameVersion.load())},
            {"m_DynParams", number(m_DynParams.size())},
            {"m_vecInitErrors", number(m_vecInitErrors.size())},
            {"m_bCollectInitError", flag(m_bCollectInitError)},
            {"m_spContainer", flag(m_spContainer != nullptr)},
            {"m_bsDeviceType", text(m_bsDeviceType)},
            {"m_dwDeviceType", number(m_dwDeviceType)},
            {"m_hProgressEvent", signalled(m_hProgressEvent)},
            {"m_bsSystemTag", text(m_bsSystemTag)},
            {"m_bsUserInfo", text(m_bsUserInfo)},
            {"m_spEventSink", flag(m_spEventSink != nullptr)},
            {"m_spEvent2Sink", flag(m_spEvent2Sink != nullptr)},
            {"communication error texts", flag(m_optCommErrorText || m_optCommErrorDescriptor)},
            {"m_CurLanguageId", number(m_CurLanguageId.load())},
            {"m_bUnlockPending", flag(m_bUnlockPending)},
            {"m_hOnlineReadyEvent", signalled(m_hOnlineReadyEvent)},
            {"m_dwOnlineTimeout", number(m_dwOnlineTimeout)},
            {"m_dwDatasetLockCount", number(m_dwDatasetLockCount)},
            {"m_eDtmState", number(m_eDtmState.load())},
            {"m_bGoOnlineOnSetCommunication", flag(m_bGoOnlineOnSetCommunication)},
            {"thread", number(m_ThreadMgr.ThreadId())},
            {"m_CondAccActions", number(m_CondAccActions.size())},
            {"m_dwRespParID", number(m_dwRespParID)},
            {"m_vRespValue", number(m_vRespValue.vt)},
            {"m_bRespSuccess", number(m_bRespSuccess)},
            {"m_bsRespError", text(m_bsRespError)},
            {"m_bDirty", number(m_bDirty)},
            {"m_eStorageState", number(m_eStorageState)},
            {"m_bSaveRequestDelayed", flag(m_bSaveRequestDelayed)},
            {"m_dwDelaySaveCount", number(m_dwDelaySaveCount)},
            {"m_Documents", number(m_Documents.size())},
        };
    }

    // What the DTM did, in order: "cache in <state>", "ui state <s> in <state>",
    // "ui message <id> <data>", "timer <interval> in <state>", "merge <id> <path>",
    // "close added user interfaces".
    void Note(std::string what) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_notes.push_back(std::move(what));
    }
    std::vector<std::string> TakeNotes() {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return std::exchange(m_notes, {});
    }

    // Runs on the DTM thread as each thread event arrives there (told its data too).
    void OnThreadEvent(std::function<void(DWORD)> action) {
        OnThreadEventWith(action ? [action](DWORD id, const VARIANT&) { action(id); }
                                 : std::function<void(DWORD, const VARIANT&)>());
    }
    void OnThreadEventWith(std::function<void(DWORD, const VARIANT&)> action) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_onThreadEvent = std::move(action);
    }
    void ThreadEventArrived(DWORD id, const VARIANT& data) {
        std::function<void(DWORD, const VARIANT&)> action;
        {
            std::lock_guard<std::mutex> hold(m_recordLock);
            action = m_onThreadEvent;
        }
        if (action) action(id, data);
    }
    // The translation part's merge of a registry function's translation file, noted.
    HRESULT MergeFunctionTranslation(DWORD dwFunctionId, LPCOLESTR pszPath) {
        Note("merge " + std::to_string(dwFunctionId) + " " + xt::Utf16ToAnsi(pszPath ? pszPath : u""));
        return S_OK;
    }
    // Runs once, on the DTM thread, as that thread next reads the state (before the state is read).
    void OnNextStateReadOnDtmThread(std::function<void()> action) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_onStateRead = std::move(action);
    }
    HRESULT GetDTMState(EDtmState* pState) override {
        std::function<void()> action;
        if (GetCurrentThreadId() == ThreadMgr().ThreadId()) {
            std::lock_guard<std::mutex> hold(m_recordLock);
            action.swap(m_onStateRead);
        }
        if (action) action();
        return Base::GetDTMState(pState);
    }
    // Runs on the DTM thread after each state-reached message has been recorded.
    void OnStateReached(std::function<void(DWORD)> action) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_onReached = std::move(action);
    }
    // Waits (bounded) until n state-reached messages have arrived; returns them all.
    std::vector<StateReached> WaitForStateReached(std::size_t n, DWORD timeoutMs = 5000) {
        std::unique_lock<std::mutex> hold(m_recordLock);
        m_recorded.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_reached.size() >= n; });
        return m_reached;
    }
    bool Overlapped() {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return m_overlapped;
    }

private:
    static std::mutex& TableLock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<TestFunctionInfo>& NextTable() {
        static std::vector<TestFunctionInfo> table;
        return table;
    }

    // Answers no interface: a delegated entry that must refuse.
    static IUnknown* NoInterfaces() {
        struct Refuser final : IUnknown {
            HRESULT QueryInterface(REFIID, void** out) override {
                if (out) *out = nullptr;
                return E_NOINTERFACE;
            }
            ULONG AddRef() override { return 1; }
            ULONG Release() override { return 1; }
        };
        static Refuser refuser;
        return &refuser;
    }
    IUnknown* Client() {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return m_spClient;
    }
    IUnknown* Translation() {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return m_spTranslation;
    }
    Transfer TransferOf(const Transfer& t) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return t;
    }

    CComPtr<IUnknown> m_spClient;
    std::atomic<bool> m_bOfferRealClient{true};
    std::atomic<bool> m_bOfferParameterHandler{true};
    CComPtr<IUnknown> m_spTranslation;
    CComPtr<IUnknown> m_spParameterLists;
    std::u16string m_information;
    Transfer m_upload, m_download, m_cancel;
    DeviceRead m_deviceRead;
    std::atomic<LONG> m_storageState{-1};  // -1: the persistence answers

    // " text", or nothing for a null text.
    static std::string Text(BSTR b) {
        std::string text;
        if (!b) return text;
        text.push_back(' ');
        for (UINT i = 0; i < SysStringLen(b); ++i) text.push_back(static_cast<char>(b[i]));
        return text;
    }

    COrvelNexProtocol m_Protocol;
    std::atomic<HRESULT> m_hookResult{S_OK};
    std::mutex m_recordLock;
    std::condition_variable m_recorded;
    std::vector<StateReached> m_reached;
    std::vector<std::string> m_notes;
    std::function<void(DWORD)> m_onReached;
    std::function<void()> m_onStateRead;
    std::function<void(DWORD, const VARIANT&)> m_onThreadEvent;
    int m_inFlight = 0;
    bool m_overlapped = false;
    std::atomic<bool> m_refuseNewDataSet{false};
};

inline HRESULT CTestDtmThread::HandleUserEvent(const VARIANT& vEvent, const VARIANT& vData, VARIANT*, bool*) {
    CComVariant id;
    if (m_spDtm && SUCCEEDED(VariantChangeType(&id, &vEvent, 0, VT_UI4)))
        static_cast<CTestModuleDtm*>(m_spDtm.p)->ThreadEventArrived(id.ulVal, vData);
    return S_OK;
}

inline HRESULT CTestDtmThread::SetUpdateTimer(VARIANT vInterval) {
    CComVariant interval;
    if (SUCCEEDED(VariantChangeType(&interval, &vInterval, 0, VT_I4))) {
        std::function<void(LONG)> hook;
        {
            std::lock_guard<std::mutex> hold(HookLock());
            hook = Hook();
        }
        if (hook) hook(interval.lVal);
    }
    return CxtFDT_DtmThreadImpl<CTestDtmThread>::SetUpdateTimer(vInterval);
}

inline void CTestDtmThread::OnUpdateTimer(std::function<void(LONG)> hook) {
    std::lock_guard<std::mutex> hold(HookLock());
    Hook() = std::move(hook);
}

// Serves the two classes by class id for the life of the object.
class TestDtmClasses {
public:
    TestDtmClasses()
        : dtm_(xt::RegisterProcessClass(CLSID_TestModuleDtm, &xt::CreateModuleObject<CTestModuleDtm>)),
          thread_(xt::RegisterProcessClass(CLSID_TestDtmThread, &xt::CreateModuleObject<CTestDtmThread>)) {}
    ~TestDtmClasses() {
        xt::RevokeProcessClass(dtm_);
        xt::RevokeProcessClass(thread_);
    }
    TestDtmClasses(const TestDtmClasses&) = delete;
    TestDtmClasses& operator=(const TestDtmClasses&) = delete;

    // A DTM made by its class id, as the frame makes it; the class behind its primary interface.
    static CComPtr<IxtFdtBaseDTM> CreateDtm() {
        CComPtr<IxtFdtBaseDTM> dtm;
        CoCreateInstance(CLSID_TestModuleDtm, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                         reinterpret_cast<void**>(&dtm));
        return dtm;
    }
    static CTestModuleDtm* ClassOf(IxtFdtBaseDTM* dtm) { return static_cast<CTestModuleDtm*>(dtm); }

private:
    DWORD dtm_;
    DWORD thread_;
};

}  // namespace xt::test

// The toolkit's parts of the two classes and their creators are compiled once, in the library
// test_module_dtm that the suites and fuzz targets using the DTM link, not in each of their
// sources (where they took most of the build). The DTM base with its XML handler, frame events
// and external documents (test_module_dtm_dtmbase.cpp):
extern template class CxtFDT_BaseDTMImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm,
                                         &xt::test::CLSID_TestDtmThread>;
extern template class CxtFDTXMLHandlerImpl<xt::test::CTestModuleDtm>;
extern template class CxtFDT_FdtEventsImpl<xt::test::CTestModuleDtm>;
extern template class CxtFDT_ExtDocumentMgr<xt::test::CTestModuleDtm>;
// The parameter handler and the persistence (test_module_dtm_parameters.cpp):
extern template class CxtFDT_ParameterHandlerImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm>;
extern template class CxtFDT_PersistXXXImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm>;
// The containers, the communication client, the audit trail, the DTM thread and the creators
// (test_module_dtm.cpp):
extern template class CxtFDT_ChannelContainerImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm>;
extern template class CxtFDT_GenericCommClientImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm>;
extern template class CxtFDT_BaseFunctionContainerImpl<xt::test::CTestModuleDtm>;
extern template class CxtFDT_FunctionContainerImpl<xt::test::CTestModuleDtm>;
extern template class CxtFDT_AuditTrailImpl<xt::test::CTestModuleDtm>;
extern template class CxtFDT_DtmThreadImpl<xt::test::CTestDtmThread>;
extern template HRESULT xt::CreateModuleObject<xt::test::CTestModuleDtm>(IUnknown*, REFIID, void**);
extern template HRESULT xt::CreateModuleObject<xt::test::CTestDtmThread>(IUnknown*, REFIID, void**);
