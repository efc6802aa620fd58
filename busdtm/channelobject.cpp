// The gateway channel's identity, its connect path (which first brings the DTM online), its
// request records, and the dispatch of requests on the request threads to their execution.
#include "channelobject.h"

#include "orvelkestro7300_responseinfo.h"
#include "orvelkestro7300_vendor.h"
#include "platform/format.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_fdt_data.h"

namespace xt::busdtm {

namespace {
// Turns requests at the gateway channel into records, runs them and writes the answers as XML. The
// methods that create records parse a request document: a connect record is given its connection,
// while disconnect and transaction records look up an open one by its reference. ProcessRequest2
// runs a record and hands back the answer text. ExecuteConnect enters the connection in the table
// and ExecuteDisconnect and ExecuteAbort take it out, so a connect must succeed before a
// disconnect or transaction record can be bound to it. The DTM is looked up by current thread, so
// connecting needs a thread that has one.
HRESULT AnswerCommError(BSTR* pbsReturn, CommErrorKind kind, const char16_t* descriptor) {
    return PrepareCommErrorDoc(pbsReturn, kind, CComBSTR(u"tag"), static_cast<DWORD>(E_FAIL),
                               CComBSTR(descriptor ? descriptor : u""));
}
}  // namespace

std::string UnitName(BYTE byUnit) {
    if (byUnit == 0) return "Control Unit";
    if (byUnit <= 6) return xt::StringFormatA("Expansion Unit %u", static_cast<unsigned>(byUnit));
    return xt::StringFormatA("??? (%u)", static_cast<unsigned>(byUnit));
}

COrvelNexChannel::COrvelNexChannel() : m_bsProtocolId(BUSCAT_GatewayProtocolText) {
    m_bsChannelTypeName = u"ORVEL Kestro 7300 Comm Channel";
    m_bsChannelVendor = kOrvelVendorName;
    m_nMaxCommThreads = kMaxCommThreads;
    m_dwKeepTime = xt::fdt::kDefaultConnectionKeepTimeMs;
}

// The array is static so that the returned pointer outlives the call. No count is returned;
// GUID_NULL closes the list.
const GUID* const* COrvelNexChannel::ProtocolList() {
    static const GUID* const kList[] = {&BUSCAT_GatewayProtocol, &GUID_NULL};
    return kList;
}

const char* const* COrvelNexChannel::XMLSchemaList() {
    static const char* const kSchemas[] = {"DTMInformationSchema.xml",   "DTMParameterSchema.xml",
                                           "FDTDataTypesSchema.xml",     "FDTApplicationIdSchema.xml",
                                           "DTMProtocolsSchema.xml",     "DTMSystemTagListSchema.xml",
                                           "FDTBasicChannelParameterSchema.xml", ""};
    return kSchemas;
}

HRESULT COrvelNexChannel::FinalConstruct() {
    XT_TRACE_FUNCTION("COrvelNexChannel::FinalConstruct()");
    AddParameter(&m_ParamCollection, PARMODE_DTM, PAR_ID_ChannelTag, -1, "ORVEL Kestro 7300 Channel", 0, VT_BSTR, "", "",
                 "ORVEL Kestro 7300 Channel", "ORVEL Kestro 7300 Channel", 1, 113, 2);
    return S_OK;
}

// ---- connect ----

HRESULT COrvelNexChannel::ConnectRequest(IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR protocolId,
                                         BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ConnectRequest()");
    // Returns once the DTM has connected the controller and gone online, or has given up.
    return ConnectRequestOnline(DTM_MSG_CONNECT, pCallback, invokeId, protocolId, fieldbusFrame, pvbSuccess);
}

HRESULT COrvelNexChannel::GetSupportedProtocols(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("COrvelNexChannel::GetSupportedProtocols()");
    if (!XT_CHECK(pbsResult, "0 != pbsResult")) return E_INVALIDARG;
    // With a protocol id set, as the constructor does, the answer names that one bus category;
    // without one the base class answers. IsSupportedProtocol makes the same choice, and the two
    // must stay in step or the channel would announce one protocol and accept another.
    if (m_bsProtocolId.Length() == 0) return Communication::GetSupportedProtocols(pbsResult);
    return FormatFdtBSTR(pbsResult,
                         u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMProtocolsSchema.xml\" "
                         u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<fdt:BusCategories>\n<fdt:BusCategory "
                         u"busCategory=\"%s\"><fdt:CommunicationTypeEntry communicationType=\"supported\" "
                         u"/></fdt:BusCategory>\n</fdt:BusCategories>\n</FDT>",
                         m_bsProtocolId.m_str);
}

bool COrvelNexChannel::IsSupportedProtocol(const GUID* protocol) {
    if (m_bsProtocolId.Length() == 0) return Communication::IsSupportedProtocol(protocol);
    GUID stored{};
    // A null protocol, or a stored id that does not parse as a UUID, counts as unsupported.
    if (!protocol || !xt::fdtcomm::ParseUuid(m_bsProtocolId, &stored)) return false;
    RPC_STATUS status = RPC_S_OK;
    return UuidCompare(&stored, const_cast<GUID*>(protocol), &status) == 0;
}

// ---- request records ----

baseRequestInfo* COrvelNexChannel::CreateConnectReqInfo(BSTR, BSTR invokeId, baseConnReferenceInfo* pConnection,
                                                         IXMLDOMDocument* pDoc) {
    // The nothrow form turns a lack of memory into a null record, which the method returns just
    // like a failed parse.
    auto* pRecord = new (std::nothrow) OrvelNexConnectRequestInfo;
    if (!pRecord) return nullptr;
    // The unit and slot the document does not name stay "none".
    pRecord->m_byExpansion = 0xFF;
    pRecord->m_bySlot = 0xFF;
    // Runs after the 0xFF defaults are set, so that what the document names can replace them. If
    // it fails, the record is deleted here; otherwise the caller receives the raw pointer.
    if (FAILED(pRecord->InitializeRequest(invokeId, pConnection, pDoc))) {
        delete pRecord;
        return nullptr;
    }
    return pRecord;
}

namespace {
// A disconnect or transaction record bound to the open connection its document names.
template <class Record>
baseRequestInfo* ReferenceRecord(COrvelNexChannel& channel, BSTR invokeId, IXMLDOMDocument* pDoc) {
    // The record reads the connection reference out of the document, and the channel's table turns
    // that reference into a connection. An unreadable document, an unknown reference or an empty
    // result deletes the record and gives null, so no record leaves here without a connection.
    auto* pRecord = new (std::nothrow) Record;
    if (!pRecord) return nullptr;
    CComBSTR bsCommRef;
    CComPtr<COrvelNexChannelConnection> spConnection;
    if (FAILED(pRecord->InitializeRequest(invokeId, pDoc, &bsCommRef.m_str)) ||
        FAILED(channel.RetrieveConnection(bsCommRef, &spConnection)) || !spConnection) {
        delete pRecord;
        return nullptr;
    }
    // The record holds its own reference, because spConnection releases its one on return.
    pRecord->m_pConnection = spConnection.p;
    return pRecord;
}
}  // namespace

baseRequestInfo* COrvelNexChannel::CreateDisconnectReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) {
    return ReferenceRecord<OrvelNexDisconnectRequestInfo>(*this, invokeId, pDoc);
}

