// A communication channel built on the toolkit's channel templates, as the deliverables' channels
// are (sub-topology channel, connection table, channel translation, translation helper), with
// requests of its own: a connect enters its connection into the table, a disconnect removes it,
// and every request is answered with a text naming its kind and invoke id. It records where each
// request ran and every toolkit message it received, lets a test hold a request on its thread,
// counts its records so a test sees every one freed, and plays the channel class's part of the
// sub-topology (child information, bus addresses, scans) as a test sets it. Its one parameter is
// its channel tag. The real channels come with the deliverables.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/com_object.h"
#include "test_owner_dtm.h"
#include "xtfdt_channeltranslationimpl.h"
#include "xtfdt_commchannel121impl.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_requestinfo.h"
#include "xtfdt_translationhelper.h"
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

// One toolkit channel message as the channel received it.
struct ReceivedChannelMessage {
    DWORD messageId;
    VARTYPE idType;
    CComVariant data;
    DWORD threadId;
};

// What the channel class knows of a child DTM (GetInfoFromDTM).
struct TestChildInfo {
    std::u16string tag;
    LONG address = -1;
    std::u16string name;
};

// One scan the channel class ran (DoAsyncScan).
struct RanScan {
    std::u16string invokeId;
    std::u16string request;
    bool cancelled;  // the task's flag as the scan saw it
    DWORD threadId;
};

// One request as the channel carried it out.
struct RanRequest {
    UINT requestId;
    std::u16string invokeId;
    DWORD threadId;
    bool processRequest2;  // run by a comm thread
};

