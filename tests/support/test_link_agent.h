// Stand-ins for the two sides of a DTM's communication client: the connection object of LinkAgent
// (served under its class id, as the client creates it) and the parent channel's
// IFdtCommunication. The connection object does what the client relies on: InitConnection binds
// it to an owner that must answer the callback, DTM and parameter-handler interfaces; GoOnline
// needs the owner going online and reports the parent's answer to the owner before it returns;
// GoOffline reports the disconnect the same way; an abort is fired by the test. Forwarded calls
// are recorded with their arguments and answered as the test scripted. The parent answers only
// its supported-protocols document.
//
// The connection object holds its owner without a reference, as the owner holds it: the owner's
// list is what keeps both alive, and a test never fires a callback after releasing the owner.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "no_late_binding.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "variant_text.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_module.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::test {

// What every connection object made while the script is in force answers.
struct LinkAgentScript {
    HRESULT initResult = S_OK;
    // GoOnline: the parent's answer as the owner hears it, then the call's own result and flag.
    VARIANT_BOOL connectAnswer = VARIANT_TRUE;
    HRESULT goOnlineResult = S_OK;
    // GoOffline, the same for the disconnect.
    VARIANT_BOOL disconnectAnswer = VARIANT_TRUE;
    HRESULT goOfflineResult = S_OK;
    // Forwarded calls: result, success flag and (for the ones with one) output.
    HRESULT callResult = S_OK;
    VARIANT_BOOL callSuccess = VARIANT_TRUE;
    CComVariant callOutput;
    bool offersOnlineState = true;
};

