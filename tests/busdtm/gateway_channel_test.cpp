// The communication DTM's gateway channel as a module DTM's connection object uses it: a client
// of the test's own connects by unit and slot, sends packed HART commands and disconnects,
// against the controller simulator, through the channel's request threads.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <future>

#include "busdtm_fixture.h"
#include "held_until_released.h"
#include "orvelkestro7300_commandrecords.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/handle.h"
#include "wait_bound.h"
#include "xtfdt_connectionbounds.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_serialization.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;

constexpr const char16_t* kGatewayProtocol = u"5198A23F-54CA-48FC-B33C-BA50AF7837C8";

std::u16string ConnectDocument(unsigned unit, unsigned slot) {
    return xt::StringFormatW(u"<?xml version=\"1.0\"?>\n<FDT>\n    <ConnectRequest expansion=\"%u\" slot=\"%u\" />\n</FDT>",
                             unit, slot);
}
std::u16string TransactDocument(const std::u16string& reference, const std::u16string& data) {
    return u"<FDT>\n<TransactRequest communicationReference=\"" + reference + u"\" requestData=\"" + data +
           u"\" />\n</FDT>";
}
std::u16string DisconnectDocument(const std::u16string& reference) {
    return u"<?xml version=\"1.0\"?>\n<FDT>\n<DisconnectRequest communicationReference=\"" + reference +
           u"\" />\n</FDT>";
}
// The hex text of a packed record, as a module's gateway door sends it.
std::u16string HexOf(CxtVAPacker& record) {
    CComBSTR hex;
    EXPECT_EQ(S_OK, PackToHexImage(record, &hex.m_str));
    return Text(hex);
}
std::u16string HartCommand(DWORD command, bool longFrame) {
    COrvelNexRequest request = HartCommandRecord(command, longFrame);
    return HexOf(request);
}
// The value of an attribute of the document (written `key="value"`, blanks allowed around "=").
std::u16string Attribute(const std::u16string& document, const std::u16string& key) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; };
    for (auto at = document.find(key); at != std::u16string::npos; at = document.find(key, at + 1)) {
        auto after = at + key.size();
        while (after < document.size() && blank(document[after])) ++after;
        if (at == 0 || !blank(document[at - 1]) || after >= document.size() || document[after] != u'=') continue;
        const auto begin = document.find(u'"', after) + 1;
        return document.substr(begin, document.find(u'"', begin) - begin);
    }
    return u"";
}
std::u16string NewInvokeId() {
    CComBSTR id;
    EXPECT_EQ(S_OK, CreateInvokeId(&id.m_str));
    return Text(id);
}

class GatewayChannel : public BusDtmTest {
protected:
    void SetUp() override {
        BusDtmTest::SetUp();
        xt::ComObject<CTestChildDtm>::CreateInstance(&client_);
    }
    void TearDown() override {
        channel_.Release();
        BusDtmTest::TearDown();
        client_->Release();
    }

    // The DTM's one channel, as the frame hands it to the module DTM's connection object.
    IFdtCommunication* Channel() {
        if (!channel_) channel_ = FirstChannel(Ask<IDtmChannel>());
        return channel_;
    }
    ULONG OpenConnections() { return OpenConnectionCount(Channel()); }

