// Stand-ins for the parts a DTM class adds to the DTM core, as the core reaches them through
// its object: a communication client that brings its DTM online or refuses as a test sets, and a
// translation that knows the texts a test gives it. Each records what it was asked.
//
// The client stands for the device behind it too: reads and writes of parameters are answered
// from the device values a test sets, through the parameter handler's OnDevParResponse of the
// object the client is attached to, as the connection's protocol answers. A blocking request is
// answered before it returns; a non-blocking one waits until the test delivers the answers (from
// any thread, as the connection's answer thread does).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/safearray.h"
#include "platform/variant_convert.h"
#include "variant_text.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::test {

class CTestCommClient : public xt::ComClass<xt::Dual<IxtFdtCommunicationClient4>, xt::Dual<IxtFdtCommClientOnlineState>,
                                            xt::Dual<IxtFdtCommClientParameterProtocol>,
                                            xt::Dual<IxtFdtSyncCommunicationClient>, xt::Dual<IxtFdtCommClientInfo>> {
public:
    struct Answers {
        HRESULT goOnline = S_OK;
        VARIANT_BOOL goOnlineStarted = VARIANT_TRUE;
        bool connects = true;  // a started go-online reports the connection made at once
        HRESULT goOffline = S_OK;
        bool disconnects = true;  // going offline leaves no connection: communication set again
        // The parent aborts the connection while going offline runs: the DTM is at communication
        // set before the client looks, and the client fails as it finds no DTM going offline.
        bool abortedMeanwhile = false;
        VARIANT_BOOL protocolTaken = VARIANT_TRUE;
    };
    // The DTM the client belongs to (not held: the DTM holds the client).
    void Attach(IxtFdtBaseDTM* dtm) { dtm_ = dtm; }
    void Set(const Answers& answers) {
        std::lock_guard<std::mutex> hold(lock_);
        answers_ = answers;
    }
    // What the DTM asked, in order: "external set", "external cleared", "go online", "go offline",
    // "protocol", "read <id>", "write <id> <value>", "blocking read <id>", "blocking write <id>
    // <value>", "info <kind> <id>".
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(calls_, {});
    }

    // ---- the device behind the client ----

    // The value the device answers a read of the parameter with.
    void SetDeviceValue(DWORD id, const CComVariant& value) {
        std::lock_guard<std::mutex> hold(lock_);
        device_[id] = value;
        failures_.erase(id);
    }
    // The device answers every request of the parameter with a failure and this text (null: none).
    void FailDevice(DWORD id, const char16_t* error) {
        std::lock_guard<std::mutex> hold(lock_);
        failures_[id] = error ? CComBSTR(error) : CComBSTR();
    }
    CComVariant DeviceValue(DWORD id) const {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = device_.find(id);
        return it == device_.end() ? CComVariant() : it->second;
    }
    // The client's own answer to every request: its status and whether it sent the request (a
    // request not sent is never answered).
    void SetSendAnswer(HRESULT hr, VARIANT_BOOL sent) {
        std::lock_guard<std::mutex> hold(lock_);
        sendResult_ = hr;
        sent_ = sent;
    }
    // Runs on the caller's thread as each blocking request arrives, before it is answered.
    void OnBlockingRequest(std::function<void(DWORD)> hook) {
        std::lock_guard<std::mutex> hold(lock_);
        onBlocking_ = std::move(hook);
    }
    // Answers the non-blocking requests sent so far, on the calling thread; how many.
    std::size_t DeliverAnswers() {
        std::deque<Request> pending;
        {
            std::lock_guard<std::mutex> hold(lock_);
            pending.swap(pending_);
        }
        for (const Request& r : pending) Answer(r);
        return pending.size();
    }
    // The parameters a transfer of `id` moves (IxtFdtCommClientInfo); unset: the parameter alone.
    void SetContained(DWORD id, std::vector<DWORD> contained) {
        std::lock_guard<std::mutex> hold(lock_);
        contained_[id] = std::move(contained);
    }
    // Every contained-parameter answer is this value instead (a form the handler must refuse).
    void AnswerInfoWith(const CComVariant& answer) {
        std::lock_guard<std::mutex> hold(lock_);
        infoAnswer_ = answer;
        infoOverridden_ = true;
    }

    // IxtFdtSyncCommunicationClient
    HRESULT SendBlockingReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) override {
        return Blocking({IdOf(vParId), false, CComVariant()}, "blocking read ", pvbSuccess);
    }
    HRESULT SendBlockingWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
        return Blocking({IdOf(vParId), true, CComVariant(vValue)}, "blocking write ", pvbSuccess);
    }

    // IxtFdtCommClientInfo: kind 1 upload, 2 download; the contained numbers as VT_ARRAY|VT_UI4.
    HRESULT GetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT* pvInfo) override {
        const DWORD id = IdOf(vArgument);
        std::vector<DWORD> ids{id};
        {
            std::lock_guard<std::mutex> hold(lock_);
            calls_.push_back("info " + std::to_string(IdOf(vKind)) + " " + std::to_string(id));
            if (infoOverridden_) return VariantCopy(pvInfo, &infoAnswer_);
            if (const auto it = contained_.find(id); it != contained_.end()) ids = it->second;
        }
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UI4, 0, static_cast<ULONG>(ids.size()));
        for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) SafeArrayPutElement(psa, &i, &ids[i]);
        pvInfo->vt = VT_ARRAY | VT_UI4;
        pvInfo->parray = psa;
        return S_OK;
    }
    HRESULT SetCommClientInfo(VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }

    // IxtFdtCommunicationClient4
    HRESULT SetExternalCommunication(IUnknown* pExternal) override {
        Note(pExternal ? "external set" : "external cleared");
        return S_OK;
    }
    HRESULT SendReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) override {
        return Queue({IdOf(vParId), false, CComVariant()}, "read ", pvbSuccess);
    }
    HRESULT SendWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
        return Queue({IdOf(vParId), true, CComVariant(vValue)}, "write ", pvbSuccess);
    }
    HRESULT SendConnectRequest(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendDisconnectRequest(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendTransactionRequest(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // IxtFdtCommClientOnlineState
    HRESULT GoOnline(VARIANT_BOOL* pvbSuccess) override {
        const Answers a = Note("go online");
        *pvbSuccess = a.goOnlineStarted;
        if (SUCCEEDED(a.goOnline) && a.goOnlineStarted && a.connects) dtm_->SetDTMState(dsONLINE);
        return a.goOnline;
    }
    HRESULT GoOffline(VARIANT_BOOL* pvbResult) override {
        const Answers a = Note("go offline");
        *pvbResult = VARIANT_TRUE;
        if (a.abortedMeanwhile) {
            dtm_->SetDTMState(dsCOMMUNICATIONSET);
            return E_FAIL;
        }
        if (SUCCEEDED(a.goOffline) && a.disconnects) dtm_->SetDTMState(dsCOMMUNICATIONSET);
        return a.goOffline;
    }

    // IxtFdtCommClientParameterProtocol
    HRESULT GetProtocolParameters(BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetProtocolParameters(IUnknown*, VARIANT_BOOL* pvbSuccess) override {
        *pvbSuccess = Note("protocol").protocolTaken;
        return S_OK;
    }
    // The semantic part of every parameter, once a test sets one.
    void SetSemanticInfo(const char16_t* text) {
        std::lock_guard<std::mutex> hold(lock_);
        semantic_ = text;
    }
    HRESULT GetSemanticInfo(VARIANT, BSTR* pbsSemanticInfo) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!semantic_.m_str) return E_NOTIMPL;
        return semantic_.CopyTo(pbsSemanticInfo);
    }

private:
    struct Request {
        DWORD id;
        bool write;
        CComVariant value;
    };
    static DWORD IdOf(const VARIANT& v) {
        CComVariant id;
        return SUCCEEDED(VariantChangeType(&id, &v, 0, VT_UI4)) ? id.ulVal : 0xFFFFFFFF;
    }
    static std::string Line(const char* what, const Request& r) {
        return what + std::to_string(r.id) + (r.write ? " " + Describe(r.value) : std::string());
    }
    Answers Note(const char* call) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.emplace_back(call);
        return answers_;
    }
    // Records the request and gives the client's own answer; sent: whether it goes to the device.
    HRESULT Take(const Request& r, const char* what, VARIANT_BOOL* pvbSuccess, bool* sent) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(Line(what, r));
        *pvbSuccess = sent_;
        *sent = SUCCEEDED(sendResult_) && sent_ != VARIANT_FALSE;
        return sendResult_;
    }
    HRESULT Queue(const Request& r, const char* what, VARIANT_BOOL* pvbSuccess) {
        bool sent = false;
        const HRESULT hr = Take(r, what, pvbSuccess, &sent);
        if (sent) {
            std::lock_guard<std::mutex> hold(lock_);
            pending_.push_back(r);
        }
        return hr;
    }
    HRESULT Blocking(const Request& r, const char* what, VARIANT_BOOL* pvbSuccess) {
        bool sent = false;
        const HRESULT hr = Take(r, what, pvbSuccess, &sent);
        std::function<void(DWORD)> hook;
        {
            std::lock_guard<std::mutex> hold(lock_);
            hook = onBlocking_;
        }
        if (hook) hook(r.id);
        if (sent) Answer(r);
        return hr;
    }
    // The device's answer, told to the handler of the object the client is attached to.
    void Answer(const Request& r) {
        bool failed = false;
        CComBSTR error;
        CComVariant value = r.value;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (const auto it = failures_.find(r.id); it != failures_.end()) {
                failed = true;
                error = it->second;
            } else if (r.write) {
                device_[r.id] = r.value;
            } else {
                value = device_[r.id];
            }
        }
        CComPtr<IxtFdtParameterHandler4> handler;
        if (dtm_) dtm_->QueryInterface(IID_IxtFdtParameterHandler4, reinterpret_cast<void**>(&handler));
        if (handler)
            handler->OnDevParResponse(failed ? VARIANT_FALSE : VARIANT_TRUE, CComVariant(r.id, VT_UI4), value, error);
    }

    IxtFdtBaseDTM* dtm_ = nullptr;
    mutable std::mutex lock_;
    Answers answers_;
    std::vector<std::string> calls_;
    std::map<DWORD, CComVariant> device_;
    std::map<DWORD, CComBSTR> failures_;
    std::map<DWORD, std::vector<DWORD>> contained_;
    CComVariant infoAnswer_;
    bool infoOverridden_ = false;
    HRESULT sendResult_ = S_OK;
    VARIANT_BOOL sent_ = VARIANT_TRUE;
    std::deque<Request> pending_;
    std::function<void(DWORD)> onBlocking_;
    CComBSTR semantic_;
};

// Knows the texts of the paths a test gives; every other path has none.
class CTestTranslation : public xt::ComClass<xt::Dual<IxtFdtTranslation>> {
public:
    void Add(const std::u16string& path, const std::u16string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        texts_[path] = text;
    }
    HRESULT TranslateString(BSTR path, BSTR* text, VARIANT_BOOL* translated) override {
        std::lock_guard<std::mutex> hold(lock_);
        *translated = VARIANT_FALSE;
        const auto it = texts_.find(std::u16string(path ? path : u"", SysStringLen(path)));
        if (it == texts_.end()) return S_FALSE;
        *text = CComBSTR(static_cast<int>(it->second.size()), it->second.data()).Detach();
        *translated = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetSupportedLanguageCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSupportedLanguageByIndex(LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT SelectLanguage(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguageDocument(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ValidatePath(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    std::mutex lock_;
    std::map<std::u16string, std::u16string> texts_;
};

}  // namespace xt::test
