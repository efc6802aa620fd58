// A communication channel built on the toolkit's FDT communication part, request handler and
// connection table, as the deliverables' channels are, with requests of its own: a connect enters
// its connection into the table, a disconnect removes it, and every request is answered with a
// text naming its kind and invoke id. It records where each request ran, lets a test hold a
// request on its thread, and counts its records so a test sees every one freed. The real
// channels come with the deliverables.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/com_object.h"
#include "test_channel_base.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_fdtcommunicationimpl.h"
#include "xtfdt_multirequesthandler.h"
#include "xtfdt_requestinfo.h"
#include "xtfdt_xmlfunctions.h"

#ifndef XT_SCHEMA_DIR
#define XT_SCHEMA_DIR "schemas"
#endif

namespace xt::test {

inline constexpr CLSID CLSID_TestCommChannel = MakeGuid("4D6E0B1A-93C2-4F57-A8E1-2B7C5D9F0E34");
inline constexpr GUID kHartProtocol = MakeGuid("036D1498-387B-11D4-86E1-00E0987270B9");
inline constexpr GUID kHartFskProtocol = MakeGuid("98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D");

// Records of the test channel that count themselves.
struct LiveCount {
    static std::atomic<int>& Requests() {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<int>& Connections() {
        static std::atomic<int> count{0};
        return count;
    }
};

class CTestConnection : public baseConnReferenceInfo {
public:
    CTestConnection() { ++LiveCount::Connections(); }
    ~CTestConnection() override { --LiveCount::Connections(); }
};

class CTestRequest : public baseRequestInfo {
public:
    CTestRequest() { ++LiveCount::Requests(); }
    ~CTestRequest() override { --LiveCount::Requests(); }
};

// One request as the channel carried it out.
struct RanRequest {
    UINT requestId;
    std::u16string invokeId;
    DWORD threadId;
    bool processRequest2;  // run by a comm thread
};

class CTestCommChannel
    : public xt::ComClass<xt::Chain<CxtFDT_FdtCommunicationImpl<CTestCommChannel, &CLSID_TestCommChannel>>>,
      public CxtFDT_MultiRequestHandler<CTestCommChannel>,
      public CxtFDT_ConnectionMgr<CTestCommChannel, CTestConnection>,
      public CTestChannelBase<CTestCommChannel> {
public:
    using Communication = CxtFDT_FdtCommunicationImpl<CTestCommChannel, &CLSID_TestCommChannel>;
    using Handler = CxtFDT_MultiRequestHandler<CTestCommChannel>;

    // The HART channel's bus categories.
    static const GUID* const* ProtocolList() {
        static const GUID* const list[] = {&kHartProtocol, &kHartFskProtocol, &GUID_NULL};
        return list;
    }
    static const char* const* XMLSchemaList() {
        static const char* const list[] = {"FDTHARTCommunicationSchema.xml", "FDTDataTypesSchema.xml", ""};
        return list;
    }

    // ---- set-up by the test ----

    void SetMaxCommThreads(LONG n) { m_nMaxCommThreads = n; }
    // What the channel base's SetDtm, SetContainer and EnableCommunication would do.
    HRESULT Enable(IDtm* dtm, IFdtContainer* container, const char16_t* systemTag = u"Parent") {
        m_spDtm = dtm;
        m_spContainer = container;
        m_bsDtmSystemTag = systemTag;
        m_bsChannelId = u"Channel1";
        InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR));
        const HRESULT hr = StartRequestHandler();
        m_bCommunicationEnabled = hr == S_OK;
        return hr;
    }
    // Runs on the request's thread before the channel carries it out.
    void OnRequest(std::function<void(UINT, baseRequestInfo*)> action) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_onRequest = std::move(action);
    }
    // Runs on the main thread inside InitializeChannel, which then answers hr.
    void OnInitialize(std::function<void()> action, HRESULT hr = S_OK) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_onInitialize = std::move(action);
        m_hrInitialize = hr;
    }
    // The record factories give nothing from now on.
    void RefuseRecords() { m_bRefuseRecords = true; }

    // ---- what happened ----

    std::vector<RanRequest> Ran() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_ran;
    }
    std::vector<RanRequest> WaitForRan(std::size_t n, DWORD timeoutMs = 10000) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_ran.size() >= n; });
        return m_ran;
    }
    int InitializeCount() const { return m_nInitialize.load(); }
    int UnInitializeCount() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_nUnInitialize;
    }
    bool WaitForUnInitialize(DWORD timeoutMs = 10000) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_nUnInitialize > 0; });
    }
    LONG StateSeenInInitialize() const { return m_lStateInInitialize.load(); }
    DWORD MainThread() const { return MainThreadId(); }
    DWORD CallbackThread() const { return CallbackThreadId(); }

    // ---- the channel class's part of the request handler ----

    HRESULT InitializeChannel() {
        ++m_nInitialize;
        m_lStateInInitialize = m_eChannelState.load();
        std::function<void()> action;
        HRESULT hr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            action = m_onInitialize;
            hr = m_hrInitialize;
        }
        if (action) action();
        return hr;
    }
    HRESULT UnInitializeChannel() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_nUnInitialize;
        }
        m_changed.notify_all();
        return S_OK;
    }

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
    HRESULT ExecuteScan(UINT requestId, baseRequestInfo* pRequestInfo, BSTR* pbsResult) {
        Note(requestId, pRequestInfo, false);
        *pbsResult = CComBSTR(u"<FDT><ScanResult/></FDT>").Detach();
        return S_OK;
    }

    // ---- the record factories ----

    baseRequestInfo* CreateConnectReqInfo(BSTR, BSTR invokeId, baseConnReferenceInfo* pConnection,
                                          IXMLDOMDocument* pDoc) override {
        if (m_bRefuseRecords) return nullptr;
        auto* pRecord = new CTestRequest;
        pRecord->InitializeRequest(invokeId, pConnection, pDoc);
        return pRecord;
    }
    baseRequestInfo* CreateDisconnectReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override {
        return ReferenceRecord(invokeId, pDoc);
    }
    baseRequestInfo* CreateTransactReqInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override {
        return ReferenceRecord(invokeId, pDoc);
    }
    baseRequestInfo* CreateScanReqInfo(BSTR invokeId) override {
        if (m_bRefuseRecords) return nullptr;
        auto* pRecord = new CTestRequest;
        pRecord->SetInvokeId(invokeId, nullptr);
        return pRecord;
    }