    // A request whose answer the client waits for: the answer's document.
    std::pair<VARIANT_BOOL, std::u16string> Connect(unsigned unit, unsigned slot, const char16_t* protocol = kGatewayProtocol) {
        const std::size_t before = client_->Answers().size();
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = Channel()->ConnectRequest(client_, CComBSTR(NewInvokeId().c_str()), CComBSTR(protocol),
                                                     CComBSTR(ConnectDocument(unit, slot).c_str()), &vb);
        if (hr != S_OK || !vb) return {vb, u""};
        return {vb, Answer(before)};
    }
    // The answer to this request: the connection's abort may come before it.
    std::u16string Transact(const std::u16string& reference, const std::u16string& data) {
        return EndOf(reference, data, false).response;
    }
    // How this request ended: its OnTransactionResponse or, when abortEnds, the OnAbort of its
    // connection (the channel's abort of all connections may overtake the answer); no method when
    // neither came within the bound.
    ChildAnswer EndOf(const std::u16string& reference, const std::u16string& data, bool abortEnds = true) {
        const std::size_t before = client_->Answers().size();
        const std::u16string invokeId = NewInvokeId();
        VARIANT_BOOL vb = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Channel()->TransactionRequest(CComBSTR(invokeId.c_str()),
                                                      CComBSTR(TransactDocument(reference, data).c_str()), &vb));
        if (!vb) return {};
        for (std::size_t n = before + 1;; ++n) {
            const auto answers = client_->WaitForAnswers(n, kWaitBoundMs);
            if (answers.size() < n) return {};
            const ChildAnswer& a = answers[n - 1];
            if ((a.method == "OnTransactionResponse" && a.invokeId == invokeId) ||
                (abortEnds && a.method == "OnAbort" && a.invokeId == reference))
                return a;
        }
    }
    std::u16string Answer(std::size_t before) {
        const auto answers = client_->WaitForAnswers(before + 1);
        return answers.size() > before ? answers[before].response : u"";
    }
    // Waits on the real clock (a test clock may stand still) until the DTM has gone offline.
    bool OfflineWithinBound() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitBoundMs);
        while (Dtm().State() != dsCOMMUNICATIONSET) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Frame().WaitForCalls(Frame().Calls().size() + 1, 100);
        }
        return true;
    }
    // The HART response the module gets back from a TransactResponse.
    COrvelNexResponse Response(const std::u16string& transactResponse) {
        COrvelNexResponse response;
        EXPECT_EQ(S_OK, UnpackFromHexImage(CComBSTR(Attribute(transactResponse, u"resultData").c_str()), response));
        return response;
    }

    xt::ComObject<CTestChildDtm>* client_ = nullptr;
    CComPtr<IFdtCommunication> channel_;
};

TEST_F(GatewayChannel, AModuleConnectsTransactsAndDisconnects) {
    Online();
    const auto [connected, answer] = Connect(0, 3);
    ASSERT_EQ(VARIANT_TRUE, connected);
    const std::u16string reference = Attribute(answer, u"communicationReference");
    EXPECT_EQ(u"<FDT>\n<ConnectResponse communicationReference=\"" + reference + u"\" />\n</FDT>", answer);
    EXPECT_EQ(36u, reference.size());

    // Command 0 of the device behind card 1 (unit 0, slot 3), by short and by long frame.
    for (const bool longFrame : {false, true}) {
        const std::u16string transact = Transact(reference, HartCommand(0, longFrame));
        ASSERT_EQ(0u, transact.find(u"<FDT>\n<TransactResponse communicationReference=\"" + reference)) << Narrow(transact);
        const COrvelNexResponse response = Response(transact);
        EXPECT_EQ(OrvelNex_ctHartCmdRsp, response.m_lReqType);
        ASSERT_TRUE(response.m_pRsp);
        EXPECT_EQ(longFrame ? u"86A6050A1B2C00" : u"068000", Text(response.m_pRsp->m_bsResultData).substr(0, longFrame ? 14 : 6));
    }
    // The command reached the card the connection was bound to.
    const auto last = sim.Received().back().frame();
    EXPECT_EQ(1, last[8]);  // command 77 data: card

    // A second connection to the same module is one of its own, on the same card.
    const auto [again, second] = Connect(0, 3);
    ASSERT_EQ(VARIANT_TRUE, again);
    EXPECT_NE(reference, Attribute(second, u"communicationReference"));

    const std::size_t before = client_->Answers().size();
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Channel()->DisconnectRequest(CComBSTR(NewInvokeId().c_str()),
                                                 CComBSTR(DisconnectDocument(reference).c_str()), &vb));
    EXPECT_EQ(u"<FDT>\n<DisconnectResponse communicationReference=\"" + reference + u"\" /></FDT>", Answer(before));
    // The closed connection takes no more requests.
    EXPECT_EQ(S_FALSE, Channel()->TransactionRequest(CComBSTR(NewInvokeId().c_str()),
                                                     CComBSTR(TransactDocument(reference, HartCommand(0, false)).c_str()),
                                                     &vb));
    EXPECT_EQ(VARIANT_FALSE, vb);
    // The client's abort of its other connection removes it; an abort is not answered.
    const std::u16string secondReference = Attribute(second, u"communicationReference");
    ASSERT_EQ(1u, OpenConnections());
    ASSERT_EQ(S_OK, Channel()->Abort(
                        CComBSTR((u"<FDT><Abort communicationReference=\"" + secondReference + u"\"/></FDT>").c_str())));
    for (int round = 0; round < 100 && OpenConnections() != 0; ++round) client_->WaitForAnswers(client_->Answers().size() + 1, 50);
    EXPECT_EQ(0u, OpenConnections());
}

