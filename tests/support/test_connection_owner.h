// Stand-ins for the two sides of a connection object: its owner (the DTM whose communication
// client created it) and a parent that records what it is asked. The owner answers the callback,
// DTM, parameter-handler, DTM-event, FDT 1.2.1 and communication-event interfaces, each one only
// while the test offers it; it has the module's unit and slot as its parameters 1033 and 1034,
// a state the test sets, and records every callback, DTM message and forwarded answer. The parent
// records each request with its invoke id and document, answers as the test scripts it, and runs
// a hook of the test's inside the request (to answer before the request returns, for instance).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <algorithm>
#include <string>
#include <vector>

#include "no_late_binding.h"
#include "wait_bound.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/guid_text.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::test {

// One call the owner received.
struct OwnerCall {
    OwnerCall(std::string m, std::u16string i, bool s = false, CComVariant d = CComVariant(), std::u16string t = {})
        : method(std::move(m)), id(std::move(i)), success(s), data(std::move(d)), text(std::move(t)) {}
    std::string method;  // "COC_ConnectResponse", "COC_DisconnectResponse", "COC_Abort", "DtmMessage",
                         // "OnTransactionResponse"
    std::u16string id;   // connection id, or the forwarded invoke id
    bool success = false;
    CComVariant data;    // kept request data, or the DTM message's data
    std::u16string text; // error text, or the forwarded response
};

