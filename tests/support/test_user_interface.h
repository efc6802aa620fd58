// A user interface of a DTM as the DTM core sees one: it answers IxtFdtActiveX4 and
// IxtFdtActiveXInfo (or, as a test sets, only one of them), records every call the DTM makes on
// it, answers the information kinds a test gives it (its function call, the parameters it shows,
// its cyclically read parameters) and fails the messages a test names. It registers with its DTM
// and unregisters as a real user interface does. A class of it can be served by class id and
// ProgID, so the DTM can make one of its own to ask which parameters it shows.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "no_late_binding.h"
#include "prog_id.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/cotaskmem.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/safearray.h"
#include "variant_text.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_dtmthreadrecords.h"
#include "xtfdt_serialization.h"

namespace xt::test {

class CTestUserInterface
    : public NoLateBinding<xt::ComClass<xt::OfferedIf<IxtFdtActiveX4>, xt::OfferedIf<IxtFdtActiveXInfo>>> {
public:
    // ---- what a test sets ----
    void Offer(bool activeX4, bool info) {
        std::lock_guard<std::mutex> hold(lock_);
        offersActiveX4_ = activeX4;
        offersInfo_ = info;
    }
    void UseFunctionCall(const std::u16string& functionCall) {
        std::lock_guard<std::mutex> hold(lock_);
        functionCall_ = functionCall;
    }
    void UseParameterIds(std::vector<DWORD> ids) {
        std::lock_guard<std::mutex> hold(lock_);
        parameterIds_ = std::move(ids);
    }
    // {parameter id, interval} of its cyclically read parameters.
    void UseDynamicParameters(std::vector<std::pair<DWORD, DWORD>> params) {
        std::lock_guard<std::mutex> hold(lock_);
        dynamicParams_ = std::move(params);
    }
    void FailMessage(DWORD messageId, HRESULT hr) {
        std::lock_guard<std::mutex> hold(lock_);
        failedMessages_[messageId] = hr;
    }
    // What it does each time it is told something, on the DTM's calling thread, which goes on
    // only once it is done; it is given the call as TakeCalls gives it.
    void OnCall(std::function<void(const std::string&)> action) {
        std::lock_guard<std::mutex> hold(lock_);
        action_ = std::move(action);
    }

    // ---- what it was told, in order: "SetDTMState <s>", "ActiveXMessage <id> <data>",
    // "ErrorDevParResponse <text>", "GetActiveXInformation <kind>", "SetContainer" ----
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(calls_, {});
    }

    // ---- as a user interface registers with its DTM ----
    HRESULT Register(IUnknown* dtm, const std::u16string& invokeId, DWORD mode = 0) {
        CComPtr<IxtFdtActiveXManagement> management;
        dtm->QueryInterface(IxtFdtActiveXManagement::iid, reinterpret_cast<void**>(&management));
        return management->RegisterActiveX(CComBSTR(invokeId.c_str()), Identity(), mode);
    }
    static HRESULT Unregister(IUnknown* dtm, const std::u16string& invokeId) {
        CComPtr<IxtFdtActiveXManagement> management;
        dtm->QueryInterface(IxtFdtActiveXManagement::iid, reinterpret_cast<void**>(&management));
        return management->UnregisterActiveX(CComBSTR(invokeId.c_str()));
    }
    IUnknown* Identity() { return this->ControllingUnknown(); }

    bool Offers(std::type_identity<IxtFdtActiveX4>) {
        std::lock_guard<std::mutex> hold(lock_);
        return offersActiveX4_;
    }
    bool Offers(std::type_identity<IxtFdtActiveXInfo>) {
        std::lock_guard<std::mutex> hold(lock_);
        return offersInfo_;
    }