// A module's command its caller gave up (its call ended, as a stopped run ends it) before it met a
// failure or a delay on the road, unsent or while its answer was awaited, is not told to the
// frame: the caller knows why it ended. The caller hears that it failed. The controller never
// answers the awaited one.
TEST_F(GatewayChannel, ACommandItsCallerGaveUpIsNotToldToTheFrame) {
    Online();
    const auto [connected, answer] = Connect(0, 3);
    ASSERT_EQ(VARIANT_TRUE, connected);
    const std::u16string reference = Attribute(answer, u"communicationReference");
    sim::Misbehaviour unanswered;
    unanswered.match.command = 77;
    unanswered.match.subCommand = 48;
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    const auto commands48 = [&] {
        std::size_t n = 0;
        for (const auto& m : sim.Received()) {
            const auto f = m.frame();
            n += m.messageId == 3 && f.size() > 17 && f[6] == 77 && f[17] == 48;
        }
        return n;
    };
    for (const bool sent : {false, true}) {
        SCOPED_TRACE(sent ? "while its answer was awaited" : "before it went out");
        const std::size_t errorsBefore = FrameErrors().size();
        const unsigned givenUpBefore = Dtm().HartServer().GivenUpRequests();
        const std::size_t received = sim.Received().size();
        const std::size_t sentBefore = commands48();
        const std::u16string invokeId = NewInvokeId();
        HANDLE callerDone = CreateEventA(nullptr, TRUE, !sent, xt::connection::ServiceCallEventName(invokeId).c_str());
        ASSERT_NE(nullptr, callerDone);
        const std::size_t answersBefore = client_->Answers().size();
        VARIANT_BOOL vb = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Channel()->TransactionRequest(
                            CComBSTR(invokeId.c_str()),
                            CComBSTR(TransactDocument(reference, HartCommand(48, true)).c_str()), &vb));
        EXPECT_EQ(VARIANT_TRUE, vb);
        if (sent) {
            EXPECT_TRUE(sim.WaitForReceived(received + 1, kBound));
            SetEvent(callerDone);
        }
        // The frame hears of a failed command before its caller does.
        const auto answers = client_->WaitForAnswers(answersBefore + 1);
        CloseHandle(callerDone);
        ASSERT_EQ(answersBefore + 1, answers.size());
        EXPECT_NE(std::u16string::npos, answers.back().response.find(u"CommunicationError"))
            << Narrow(answers.back().response);
        EXPECT_EQ(givenUpBefore + 1, Dtm().HartServer().GivenUpRequests());
        EXPECT_EQ(sentBefore + (sent ? 1 : 0), commands48());
        EXPECT_EQ(errorsBefore, FrameErrors().size()) << FrameErrors().back();
    }
}

