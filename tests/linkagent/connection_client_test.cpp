// The connection object as a module DTM's communication client creates and uses it, against a
// channel that speaks the gateway protocol: online through the client (the DTM follows its
// connection), a HART request through the connection object as the module's gateway door sends
// it, an abort that takes the connection out of the client's list while the object tells it, and
// offline through the client.
#include "gateway_channel_fixture.h"
#include "platform/com_creation.h"
#include "test_module_dtm.h"

namespace xt::test {
namespace {

class ClientConnectionTest : public GatewayChannelTest {
protected:
    void SetUp() override {
        GatewayChannelTest::SetUp();
        ASSERT_EQ(S_OK, EnableChannel(5));
        dtm_ = TestDtmClasses::CreateDtm();
        ASSERT_TRUE(dtm_);
        Dtm().UseSchemaPath(u"" XT_SCHEMA_DIR);
        ASSERT_EQ(S_OK, Dtm().SetExternalCommunication(Channel()));
    }
    void TearDown() override {
        if (!dtm_) return;
        if (Connections() > 0) {
            Dtm().PlaceInState(dsGOINGOFFLINE);
            VARIANT_BOOL result = VARIANT_FALSE;
            EXPECT_EQ(S_OK, Ask<IxtFdtCommClientOnlineState>()->GoOffline(&result));
        }
        // The channel keeps the callbacks of ended connections a while, and the objects their
        // parent: the objects let go of it, so both can go.
        for (CComPtr<IxtFdtCommunicationClient4>& made : made_) made->SetExternalCommunication(nullptr);
        made_.clear();
        Dtm().MarkPreparedToRelease();
        Dtm().SetExternalCommunication(nullptr);
        dtm_.Release();
        channel_.Release();
        xt::RevokeProcessClass(connectionClass_);
        ExpectEveryObjectGone();
    }

    CTestModuleDtm& Dtm() { return *TestDtmClasses::ClassOf(dtm_); }
    // What the client's hooks were told since the last look.
    std::vector<std::string> Hooks() {
        std::vector<std::string> hooks;
        for (std::string& note : Dtm().TakeNotes())
            if (note.starts_with("hook ")) hooks.push_back(std::move(note));
        return hooks;
    }
    template <class I>
    CComPtr<I> Ask() {
        CComPtr<I> itf;
        dtm_->QueryInterface(I::iid, reinterpret_cast<void**>(&itf));
        return itf;
    }
    LONG Connections() {
        LONG count = -1;
        Ask<IxtFdtConnectionManagement>()->GetConnectionCount(&count);
        return count;
    }
    // Online through the client; the connect answer comes on the channel's thread.
    void GoOnline() {
        const int answered = channel_->Answered();
        Dtm().PlaceInState(dsGOINGONLINE);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Ask<IxtFdtCommClientOnlineState>()->GoOnline(&ok));
        ASSERT_EQ(VARIANT_TRUE, ok);
        ASSERT_TRUE(channel_->WaitForAnswered(answered + 1));
        ASSERT_EQ(dsONLINE, Dtm().State());
        ASSERT_EQ(1, Connections());
        CComPtr<IUnknown> connection;
        Ask<IxtFdtConnectionManagement>()->GetConnectionByIndex(0, &connection);
        made_.push_back(xt::connection::Ask<IxtFdtCommunicationClient4>(connection));
    }
    // The module's connection object, as its gateway door takes it.
    CComPtr<IxtFDTGenericCommService> Connection0() {
        CComPtr<IUnknown> connection;
        Ask<IxtFdtConnectionManagement>()->GetConnectionByIndex(0, &connection);
        return xt::connection::Ask<IxtFDTGenericCommService>(connection);
    }

    TestDtmClasses classes_;
    DWORD connectionClass_ =
        xt::RegisterProcessClass(CLSID_OrvelNexConnection, &xt::CreateModuleObject<COrvelNexConnection>);
    CComPtr<IxtFdtBaseDTM> dtm_;
    std::vector<CComPtr<IxtFdtCommunicationClient4>> made_;  // the connection objects the client made
};

TEST_F(ClientConnectionTest, OnlineAHartRequestAndOfflineThroughTheModulesClient) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    EXPECT_EQ(std::vector<std::string>{"hook connect true"}, Hooks());
    CComPtr<IxtFDTGenericCommService> service = Connection0();
    ASSERT_TRUE(service);
    CComVariant out;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, service->BlockingServiceCall(B(u"internal"), CComVariant(u"0100FE"), CComVariant(), &out, &ok));
    EXPECT_EQ(u"000100FE", U(out));
    service.Release();

    Dtm().PlaceInState(dsGOINGOFFLINE);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Ask<IxtFdtCommClientOnlineState>()->GoOffline(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(0, Connections());
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_EQ(0, channel_->GetConnectionCount());
    EXPECT_EQ(std::vector<std::string>{"hook disconnect true"}, Hooks());
}

TEST_F(ClientConnectionTest, AnAbortTakesTheConnectionOutOfTheClientWhileTheObjectTellsIt) {
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    Hooks();
    CComBSTR reference;
    {
        CComPtr<CTestGatewayConnection> connection;
        ASSERT_EQ(S_OK, channel_->GetConnection(0, &connection));
        reference = connection->m_bsConnRefUUID;
    }
    EXPECT_EQ(S_OK, channel_->AbortConnection(reference));
    EXPECT_EQ(0, Connections());
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_EQ(std::vector<std::string>{"hook abort in 9 with 0 connections in abort"}, Hooks());
    // Online again through a new connection object.
    ASSERT_NO_FATAL_FAILURE(GoOnline());
}

// A subscription order travels as the connection's blocking service call, and the client judges
// it by the call's success flag alone: a call the channel's abort ends is a failed order. The
// clock never moves once the call waits: only the abort can end it. Each order goes online afresh
// (a fixture of its own): going online again right after an abort is another test's matter.
class SubscriptionOrderTest : public ClientConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SubscriptionOrderTest, EndedByTheChannelsAbortItFails) {
    const bool subscribe = GetParam();
    channel_->AnswerWith([](const std::u16string&) { return GatewayAnswer{GatewayAnswer::kNone, u""}; });
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    CComBSTR reference;
    {
        CComPtr<CTestGatewayConnection> connection;
        ASSERT_EQ(S_OK, channel_->GetConnection(0, &connection));
        reference = connection->m_bsConnRefUUID;
    }
    TestClock clock;
    HRESULT hr = S_OK;
    Caller calling(clock, [&] {
        hr = subscribe ? Dtm().Subscribe(B(kGateway), CComVariant(5)) : Dtm().Unsubscribe(B(kGateway), CComVariant(5));
    });
    ASSERT_TRUE(channel_->WaitForTransactions(1));
    EXPECT_EQ(S_OK, channel_->AbortConnection(reference));
    calling.JoinWithin();
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(0, Connections());
}

INSTANTIATE_TEST_SUITE_P(ClientConnectionTest, SubscriptionOrderTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Subscribe" : "Unsubscribe"); });

}  // namespace
}  // namespace xt::test
