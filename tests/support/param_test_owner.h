// A stand-in for the DTM or channel that owns a parameter handler: it supplies what the handler
// uses of its owner (error report, audit trail, save requests, storage state, the container of
// open user interfaces, relations) and records each call, in order, as one line of text.
#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "variant_text.h"
#include "xtfdt_parameterhandlerimpl.h"

namespace xt::test {

inline constexpr CLSID CLSID_TestParamOwner = MakeGuid("7D0C5E21-3B8A-4C61-9E52-1F0A6B2D4C90");

// A parameter record with the fields the tests of stored and exchanged values look at.
inline ParInfo TestRecord(DWORD id, VARTYPE vt, CComVariant value, DWORD status = PS_DEFAULT, BOOL persistent = TRUE,
                          DWORD mode = PARMODE_DTM, const char* name = nullptr) {
    ParInfo p;
    p.m_dwParID = id;
    p.m_dwMode = mode;
    p.m_bsName = name;
    p.m_vtDataType = vt;
    p.m_vValue = value;
    p.m_dwStatus = status;
    p.m_bPersistent = persistent;
    return p;
}

class TestParamOwner
    : public xt::ComClass<xt::Chain<CxtFDT_ParameterHandlerImpl<TestParamOwner, &CLSID_TestParamOwner>>,
                          xt::OfferedIf<IxtFdtActiveXContainer>> {
public:
    using Handler = CxtFDT_ParameterHandlerImpl<TestParamOwner, &CLSID_TestParamOwner>;

    // ---- what the handler calls on its owner ----

    static void OnError(TestParamOwner* pOwner, LPCSTR szFormat, ...) {
        va_list args;
        va_start(args, szFormat);
        std::string text = xt::StringFormatVA(szFormat, args);
        va_end(args);
        std::lock_guard<std::mutex> hold(pOwner->m_lock);
        pOwner->m_errors.push_back(std::move(text));
    }

    HRESULT SendVariableEvent(LPCSTR szName, VARIANT vFrom, VARIANT vTo, LPCSTR szDescriptor) {
        Record(std::string("SendVariableEvent(") + (szName ? szName : "null") + ", " + Describe(vFrom) + ", " +
               Describe(vTo) + (szDescriptor ? std::string(", ") + szDescriptor : std::string()) + ")");
        return S_OK;
    }

    // Save requests as the DTM's persistence gives them: held back while any hold is open, and
    // sent when the last hold closes on a modified data set.
    HRESULT SetDelaySaveRequest(BOOL bDelay) {
        Record(bDelay ? "SetDelaySaveRequest(TRUE)" : "SetDelaySaveRequest(FALSE)");
        std::unique_lock<std::mutex> hold(m_lock);
        if (bDelay) {
            ++m_saveHolds;
        } else if (m_saveHolds > 0 && --m_saveHolds == 0 && m_modified) {
            hold.unlock();
            Record("SaveRequest");
        }
        return S_OK;
    }

    HRESULT SetStorageState(LONG eStorageState) {
        Record("SetStorageState(" + std::to_string(eStorageState) + ")");
        std::unique_lock<std::mutex> hold(m_lock);
        m_modified = eStorageState == 1;
        if (m_modified && m_saveHolds == 0) {
            hold.unlock();
            Record("SaveRequest");
        }
        return S_OK;
    }

    HRESULT SendProgress(LPCOLESTR title, SHORT nPercent, VARIANT_BOOL vbShow) {
        Record("SendProgress(" + xt::Utf16ToUtf8(std::u16string_view(title ? title : u"")) + ", " + std::to_string(nPercent) + ", " +
               (vbShow ? "show" : "hide") + ")");
        return S_OK;
    }

    HRESULT PerformRelationActions(DWORD dwParID, DWORD dwRelationMask) override {
        Record("PerformRelationActions(" + std::to_string(dwParID) + ", " + std::to_string(dwRelationMask) + ")");
        return m_relationResult;
    }

    // ---- the container of open user interfaces ----

    bool Offers(std::type_identity<IxtFdtActiveXContainer>) const { return m_offersUiContainer; }

    HRESULT FireActiveXMessage(VARIANT vMessageId, VARIANT vData) override {
        Record("FireActiveXMessage(" + Describe(vMessageId) + ", " + Describe(vData) + ")");
        return m_messageResult;
    }
    HRESULT GetActiveXFunctionList(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetActiveX(BSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT FireSetDTMState(DWORD) override { return E_NOTIMPL; }
    HRESULT FireErrorDevParResponse(VARIANT vParID, BSTR bsError, VARIANT vValue) override {
        Record("FireErrorDevParResponse(" + Describe(vParID) + ", " + Utf8(bsError) + ", " + Describe(vValue) + ")");
        return m_messageResult;
    }
    HRESULT SendCloseActiveX(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendOpenActiveX(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetActiveXEnable(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    // Answers with the buttons a test queued, in order; none left: E_NOTIMPL, the answer unset.
    HRESULT UserMessage(BSTR bsText, BSTR bsTitle, VARIANT vStyle, LONG* plResult) override {
        Record("UserMessage(" + Utf8(bsText) + " | " + Utf8(bsTitle) + " | " + Describe(vStyle) + ")");
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_answers.empty()) return E_NOTIMPL;
        *plResult = m_answers.front();
        m_answers.erase(m_answers.begin());
        return S_OK;
    }

    // ---- for the tests ----

    // Every call so far, in order; TakeCalls also forgets them.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::exchange(m_calls, {});
    }
    // A line of the test's own (an action method's) among the owner's calls.
    void Record(std::string line) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(std::move(line));
    }
    std::vector<std::string> Errors() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_errors;
    }

    void OfferUiContainer(bool offer) { m_offersUiContainer = offer; }
    // The buttons the user presses at the next user messages (6 yes, 7 no).
    void AnswerUserMessages(std::vector<LONG> answers) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answers = std::move(answers);
    }
    void SetMessageResult(HRESULT hr) { m_messageResult = hr; }
    void SetRelationResult(HRESULT hr) { m_relationResult = hr; }
    void SetUploadActive(bool active) { m_bUploadActive = active; }
    // Whether stored records carry ranges and private properties (a DTM sets this from its data
    // set's format version).
    void SetStoredForm(bool ranges, bool privateProps) {
        m_bPersistRanges = ranges;
        m_bPersistPrivateProps = privateProps;
    }

    CParamCollection& Collection() { return m_ParamCollection; }
    Handler& AsHandler() { return *this; }

    // The owner behind the context an action method receives.
    static TestParamOwner* FromActionContext(void* pContext) {
        return dynamic_cast<TestParamOwner*>(static_cast<IxtFdtParameterHandler4*>(pContext));
    }

    // A fresh owner with one reference held by the returned pointer.
    static CComPtr<xt::ComObject<TestParamOwner>> Create() {
        CComPtr<xt::ComObject<TestParamOwner>> owner;
        xt::ComObject<TestParamOwner>::CreateInstance(&owner.p);
        return owner;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_calls;
    std::vector<LONG> m_answers;
    int m_saveHolds = 0;
    bool m_modified = false;
    std::atomic<bool> m_offersUiContainer{true};
    std::atomic<HRESULT> m_messageResult{S_OK};
    std::atomic<HRESULT> m_relationResult{S_OK};
};

}  // namespace xt::test