class CTestConnectionOwner
    : public NoLateBinding<xt::ComClass<xt::OfferedIf<IxtFdtLinkAgentCallback>, xt::OfferedIf<IxtFdtBaseDTM>,
                                        xt::OfferedIf<IxtFdtParameterHandler4>, xt::OfferedIf<IxtFdtDtmEvents>,
                                        xt::OfferedIf<IDtm2>, xt::OfferedIf<IFdtCommunicationEvents>>> {
public:
    static CComPtr<xt::ComObject<CTestConnectionOwner>> Create() {
        CComPtr<xt::ComObject<CTestConnectionOwner>> owner;
        xt::ComObject<CTestConnectionOwner>::CreateInstance(&owner.p);
        return owner;
    }
    IUnknown* Unknown() { return static_cast<IxtFdtLinkAgentCallback*>(this); }

    // ---- set by the test ----
    template <class I>
    void Withhold() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_withheld.push_back(I::iid);
    }
    template <class I>
    bool Offers(std::type_identity<I>) {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::find(m_withheld.begin(), m_withheld.end(), I::iid) == m_withheld.end();
    }
    std::atomic<EDtmState> m_eState{dsGOINGONLINE};
    void Position(CComVariant expansion, CComVariant slot) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_vExpansion = expansion;
        m_vSlot = slot;
    }
    // Runs inside each callback, after it was recorded (on the thread that called back).
    void OnCallback(std::function<void(const OwnerCall&)> action) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_onCallback = std::move(action);
    }

    // ---- what happened ----
    std::vector<OwnerCall> Calls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    std::vector<OwnerCall> WaitForCalls(std::size_t n, DWORD timeoutMs = kWaitBoundMs) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_calls.size() >= n; });
        return m_calls;
    }
    std::vector<std::string> Methods() {
        std::vector<std::string> names;
        for (const OwnerCall& call : Calls()) names.push_back(call.method);
        return names;
    }

    // ---- IxtFdtLinkAgentCallback ----
    HRESULT COC_Abort(BSTR bsConnectionId) override { return Record({"COC_Abort", Text(bsConnectionId)}); }
    HRESULT COC_ConnectResponse(BSTR bsConnectionId, VARIANT_BOOL vbSuccess, VARIANT vData, BSTR bsError) override {
        return Record({"COC_ConnectResponse", Text(bsConnectionId), vbSuccess != VARIANT_FALSE, vData, Text(bsError)});
    }
    HRESULT COC_DisconnectResponse(BSTR bsConnectionId, VARIANT_BOOL vbSuccess, VARIANT vData,
                                   BSTR bsError) override {
        return Record(
            {"COC_DisconnectResponse", Text(bsConnectionId), vbSuccess != VARIANT_FALSE, vData, Text(bsError)});
    }

    // ---- IxtFdtBaseDTM: the state ----
    HRESULT SetDTMState(EDtmState eNewState) override {
        m_eState = eNewState;
        return S_OK;
    }
    HRESULT GetDTMState(EDtmState* pState) override {
        if (!pState) return E_POINTER;
        *pState = m_eState.load();
        return S_OK;
    }
    HRESULT Broadcast(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetCurLanguageId(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSystemTag(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnDevParResponse(VARIANT_BOOL, DWORD, VARIANT, BSTR) override { return E_NOTIMPL; }

    // ---- IxtFdtParameterHandler4: the module's position ----
    HRESULT GetParameterValue(VARIANT vParID, VARIANT* pvValue) override {
        CComVariant id;
        if (!pvValue || FAILED(VariantChangeType(&id, &vParID, 0, VT_UI4))) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_lock);
        if (id.ulVal == 1033) return VariantCopy(pvValue, &m_vExpansion);
        if (id.ulVal == 1034) return VariantCopy(pvValue, &m_vSlot);
        return E_INVALIDARG;
    }
    HRESULT ReadDeviceParameter(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT WriteDeviceParameter(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetParameterInfo(VARIANT, VARIANT*, BSTR*, VARTYPE*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT OnDevParResponse(VARIANT_BOOL, VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT GetParamAddress(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT PutParameterInfo(VARIANT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetParameterValue(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT PutParameterAddress(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetParameterMode(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT InitNewParameterHandler(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT LoadParameterHandler(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SaveParameterHandler(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT UploadDeviceParameter(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT DownloadDeviceParameter(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CancelRequestDeviceParameter(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT BlockingReadDeviceParameter(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT BlockingWriteDeviceParameter(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // ---- IxtFdtDtmEvents ----
    HRESULT DtmMessage(VARIANT vMessageId, VARIANT vData) override {
        // id: the message id as text; success: it came as VT_I4.
        CComVariant id;
        VariantChangeType(&id, &vMessageId, 0, VT_BSTR);
        OwnerCall call{"DtmMessage", Text(id.bstrVal), vMessageId.vt == VT_I4, vData};
        if (vData.vt == VT_BSTR) call.text = Text(vData.bstrVal);
        return Record(std::move(call));
    }

    // ---- IDtm2: only asked for ----
    HRESULT Environment2(BSTR, IFdtContainer*, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetSystemGuiLabel(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // ---- IFdtCommunicationEvents: answers no request of a connection object carries ----
    HRESULT OnTransactionResponse(BSTR bsInvokeId, BSTR bsResponse) override {
        OwnerCall call{"OnTransactionResponse", Text(bsInvokeId)};
        call.success = bsInvokeId != nullptr;
        call.text = Text(bsResponse);
        Record(std::move(call));
        return S_FALSE;  // passed back to the parent as it is
    }
    HRESULT OnAbort(BSTR) override { return E_NOTIMPL; }
    HRESULT OnConnectResponse(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT OnDisconnectResponse(BSTR, BSTR) override { return E_NOTIMPL; }

    static std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

private:
    HRESULT Record(OwnerCall call) {
        std::function<void(const OwnerCall&)> action;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.push_back(call);
            action = m_onCallback;
        }
        m_changed.notify_all();
        if (action) action(call);
        return S_OK;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<GUID> m_withheld;
    CComVariant m_vExpansion{BYTE{2}};
    CComVariant m_vSlot{BYTE{7}};
    std::vector<OwnerCall> m_calls;
    std::function<void(const OwnerCall&)> m_onCallback;
};

// One request the parent received.
struct ParentRequest {
    std::string kind;  // "connect", "disconnect", "transaction"
    CComPtr<IFdtCommunicationEvents> callback;
    std::u16string invokeId;
    std::u16string protocolId;
    std::u16string document;
};

class CTestRecordingParent : public NoLateBinding<xt::ComClass<IFdtCommunication>> {
public:
    static CComPtr<xt::ComObject<CTestRecordingParent>> Create() {
        CComPtr<xt::ComObject<CTestRecordingParent>> parent;
        xt::ComObject<CTestRecordingParent>::CreateInstance(&parent.p);
        return parent;
    }

    // How every request is answered from now on: the call's result and success flag.
    void Answer(HRESULT hr, VARIANT_BOOL success) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_hr = hr;
        m_success = success;
    }
    // Runs inside each request after it was recorded, on the requesting thread.
    void OnRequest(std::function<void(const ParentRequest&)> action) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_onRequest = std::move(action);
    }
    std::vector<ParentRequest> Requests() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }
    // Forgets the requests so far (and the callbacks they hold).
    void Forget() {
        std::vector<ParentRequest> gone;
        std::lock_guard<std::mutex> hold(m_lock);
        gone.swap(m_requests);
    }
    std::vector<ParentRequest> WaitForRequests(std::size_t n, DWORD timeoutMs = kWaitBoundMs) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
        return m_requests;
    }

    HRESULT ConnectRequest(IFdtCommunicationEvents* pCallback, BSTR bsInvokeId, BSTR bsProtocolId, BSTR bsDoc,
                           VARIANT_BOOL* pvbSuccess) override {
        return Take({"connect", pCallback, Text(bsInvokeId), Text(bsProtocolId), Text(bsDoc)}, pvbSuccess);
    }
    HRESULT DisconnectRequest(BSTR bsInvokeId, BSTR bsDoc, VARIANT_BOOL* pvbSuccess) override {
        return Take({"disconnect", nullptr, Text(bsInvokeId), u"", Text(bsDoc)}, pvbSuccess);
    }
    HRESULT TransactionRequest(BSTR bsInvokeId, BSTR bsDoc, VARIANT_BOOL* pvbSuccess) override {
        return Take({"transaction", nullptr, Text(bsInvokeId), u"", Text(bsDoc)}, pvbSuccess);
    }
    HRESULT Abort(BSTR) override { return E_NOTIMPL; }
    HRESULT GetSupportedProtocols(BSTR*) override { return E_NOTIMPL; }
    HRESULT SequenceBegin(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SequenceStart(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SequenceEnd(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    static std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

    HRESULT Take(ParentRequest request, VARIANT_BOOL* pvbSuccess) {
        std::function<void(const ParentRequest&)> action;
        HRESULT hr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_requests.push_back(request);
            action = m_onRequest;
            hr = m_hr;
            if (pvbSuccess) *pvbSuccess = m_success;
        }
        m_changed.notify_all();
        if (action) action(request);
        return hr;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ParentRequest> m_requests;
    std::function<void(const ParentRequest&)> m_onRequest;
    HRESULT m_hr = S_OK;
    VARIANT_BOOL m_success = VARIANT_TRUE;
};

}  // namespace xt::test
