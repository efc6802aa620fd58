// The connection object with the gateway protocol: its protocol object, the gateway connect
// request record, the connection-specific answer and the blocking generic service call.
#include "orvelkestro7300_connection.h"

#include <new>

#include "orvelkestro7300_requestinfo.h"
#include "orvelkestro7300_responseinfo.h"
#include "platform/codepage.h"
#include "platform/handle.h"
#include "platform/pumping_wait.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_connectionbounds.h"
#include "xtfdt_functions_text.h"

namespace {
// The library's trace log, one file per process, named by the first connection object.
constexpr char kLogFileName[] = "\\OrvelNexConnection_log_%08X_%08X.txt";
}  // namespace

COrvelNexConnection::COrvelNexConnection() {
    TraceLog::Start(this, kLogFileName);
    m_pNexProtocol = new (std::nothrow) COrvelNexProtocol;
    XT_CHECK(0 != m_pNexProtocol, "0 != m_pProtocol");  // without it every protocol step refuses
    m_pProtocol = m_pNexProtocol;
}

COrvelNexConnection::~COrvelNexConnection() { TraceLog::Stop(this); }

HRESULT COrvelNexConnection::InitProtocol(BSTR bsProtocolId, IUnknown* pUnk) {
    XT_TRACE_FUNCTION("COrvelNexConnection::InitProtocol()");
    if (!m_pNexProtocol) return E_POINTER;
    if (!XT_CHECK(m_pNexProtocol->Init(pUnk), "m_pProtocol->Init(pUnk)")) return E_UNEXPECTED;
    const CComBSTR bsOwnId = m_pNexProtocol->ProtocolId();
    if (!bsProtocolId || bsOwnId.View() != std::u16string_view(bsProtocolId, SysStringLen(bsProtocolId))) {
        LogAssertion(__FILE__, __LINE__, "!\"wrong protocol ID!\"");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT COrvelNexConnection::GetConnectRequestDocFromVariant(VARIANT vRequest, BSTR* pbsDoc) {
    XT_TRACE_FUNCTION("COrvelNexConnection::GetConnectRequestDocFromVariant()");
    if (!XT_ASSERT(0 != pbsDoc)) return E_INVALIDARG;
    OrvelNexConnectRequestInfo ncriRequest;
    if (!XT_CHECK(ncriRequest.FromVariant(vRequest), "ncriRequest.FromVariant(vRequest)")) return E_FAIL;
    return ncriRequest.ExportRequestDocument(pbsDoc);
}

HRESULT COrvelNexConnection::ProcessConnectionSpecificResponse(VARIANT, IXMLDOMDocument* pDoc,
                                                               VARIANT* pvResultData) {
    XT_TRACE_FUNCTION("COrvelNexConnection::ProcessConnectionSpecificResponse()");
    if (!XT_CHECK(0 != pDoc, "0 != pDoc")) return E_INVALIDARG;
    OrvelNexTransactResponseInfo ntriResponse;
    const HRESULT hRes = ntriResponse.InitializeResponse(pDoc);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(ntriResponse.m_bsCommReference.View() == CommReference().View(),
                  "ntriResponse.m_bsCommReference == m_bsCommRef"))
        return E_FAIL;
    if (!XT_CHECK(ntriResponse.ToVariant(pvResultData), "ntriResponse.ToVariant(pvResultData)")) return E_FAIL;
    return S_OK;
}

HRESULT COrvelNexConnection::BlockingServiceCall(BSTR, VARIANT vInput, VARIANT vContext, VARIANT* pvOutputData,
                                                 VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("COrvelNexConnection::BlockingServiceCall()");
    if (!XT_CHECK(0 != pvbSuccess, "0 != pvbSuccess")) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_CHECK(VT_BSTR == vInput.vt, "VT_BSTR == ((&vInput)->vt)")) return E_INVALIDARG;
    CComPtr<IFdtCommunication> spParent = Parent();
    if (!XT_CHECK(spParent, "m_spExternalCommunication")) return E_UNEXPECTED;
    const CComBSTR bsCommRef = CommReference();
    if (!XT_CHECK(0 < bsCommRef.Length(), "0 < m_bsCommRef.Length()")) return E_UNEXPECTED;

    SGenericBlockingInfo sInfo;
    CComVariant vData;
    if (!XT_CHECK(sInfo.ToVariant(&vData), "sInfo.ToVariant(&vData)")) return E_FAIL;
    OrvelNexTransactRequestInfo sTR;
    sTR.m_bsRequestData = vInput.bstrVal;
    sTR.m_bsCommReference = bsCommRef;
    CComBSTR bsTransaction;
    HRESULT hRes = sTR.ExportRequestDocument(&bsTransaction);
    if (!XT_CHECK(SUCCEEDED(hRes), "sTR.ExportRequestDocument(&bsTransaction)")) return hRes;
    CComBSTR bsInvokeID;
    hRes = CreateInvokeId(&bsInvokeID);
    if (!XT_CHECK(SUCCEEDED(hRes), "CreateInvokeId(&bsInvokeID)")) return hRes;

    HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, xt::connection::ServiceCallEventName(bsInvokeID.View()).c_str());
    if (!hEvent) return E_FAIL;
    // The caller's giving up sets the call's event with it, on the thread that gives up: the
    // parent's channel, which watches the call's event, sends nothing more of the call from then
    // on, where a wake of this thread first would leave it a moment to send a refused command
    // once more. A caller that gave up already finds the event set before the parent has the call.
    const HANDLE hCallerGone = vContext.vt == VT_UI4 ? xt::HandleFromId(vContext.ulVal) : nullptr;
    const bool bFollows = hCallerGone && xt::FollowEvent(hEvent, hCallerGone);
    const auto endCall = [&] {
        if (bFollows) xt::FollowNoMore(hEvent, hCallerGone);
        // Set for the parent's channel, which may still work for the call: nobody waits any more.
        SetEvent(hEvent);
        CloseHandle(hEvent);
    };
    if (!AppendInvokeItem(bsInvokeID, vData, hEvent, true)) {  // aborted since the check above
        endCall();
        return E_FAIL;
    }
    // The parent's flag says only that it took the request; the caller's flag says that the call
    // succeeded, so it stays false until the answer is in hand (a subscription judges by it alone).
    VARIANT_BOOL vbSent = VARIANT_FALSE;
    hRes = spParent->TransactionRequest(bsInvokeID, bsTransaction, &vbSent);
    if (!XT_CHECK(SUCCEEDED(hRes) && (((VARIANT_BOOL)0) != vbSent),
                  "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != *pvbSuccess)")) {
        DeleteInvokeItem(bsInvokeID);
        endCall();
        return E_FAIL;
    }
    // One wait that ends when the answer, or the parent's abort, sets the event, or when the
    // caller stops waiting.
    const HANDLE waits[] = {hEvent, hCallerGone};
    const DWORD dwWoken = xt::PumpingWait(waits[1] ? 2 : 1, waits, FALSE,
                                          xt::connection::ServiceCallBound(m_dwTransactionTimeout));
    // The event followed the caller's: set, it may be the caller's doing, not the answer's.
    const bool bCallerGone = hCallerGone && WaitForSingleObject(hCallerGone, 0) == WAIT_OBJECT_0;
    const bool bAnswered = (dwWoken == WAIT_OBJECT_0 && !bCallerGone) || AnswerArrivedAfterAll(bsInvokeID);
    endCall();
    // A caller that gave up is told so, whatever came meanwhile: the parent, which sees the caller
    // gone as it goes, answers such a call with its failure, which may come before this thread
    // wakes, and an answer nobody waits for is dropped.
    if (bCallerGone && bAnswered) {
        CComVariant vDropped;
        GetAndDeleteTransactResult(bsInvokeID, &vDropped);
        return E_FAIL;
    }
    if (!bAnswered) return E_FAIL;
    hRes = GetAndDeleteTransactResult(bsInvokeID, pvOutputData);
    if (!XT_CHECK(SUCCEEDED(hRes), "GetAndDeleteTransactResult(bsInvokeID, pvOutputData)")) return hRes;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

template HRESULT xt::CreateModuleObject<COrvelNexConnection>(IUnknown*, REFIID, void**);
