// The FDT communication of a channel: what each request method accepts and refuses (and that a
// refusal leaves nothing behind), the supported-protocols document, sequences, scans, the
// validation of children and the child-tag list, and how answers are handed to a client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_test_fixture.h"
#include "platform/categories.h"
#include "platform/com_creation.h"

namespace xt::test {
namespace {

// Both ids are bare UUIDs, without braces, which is the form the requests accept. kHart is also
// the first category the channel lists in its supported-protocols document.
constexpr const char16_t* kInvokeId = u"6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8";
constexpr const char16_t* kHart = u"036D1498-387B-11D4-86E1-00E0987270B9";

class Communication : public ChannelTest {
protected:
    // Nothing of a refused request is left: no record queued or running, no connection.
    void ExpectNothingQueued() {
        // The live counts are compared with a baseline and not with zero, so objects that were
        // alive earlier do not disturb the check. The other two checks demand that nothing ran and
        // no connection exists, so this helper fits only tests that have not connected
        // successfully.
        EXPECT_EQ(requestsBefore_, LiveCount::Requests().load());
        EXPECT_TRUE(channel_->Ran().empty());
        EXPECT_EQ(0, channel_->GetConnectionCount());
        EXPECT_EQ(connectionsBefore_, LiveCount::Connections().load());
    }
};

// ---- ConnectRequest ----

struct ConnectCase {
    // One row of the connect table. A null invokeId, protocolId or document is passed on as a null
    // string, and callback chooses between the child's event interface and null. The name becomes
    // part of the test's name, so it must be unique in the table and hold only letters, digits and
    // underscores.
    const char* name;
    const char16_t* invokeId;
    const char16_t* protocolId;
    const char16_t* document;
    bool callback;
    bool enabled;
    HRESULT hr;
};
// GoogleTest finds PrintTo through the namespace of its argument, so it must stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectRequests : public Communication, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectRequests, AcceptOrRefuseAsTheChecksSay) {
    const ConnectCase& c = GetParam();
    Open(0);
    // The switch is set after Open so that the case's value is the one in force during the
    // request.
    channel_->m_bCommunicationEnabled = c.enabled;
    // The flag starts as VARIANT_TRUE, so a refusal passes only if the method itself writes
    // VARIANT_FALSE.
    VARIANT_BOOL ok = VARIANT_TRUE;
    const HRESULT hr = channel_->ConnectRequest(c.callback ? Events(child_) : nullptr, CComBSTR(c.invokeId),
                                                CComBSTR(c.protocolId), CComBSTR(c.document), &ok);
    EXPECT_EQ(c.hr, hr);
    if (c.hr != S_OK) {
        EXPECT_EQ(VARIANT_FALSE, ok);
        ExpectNothingQueued();
        return;
    }
    EXPECT_EQ(VARIANT_TRUE, ok);
    // ConnectRequest only queues the work, and its S_OK says nothing about the outcome. The
    // connection is counted after the answer has arrived, since before that it may not exist yet.
    const auto answers = child_->WaitForAnswers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ("OnConnectResponse", answers[0].method);
    EXPECT_EQ(c.invokeId, answers[0].invokeId);
    EXPECT_EQ(1, channel_->GetConnectionCount());
}

const char16_t* const kConnect = u"<FDT><ConnectRequest/></FDT>";

// Each row differs from "Hart" in one value, so a failing row points at one check. The gateway
// protocol is accepted although the supported-protocols document does not list it, and in lower
// case. The braced invoke id is refused although the UUID inside is well formed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectRequests,
    ::testing::Values(
        ConnectCase{"Hart", kInvokeId, kHart, kConnect, true, true, S_OK},
        ConnectCase{"GatewayInLowerCaseOnAnyChannel", kInvokeId, u"5198a23f-54ca-48fc-b33c-ba50af7837c8", kConnect,
                    true, true, S_OK},
        ConnectCase{"ProtocolNotOffered", kInvokeId, u"3A9C2E7D-1B4F-4E8A-9C6D-0F2B7A5E8D14", kConnect, true, true,
                    S_FALSE},
        ConnectCase{"ProtocolNotAUuid", kInvokeId, u"HART", kConnect, true, true, S_FALSE},
        ConnectCase{"InvokeIdNotAUuid", u"abc", kHart, kConnect, true, true, S_FALSE},
        ConnectCase{"InvokeIdBraced", u"{6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8}", kHart, kConnect, true, true, S_FALSE},
        ConnectCase{"NoInvokeId", nullptr, kHart, kConnect, true, true, S_FALSE},
        ConnectCase{"NoCallback", kInvokeId, kHart, kConnect, false, true, S_FALSE},
        ConnectCase{"NoProtocol", kInvokeId, nullptr, kConnect, true, true, S_FALSE},
        ConnectCase{"NoDocument", kInvokeId, kHart, nullptr, true, true, S_FALSE},
        ConnectCase{"DocumentDoesNotParse", kInvokeId, kHart, u"<FDT>", true, true, S_FALSE},
        ConnectCase{"CommunicationNotEnabled", kInvokeId, kHart, kConnect, true, false, S_FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Communication, AConnectWithoutRecordOrWithoutAStartableHandlerLeavesNothing) {
    channel_->SetMaxCommThreads(0);
    channel_->OnInitialize(nullptr, E_FAIL);
    // Enable reports the failed initialization, so the switch is then set by hand. Otherwise the
    // request would end at the check for enabled communication with S_FALSE and never reach the
    // start of the handler, whose failure gives E_FAIL.
    EXPECT_EQ(E_FAIL, channel_->Enable(static_cast<IDtm*>(owner_.p), frame_.Container()));
    channel_->m_bCommunicationEnabled = TRUE;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, channel_->ConnectRequest(Events(child_), CComBSTR(kInvokeId), CComBSTR(kHart),
                                               CComBSTR(kConnect), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ExpectNothingQueued();

    // Initialization is reported as good again, which leaves the refused record as the one
    // obstacle. That is an ordinary refusal, S_FALSE, and not the E_FAIL of a handler that cannot
    // start.
    channel_->OnInitialize(nullptr, S_OK);
    channel_->RefuseRecords();
    EXPECT_EQ(S_FALSE, channel_->ConnectRequest(Events(child_), CComBSTR(kInvokeId), CComBSTR(kHart),
                                                CComBSTR(kConnect), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ExpectNothingQueued();
}

TEST_F(Communication, AConnectAnswersAnFdt121ClientWithTheParentVersionWhenTheFrameIs121) {
    Open(5);
    // The parent version travels only with OnConnectResponse2. That method is chosen when the
    // frame mode is 1.2.1 and the client was made with the second event interface; if either is
    // missing, OnConnectResponse is called instead, as the table for FiredAnswers shows.
    channel_->m_lFrameVersionMode = vsFDT_1_2_1;
    const auto child = NewChild(true, false);
    Connect(child);
    const auto answers = child->WaitForAnswers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ("OnConnectResponse2", answers[0].method);
    EXPECT_EQ(u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTConnectResponseSchema.xml\" "
              u"xmlns:fdtvers=\"x-schema:DTMInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
              u"xmlns:fdtappid=\"x-schema:FDTApplicationIdSchema.xml\"><ParentVersion><fdtvers:FDTVersion "
              u"major=\"1\" minor=\"2\" release=\"1\" build=\"0\" /></ParentVersion></FDT>",
              answers[0].parentVersion);
}

TEST_F(Communication, ANullResultFlagIsRefusedBeforeAnythingElse) {
    Open(0);
    const CComBSTR id(kInvokeId);
    const CComBSTR doc(kConnect);
    // The error code depends on the method: the four requests answer a null flag with
    // E_INVALIDARG, while GetSupportedProtocols and SequenceBegin answer a null result pointer
    // with E_POINTER.
    EXPECT_EQ(E_INVALIDARG, channel_->ConnectRequest(Events(child_), id, CComBSTR(kHart), doc, nullptr));
    EXPECT_EQ(E_INVALIDARG, channel_->DisconnectRequest(id, doc, nullptr));
    EXPECT_EQ(E_INVALIDARG, channel_->TransactionRequest(id, doc, nullptr));
    EXPECT_EQ(E_INVALIDARG, channel_->ScanRequest(id, nullptr));
    EXPECT_EQ(E_POINTER, channel_->GetSupportedProtocols(nullptr));
    EXPECT_EQ(E_POINTER, channel_->SequenceBegin(doc, nullptr));
    ExpectNothingQueued();
}

// ---- DisconnectRequest and TransactionRequest ----

struct ReferenceCase {
    // One row for the two requests that name a connection. requestId chooses the method to call,
    // and knownReference chooses between the reference of a connection opened by the test and a
    // well-formed UUID that belongs to none. With document false a null document is passed.
    const char* name;
    UINT requestId;
    const char16_t* invokeId;
    bool knownReference;
    bool document;
    bool enabled;
    HRESULT hr;
};
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class ReferenceRequests : public Communication, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferenceRequests, AcceptOrRefuseAsTheChecksSay) {
    const ReferenceCase& c = GetParam();
    Open(0);
    const CComBSTR ref = c.knownReference ? ConnectAndWait(child_) : CComBSTR(u"3A9C2E7D-1B4F-4E8A-9C6D-0F2B7A5E8D14");
    Settle();  // the connect's record is gone
    // The number of records run so far is 1 when the test has connected and 0 when it uses the
    // unknown reference, so a refusal is measured as no change from this value.
    const std::size_t ranBefore = channel_->Ran().size();
    // Communication may be switched off only now, because the connect above needs it on.
    channel_->m_bCommunicationEnabled = c.enabled;
    const bool disconnect = c.requestId == reqDISCONNECT;
    const CComBSTR doc(ReferenceDocument(disconnect ? u"DisconnectRequest" : u"TransactRequest", ref).c_str());
    VARIANT_BOOL ok = VARIANT_TRUE;
    const CComBSTR id(c.invokeId);
    const HRESULT hr = disconnect ? channel_->DisconnectRequest(id, c.document ? doc.m_str : nullptr, &ok)
                                  : channel_->TransactionRequest(id, c.document ? doc.m_str : nullptr, &ok);
    EXPECT_EQ(c.hr, hr);
    EXPECT_EQ(c.hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE, ok);
    // ExpectNothingQueued would fail here, since the connection opened for the test is meant to
    // survive a refusal. Only the records are checked.
    if (c.hr != S_OK) {
        EXPECT_EQ(ranBefore, channel_->Ran().size());
        EXPECT_EQ(requestsBefore_, LiveCount::Requests().load());
        return;
    }
    // The connect has already given the child one answer, so the answer to this request is the
    // second, at index 1.
    const auto answers = child_->WaitForAnswers(2);
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(disconnect ? "OnDisconnectResponse" : "OnTransactionResponse", answers[1].method);
    EXPECT_EQ(c.invokeId, answers[1].invokeId);
    // A disconnect takes the connection away, while a transaction leaves it open for further
    // requests.
    EXPECT_EQ(disconnect ? 0 : 1, channel_->GetConnectionCount());
}

// The invoke-id check is tried on both methods, and the remaining refusals on one of them.
// "TransactionUnknownConnection" is the one row that runs without a connect.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceRequests,
    ::testing::Values(ReferenceCase{"Disconnect", reqDISCONNECT, kInvokeId, true, true, true, S_OK},
                      ReferenceCase{"Transaction", reqTRANSACTION, kInvokeId, true, true, true, S_OK},
                      ReferenceCase{"DisconnectInvokeIdNotAUuid", reqDISCONNECT, u"abc", true, true, true, S_FALSE},
                      ReferenceCase{"TransactionInvokeIdNotAUuid", reqTRANSACTION, u"abc", true, true, true, S_FALSE},
                      ReferenceCase{"TransactionNoInvokeId", reqTRANSACTION, nullptr, true, true, true, S_FALSE},
                      ReferenceCase{"TransactionNoDocument", reqTRANSACTION, kInvokeId, true, false, true, S_FALSE},
                      ReferenceCase{"TransactionUnknownConnection", reqTRANSACTION, kInvokeId, false, true, true,
                                    S_FALSE},
                      ReferenceCase{"DisconnectNotEnabled", reqDISCONNECT, kInvokeId, true, true, false, S_FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Abort ----

struct AbortCase {
    // One row of the abort table. The document is before, then the live reference if
    // knownReference is set, then after. The "UnknownReference" row carries its own UUID at the
    // end of before, and "EmptyReference" leaves nothing between the quotes.
    const char* name;
    const char16_t* before;  // the document around the reference
    const char16_t* after;
    bool knownReference;
    HRESULT hr;
};
void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class Aborts : public Communication, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(Aborts, FindTheConnectionInEitherFormAndMarkIt) {
    const AbortCase& c = GetParam();
    Open(0);
    const CComBSTR ref = ConnectAndWait(child_);
    std::u16string doc = c.before;
    if (c.knownReference) doc += U16(ref);
    doc += c.after;
    EXPECT_EQ(c.hr, channel_->Abort(CComBSTR(doc.c_str())));
    CComPtr<CTestConnection> connection;
    // The connection is fetched for refused aborts too, because they must leave it untouched: its
    // request state stays 0 and the connect's record remains the only one that ran.
    ASSERT_EQ(S_OK, channel_->RetrieveConnection(ref, &connection));
    if (c.hr != S_OK) {
        EXPECT_EQ(0u, connection->m_uRequestState.load());
        EXPECT_EQ(1u, channel_->Ran().size());
        return;
    }
    // An accepted abort does two things: it marks the connection with reqABORT and queues a record
    // of its own, which runs second after the connect.
    EXPECT_EQ(UINT(reqABORT), connection->m_uRequestState.load());
    const auto ran = channel_->WaitForRan(2);
    ASSERT_EQ(2u, ran.size());
    EXPECT_EQ(reqABORT, ran[1].requestId);
    // The handler is stopped before the answers are counted, so that an answer still on its way
    // could not slip in after the check. The single answer is the connect's.
    EXPECT_EQ(S_OK, channel_->StopRequestHandler());
    EXPECT_EQ(1u, child_->Answers().size());  // an abort has no answer
}

// Both accepted forms carry a live reference, one in plain elements and one in prefixed elements
// of the HART namespace. In "DoesNotParse" the reference is live as well, but the Abort element is
// never closed, so the document is refused before the reference can count.
INSTANTIATE_TEST_SUITE_P(
    Cases, Aborts,
    ::testing::Values(
        AbortCase{"Plain", u"<FDT><Abort communicationReference=\"", u"\"/></FDT>", true, S_OK},
        AbortCase{"HartNamespace",
                  u"<h:FDT xmlns:h=\"x-schema:FDTHARTCommunicationSchema.xml\"><h:Abort communicationReference=\"",
                  u"\"/></h:FDT>", true, S_OK},
        AbortCase{"UnknownReference", u"<FDT><Abort communicationReference=\"3A9C2E7D-1B4F-4E8A-9C6D-0F2B7A5E8D14",
                  u"\"/></FDT>", false, S_FALSE},
        AbortCase{"EmptyReference", u"<FDT><Abort communicationReference=\"", u"\"/></FDT>", false, S_FALSE},
        AbortCase{"DoesNotParse", u"<FDT><Abort communicationReference=\"", u"\"></FDT>", true, S_FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Communication, AnAbortIsRefusedWhileCommunicationIsOff) {
    Open(0);
    const CComBSTR ref = ConnectAndWait(child_);
    channel_->m_bCommunicationEnabled = FALSE;
    // The reference belongs to an open connection and the document is well formed, so the refusal
    // comes from the switch alone. The one record that ran is the connect's.
    EXPECT_EQ(S_FALSE, channel_->Abort(CComBSTR(ReferenceDocument(u"Abort", ref).c_str())));
    EXPECT_EQ(S_FALSE, channel_->Abort(nullptr));
    EXPECT_EQ(1u, channel_->Ran().size());
}

// ---- GetSupportedProtocols ----

class SupportedProtocols : public Communication {
protected:
    // Registers a description for a category under locale 0x409, US English. The text goes into a
    // fixed array of 128 characters that starts zeroed, so a description must be shorter than that
    // to stay terminated. Registering the same category again replaces the earlier text, which
    // lets a test call this twice.
    void Describe(const GUID& category, const char16_t* description) {
        CComPtr<ICatRegister> reg;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                                         reinterpret_cast<void**>(&reg)));
        CATEGORYINFO info{category, 0x409, {}};
        std::char_traits<char16_t>::copy(info.szDescription, description, std::char_traits<char16_t>::length(description));
        ASSERT_EQ(S_OK, reg->RegisterCategories(1, &info));
    }
    std::u16string Document() {
        CComBSTR doc;
        EXPECT_EQ(S_OK, channel_->GetSupportedProtocols(&doc));
        return U16(doc);
    }
};

TEST_F(SupportedProtocols, ListTheChannelsCategoriesInOrderWithTheNameAfterTheFieldbusPrefix) {
    Open(0);
    // Only the first category gets a description. Its prefix "FDT FIELDBUS " is cut and "HART"
    // remains as the name. The second has none, so its busCategoryName attribute is left out and
    // two blanks stand in its place.
    Describe(kHartProtocol, u"FDT FIELDBUS HART");
    owner_->m_eState = dsCONFIGURED;
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMProtocolsSchema.xml\" \n\t "
              u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>\n\t<fdt:BusCategories>\n\t\t"
              u"<fdt:BusCategory busCategory =\"036D1498-387B-11D4-86E1-00E0987270B9\" busCategoryName=\"HART\" >"
              u"<fdt:CommunicationTypeEntry communicationType=\"supported\" /></fdt:BusCategory>"
              u"<fdt:BusCategory busCategory =\"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D\"  >"
              u"<fdt:CommunicationTypeEntry communicationType=\"supported\" /></fdt:BusCategory>"
              u"\n\t</fdt:BusCategories>\n</FDT>\n",
              Document());
}

TEST_F(SupportedProtocols, NameTheWholeDescriptionWithoutThePrefixOrWhenNothingFollowsIt) {
    Open(0);
    Describe(kHartProtocol, u"Highway Addressable Remote Transducer");
    EXPECT_NE(std::u16string::npos, Document().find(u"busCategoryName=\"Highway Addressable Remote Transducer\" "));
    // This description is nothing but the prefix. Cutting it would leave an empty name, so the
    // whole text is kept, with its trailing blank.
    Describe(kHartProtocol, u"FDT FIELDBUS ");
    EXPECT_NE(std::u16string::npos, Document().find(u"busCategoryName=\"FDT FIELDBUS \" "));
}

TEST_F(SupportedProtocols, AreToldOnlyFromConfiguredToOnline) {
    Open(0);
    CComBSTR doc;
    for (EDtmState s : {dsRUNNING, dsNEWCREATED}) {
        owner_->m_eState = s;
        EXPECT_EQ(S_FALSE, channel_->GetSupportedProtocols(&doc)) << s;
    }
    for (EDtmState s : {dsCONFIGURED, dsGOINGOFFLINE, dsONLINE}) {
        owner_->m_eState = s;
        // The string is emptied before each round because the method writes a new one through the
        // pointer, and the old one would otherwise be lost without being freed.
        doc.Empty();
        EXPECT_EQ(S_OK, channel_->GetSupportedProtocols(&doc)) << s;
    }
    // The state is still dsONLINE from the loop, which is accepted, so the refusal can come only
    // from the released DTM.
    channel_->m_spDtm.Release();
    EXPECT_EQ(S_FALSE, channel_->GetSupportedProtocols(&doc));  // no DTM to ask
}

// ---- sequences and scans ----

struct StateCase {
    // The expected results for one DTM state. The three sequence methods share one value because
    // they follow the same state check, while scans have a narrower one.
    EDtmState state;
    HRESULT sequence;
    HRESULT scan;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << "DTM state " << c.state; }

class StateGates : public Communication, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateGates, SequencesOnlyCheckAndScansQueueInTheirStates) {
    Open(0);
    owner_->m_eState = GetParam().state;
    const CComBSTR request(u"<FDT/>");
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(GetParam().sequence, channel_->SequenceBegin(request, &result));
    // SequenceBegin clears the flag whether or not the state allows the call. SequenceStart and
    // SequenceEnd clear it only when they return S_OK and otherwise leave the caller's value,
    // which is why the flag is set to VARIANT_TRUE again before each call.
    EXPECT_EQ(VARIANT_FALSE, result);  // set at once
    result = VARIANT_TRUE;
    EXPECT_EQ(GetParam().sequence, channel_->SequenceStart(request, &result));
    EXPECT_EQ(GetParam().sequence == S_OK ? VARIANT_FALSE : VARIANT_TRUE, result);  // only in the good case
    result = VARIANT_TRUE;
    EXPECT_EQ(GetParam().sequence, channel_->SequenceEnd(request, &result));
    EXPECT_EQ(GetParam().sequence == S_OK ? VARIANT_FALSE : VARIANT_TRUE, result);
    // A null document is refused with S_FALSE in each state of the table, even where the state
    // itself would be accepted.
    EXPECT_EQ(S_FALSE, channel_->SequenceEnd(nullptr, &result));

    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(GetParam().scan, channel_->ScanRequest(CComBSTR(kInvokeId), &ok));
    EXPECT_EQ(GetParam().scan == S_OK ? VARIANT_TRUE : VARIANT_FALSE, ok);
    // A sequence call queues nothing, so the one record that ran after an accepted scan is the
    // scan's own. After a refused scan there must be none.
    EXPECT_EQ(GetParam().scan == S_OK ? 1u : 0u, channel_->WaitForRan(GetParam().scan == S_OK ? 1 : 0).size());
}

// dsGOINGOFFLINE is the row that separates the two checks: sequences are still accepted there,
// while a scan is not. In dsCONFIGURED both are refused.
INSTANTIATE_TEST_SUITE_P(States, StateGates,
                         ::testing::Values(StateCase{dsCONFIGURED, S_FALSE, S_FALSE},
                                           StateCase{dsCOMMUNICATIONSET, S_OK, S_OK},
                                           StateCase{dsGOINGONLINE, S_OK, S_OK},
                                           StateCase{dsGOINGOFFLINE, S_OK, S_FALSE},
                                           StateCase{dsONLINE, S_OK, S_OK}));

TEST_F(Communication, AScanIsRefusedWithoutAUuidOrARecord) {
    Open(0);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, channel_->ScanRequest(nullptr, &ok));
    EXPECT_EQ(S_FALSE, channel_->ScanRequest(CComBSTR(u"abc"), &ok));
    // Records are refused only from here on, so the two refusals above are due to the invoke id:
    // first none at all, then one that is not a UUID.
    channel_->RefuseRecords();
    EXPECT_EQ(S_FALSE, channel_->ScanRequest(CComBSTR(kInvokeId), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ExpectNothingQueued();
}

// ---- children ----

struct ChildCase {
    // The return value and the flag say different things. S_OK with VARIANT_FALSE means the
    // child's categories were read and none fits; S_FALSE means a category is missing its id or
    // has one that is not a UUID, so no judgement was possible.
    const char* name;
    const char16_t* categories;  // the fdt:BusCategories content of the child's parameter document
    HRESULT hr;
    VARIANT_BOOL fits;
};
void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }

class ChildValidation : public Communication, public ::testing::WithParamInterface<ChildCase> {
protected:
    // Wraps the categories in a complete parameter document and registers the child with the frame
    // under the tag. The channel is given just that tag and has to get the child and its document
    // through the topology.
    void AddChild(const char16_t* tag, const char16_t* categories) {
        auto child = NewChild(false, false);
        std::u16string doc =
            u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType><fdt:BusCategories>";
        doc += categories;
        doc += u"</fdt:BusCategories></fdt:DtmDeviceType></FDT>";
        child->SetParameterDocument(doc);
        frame_.AddDtm(tag, static_cast<IFdtCommunicationEvents*>(child.p));
    }
};

TEST_P(ChildValidation, AcceptsAChildThatRequiresAnOfferedCategory) {
    Open(0);
    owner_->m_eState = dsCONFIGURED;
    AddChild(u"Child", GetParam().categories);
    VARIANT_BOOL fits = VARIANT_TRUE;
    // The flag starts as VARIANT_TRUE, so each case that expects VARIANT_FALSE shows that the
    // method wrote it, also when it returns S_FALSE.
    EXPECT_EQ(GetParam().hr, channel_->ValidateAddChild(CComBSTR(u"Child"), &fits));
    EXPECT_EQ(GetParam().fits, fits);
    // The child is handed back to the topology as often as it was borrowed.
    EXPECT_EQ(frame_.CallsOf("GetDtmForSystemTag").size(), frame_.CallsOf("ReleaseDtmForSystemTag").size());
}

// The pieces are joined as adjacent string literals, so the argument must be a literal with the u
// prefix. XT_CATEGORY(u"") gives a category without a communication type.
#define XT_CATEGORY(type) u"<fdt:BusCategory busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\">" type u"</fdt:BusCategory>"

// In "SupportedThenRequired" the first category is offered by the channel but only supported by
// the child, so the search must go on. The second is offered too and names no type, which counts
// as required, and the child fits. A version that stopped at the first offered category would
// answer VARIANT_FALSE.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChildValidation,
    ::testing::Values(
        ChildCase{"Required", XT_CATEGORY(u"<fdt:CommunicationTypeEntry communicationType=\"required\"/>"), S_OK,
                  VARIANT_TRUE},
        ChildCase{"NoTypeCountsAsRequired", XT_CATEGORY(u""), S_OK, VARIANT_TRUE},
        ChildCase{"OnlySupported", XT_CATEGORY(u"<fdt:CommunicationTypeEntry communicationType=\"supported\"/>"), S_OK,
                  VARIANT_FALSE},
        ChildCase{"NotOffered",
                  u"<fdt:BusCategory busCategory=\"3A9C2E7D-1B4F-4E8A-9C6D-0F2B7A5E8D14\"/>", S_OK, VARIANT_FALSE},
        ChildCase{"NoCategories", u"", S_OK, VARIANT_FALSE},
        ChildCase{"SupportedThenRequired",
                  u"<fdt:BusCategory busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\"><fdt:CommunicationTypeEntry "
                  u"communicationType=\"supported\"/></fdt:BusCategory><fdt:BusCategory "
                  u"busCategory=\"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D\"/>",
                  S_OK, VARIANT_TRUE},
        ChildCase{"CategoryNotAUuid", u"<fdt:BusCategory busCategory=\"HART\"/>", S_FALSE, VARIANT_FALSE},
        ChildCase{"CategoryMissing", u"<fdt:BusCategory/>", S_FALSE, VARIANT_FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

#undef XT_CATEGORY

TEST_F(Communication, AChildIsNotValidatedWhileTheDtmRunsOrWhenTheTopologyLacksIt) {
    Open(0);
    auto child = NewChild(false, false);
    // This child requires an offered category and would be accepted, so the refusals below come
    // from the DTM's state, the unknown tag or the null flag.
    child->SetParameterDocument(u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType><fdt:BusCategories>"
                                u"<fdt:BusCategory busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\"/>"
                                u"</fdt:BusCategories></fdt:DtmDeviceType></FDT>");
    frame_.AddDtm(u"Child", static_cast<IFdtCommunicationEvents*>(child.p));
    VARIANT_BOOL fits = VARIANT_TRUE;
    owner_->m_eState = dsRUNNING;
    EXPECT_EQ(S_FALSE, channel_->ValidateAddChild(CComBSTR(u"Child"), &fits));
    EXPECT_EQ(VARIANT_FALSE, fits);
    EXPECT_EQ(S_FALSE, channel_->OnAddChild(CComBSTR(u"Child")));
    owner_->m_eState = dsONLINE;
    EXPECT_EQ(S_FALSE, channel_->ValidateAddChild(CComBSTR(u"Stranger"), &fits));
    EXPECT_EQ(S_FALSE, channel_->ValidateAddChild(CComBSTR(u"Child"), nullptr));
    // Neither a validation nor a refused OnAddChild records a tag. The list grows only with the
    // accepted OnAddChild that follows.
    EXPECT_TRUE(channel_->ChildTags().empty());
    EXPECT_EQ(S_OK, channel_->OnAddChild(CComBSTR(u"Child")));
    ASSERT_EQ(1u, channel_->ChildTags().size());
    EXPECT_EQ(u"Child", channel_->ChildTags()[0].View());
}

TEST_F(Communication, TheChildTagListKeepsOrderAndDuplicatesAndRemovesTheFirstMatch) {
    Open(0);
    VARIANT_BOOL ok = VARIANT_FALSE;
    for (const char16_t* tag : {u"A", u"B", u"A", u""}) ASSERT_EQ(S_OK, channel_->SetChildTag(CComBSTR(tag), &ok));
    // Without a result flag the call fails and the tag is not added, as the S_FALSE for "C" below
    // confirms. An empty tag, in contrast, is stored like the others.
    EXPECT_EQ(E_FAIL, channel_->SetChildTag(CComBSTR(u"C"), nullptr));
    // Validating a removal changes nothing: "B" is still in the list at the end.
    EXPECT_EQ(S_OK, channel_->ValidateRemoveChild(CComBSTR(u"B"), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(S_FALSE, channel_->ValidateRemoveChild(CComBSTR(u"C"), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(S_FALSE, channel_->ValidateRemoveChild(CComBSTR(u""), &ok));  // an empty tag matches nothing
    // The communication part's own removal (the sub-topology channel's answers S_OK either way).
    EXPECT_EQ(S_OK, channel_->Communication::OnRemoveChild(CComBSTR(u"A")));
    // By now the first "A" is gone, so the list went from A, B, A, "" to B, A, "". A tag that is
    // not there gives S_FALSE and leaves the list as it is.
    EXPECT_EQ(S_FALSE, channel_->Communication::OnRemoveChild(CComBSTR(u"C")));
    std::vector<std::u16string> tags;
    for (const CComBSTR& t : channel_->ChildTags()) tags.emplace_back(t.View());
    EXPECT_EQ((std::vector<std::u16string>{u"B", u"A", u""}), tags);
    // "B" is still listed, so this refusal is due to the state of the DTM alone.
    owner_->m_eState = dsNEWCREATED;
    EXPECT_EQ(S_FALSE, channel_->ValidateRemoveChild(CComBSTR(u"B"), &ok));
}

TEST_F(Communication, TheChildTagsOfTheTopologyAreAddedOnTheMainThread) {
    Open(0);
    frame_.SetChildNodes(u"<FDT><DtmChildList><DtmSystemTagList><DtmSystemTag systemTag=\"C1\"/>"
                         u"<DtmSystemTag systemTag=\"C2\"/></DtmSystemTagList></DtmChildList></FDT>");
    VARIANT_BOOL ok = VARIANT_FALSE;
    // "C0" is set before the message is sent, so the result also shows that the topology's tags
    // are appended in their order and do not replace the list.
    ASSERT_EQ(S_OK, channel_->SetChildTag(CComBSTR(u"C0"), &ok));
    // The block travels as the message's LPARAM and the test does not delete it after sending. It
    // has to come from new, not from the stack.
    auto* block = new SChannelMessage(XTFDT_MSG_INIT_CHILD_TAGS, CComVariant());
    ASSERT_TRUE(channel_->SendMessage(WM_XTFDT_MSG, 0, reinterpret_cast<LPARAM>(block)));
    ASSERT_EQ(S_OK, channel_->StopRequestHandler());
    std::vector<std::u16string> tags;
    for (const CComBSTR& t : channel_->ChildTags()) tags.emplace_back(t.View());
    EXPECT_EQ((std::vector<std::u16string>{u"C0", u"C1", u"C2"}), tags);
    const auto calls = frame_.CallsOf("GetChildNodes");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ((std::vector<std::u16string>{u"Parent", u"Parent/Channel1"}), calls[0].args);
    // The frame must be called on the channel's main thread whichever thread does the other work,
    // so the test compares the recorded caller's thread id.
    EXPECT_EQ(channel_->MainThread(), calls[0].callerThreadId);
}

// ---- answers ----

struct FireCase {
    // One row for handing over an answer. events2 decides both which interfaces the child has and
    // the last argument of the call, so the two always agree. An empty method means that the child
    // must not be called at all.
    const char* name;
    UINT requestId;
    LONG frameVersion;
    bool events2;
    HRESULT hr;
    const char* method;  // "" when nothing is called
};
void PrintTo(const FireCase& c, std::ostream* os) { *os << c.name; }

class FiredAnswers : public Communication, public ::testing::WithParamInterface<FireCase> {};

// FireRequestResponse is called directly, with no Open and no queued request, so the child's
// answers can be read at once without waiting.
TEST_P(FiredAnswers, GoToTheCallbackMethodOfTheRequest) {
    const FireCase& c = GetParam();
    channel_->m_lFrameVersionMode = c.frameVersion;
    const auto child = NewChild(c.events2, false);
    EXPECT_EQ(c.hr, channel_->FireRequestResponse(c.requestId, Events(child), CComBSTR(kInvokeId),
                                                  CComBSTR(u"<FDT/>"), c.events2 ? 1 : 0));
    const auto answers = child->Answers();
    if (!*c.method) {
        EXPECT_TRUE(answers.empty());
        return;
    }
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(c.method, answers[0].method);
    EXPECT_EQ(kInvokeId, answers[0].invokeId);
    EXPECT_EQ(u"<FDT/>", answers[0].response);
}

// The first three rows take the two conditions for OnConnectResponse2 apart: both hold, then the
// frame is older, then the client lacks the interface. An abort and an unknown request id both
// call nothing, but the abort is a success and the unknown id gives E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FiredAnswers,
    ::testing::Values(FireCase{"Connect121Events2", reqCONNECT, vsFDT_1_2_1, true, S_OK, "OnConnectResponse2"},
                      FireCase{"Connect12Events2", reqCONNECT, vsFDT_1_2, true, S_OK, "OnConnectResponse"},
                      FireCase{"Connect121Events", reqCONNECT, vsFDT_1_2_1, false, S_OK, "OnConnectResponse"},
                      FireCase{"Disconnect", reqDISCONNECT, vsFDT_1_2, false, S_OK, "OnDisconnectResponse"},
                      FireCase{"Transaction", reqTRANSACTION, vsFDT_1_2, false, S_OK, "OnTransactionResponse"},
                      FireCase{"Abort", reqABORT, vsFDT_1_2, false, S_OK, ""},
                      FireCase{"Unknown", 7, vsFDT_1_2, false, E_FAIL, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Communication, AnswersNeedACallbackAndAResponseAndScanResultsAnEventSink) {
    EXPECT_EQ(E_POINTER, channel_->FireRequestResponse(reqTRANSACTION, nullptr, CComBSTR(kInvokeId), CComBSTR(u"<FDT/>"), 0));
    EXPECT_EQ(E_POINTER, channel_->FireRequestResponse(reqTRANSACTION, Events(child_), CComBSTR(kInvokeId), nullptr, 0));
    CComPtr<IDtmEvents> sink;
    ASSERT_EQ(S_OK, frame_.Container()->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&sink)));
    EXPECT_EQ(E_POINTER, channel_->FireEventResponse(reqSCAN, nullptr, CComBSTR(kInvokeId), CComBSTR(u"<FDT/>")));
    // FireEventResponse delivers scan results and refuses a transaction even with a valid sink,
    // while FireRequestResponse handles the requests that have a callback.
    EXPECT_EQ(E_FAIL, channel_->FireEventResponse(reqTRANSACTION, sink, CComBSTR(kInvokeId), CComBSTR(u"<FDT/>")));
    // This check must come before the accepted call below, which is the first that may reach the
    // frame.
    EXPECT_TRUE(frame_.Calls().empty());
    EXPECT_EQ(S_OK, channel_->FireEventResponse(reqSCAN, sink, CComBSTR(kInvokeId), CComBSTR(u"<FDT/>")));
    EXPECT_EQ(1u, frame_.CallsOf("OnScanResponse").size());
}

}  // namespace
}  // namespace xt::test
