// The owner of a parameter handler with what device access and transfers reach on it: a DTM
// state (IxtFdtBaseDTM), private DTM messages (IxtFdtDtmEvents), the communication client and a
// translation that a test gives it (test_comm_client.h), and the optional parameter-list and
// parameter-transfer parts, kept in memory and offered when a test asks. Every call is recorded
// in the owner's list of calls (param_test_owner.h).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "no_late_binding.h"
#include "param_test_owner.h"
#include "platform/variant_convert.h"
#include "test_comm_client.h"
#include "xtfdt_dtminterfaces.h"

namespace xt::test {

class DeviceParamOwner
    : public TestParamOwner,
      public NoLateBinding<xt::ComClass<IxtFdtBaseDTM, IxtFdtDtmEvents, xt::OfferedIf<ParameterListInterface>,
                                        xt::OfferedIf<ParameterTransferInterface>>> {
public:
    using InterfaceMap = xt::InterfaceList<
        xt::Chain<TestParamOwner>, IxtFdtBaseDTM, IxtFdtDtmEvents, xt::Delegate<IxtFdtCommunicationClient4>,
        xt::Delegate<IxtFdtSyncCommunicationClient>, xt::Delegate<IxtFdtCommClientInfo>,
        xt::Delegate<IxtFdtTranslation>, xt::OfferedIf<ParameterListInterface>,
        xt::OfferedIf<ParameterTransferInterface>>;
    using TestParamOwner::Offers;

    // A fresh owner, one reference held by the returned pointer, with a client attached to it.
    static CComPtr<xt::ComObject<DeviceParamOwner>> Create() {
        CComPtr<xt::ComObject<DeviceParamOwner>> owner;
        xt::ComObject<DeviceParamOwner>::CreateInstance(&owner.p);
        return owner;
    }
    ~DeviceParamOwner() override {
        if (m_client) m_client->Release();
    }

    // ---- what a test gives the owner ----

    // A communication client standing for the device (the owner holds it; it does not hold the
    // owner).
    CTestCommClient& UseClient() {
        if (!m_client) {
            xt::ComObject<CTestCommClient>::CreateInstance(&m_client);
            m_client->Attach(this);
        }
        return *m_client;
    }
    void UseTranslation(IUnknown* translation) { m_translation = translation; }
    void SetState(EDtmState state) { m_state.store(state); }
    // The answer of the data-set upload message (51).
    void AnswerUploadMessage(HRESULT hr) { m_uploadAnswer.store(hr); }
    // The optional list parts, and how the list transfers answer.
    void OfferParameterLists(bool offer) { m_offerLists.store(offer); }
    void OfferParameterTransfer(bool offer) { m_offerTransfer.store(offer); }
    void AnswerListTransfers(HRESULT hr, VARIANT_BOOL result) {
        m_transferResult = hr;
        m_transferAnswer = result;
    }
    // The parameters of a list (a test's own or one the handler made).
    void SetList(const std::u16string& name, std::vector<DWORD> ids) { m_lists[name] = std::move(ids); }
    std::vector<DWORD> List(const std::u16string& name) const {
        const auto it = m_lists.find(name);
        return it == m_lists.end() ? std::vector<DWORD>() : it->second;
    }
    // Adds a conditional-access entry, as an object of the system would.
    void AddCondAccAction(DWORD direction, DWORD phase, const char16_t* listId, SxtFDT_CondAccAction::Action action) {
        auto entry = std::make_unique<SxtFDT_CondAccAction>();
        entry->m_vDirection = CComVariant(direction, VT_UI4);
        entry->m_vPhase = CComVariant(phase, VT_UI4);
        entry->m_vListId = CComVariant(listId);
        entry->m_pfnAction = action;
        m_CondAccActions.push_back(std::move(entry));
    }

    // The handler's response members, as a waiting transfer reads them.
    bool ResponseSucceeded() const { return LastResponseSucceeded(); }
    std::string ResponseError() const { return Utf8(LastResponseError()); }
    bool CancelRequested() const { return m_bCancel.load(); }
    void ClearCancel() { m_bCancel = false; }

    bool Offers(std::type_identity<ParameterListInterface>) const { return m_offerLists.load(); }
    bool Offers(std::type_identity<ParameterTransferInterface>) const { return m_offerTransfer.load(); }
    IUnknown* DelegateFor(std::type_identity<IxtFdtCommunicationClient4>) { return ClientUnknown(); }
    IUnknown* DelegateFor(std::type_identity<IxtFdtSyncCommunicationClient>) { return ClientUnknown(); }
    IUnknown* DelegateFor(std::type_identity<IxtFdtCommClientInfo>) { return ClientUnknown(); }
    IUnknown* DelegateFor(std::type_identity<IxtFdtTranslation>) { return m_translation; }

    // ---- IxtFdtBaseDTM ----
    HRESULT SetDTMState(EDtmState state) override {
        m_state.store(state);
        return S_OK;
    }
    HRESULT GetDTMState(EDtmState* pState) override {
        *pState = m_state.load();
        return S_OK;
    }
    HRESULT Broadcast(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetCurLanguageId(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSystemTag(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnDevParResponse(VARIANT_BOOL bSuccess, DWORD dwParID, VARIANT vValue, BSTR bsError) override {
        return AsHandler().OnDevParResponse(bSuccess, CComVariant(dwParID, VT_UI4), vValue, bsError);
    }

    // ---- IxtFdtDtmEvents ----
    HRESULT DtmMessage(VARIANT vMessageId, VARIANT vData) override {
        CComVariant id;
        VariantChangeType(&id, &vMessageId, 0, VT_UI4);
        Record("DtmMessage(" + std::to_string(id.ulVal) + ", " + Describe(vData) + ")");
        return id.ulVal == DTMEVENT_UPLOAD_DATASET ? m_uploadAnswer.load() : S_OK;
    }

    // ---- ParameterListInterface: named lists of parameter numbers, every list a top-level one ----
    HRESULT AddList(VARIANT vListId, VARIANT, VARIANT, VARIANT, VARIANT_BOOL* pvbSuccess) override {
        Record("AddList(" + Describe(vListId) + ")");
        m_lists[Name(vListId)];
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT RemoveList(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ListExists(VARIANT vListId, VARIANT_BOOL* pvbExists, VARIANT_BOOL* pvbSuccess) override {
        *pvbExists = m_lists.count(Name(vListId)) ? VARIANT_TRUE : VARIANT_FALSE;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetListIDs(VARIANT, VARIANT* pvListIds, VARIANT_BOOL* pvbSuccess) override {
        std::vector<CComVariant> ids;
        for (const auto& [name, members] : m_lists) ids.emplace_back(name.c_str());
        *pvbSuccess = VARIANT_TRUE;
        return ArrayOf(ids, pvListIds);
    }
    HRESULT AddParamIDs(VARIANT vListId, VARIANT vParamIds, VARIANT_BOOL* pvbSuccess) override {
        Record("AddParamIDs(" + Describe(vListId) + ", " + Describe(vParamIds) + ")");
        std::vector<DWORD>& members = m_lists[Name(vListId)];
        LONG upper = -1;
        SafeArrayGetUBound(vParamIds.parray, 1, &upper);
        for (LONG i = 0; i <= upper; ++i) {
            CComVariant id;
            SafeArrayGetElement(vParamIds.parray, &i, &id);
            members.push_back(id.ulVal);
        }
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT RemoveParamIDs(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetParamIDs(VARIANT vListId, VARIANT* pvParamIds, VARIANT_BOOL* pvbSuccess) override {
        std::vector<CComVariant> ids;
        for (DWORD id : List(Name(vListId))) ids.emplace_back(id, VT_UI4);
        *pvbSuccess = VARIANT_TRUE;
        return ArrayOf(ids, pvParamIds);
    }
    HRESULT SetListProperties(VARIANT, VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetListProperties(VARIANT, VARIANT, VARIANT*, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // ---- ParameterTransferInterface ----
    HRESULT UploadParamList(VARIANT vListId, VARIANT_BOOL vbWait, VARIANT_BOOL* pvbResult) override {
        Record("UploadParamList(" + Describe(vListId) + ", " + std::to_string(vbWait) + ")");
        *pvbResult = m_transferAnswer;
        return m_transferResult;
    }
    HRESULT DownloadParamList(VARIANT vListId, VARIANT_BOOL vbWait, VARIANT_BOOL* pvbResult) override {
        Record("DownloadParamList(" + Describe(vListId) + ", " + std::to_string(vbWait) + ")");
        *pvbResult = m_transferAnswer;
        return m_transferResult;
    }

private:
    IUnknown* ClientUnknown() { return m_client ? static_cast<IxtFdtCommunicationClient4*>(m_client) : nullptr; }
    static std::u16string Name(const VARIANT& v) {
        return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
    }
    static HRESULT ArrayOf(std::vector<CComVariant>& items, VARIANT* pvArray) {
        SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
        for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) SafeArrayPutElement(psa, &i, &items[i]);
        pvArray->vt = VT_ARRAY | VT_VARIANT;
        pvArray->parray = psa;
        return S_OK;
    }

    xt::ComObject<CTestCommClient>* m_client = nullptr;
    CComPtr<IUnknown> m_translation;
    std::atomic<EDtmState> m_state{dsONLINE};
    std::atomic<HRESULT> m_uploadAnswer{S_OK};
    std::atomic<bool> m_offerLists{false};
    std::atomic<bool> m_offerTransfer{false};
    HRESULT m_transferResult = S_OK;
    VARIANT_BOOL m_transferAnswer = VARIANT_TRUE;
    std::map<std::u16string, std::vector<DWORD>> m_lists;
};

}  // namespace xt::test
