// The communication client going online and offline with a parent channel and connection
// objects: which connection objects are made or reused, how the DTM state follows the
// connections, and what the connection objects' callbacks do.
#include "commclient_test_fixture.h"

namespace xt::test {
namespace {

class CommClientOnlineTest : public CommClientTest {
protected:
    HRESULT GoOnline(VARIANT_BOOL* success) {
        Dtm().PlaceInState(dsGOINGONLINE);
        return Ask<IxtFdtCommClientOnlineState>()->GoOnline(success);
    }
    HRESULT GoOffline(VARIANT_BOOL* result) {
        Dtm().PlaceInState(dsGOINGOFFLINE);
        return Ask<IxtFdtCommClientOnlineState>()->GoOffline(result);
    }
};

// The road of a module DTM: online through a new connection object, then offline again.
TEST_F(CommClientOnlineTest, OnlineThroughANewConnectionAndOfflineAgain) {
    Dtm().UseSchemaPath(u"/opt/fdt/schemas");
    Connect();
    VARIANT_BOOL success = VARIANT_FALSE;
    ASSERT_EQ(S_OK, GoOnline(&success));
    EXPECT_EQ(VARIANT_TRUE, success);
    EXPECT_EQ(dsONLINE, Dtm().State());  // the connect answer came before GoOnline returned
    ASSERT_EQ(1, Count());
    CTestLinkAgent* agent = AgentAt(0);
    ASSERT_TRUE(agent);
    EXPECT_EQ(kGatewayId, agent->ProtocolId());
    EXPECT_EQ(u"/opt/fdt/schemas", agent->SchemaFolder());
    EXPECT_EQ(Parent(), agent->Parent());
    EXPECT_EQ(36u, agent->Id().size());
    EXPECT_EQ((std::vector<std::string>{"InitConnection(5198A23F-54CA-48FC-B33C-BA50AF7837C8)", "GoOnline"}),
              CallsOf(agent->Id()));
    EXPECT_EQ(std::vector<std::string>{"hook connect true"}, Hooks());
    EXPECT_EQ(1, parent_->SupportedProtocolsAsked());

    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, GoOffline(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_EQ(0, Count());
    EXPECT_EQ(std::vector<std::string>{"hook disconnect true"}, Hooks());
}

// With one bus category and one class, the class serves whatever category the parent names;
// the object made the first time is asked again before another is made.
TEST_F(CommClientOnlineTest, ASingleCategoryIsServedAndTheConnectionMadeBeforeIsReused) {
    parent_->Offer({kHartId});
    Connect();
    LinkAgentScript refusing;
    refusing.connectAnswer = VARIANT_FALSE;
    CTestLinkAgent::Script(refusing);
    VARIANT_BOOL success = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, GoOnline(&success));  // no class serves the category by its id
    EXPECT_EQ(VARIANT_FALSE, success);
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    ASSERT_EQ(1, Count());
    CTestLinkAgent* agent = AgentAt(0);
    EXPECT_EQ(std::vector<std::string>{"hook connect false Error: refused"}, Hooks());

    agent->Answer(LinkAgentScript{});
    ASSERT_EQ(S_OK, GoOnline(&success));
    EXPECT_EQ(VARIANT_TRUE, success);
    EXPECT_EQ(1, Count());
    EXPECT_EQ(agent, AgentAt(0));
    EXPECT_EQ(dsONLINE, Dtm().State());
}

TEST_F(CommClientOnlineTest, NoWayOnlineMakesNoConnection) {
    VARIANT_BOOL success = VARIANT_FALSE;
    EXPECT_EQ(E_POINTER, GoOnline(&success));  // no parent yet
    parent_->Offer({});
    Connect();
    EXPECT_EQ(E_FAIL, GoOnline(&success));
    EXPECT_EQ(0, Count());
    Dtm().PlaceInState(dsCOMMUNICATIONSET);
    EXPECT_EQ(E_FAIL, Ask<IxtFdtCommClientOnlineState>()->GoOnline(&success));
    Dtm().ConnectionClasses().clear();
    EXPECT_EQ(E_UNEXPECTED, GoOnline(&success));
    EXPECT_NE(std::string::npos, log_.Stop().find("!\"failed to go online!\""));
}

// The general search: by bus category, through the class serving it.
TEST_F(CommClientOnlineTest, SeveralCategoriesGoThroughTheClassServingOne) {
    AddHartClass();
    parent_->Offer({kFskId, kHartId});
    Connect();
    VARIANT_BOOL success = VARIANT_FALSE;
    ASSERT_EQ(S_OK, GoOnline(&success));
    ASSERT_EQ(1, Count());
    EXPECT_EQ(kHartId, AgentAt(0)->ProtocolId());
}

// The DTM is online exactly while some connection is open; a state on its way keeps its way.
TEST_F(CommClientOnlineTest, TheDtmStateFollowsTheConnections) {
    Connect();
    CTestLinkAgent* first = Add(kGatewayId);
    CTestLinkAgent* second = Add(kGatewayId);
    ASSERT_TRUE(first && second);
    const CComBSTR firstId(first->Id().c_str()), secondId(second->Id().c_str());
    struct Row {
        EDtmState state;
        bool otherConnected;
        bool given;
        EDtmState after;
    } const rows[] = {
        {dsCOMMUNICATIONSET, true, false, dsCOMMUNICATIONSET},
        {dsCOMMUNICATIONSET, false, false, dsCOMMUNICATIONSET},
        {dsONLINE, false, true, dsONLINE},
        {dsGOINGOFFLINE, false, true, dsGOINGOFFLINE},
        {dsGOINGOFFLINE, true, false, dsGOINGOFFLINE},
        {dsONLINE, true, false, dsONLINE},
        {dsGOINGONLINE, false, true, dsONLINE},
        {dsCOMMUNICATIONSET, false, true, dsONLINE},
        {dsCONFIGURED, true, false, dsONLINE},
        {dsGOINGONLINE, false, false, dsCOMMUNICATIONSET},
        {dsGOINGOFFLINE, false, false, dsCOMMUNICATIONSET},
        {dsONLINE, false, false, dsCOMMUNICATIONSET},
        {dsCONFIGURED, false, false, dsCONFIGURED},
    };
    for (const Row& row : rows) {
        Dtm().PlaceInState(dsCOMMUNICATIONSET);
        ASSERT_EQ(S_OK, Dtm().SetConnected(secondId, row.otherConnected));
        Dtm().PlaceInState(row.state);
        ASSERT_EQ(S_OK, Dtm().SetConnected(firstId, row.given));
        EXPECT_EQ(row.after, Dtm().State()) << row.state << " " << row.otherConnected << " " << row.given;
    }
    EXPECT_EQ(E_FAIL, Dtm().SetConnected(CComBSTR(u"not a connection"), true));
}

TEST_F(CommClientOnlineTest, CallbacksForAnUnknownConnectionChangeNothing) {
    Connect();
    Add(kGatewayId);
    Dtm().PlaceInState(dsGOINGONLINE);
    auto callback = Ask<IxtFdtLinkAgentCallback>();
    const CComBSTR unknown(u"00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(E_FAIL, callback->COC_ConnectResponse(unknown, VARIANT_TRUE, CComVariant(), nullptr));
    EXPECT_EQ(E_FAIL, callback->COC_DisconnectResponse(unknown, VARIANT_TRUE, CComVariant(), nullptr));
    EXPECT_EQ(E_FAIL, callback->COC_Abort(unknown));
    EXPECT_EQ(dsGOINGONLINE, Dtm().State());
    EXPECT_EQ(1, Count());
    EXPECT_TRUE(Hooks().empty());
}

TEST_F(CommClientOnlineTest, AFailedDisconnectKeepsTheConnectionOpen) {
    Connect();
    VARIANT_BOOL success = VARIANT_FALSE;
    ASSERT_EQ(S_OK, GoOnline(&success));
    Hooks();
    CTestLinkAgent* agent = AgentAt(0);
    LinkAgentScript refusing;
    refusing.disconnectAnswer = VARIANT_FALSE;
    agent->Answer(refusing);
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, GoOffline(&result));
    EXPECT_EQ(VARIANT_FALSE, result);
    ASSERT_EQ(1, Count());
    EXPECT_TRUE(Dtm().ConnectionList()[0].bConnected);
    EXPECT_EQ(dsGOINGOFFLINE, Dtm().State());  // the DTM thread puts it back online
    EXPECT_EQ(std::vector<std::string>{"hook disconnect false"}, Hooks());
}

// An abort takes the connection out before the DTM class hears of it, flagged as in abort.
TEST_F(CommClientOnlineTest, AnAbortOfTheLastConnectionEndsOnline) {
    Connect();
    VARIANT_BOOL success = VARIANT_FALSE;
    ASSERT_EQ(S_OK, GoOnline(&success));
    Hooks();
    Dtm().SetHookResult(E_FAIL);  // a failing hook is only logged
    ASSERT_EQ(S_OK, AgentAt(0)->FireAbort());
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_EQ(0, Count());
    EXPECT_EQ(std::vector<std::string>{"hook abort in 9 with 0 connections in abort"}, Hooks());
}

// Each disconnect answer takes its entry out of the list while GoOffline walks it.
TEST_F(CommClientOnlineTest, GoingOfflineAsksEveryConnectionOnce) {
    Connect();
    std::vector<std::u16string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(Add(kGatewayId)->Id());
    for (const std::u16string& id : ids) ASSERT_EQ(S_OK, Dtm().SetConnected(CComBSTR(id.c_str()), true));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, GoOffline(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(0, Count());
    for (const std::u16string& id : ids)
        EXPECT_EQ((std::vector<std::string>{"InitConnection(5198A23F-54CA-48FC-B33C-BA50AF7837C8)", "GoOffline"}),
                  CallsOf(id));
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    Dtm().PlaceInState(dsONLINE);
    EXPECT_EQ(E_FAIL, Ask<IxtFdtCommClientOnlineState>()->GoOffline(&result));
    EXPECT_EQ(E_INVALIDARG, Ask<IxtFdtCommClientOnlineState>()->GoOffline(nullptr));
}

TEST_F(CommClientOnlineTest, RemovingAConnectionThatIsOpenGoesThroughItsDisconnect) {
    Connect();
    const std::u16string idle = Add(kGatewayId)->Id();
    CTestLinkAgent* open = Add(kGatewayId);
    const CComBSTR idleId(idle.c_str()), openId(open->Id().c_str());
    ASSERT_EQ(S_OK, Dtm().SetConnected(openId, true));
    auto management = Ask<IxtFdtConnectionManagement>();
    ASSERT_EQ(S_OK, management->RemoveConnection(idleId));
    EXPECT_EQ(1, Count());
    EXPECT_EQ(1u, CallsOf(idle).size());  // InitConnection only: it was not open
    LinkAgentScript refusing;
    refusing.disconnectAnswer = VARIANT_FALSE;
    open->Answer(refusing);
    ASSERT_EQ(S_OK, management->RemoveConnection(openId));
    EXPECT_EQ(1, Count());  // still there: its disconnect failed
    open->Answer(LinkAgentScript{});
    ASSERT_EQ(S_OK, management->RemoveConnection(openId));
    EXPECT_EQ(0, Count());
    EXPECT_EQ(E_INVALIDARG, management->RemoveConnection(openId));
}

}  // namespace
}  // namespace xt::test