class CTestLinkAgent
    : public NoLateBinding<xt::ComClass<IxtFDTLinkAgent, xt::OfferedIf<IxtFdtCommClientOnlineState>,
                                        IxtFdtCommunicationClient4, IxtFdtSyncCommunicationClient,
                                        IxtFdtDirectParameterAccess, IxtFDTGenericCommService>> {
public:
    // ---- the tests' side ----

    // The script for objects made from now on (each object copies it when it is made).
    static void Script(const LinkAgentScript& script) {
        std::lock_guard<std::mutex> hold(SharedLock());
        SharedScript() = script;
    }
    // Every call any connection object received, in order: "<id-prefix> Name(args)".
    static std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(SharedLock());
        return SharedCalls();
    }
    static std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> hold(SharedLock());
        return std::exchange(SharedCalls(), {});
    }
    static void Reset() {
        std::lock_guard<std::mutex> hold(SharedLock());
        SharedScript() = LinkAgentScript{};
        SharedCalls().clear();
    }

    // The class behind a connection object the client hands out.
    static CTestLinkAgent* Of(IUnknown* pConnection) {
        CComPtr<IxtFDTLinkAgent> spLink;
        if (pConnection) pConnection->QueryInterface(IID_IxtFDTLinkAgent, reinterpret_cast<void**>(&spLink));
        return spLink ? static_cast<CTestLinkAgent*>(spLink.p) : nullptr;
    }

    // This object's script, changed after it was made.
    void Answer(const LinkAgentScript& script) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_script = script;
    }
    // The parent aborted the connection.
    HRESULT FireAbort() { return m_pOwner ? m_pOwner->COC_Abort(m_bsID) : E_UNEXPECTED; }
    std::u16string Id() const { return std::u16string(m_bsID.View()); }
    std::u16string ProtocolId() const { return std::u16string(m_bsProtocolID.View()); }
    std::u16string SchemaFolder() const { return std::u16string(m_bsSchemaFolder.View()); }
    IUnknown* Parent() const { return m_pParent; }

    bool Offers(std::type_identity<IxtFdtCommClientOnlineState>) { return Current().offersOnlineState; }

    // ---- IxtFDTLinkAgent ----
    HRESULT InitConnection(BSTR bsProtocolId, IUnknown* pUnkOwner, IUnknown* pUnkExtComm, BSTR bsSchemaFolder,
                           BSTR* pbsId) override {
        if (!pUnkOwner || !pbsId || !pUnkExtComm) return E_INVALIDARG;
        if (m_pOwner) return E_UNEXPECTED;
        CComPtr<IxtFdtLinkAgentCallback> spCallback;
        CComPtr<IxtFdtBaseDTM> spDtm;
        CComPtr<IxtFdtParameterHandler4> spHandler;
        pUnkOwner->QueryInterface(IID_IxtFdtLinkAgentCallback, reinterpret_cast<void**>(&spCallback));
        pUnkOwner->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spDtm));
        pUnkOwner->QueryInterface(IID_IxtFdtParameterHandler4, reinterpret_cast<void**>(&spHandler));
        if (!spCallback || !spDtm || !spHandler) return E_NOINTERFACE;
        const HRESULT hr = Current().initResult;
        if (FAILED(hr)) return hr;
        CComBSTR bsId;
        CreateInvokeId(&bsId);
        m_bsID = bsId;
        m_bsProtocolID = bsProtocolId;
        m_bsSchemaFolder = bsSchemaFolder;
        m_pOwner = spCallback;
        m_pDtm = spDtm;
        m_pParent = pUnkExtComm;
        Record("InitConnection(" + Text(bsProtocolId) + ")");
        *pbsId = bsId.Detach();
        return S_OK;
    }
    HRESULT GetConnectionInformation(BSTR*, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // ---- IxtFdtCommClientOnlineState ----
    HRESULT GoOnline(VARIANT_BOOL* pvbSuccess) override {
        Record("GoOnline");
        if (!pvbSuccess || !m_pOwner) return E_INVALIDARG;
        *pvbSuccess = VARIANT_FALSE;
        EDtmState state = dsNOTHING;
        if (FAILED(m_pDtm->GetDTMState(&state)) || state != dsGOINGONLINE) return E_UNEXPECTED;
        const LinkAgentScript script = Current();
        m_pOwner->COC_ConnectResponse(m_bsID, script.connectAnswer, CComVariant(u"kept"),
                                      script.connectAnswer ? nullptr : CComBSTR(u"Error: refused").m_str);
        *pvbSuccess = script.connectAnswer;
        return script.goOnlineResult;
    }
    HRESULT GoOffline(VARIANT_BOOL* pvbResult) override {
        Record("GoOffline");
        if (!pvbResult || !m_pOwner) return E_INVALIDARG;
        const LinkAgentScript script = Current();
        m_pOwner->COC_DisconnectResponse(m_bsID, script.disconnectAnswer, CComVariant(), nullptr);
        *pvbResult = script.disconnectAnswer;
        return script.goOfflineResult;
    }

    // ---- forwarded calls ----
    HRESULT SetExternalCommunication(IUnknown*) override { return E_NOTIMPL; }
    HRESULT SendReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) override {
        return Answered("SendReadRequest(" + Describe(vParId) + ")", pvbSuccess);
    }
    HRESULT SendWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
        return Answered("SendWriteRequest(" + Describe(vParId) + ", " + Describe(vValue) + ")", pvbSuccess);
    }
    HRESULT SendConnectRequest(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendDisconnectRequest(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendTransactionRequest(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendBlockingReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) override {
        return Answered("SendBlockingReadRequest(" + Describe(vParId) + ")", pvbSuccess);
    }
    HRESULT SendBlockingWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
        return Answered("SendBlockingWriteRequest(" + Describe(vParId) + ", " + Describe(vValue) + ")", pvbSuccess);
    }
    HRESULT DirectReadDeviceParameter(VARIANT vParId, VARIANT* pvValue) override {
        Record("DirectReadDeviceParameter(" + Describe(vParId) + ")");
        const LinkAgentScript script = Current();
        if (pvValue) VariantCopy(pvValue, &script.callOutput);
        return script.callResult;
    }
    HRESULT DirectWriteDeviceParameter(VARIANT vParId, VARIANT vValue) override {
        Record("DirectWriteDeviceParameter(" + Describe(vParId) + ", " + Describe(vValue) + ")");
        return Current().callResult;
    }
    HRESULT BlockingServiceCall(BSTR bsProtocolId, VARIANT vInput, VARIANT vArgument, VARIANT* pvOutput,
                                VARIANT_BOOL* pvbSuccess) override {
        const LinkAgentScript script = Current();
        if (pvOutput) VariantCopy(pvOutput, &script.callOutput);
        return Answered("BlockingServiceCall(" + Text(bsProtocolId) + ", " + Describe(vInput) + ", " +
                            Describe(vArgument) + ")",
                        pvbSuccess);
    }
    HRESULT ServiceRequest(BSTR bsProtocolId, VARIANT vSinkId, BSTR bsService, VARIANT vInput, VARIANT vArgument,
                           VARIANT_BOOL* pvbSuccess) override {
        return Answered("ServiceRequest(" + Text(bsProtocolId) + ", " + Describe(vSinkId) + ", " + Text(bsService) +
                            ", " + Describe(vInput) + ", " + Describe(vArgument) + ")",
                        pvbSuccess);
    }
    HRESULT AdviseEventSink(IUnknown*, VARIANT* pvSinkId, VARIANT_BOOL* pvbSuccess) override {
        if (pvSinkId) {
            const CComVariant vSinkId(7);
            VariantCopy(pvSinkId, &vSinkId);
        }
        return Answered("AdviseEventSink", pvbSuccess);
    }
    HRESULT UnadviseEventSink(VARIANT vSinkId, VARIANT_BOOL* pvbSuccess) override {
        return Answered("UnadviseEventSink(" + Describe(vSinkId) + ")", pvbSuccess);
    }

protected:
    CTestLinkAgent() {
        std::lock_guard<std::mutex> hold(SharedLock());
        m_script = SharedScript();
    }

private:
    static std::mutex& SharedLock() {
        static std::mutex lock;
        return lock;
    }
    static LinkAgentScript& SharedScript() {
        static LinkAgentScript script;
        return script;
    }
    static std::vector<std::string>& SharedCalls() {
        static std::vector<std::string> calls;
        return calls;
    }
    static std::string Text(BSTR b) { return b ? std::string(b, b + SysStringLen(b)) : std::string("null"); }

    LinkAgentScript Current() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_script;
    }
    // Calls are named by the first eight characters of the object's id.
    void Record(const std::string& call) {
        const std::string id = Text(m_bsID).substr(0, 8);
        std::lock_guard<std::mutex> hold(SharedLock());
        SharedCalls().push_back(id + " " + call);
    }
    HRESULT Answered(const std::string& call, VARIANT_BOOL* pvbSuccess) {
        Record(call);
        const LinkAgentScript script = Current();
        if (pvbSuccess) *pvbSuccess = script.callSuccess;
        return script.callResult;
    }

    std::mutex m_lock;
    LinkAgentScript m_script;
    CComBSTR m_bsID;
    CComBSTR m_bsProtocolID;
    CComBSTR m_bsSchemaFolder;
    IxtFdtLinkAgentCallback* m_pOwner = nullptr;  // not held: see the top of the file
    IxtFdtBaseDTM* m_pDtm = nullptr;
    IUnknown* m_pParent = nullptr;
};