TEST_F(GatewayChannel, AUnitAndSlotWithoutCardAreRefusedToTheClientAndReportedToTheFrame) {
    Online();
    struct Case {
        unsigned unit, slot;
        const char* text;
    } cases[] = {{3, 7, "unable to connect Expansion Unit 3 / slot 7"},
                 {0, 9, "unable to connect Control Unit / slot 9"},
                 {9, 1, "unable to connect ??? (9) / slot 1"}};
    for (const Case& c : cases) {
        const auto [accepted, answer] = Connect(c.unit, c.slot);
        EXPECT_EQ(VARIANT_TRUE, accepted) << c.text;
        EXPECT_EQ(u"noConnection", Attribute(answer, u"communicationError")) << c.text;
        EXPECT_EQ(u"invalid unit/slot", Attribute(answer, u"descriptor")) << c.text;
        EXPECT_EQ(u"80004005", Attribute(answer, u"errorCode")) << c.text;
    }
    Frame().WaitForCallsOf("OnErrorMessage", 3);
    EXPECT_EQ((std::vector<std::string>{cases[0].text, cases[1].text, cases[2].text}), FrameErrors());
    EXPECT_EQ(0u, OpenConnections());  // none was kept for them
}

TEST_F(GatewayChannel, RequestDataThatIsNoRequestIsAnsweredAtOnce) {
    Online();
    const auto [connected, answer] = Connect(0, 3);
    ASSERT_EQ(VARIANT_TRUE, connected);
    const std::u16string reference = Attribute(answer, u"communicationReference");
    COrvelNexResponse notARequest;
    notARequest.m_lReqType = OrvelNex_ctHartCmdRsp;
    notARequest.m_pRsp = std::make_unique<COrvelNexHartCmdResponse>();
    notARequest.m_pRsp->m_bsResultData = u"00";
    CComVariant text(u"text");
    CComBSTR textImage;
    VariantToHexImage(text, &textImage.m_str);
    COrvelNexRequest absent = HartCommandRecord(0, false, nullptr, 1);  // no device on the card's second channel
    struct Case {
        const char* what;
        std::u16string data;
        const char16_t* descriptor;
    } cases[] = {
        {"not hex", u"XYZ", u"malformed request"},
        {"odd length", u"080", u"malformed request"},
        {"no VARIANT image", u"FFFF", u"malformed request"},
        {"a VARIANT and more", HartCommand(0, false) + u"00", u"malformed request"},
        {"a text, not a record", Text(textImage), u"malformed request"},
        {"a response record", HexOf(notARequest), u"unknown request"},
    };
    for (const Case& c : cases) {
        const std::u16string transact = Transact(reference, c.data);
        EXPECT_EQ(u"dtmSpecific", Attribute(transact, u"communicationError")) << c.what;
        EXPECT_EQ(c.descriptor, Attribute(transact, u"descriptor")) << c.what;
    }
    // A device that does not answer is told by the controller: answered, without the device's bytes.
    const std::u16string noDevice = Transact(reference, HexOf(absent));
    EXPECT_EQ(u"", Attribute(noDevice, u"communicationError")) << Narrow(noDevice);
    // A controller that does not answer is the channel's communication error. The request that
    // finds it gone ends at once, with the clock standing still (so no bound can end it): by the
    // channel's communication error, by noConnection when the DTM's abort of all connections is
    // running as it is answered, or by the abort of its connection when that overtakes the answer.
    sim.SetRefuseConnections(true);
    xt::TestClock clock;
    sim.DropConnections();
    const ChildAnswer lost = EndOf(reference, HexOf(absent));
    if (lost.method == "OnAbort") {
        EXPECT_EQ(reference, lost.invokeId);
    } else {
        ASSERT_EQ("OnTransactionResponse", lost.method) << "the request did not end";
        const std::u16string error = Attribute(lost.response, u"communicationError");
        const std::u16string descriptor = Attribute(lost.response, u"descriptor");
        EXPECT_TRUE((error == u"dtmSpecific" && descriptor == u"comm error") || error == u"noConnection")
            << Narrow(lost.response);
    }
    // The DTM's going offline runs its course on this clock too: it ends without a bound.
    ASSERT_TRUE(OfflineWithinBound());
}

