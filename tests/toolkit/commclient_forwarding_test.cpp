// The communication client's forwarders and connection management: device reads and writes go
// to the connection serving the parameter, generic service calls to the connection of their
// protocol, each unchanged; the connections are counted, found and listed.
#include "commclient_test_fixture.h"

namespace xt::test {
namespace {

// Sends requests through a client that holds two scripted connections and checks which of them
// received the call and what came back. Reads and writes are routed by the protocol in the
// parameter's address document, service calls by the protocol id passed in, and event sinks go to
// the first connection. The fixture adds the gateway before the HART connection, and the fallback
// and index checks rely on that order. Further tests cover a missing parent, the lookups and lists
// of connections, and the conditions for adding one.
constexpr DWORD kSelectedDevice = 1028;  // "selected device", given an address document by the tests

std::u16string AddressNaming(const std::u16string& protocolId) {
    return u"<AddressInformation><Protocol id=\"" + protocolId + u"\"/></AddressInformation>";
}

// A gateway connection and a HART one; the device parameter's address names the HART protocol.
class CommClientForwardingTest : public CommClientTest {
protected:
    // The order matters: a connection can be added only with a parent set and a class registered
    // for its protocol, so both come before the Add calls. Clearing the recorded calls at the end
    // leaves the tests with their own calls only.
    void SetUp() override {
        CommClientTest::SetUp();
        AddHartClass();
        Connect();
        gateway_ = Add(kGatewayId);
        hart_ = Add(kHartId);
        ASSERT_TRUE(gateway_ && hart_);
        Address(AddressNaming(kHartId).c_str());
        CTestLinkAgent::TakeCalls();
    }
    // A failed ASSERT here leaves only this helper, and the calling test carries on with the
    // address it had before.
    void Address(const char16_t* address) {
        ASSERT_EQ(S_OK, Ask<IxtFdtParameterHandler4>()->PutParameterAddress(CComVariant(kSelectedDevice),
                                                                            CComVariant(address)));
    }
    CTestLinkAgent* gateway_ = nullptr;
    CTestLinkAgent* hart_ = nullptr;
};

TEST_F(CommClientForwardingTest, DeviceReadsAndWritesReachTheConnectionOfTheParametersProtocol) {
    LinkAgentScript answer;
    // S_FALSE with a false flag is an answer the client would hardly give for a delivered request,
    // so seeing both come back shows that they are passed on. The flag starts as true to make the
    // change visible.
    answer.callResult = S_FALSE;
    answer.callSuccess = VARIANT_FALSE;
    hart_->Answer(answer);
    const CComVariant id(kSelectedDevice), value(BYTE{9});
    VARIANT_BOOL success = VARIANT_TRUE;
    auto client = Ask<IxtFdtCommunicationClient4>();
    auto sync = Ask<IxtFdtSyncCommunicationClient>();
    EXPECT_EQ(S_FALSE, client->SendReadRequest(id, &success));
    EXPECT_EQ(VARIANT_FALSE, success);  // the connection's answer, untouched
    EXPECT_EQ(S_FALSE, client->SendWriteRequest(id, value, &success));
    EXPECT_EQ(S_FALSE, sync->SendBlockingReadRequest(id, &success));
    EXPECT_EQ(S_FALSE, sync->SendBlockingWriteRequest(id, value, &success));
    EXPECT_EQ((std::vector<std::string>{"SendReadRequest(ui4:1028)", "SendWriteRequest(ui4:1028, ui1:9)",
                                        "SendBlockingReadRequest(ui4:1028)", "SendBlockingWriteRequest(ui4:1028, ui1:9)"}),
              CallsOf(hart_->Id()));
    // The gateway is the first connection, so an empty list here shows that the address decided
    // and not the fallback.
    EXPECT_TRUE(CallsOf(gateway_->Id()).empty());
    EXPECT_EQ(E_INVALIDARG, client->SendReadRequest(id, nullptr));
    // The client does not implement these three requests, whatever connections it has.
    EXPECT_EQ(E_NOTIMPL, client->SendConnectRequest(CComVariant(), &success));
    EXPECT_EQ(E_NOTIMPL, client->SendDisconnectRequest(CComVariant(), &success));
    EXPECT_EQ(E_NOTIMPL, client->SendTransactionRequest(CComVariant(), &success));
}

// An address naming no protocol of a connection falls back to the first connection; one that is
// no address document serves no connection.
TEST_F(CommClientForwardingTest, TheParametersAddressChoosesTheConnection) {
    auto client = Ask<IxtFdtCommunicationClient4>();
    VARIANT_BOOL success = VARIANT_FALSE;
    // Neither connection speaks this protocol, so the read lands at the gateway, the first one
    // added.
    Address(AddressNaming(kFskId).c_str());
    EXPECT_EQ(S_OK, client->SendReadRequest(CComVariant(kSelectedDevice), &success));
    EXPECT_EQ(std::vector<std::string>{"SendReadRequest(ui4:1028)"}, CallsOf(gateway_->Id()));
    // Only failure is checked in the loop, because the codes differ: a document without a Protocol
    // element gives E_UNEXPECTED, while the four characters of <a/> give E_FAIL.
    for (const char16_t* address : {u"", u"<a/>", u"xxxxxx", u"<AddressInformation/>"}) {
        Address(address);
        EXPECT_TRUE(FAILED(client->SendReadRequest(CComVariant(kSelectedDevice), &success))) << Utf8(CComBSTR(address));
    }
    Address(u"<AddressInformation/>");
    EXPECT_EQ(E_UNEXPECTED, client->SendReadRequest(CComVariant(kSelectedDevice), &success));  // no Protocol element
    Address(u"<a/>");
    EXPECT_EQ(E_FAIL, client->SendReadRequest(CComVariant(kSelectedDevice), &success));  // four characters
    EXPECT_EQ(E_FAIL, client->SendReadRequest(CComVariant(1), &success));       // the DTM's own, no address
    // Still the one read from the fallback above, so none of the failed requests was sent to the
    // first connection instead.
    EXPECT_EQ(1u, CallsOf(gateway_->Id()).size());
}

TEST_F(CommClientForwardingTest, ServiceCallsReachTheConnectionOfTheirProtocol) {
    LinkAgentScript answer;
    // Scripted on the HART connection alone, so the output 0600 can only have come from there.
    answer.callOutput = CComVariant(u"0600");
    hart_->Answer(answer);
    auto service = Ask<IxtFDTGenericCommService>();
    CComVariant output;
    VARIANT_BOOL success = VARIANT_FALSE;
    ASSERT_EQ(S_OK, service->BlockingServiceCall(CComBSTR(kHartId), CComVariant(u"internal"), CComVariant(u"0C20"),
                                                 &output, &success));
    EXPECT_EQ(VARIANT_TRUE, success);
    EXPECT_EQ("bstr:0600", Describe(output));
    ASSERT_EQ(S_OK, service->ServiceRequest(CComBSTR(kHartId), CComVariant(3), CComBSTR(u"svc"), CComVariant(1),
                                            CComVariant(2), &success));
    EXPECT_EQ((std::vector<std::string>{"BlockingServiceCall(036D1498-387B-11D4-86E1-00E0987270B9, bstr:internal, "
                                        "bstr:0C20)",
                                        "ServiceRequest(036D1498-387B-11D4-86E1-00E0987270B9, i4:3, svc, i4:1, i4:2)"}),
              CallsOf(hart_->Id()));
    // Sinks go to the first connection.
    CComVariant sinkId;
    // The sink id 7 comes from the connection and is handed back unchanged to remove the sink.
    ASSERT_EQ(S_OK, service->AdviseEventSink(dtm_, &sinkId, &success));
    EXPECT_EQ("i4:7", Describe(sinkId));
    ASSERT_EQ(S_OK, service->UnadviseEventSink(sinkId, &success));
    EXPECT_EQ((std::vector<std::string>{"AdviseEventSink", "UnadviseEventSink(i4:7)"}), CallsOf(gateway_->Id()));
    // Unlike a parameter's address, a service call for a protocol without a connection fails and
    // does not fall back to the first one.
    EXPECT_EQ(E_FAIL, service->BlockingServiceCall(CComBSTR(kFskId), CComVariant(), CComVariant(), &output, &success));
    EXPECT_EQ(E_INVALIDARG, service->AdviseEventSink(nullptr, &sinkId, &success));
    EXPECT_EQ(E_INVALIDARG, service->AdviseEventSink(dtm_, nullptr, &success));
    EXPECT_EQ(E_INVALIDARG, service->UnadviseEventSink(sinkId, nullptr));
}

TEST_F(CommClientForwardingTest, ServiceCallsWithoutAParentAreNotServed) {
    // Takes the parent away again. The calls then return S_FALSE, which passes a SUCCEEDED test,
    // so a caller has to look at the success flag to see that nothing was served.
    ASSERT_EQ(S_OK, Dtm().SetExternalCommunication(nullptr));
    auto service = Ask<IxtFDTGenericCommService>();
    CComVariant output;
    VARIANT_BOOL success = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, service->BlockingServiceCall(CComBSTR(kHartId), CComVariant(), CComVariant(), &output, &success));
    EXPECT_EQ(VARIANT_FALSE, success);
    // Set back to true, or the false left by the previous call would satisfy the next check.
    success = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, service->ServiceRequest(CComBSTR(kHartId), CComVariant(), nullptr, CComVariant(), CComVariant(),
                                               &success));
    EXPECT_EQ(VARIANT_FALSE, success);
    EXPECT_TRUE(CTestLinkAgent::Calls().empty());
    // The null arguments are reported even though the parent is missing too, so they are checked
    // first.
    EXPECT_EQ(E_INVALIDARG, service->BlockingServiceCall(nullptr, CComVariant(), CComVariant(), &output, nullptr));
}

