// The HART channel's identity, its channel messages, its connect path (which first brings the
// module DTM online), its request records, the dispatch of requests on the request threads to
// their execution, and the device list.
#include "hartcommchannel.h"

#include "hartfskrequestinfo.h"
#include "orvelkestro7300_vendor.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_functions_guid.h"

namespace xt::slotdtm {

namespace {
// The FSK identifier exists twice: here as a GUID for ProtocolList and in the header as the text
// kHartFskProtocol, which CreateConnectReqInfo compares with. Change both together, or a protocol
// the channel lists would get the wrong kind of connect record.
const GUID kHartBusCategory = MakeGuid("036D1498-387B-11D4-86E1-00E0987270B9");
const GUID kHartFskBusCategory = MakeGuid("98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D");
}  // namespace

CHartCommChannel::CHartCommChannel() {
    m_dwKeepTime = kConnectionKeepTimeMs;
    // Both stop events are manual reset: once set they stay set for every wait until whoever
    // starts the next scan or address change clears them.
    m_hScanStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_hChangeStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Starts signalled, since no scan runs yet; a watcher asking before the first scan must not
    // wait for one.
    m_hScanFinished = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    m_bsChannelVendor = kOrvelVendorName;
    m_bsChannelTypeName = u"HART Channel";
    m_nMaxCommThreads = kMaxCommThreads;
}

CHartCommChannel::~CHartCommChannel() {
    // CreateEvent returns null on failure and the constructor does not stop for that, so each
    // handle is closed only if it was made.
    if (m_hScanStop) CloseHandle(m_hScanStop);
    if (m_hChangeStop) CloseHandle(m_hChangeStop);
    if (m_hScanFinished) CloseHandle(m_hScanFinished);
}

// The list ends with GUID_NULL instead of carrying a count, so new protocols go before it. It has
// static storage: callers may keep the pointer and must not free it.
const GUID* const* CHartCommChannel::ProtocolList() {
    static const GUID* const kList[] = {&kHartBusCategory, &kHartFskBusCategory, &GUID_NULL};
    return kList;
}

const char* const* CHartCommChannel::XMLSchemaList() {
    static const char* const kSchemas[] = {"DTMInformationSchema.xml",    "DTMParameterSchema.xml",
                                           "FDTDataTypesSchema.xml",      "FDTApplicationIdSchema.xml",
                                           "DTMProtocolsSchema.xml",      "DTMSystemTagListSchema.xml",
                                           "FDTHARTCommunicationSchema.xml", "FDTBasicChannelParameterSchema.xml",
                                           ""};
    return kSchemas;
}

HRESULT CHartCommChannel::FinalConstruct() {
    XT_TRACE_FUNCTION("CHartCommChannel::FinalConstruct()");
    // Registered under the id that ChannelTagParId hands to the toolkit; the two must stay the
    // same.
    AddParameter(&m_ParamCollection, PARMODE_DTM, PAR_ID_ChannelTag, -1, "Channel Tag", 0, VT_BSTR, "", "", "", "", 1,
                 113, 2);
    return S_OK;
}

void CHartCommChannel::FinalRelease() {
    XT_TRACE_FUNCTION("CHartCommChannel::FinalRelease()");
    Channel121::FinalRelease();
}

HRESULT CHartCommChannel::InitializeChannel() {
    XT_TRACE_FUNCTION("CHartCommChannel::InitializeChannel()");
    return S_OK;
}

HRESULT CHartCommChannel::UnInitializeChannel() {
    XT_TRACE_FUNCTION("CHartCommChannel::UnInitializeChannel()");
    return S_OK;
}

// Coerces the message to an unsigned number, does the channel's own part, then passes it on to the
// toolkit's handler. A message that does not convert returns its error and reaches neither.
HRESULT CHartCommChannel::ChannelMessage(VARIANT vMessage, VARIANT vData) {
    XT_TRACE_FUNCTION("CHartCommChannel::ChannelMessage()");
    CComVariant vId;
    const HRESULT hRes = VariantChangeType(&vId, &vMessage, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hRes), "vTempMsg.ChangeType(VT_UI4, &vMessage)")) return hRes;
    if (!XT_CHECK(VT_UI4 == vId.vt, "VT_UI4 == ((&vTempMsg)->vt)")) return E_FAIL;
    switch (vId.ulVal) {
        // Returns directly, so this message, unlike the others, is not passed on to the toolkit's
        // handler.
        case kChannelMsgGoOnline: return ChannelGoOnline();
        case kChannelMsgScan: {
            CComVariant vMax;
            // The highest address must fit a byte: 63 converts, while 300 overflows and fails.
            // Either branch passes true because StartScan has counted this order; an order that
            // never ended would leave the finished event reset and its watchers waiting.
            if (XT_CHECK(SUCCEEDED(VariantChangeType(&vMax, &vData, 0, VT_UI1)), "vData.ChangeType(VT_UI1)"))
                PerformScan(vMax.bVal, true);
            else
                EndScan(GatewayOfThisThread(), true);  // no scan, but it ends as one for those who wait
            break;
        }
        case XTFDT_MSG_ABORT_CONNECTIONS:
            // The commands still on their way are given up first, then the toolkit aborts the
            // connections. Connects under way need their own step because their connections are
            // not in the table yet.
            EndEveryConnection();
            AbortConnections();
            // A connect listed after the look above, but before the abort began, ends here.
            EndConnectsUnderWay();
            ChannelGoOffline();
            break;
        default: break;
    }
    return Channel121::ChannelMessage(vMessage, vData);
}