TEST_F(GatewayChannel, AConnectWhileCommunicationIsSetBringsTheDtmOnlineOnTheOpenSession) {
    Online();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    sim.ClearLogs();
    // The module's connect returns once the DTM is online, with the connection made.
    const auto [connected, answer] = Connect(0, 3);
    EXPECT_EQ(VARIANT_TRUE, connected);
    EXPECT_EQ(dsONLINE, Dtm().State());
    EXPECT_FALSE(Attribute(answer, u"communicationReference").empty());
    // The session to the same controller was kept: no new session, no card list read.
    EXPECT_EQ(1u, sim.ConnectionsAccepted());
    EXPECT_TRUE(GatewayCommands().empty());
}

TEST_F(GatewayChannel, AConnectToAnotherControllerOpensANewSessionOrReportsWhyNot) {
    Online();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    // Another port: the old session is closed, a new one opened, the cards read, the mode set.
    sim::ControllerSim other(LinkController());
    other.Start();
    SetParameter(PAR_ID_Port, CComVariant(static_cast<USHORT>(other.Port())));
    EXPECT_EQ(VARIANT_TRUE, Connect(0, 3).first);
    EXPECT_EQ(1, MessageIds().back());  // Session Close to the first controller
    std::vector<BYTE> commands;
    for (const auto& m : other.Received())
        if (m.messageId == 3) commands.push_back(m.frame()[m.frame()[0] == 0x82 ? 6 : 2]);
    EXPECT_EQ((std::vector<BYTE>{0, 128, 87}), commands);

    // A controller that cannot be reached: the user hears of it, the DTM does not go online.
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    sim.SetRefuseConnections(true);
    SetParameter(PAR_ID_Port, CComVariant(static_cast<USHORT>(sim.Port())));
    EXPECT_EQ(VARIANT_FALSE, Connect(0, 3).first);
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    Frame().WaitForCallsOf("OnErrorMessage", 2);
    EXPECT_EQ((std::vector<std::string>{"unable to connect: connection refused: nothing listens on 127.0.0.1:" +
                                            std::to_string(sim.Port()),
                                        "Unable to connect to ORVEL Kestro 7300."}),
              FrameErrors());
}

TEST_F(GatewayChannel, ALostControllerAbortsTheConnectionsAndTakesTheDtmOffline) {
    Online();
    const auto [connected, answer] = Connect(0, 3);
    ASSERT_EQ(VARIANT_TRUE, connected);
    const std::u16string reference = Attribute(answer, u"communicationReference");
    // The controller vanishes and takes no new connection.
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    const std::size_t before = client_->Answers().size();
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Channel()->TransactionRequest(CComBSTR(NewInvokeId().c_str()),
                                                  CComBSTR(TransactDocument(reference, HartCommand(0, false)).c_str()),
                                                  &vb));
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    // The client heard of the abort of its connection.
    bool aborted = false;
    for (const ChildAnswer& a : client_->WaitForAnswers(before + 1))
        if (a.method == "OnAbort" && a.invokeId == reference) aborted = true;
    EXPECT_TRUE(aborted);
    // The loss names no request: the command's own account names what it met on its way there.
    // The two come from two threads, in either order.
    Frame().WaitForCallsOf("OnErrorMessage", 2);
    std::vector<std::string> errors = FrameErrors();
    std::sort(errors.begin(), errors.end());
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ("The connection to ORVEL Kestro 7300 seems to be disturbed.\n\nAll connections will be closed and the "
              "communication DTM is going offline.",
              errors[0]);
    EXPECT_TRUE(errors[1].starts_with("the connection to the controller is lost: the peer closed the connection "
                                      "instead of answering the command to a field device (command "))
        << errors[1];
    EXPECT_TRUE(errors[1].ends_with("; then connection refused: nothing listens on 127.0.0.1:" +
                                    std::to_string(sim.Port())))
        << errors[1];
    EXPECT_EQ(0u, OpenConnections());
    // Communication is released as usual afterwards.
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
}

