// A module DTM with its communication client, a parent channel that offers the gateway bus
// category, and connection objects served under LinkAgent's class id; the trace log captured.
// A protocol of the tests' own stands beside the gateway protocol where two are needed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "test_link_agent.h"
#include "test_module_dtm.h"
#include "variant_text.h"
#include "xtfdt_baseprotocolimpl.h"

namespace xt::test {

inline constexpr char16_t kGatewayId[] = u"5198A23F-54CA-48FC-B33C-BA50AF7837C8";
inline constexpr char16_t kHartId[] = u"036D1498-387B-11D4-86E1-00E0987270B9";
inline constexpr GUID kHartCategory = MakeGuid("036D1498-387B-11D4-86E1-00E0987270B9");
inline constexpr char16_t kFskId[] = u"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D";
inline constexpr GUID kFskCategory = MakeGuid("98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D");

// A protocol whose answers the test sets.
class ScriptedProtocol : public CxtFDT_BaseProtocolImpl {
public:
    explicit ScriptedProtocol(const GUID& id) { SetProtocolId(id); }
    HRESULT parametersResult = S_OK;
    VARIANT_BOOL parametersSuccess = VARIANT_TRUE;
    std::u16string parametersText;
    VARIANT_BOOL acceptsDocument = VARIANT_FALSE;
    int inits = 0;

    bool Init(IUnknown* pUnk) override {
        ++inits;
        return CxtFDT_BaseProtocolImpl::Init(pUnk);
    }
    HRESULT GetProtocolParameters(VARIANT_BOOL* pvbSuccess, BSTR* pbsText) override {
        *pvbSuccess = parametersSuccess;
        if (!parametersText.empty()) *pbsText = CComBSTR(parametersText.c_str()).Detach();
        return parametersResult;
    }
    HRESULT SetProtocolParameters(VARIANT_BOOL* pvbSuccess, IUnknown*) override {
        *pvbSuccess = acceptsDocument;
        return S_OK;
    }
};

class CommClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        dtm_ = TestDtmClasses::CreateDtm();
        ASSERT_TRUE(dtm_);
        parent_ = CTestParentChannel::Create();
        parent_->Offer({kGatewayId});
    }
    void TearDown() override {
        // As the frame releases a DTM: its protocols let go of it.
        Dtm().MarkPreparedToRelease();
        Dtm().SetExternalCommunication(nullptr);
        // Protocols a test took out of the list hold the DTM all the same.
        Dtm().Protocol().Terminate();
        hart_.Terminate();
        fsk_.Terminate();
        dtm_.Release();
    }

    CTestModuleDtm& Dtm() { return *TestDtmClasses::ClassOf(dtm_); }
    template <class I>
    CComPtr<I> Ask() {
        CComPtr<I> itf;
        dtm_->QueryInterface(I::iid, reinterpret_cast<void**>(&itf));
        return itf;
    }
    IUnknown* Parent() { return static_cast<IFdtCommunication*>(parent_.p); }
    // The parent handed over, as SetCommunication hands it.
    void Connect() { ASSERT_EQ(S_OK, Dtm().SetExternalCommunication(Parent())); }
    // A second connection-object class, serving the HART bus category.
    void AddHartClass() { Dtm().ConnectionClasses().push_back({CLSID_OrvelNexConnection, CComBSTR(kHartId)}); }
    // A connection added (not taken online) through the management interface; its object.
    CTestLinkAgent* Add(const char16_t* protocolId) {
        CComBSTR id;
        EXPECT_EQ(S_OK, Ask<IxtFdtConnectionManagement>()->AddConnection(CComBSTR(protocolId), &id));
        return Agent(id);
    }
    CTestLinkAgent* Agent(BSTR id) {
        CComPtr<IUnknown> connection;
        EXPECT_EQ(S_OK, Ask<IxtFdtConnectionManagement>()->GetConnectionById(id, &connection));
        return CTestLinkAgent::Of(connection);
    }
    CTestLinkAgent* AgentAt(LONG index) {
        CComPtr<IUnknown> connection;
        EXPECT_EQ(S_OK, Ask<IxtFdtConnectionManagement>()->GetConnectionByIndex(index, &connection));
        return CTestLinkAgent::Of(connection);
    }
    LONG Count() {
        LONG count = -1;
        EXPECT_EQ(S_OK, Ask<IxtFdtConnectionManagement>()->GetConnectionCount(&count));
        return count;
    }
    // The module DTM's notes about its hooks, in order.
    std::vector<std::string> Hooks() {
        std::vector<std::string> hooks;
        for (std::string& note : Dtm().TakeNotes())
            if (note.starts_with("hook")) hooks.push_back(std::move(note));
        return hooks;
    }
    // The recorded calls of one connection object (by its id, which outlives it), without the
    // id prefix.
    static std::vector<std::string> CallsOf(const std::u16string& id) {
        std::vector<std::string> calls;
        const std::string prefix = Utf8(CComBSTR(id.c_str())).substr(0, 8) + " ";
        for (const std::string& call : CTestLinkAgent::Calls())
            if (call.starts_with(prefix)) calls.push_back(call.substr(prefix.size()));
        return calls;
    }

    LogCapture log_{xt::trace::kStateAndActivity};  // open before the DTM, the log's first owner
    TestDtmClasses classes_;
    TestLinkAgentClass agents_;
    CComPtr<IxtFdtBaseDTM> dtm_;
    CComPtr<xt::ComObject<CTestParentChannel>> parent_;
    // Protocols of the tests' own, for a DTM with more than one.
    ScriptedProtocol hart_{kHartCategory};
    ScriptedProtocol fsk_{kFskCategory};
};

}  // namespace xt::test
