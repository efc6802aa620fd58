// The communication DTM's gateway channel: gateway-module DTMs (through their connection objects)
// connect to it by unit and slot with the gateway protocol, and each transaction on such a
// connection carries one packed HART command record as hex text, which the channel hands with the
// connection's I/O card to the DTM (IOrvelNexBusDTM::HartServerRequest) and answers with the
// packed response. A connect request while the DTM has communication set but is not online first
// brings the DTM online.
//
// The toolkit's channel carries everything else (the FDT communication part with the request
// records, the connection table, the request threads, the channel messages, the abort of all
// connections). Requests run on up to five comm threads, so transactions of different connections
// reach the DTM at once; the link serialises them.
//
// The frame scans the channel for modules (IFdtChannelScan): the DTM reads the controller's I/O
// card configuration again and the channel answers with a hit per unit and slot that holds a card.
// The channel keeps the toolkit's list of the module DTMs placed below it, which the DTM's user
// interfaces read and change through IOrvelNexChannel.
#pragma once

#include <atomic>

#include "busdtm_ids.h"
#include "platform/clock.h"
#include "busdtm_interfaces.h"
#include "orvelkestro7300_requestinfo.h"
#include "xtfdt_channeltranslationimpl.h"
#include "xtfdt_commchannel121impl.h"
#include "xtfdt_connectionbounds.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_translationhelper.h"
#include "xtfdt_module.h"

namespace xt::busdtm {
// The channel's tag parameter, and the DTM's counter of changed children.
inline constexpr DWORD PAR_ID_ChannelTag = 1000;
inline constexpr DWORD kChildChangedParId = 1007;
inline constexpr LONG kMaxCommThreads = 5;
// The descriptors of the CommunicationError documents the channel answers with.
inline constexpr const char16_t* kInvalidUnitSlot = u"invalid unit/slot";
inline constexpr const char16_t* kMalformedRequest = u"malformed request";
inline constexpr const char16_t* kUnknownRequest = u"unknown request";
inline constexpr const char16_t* kCommError = u"comm error";
// How long a module's service call waits for the answer to its transaction: its connection's
// service-call wait. A delayed answer is not polled beyond it.
inline constexpr DWORD kCallerWaitMs = xt::connection::kServiceCallWait;

// The unit's name as the user knows it: "Control Unit", "Expansion Unit n", or "??? (n)".
std::string UnitName(BYTE byUnit);
// Transaction request data: the hex text of one streamed VARIANT (and nothing after it), as
// *pvRequest. E_INVALIDARG for text that is not that.
HRESULT ReadRequestData(BSTR bsHex, VARIANT* pvRequest);

// A transaction as the channel queues it: with the time it came, from which the caller's own wait
// for its answer is counted, and the caller's event, where it has one, that says it waits no more.
class COrvelNexChannelTransaction : public OrvelNexTransactRequestInfo {
public:
    ~COrvelNexChannelTransaction() override;
    using OrvelNexTransactRequestInfo::InitializeRequest;
    // Read on the caller's thread, while it is in its TransactionRequest: its connection object's
    // event is there under the invoke id then.
    HRESULT InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override;
    // Set once the caller no longer waits for the answer; null for a caller without one.
    HANDLE CallerDone() const { return m_hCallerDone; }
    bool CallerGone() const { return m_hCallerDone && WaitForSingleObject(m_hCallerDone, 0) == WAIT_OBJECT_0; }