// The moment between the DTM's abort of its channel's connections and its going offline, which a
// lost link and the release both pass through. The test places it itself: it asks the channel for
// that abort as the DTM does (channel message 9989 with an event) and waits for the event; nothing
// takes the DTM offline then, so it stays online with its connections aborted for as long as the
// test likes. A connect taken meanwhile would be left open below the DTM once it is offline.
TEST_F(GatewayChannel, OnceItsConnectionsAreAbortedTheChannelTakesNoConnectUntilTheDtmGoesOnlineAgain) {
    Online();
    ASSERT_EQ(VARIANT_TRUE, Connect(0, 3).first);
    ASSERT_TRUE(AbortEveryConnection(Channel()));
    ASSERT_EQ(dsONLINE, Dtm().State());
    EXPECT_EQ(VARIANT_FALSE, Connect(0, 3).first);
    EXPECT_EQ(0u, OpenConnections());
    // Offline and online again, its communication enabled anew, the channel takes connects.
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    EXPECT_EQ(VARIANT_TRUE, Connect(0, 3).first);
    EXPECT_EQ(dsONLINE, Dtm().State());
}

// A lost link has even a channel without connections abort them before the DTM goes offline:
// else a connect could still be taken while the DTM goes offline. The going offline is held
// between its start and its job: the DTM thread runs a job that answers the frame (an item list
// request's) and the frame holds that answer, so the DTM is going offline and its channel's communication has
// not ended yet.
TEST_F(GatewayChannel, ALostLinkClosesAChannelWithoutConnectionsBeforeTheDtmGoesOffline) {
    Online();
    HeldUntilReleased frame;
    Frame().OnCall("OnItemListResponse", [&frame] { frame.Wait(); });
    ASSERT_EQ(S_OK, Dtm().SendThreadEvent(ETM_DEVDATA_LIST, CComVariant(u"L1")));
    ASSERT_EQ(1u, Frame().WaitForCallsOf("OnItemListResponse", 1).size());
    // The controller vanishes; the read of its cards meets the loss.
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    EXPECT_EQ(E_FAIL, Ask<IxtFdtDtmEvents>()->DtmMessage(CComVariant(xt::busdtm::DTM_MSG_SCAN, VT_UI4), CComVariant()));
    ASSERT_TRUE(WaitForState(dsGOINGOFFLINE));
    EXPECT_EQ(VARIANT_FALSE, Connect(0, 3).first);
    EXPECT_EQ(0u, OpenConnections());
    frame.Release();
    EXPECT_TRUE(OfflineWithinBound());
}

TEST_F(GatewayChannel, ReleasingCommunicationClosesTheSession) {
    Online();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
    EXPECT_EQ(1, MessageIds().back());
    EXPECT_FALSE(Dtm().HartServer().IsSessionOpen());
}

