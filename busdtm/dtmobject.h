// BusDTM's DTM class: the FDT communication DTM of the Kestro 7300 controller, at the top of the
// frame's topology. It keeps the controller's address settings as DTM parameters, opens the
// HART-IP session when the frame sets its communication (or when a module DTM connects to its
// channel while it is not online), reads the controller's I/O cards, offers the one gateway
// channel module DTMs connect to by unit and slot, and carries their HART commands to the
// controller (IOrvelNexBusDTM::HartServerRequest). When the link is lost for good it tells the
// user, aborts every connection of its channel and goes offline.
//
// Everything not written here is the toolkit DTM's (DTM base, channel container, function
// container, translation); this class adds its tables, its documents and data-set items, and the
// connect, message and transfer paths.
//
// Threads: the class is free-threaded. The frame calls in on its thread, the channel's request
// threads call HartServerRequest and GetIoCardID concurrently (the link serialises exchanges
// under its own lock, the card list guards itself), the DTM thread and worker threads call
// DtmMessage. Its own state is the link and the card list; one lock keeps two connect
// procedures from opening the session at once.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "busdtm_ids.h"
#include "busdtm_interfaces.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"
#include "sessionstartendings.h"
#include "sessionstartstep.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_channelcontainerimpl.h"
#include "xtfdt_dtmtranslation.h"
#include "xtfdt_functioncontainerimpl.h"
#include "xtfdt_translationhelper.h"
#include "xtfdt_module.h"