    ULONGLONG m_ullReceived = GetTickCount64();

private:
    HANDLE m_hCallerDone = nullptr;
};

// One connection of a gateway-module DTM: bound to the I/O card the controller reports in the
// unit and slot it asked for (255 until its connect succeeded).
class COrvelNexChannelConnection : public baseConnReferenceInfo {
public:
    std::atomic<BYTE> m_byIoCard{0xFF};
};

class COrvelNexChannel : public CxtFDT_CommChannel121Impl<COrvelNexChannel, &CLSID_OrvelNexChannel>,
                         public CxtFDT_ConnectionMgr<COrvelNexChannel, COrvelNexChannelConnection>,
                         public CxtFDT_ChannelTranslationImpl<COrvelNexChannel, &CLSID_OrvelNexChannel>,
                         public CTranslationHelper<COrvelNexChannel>,
                         public xt::DispatchImpl<IOrvelNexChannel> {
public:
    using Channel121 = CxtFDT_CommChannel121Impl<COrvelNexChannel, &CLSID_OrvelNexChannel>;
    using Translation = CxtFDT_ChannelTranslationImpl<COrvelNexChannel, &CLSID_OrvelNexChannel>;
    using InterfaceMap =
        xt::InterfaceList<xt::Inherited<IOrvelNexChannel>, xt::DispatchVia<IOrvelNexChannel>,
                          xt::Inherited<IFdtChannelSubTopology2>, xt::Chain<BaseCommChannel>, xt::Chain<Communication>,
                          xt::Chain<Translation>>;
    using Channel121::OnError;
    using Channel121::GetControllingUnknown;

    COrvelNexChannel();

    static DWORD ChannelTagParId() { return xt::busdtm::PAR_ID_ChannelTag; }
    static DWORD ChildChangedParId() { return xt::busdtm::kChildChangedParId; }
    static const GUID* const* ProtocolList();
    static const char* const* XMLSchemaList();
    // Where the translation helper finds texts: the channel, which lends its DTM's translation.
    IUnknown* TranslationSource() { return GetControllingUnknown(); }

    HRESULT FinalConstruct() override;

    // ---- IFdtCommunication ----
    // Brings a DTM that has communication set online first, then connects as the toolkit does.
    HRESULT ConnectRequest(IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR protocolId, BSTR fieldbusFrame,
                           VARIANT_BOOL* pvbSuccess) override;
    HRESULT GetSupportedProtocols(BSTR* pbsResult) override;

    // ---- the FDT communication part's operations ----
    bool IsSupportedProtocol(const GUID* protocol) override;
    baseRequestInfo* CreateConnectReqInfo(BSTR protocolId, BSTR invokeId, baseConnReferenceInfo* pConnection,
                                          IXMLDOMDocument* pDoc) override;
    baseRequestInfo* CreateDisconnectReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override;
    baseRequestInfo* CreateTransactReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override;
    baseRequestInfo* CreateScanReqInfo(BSTR invokeId) override;

    // ---- IxtFdtBaseChannel ----
    HRESULT EnableCommunication() override;

    // ---- the request handler's channel operations ----
    HRESULT InitializeChannel() override;
    HRESULT UnInitializeChannel() override { return S_OK; }
    HRESULT ProcessRequest(UINT uRequestID, baseRequestInfo* pRequest, IFdtCommunicationEvents* pCallback);
    HRESULT ProcessRequest2(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteScan(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsResult);

    HRESULT ExecuteConnect(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteDisconnect(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteTransact(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT ExecuteAbort(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn);
    HRESULT HandleHartCmdWithHartServer(COrvelNexChannelConnection* pConnection, const VARIANT& vRequest,
                                        OrvelNexTransactRequestInfo* pRequest, BSTR* pbsReturn);

    // ---- the sub-topology channel's operations of the module scan and the child list ----
    HRESULT GetInfoFromDTM(BSTR bsSystemTag, BSTR* pbsTag, LONG* plAddress, BSTR* pbsName) override;
    HRESULT PerformAsyncScan(SxtFdtScanRequest* pRequest, BSTR bsInvokeId) override;
    HRESULT SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress) override;
    HRESULT GetScanErrorResult(BSTR* pbsResult) override;
    HRESULT DoAsyncScan(VARIANT vData) override;

    // ---- IFdtChannelSubTopology: the topology scan is not offered; children are checked ----
    HRESULT ScanRequest(BSTR invokeId, VARIANT_BOOL* pvbSuccess) override;
    // The toolkit's check, then at most 16 children.
    HRESULT ValidateAddChild(BSTR bsChildSystemTag, VARIANT_BOOL* pvbRes) override;
    // The toolkit lists the child; the DTM is told of it.
    HRESULT OnAddChild(BSTR bsChildSystemTag) override;
    // Only the system's own vendor's modules, with a device type name.
    HRESULT DoAdditionalParameterCheckBeforeAdd(IXMLDOMDocument* pParamDoc) override;

    // ---- IOrvelNexChannel ----
    HRESULT GetChannelName(BSTR* pbsChannelName) override;
    HRESULT GetChildDtmInfoBySysTag(BSTR bsSystemTag, BSTR* pbsDtmTag, ULONG* pdwType, LONG* pnAddress) override;
    HRESULT SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress, BSTR bsTag) override;
    HRESULT IsAddressAvailable(BSTR bsSystemTag, LONG nAddress, VARIANT_BOOL* pvbAvailable) override;
    HRESULT GetChildDtmInfos(BSTR* pbsInfoStream) override;
    HRESULT ChildDtmChanged(BSTR bsSystemTag) override;
    HRESULT UpdateChildList() override;

    // The response record as hex text: its packed VARIANT's stream form, two digits per byte.
    static HRESULT BstrFromResponse(CxtVAPacker& response, BSTR* pbsHexBstr);
    // Tells the frame what the controller did wrong with a client's request (the link's words, say
    // why it failed); nothing for no words.
    void TellFailedRequest(const std::string& failure);
    // What came for a request the controller answered with success but without any byte of the
    // field device's answer; empty when the request record does not read.
    static std::string AnswerWithoutDevice(BYTE byIoCard, const VARIANT& vRequest);
    // The unit's name for the user's messages.
    static HRESULT FormatUnitName(BYTE byUnit, BSTR* pbsText);

private:
    // The DTM as the calling request thread reaches it.
    CComPtr<IOrvelNexBusDTM> BusDtmOfThisThread();
    // The child list stream: VT_UI4 count, then per child VT_I4 address, system tag, DTM tag and
    // device type name as string blocks.
    HRESULT WriteChildList(IStream* pStream);

    CComBSTR m_bsProtocolId;
};
}  // namespace xt::busdtm

// The class table's creator is compiled once, beside the class (channelobject.cpp): the object's
// interface tables name every member of the toolkit's bases.
extern template HRESULT xt::CreateModuleObject<xt::busdtm::COrvelNexChannel>(IUnknown*, REFIID, void**);

// The toolkit's parts of the class are compiled once each, beside the class, not in every source
// that includes this header; in two sources they build side by side. The channel, communication,
// connection and translation parts, with the creator (channelobject.cpp):
extern template class CxtFDT_CommChannel121Impl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
extern template class CxtFDT_BaseCommChannelImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
extern template class CxtFDT_PrimeChannelImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
extern template class CxtFDT_FdtCommunicationImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
extern template class CxtFDT_MultiRequestHandler<xt::busdtm::COrvelNexChannel>;
extern template class CxtFDTXMLHandlerImpl<xt::busdtm::COrvelNexChannel>;
extern template class CxtFDT_ConnectionMgr<xt::busdtm::COrvelNexChannel, xt::busdtm::COrvelNexChannelConnection>;
extern template class CxtFDT_ChannelTranslationImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
// The parameter handler (channelobject_parameters.cpp):
extern template class CxtFDT_ParameterHandlerImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