TEST_F(CommClientForwardingTest, ConnectionsAreCountedFoundAndListed) {
    auto management = Ask<IxtFdtConnectionManagement>();
    EXPECT_EQ(2, Count());
    CComPtr<IUnknown> connection;
    // With two connections the valid indexes are 0 and 1. An index past the end gives an overflow
    // code, while a negative one counts as an invalid argument.
    EXPECT_EQ(DISP_E_OVERFLOW, management->GetConnectionByIndex(2, &connection));
    EXPECT_EQ(E_INVALIDARG, management->GetConnectionByIndex(-1, &connection));
    EXPECT_EQ(E_INVALIDARG, management->GetConnectionByIndex(0, nullptr));
    EXPECT_EQ(hart_, AgentAt(1));
    EXPECT_EQ(E_FAIL, management->GetConnectionById(CComBSTR(u"unknown"), &connection));
    EXPECT_EQ(E_INVALIDARG, management->GetConnectionCount(nullptr));

    CComVariant ids;
    // The id is given in lower case and still finds the HART connection, so the comparison ignores
    // case.
    ASSERT_EQ(S_OK, management->GetConnectionsByProtocol(CComBSTR(u"036d1498-387b-11d4-86e1-00e0987270b9"), &ids));
    EXPECT_EQ("[bstr:" + Utf8(CComBSTR(hart_->Id().c_str())) + "]", Describe(ids));
    EXPECT_EQ(S_FALSE, management->GetConnectionsByProtocol(CComBSTR(kFskId), &ids));
    // The variant held the list from the call before, so an empty result also clears the output.
    EXPECT_EQ(VT_EMPTY, ids.vt);
    // Both connections exist but neither is marked connected yet, and that is what this list goes
    // by.
    EXPECT_EQ(S_FALSE, management->GetConnectedConnections(&ids));
    ASSERT_EQ(S_OK, Dtm().SetConnected(CComBSTR(gateway_->Id().c_str()), true));
    ASSERT_EQ(S_OK, Dtm().SetConnected(CComBSTR(hart_->Id().c_str()), true));
    ASSERT_EQ(S_OK, management->GetConnectedConnections(&ids));
    EXPECT_EQ("[bstr:" + Utf8(CComBSTR(gateway_->Id().c_str())) + ", bstr:" + Utf8(CComBSTR(hart_->Id().c_str())) + "]",
              Describe(ids));
    EXPECT_EQ(E_INVALIDARG, management->GetConnectedConnections(nullptr));
}