TEST_F(GatewayChannel, TheGatewayProtocolIsTheChannelsOne) {
    Online();
    EXPECT_EQ(VARIANT_TRUE, Connect(0, 3, u"5198a23f-54ca-48fc-b33c-ba50af7837c8").first);
    EXPECT_EQ(VARIANT_FALSE, Connect(0, 3, u"{5198A23F-54CA-48FC-B33C-BA50AF7837C8}").first);
    EXPECT_EQ(VARIANT_FALSE, Connect(0, 3, u"036D1498-387B-11D4-86E1-00E0987270B9").first);
    // Its identity in the channel-parameter document: tag, type name and vendor.
    CComPtr<IFdtChannel> fdtChannel;
    Channel()->QueryInterface(IID_IFdtChannel, reinterpret_cast<void**>(&fdtChannel));
    CComBSTR parameters;
    ASSERT_EQ(S_OK, fdtChannel->GetChannelParameters(CComBSTR(u""), CComBSTR(kGatewayProtocol), &parameters));
    const std::u16string document = Text(parameters);
    EXPECT_EQ(u"ORVEL Kestro 7300 Channel", Attribute(document, u"fdt:tag")) << Narrow(document);
    EXPECT_EQ(u"ORVEL Kestro 7300 Comm Channel", Attribute(document, u"name")) << Narrow(document);
    EXPECT_EQ(u"ORVEL", Attribute(document, u"vendor")) << Narrow(document);
    CComBSTR protocols;
    ASSERT_EQ(S_OK, Channel()->GetSupportedProtocols(&protocols));
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMProtocolsSchema.xml\" "
              u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<fdt:BusCategories>\n<fdt:BusCategory "
              u"busCategory=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\"><fdt:CommunicationTypeEntry "
              u"communicationType=\"supported\" /></fdt:BusCategory>\n</fdt:BusCategories>\n</FDT>",
              Text(protocols));
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

// A controller that answers the device's commands "delayed response" for ever, and a module's
// transaction polling it on one of the channel's request threads. The link pauses 50 ms between
// polls and would go on for more than an hour: far past every bound of these tests.
class DelayedForEver : public GatewayChannel {
protected:
    void TearDown() override {
        // A polling request nothing ended would hold the release: the controller goes.
        if (HasFailure()) sim.Stop();
        GatewayChannel::TearDown();
    }

    void StartPolling() {
        Online();
        const auto [connected, answer] = Connect(0, 3);
        ASSERT_EQ(VARIANT_TRUE, connected);
        reference_ = Attribute(answer, u"communicationReference");
        SlowPolls();
        answersBefore_ = client_->Answers().size();
        const std::size_t received = sim.Received().size();
        VARIANT_BOOL vb = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Channel()->TransactionRequest(
                            CComBSTR(NewInvokeId().c_str()),
                            CComBSTR(TransactDocument(reference_, HartCommand(48, true)).c_str()), &vb));
        ASSERT_EQ(VARIANT_TRUE, vb);
        ASSERT_TRUE(sim.WaitForReceived(received + 3, kBound));  // 33, 34, 34: it polls
    }
    void SlowPolls() {
        SHartLinkTiming timing = FastTiming();
        timing.delayedPollMs = 50;
        timing.delayedPollLimit = 100000;
        Dtm().HartServer().SetTiming(timing);
        sim::Misbehaviour m;
        m.match.command = 77;
        m.delayedForever = true;
        sim.AddMisbehaviour(m);
    }
    // Runs the step on a thread of its own: true when it ended within the bound.
    bool EndsInTime(std::function<void()> step) {
        auto done = std::async(std::launch::async, std::move(step));
        if (done.wait_for(kBound) == std::future_status::ready) return true;
        sim.Stop();  // ends the polling, so the step ends too
        done.wait();
        return false;
    }
    CComPtr<IxtFdtBaseChannel> BaseChannel() {
        CComPtr<IxtFdtBaseChannel> base;
        Channel()->QueryInterface(IID_IxtFdtBaseChannel, reinterpret_cast<void**>(&base));
        return base;
    }
    bool GivenUp() { return Dtm().HartServer().WaitForGivenUp(1, kWaitBoundMs); }

    std::u16string reference_;
    std::size_t answersBefore_ = 0;
};

TEST_F(DelayedForEver, TheCallerAbortingItsConnectionEndsThePolling) {
    StartPolling();
    const std::u16string abort = u"<FDT><Abort communicationReference=\"" + reference_ + u"\"/></FDT>";
    ASSERT_EQ(S_OK, Channel()->Abort(CComBSTR(abort.c_str())));
    EXPECT_TRUE(GivenUp());
}

