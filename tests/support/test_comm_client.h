// Stand-ins for the parts of a DTM that other builds add, as the DTM core reaches them through
// its object: a communication client that brings its DTM online or refuses as a test sets, and a
// translation that knows the texts a test gives it. Each records what it was asked.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/com_object.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"

namespace xt::test {

class CTestCommClient : public xt::ComClass<xt::Dual<IxtFdtCommunicationClient4>, xt::Dual<IxtFdtCommClientOnlineState>,
                                            xt::Dual<IxtFdtCommClientParameterProtocol>> {
public:
    struct Answers {
        HRESULT goOnline = S_OK;
        VARIANT_BOOL goOnlineStarted = VARIANT_TRUE;
        bool connects = true;  // a started go-online reports the connection made at once
        HRESULT goOffline = S_OK;
        bool disconnects = true;  // going offline leaves no connection: communication set again
        VARIANT_BOOL protocolTaken = VARIANT_TRUE;
    };
    // The DTM the client belongs to (not held: the DTM holds the client).
    void Attach(IxtFdtBaseDTM* dtm) { dtm_ = dtm; }
    void Set(const Answers& answers) {
        std::lock_guard<std::mutex> hold(lock_);
        answers_ = answers;
    }
    // What the DTM asked, in order: "external set", "external cleared", "go online", "go offline",
    // "protocol".
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

    // IxtFdtCommunicationClient4
    HRESULT SetExternalCommunication(IUnknown* pExternal) override {
        Note(pExternal ? "external set" : "external cleared");
        return S_OK;
    }
    HRESULT SendReadRequest(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendWriteRequest(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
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
        if (SUCCEEDED(a.goOffline) && a.disconnects) dtm_->SetDTMState(dsCOMMUNICATIONSET);
        return a.goOffline;
    }

    // IxtFdtCommClientParameterProtocol
    HRESULT GetProtocolParameters(BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetProtocolParameters(IUnknown*, VARIANT_BOOL* pvbSuccess) override {
        *pvbSuccess = Note("protocol").protocolTaken;
        return S_OK;
    }
    HRESULT GetSemanticInfo(VARIANT, BSTR*) override { return E_NOTIMPL; }

private:
    Answers Note(const char* call) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.emplace_back(call);
        return answers_;
    }

    IxtFdtBaseDTM* dtm_ = nullptr;
    mutable std::mutex lock_;
    Answers answers_;
    std::vector<std::string> calls_;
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
