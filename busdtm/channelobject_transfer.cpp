// The gateway channel's transactions: the request data (hex text of one packed request record's
// stream image) is read back, the HART command goes through the DTM to the controller, and the
// response record goes back in the same form.
#include "channelobject.h"
#include "failureparts.h"
#include "orvelkestro7300_commandrecords.h"
#include "orvelhartserver.h"
#include "orvelkestro7300_responseinfo.h"
#include "platform/format.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_functions_hex.h"

namespace xt::busdtm {

namespace {
HRESULT AnswerCommError(BSTR* pbsReturn, CommErrorKind kind, const char16_t* descriptor) {
    return PrepareCommErrorDoc(pbsReturn, kind, CComBSTR(u"tag"), static_cast<DWORD>(E_FAIL), CComBSTR(descriptor));
}
}  // namespace

HRESULT ReadRequestData(BSTR bsHex, VARIANT* pvRequest) {
    if (!pvRequest) return E_POINTER;
    CComVariant vArrayData;
    HRESULT hRes = HexBstrToByteArray(&vArrayData, bsHex, FALSE);
    if (!XT_CHECK(SUCCEEDED(hRes), "HexBstrToByteArray(&vArrayData, pInfo->m_bsRequestData)")) return E_INVALIDARG;
    CComPtr<IStream> spStream;
    hRes = VariantArrayToStream(vArrayData, &spStream);
    if (!XT_CHECK(SUCCEEDED(hRes), "VariantArrayToStream(vArrayData, &spStream)")) return E_INVALIDARG;
    CComVariant vData;
    hRes = ReadVariantFromStream(spStream, &vData);
    if (!XT_CHECK(SUCCEEDED(hRes), "ReadVariantFromStream(spStream, vData)")) return E_INVALIDARG;
    // The data is one VARIANT: bytes after it mean the text is not what the client packed.
    STATSTG stat{};
    ULARGE_INTEGER position{};
    if (FAILED(spStream->Stat(&stat, STATFLAG_NONAME)) ||
        FAILED(spStream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position)) ||
        !XT_CHECK(position.QuadPart == stat.cbSize.QuadPart, "the request data ends with its VARIANT"))
        return E_INVALIDARG;
    return vData.Detach(pvRequest);
}