// The channel holds no state of its own that follows the DTM's online state: the toolkit enables
// and disables its communication.
HRESULT CHartCommChannel::ChannelGoOnline() {
    XT_TRACE_FUNCTION("CHartCommChannel::ChannelGoOnline()");
    // Atomic, because OnlineNotices may read it from another thread.
    ++m_lOnlineNotices;
    return S_OK;
}

HRESULT CHartCommChannel::ChannelGoOffline() {
    XT_TRACE_FUNCTION("CHartCommChannel::ChannelGoOffline()");
    return S_OK;
}

// ---- connect ----

HRESULT CHartCommChannel::ConnectRequest(IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR protocolId,
                                         BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CHartCommChannel::ConnectRequest()");
    // Returns once the module DTM has gone online, or has given up.
    return ConnectRequestOnline(DTM_MSG_GO_ONLINE, pCallback, invokeId, protocolId, fieldbusFrame, pvbSuccess);
}

// ---- request records ----

baseRequestInfo* CHartCommChannel::CreateConnectReqInfo(BSTR protocolId, BSTR invokeId,
                                                         baseConnReferenceInfo* pConnection, IXMLDOMDocument* pDoc) {
    // A null or different protocol is no error here: it yields the plain HART record.
    const bool bFsk = protocolId && IsSameGuidText(protocolId, CComBSTR(kHartFskProtocol));
    std::unique_ptr<baseConnectRequestInfo> spRecord;
    if (bFsk)
        spRecord.reset(new (std::nothrow) HartFskConnectRequestInfo);
    else
        spRecord.reset(new (std::nothrow) HARTConnectRequestInfo);
    // Null stands for both lack of memory and a document that cannot be read; the unique_ptr frees
    // a half-initialized record on the way out.
    if (!spRecord || FAILED(spRecord->InitializeRequest(invokeId, pConnection, pDoc))) return nullptr;
    return spRecord.release();
}

namespace {
// A disconnect or transaction record bound to the open connection its document names.
template <class Record>
baseRequestInfo* ReferenceRecord(CHartCommChannel& channel, BSTR invokeId, IXMLDOMDocument* pDoc) {
    // InitializeRequest takes the communication reference out of the document, and
    // RetrieveConnection looks it up among the open connections. A reference to none gives null,
    // and the record is freed.
    std::unique_ptr<Record> spRecord(new (std::nothrow) Record);
    if (!spRecord) return nullptr;
    CComBSTR bsCommRef;
    CComPtr<CHartCommChannelConnection> spConnection;
    if (FAILED(spRecord->InitializeRequest(invokeId, pDoc, &bsCommRef.m_str)) ||
        FAILED(channel.RetrieveConnection(bsCommRef, &spConnection)) || !spConnection)
        return nullptr;
    // The record takes its own reference, so the connection outlives the local pointer for as long
    // as the request does.
    spRecord->m_pConnection = spConnection.p;
    return spRecord.release();
}
}  // namespace

baseRequestInfo* CHartCommChannel::CreateDisconnectReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) {
    return ReferenceRecord<HARTDisconnectRequestInfo>(*this, invokeId, pDoc);
}

baseRequestInfo* CHartCommChannel::CreateTransactReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) {
    return ReferenceRecord<HARTTransactRequestInfo>(*this, invokeId, pDoc);
}

// The invoke id is not stored in the record here; null means out of memory.
baseRequestInfo* CHartCommChannel::CreateScanReqInfo(BSTR) { return new (std::nothrow) HARTScanRequestInfo; }

// ---- dispatch on the request threads ----

HRESULT CHartCommChannel::ProcessRequest2(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("CHartCommChannel::ProcessRequest2()");
    // A skipped request is never executed; S_FALSE tells the caller that there is no answer.
    if (Skipped(uRequestID, pRequest)) return S_FALSE;
    CComBSTR bsAnswer;
    const HRESULT hRes = Execute(uRequestID, pRequest, &bsAnswer);
    // Any result but S_OK, other success codes included, goes back as it is and the answer text is
    // dropped.
    if (hRes != S_OK) return hRes;
    const baseConnReferenceInfo* pConnection = pRequest ? pRequest->m_pConnection.p : nullptr;
    // The connection may have been aborted while Execute ran. The answer is then discarded, and
    // S_OK returns with *pbsReturn untouched, so callers must set it to null beforehand.
    if (pConnection && pConnection->m_uRequestState.load() == reqABORT) return S_OK;
    AnswerDuringAbort(pRequest, bsAnswer);
    // Detach hands the string to the caller, who frees it; without a result pointer bsAnswer frees
    // it itself.
    if (pbsReturn) *pbsReturn = bsAnswer.Detach();
    return S_OK;
}