// The parent channel's communication, as far as the client asks it.
class CTestParentChannel : public NoLateBinding<xt::ComClass<IFdtCommunication>> {
public:
    // The supported-protocols document of the bus categories, in order; a category given as the
    // empty text is written without its attribute.
    void Offer(std::vector<std::u16string> categories) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_categories = std::move(categories);
    }
    int SupportedProtocolsAsked() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_asked;
    }

    HRESULT GetSupportedProtocols(BSTR* pbsResult) override {
        if (!pbsResult) return E_POINTER;
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_asked;
        std::u16string doc = u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:BusCategories>";
        for (const std::u16string& category : m_categories)
            doc += category.empty() ? u"<fdt:BusCategory/>" : u"<fdt:BusCategory busCategory=\"" + category + u"\"/>";
        doc += u"</fdt:BusCategories></FDT>";
        *pbsResult = CComBSTR(doc.c_str()).Detach();
        return S_OK;
    }
    HRESULT Abort(BSTR) override { return E_NOTIMPL; }
    HRESULT ConnectRequest(IFdtCommunicationEvents*, BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT DisconnectRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT TransactionRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SequenceBegin(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SequenceStart(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SequenceEnd(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

    static CComPtr<xt::ComObject<CTestParentChannel>> Create() {
        CComPtr<xt::ComObject<CTestParentChannel>> parent;
        xt::ComObject<CTestParentChannel>::CreateInstance(&parent.p);
        return parent;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::u16string> m_categories;
    int m_asked = 0;
};

// Serves the connection object under LinkAgent's class id for the life of the object, with a
// fresh script and call list.
class TestLinkAgentClass {
public:
    TestLinkAgentClass()
        : cookie_(xt::RegisterProcessClass(CLSID_OrvelNexConnection, &xt::CreateModuleObject<CTestLinkAgent>)) {
        CTestLinkAgent::Reset();
    }
    ~TestLinkAgentClass() {
        xt::RevokeProcessClass(cookie_);
        CTestLinkAgent::Reset();
    }
    TestLinkAgentClass(const TestLinkAgentClass&) = delete;
    TestLinkAgentClass& operator=(const TestLinkAgentClass&) = delete;

private:
    DWORD cookie_;
};

}  // namespace xt::test