COrvelNexChannelTransaction::~COrvelNexChannelTransaction() {
    // The handle stays null when no event was opened, hence the test.
    if (m_hCallerDone) CloseHandle(m_hCallerDone);
}

HRESULT COrvelNexChannelTransaction::InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
    const HRESULT hRes = OrvelNexTransactRequestInfo::InitializeRequest(bsInvokeId, pDoc, pbsCommRef);
    // The event is opened only after the base has accepted the document, and once per record: a
    // second call keeps the first handle. If no event of that name exists the handle stays null
    // and the result is still the base's.
    if (SUCCEEDED(hRes) && bsInvokeId && !m_hCallerDone)
        m_hCallerDone = OpenEventA(SYNCHRONIZE, FALSE,
                                   xt::connection::ServiceCallEventName({bsInvokeId, SysStringLen(bsInvokeId)}).c_str());
    return hRes;
}

baseRequestInfo* COrvelNexChannel::CreateTransactReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) {
    return ReferenceRecord<COrvelNexChannelTransaction>(*this, invokeId, pDoc);
}

baseRequestInfo* COrvelNexChannel::CreateScanReqInfo(BSTR) { return new (std::nothrow) baseScanRequestInfo; }

// ---- communication and the request threads ----

HRESULT COrvelNexChannel::EnableCommunication() {
    XT_TRACE_FUNCTION("COrvelNexChannel::EnableCommunication()");
    // The request handler hands the DTM to its threads as it starts: there must be one.
    CComPtr<IDtm> spDtm;
    // Checked before the base starts anything: without a DTM on this thread the call ends with
    // E_POINTER and no request threads are started.
    if (FAILED(GetDtmByCurrentThread(&spDtm)) || !spDtm) return E_POINTER;
    const HRESULT hRes = BaseCommChannel::EnableCommunication();
    XT_CHECK(SUCCEEDED(hRes), "TBaseCommChannelImpl::EnableCommunication()");
    return hRes;
}