TEST_F(DelayedForEver, TheChannelAbortingItsConnectionsEndsThePolling) {
    StartPolling();
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(S_OK, BaseChannel()->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4),
                                                      CComVariant(xt::HandleId(done), VT_UI4)));
    EXPECT_TRUE(GivenUp());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 5000));
    CloseHandle(done);
}

TEST_F(DelayedForEver, TheChannelsCommunicationEndingEndsThePolling) {
    StartPolling();
    CComPtr<IxtFdtBaseChannel> base = BaseChannel();
    EXPECT_TRUE(EndsInTime([&] {
        VARIANT_BOOL vb = VARIANT_FALSE;
        EXPECT_EQ(S_OK, base->EndCommunication(&vb));
    }));
    EXPECT_TRUE(GivenUp());
}

// The caller waits its connection's transaction bound for the answer: the polling ends with it,
// and the caller gets the communication error.
TEST_F(DelayedForEver, TheCallersOwnWaitEndsThePollingWithACommunicationError) {
    Online();
    const auto [connected, answer] = Connect(0, 3);
    ASSERT_EQ(VARIANT_TRUE, connected);
    reference_ = Attribute(answer, u"communicationReference");
    SlowPolls();
    const std::size_t before = client_->Answers().size();
    xt::TestClock clock;
    const std::size_t received = sim.Received().size();
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Channel()->TransactionRequest(CComBSTR(NewInvokeId().c_str()),
                                                  CComBSTR(TransactDocument(reference_, HartCommand(48, true)).c_str()),
                                                  &vb));
    ASSERT_TRUE(sim.WaitForReceived(received + 1, kBound));  // 33: the request pauses before it polls
    // The caller's wait passes on the clock while the request pauses (the keep-alive thread waits
    // on it too); a pause that began only after the clock moved needs it moved once more, as
    // often as it takes within the bound.
    bool givenUp = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitBoundMs);
    while (!givenUp && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(clock.WaitForTimedWaiters(2, kWaitBoundMs));
        clock.Advance(kCallerWaitMs);
        givenUp = Dtm().HartServer().WaitForGivenUp(1, 1000);
    }
    EXPECT_TRUE(givenUp);
    const auto answers = client_->WaitForAnswers(before + 1);
    ASSERT_EQ(before + 1, answers.size());
    EXPECT_NE(std::u16string::npos, answers.back().response.find(u"CommunicationError"))
        << Narrow(answers.back().response);
}

// The DTM's own requests poll only while it is online: the frame taking it offline ends one.
TEST_F(DelayedForEver, GoingOfflineEndsThePollingOfTheDtmsRequest) {
    Online();
    SlowPolls();
    const std::size_t received = sim.Received().size();
    auto request = std::async(std::launch::async, [&] {
        COrvelNexRequest command = HartCommandRecord(48, true);
        CComVariant packed, result;
        EXPECT_TRUE(command.ToVariant(&packed));
        return Dtm().HartServerRequest(1, packed, &result);
    });
    ASSERT_TRUE(sim.WaitForReceived(received + 3, kBound));
    EXPECT_TRUE(EndsInTime([&] {
        EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
        EXPECT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    }));
    const bool ended = request.wait_for(kBound) == std::future_status::ready;
    if (!ended) sim.Stop();  // ends the request, which the future waits for
    ASSERT_TRUE(ended);
    EXPECT_EQ(E_FAIL, request.get());
    EXPECT_TRUE(GivenUp());
}

// The frame's whole way down, with a transaction polling: each step ends within its bound.
TEST_F(DelayedForEver, TheReleaseEndsWithinItsBounds) {
    StartPolling();
    EXPECT_TRUE(EndsInTime([&] {
        EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
        EXPECT_TRUE(WaitForState(dsCOMMUNICATIONSET));
        EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
    }));
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
    EXPECT_TRUE(GivenUp());
    EXPECT_EQ(0u, OpenConnections());
}

}  // namespace
}  // namespace xt::test