namespace xt::busdtm {
// Parameters of the communication DTM.
inline constexpr DWORD PAR_ID_Device = 990;
inline constexpr DWORD PAR_ID_DeviceType = 991;
inline constexpr DWORD PAR_ID_SystemLabel = 2;
inline constexpr DWORD eTagID = 1;
inline constexpr DWORD PAR_ID_ScanActive = 1006;
inline constexpr DWORD PAR_ID_ChildDtmChanged = 1007;
inline constexpr DWORD PAR_ID_NewDeviceDtmId = 1008;
inline constexpr DWORD PAR_ID_SelectedChannel = 1009;
inline constexpr DWORD PAR_ID_Location = 1001;
inline constexpr DWORD PAR_ID_Timeout = 1002;
inline constexpr DWORD PAR_ID_UseDefaultPort = 1003;
inline constexpr DWORD PAR_ID_Port = 1004;
inline constexpr DWORD PAR_ID_Primary = 1005;
inline constexpr DWORD PAR_ID_DtmConnected = 1010;
// The step of the session start running now (SessionStartStep), for the frame to read.
inline constexpr DWORD PAR_ID_SessionStartStep = 1011;

// User messages: string-table number and the key of their translation.
inline constexpr int IDS_CONNECTION_DISTURBED = 2062;
inline constexpr int IDS_UNABLE_TO_CONNECT = 2063;

// The function that gives a newly added device DTM its tag and address.
inline constexpr LONG kSetDeviceDtmAddressFunction = 3;

// The communication DTM's data-set format and the DTM version its data sets carry.
inline constexpr const char16_t* kDataSetFormatId = u"C74102C8-77D3-40CE-9D96-7251A7AB14C9";
inline constexpr const char16_t* kDtmVersion = u"1.1";
inline constexpr const char16_t* kDtmDate = u"2025-07-24";

// The one channel of a new data set.
inline constexpr const char16_t* kDefaultChannelName = u"ORVEL Kestro 7300 Channel";

// How long the connect message waits for the DTM to be online once going online has run
// (200 rounds of 100 ms as a bound), how long the go-online job may take, and how long a
// channel may take to abort its connections.
inline constexpr DWORD kOnlineWaitMs = 200 * 100;
inline constexpr DWORD kGoOnlineWaitMs = 60000;
inline constexpr DWORD kAbortConnectionsWaitMs = 5000;

// The trace log's file of the communication DTM objects (tick count, object address).
inline constexpr const char* kLogFileName = "\\OrvelKestro7300BusDtm_log_%08X_%08X.txt";

class COrvelNexBusDTM;
using OrvelNexBusDTMBase = CxtFDT_BaseDTMImpl<COrvelNexBusDTM, &CLSID_OrvelNexBusDTM, &CLSID_CustomDtmThread>;
using OrvelNexBusDTMChannels = CxtFDT_ChannelContainerImpl<COrvelNexBusDTM, &CLSID_OrvelNexBusDTM>;
using OrvelNexBusDTMTranslation = CxtFDT_DtmTranslationImpl<COrvelNexBusDTM, &CLSID_OrvelNexBusDTM>;
using OrvelNexBusDTMFunctions = CxtFDT_FunctionContainerImpl<COrvelNexBusDTM>;

// The interface map, in its order. The class has no communication-client interfaces: it has no
// parent.
using OrvelNexBusDTMMap = xt::ComClass<
    xt::Dual<IOrvelNexBusDTM>, xt::DispatchVia<IOrvelNexBusDTM>, xt::Inherited<IDtmDocumentation>,
    xt::Inherited<IDtmImportExport>, xt::Inherited<IxtFdtBaseDTM>, xt::Inherited<IxtFdtDtmEvents>, xt::Inherited<IDtm>,
    xt::Inherited<IDtm2>, xt::Inherited<IDtmInformation>, xt::Dual<IDtmInformation2>, xt::Inherited<IDtmParameter>,
    xt::Inherited<IFdtEvents>, xt::Inherited<IxtFdtParameterHandler4>, xt::Inherited<IxtFdtParameterInfo>,
    xt::Inherited<IxtFdtParameterValidation>, xt::Inherited<IxtFdtParametersImportExport>,
    xt::Inherited<IPersistStreamInit>, xt::Inherited<IPersistPropertyBag>, xt::Inherited<IxtFdtStorageState>,
    xt::Inherited<IxtFdtExtDocument>, xt::Inherited<IDtmDiagnosis>, xt::Inherited<IDtmOnlineDiagnosis>,
    xt::Inherited<IDtmSingleInstanceDataAccess>, xt::Inherited<IxtSdaHandler>, xt::Inherited<IDtmActiveXInformation>,
    xt::Inherited<IxtFdtActiveXContainer>, xt::Inherited<IxtFdtActiveXManagement>, xt::Inherited<IxtFdtTranslation>,
    xt::Inherited<IxtFdtTranslationEvent>, xt::Inherited<IxtFdtDtmTranslation>, xt::Inherited<IDtmChannel>,
    xt::Inherited<IxtFdtChannelContainer4>, xt::Inherited<IxtFdtChannelManagement>,
    xt::Inherited<IxtFdtChannelPersist>>;

class COrvelNexBusDTM : public OrvelNexBusDTMBase,
                        public OrvelNexBusDTMChannels,
                        public OrvelNexBusDTMFunctions,
                        public OrvelNexBusDTMTranslation,
                        public CTranslationHelper<COrvelNexBusDTM>,
                        public COrvelHartServerErrorNotify,
                        public OrvelNexBusDTMMap {
public:
    using Base = OrvelNexBusDTMBase;
    using FunctionContainer = OrvelNexBusDTMFunctions;
    using ChannelContainer = OrvelNexBusDTMChannels;
    using InterfaceMap = OrvelNexBusDTMMap::InterfaceMap;
    using FunctionInfo = SxtFDT_FunctionInfo<COrvelNexBusDTM>;
    // The open user interfaces are the function container's.
    using FunctionContainer::CloseAllActiveX;
    using FunctionContainer::GetDynActiveXCount;
    using FunctionContainer::GetFunctionInfoFromId;
    using FunctionContainer::GetInfoFromActiveX;
    using FunctionContainer::GetRegisteredActiveXCount;
    using Base::GetControllingUnknown;
    using Base::OnError;

    COrvelNexBusDTM();
    ~COrvelNexBusDTM() override;
    COrvelNexBusDTM(const COrvelNexBusDTM&) = delete;
    COrvelNexBusDTM& operator=(const COrvelNexBusDTM&) = delete;

    HRESULT FinalConstruct();
    void FinalRelease() {}

    // ---- what the toolkit parts ask of the class ----

    HRESULT DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD dwDeviceType);
    static const char* const* XMLSchemaList();
    static const char* TranslationFileName() { return "BusDTM_Translation.xml"; }
    static std::span<const ChannelTableRecord> GetChannelTable();
    static FunctionInfo* GetFunctionTable();
    // The object the translation helper asks for user-message texts: the DTM itself.
    IUnknown* TranslationSource() { return GetControllingUnknown(); }
    // The data set's format id (which the base's CheckDataSetFormat compares a stored one with)
    // and its DTM-version item after the format id.
    static const char16_t* DataSetFormatId() { return xt::busdtm::kDataSetFormatId; }
    HRESULT WriteDtmVersion(IStream* pStm);
    HRESULT ReadDtmVersion(IStream* pStm);
    // State-reached notices: the open user interfaces reload, from a worker thread.
    HRESULT HandleStateReachedEvent(DWORD dwId, const VARIANT& vData);
    // The head of this DTM's function documentation around its document variables.
    HRESULT BuildFunctionDocumentation(BSTR bsDocumentVariables, BSTR* pbsDocumentation);