TEST_F(CommClientForwardingTest, AddingAConnectionNeedsAParentAndAClassOfTheProtocol) {
    auto management = Ask<IxtFdtConnectionManagement>();
    CComBSTR id;
    EXPECT_EQ(E_FAIL, management->AddConnection(CComBSTR(kFskId), &id));
    EXPECT_EQ(E_INVALIDARG, management->AddConnection(CComBSTR(kGatewayId), nullptr));
    // This script is set on the class and not on an object, because the object that is to refuse
    // is created inside AddConnection.
    LinkAgentScript refusing;
    refusing.initResult = E_ACCESSDENIED;
    CTestLinkAgent::Script(refusing);
    EXPECT_EQ(E_ACCESSDENIED, management->AddConnection(CComBSTR(kGatewayId), &id));
    EXPECT_EQ(2, Count());  // a connection object that refused its binding is not kept
    ASSERT_EQ(S_OK, Dtm().SetExternalCommunication(nullptr));
    EXPECT_EQ(E_POINTER, management->AddConnection(CComBSTR(kGatewayId), &id));
    // The parent is restored first, otherwise its absence would answer before the empty class list
    // could. With no classes at all the code is E_UNEXPECTED, whereas a protocol that no
    // registered class serves gave E_FAIL above.
    Connect();
    Dtm().ConnectionClasses().clear();
    EXPECT_EQ(E_UNEXPECTED, management->AddConnection(CComBSTR(kGatewayId), &id));
}

// Uses the base fixture, which starts without connections, so all the ways of choosing one end in
// E_UNEXPECTED, even with a parent connected.
TEST_F(CommClientTest, WithoutConnectionsThereIsNothingToChoose) {
    Connect();
    CComPtr<IUnknown> connection;
    EXPECT_EQ(E_UNEXPECTED, Dtm().FindConnection(nullptr, &connection));
    EXPECT_EQ(E_UNEXPECTED, Dtm().GetConnectionForParameter(CComVariant(1), &connection));
    EXPECT_EQ(E_UNEXPECTED, Dtm().GetConnectionForParameterList(CComVariant(u"list"), &connection));
    CComVariant output;
    VARIANT_BOOL success = VARIANT_TRUE;
    EXPECT_EQ(E_UNEXPECTED, Ask<IxtFDTGenericCommService>()->BlockingServiceCall(nullptr, CComVariant(), CComVariant(),
                                                                                &output, &success));
    Add(kGatewayId);
    // The module DTM has no parameter lists.
    EXPECT_EQ(E_NOINTERFACE, Dtm().GetConnectionForParameterList(CComVariant(u"list"), &connection));
    // A null protocol means no particular one, and the single connection added above is returned.
    ASSERT_EQ(S_OK, Dtm().FindConnection(nullptr, &connection));
    EXPECT_TRUE(CTestLinkAgent::Of(connection));
    EXPECT_EQ(E_INVALIDARG, Dtm().FindConnection(nullptr, nullptr));
}

}  // namespace
}  // namespace xt::test
