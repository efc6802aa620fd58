// A channel that speaks the gateway protocol, built on the toolkit's FDT communication part,
// request handler and connection table as the communication DTM's channel is: it reads the
// gateway's ConnectRequest, DisconnectRequest and TransactRequest documents into the gateway's
// request records, enters and removes connections, and answers with the gateway's response
// documents. A transaction is answered as the test sets (a result derived from the request data
// by default, a communication error, another connection's reference, or nothing), and a test can
// abort a connection as the channel does when its link is lost. It stands in for the communication
// DTM's channel where a test chooses the answers; the real one answers from the controller.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "orvelkestro7300_requestinfo.h"
#include "orvelkestro7300_responseinfo.h"
#include "platform/ccombstr.h"
#include "platform/com_object.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_fdtcommunicationimpl.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_multirequesthandler.h"

#ifndef XT_SCHEMA_DIR
#define XT_SCHEMA_DIR "schemas"
#endif

namespace xt::test {

inline constexpr CLSID CLSID_TestGatewayChannel = MakeGuid("6B3F0D2E-81A4-4C59-9E7B-2D5A0F3C8E16");

// How the channel answers one transaction.
struct GatewayAnswer {
    enum Kind { kResult, kCommunicationError, kOtherReference, kNone } kind = kResult;
    std::u16string resultData;
};

// A gateway connection: the client that opened it, for the abort.
class CTestGatewayConnection : public baseConnReferenceInfo {
public:
    CComPtr<IFdtCommunicationEvents> m_spClient;
};

class CTestGatewayChannel
    : public xt::ComClass<xt::Chain<CxtFDT_FdtCommunicationImpl<CTestGatewayChannel, &CLSID_TestGatewayChannel>>>,
      public CxtFDT_MultiRequestHandler<CTestGatewayChannel>,
      public CxtFDT_ConnectionMgr<CTestGatewayChannel, CTestGatewayConnection> {
public:
    using Communication = CxtFDT_FdtCommunicationImpl<CTestGatewayChannel, &CLSID_TestGatewayChannel>;

    // ---- the channel-base members the toolkit's parts read ----
    std::atomic<BOOL> m_bCommunicationEnabled{FALSE};
    CComPtr<IDtm> m_spDtm;
    CComPtr<IFdtContainer> m_spContainer;
    CComBSTR m_bsDtmSystemTag{u"BusDTM"};
    std::atomic<LONG> m_eChannelState{chsSTOPPED};
    std::atomic<LONG> m_lFrameVersionMode{vsFDT_1_2};

    HRESULT _GetChannelPath(BSTR* pbsChannelPath) {
        if (!pbsChannelPath) return E_POINTER;
        *pbsChannelPath = CComBSTR(u"BusDTM/Channel").Detach();
        return S_OK;
    }
    HRESULT ChannelMessage(VARIANT, VARIANT) { return S_OK; }
    void OnError(const char* format, ...) {
        va_list args;
        va_start(args, format);
        const std::string text = FormatStringV(format, args);
        va_end(args);
        LogFormat(0, "%s\r\n", text.c_str());
    }
    static const GUID* const* ProtocolList() {
        static const GUID* const list[] = {&BUSCAT_GatewayProtocol, &GUID_NULL};
        return list;
    }
    static const char* const* XMLSchemaList() {
        static const char* const list[] = {"FDTDataTypesSchema.xml", ""};
        return list;
    }

    // ---- set-up by the test ----

    // What the communication DTM does: the channel gets its DTM and container, and its
    // communication on; fdt121: it answers FDT 1.2.1 clients with their callback.
    HRESULT Enable(IDtm* dtm, IFdtContainer* container, LONG maxCommThreads, bool fdt121 = false) {
        m_spDtm = dtm;
        m_spContainer = container;
        m_nMaxCommThreads = maxCommThreads;
        m_lFrameVersionMode = fdt121 ? vsFDT_1_2_1 : vsFDT_1_2;
        InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR));
        const HRESULT hr = StartRequestHandler();
        m_bCommunicationEnabled = hr == S_OK;
        return hr;
    }
    // How transactions are answered from now on, from their request data.
    void AnswerWith(std::function<GatewayAnswer(const std::u16string&)> answer) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answer = std::move(answer);
    }
    // The default answer: the request data behind "00".
    static GatewayAnswer Echo(const std::u16string& requestData) { return {GatewayAnswer::kResult, u"00" + requestData}; }

    // The link is lost: the connection is marked aborted, taken out of the table, and its client
    // told (on the calling thread).
    HRESULT AbortConnection(BSTR bsCommRef) {
        CComPtr<CTestGatewayConnection> spConnection;
        RetrieveConnection(bsCommRef, &spConnection);
        if (!spConnection) return E_FAIL;
        spConnection->m_uRequestState = reqABORT;
        RemoveConnection(bsCommRef);
        CComPtr<IFdtCommunicationEvents> spClient;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            spClient.Attach(spConnection->m_spClient.Detach());
        }
        return spClient ? spClient->OnAbort(bsCommRef) : E_FAIL;
    }

    // ---- what happened ----

    // Answers the channel has handed to clients (and they have returned from).
    int Answered() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_answered;
    }
    bool WaitForAnswered(int n, DWORD timeoutMs = 10000) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_answered >= n; });
    }
    // Transactions carried out (answered or not).
    int Transactions() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_transactions;
    }
    bool WaitForTransactions(int n, DWORD timeoutMs = 10000) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_transactions >= n; });
    }
    // The unit and slot of the last connect.
    std::pair<int, int> LastPosition() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lastPosition;
    }

    // ---- IFdtCommunication: a connect's client is kept with its connection ----
    HRESULT ConnectRequest(IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR protocolId, BSTR fieldbusFrame,
                           VARIANT_BOOL* pvbSuccess) override {
        t_pConnectingClient = pCallback;
        const HRESULT hr = Communication::ConnectRequest(pCallback, invokeId, protocolId, fieldbusFrame, pvbSuccess);
        t_pConnectingClient = nullptr;
        return hr;
    }

    HRESULT FireRequestResponse(UINT requestId, IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR response,
                                LONG bEvents2) override {
        const HRESULT hr = Communication::FireRequestResponse(requestId, pCallback, invokeId, response, bEvents2);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_answered;
        }
        m_changed.notify_all();
        return hr;
    }

    // ---- the channel class's part of the request handler ----

    HRESULT InitializeChannel() { return S_OK; }
    HRESULT UnInitializeChannel() { return S_OK; }
    HRESULT ProcessRequest(UINT requestId, baseRequestInfo* pRequestInfo, IFdtCommunicationEvents* pCallback) {
        CComBSTR bsResponse;
        const HRESULT hr = CarryOut(requestId, pRequestInfo, false, &bsResponse);
        if (hr != S_OK) return hr;
        const LONG bEvents2 = pRequestInfo->m_pConnection ? pRequestInfo->m_pConnection->m_bEvents2 : 0;
        return FireRequestResponse(requestId, pCallback, pRequestInfo->m_bsInvokeID, bsResponse, bEvents2);
    }
    HRESULT ProcessRequest2(UINT requestId, baseRequestInfo* pRequestInfo, BSTR* pbsResponse) {
        return CarryOut(requestId, pRequestInfo, true, pbsResponse);
    }
    HRESULT ExecuteScan(UINT, baseRequestInfo*, BSTR*) { return E_NOTIMPL; }

    // ---- the gateway's request records ----

    baseRequestInfo* CreateConnectReqInfo(BSTR, BSTR invokeId, baseConnReferenceInfo* pConnection,
                                          IXMLDOMDocument* pDoc) override {
        auto* pRecord = new OrvelNexConnectRequestInfo;
        if (FAILED(pRecord->InitializeRequest(invokeId, pConnection, pDoc))) {
            delete pRecord;
            return nullptr;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        static_cast<CTestGatewayConnection*>(pConnection)->m_spClient = t_pConnectingClient;
        m_lastPosition = {pRecord->m_byExpansion, pRecord->m_bySlot};
        return pRecord;
    }
    baseRequestInfo* CreateDisconnectReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override {
        return Bound(new OrvelNexDisconnectRequestInfo, invokeId, pDoc);
    }
    baseRequestInfo* CreateTransactReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override {
        return Bound(new OrvelNexTransactRequestInfo, invokeId, pDoc);
    }
    baseRequestInfo* CreateScanReqInfo(BSTR) override { return nullptr; }

private:
    // A disconnect or transaction record bound to the connection its document names.
    template <class Record>
    baseRequestInfo* Bound(Record* pRecord, BSTR invokeId, IXMLDOMDocument* pDoc) {
        CComBSTR bsRef;
        CComPtr<CTestGatewayConnection> spConnection;
        if (FAILED(pRecord->InitializeRequest(invokeId, pDoc, &bsRef)) ||
            FAILED(RetrieveConnection(bsRef, &spConnection)) || !spConnection) {
            delete pRecord;
            return nullptr;
        }
        pRecord->m_pConnection = spConnection.p;
        return pRecord;
    }

    // The answer document of a request; S_FALSE: nothing to answer.
    HRESULT CarryOut(UINT requestId, baseRequestInfo* pRequestInfo, bool comm, BSTR* pbsResponse) {
        auto* pConnection = static_cast<CTestGatewayConnection*>(pRequestInfo->m_pConnection.p);
        switch (requestId) {
            case reqCONNECT:
                InsertConnection(pConnection);
                return FormatFdtBSTR(pbsResponse, kOrvelNexConnectResponseFormat, pConnection->m_bsConnRefUUID.m_str);
            case reqDISCONNECT: {
                RemoveConnection(pConnection->m_bsConnRefUUID);
                CComPtr<IFdtCommunicationEvents> spGone;
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    spGone.Attach(pConnection->m_spClient.Detach());
                }
                return FormatFdtBSTR(pbsResponse, kOrvelNexDisconnectResponseFormat, pConnection->m_bsConnRefUUID.m_str);
            }
            case reqTRANSACTION: return Transact(static_cast<OrvelNexTransactRequestInfo*>(pRequestInfo), comm, pbsResponse);
            default: return S_FALSE;
        }
    }

    HRESULT Transact(OrvelNexTransactRequestInfo* pRequest, bool comm, BSTR* pbsResponse) {
        std::function<GatewayAnswer(const std::u16string&)> answer;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_transactions;
            answer = m_answer;
        }
        m_changed.notify_all();
        // As the real channel: no answers on the main thread for a connection marked aborted.
        if (!comm && pRequest->m_pConnection->m_uRequestState.load() == reqABORT) return S_FALSE;
        const GatewayAnswer given = answer(std::u16string(pRequest->m_bsRequestData.View()));
        OrvelNexTransactResponseInfo response;
        response.m_bsCommReference = pRequest->m_pConnection->m_bsConnRefUUID;
        response.m_bsResultData = given.resultData.c_str();
        switch (given.kind) {
            case GatewayAnswer::kNone: return S_FALSE;
            case GatewayAnswer::kCommunicationError:
                return PrepareCommErrorDoc(pbsResponse, ceNoConnection, CComBSTR(u"Channel"), 0x2A,
                                           CComBSTR(u"no answer from the module"));
            case GatewayAnswer::kOtherReference: response.m_bsCommReference = u"00000000-0000-0000-0000-000000000001"; break;
            case GatewayAnswer::kResult: break;
        }
        return response.ExportResponseDocument(pbsResponse);
    }

    static inline thread_local IFdtCommunicationEvents* t_pConnectingClient = nullptr;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<GatewayAnswer(const std::u16string&)> m_answer = &CTestGatewayChannel::Echo;
    int m_answered = 0;
    int m_transactions = 0;
    std::pair<int, int> m_lastPosition{-1, -1};
};

}  // namespace xt::test