HRESULT CHartCommChannel::ProcessRequest(UINT uRequestID, baseRequestInfo* pRequest,
                                         IFdtCommunicationEvents* pCallback) {
    XT_TRACE_FUNCTION("CHartCommChannel::ProcessRequest()");
    return ProcessAndAnswer(uRequestID, pRequest, pCallback);
}

// ---- the module DTM and the device list ----

CComPtr<IHartGateway> CHartCommChannel::GatewayOfThisThread() {
    // Looked up anew on each call because the DTM pointer belongs to the calling thread; do not
    // cache it for use on another one. The result is null when there is no DTM or it lacks the
    // interface.
    CComPtr<IDtm> spDtm;
    CComPtr<IHartGateway> spGateway;
    if (SUCCEEDED(GetDtmByCurrentThread(&spDtm)) && spDtm)
        spDtm->QueryInterface(IID_IHartGateway, reinterpret_cast<void**>(&spGateway));
    return spGateway;
}

void CHartCommChannel::SetParVal(DWORD dwParID, const VARIANT& vValue) {
    CComPtr<IDtm> spDtm;
    CComPtr<IxtFdtParameterHandler4> spHandler;
    if (SUCCEEDED(GetDtmByCurrentThread(&spDtm)) && spDtm)
        spDtm->QueryInterface(IID_IxtFdtParameterHandler4, reinterpret_cast<void**>(&spHandler));
    if (spHandler) spHandler->SetParameterValue(CComVariant(dwParID, VT_UI4), vValue);
}

bool CHartCommChannel::DeviceIsConnected(BYTE byManufacturerId, BYTE byDeviceType, BYTE byAddress1, BYTE byAddress2,
                                         BYTE byAddress3) {
    // Compares the long address only, so a device still counts as connected after its poll address
    // has changed.
    return AnyConnection([&](const CHartCommChannelConnection& c) {
        return c.byManufacturerId == byManufacturerId && c.byDeviceTypeId == byDeviceType && c.byAddress1 == byAddress1 &&
               c.byAddress2 == byAddress2 && c.byAddress3 == byAddress3;
    });
}

std::vector<SHartSlaveProps> CHartCommChannel::Devices() {
    // Copies whole records, not pointers, so the result stays valid when a scan empties the list
    // afterwards.
    std::lock_guard<std::mutex> hold(m_devicesLock);
    std::vector<SHartSlaveProps> devices;
    for (const auto& spDevice : m_lstDevices) devices.push_back(*spDevice);
    return devices;
}

HRESULT CHartCommChannel::PackedAsciiToBstr(DWORD dwLength, const BYTE* pBytes, BSTR* pbsText) {
    if (!pbsText) return E_INVALIDARG;
    std::u16string text;
    // Packed ASCII holds four 6-bit characters in three bytes, so a 6-byte tag gives 8 characters.
    // When unpacking fails, *pbsText is left as it was.
    const HRESULT hRes = xt::hart::UnpackAscii(pBytes, dwLength, &text);
    if (FAILED(hRes)) return hRes;
    *pbsText = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still allocates a valid empty string, so null here means only that memory ran
    // out.
    return *pbsText ? S_OK : E_OUTOFMEMORY;
}

}  // namespace xt::slotdtm

// Counterpart of the header's extern template declaration, which keeps other sources from
// instantiating the creator themselves; without this line they would not link.
template HRESULT xt::CreateModuleObject<xt::slotdtm::CHartCommChannel>(IUnknown*, REFIID, void**);
// The class's channel, communication, connection and translation parts, compiled here once (the header declares them).
template class CxtFDT_CommChannel121Impl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
// Each instantiation here pairs with an extern line in the header, so add or remove both together.
// Explicit instantiation compiles every member of the part, even uncalled ones, so the channel
// must provide whatever they name.
template class CxtFDT_BaseCommChannelImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
template class CxtFDT_PrimeChannelImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
template class CxtFDT_FdtCommunicationImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
template class CxtFDT_MultiRequestHandler<xt::slotdtm::CHartCommChannel>;
template class CxtFDTXMLHandlerImpl<xt::slotdtm::CHartCommChannel>;
template class CxtFDT_ConnectionMgr<xt::slotdtm::CHartCommChannel, xt::slotdtm::CHartCommChannelConnection>;
template class CxtFDT_ChannelTranslationImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
