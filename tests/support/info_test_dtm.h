// A DTM built on the toolkit's DTM base as the gateway-module DTM is, with the parts that what a
// frame learns of a DTM stands on: the translation (its file "SlotDtm_Translation.xml" in the
// translation folder the registry names), the channel container with the module's eight HART
// channels, and a recording stand-in for the function container's user-interface container.
// Where the base calls parts this DTM does not have (the environment halves, the operation
// phase, the function table), it answers as the module DTM's own parts do, and records what it
// was asked.
#pragma once

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dtmobjectbase_parameters.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/variant_convert.h"
#include "test_channel.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_channelcontainerimpl.h"
#include "xtfdt_dtmtranslation.h"
#include "xtfdt_functions_enum.h"

#ifndef XT_SCHEMA_DIR
#define XT_SCHEMA_DIR "schemas"
#endif

namespace xt::test {

inline constexpr CLSID CLSID_InfoTestDtm = MakeGuid("6B2D41E7-90C3-4A5F-8E16-3C7B0A9D52F4");
// Its DTM thread class: not served, the tests of this DTM start no DTM thread.
inline constexpr CLSID CLSID_InfoTestDtmThread = MakeGuid("0D7E93A2-5B18-4C6F-A2E4-91F3B6C8D057");

// The translation folder in the registry, as the installation writes it (the test's registry).
inline void SetTranslationFolder(const std::string& folder) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, g_szMainTranslationKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "TranslationPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
}

class CInfoTestDtm;
using InfoTestDtmBase = CxtFDT_BaseDTMImpl<CInfoTestDtm, &CLSID_InfoTestDtm, &CLSID_InfoTestDtmThread>;
using InfoTestDtmTranslation = CxtFDT_DtmTranslationImpl<CInfoTestDtm, &CLSID_InfoTestDtm>;
using InfoTestDtmChannels = CxtFDT_ChannelContainerImpl<CInfoTestDtm, &CLSID_InfoTestDtm>;

using InfoTestDtmMap = xt::ComClass<
    xt::Inherited<IxtFdtBaseDTM>, xt::Inherited<IxtFdtDtmEvents>, xt::Inherited<IDtm>, xt::Inherited<IDtm2>,
    xt::Inherited<IDtmInformation>, xt::Inherited<IDtmParameter>, xt::Inherited<IFdtEvents>,
    xt::Inherited<IxtFdtParameterHandler4>, xt::Inherited<IxtFdtParameterInfo>, xt::Inherited<IxtFdtParameterValidation>,
    xt::Inherited<IxtFdtParametersImportExport>, xt::Inherited<IPersistStreamInit>, xt::Inherited<IPersistPropertyBag>,
    xt::Inherited<IxtFdtStorageState>, xt::Inherited<IxtFdtExtDocument>, xt::Inherited<IDtmSingleDeviceDataAccess>,
    xt::Inherited<IDtmSingleInstanceDataAccess>, xt::Inherited<IxtSdaHandler>, xt::Inherited<IxtFdtTranslation>,
    xt::Inherited<IxtFdtDtmTranslation>, xt::Inherited<IxtFdtTranslationEvent>, xt::Inherited<IxtFDT_AboutInformations>,
    IxtFdtActiveXContainer, xt::Inherited<IDtmChannel>, xt::Inherited<IxtFdtChannelContainer4>,
    xt::Inherited<IxtFdtChannelManagement>, xt::Inherited<IxtFdtChannelPersist>, xt::Inherited<IDtmImportExport>>;