HRESULT COrvelNexChannel::ExecuteTransact(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ExecuteTransact()");
    if (!XT_CHECK(reqTRANSACTION == uRequestID, "reqTRANSACTION == uRequestID")) return E_INVALIDARG;
    auto* pInfo = dynamic_cast<OrvelNexTransactRequestInfo*>(pRequest);
    if (!XT_CHECK(pInfo, "0 != pReq") || !XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    auto* pConnection = dynamic_cast<COrvelNexChannelConnection*>(pInfo->m_pConnection.p);
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_POINTER;

    // Request data the client did not pack as a request record is answered at once: without an
    // answer the client would wait for its own time-out.
    CComVariant vRequest;
    if (FAILED(ReadRequestData(pInfo->m_bsRequestData, &vRequest)))
        return AnswerCommError(pbsReturn, ceDtmSpecific, kMalformedRequest);
    COrvelNexRequest request;
    if (!request.FromVariant(vRequest)) return AnswerCommError(pbsReturn, ceDtmSpecific, kMalformedRequest);
    if (request.m_lReqType != OrvelNex_ctHartCmdReq) return AnswerCommError(pbsReturn, ceDtmSpecific, kUnknownRequest);
    return HandleHartCmdWithHartServer(pConnection, vRequest, pInfo, pbsReturn);
}

HRESULT COrvelNexChannel::HandleHartCmdWithHartServer(COrvelNexChannelConnection* pConnection, const VARIANT& vRequest,
                                                      OrvelNexTransactRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("COrvelNexChannel::HandleHartCmdWithHartServer()");
    COrvelNexResponse response;
    response.m_lReqType = OrvelNex_ctHartCmdRsp;
    response.m_pRsp.reset(new (std::nothrow) COrvelNexHartCmdResponse);
    if (!XT_CHECK(response.m_pRsp, "0 != pRsp")) return E_POINTER;

    // A delayed answer is polled only while the caller still waits for it: not once it says it
    // waits no more, not past its own wait, not once it has aborted its connection, and not while
    // the channel aborts or stops.
    const auto* pTransaction = dynamic_cast<const COrvelNexChannelTransaction*>(pRequest);
    const ULONGLONG ullCallerGone =
        (pTransaction ? pTransaction->m_ullReceived : GetTickCount64()) + xt::busdtm::kCallerWaitMs;
    const CHartRequestWanted wanted(
        [this, pConnection, pTransaction, ullCallerGone] {
            const LONG eChannelState = m_eChannelState.load();
            return !(pTransaction && pTransaction->CallerGone()) && GetTickCount64() < ullCallerGone &&
                   pConnection->m_uRequestState.load() != reqABORT && eChannelState != chsABORTING &&
                   eChannelState != chsABORTED && !IsStopping();
        },
        pTransaction ? pTransaction->CallerDone() : nullptr,
        [ullCallerGone] {
            // Named where the caller's own bound ended its wait: a longer time-out of the DTM's does
            // not reach past it, and nothing else went wrong.
            if (GetTickCount64() < ullCallerGone) return std::string();
            return xt::StringFormatA(
                "the module DTM stopped waiting for it: a module DTM waits %.1f s at most for "
                "the answer to a command",
                xt::busdtm::kCallerWaitMs / 1000.0);
        });
    CComPtr<IOrvelNexBusDTM> spBusDtm = BusDtmOfThisThread();
    CComVariant vResult;
    const bool bAnswered = spBusDtm &&
                           SUCCEEDED(spBusDtm->HartServerRequest(pConnection->m_byIoCard.load(), vRequest, &vResult)) &&
                           response.m_pRsp->FromVariant(vResult);
    if (!bAnswered) {
        // A cut-off answer the DTM tells itself, once until a command passes again, as it tells
        // the gateway's refusal: told here as well, the frame would read it twice.
        // A command its caller gave up (an abort, a stop) before it met a failure or a delay on
        // the road, unsent or awaiting its answer, has nothing to tell, even where the controller
        // had refused an earlier send of it with a response code: the caller knows why it ended.
        if (!COrvelHartServer::LastAnswerCutOff() && !COrvelHartServer::LastRequestEndedByCaller())
            TellFailedRequest(COrvelHartServer::FailureOfLastRequest());
        // The DTM tells the loss of the controller on its own, naming no request: what this one met
        // on its way there is told here, so that the frame can name why the command failed.
        if (const std::string lost = COrvelHartServer::FailureOfRequestLostWithLink(); !lost.empty())
            TellFailedRequest(std::string(kLostWithTheLink) + lost);
        return AnswerCommError(pbsReturn, ceDtmSpecific, kCommError);
    }

    // Success without the field device's bytes is no absent device (the gateway answers that with a
    // response code of its own): the client finds no device there, and the frame hears what came.
    if (response.m_pRsp->m_bsResultData.Length() == 0 && !COrvelHartServer::GatewayRefusedLastRequest())
        TellFailedRequest(AnswerWithoutDevice(pConnection->m_byIoCard.load(), vRequest));

    OrvelNexTransactResponseInfo transactResponse;
    transactResponse.m_bsCommReference = pRequest->m_bsCommReference;
    const HRESULT hRes = BstrFromResponse(response, &transactResponse.m_bsResultData.m_str);
    if (!XT_CHECK(SUCCEEDED(hRes), "BstrFromResponse(ncRsp, &(ncTransRsp.m_bsResultData))")) return hRes;
    if (!XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    return transactResponse.ExportResponseDocument(pbsReturn);
}

std::string COrvelNexChannel::AnswerWithoutDevice(BYTE byIoCard, const VARIANT& vRequest) {
    COrvelNexRequest request;
    if (!request.FromVariant(vRequest) || !request.m_pReq) return {};
    const COrvelNexHartCmdRequest& command = *request.m_pReq;
    const std::string device =
        command.m_bLongFrame
            ? xt::StringFormatA("the field device %02X %02X %02X %02X %02X", command.m_byManufacturerId,
                                command.m_byDeviceTypeId, command.m_byAddress1, command.m_byAddress2, command.m_byAddress3)
            : "polling address " + std::to_string(command.m_byPollingAddress);
    return xt::StringFormatA("the controller answered command %u to %s on card %u, channel %u with response code 0 "
                             "(success), but without the field device's answer",
                             static_cast<unsigned>(command.m_dwCommand & 0xFF), device.c_str(),
                             static_cast<unsigned>(byIoCard), static_cast<unsigned>(command.m_byChannel));
}

void COrvelNexChannel::TellFailedRequest(const std::string& failure) {
    if (failure.empty()) return;
    // Straight to the frame on this request's thread, not through the DTM's queue of
    // notifications: the frame has it before the client hears that its request failed, and can
    // name what the controller did wrong beside that failure.
    CComPtr<IFdtContainer> spContainer;
    if (FAILED(GetContainerForCurrentThread(&spContainer)) || !spContainer) return;
    CComPtr<IDtmEvents> spEvents;
    spContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spEvents));
    if (spEvents) spEvents->OnErrorMessage(m_bsDtmSystemTag, CComBSTR(failure.c_str()));
}

HRESULT COrvelNexChannel::BstrFromResponse(CxtVAPacker& response, BSTR* pbsHexBstr) {
    if (!XT_CHECK(pbsHexBstr, "0 != pbsHexBstr")) return E_INVALIDARG;
    CComVariant vData;
    if (!XT_CHECK(response.ToVariant(&vData), "ncRsp.ToVariant(&vData)")) return E_UNEXPECTED;
    return VariantToHexImage(vData, pbsHexBstr);
}
}  // namespace xt::busdtm
