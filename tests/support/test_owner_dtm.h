// The DTM that owns a channel, as the channel sees it: an IDtm identity with a state and a system
// tag (IxtFdtBaseDTM), the private messages the channel sends it (error texts, progress), its
// storage state and channel transience, and, when a test offers them, its audit trail and its
// translation document. Its own parameter handler holds the child-changed counter a sub-topology
// channel raises. Records what it is told.
#pragma once

#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "no_late_binding.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_parameterhandlerimpl.h"

namespace xt::test {

// The parameter handler base below takes the address of this constant as a template argument. It
// therefore has to be declared before the class, and inline gives it one address, hence one
// handler type, in all translation units.
inline constexpr CLSID CLSID_TestOwnerDtm = MakeGuid("2B7E4C19-6D3A-4F85-9C20-8E1D5A7B3F64");
// The owner's child-changed counter, numbered as the communication DTM numbers its own.
inline constexpr DWORD kChildChangedParId = 1007;

// One private message as the DTM received it.
struct ReceivedDtmMessage {
    // Held after conversion to an unsigned 32-bit value, whatever variant type the sender used.
    DWORD messageId;
    // An owning copy, so a string in it stays readable after the sender has freed its own.
    CComVariant data;
};

// One audit-trail event.
struct AuditEvent {
    std::u16string descriptor;  // u"<null>" for none
    // A null string is stored as empty here and in the two values below; only the descriptor keeps
    // null and empty apart.
    std::u16string variable;
    std::u16string oldValue;
    std::u16string newValue;
};

// Calls may arrive on another thread than the test's. The mutex guards the system tag, the
// translations and everything recorded, while the state, the storage answer and the offer flags
// are atomics read without it. Results reach the test as copies.
class CTestOwnerDtm
    : public NoLateBinding<xt::ComClass<
          xt::Dual<IDtm>, xt::Dual<IxtFdtBaseDTM>, xt::Dual<IxtFdtDtmEvents>, IxtFdtStorageState,
          xt::OfferedIf<IxtFdtChannelPersist>, xt::OfferedIf<IxtFdtAuditTrail>, xt::OfferedIf<IxtFdtTranslation>,
          xt::Chain<CxtFDT_ParameterHandlerImpl<CTestOwnerDtm, &CLSID_TestOwnerDtm>>>> {
public:
    using Handler = CxtFDT_ParameterHandlerImpl<CTestOwnerDtm, &CLSID_TestOwnerDtm>;

    // Public, so a test can also set it directly; it starts online.
    std::atomic<EDtmState> m_eState{dsONLINE};

    // Registers the counter while the object is being constructed, so the parameter exists before
    // a channel raises it or ChildChangedCounter reads it.
    HRESULT FinalConstruct() {
        // The range 0 to 4294967295 spans the whole of VT_UI4, and ChildChangedCounter accepts no
        // other type.
        AddRangeParameter(&m_ParamCollection, PARMODE_DTM, kChildChangedParId, -1, "ChildDTM was changed", 0, VT_UI4,
                          0, 4294967295.0, 0, 0, FALSE);
        return S_OK;
    }

    // ---- what a test sets ----

    void SetSystemTag(const char16_t* tag) {
        // Assigning the tag replaces the string that GetSystemTag copies, so both hold the lock.
        std::lock_guard<std::mutex> hold(m_lock);
        m_bsSystemTag = tag;
    }
    void OfferChannelPersist(bool offer) { m_bOffersChannelPersist = offer; }
    void OfferAuditTrail(bool offer) { m_bOffersAuditTrail = offer; }
    // A translation document of these path / text pairs, or none.
    void SetTranslations(std::map<std::u16string, std::u16string> texts) {
        // Replaces the earlier texts as a whole. An empty map still turns the offer on; each path
        // asked for is then recorded and answered as not translated.
        std::lock_guard<std::mutex> hold(m_lock);
        m_translations = std::move(texts);
        // Set after the texts are in place, so a caller that sees the interface offered also finds
        // them.
        m_bOffersTranslation = true;
    }
    void SetStorageStateAnswer(LONG state) { m_lStorageState = state; }

    // ---- what the DTM was told ----

    std::vector<ReceivedDtmMessage> DtmMessages() {
        // Returns a copy made under the lock, so a test can walk it while further messages come
        // in.
        std::lock_guard<std::mutex> hold(m_lock);
        return m_messages;
    }
    // The texts of the error messages (16), in order.
    std::vector<std::u16string> ErrorTexts() {
        std::vector<std::u16string> texts;
        // Walks the copy from DtmMessages and takes no lock here: the mutex isn't recursive, so
        // holding it across that call would deadlock. A message 16 whose data isn't a string is
        // skipped, so there can be fewer texts than such messages.
        for (const ReceivedDtmMessage& m : DtmMessages())
            if (m.messageId == 16 && m.data.vt == VT_BSTR)
                texts.emplace_back(m.data.bstrVal, SysStringLen(m.data.bstrVal));
        return texts;
    }
    // Holds what came in through SetDtmStorageState; the handler's own SetStorageState leaves no
    // trace here.
    std::vector<LONG> StorageStatesSet() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_storageStates;
    }
    int TransientCalls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_transientCalls;
    }
    std::vector<AuditEvent> AuditEvents() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_auditEvents;
    }
    std::vector<std::u16string> TranslationPaths() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_translationPaths;
    }
    // The variant starts empty, so a read that leaves it untouched gives 0xFFFFFFFF. The same
    // value is the top of the counter's range.
    DWORD ChildChangedCounter() {
        CComVariant value;
        GetParamValue(kChildChangedParId, &value);
        return value.vt == VT_UI4 ? value.ulVal : 0xFFFFFFFFu;
    }

    // The argument carries no data; its type alone picks the overload for the interface in
    // question. The answer follows the flag as it stands at the time of the call.
    bool Offers(std::type_identity<IxtFdtChannelPersist>) const { return m_bOffersChannelPersist; }
    bool Offers(std::type_identity<IxtFdtAuditTrail>) const { return m_bOffersAuditTrail; }
    bool Offers(std::type_identity<IxtFdtTranslation>) const { return m_bOffersTranslation; }

    // ---- what its parameter handler asks of it ----

    static void OnError(CTestOwnerDtm*, LPCSTR, ...) {}
    // This and the stubs around it report success and record nothing, so the handler can go on
    // without adding to the lists a test checks.
    HRESULT SendVariableEvent(LPCSTR, VARIANT, VARIANT, LPCSTR) { return S_OK; }
    HRESULT SetStorageState(LONG) { return S_OK; }
    HRESULT SetDelaySaveRequest(BOOL) { return S_OK; }
    HRESULT SendProgress(LPCOLESTR, SHORT, VARIANT_BOOL) { return S_OK; }

    // IDtm: nothing a channel calls.
    HRESULT Environment(BSTR, IFdtContainer*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT InitNew(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Config(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetCommunication(IFdtCommunication*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToRelease(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ReleaseCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguage(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetFunctions(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT InvokeFunctionRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrivateDialogEnabled(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // IxtFdtBaseDTM: the state and the system tag.
    HRESULT SetDTMState(EDtmState eNewState) override {
        // Any state is taken, with no check of the transition from the old one.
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
    HRESULT GetSystemTag(BSTR* pbsSystemTag) override {
        if (!pbsSystemTag) return E_POINTER;
        // Held until the copy is made. The caller owns the returned string and must free it.
        std::lock_guard<std::mutex> hold(m_lock);
        *pbsSystemTag = m_bsSystemTag.Copy();
        return S_OK;
    }
    HRESULT OnDevParResponse(VARIANT_BOOL, DWORD, VARIANT, BSTR) override { return E_NOTIMPL; }

    // IxtFdtDtmEvents
    HRESULT DtmMessage(VARIANT vMessageId, VARIANT vData) override {
        CComVariant vId;
        // The id may come in any variant type that converts: a VT_I2 of 16 is recorded as 16. One
        // that doesn't convert is refused before the lock is taken, and the list stays unchanged.
        if (FAILED(VariantChangeType(&vId, &vMessageId, 0, VT_UI4))) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_lock);
        // vData belongs to the caller, who may clear it after the call, so a copy is stored.
        m_messages.push_back({vId.ulVal, CComVariant(vData)});
        return S_OK;
    }

    // IxtFdtStorageState
    HRESULT SetDtmStorageState(LONG eStorageState) override {
        std::lock_guard<std::mutex> hold(m_lock);
        // Only recorded: GetDtmStorageState keeps giving the value from SetStorageStateAnswer,
        // whatever is set here.
        m_storageStates.push_back(eStorageState);
        return S_OK;
    }
    HRESULT GetDtmStorageState(LONG* peStorageState) override {
        if (!peStorageState) return E_POINTER;
        *peStorageState = m_lStorageState.load();
        return S_OK;
    }

    // IxtFdtChannelPersist
    HRESULT PutChannelsToXml(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetChannelsFromXml(BSTR) override { return E_NOTIMPL; }
    HRESULT SetChannelsTransient(VARIANT_BOOL vbTransient) override {
        std::lock_guard<std::mutex> hold(m_lock);
        // VARIANT_TRUE is -1, so a plain 1 isn't counted. Other values still succeed.
        if (vbTransient == VARIANT_TRUE) ++m_transientCalls;
        return S_OK;
    }

    // IxtFdtAuditTrail
    HRESULT EnableTransaction(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT AddEvent(BSTR) override { return E_NOTIMPL; }
    HRESULT AddDeviceStatusEvent(BSTR, VARIANT, VARIANT, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT AddFunctionEvent(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT AddVariableEvent(BSTR bsDescriptor, BSTR bsVariableName, BSTR bsOldValue, BSTR bsNewValue) override {
        std::lock_guard<std::mutex> hold(m_lock);
        // A null descriptor becomes "<null>" and an empty one stays empty, so a test can tell
        // which was passed.
        m_auditEvents.push_back({bsDescriptor ? Text(bsDescriptor) : u"<null>", Text(bsVariableName), Text(bsOldValue),
                                 Text(bsNewValue)});
        return S_OK;
    }

    // IxtFdtTranslation: the texts the test gave, by path.
    HRESULT TranslateString(BSTR bsPath, BSTR* pbsText, VARIANT_BOOL* pvbTranslated) override {
        if (!pbsText || !pvbTranslated) return E_POINTER;
        *pbsText = nullptr;
        *pvbTranslated = VARIANT_FALSE;
        std::lock_guard<std::mutex> hold(m_lock);
        // Recorded before the lookup, so paths without a text and repeated paths appear too.
        m_translationPaths.push_back(Text(bsPath));
        const auto found = m_translations.find(Text(bsPath));
        // A missing text is no error. With only "a/b" mapped to "Open", "a/b" gives "Open" and
        // VARIANT_TRUE, while "a/c" gives a null string and VARIANT_FALSE, both with S_OK.
        if (found == m_translations.end()) return S_OK;
        *pbsText = SysAllocStringLen(found->second.data(), static_cast<UINT>(found->second.size()));
        *pvbTranslated = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetSupportedLanguageCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSupportedLanguageByIndex(LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT SelectLanguage(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguageDocument(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ValidatePath(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    // Takes the length from the BSTR itself, so embedded null characters survive; a null BSTR
    // gives an empty string.
    static std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

    std::mutex m_lock;
    CComBSTR m_bsSystemTag{u"Parent"};
    std::vector<ReceivedDtmMessage> m_messages;
    std::vector<LONG> m_storageStates;
    int m_transientCalls = 0;
    std::vector<AuditEvent> m_auditEvents;
    std::map<std::u16string, std::u16string> m_translations;
    std::vector<std::u16string> m_translationPaths;
    std::atomic<LONG> m_lStorageState{0};
    // Channel persistence is offered from the start; the audit trail and the translation appear
    // only once a test asks for them.
    std::atomic<bool> m_bOffersChannelPersist{true};
    std::atomic<bool> m_bOffersAuditTrail{false};
    std::atomic<bool> m_bOffersTranslation{false};
};

}  // namespace xt::test