class CTestCommChannel : public CxtFDT_CommChannel121Impl<CTestCommChannel, &CLSID_TestCommChannel>,
                         public CxtFDT_ConnectionMgr<CTestCommChannel, CTestConnection>,
                         public CxtFDT_ChannelTranslationImpl<CTestCommChannel, &CLSID_TestCommChannel>,
                         public CTranslationHelper<CTestCommChannel> {
public:
    using Channel121 = CxtFDT_CommChannel121Impl<CTestCommChannel, &CLSID_TestCommChannel>;
    using Handler = CxtFDT_MultiRequestHandler<CTestCommChannel>;
    using Translation = CxtFDT_ChannelTranslationImpl<CTestCommChannel, &CLSID_TestCommChannel>;
    // As the communication DTM's channel lists it: the device-list interface first.
    using InterfaceMap = xt::InterfaceList<xt::Inherited<IFdtChannelSubTopology2>, xt::Chain<BaseCommChannel>,
                                           xt::Chain<Communication>, xt::Chain<Translation>>;

    static constexpr DWORD kChannelTagParId = 1000;
    static DWORD ChannelTagParId() { return kChannelTagParId; }
    static DWORD ChildChangedParId() { return kChildChangedParId; }

    // The HART channel's bus categories.
    static const GUID* const* ProtocolList() {
        static const GUID* const list[] = {&kHartProtocol, &kHartFskProtocol, &GUID_NULL};
        return list;
    }
    static const char* const* XMLSchemaList() {
        static const char* const list[] = {"FDTHARTCommunicationSchema.xml", "FDTDataTypesSchema.xml", ""};
        return list;
    }

    // Its one parameter: the channel tag.
    HRESULT FinalConstruct() override {
        AddParameter(&m_ParamCollection, PARMODE_DTM, kChannelTagParId, -1, "Channel Tag", 0, VT_BSTR, "", "", "",
                     "Channel1");
        return S_OK;
    }

    // ---- set-up by the test ----

    void SetMaxCommThreads(LONG n) { m_nMaxCommThreads = n; }
    // What the DTM does: the channel gets its DTM, container and id, and its communication on.
    HRESULT Enable(IDtm* dtm, IFdtContainer* container) {
        HRESULT hr = SetDtm(dtm);
        if (SUCCEEDED(hr)) hr = SetContainer(container);
        if (SUCCEEDED(hr)) hr = SetChannelId(CComBSTR(u"Channel1"));
        if (FAILED(hr)) return hr;
        return EnableCommunication();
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
    // What GetInfoFromDTM knows of a child; a child it does not know: E_FAIL and nothing.
    void SetChildInfo(const std::u16string& systemTag, TestChildInfo info) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_childInfo[systemTag] = std::move(info);
    }
    // SetDeviceDtmInfo refuses these addresses.
    void RefuseAddress(LONG address) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_refusedAddresses.push_back(address);
    }
    // DoAsyncScan waits at the gate (a test's event) before it looks at its task; none: no wait.
    void HoldScans(HANDLE gate) { m_hScanGate = gate; }

    // ---- what happened ----

    std::vector<ReceivedChannelMessage> ChannelMessages() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_messages;
    }
    // Waits (real time, bounded) until n messages have come.
    bool WaitForChannelMessages(std::size_t n, DWORD timeoutMs = 10000) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_messages.size() >= n; });
    }
    // The (system tag, address) pairs SetDeviceDtmInfo was asked for, in order.
    std::vector<std::pair<std::u16string, LONG>> AddressesSet() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_addressesSet;
    }
    std::vector<RanScan> WaitForScans(std::size_t n, DWORD timeoutMs = 10000) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_scans.size() >= n; });
        return m_scans;
    }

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

    // ---- toolkit messages: recorded, then down the chain ----

    HRESULT ChannelMessage(VARIANT vMessageId, VARIANT vData) override {
        CComVariant vId;
        const HRESULT hr = VariantChangeType(&vId, &vMessageId, 0, VT_UI4);
        if (FAILED(hr)) return hr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_messages.push_back({vId.ulVal, vMessageId.vt, CComVariant(vData), GetCurrentThreadId()});
        }
        m_changed.notify_all();
        return Channel121::ChannelMessage(vMessageId, vData);
    }

    // ---- the channel class's part of the sub-topology ----

    HRESULT GetInfoFromDTM(BSTR bsSystemTag, BSTR* pbsTag, LONG* plAddress, BSTR* pbsName) override {
        *plAddress = -1;
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_childInfo.find(U16(bsSystemTag));
        if (found == m_childInfo.end()) return E_FAIL;
        *pbsTag = CComBSTR(found->second.tag.c_str()).Detach();
        *plAddress = found->second.address;
        *pbsName = CComBSTR(found->second.name.c_str()).Detach();
        return S_OK;
    }
    HRESULT SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_addressesSet.emplace_back(U16(bsSystemTag), nAddress);
        for (LONG refused : m_refusedAddresses)
            if (refused == nAddress) return E_FAIL;
        return S_OK;
    }
    // The scan: its task's flag, as the channel classes read it, then the task goes.
    HRESULT DoAsyncScan(VARIANT vData) override {
        if (vData.vt != (VT_ARRAY | VT_VARIANT) || !vData.parray) return E_INVALIDARG;
        CComVariant vInvokeId;
        CComVariant vRequest;
        LONG index = 0;
        SafeArrayGetElement(vData.parray, &index, &vInvokeId);
        index = 1;
        SafeArrayGetElement(vData.parray, &index, &vRequest);
        if (vInvokeId.vt != VT_BSTR || vRequest.vt != VT_BSTR) return E_INVALIDARG;
        if (const HANDLE gate = m_hScanGate.load()) WaitForSingleObject(gate, 10000);
        const bool cancelled = m_ScanTasks.IsCancelled(vInvokeId.bstrVal);
        m_ScanTasks.Remove(vInvokeId.bstrVal);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_scans.push_back({U16(vInvokeId.bstrVal), U16(vRequest.bstrVal), cancelled, GetCurrentThreadId()});
        }
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT PerformAsyncScan(SxtFdtScanRequest*, BSTR) override { return E_NOTIMPL; }
    HRESULT GetScanErrorResult(BSTR*) override { return E_NOTIMPL; }

    // ---- the channel class's part of the request handler ----

    HRESULT InitializeChannel() override {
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
    HRESULT UnInitializeChannel() override {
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
    static std::u16string U16(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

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
    std::vector<ReceivedChannelMessage> m_messages;
    std::map<std::u16string, TestChildInfo> m_childInfo;
    std::vector<LONG> m_refusedAddresses;
    std::vector<std::pair<std::u16string, LONG>> m_addressesSet;
    std::vector<RanScan> m_scans;
    std::atomic<HANDLE> m_hScanGate{nullptr};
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