    // ---- IOrvelNexBusDTM ----
    HRESULT HartServerRequest(BYTE byIoCard, VARIANT vRequest, VARIANT* pvData) override;
    HRESULT DeviceDtmAdded(BSTR bsChildSystemTag, BSTR bsChannelName) override;
    HRESULT GetIoCardID(BYTE byExpansion, BYTE bySlot, ULONG* pdwModuleType, BYTE* pbyID) override;

    // ---- IxtFdtDtmEvents ----
    HRESULT DtmMessage(VARIANT vMessageId, VARIANT vMessageData) override;

    // ---- IDtm ----
    HRESULT SetCommunication(IFdtCommunication* pCommunication, VARIANT_BOOL* pvbResult) override;
    HRESULT ReleaseCommunication(VARIANT_BOOL* pvbResult) override;
    // Both end a session start that runs meanwhile (the frame's SetCommunication on another of its
    // threads, a module DTM's connect) at once, and refuse those that begin until a connect is
    // asked again: a session opened then would serve nobody. One the DTM refuses (online, it keeps
    // its communication) leaves starts as they were before it.
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* pvbResult) override;
    HRESULT PrepareToRelease(VARIANT_BOOL* pvbResult) override;

    // ---- IDtmInformation, IDtmInformation2, IDtmParameter ----
    HRESULT GetInformation(BSTR* pbsResult) override;
    HRESULT GetDeviceIdentificationInformation(BSTR bsDeviceTypeId, BSTR bsProtocolId, BSTR* pbsResult) override;
    HRESULT GetParameters(BSTR bsParameterPath, BSTR* pbsResult) override;

    // ---- IFdtEvents ----
    HRESULT OnChildParameterChanged(BSTR bsSystemTag) override;

    // ---- COrvelHartServerErrorNotify ----
    void HartServerConnectionLost() override;

    // ---- the communication DTM's own operations ----

    // Opens the HART-IP session with the address parameters (an open session to the same
    // address and port is kept), reads the I/O cards and sets the master mode: a gateway that does
    // not take the mode is told of and served, a link lost with the write fails the connect, as a
    // card read lost with it does. A start the frame ended (taking the DTM offline or releasing it
    // meanwhile) fails without an error message, and *pbEndedByFrame, where given, says so.
    // `askedAt`: the count of the frame's endings of starts when the caller was asked to connect
    // (by default, now); one since ends the connect.
    bool ConnectHartServer(bool* pbEndedByFrame = nullptr, std::optional<unsigned> askedAt = std::nullopt);
    // Connects and has the DTM thread take the DTM online, waiting for that job; false when
    // the controller could not be connected (the DTM then does not go online).
    bool ConnectAndGoOnline(std::optional<unsigned> askedAt = std::nullopt);
    // Has the DTM thread take the DTM online, waiting for that job.
    void GoOnline();
    // The link is lost: tells the user, aborts the channels' connections, goes offline.
    HRESULT OnConnectionDisturbed();
    // Has every channel abort its connections, waiting for each: one without connections too, so
    // that it takes no connect between the loss and the going offline.
    void CloseChannelConnections();
    bool DisconnectHartServer();
    // Refills the I/O card list from the controller, marking the scan active meanwhile; a read that
    // failed is told with why, as the connect procedure tells it (not one given up, nor one the
    // link was lost with, which is told on its own, nor one the DTM's going offline ended).
    bool ReadIoCardConfig();
    // Tells the user of a card list that counted more cards than its answer carried.
    void ReportCardListProblem();
    // Tells the user, once until a command to a field device passes again, that the gateway does
    // not implement the command that carries them (command 77): every device then seems absent;
    // and, once as well, that an answer came cut off. A refused command to a device by its long
    // address (`device`: its card, channel and long address) is told once until a command to that
    // device passes: a device DTM that reads a refused device cyclically would fill the frame's
    // log. Told in the calling request's own words, on its thread.
    void ReportGatewayRefusal(std::optional<std::uint64_t> device);
    // An error text to the frame on the calling thread (nothing when it is empty or the DTM has
    // no frame).
    void TellFrameOnThisThread(const std::string& text);
    // A user message: its translated text (else the string table's, else the key) to the frame.
    void ReportUserMessage(int nResID, const char16_t* key);

    // ---- for tests and the channel ----
    COrvelHartServer& HartServer() { return m_HartServer; }
    IoCardConfig Cards() const { return m_IoCards.Config(); }
    EDtmState State() const { return m_eDtmState.load(); }

