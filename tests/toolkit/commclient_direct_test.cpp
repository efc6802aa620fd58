// Direct parameter access (online only), subscription orders and contained parameters of the
// communication client.
#include "commclient_test_fixture.h"
#include "xtfdt_genericcommclientimpl.h"

namespace xt::test {
namespace {

// Runs the client's direct reads and writes, its subscribe and unsubscribe orders and its
// contained parameter lists against one scripted gateway connection. The fixture gives this
// parameter an address naming the gateway's protocol, which is how direct access finds the
// connection. Tests script the connection's answer, call the client through its interfaces, and
// then compare the recorded calls. The last test needs no client and checks the list parser alone.
constexpr DWORD kDevice = 1028;

class CommClientDirectTest : public CommClientTest {
protected:
    // The parent has to be connected before a connection can be added. The recorded calls are
    // dropped last, so the InitConnection from the setup does not show up in the lists the tests
    // compare.
    void SetUp() override {
        CommClientTest::SetUp();
        Connect();
        agent_ = Add(kGatewayId);
        ASSERT_TRUE(agent_);
        ASSERT_EQ(S_OK, Ask<IxtFdtParameterHandler4>()->PutParameterAddress(
                            CComVariant(kDevice),
                            CComVariant(u"<AddressInformation><Protocol id=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\"/>"
                                        u"</AddressInformation>")));
        CTestLinkAgent::TakeCalls();
    }
    // A plain pointer that the fixture does not release.
    CTestLinkAgent* agent_ = nullptr;
};

TEST_F(CommClientDirectTest, DirectAccessOnlyWhileOnline) {
    LinkAgentScript answer;
    answer.callOutput = CComVariant(BYTE{42});
    agent_->Answer(answer);
    auto direct = Ask<IxtFdtDirectParameterAccess>();
    CComVariant value;
    // Being on the way online is not enough: both calls fail and nothing reaches the connection.
    Dtm().PlaceInState(dsGOINGONLINE);
    EXPECT_EQ(E_FAIL, direct->DirectReadDeviceParameter(CComVariant(kDevice), &value));
    EXPECT_EQ(E_FAIL, direct->DirectWriteDeviceParameter(CComVariant(kDevice), CComVariant(BYTE{1})));
    EXPECT_TRUE(CTestLinkAgent::Calls().empty());
    Dtm().PlaceInState(dsONLINE);
    EXPECT_EQ(E_INVALIDARG, direct->DirectReadDeviceParameter(CComVariant(kDevice), nullptr));
    ASSERT_EQ(S_OK, direct->DirectReadDeviceParameter(CComVariant(kDevice), &value));
    EXPECT_EQ("ui1:42", Describe(value));
    ASSERT_EQ(S_OK, direct->DirectWriteDeviceParameter(CComVariant(kDevice), CComVariant(BYTE{1})));
    EXPECT_EQ((std::vector<std::string>{"DirectReadDeviceParameter(ui4:1028)", "DirectWriteDeviceParameter(ui4:1028, ui1:1)"}),
              CallsOf(agent_->Id()));
    EXPECT_EQ(E_FAIL, direct->DirectReadDeviceParameter(CComVariant(1), &value));  // no address: no connection
    // Read last, because Stop ends the capture. The trace must hold the text of the state
    // condition.
    EXPECT_NE(std::string::npos, log_.Stop().find("dsONLINE == eDtmState"));
}

// The order's success flag decides, not the code of the call that carried it.
TEST_F(CommClientDirectTest, SubscriptionsAnswerByTheSuccessFlag) {
    struct Case {
        HRESULT callResult;
        VARIANT_BOOL callSuccess;
        HRESULT expected;
    } const cases[] = {{E_FAIL, VARIANT_TRUE, S_OK}, {S_OK, VARIANT_FALSE, E_FAIL}, {S_OK, VARIANT_TRUE, S_OK}};
    for (const Case& c : cases) {
        LinkAgentScript answer;
        answer.callResult = c.callResult;
        answer.callSuccess = c.callSuccess;
        // The script is replaced for each row, and both orders of that row are answered from it.
        agent_->Answer(answer);
        EXPECT_EQ(c.expected, Dtm().Subscribe(CComBSTR(kGatewayId), CComVariant(5)));
        EXPECT_EQ(c.expected, Dtm().Unsubscribe(CComBSTR(kGatewayId), CComVariant(5)));
    }
    const std::vector<std::string> calls = CallsOf(agent_->Id());
    // Three rows with two orders each make six calls, subscribe before unsubscribe. The ASSERT
    // also guards the indexing below.
    ASSERT_EQ(6u, calls.size());
    EXPECT_EQ("BlockingServiceCall(5198A23F-54CA-48FC-B33C-BA50AF7837C8, bstr:subscribe, i4:5)", calls[0]);
    EXPECT_EQ("BlockingServiceCall(5198A23F-54CA-48FC-B33C-BA50AF7837C8, bstr:unsubscribe, i4:5)", calls[1]);
    // The fixture adds only a gateway connection, so the order for HART has nowhere to go.
    EXPECT_EQ(E_FAIL, Dtm().Subscribe(CComBSTR(kHartId), CComVariant()));  // no connection of that protocol
}

// Each id covers itself alone: both kinds answer a one-element array of the id.
TEST_F(CommClientDirectTest, ContainedParametersOfAnIdAreTheIdItself) {
    auto info = Ask<IxtFdtCommClientInfo>();
    for (const LONG kind : {1, 2}) {
        CComVariant ids;
        ASSERT_EQ(S_OK, info->GetCommClientInfo(CComVariant(kind), CComVariant(4779u), &ids));
        EXPECT_EQ(VT_ARRAY | VT_UI4, ids.vt);
        LONG lower = -1, upper = -1;
        SafeArrayGetLBound(ids.parray, 1, &lower);
        SafeArrayGetUBound(ids.parray, 1, &upper);
        EXPECT_EQ(0, lower);
        // An upper bound of 0 means exactly one element. It is asserted because the read at index
        // 0 depends on it.
        ASSERT_EQ(0, upper);
        LONG index = 0;
        DWORD id = 0;
        SafeArrayGetElement(ids.parray, &index, &id);
        EXPECT_EQ(4779u, id);
    }
    CComVariant ids;
    EXPECT_EQ(E_INVALIDARG, info->GetCommClientInfo(CComVariant(1), CComVariant(4779), &ids));  // VT_I4
    EXPECT_EQ(E_INVALIDARG, info->GetCommClientInfo(CComVariant(1), CComVariant(4779u), nullptr));
    CComBSTR text;
    // 0x12AB is 4779, the same id as above, here as text padded to eight digits.
    ASSERT_EQ(S_OK, Dtm().GetContainedParams(0x12AB, true, &text));
    EXPECT_EQ("000012AB", Utf8(text));
}

TEST(ContainedParameterList, EightHexDigitsPerIdMostSignificantFirst) {
    // Twelve digits give one id, since the last four fill no group of eight. A null or too short
    // text is no error and still gives an array, with no elements. Lower-case digits are accepted,
    // but the G makes the whole conversion fail.
    struct Case {
        const char16_t* text;
        HRESULT result;
        std::vector<DWORD> ids;
    } const cases[] = {
        {u"000012AB000012ac", S_OK, {0x12AB, 0x12AC}},
        {u"FFFFFFFF00000001", S_OK, {0xFFFFFFFF, 1}},
        {u"000012AB0000", S_OK, {0x12AB}},  // the tail that fills no id is not read
        {u"1234", S_OK, {}},
        {nullptr, S_OK, {}},
        {u"000012AG", E_FAIL, {}},
    };
    for (const Case& c : cases) {
        CComVariant info;
        ASSERT_EQ(c.result, xt::commclient::ContainedParamIdsToArray(CComBSTR(c.text), &info)) << Utf8(CComBSTR(c.text));
        // After an expected failure there is no array to look into.
        if (FAILED(c.result)) continue;
        ASSERT_EQ(VT_ARRAY | VT_UI4, info.vt);
        // The array has one dimension, so its first bound holds the number of ids, and with 0 the
        // loop below does not run.
        std::vector<DWORD> ids(info.parray->rgsabound[0].cElements);
        for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) SafeArrayGetElement(info.parray, &i, &ids[i]);
        EXPECT_EQ(c.ids, ids) << Utf8(CComBSTR(c.text));
    }
}

}  // namespace
}  // namespace xt::test
