// A child DTM as a channel's client sees it: the callback it connects with (IFdtCommunicationEvents,
// and IFdtCommunicationEvents2 when asked to), recording every answer with the thread that brought
// it, and the FDT parameter document a channel reads when the child is added below it.
//
// Free-threaded by default. Built apartment-bound, every answer runs on the thread that built the
// child while the answering thread waits, as a child DTM living on the frame's thread would have
// it; that thread must pump for answers to arrive. A parameter document given through
// SetParameters becomes the child's document, unless the child is told to refuse it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/com_object.h"
#include "xtfdt_apartmentbound.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"

namespace xt::test {

struct ChildAnswer {
    std::string method;  // "OnConnectResponse", "OnConnectResponse2", "OnDisconnectResponse", ...
    std::u16string invokeId;
    std::u16string response;
    std::u16string parentVersion;  // OnConnectResponse2 only
    DWORD callerThreadId;          // the thread that called the child
};

class CTestChildDtm : public xt::ComClass<IFdtCommunicationEvents, xt::OfferedIf<IFdtCommunicationEvents2>,
                                          xt::OfferedIf<IDtmParameter>>,
                      public CxtFDT_ApartmentBound {
public:
    ~CTestChildDtm() override { CloseHandle(m_hAnswered); }

    // events2: the child also answers for IFdtCommunicationEvents2. bound: its answers run on the
    // thread that built it.
    void Configure(bool events2, bool bound) {
        m_bEvents2 = events2;
        m_bBound = bound;
    }
    // The child's FDT parameter document; offered as IDtmParameter once set.
    void SetParameterDocument(std::u16string document) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_parameters = std::move(document);
        m_bHasParameters = true;
    }
    // SetParameters answers false and keeps the document as it was.
    void RefuseSetParameters(bool refuse) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bRefuseSet = refuse;
    }
    std::u16string ParameterDocument() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_parameters;
    }
    // Runs on the answering thread after each answer has been recorded.
    void OnAnswer(std::function<void(const ChildAnswer&)> action) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_onAnswer = std::move(action);
    }

    std::vector<ChildAnswer> Answers() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_answers;
    }
    // Waits (bounded) until n answers have come; returns them all. On the home thread of a bound
    // child the wait pumps, since that is where the answers run.
    std::vector<ChildAnswer> WaitForAnswers(std::size_t n, DWORD timeoutMs = 10000) {
        if (m_bBound && OnHomeThread()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                if (Answers().size() >= n) break;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                xt::PumpingWait(m_hAnswered, static_cast<DWORD>(left.count()));
            }
            return Answers();
        }
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_answers.size() >= n; });
        return m_answers;
    }

    bool Offers(std::type_identity<IFdtCommunicationEvents2>) const { return m_bEvents2; }
    bool Offers(std::type_identity<IDtmParameter>) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bHasParameters;
    }

    // IDispatch of every interface: no late binding.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return count ? S_OK : E_POINTER;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, tagVARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IFdtCommunicationEvents
    HRESULT OnAbort(BSTR reference) override { return Record("OnAbort", reference, nullptr); }
    HRESULT OnConnectResponse(BSTR invokeId, BSTR response) override {
        return Record("OnConnectResponse", invokeId, response);
    }
    HRESULT OnDisconnectResponse(BSTR invokeId, BSTR response) override {
        return Record("OnDisconnectResponse", invokeId, response);
    }
    HRESULT OnTransactionResponse(BSTR invokeId, BSTR response) override {
        return Record("OnTransactionResponse", invokeId, response);
    }
    // IFdtCommunicationEvents2
    HRESULT OnConnectResponse2(BSTR invokeId, BSTR parentVersion, BSTR response) override {
        return Record("OnConnectResponse2", invokeId, response, parentVersion);
    }

    // IDtmParameter
    HRESULT GetParameters(BSTR, BSTR* result) override {
        if (!result) return E_POINTER;
        std::lock_guard<std::mutex> hold(m_lock);
        *result = CComBSTR(m_parameters.c_str()).Detach();
        return S_OK;
    }
    HRESULT SetParameters(BSTR, BSTR document, VARIANT_BOOL* result) override {
        if (!result) return E_POINTER;
        std::lock_guard<std::mutex> hold(m_lock);
        *result = m_bRefuseSet ? VARIANT_FALSE : VARIANT_TRUE;
        if (!m_bRefuseSet) m_parameters = Text(document);
        return S_OK;
    }

private:
    static std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

    HRESULT Record(const char* method, BSTR invokeId, BSTR response, BSTR parentVersion = nullptr) {
        ChildAnswer answer{method, Text(invokeId), Text(response), Text(parentVersion), GetCurrentThreadId()};
        const auto body = [this, answer] {
            std::function<void(const ChildAnswer&)> action;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_answers.push_back(answer);
                action = m_onAnswer;
            }
            m_changed.notify_all();
            SetEvent(m_hAnswered);
            if (action) action(answer);
            return S_OK;
        };
        return m_bBound ? RunAtHome(body) : body();
    }

    bool m_bEvents2 = false;
    bool m_bBound = false;
    HANDLE m_hAnswered = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ChildAnswer> m_answers;
    std::function<void(const ChildAnswer&)> m_onAnswer;
    std::u16string m_parameters;
    bool m_bHasParameters = false;
    bool m_bRefuseSet = false;
};

}  // namespace xt::test
