// The module's HART channel: HART device DTMs connect to it by short or long address (or, as HART
// FSK DTMs, by address mode), and each of their DataExchange requests becomes one long-frame HART
// command in a gateway record, which the channel hands to its own module DTM
// (IHartGateway::Communicate); the module carries it through its connection object and the
// communication DTM to the controller and returns the device's answer frame. The channel never
// talks to the wire itself.
//
// A connect identifies the device by command 0 and, for a device the channel does not know yet,
// by commands 13 and 20; the channel keeps the devices it knows in its device list.
//
// The toolkit's channel carries everything else (the FDT communication part with the request
// records, the connection table, the request threads, the channel messages, the abort of all
// connections). Requests run on up to five comm threads; all gateway calls go through the DTM
// proxy marshalled for the calling thread.
//
// The channel scans its poll addresses for devices: for the module's own user interfaces
// (IHartCommChannel's StartScan, run as channel message 14), for a frame's scan (IFdtChannelScan,
// answered with HART or HART FSK scan identifications) and for a frame's topology scan. Through
// IHartCommChannel the module's user interfaces also read the devices found, change a device's
// poll address, and read and change the tag and address its child device DTMs hold.
//
// The device list is guarded by its own lock: readers copy under it, and no HART traffic nor call
// outside the channel runs while it is held.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hartframes.h"
#include "orvelkestro7300_commandrecords.h"
#include "slotdtm_ids.h"
#include "slotdtm_interfaces.h"
#include "xtfdt_channeltranslationimpl.h"
#include "xtfdt_commchannel121impl.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_hart_requestinfo.h"
#include "xtfdt_hart_responseinfo.h"
#include "xtfdt_translationhelper.h"
#include "xtfdt_module.h"

namespace xt::slotdtm {

class HartFskConnectRequestInfo;

// The channel's tag parameter, and the DTM's parameters the channel writes.
inline constexpr DWORD PAR_ID_ChannelTag = 1;
inline constexpr DWORD kChildChangedParId = 1026;
inline constexpr DWORD kLastScanTimeParId = 1024;
inline constexpr DWORD kScanActiveParId = 1025;
inline constexpr DWORD kHighestScanAddressParId = 1035;
// The channel message that runs the module's own scan (data: the highest poll address).
inline constexpr DWORD kChannelMsgScan = 14;
// The highest HART poll address.
inline constexpr BYTE kHighestPollAddress = 63;
inline constexpr LONG kMaxCommThreads = 5;
inline constexpr DWORD kConnectionKeepTimeMs = 30000;
// The protocol text of the HART FSK bus category, as device DTMs name it.
inline constexpr const char16_t* kHartFskProtocol = u"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D";
// The descriptors of the CommunicationError documents the channel answers with.
inline constexpr const char16_t* kConnectingFailed = u"connecting failed";
// A connect whose command to the device got no answer through the controller at all (the
// controller lost, the communication DTM gone, a bound on the way): "connecting failed" would
// tell the client the device did not answer, and that no one can know then.
inline constexpr const char16_t* kNoAnswerThroughTheController = u"no answer through the controller";
inline constexpr const char16_t* kUnsupportedAddressingMode = u"unsupported addressing mode";
inline constexpr const char16_t* kTransactFailed = u"transact failed";
// A command that never reached an answer: the module DTM's connection to the controller failed or
// is gone (as opposed to a field device that does not answer, which the controller reports).
inline constexpr HRESULT E_GATEWAY_REQUEST_FAILED = HRESULT_FROM_WIN32(1236);  // the connection was aborted

// What one HART command record carries: by short frame to a poll address (command 0 only), else
// by long frame to the five address bytes; data as hex text.
struct SHartCommand {
    DWORD dwCommand = 0;
    BYTE byPollAddress = 0;
    BYTE byPreambleCount = xt::hart::kMinPreambles;
    bool bLongFrame = false;
    BYTE byManufacturerId = 0;
    BYTE byDeviceTypeId = 0;
    BYTE byAddress1 = 0;
    BYTE byAddress2 = 0;
    BYTE byAddress3 = 0;
    BSTR bsData = nullptr;  // not owned
};

// One connection of a HART device DTM: the device's long address and the preamble count every
// later transaction of the connection is sent with, from the device's command 0 answer.
class CHartCommChannelConnection : public baseConnReferenceInfo {
public:
    CHartCommChannelConnection();
    ~CHartCommChannelConnection() override;
    // Set once the connection ends (its client aborts or disconnects it, or the channel aborts
    // every connection, also while it is still being connected): a command of it still on its way
    // is given up then.
    void End() const;