// Succeeds only if this thread's DTM offers IxtFdtParameterHandler4. The interface is only probed
// for; the pointer is released on return.
HRESULT COrvelNexChannel::InitializeChannel() {
    XT_TRACE_FUNCTION("COrvelNexChannel::InitializeChannel()");
    CComPtr<IDtm> spDtm;
    CComPtr<IxtFdtParameterHandler4> spPH;
    if (SUCCEEDED(GetDtmByCurrentThread(&spDtm)) && spDtm)
        spDtm->QueryInterface(IID_IxtFdtParameterHandler4, reinterpret_cast<void**>(&spPH));
    return XT_CHECK(spPH, "spPH") ? S_OK : E_NOINTERFACE;
}

HRESULT COrvelNexChannel::ProcessRequest2(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ProcessRequest2()");
    // A skipped request gives S_FALSE and leaves pbsReturn untouched, so a caller must not expect
    // an answer on every success code.
    if (Skipped(uRequestID, pRequest)) return S_FALSE;
    CComBSTR bsAnswer;
    const HRESULT hRes = Execute(uRequestID, pRequest, &bsAnswer);
    // Compares with S_OK and not with FAILED, so S_FALSE from the execution also returns here
    // without an answer.
    if (hRes != S_OK) return hRes;
    AnswerDuringAbort(pRequest, bsAnswer);
    // Detach passes ownership of the text to the caller. With a null pbsReturn the text stays in
    // bsAnswer, which frees it.
    if (pbsReturn) *pbsReturn = bsAnswer.Detach();
    return S_OK;
}

HRESULT COrvelNexChannel::ProcessRequest(UINT uRequestID, baseRequestInfo* pRequest,
                                         IFdtCommunicationEvents* pCallback) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ProcessRequest()");
    return ProcessAndAnswer(uRequestID, pRequest, pCallback);
}

// ---- connect, disconnect, abort ----

CComPtr<IOrvelNexBusDTM> COrvelNexChannel::BusDtmOfThisThread() {
    CComPtr<IDtm> spDtm;
    CComPtr<IOrvelNexBusDTM> spBusDtm;
    if (SUCCEEDED(GetDtmByCurrentThread(&spDtm)) && spDtm)
        spDtm->QueryInterface(IID_IOrvelNexBusDTM, reinterpret_cast<void**>(&spBusDtm));
    return spBusDtm;
}

HRESULT COrvelNexChannel::FormatUnitName(BYTE byUnit, BSTR* pbsText) {
    if (!pbsText) return E_POINTER;
    *pbsText = CComBSTR(UnitName(byUnit).c_str()).Detach();
    // The caller owns the text and frees it; a null text here means the allocation failed.
    return *pbsText ? S_OK : E_OUTOFMEMORY;
}