class CInfoTestDtm : public InfoTestDtmBase,
                     public InfoTestDtmTranslation,
                     public InfoTestDtmChannels,
                     public InfoTestDtmMap {
public:
    using Base = InfoTestDtmBase;
    using InterfaceMap = InfoTestDtmMap::InterfaceMap;
    using Documents = CxtFDT_ExtDocumentMgr<CInfoTestDtm>;

    // How the stand-ins answer from now on.
    struct Answers {
        HRESULT envPart1 = S_OK;
        HRESULT envPart2 = S_OK;
        HRESULT checkOperationPhase = S_OK;
        HRESULT functionListResult = S_OK;
        bool functionListGiven = false;  // else the list is null, as while no function is offered
        std::u16string functionListText;
        std::u16string documents, bitmaps, icons;  // external-document fragments of every device type
    };

    static std::span<const ChannelTableRecord> GetChannelTable() { return kHartChannelTable; }
    static const char* TranslationFileName() { return "SlotDtm_Translation.xml"; }
    static const char* const* XMLSchemaList() {
        static const char* const kSchemas[] = {"DTMInformationSchema.xml",    "FDTDataTypesSchema.xml",
                                               "FDTApplicationIdSchema.xml",  "DTMFunctionsSchema.xml",
                                               "DTMFunctionCallSchema.xml",   "FDTOperationPhaseSchema.xml",
                                               ""};
        return kSchemas;
    }

    HRESULT FinalConstruct() { return Base::FinalConstruct(); }
    HRESULT DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD) {
        xt::slotdtm::DefineModuleDtmParameters(*this, pColl);
        if (pCount) pColl->GetCount(pCount);
        return S_OK;
    }

    // ---- the environment halves, as the life cycle will run them: the frame and the schemas ----
    HRESULT EnvPart1(BSTR bsSystemTag, IFdtContainer* pContainer) override {
        Note("EnvPart1");
        const Answers answers = Current();
        if (FAILED(answers.envPart1)) return answers.envPart1;
        SetFrameInterfaces(bsSystemTag, pContainer, m_vsFdtFrameVersion.load());
        return this->InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR));
    }
    HRESULT EnvPart2(IFdtContainer*) override {
        Note("EnvPart2 at version " + std::to_string(m_vsFdtFrameVersion.load()));
        return Current().envPart2;
    }

    // ---- the operation phase, as the user-level part will store it ----
    HRESULT CheckOperationPhase(VARIANT vOpPhase) {
        if (vOpPhase.vt != VT_BSTR) return E_INVALIDARG;
        const std::u16string_view text(vOpPhase.bstrVal, SysStringLen(vOpPhase.bstrVal));
        Note("phase " + std::string(text.begin(), text.end()));
        const std::pair<std::u16string_view, DWORD> phases[] = {
            {u"notSupported", 0}, {u"engineering", 1}, {u"commissioning", 2}, {u"runtime", 4}, {u"service", 8}};
        for (const auto& [word, value] : phases)
            if (word == text) m_dwOperationPhase = value;
        return Current().checkOperationPhase;
    }

    // ---- the function table, as the function container will look it up ----
    HRESULT Succeeds() {
        Note("ran Succeeds");
        return S_FALSE;
    }
    HRESULT Fails() {
        Note("ran Fails");
        return E_FAIL;
    }
    HRESULT GetFunctionInfoFromId(int id, SxtFDT_FunctionInfo<CInfoTestDtm>** ppInfo) {
        static SxtFDT_FunctionInfo<CInfoTestDtm> table[] = {
            {2, 0, 1, "Settings", "Settings", "", "", 1, 1, 0xFFFFFFFF, FALSE, nullptr, nullptr, "x.y", 0, 0, "", "", ""},
            {1, 0, 2, "Succeeds", "Succeeds", "", "", 1, 1, 0xFFFFFFFF, FALSE, &CInfoTestDtm::Succeeds, nullptr, "",
             0, 0, "", "", ""},
            {1, 0, 3, "Fails", "Fails", "", "", 1, 1, 0xFFFFFFFF, FALSE, &CInfoTestDtm::Fails, nullptr, "", 0, 0, "",
             "", ""},
        };
        *ppInfo = nullptr;
        for (auto& entry : table)
            if (entry.m_nFunctionId == id) *ppInfo = &entry;
        return *ppInfo ? S_OK : E_FAIL;
    }

    // ---- external documents: fragments of every device type, or the toolkit's of a list ----
    HRESULT GetDtmDocuments(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        if (m_bListsDocuments) return Documents::GetDtmDocuments(pbsResult, bsDeviceTypeId);
        return Fragment(Current().documents, "documents", bsDeviceTypeId, pbsResult);
    }
    HRESULT GetDeviceBitmaps(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        if (m_bListsDocuments) return Documents::GetDeviceBitmaps(pbsResult, bsDeviceTypeId);
        return Fragment(Current().bitmaps, "bitmaps", bsDeviceTypeId, pbsResult);
    }
    HRESULT GetDeviceIcons(BSTR* pbsResult, BSTR bsDeviceTypeId) override {
        if (m_bListsDocuments) return Documents::GetDeviceIcons(pbsResult, bsDeviceTypeId);
        return Fragment(Current().icons, "icons", bsDeviceTypeId, pbsResult);
    }
    // The DTM lists these external documents, as a DTM class does when it is built; from now on
    // the toolkit writes the fragments. Before the DTM is shared with another thread.
    void ListDocuments(std::vector<SxtFDT_ExtDocument> entries) {
        m_Documents = std::move(entries);
        m_bListsDocuments = true;
    }

    // ---- IxtFdtActiveXContainer: what the DTM core hands its user interfaces ----
    HRESULT GetActiveXFunctionList(BSTR* pbsList) override {
        const Answers answers = Current();
        *pbsList = answers.functionListGiven ? CComBSTR(answers.functionListText.c_str()).Detach() : nullptr;
        return answers.functionListResult;
    }
    HRESULT SetActiveX(BSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT FireSetDTMState(DWORD) override { return S_OK; }
    HRESULT FireErrorDevParResponse(VARIANT, BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT FireActiveXMessage(VARIANT vMessageId, VARIANT vData) override {
        CComVariant id, data;
        VariantChangeType(&id, &vMessageId, 0, VT_UI4);
        VariantChangeType(&data, &vData, 0, VT_BSTR);
        const std::u16string_view text(data.vt == VT_BSTR ? data.bstrVal : nullptr,
                                       data.vt == VT_BSTR ? SysStringLen(data.bstrVal) : 0);
        Note("ui message " + std::to_string(id.ulVal) + " " + std::string(text.begin(), text.end()) + " vt " +
             std::to_string(vData.vt) + " on thread " + std::to_string(GetCurrentThreadId()));
        return S_OK;
    }
    HRESULT SendCloseActiveX(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendOpenActiveX(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetActiveXEnable(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT UserMessage(BSTR, BSTR, VARIANT, LONG*) override { return E_NOTIMPL; }

    // ---- for tests ----
    void Set(const Answers& answers) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_answers = answers;
    }
    Answers Current() {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return m_answers;
    }
    void Note(std::string what) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_notes.push_back(std::move(what));
    }
    std::vector<std::string> TakeNotes() {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return std::exchange(m_notes, {});
    }
    void PlaceInState(EDtmState s) { m_eDtmState.store(s); }
    void SetUserLevel(DWORD level) { m_dwUserLevel = level; }
    void UseFrame(const char16_t* systemTag, IFdtContainer* frame, LONG frameVersion) {
        SetFrameInterfaces(CComBSTR(systemTag), frame, frameVersion);
    }
    // Only the frame's event interface, as a frame that hands over no container.
    void UseEventSink(IDtmEvents* sink) {
        std::lock_guard<std::mutex> hold(m_frameLock);
        m_spEventSink = sink;
    }
    LONG FrameVersion() const { return m_vsFdtFrameVersion.load(); }
    bool HasEvent2Sink() {
        std::lock_guard<std::mutex> hold(m_frameLock);
        return m_spEvent2Sink != nullptr;
    }
    DWORD OperationPhase() const { return m_dwOperationPhase; }
    bool PrivateDialogsEnabled() const { return m_bPrivateDialogEnabled.load() != FALSE; }
    HANDLE ProgressEvent() const { return m_hProgressEvent; }
    std::vector<CComBSTR> InitErrors() {
        std::lock_guard<std::mutex> hold(m_initErrorLock);
        return m_vecInitErrors;
    }
    CComBSTR LanguageCode() {
        std::lock_guard<std::mutex> hold(m_TranslationLock);
        return m_bsLanguageCode;
    }
    bool HasTranslationDocument() { return this->HasDocument(); }
    CChannelList& Channels() { return m_ChannelList; }

private:
    HRESULT Fragment(const std::u16string& text, const char* which, BSTR bsDeviceTypeId, BSTR* pbsResult) {
        const std::u16string_view id(bsDeviceTypeId ? bsDeviceTypeId : u"", SysStringLen(bsDeviceTypeId));
        Note(std::string(which) + " of '" + std::string(id.begin(), id.end()) + "'");
        *pbsResult = text.empty() ? nullptr : CComBSTR(text.c_str()).Detach();
        return S_OK;
    }

    bool m_bListsDocuments = false;
    std::mutex m_recordLock;
    Answers m_answers;
    std::vector<std::string> m_notes;
};

}  // namespace xt::test