    BYTE byManufacturerId = 0;
    BYTE byDeviceTypeId = 0;
    BYTE byAddress1 = 0;
    BYTE byAddress2 = 0;
    BYTE byAddress3 = 0;
    BYTE byPreambleCount = xt::hart::kMinPreambles;
    BYTE byUniversalRevision = 0;
    // Manual reset, set by End.
    const HANDLE m_hEnded;
};

// One device the channel knows.
struct SHartSlaveProps {
    DWORD dwDeviceId = 0;  // device id bytes 1..3, byte 1 most significant
    BYTE bInUse = 0;
    BYTE byPollAddress = 0;
    CComBSTR bsTag;
    CComBSTR bsLongTag;
    BYTE byManufacturer = 0;
    BYTE byDeviceType = 0;
    WORD wManufacturerCode = 0;
    BYTE byHardwareRevision = 0;
    BYTE bySoftwareRevision = 0;
    BYTE byPreambleCount = xt::hart::kMinPreambles;
    BYTE byUniversalRevision = 0;
    BYTE byDeviceRevision = 0;
    BYTE byFlags = 0;
    BYTE byPhysicalSignaling = 0;
};

class CHartCommChannel : public CxtFDT_CommChannel121Impl<CHartCommChannel, &CLSID_HartCommChannel>,
                         public CxtFDT_ConnectionMgr<CHartCommChannel, CHartCommChannelConnection>,
                         public CxtFDT_ChannelTranslationImpl<CHartCommChannel, &CLSID_HartCommChannel>,
                         public CTranslationHelper<CHartCommChannel>,
                         public xt::DispatchImpl<IHartCommChannel> {
public:
    using Channel121 = CxtFDT_CommChannel121Impl<CHartCommChannel, &CLSID_HartCommChannel>;
    using Translation = CxtFDT_ChannelTranslationImpl<CHartCommChannel, &CLSID_HartCommChannel>;
    using InterfaceMap = xt::InterfaceList<xt::Inherited<IHartCommChannel>, xt::DispatchVia<IHartCommChannel>,
                                           xt::Chain<BaseCommChannel>, xt::Chain<Communication>, xt::Chain<Translation>>;
    using Channel121::GetControllingUnknown;
    using Channel121::OnError;

    CHartCommChannel();
    ~CHartCommChannel() override;
    CHartCommChannel(const CHartCommChannel&) = delete;
    CHartCommChannel& operator=(const CHartCommChannel&) = delete;

    static DWORD ChannelTagParId() { return xt::slotdtm::PAR_ID_ChannelTag; }
    static DWORD ChildChangedParId() { return xt::slotdtm::kChildChangedParId; }
    static const GUID* const* ProtocolList();
    static const char* const* XMLSchemaList();
    // Where the translation helper finds texts: the channel, which lends its DTM's translation.
    IUnknown* TranslationSource() { return GetControllingUnknown(); }

    HRESULT FinalConstruct() override;
    void FinalRelease() override;

    // ---- toolkit channel messages: 12 tells the channel its DTM is online, 14 scans, 9989 aborts
    // every connection ----
    HRESULT ChannelMessage(VARIANT vMessage, VARIANT vData) override;
    HRESULT ChannelGoOnline();
    HRESULT ChannelGoOffline();

    // ---- IFdtCommunication ----
    // Brings a module DTM that has communication set online first, then connects as the toolkit
    // does.
    HRESULT ConnectRequest(IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR protocolId, BSTR fieldbusFrame,
                           VARIANT_BOOL* pvbSuccess) override;

    // ---- the FDT communication part's request records ----
    baseRequestInfo* CreateConnectReqInfo(BSTR protocolId, BSTR invokeId, baseConnReferenceInfo* pConnection,
                                          IXMLDOMDocument* pDoc) override;
    baseRequestInfo* CreateDisconnectReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override;
    baseRequestInfo* CreateTransactReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override;
    baseRequestInfo* CreateScanReqInfo(BSTR invokeId) override;

    // ---- the request handler's channel operations ----
    HRESULT InitializeChannel() override;
    HRESULT UnInitializeChannel() override;
    HRESULT ProcessRequest(UINT uRequestID, baseRequestInfo* pRequest, IFdtCommunicationEvents* pCallback);
    HRESULT ProcessRequest2(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteScan(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsResult);

    HRESULT ExecuteConnect(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteConnectFSK(HartFskConnectRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteDisconnect(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteTransact(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteAbort(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);

    // ---- HART traffic ----
    // Command 0 by short frame to a poll address; *pdwLength is the buffer size on entry and the
    // answer length on return.
    HRESULT Cmd0(BYTE byPollAddress, DWORD* pdwLength, BYTE* pBuffer);
    // One command by long frame; bsData is the request data as hex text (empty for none).
    HRESULT LongFrameComm(DWORD* pdwLength, BYTE* pBuffer, BYTE byCommand, BYTE byManufacturerId, BYTE byDeviceType,
                          BYTE byPreambleCount, BYTE byAddress1, BYTE byAddress2, BYTE byAddress3, BSTR bsData);
    // Reads a connect answer into the connection record and the device list.
    HRESULT StoreConnectInfo(CHartCommChannelConnection* pConnection, bool bLongFrame, BYTE byPollAddress,
                             const VARIANT& vAnswer);
    // A new device record, its tags read by commands 13 and (revision 6 or more) 20.
    HRESULT IdentifyDevice(BYTE byPollAddress, BYTE byManufacturerId, BYTE byDeviceType, BYTE byPreambleCount,
                           BYTE byHardwareRevision, BYTE bySoftwareRevision, BYTE byAddress1, BYTE byAddress2,
                           BYTE byAddress3, BYTE byUniversalRevision, BYTE byDeviceRevision, BYTE byFlags,
                           BYTE byPhysicalSignaling, WORD wManufacturerCode, std::unique_ptr<SHartSlaveProps>* ppDevice,
                           BYTE* pbyUnanswered = nullptr);
    // HART packed ASCII as text; E_INVALIDARG for no bytes or no result.
    static HRESULT PackedAsciiToBstr(DWORD dwLength, const BYTE* pBytes, BSTR* pbsText);
    // Whether an open connection holds this long address.
    bool DeviceIsConnected(BYTE byManufacturerId, BYTE byDeviceType, BYTE byAddress1, BYTE byAddress2,
                           BYTE byAddress3);
    // Sets a parameter of the owning DTM; failures are ignored.
    void SetParVal(DWORD dwParID, const VARIANT& vValue);

    // ---- the sub-topology channel's operations of the device scan and the child list ----
    HRESULT GetInfoFromDTM(BSTR bsSystemTag, BSTR* pbsTag, LONG* plAddress, BSTR* pbsName) override;
    HRESULT PerformAsyncScan(SxtFdtScanRequest* pRequest, BSTR bsInvokeId) override;
    HRESULT SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress) override;
    HRESULT GetScanErrorResult(BSTR* pbsResult) override;
    HRESULT DoAsyncScan(VARIANT vData) override;

    // ---- IHartCommChannel ----
    HRESULT GetNumberOfDevices(LONG* plCount) override;
    HRESULT GetDeviceInfo(LONG lDevice, BYTE* pbyPollAddress, LONG* plInUse, BSTR* pbsTag, BSTR* pbsManufacturer,
                          BSTR* pbsDeviceTypeName, BYTE* pbyDeviceType, LONG* plDeviceId, BYTE* pbyHardwareRevision,
                          BYTE* pbySoftwareRevision) override;
    HRESULT StartScan(BYTE byMaxAddress) override;
    // Ends the module's own scan and the change of a poll address running now, each with the
    // command it has on its way, down to the controller.
    HRESULT StopScan() override;
    HRESULT IsScanFinished(LONG* plFinished, LONG* plDeviceCount) override;
    // Command 0 at both addresses, command 6, command 0 at the new one. A StopScan from its start
    // on ends it where it is, sending nothing more: E_ABORT, told nowhere else (the one who
    // stopped it knows why).
    HRESULT ChangeAddress(BYTE byFrom, BYTE byTo) override;
    HRESULT GetChildDtmCount(ULONG* pdwCount) override;
    HRESULT GetChildDtmInfoByIndex(ULONG dwIndex, BSTR* pbsSystemTag, BSTR* pbsDtmTag, BYTE* pbyAddress) override;
    HRESULT GetChildDtmInfoBySysTag(BSTR bsSystemTag, BSTR* pbsDtmTag, BYTE* pbyAddress) override;
    HRESULT SetDeviceDtmInfo(BSTR bsSystemTag, BYTE byAddress, BSTR bsTag) override;
    HRESULT ChildDtmChanged(BSTR bsSystemTag) override;
    HRESULT UpdateChildList() override;
    HRESULT GetChannelName(BSTR* pbsName) override;

    // ---- the child DTMs: the toolkit lists an added child, the module DTM hears of it ----
    HRESULT OnAddChild(BSTR bsChildSystemTag) override;

    // ---- the device scan ----
    // Scans poll addresses 0 to byMaxAddr into the device list, reporting progress to the DTM;
    // StopScan ends it, with the command it has on its way, before the next address (whoever
    // starts the scan clears the stop first).
    // Whichever way it ends, the scan is over for its watchers: the finished event is set,
    // parameter 1025 false and the progress hidden.
    HRESULT PerformScan(BYTE byMaxAddr, bool bOrdered = false);
    // Command 0 on one poll address; a device that answers as one at this address is identified.
    // E_GATEWAY_REQUEST_FAILED when a command of it failed to reach the controller: the scan can
    // tell nothing of this address or the next ones.
    HRESULT ScanOnAddress(BYTE byPollAddress, std::unique_ptr<SHartSlaveProps>* ppDevice);
    // Tells the frame of a device that answered command 0 but not the command that reads its tag
    // (13) or long tag (20): no scan lists it, and without a word it would seem absent.
    void TellUnlistedDevice(BYTE byPollAddress, BYTE byCommand);
    // Tells the frame that the module's own scan stopped at a poll address because the connection
    // to the controller was aborted: the scan ends as a finished one does, and its watchers would
    // take the devices found so far for the bus.
    void TellScanAborted(BYTE byPollAddress);
    // Tells the frame that command 6 of an address change brought no answer, or one too short:
    // the device may have moved or not, which the change's result alone does not tell.
    void TellAddressWriteUnanswered(BYTE byFrom, BYTE byTo);
    // Tells the frame that the device answered command 6 of an address change with a response
    // code by which it refused the address (a HART 5 device asked for one above 15, say): it did
    // not move, which the change's result alone does not tell.
    void TellAddressWriteRefused(BYTE byFrom, BYTE byTo, BYTE byResponseCode);
    // Tells the frame that the device answered command 6 of an address change, but the controller
    // brought no answer to the command 0 at the new address that checks the move: command 6 went
    // out and was taken, which the change's result alone does not tell.
    void TellAddressCheckUnanswered(BYTE byFrom, BYTE byTo);
    // Tells the frame that a command 0 of an address change before its command 6 (whether the new
    // address is free, the device at the old one) brought no answer from the controller: the
    // change ended there, which its result alone does not tell apart from a device that answered
    // otherwise than asked.
    void TellAddressProbeUnanswered(BYTE byAsked, BYTE byTo);
    // "HART channel N: " and the text, logged and given straight to the frame's OnErrorMessage
    // on the calling thread, so that it reaches the frame before the result it explains.
    void TellFrame(const char* text);
    // Tells the frame of an answer to command 0 at the address, from the device there, too short
    // for an identity (a cut one, say): the address counts as free, and without a word it would
    // seem so.
    void TellShortIdentity(BYTE byPollAddress, const BYTE* pAnswer, DWORD dwLength);
    // Appends a found device to the list and tells the DTM (parameter 1024); nothing for none.
    void StoreDevAndSetParamForNotify(std::unique_ptr<SHartSlaveProps> spDevice);
    // The poll addresses a frame's scan request asks for, in order, each once.
    HRESULT CreateListOfRequestedScanResults(std::vector<BYTE>* pAddresses, SxtFdtScanRequest* pRequest);
    // The range the user chooses through the DTM; E_UNEXPECTED outside 0..63 or reversed.
    HRESULT GetScanRangeViaGUI(BYTE* pbyStart, BYTE* pbyEnd);
    // A frame's scan of the addresses for one bus category, with its answers.
    HRESULT BuildHartScanResult(IHartGateway* pGateway, IDtmScanEvents* pScanEvents,
                                const std::vector<BYTE>& addresses, SxtFdtScanRequest* pRequest, BSTR bsInvokeId);
    HRESULT BuildHartFskScanResult(IHartGateway* pGateway, IDtmScanEvents* pScanEvents,
                                   const std::vector<BYTE>& addresses, SxtFdtScanRequest* pRequest, BSTR bsInvokeId);
    // Names for a manufacturer and a device type from the HART tables, else "code = ..." texts.
    HRESULT GetInfoFromHartTables(BYTE byManufacturer, BYTE byDeviceType, BSTR* pbsManufacturer,
                                  BSTR* pbsDeviceType);

    // ---- for tests ----
    // A copy of the known devices, in order of discovery.
    std::vector<SHartSlaveProps> Devices();
    BYTE ChannelIndex() const { return m_byChannelIndex.load(); }
    // How often the channel was told that its DTM is online.
    LONG OnlineNotices() const { return m_lOnlineNotices.load(); }
    // How many connects the channel lists as running now.
    std::size_t ConnectsUnderWay() {
        std::lock_guard<std::mutex> hold(m_connectsLock);
        return m_connectsUnderWay.size();
    }
    // The time a frame's scan goes by (UTC as an OLE automation date, whole seconds): a frame's
    // scan within 10 seconds of the last complete one answers from the device list.
    void SetScanClock(std::function<double()> clock);

protected:
    // Set while no scan of the module's own runs (set from construction); set to end one.
    HANDLE m_hScanFinished = nullptr;
    HANDLE m_hScanStop = nullptr;
    // Set by StopScan: ends the change of a poll address that runs (each change clears it first).
    HANDLE m_hChangeStop = nullptr;
    // Scans StartScan ordered that have not ended: an earlier scan that ends while a later one
    // waits for the channel's thread leaves m_hScanFinished reset, or a watcher would read the
    // earlier scan's devices as the later one's.
    std::mutex m_scanOrdersLock;
    unsigned m_nScanOrders = 0;

private:
    // The module DTM's gateway door as the calling request thread reaches it.
    CComPtr<IHartGateway> GatewayOfThisThread();
    // One command through the module DTM: the packed response record it returned;
    // E_GATEWAY_REQUEST_FAILED when the module DTM brought no response.
    HRESULT CallGateway(const xt::slotdtm::SHartCommand& command, CComVariant* pvAnswer);
    // One command through the module DTM; the answer frame into the caller's buffer (and the
    // answer record, when asked). E_FAIL for an answer to another command or device.
    HRESULT GatewayCommand(const xt::slotdtm::SHartCommand& command, DWORD* pdwLength, BYTE* pBuffer,
                           CComVariant* pvAnswer = nullptr);
    // Command 0 of a connect and what it stores; the connection's response on success.
    HRESULT ConnectDevice(CHartCommChannelConnection* pConnection, BYTE byPollAddress, BYTE byPreambles,
                          const SxtFDT_HART_LongAddress* pLongAddress);
    // The connect response: the request's tag, master and short address, the device's long
    // address and preamble count; then the connection enters the table.
    HRESULT AnswerConnected(CHartCommChannelConnection* pConnection, BSTR bsTag, bool bPrimaryMaster,
                            BYTE byShortAddress, BSTR* pbsReturn);
    // Gives up the command a connection (or every connection, those being connected among them)
    // still has on its way.
    static void EndConnection(const baseConnReferenceInfo& connection);
    void EndEveryConnection();
    // Gives up the commands of the connects that run now: a connect's connection enters the table
    // only once it is made, and until then nobody but the channel's abort of every connection can
    // end it (its client has no reference to abort or disconnect yet).
    void EndConnectsUnderWay();
    // The connection of a connect that runs, listed while its commands are on their way (and
    // ended at once when every connection is being aborted meanwhile).
    class ConnectUnderWay;
    HRESULT DoDataExchange(CHartCommChannelConnection* pConnection, HARTTransactRequestInfo* pRequest,
                           HARTTransactResponseInfo* pResponse);
    // The end of every PerformScan; bOrdered for a scan StartScan ordered.
    void EndScan(IHartGateway* pGateway, bool bOrdered);
    // Sets m_hScanFinished once no scan StartScan ordered is still to end (bOrdered: one of them
    // ended, or will not run).
    void ScanOver(bool bOrdered);
    HRESULT BuildScanResult(bool bFsk, IHartGateway* pGateway, IDtmScanEvents* pScanEvents,
                            const std::vector<BYTE>& addresses, SxtFdtScanRequest* pRequest, BSTR bsInvokeId);
    double ScanTime();
    // Empties the device list (the records are freed after the lock).
    void ClearDevices();

    std::atomic<LONG> m_lOnlineNotices{0};
    // Both only read and written on the request handler's main thread, where the scans run.
    BYTE m_byMaxScanAddr = 0;
    double m_dLastScanTime = 0.0;
    std::mutex m_clockLock;
    std::function<double()> m_scanClock;
    // The connections of the connects that run now (ConnectUnderWay).
    std::mutex m_connectsLock;
    std::vector<CComPtr<CHartCommChannelConnection>> m_connectsUnderWay;
    // The known devices: written by connects on the comm threads and by scans on the main thread.
    std::mutex m_devicesLock;
    std::vector<std::unique_ptr<SHartSlaveProps>> m_lstDevices;
};
}  // namespace xt::slotdtm

// The class table's creator is compiled once, beside the class (hartcommchannel.cpp): the object's
// interface tables name every member of the toolkit's bases.
extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CHartCommChannel>(IUnknown*, REFIID, void**);

// The toolkit's parts of the class are compiled once each, beside the class, not in every source
// that includes this header; in two sources they build side by side. The channel, communication,
// connection and translation parts, with the creator (hartcommchannel.cpp):
extern template class CxtFDT_CommChannel121Impl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
extern template class CxtFDT_BaseCommChannelImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
extern template class CxtFDT_PrimeChannelImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
extern template class CxtFDT_FdtCommunicationImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
extern template class CxtFDT_MultiRequestHandler<xt::slotdtm::CHartCommChannel>;
extern template class CxtFDTXMLHandlerImpl<xt::slotdtm::CHartCommChannel>;
extern template class CxtFDT_ConnectionMgr<xt::slotdtm::CHartCommChannel, xt::slotdtm::CHartCommChannelConnection>;
extern template class CxtFDT_ChannelTranslationImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
// The parameter handler (hartcommchannel_parameters.cpp):
extern template class CxtFDT_ParameterHandlerImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