HRESULT COrvelNexChannel::ExecuteConnect(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ExecuteConnect()");
    if (!XT_CHECK(reqCONNECT == uRequestID, "reqCONNECT == uRequestID")) return E_INVALIDARG;
    auto* pInfo = dynamic_cast<OrvelNexConnectRequestInfo*>(pRequest);
    if (!XT_CHECK(pInfo, "0 != pReq")) return E_INVALIDARG;
    if (!XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    // The cast to the channel's own connection type is needed because the card number is stored
    // there; another type is refused before the DTM is asked.
    auto* pConnection = dynamic_cast<COrvelNexChannelConnection*>(pInfo->m_pConnection.p);
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_INVALIDARG;
    CComPtr<IOrvelNexBusDTM> spBusDtm = BusDtmOfThisThread();
    if (!XT_CHECK(spBusDtm, "spBusDtm")) return E_NOINTERFACE;

    ULONG dwModuleType = 0;
    // Stays 0xFF if the DTM writes no card number, and is copied to the connection before the
    // result is checked.
    BYTE byIoCard = 0xFF;
    const HRESULT hRes = spBusDtm->GetIoCardID(pInfo->m_byExpansion, pInfo->m_bySlot, &dwModuleType, &byIoCard);
    pConnection->m_byIoCard = byIoCard;
    if (FAILED(hRes)) {
        // The connection never enters the table; it goes with its request record. The answer
        // still reaches the client, through the record's connection.
        const std::string text = xt::StringFormatA("unable to connect %s / slot %u", UnitName(pInfo->m_byExpansion).c_str(),
                                                   static_cast<unsigned>(pInfo->m_bySlot));
        OnError("%s", text.c_str());
        // An unknown unit or slot is answered with a communication error document. The return
        // value is that of preparing the document, so an S_OK lets ProcessRequest2 deliver the
        // refusal like any other answer.
        return AnswerCommError(pbsReturn, ceNoConnection, kInvalidUnitSlot);
    }
    // Entered only once the card is known, and before the response is written, so the client can
    // use the reference as soon as it reads it. Later disconnect and transaction documents name
    // this same reference.
    InsertConnection(pConnection);
    return FormatFdtBSTR(pbsReturn, kOrvelNexConnectResponseFormat, pConnection->m_bsConnRefUUID.m_str);
}

HRESULT COrvelNexChannel::ExecuteDisconnect(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ExecuteDisconnect()");
    if (!XT_CHECK(reqDISCONNECT == uRequestID, "reqDISCONNECT == uRequestID")) return E_INVALIDARG;
    if (!XT_CHECK(pRequest, "0 != pReq") || !XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    baseConnReferenceInfo* pConnection = pRequest->m_pConnection.p;
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_POINTER;
    // Copied first, because the response still needs the reference after the connection has left
    // the table.
    const CComBSTR bsCommRef(pConnection->m_bsConnRefUUID);
    // The table keeps the removed record for its keep time; the request keeps it while it runs.
    RemoveConnection(bsCommRef);
    return FormatFdtBSTR(pbsReturn, kOrvelNexDisconnectResponseFormat, bsCommRef.m_str);
}

HRESULT COrvelNexChannel::ExecuteAbort(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ExecuteAbort()");
    if (!XT_CHECK(reqABORT == uRequestID, "reqABORT == uRequestID")) return E_INVALIDARG;
    if (!XT_CHECK(pRequest, "0 != pReq") || !XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    baseConnReferenceInfo* pConnection = pRequest->m_pConnection.p;
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_POINTER;
    // Unlike a disconnect, an abort writes no response document; the result of the removal is the
    // whole answer.
    return RemoveConnection(pConnection->m_bsConnRefUUID);
}
}  // namespace xt::busdtm

// The instantiations stand outside xt::busdtm because C++ requires each to appear in a namespace
// that encloses its template.
template HRESULT xt::CreateModuleObject<xt::busdtm::COrvelNexChannel>(IUnknown*, REFIID, void**);
// The class's channel, communication, connection and translation parts, compiled here once (the header declares them).
template class CxtFDT_CommChannel121Impl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
template class CxtFDT_BaseCommChannelImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
template class CxtFDT_PrimeChannelImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
template class CxtFDT_FdtCommunicationImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
template class CxtFDT_MultiRequestHandler<xt::busdtm::COrvelNexChannel>;
template class CxtFDTXMLHandlerImpl<xt::busdtm::COrvelNexChannel>;
// Takes the connection class as well as the channel, so a change to either type affects this
// instantiation.
template class CxtFDT_ConnectionMgr<xt::busdtm::COrvelNexChannel, xt::busdtm::COrvelNexChannelConnection>;
template class CxtFDT_ChannelTranslationImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