private:
    enum class SessionStart { Kept, NotConnected, NoCards, Started, StartedWithoutMasterMode, LostAtMasterMode };
    bool HasSessionTo(DWORD dwAddress, WORD wPort) const;
    // Opens a new session (unless one to that controller is open), reads the cards and sets the
    // master mode, under the connect lock; calls nothing but the link.
    SessionStart StartSession(DWORD dwAddress, WORD wPort, DWORD dwTimeout, bool bPrimary);
    // The step the start runs now. A frame reads it while the start holds the connect lock, so
    // the value is only stored: no user interface or frame hears of it, nor could be called.
    void MarkStartStep(SessionStartStep step) {
        this->SetParamValue(PAR_ID_SessionStartStep, CComVariant(static_cast<BYTE>(step)));
    }

    // Refuses session starts, then runs the frame's step: a start running meanwhile ends at once.
    // A step that took effect (*pvbResult true) keeps starts refused until a connect is asked
    // again (ConnectHartServer); one refused gives them back as they were (CSessionStartEndings).
    HRESULT EndingSessionStarts(VARIANT_BOOL* pvbResult, const std::function<HRESULT()>& step);

    // A parameter's value as the handler holds it (converted by the handler to its type).
    HRESULT ParameterValue(DWORD dwParID, CComVariant& vValue) {
        return this->GetParameterValue(CComVariant(dwParID, VT_UI4), &vValue);
    }
    HRESULT SetFlag(DWORD dwParID, bool bValue) {
        return this->SetParameterValueBase(dwParID, CComVariant(bValue), FALSE);
    }

    // One session start at a time: the frame's SetCommunication and a module DTM's connect may
    // both open the session. Held only while the link is called.
    std::mutex m_connectLock;
    COrvelHartServer m_HartServer;
    // The I/O card list (m_IO) with the commands that fill it; it guards itself.
    CControllerIoCards m_IoCards;
    // The frame's endings of starts: a session start that saw their count change was ended by
    // one (RefuseSessionStarts), and its failure is nobody's to hear of.
    CSessionStartEndings m_StartEndings{m_HartServer};
    std::atomic<bool> m_bGatewayRefusalReported{false};
    std::atomic<bool> m_bCutOffAnswerReported{false};
    // The devices by long address whose refused command was told, until a command to each passes.
    std::mutex m_refusalsToldLock;
    std::set<std::uint64_t> m_refusalsTold;
};
}  // namespace xt::busdtm

// The class table's creator is compiled once, beside the class (dtmobject.cpp): the object's
// interface tables name every member of the toolkit's bases.
extern template HRESULT xt::CreateModuleObject<xt::busdtm::COrvelNexBusDTM>(IUnknown*, REFIID, void**);

// The toolkit's parts of the class are compiled once each, in sources of their own beside the
// class, not in every source that includes this header; spread over several sources they build
// side by side. The DTM base with its XML handler, frame events and external documents
// (dtmobject_dtmbase.cpp):
extern template class CxtFDT_BaseDTMImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM,
                                         &xt::busdtm::CLSID_CustomDtmThread>;
extern template class CxtFDTXMLHandlerImpl<xt::busdtm::COrvelNexBusDTM>;
extern template class CxtFDT_FdtEventsImpl<xt::busdtm::COrvelNexBusDTM>;
extern template class CxtFDT_ExtDocumentMgr<xt::busdtm::COrvelNexBusDTM>;
// The parameter handler and the persistence (dtmobject_parameters.cpp):
extern template class CxtFDT_ParameterHandlerImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
extern template class CxtFDT_PersistXXXImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
// The channel container, the function container and the translation (dtmobject_containers.cpp):
extern template class CxtFDT_ChannelContainerImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
extern template class CxtFDT_BaseFunctionContainerImpl<xt::busdtm::COrvelNexBusDTM>;
extern template class CxtFDT_FunctionContainerImpl<xt::busdtm::COrvelNexBusDTM>;
extern template class IxtFdtTranslationImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
extern template class CxtFDT_DtmTranslationImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
