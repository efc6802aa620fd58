// The HART channel's traffic through its module DTM: one command by short or long frame, a device
// DTM's DataExchange, disconnect and abort.
#include <algorithm>
#include <iterator>

#include "gatewaycallerscope.h"
#include "hartcommchannel.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_hart_responseinfo.h"

namespace xt::slotdtm {

namespace {
// The single %s takes the communication reference. The line break falls inside the FDT start tag,
// where XML allows white space, so the document stays well formed.
constexpr const char16_t* kDisconnectResponseFormat =
    u"<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>"
    u"<DisconnectResponse communicationReference=\"%s\" /></FDT>";
}  // namespace

// Packs the command into one request variant and sends it through the gateway of the calling
// thread. The return code matters to the scan: E_GATEWAY_REQUEST_FAILED, given for a missing
// gateway as well as for a failed Communicate, ends a whole scan, while the other failures cost it
// just the address being asked.
HRESULT CHartCommChannel::CallGateway(const SHartCommand& command, CComVariant* pvAnswer) {
    CComPtr<IHartGateway> spGateway = GatewayOfThisThread();
    if (!XT_CHECK(spGateway, "spHartGateway")) return E_GATEWAY_REQUEST_FAILED;
    COrvelNexRequest request(OrvelNex_ctHartCmdReq);
    if (!request.m_pReq) return E_OUTOFMEMORY;
    COrvelNexHartCmdRequest& r = *request.m_pReq;
    // Read anew for each command, so a changed channel index takes effect with the next command
    // sent.
    r.m_byChannel = m_byChannelIndex.load();
    r.m_dwCommand = command.dwCommand;
    r.m_byPollingAddress = command.byPollAddress;
    r.m_byPreambleCount = command.byPreambleCount;
    r.m_bLongFrame = command.bLongFrame;
    r.m_byManufacturerId = command.byManufacturerId;
    r.m_byDeviceTypeId = command.byDeviceTypeId;
    r.m_byAddress1 = command.byAddress1;
    r.m_byAddress2 = command.byAddress2;
    r.m_byAddress3 = command.byAddress3;
    r.m_bsData = command.bsData;
    CComVariant vRequest;
    if (!request.ToVariant(&vRequest)) return E_FAIL;
    if (FAILED(spGateway->Communicate(vRequest, pvAnswer))) return E_GATEWAY_REQUEST_FAILED;
    return S_OK;
}

// Sends one command and accepts the answer only if it belongs to that command. On entry *pdwLength
// is the size of pBuffer; on success it is the number of answer bytes. After a failure the buffer
// may already hold the bytes of a rejected answer, so callers must look at the result before they
// read it.
HRESULT CHartCommChannel::GatewayCommand(const SHartCommand& command, DWORD* pdwLength, BYTE* pBuffer,
                                         CComVariant* pvAnswer) {
    if (!XT_CHECK(pdwLength && pBuffer, "(0 != pBuffer) && (0 != pdwLength)")) return E_INVALIDARG;
    CComVariant vAnswer;
    HRESULT hRes = CallGateway(command, &vAnswer);
    if (FAILED(hRes)) return hRes;
    COrvelNexResponse response;
    // The gateway call itself went through here, so a wrong response type or an empty result is a
    // plain E_FAIL: a scan goes on to the next address instead of stopping.
    if (!response.FromVariant(vAnswer) || response.m_lReqType != OrvelNex_ctHartCmdRsp || !response.m_pRsp ||
        response.m_pRsp->m_bsResultData.Length() == 0)
        return E_FAIL;
    if (FAILED(hRes = HexBstrToByteArray(pBuffer, pdwLength, response.m_pRsp->m_bsResultData))) return hRes;
    // An answer to another command or from another device is no answer to this one: its bytes
    // would be read as what they are not.
    xt::hart::SRequestTarget target;
    // LongFrameComm fills dwCommand from a BYTE, so the narrowing loses nothing for its commands.
    target.byCommand = static_cast<BYTE>(command.dwCommand);
    target.bLongFrame = command.bLongFrame;
    target.byPollAddress = command.byPollAddress;
    // The order is that of the address in a HART long frame: manufacturer, device type, then the
    // three bytes of the device's own number. Swapping entries would make the right device's
    // answers fail the check.
    const BYTE longAddress[] = {command.byManufacturerId, command.byDeviceTypeId, command.byAddress1,
                                command.byAddress2, command.byAddress3};
    std::copy(std::begin(longAddress), std::end(longAddress), target.abyLongAddress);
    if (!XT_CHECK(SUCCEEDED(xt::hart::CheckAnswerTarget(pBuffer, *pdwLength, target)),
                  "answer to the command sent, from the device addressed"))
        return E_FAIL;
    // Written only after the check, so a caller's variant never receives a rejected answer.
    if (pvAnswer) *pvAnswer = vAnswer;
    return S_OK;
}

// Sets the poll address alone and leaves the command number, frame kind and preamble count to the
// defaults of SHartCommand; changing those defaults changes this request too. The long address
// cannot be used yet, as it is put together from the answer to this very command.
HRESULT CHartCommChannel::Cmd0(BYTE byPollAddress, DWORD* pdwLength, BYTE* pBuffer) {
    XT_TRACE_FUNCTION("CHartCommChannel::Cmd0()");
    SHartCommand command;
    command.byPollAddress = byPollAddress;
    return GatewayCommand(command, pdwLength, pBuffer);
}

// Addresses a device by the identity its command 0 answer gave. bsData is the command's data as
// hex text, and null for a command that carries none.
HRESULT CHartCommChannel::LongFrameComm(DWORD* pdwLength, BYTE* pBuffer, BYTE byCommand, BYTE byManufacturerId,
                                        BYTE byDeviceType, BYTE byPreambleCount, BYTE byAddress1, BYTE byAddress2,
                                        BYTE byAddress3, BSTR bsData) {
    XT_TRACE_FUNCTION("CHartCommChannel::LongFrameComm()");
    SHartCommand command;
    command.dwCommand = byCommand;
    command.byPreambleCount = byPreambleCount;
    command.bLongFrame = true;
    command.byManufacturerId = byManufacturerId;
    command.byDeviceTypeId = byDeviceType;
    command.byAddress1 = byAddress1;
    command.byAddress2 = byAddress2;
    command.byAddress3 = byAddress3;
    command.bsData = bsData;
    return GatewayCommand(command, pdwLength, pBuffer);
}

// ---- transactions ----

HRESULT CHartCommChannel::ExecuteTransact(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("CHartCommChannel::ExecuteTransact()");
    if (!XT_CHECK(reqTRANSACTION == uRequestID, "reqTRANSACTION == uRequestID")) return E_INVALIDARG;
    // A dynamic_cast of a null pointer gives null, so the check below catches a missing request as
    // well as one of another type.
    auto* pInfo = dynamic_cast<HARTTransactRequestInfo*>(pRequest);
    if (!XT_CHECK(pInfo, "0 != pReq") || !XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    auto* pConnection = dynamic_cast<CHartCommChannelConnection*>(pInfo->m_pConnection.p);
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_UNEXPECTED;
    HARTTransactResponseInfo response;
    response.m_bsCommReference = pInfo->m_bsCommReference;
    // Subscriptions are not served: they end the connection as a failed exchange does.
    if (pInfo->m_lReqType == HART_ctDataExchangeReq && SUCCEEDED(DoDataExchange(pConnection, pInfo, &response)))
        return response.ExportResponseDocument(pbsReturn);

    // The device no longer answers: the client hears of it at once and the connection goes.
    const CComBSTR bsCommRef(pConnection->m_bsConnRefUUID);
    // The client's callback is kept marshalled in a stream and has to be unmarshalled for this
    // thread before it can be called.
    if (IStream* pStream = TakeCallbackStream(*pConnection)) {
        CComPtr<IFdtCommunicationEvents> spCallback;
        if (SUCCEEDED(UnMarshalInterface(pStream, &spCallback)) && spCallback) {
            pConnection->m_uRequestState = reqABORT;
            XT_CHECK(SUCCEEDED(spCallback->OnAbort(bsCommRef)), "spCallback->OnAbort(bsCommRef)");
            // Removal is posted rather than done here, because this request is still working with
            // the connection. It is posted even when OnAbort fails, and neither result changes
            // what is returned.
            XT_CHECK(SUCCEEDED(PostChannelMessage(CComVariant(XTFDT_MSG_REMOVE_CONNECTION, VT_UI4),
                                                  CComVariant(bsCommRef))),
                     "PostChannelMessage(XTFDT_MSG_REMOVE_CONNECTION, bsCommRef)");
            // No response document is written on this path; the abort notification takes its
            // place.
            return S_FALSE;
        }
    }
    // Reached when there is no callback to tell: the client then learns of the failure from the
    // error document in its answer.
    return PrepareCommErrorDoc(pbsReturn, ceDtmSpecific, CComBSTR(u"tag"), static_cast<DWORD>(E_FAIL),
                               CComBSTR(kTransactFailed));
}

// Runs one device command over the connection and fills pResponse only on success. An error
// reported in the device's status bytes still counts as a successful exchange and is passed on to
// the client; any failure returned here makes ExecuteTransact abort the connection.
HRESULT CHartCommChannel::DoDataExchange(CHartCommChannelConnection* pConnection, HARTTransactRequestInfo* pRequest,
                                         HARTTransactResponseInfo* pResponse) {
    XT_TRACE_FUNCTION("CHartCommChannel::DoDataExchange()");
    if (!GatewayOfThisThread()) return E_NOINTERFACE;
    const SxtFDT_HART_DataExchangeRequest* pPayload = pRequest->m_pReqStruct.get();
    if (!XT_CHECK(pPayload, "0 != pReqStruct")) return E_POINTER;
    BYTE answer[xt::hart::kAnswerBufferSize] = {};
    DWORD dwLength = sizeof(answer);
    // The command is given up, down to the controller, once its connection ends.
    const CGatewayCallerScope caller(pConnection->m_hEnded);
    const HRESULT hRes = LongFrameComm(&dwLength, answer, pPayload->m_byCommandNumber, pConnection->byManufacturerId,
                                       pConnection->byDeviceTypeId, pConnection->byPreambleCount,
                                       pConnection->byAddress1, pConnection->byAddress2, pConnection->byAddress3,
                                       pPayload->m_bValidCommunicationData ? pPayload->m_bsCommunicationData.m_str
                                                                           : nullptr);
    if (FAILED(hRes)) return E_FAIL;
    xt::hart::SDataExchangeAnswer frame;
    if (FAILED(xt::hart::ReadDataExchangeAnswer(answer, dwLength, &frame))) return E_FAIL;

    auto spData = std::make_unique<SxtFDT_HART_DataExchangeResponse>();
    spData->m_byCommandNumber = pPayload->m_byCommandNumber;
    spData->m_sStatus.m_byDeviceStatus = frame.byStatus2;
    // Bit 7 of the first status byte decides its meaning, and exactly one of the two valid flags
    // is set. For example, 0x88 has the bit set and is reported as communication status, while
    // 0x40 has it clear and is reported as command response 64.
    if (frame.byStatus1 & 0x80) {
        spData->m_sStatus.m_bValidCommunicationStatus = true;
        spData->m_sStatus.m_byCommunicationStatus = frame.byStatus1;
    } else {
        spData->m_sStatus.m_bValidCommandResponse = true;
        spData->m_sStatus.m_byCommandResponse = frame.byStatus1;
    }
    // Data that is empty or cannot be turned into hex text leaves the response without
    // communication data; the exchange still succeeds with its status.
    if (frame.bHasData) {
        CComBSTR bsData;
        if (SUCCEEDED(ByteArrayToHexBstr(answer + frame.nDataOffset, static_cast<DWORD>(frame.nDataLength), std::addressof(bsData))) &&
            bsData.Length() > 0) {
            spData->m_bValidCommunicationData = true;
            spData->m_bsCommunicationData.Attach(bsData.Detach());
        }
    }
    pResponse->m_lReqType = HART_ctDataExchangeRsp;
    pResponse->m_pRespStruct = std::move(spData);
    return S_OK;
}

// ---- disconnect and abort ----

HRESULT CHartCommChannel::ExecuteDisconnect(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("CHartCommChannel::ExecuteDisconnect()");
    if (!XT_CHECK(reqDISCONNECT == uRequestID, "reqDISCONNECT == uRequestID")) return E_INVALIDARG;
    if (!XT_CHECK(pRequest, "0 != pReq") || !XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    baseConnReferenceInfo* pConnection = pRequest->m_pConnection.p;
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_INVALIDARG;
    // Ended before it is removed, so that a command still under way on this connection is given
    // up; DoDataExchange ties its command to m_hEnded for this.
    EndConnection(*pConnection);
    const CComBSTR bsCommRef(pConnection->m_bsConnRefUUID);
    // The result is kept until the end: even if the response cannot be built, the connection is
    // removed and the change announced.
    const HRESULT hRes = FormatFdtBSTR(pbsReturn, kDisconnectResponseFormat, bsCommRef.m_str);
    // The table keeps the removed record for its keep time; the request keeps it while it runs.
    RemoveConnection(bsCommRef);
    // Sent after the removal, so a listener that looks at the connections in response no longer
    // finds this one as active.
    SendChildChangedEvent();
    return hRes;
}

// Unlike a disconnect, an abort produces no response document: pbsReturn must be given but is left
// unwritten, and the result is that of the removal.
HRESULT CHartCommChannel::ExecuteAbort(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("CHartCommChannel::ExecuteAbort()");
    if (!XT_CHECK(reqABORT == uRequestID, "reqABORT == uRequestID")) return E_INVALIDARG;
    if (!XT_CHECK(pRequest, "0 != pReq") || !XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    baseConnReferenceInfo* pConnection = pRequest->m_pConnection.p;
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_INVALIDARG;
    EndConnection(*pConnection);
    return RemoveConnection(pConnection->m_bsConnRefUUID);
}

// A record of another connection type is passed over silently.
void CHartCommChannel::EndConnection(const baseConnReferenceInfo& connection) {
    if (const auto* pConnection = dynamic_cast<const CHartCommChannelConnection*>(&connection)) pConnection->End();
}

void CHartCommChannel::EndEveryConnection() {
    // The walk is used for its effect on each record, and its result is dropped. Records are only
    // ended here; taking them out of the table is left to the disconnect, abort and removal
    // message paths.
    AnyConnection([](const CHartCommChannelConnection& connection) {
        connection.End();
        return false;  // on to the next
    });
    EndConnectsUnderWay();
}
}  // namespace xt::slotdtm