    // ---- IxtFdtActiveX4 ----
    HRESULT SetDTMState(EDtmState state) override { return Note("SetDTMState " + std::to_string(state)); }
    HRESULT SetOutputString(BSTR) override { return E_NOTIMPL; }
    HRESULT ErrorDevParResponse(VARIANT, BSTR error, VARIANT) override {
        return Note("ErrorDevParResponse " + Utf8(error));
    }
    HRESULT ActiveXMessage(VARIANT id, VARIANT data) override {
        CComVariant number;
        VariantChangeType(&number, &id, 0, VT_UI4);
        Note("ActiveXMessage " + std::to_string(number.ulVal) + " " + Describe(data));
        std::lock_guard<std::mutex> hold(lock_);
        const auto failed = failedMessages_.find(number.ulVal);
        return failed == failedMessages_.end() ? S_OK : failed->second;
    }
    HRESULT ActiveX_Initialize(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ActiveX_Release(VARIANT_BOOL*) override { return E_NOTIMPL; }

    // ---- IxtFdtActiveXInfo ----
    HRESULT GetActiveXInformation(VARIANT kind, VARIANT* info) override {
        CComVariant number;
        VariantChangeType(&number, &kind, 0, VT_I4);
        Note("GetActiveXInformation " + std::to_string(number.lVal));
        std::lock_guard<std::mutex> hold(lock_);
        CComVariant answer;
        switch (number.lVal) {
            case ACTINFO_FUNCTIONCALL: answer = CComVariant(CComBSTR(functionCall_.c_str())); break;
            case ACTINFO_PARAMIDS: {
                SAFEARRAY* psa = SafeArrayCreateVector(VT_UI4, 0, static_cast<ULONG>(parameterIds_.size()));
                for (LONG i = 0; i < static_cast<LONG>(parameterIds_.size()); ++i)
                    SafeArrayPutElement(psa, &i, &parameterIds_[static_cast<std::size_t>(i)]);
                answer.vt = VT_ARRAY | VT_UI4;
                answer.parray = psa;
                break;
            }
            case ACTINFO_DYNPARAMS: {
                std::vector<SParamUpdateInfo> records;
                for (const auto& [id, interval] : dynamicParams_) {
                    SParamUpdateInfo record;
                    record.m_dwParID = id;
                    record.m_dwInterval = interval;
                    records.push_back(record);
                }
                if (!records.empty()) PackVector(records, &answer);
                break;
            }
            default: return S_FALSE;
        }
        return answer.Detach(info);
    }
    HRESULT SetActiveXInformation(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT SetContainer(IUnknown*) override { return Note("SetContainer"); }

private:
    HRESULT Note(std::string call) {
        std::function<void(const std::string&)> action;
        {
            std::lock_guard<std::mutex> hold(lock_);
            calls_.push_back(call);
            action = action_;
        }
        if (action) action(call);
        return S_OK;
    }

    std::mutex lock_;
    bool offersActiveX4_ = true;
    bool offersInfo_ = true;
    std::u16string functionCall_;
    std::vector<DWORD> parameterIds_;
    std::vector<std::pair<DWORD, DWORD>> dynamicParams_;
    std::map<DWORD, HRESULT> failedMessages_;
    std::vector<std::string> calls_;
    std::function<void(const std::string&)> action_;
};

using TestUserInterface = xt::ComObject<CTestUserInterface>;

// A new user interface double; the caller holds one reference.
inline CComPtr<TestUserInterface> MakeUserInterface(const std::u16string& functionCall = u"") {
    TestUserInterface* ui = nullptr;
    TestUserInterface::CreateInstance(&ui);
    ui->UseFunctionCall(functionCall);
    CComPtr<TestUserInterface> held;
    held.Attach(ui);
    return held;
}

// A user-interface class served by class id and, through the registry, by ProgID for the life of
// the object; its instances show the parameters the test gives.
class TestUserInterfaceClass {
public:
    TestUserInterfaceClass(const CLSID& clsid, const char* progId, std::vector<DWORD> parameterIds)
        : cookie_(xt::RegisterProcessClass(clsid, &Create)) {
        ParameterIds() = std::move(parameterIds);
        RegisterProgId(progId, clsid);
    }
    ~TestUserInterfaceClass() { xt::RevokeProcessClass(cookie_); }
    TestUserInterfaceClass(const TestUserInterfaceClass&) = delete;
    TestUserInterfaceClass& operator=(const TestUserInterfaceClass&) = delete;

    // The parameter ids the next instances show.
    static std::vector<DWORD>& ParameterIds() {
        static std::vector<DWORD> ids;
        return ids;
    }

private:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object) {
        if (outer) return CLASS_E_NOAGGREGATION;
        CComPtr<TestUserInterface> ui = MakeUserInterface();
        ui->UseParameterIds(ParameterIds());
        return ui->Identity()->QueryInterface(riid, object);
    }

    DWORD cookie_;
};

}  // namespace xt::test