private:
    void Note(UINT requestId, baseRequestInfo* pRequestInfo, bool comm) {
        std::function<void(UINT, baseRequestInfo*)> action;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const BSTR id = pRequestInfo->m_bsInvokeID;
            m_ran.push_back({requestId, id ? std::u16string(id, SysStringLen(id)) : std::u16string(),
                             GetCurrentThreadId(), comm});
            action = m_onRequest;
        }
        m_changed.notify_all();
        if (action) action(requestId, pRequestInfo);
    }

    // Carries a request out; S_FALSE: nothing to answer.
    HRESULT CarryOut(UINT requestId, baseRequestInfo* pRequestInfo, bool comm, BSTR* pbsResponse) {
        Note(requestId, pRequestInfo, comm);
        auto* pConnection = static_cast<CTestConnection*>(pRequestInfo->m_pConnection.p);
        const char16_t* kind = u"abort";
        switch (requestId) {
            case reqCONNECT:
                InsertConnection(pConnection);
                kind = u"connect";
                break;
            case reqDISCONNECT:
                if (pConnection) RemoveConnection(pConnection->m_bsConnRefUUID);
                kind = u"disconnect";
                break;
            case reqTRANSACTION:
                // On the main thread the channel decides about a connection marked aborted, as the
                // HART channel does: no more answers. A comm thread's answer is the handler's to drop.
                if (!comm && pConnection && pConnection->m_uRequestState.load() == reqABORT) return S_FALSE;
                kind = u"transaction";
                break;
            default: return S_FALSE;
        }
        CComBSTR bsResponse(u"<FDT><Answer kind=\"");
        bsResponse.Append(kind);
        bsResponse.Append(u"\" invokeId=\"");
        bsResponse.Append(pRequestInfo->m_bsInvokeID);
        if (requestId == reqCONNECT) {
            bsResponse.Append(u"\" communicationReference=\"");
            bsResponse.Append(pConnection->m_bsConnRefUUID);
        }
        bsResponse.Append(u"\"/></FDT>");
        *pbsResponse = bsResponse.Detach();
        return S_OK;
    }

    // A disconnect or transaction names its connection in the document's communicationReference.
    baseRequestInfo* ReferenceRecord(BSTR invokeId, IXMLDOMDocument* pDoc) {
        if (m_bRefuseRecords) return nullptr;
        CComVariant vRef;
        if (FAILED(xml_GetParam(pDoc, CComBSTR(u"FDT/*/@communicationReference"), &vRef, VT_BSTR))) return nullptr;
        CComPtr<CTestConnection> spConnection;
        if (FAILED(RetrieveConnection(vRef.bstrVal, &spConnection))) return nullptr;
        auto* pRecord = new CTestRequest;
        pRecord->SetInvokeId(invokeId, nullptr);
        pRecord->m_pConnection = spConnection.p;
        return pRecord;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<RanRequest> m_ran;
    std::function<void(UINT, baseRequestInfo*)> m_onRequest;
    std::function<void()> m_onInitialize;
    HRESULT m_hrInitialize = S_OK;
    std::atomic<bool> m_bRefuseRecords{false};
    std::atomic<int> m_nInitialize{0};
    int m_nUnInitialize = 0;
    std::atomic<LONG> m_lStateInInitialize{-1};
};

// The communication reference a connect answer names.
inline CComBSTR ReferenceIn(const std::u16string& answer) {
    static constexpr std::u16string_view kKey = u"communicationReference=\"";
    const std::size_t at = answer.find(kKey);
    if (at == std::u16string::npos) return CComBSTR();
    const std::size_t begin = at + kKey.size();
    return CComBSTR(static_cast<int>(answer.find(u'"', begin) - begin), answer.c_str() + begin);
}

// The documents a child sends.
inline std::u16string ConnectDocument() { return u"<FDT><ConnectRequest/></FDT>"; }
inline std::u16string ReferenceDocument(const char16_t* kind, BSTR reference) {
    std::u16string text = u"<FDT><";
    text += kind;
    text += u" communicationReference=\"";
    text += std::u16string(reference, SysStringLen(reference));
    text += u"\"/></FDT>";
    return text;
}

}  // namespace xt::test
