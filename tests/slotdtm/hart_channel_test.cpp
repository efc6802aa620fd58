// The HART channel as a HART device DTM uses it, down to the simulated field device: connects by
// short address, by long address and through the HART FSK factory, each answered with the
// device's own long address; a device that does not answer; DataExchange with data and status;
// a device that stops answering; and a connection (or a connect) that ends while its command is on
// its way.
#include <gtest/gtest.h>

#include "slotdtm_fixture.h"
#include "test_child_dtm.h"

namespace xt::test {
namespace {

constexpr const char16_t* kHart = u"036D1498-387B-11D4-86E1-00E0987270B9";
constexpr const char16_t* kHartFsk = u"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D";
constexpr const char16_t* kHead = u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" "
                                  u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">";
constexpr const char16_t* kLongAddress =
    u"<LongAddress manufacturerId=\"38\" deviceTypeId=\"5\" address1=\"10\" address2=\"27\" address3=\"44\"/>";

std::u16string ConnectDocument(const std::u16string& attributes, const std::u16string& longAddress, int shortAddress) {
    return kHead + (u"<ConnectRequest fdt:tag=\"PT-101\"" + attributes + u">") + longAddress +
           u"<ShortAddress shortAddress=\"" + xt::AnsiToUtf16(std::to_string(shortAddress)) +
           u"\"/></ConnectRequest></FDT>";
}
std::u16string Attribute(const std::u16string& document, const std::u16string& name) {
    const auto at = document.find(u" " + name + u"=\"");
    if (at == std::u16string::npos) return u"<none>";
    const auto begin = at + name.size() + 3;
    return document.substr(begin, document.find(u'"', begin) - begin);
}

class HartChannel : public ModuleOnBusTest {
protected:
    void SetUp() override {
        ModuleOnBusTest::SetUp();
        xt::ComObject<CTestChildDtm>* device = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<CTestChildDtm>::CreateInstance(&device));
        device_.Attach(device);
    }
    void TearDown() override {
        channel_.Release();
        ModuleOnBusTest::TearDown();
        device_.Release();
    }
    IFdtCommunication* Channel() {
        if (!channel_) channel_ = AskFor<IFdtCommunication>(ChannelOf(Module().Get(), 1));
        return channel_;
    }
    CHartCommChannel& Hart() {
        return static_cast<CHartCommChannel&>(*AskFor<IHartCommChannel>(Channel()).p);
    }
    // The answer to a request, or "" when the channel took none.
    std::u16string Answer(std::function<HRESULT(VARIANT_BOOL*)> request) {
        const std::size_t before = device_->Answers().size();
        VARIANT_BOOL vb = VARIANT_FALSE;
        if (request(&vb) != S_OK || !vb) return u"";
        const auto answers = device_->WaitForAnswers(before + 1);
        return answers.size() > before ? answers[before].response : u"";
    }
    std::u16string Connect(const std::u16string& document, const char16_t* protocol = kHart) {
        return Answer([&](VARIANT_BOOL* vb) {
            return Channel()->ConnectRequest(device_, CComBSTR(u"11111111-2222-3333-4444-555555555555"),
                                             CComBSTR(protocol), CComBSTR(document.c_str()), vb);
        });
    }
    std::u16string DataExchange(const std::u16string& reference, int command, const std::u16string& data = u"") {
        const std::u16string payload =
            data.empty() ? u"" : u"<fdt:CommunicationData byteArray=\"" + data + u"\"/>";
        const std::u16string document = kHead + (u"<DataExchangeRequest commandNumber=\"" +
                                                 xt::AnsiToUtf16(std::to_string(command)) +
                                                 u"\" communicationReference=\"" + reference + u"\">") +
                                        payload + u"</DataExchangeRequest></FDT>";
        return Answer([&](VARIANT_BOOL* vb) {
            return Channel()->TransactionRequest(CComBSTR(u"21111111-2222-3333-4444-555555555555"),
                                                 CComBSTR(document.c_str()), vb);
        });
    }
    // The field-device command of that number the simulator's gateway received last, as command
    // 77 carries it (data: card, channel, preambles, delimiter, address, command): its preamble
    // count and whether it went by long frame; -1 and false when there was none.
    std::pair<int, bool> LastSent(int command) {
        const auto received = sim.Received();
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            const auto frame = it->frame();
            if (it->messageId != 3 || frame.size() < 12) continue;
            const std::size_t at = (frame[0] & 0x80) ? 6 : 2;
            const std::size_t data = at + 2;
            if (frame[at] != 77 || frame.size() <= data + 4) continue;
            const bool longFrame = (frame[data + 3] & 0x80) != 0;
            const std::size_t commandAt = data + 4 + (longFrame ? 5 : 1);
            if (commandAt < frame.size() && frame[commandAt] == command) return {frame[data + 2], longFrame};
        }
        return {-1, false};
    }
    int LastPreambles(int command = 0) { return LastSent(command).first; }
    bool LastWasLongFrame(int command = 0) { return LastSent(command).second; }

    CComPtr<xt::ComObject<CTestChildDtm>> device_;
    CComPtr<IFdtCommunication> channel_;
};

TEST_F(HartChannel, AShortAddressConnectIsAnsweredWithTheDevicesLongAddress) {
    ModuleOnline();
    const ULONG changedBefore = Module().Parameter(xt::slotdtm::PAR_ID_ChildDtmChanged).ulVal;
    const std::u16string answer = Connect(ConnectDocument(u" preambleCount=\"3\" primaryMaster=\"1\"", u"", 0));
    ASSERT_NE(std::u16string::npos, answer.find(u"ConnectResponse")) << Narrow(answer);
    EXPECT_EQ(5, LastPreambles());
    EXPECT_FALSE(LastWasLongFrame());
    EXPECT_EQ(u"PT-101", Attribute(answer, u"fdt:tag"));
    EXPECT_EQ(u"5", Attribute(answer, u"preambleCount"));
    EXPECT_EQ(u"38", Attribute(answer, u"manufacturerId"));
    EXPECT_EQ(u"5", Attribute(answer, u"deviceTypeId"));
    EXPECT_EQ(u"10", Attribute(answer, u"address1"));
    EXPECT_EQ(u"27", Attribute(answer, u"address2"));
    EXPECT_EQ(u"44", Attribute(answer, u"address3"));
    EXPECT_EQ(u"0", Attribute(answer, u"shortAddress"));
    EXPECT_EQ(36u, Attribute(answer, u"communicationReference").size());
    // The device joined the channel's list with its tag, in use; the DTM heard of both.
    const auto devices = Hart().Devices();
    ASSERT_EQ(1u, devices.size());
    EXPECT_EQ(5, LastPreambles(13));  // identified by its tag, with its own preamble count
    EXPECT_EQ(0x0A1B2Cu, devices[0].dwDeviceId);
    EXPECT_EQ(1, devices[0].bInUse);
    EXPECT_EQ(u"TT101   ", std::u16string(devices[0].bsTag.View()));
    EXPECT_EQ(devices[0].bsTag.View(), devices[0].bsLongTag.View());  // universal revision 5: no command 20
    EXPECT_NE(0u, Module().Parameter(xt::slotdtm::PAR_ID_LastScanTime).ulVal);
    EXPECT_EQ(changedBefore + 1, Module().Parameter(xt::slotdtm::PAR_ID_ChildDtmChanged).ulVal);
}

TEST_F(HartChannel, PreambleCountsOfTheRequestAndOfTheDeviceAreKeptWithinFiveToTwenty) {
    ModuleOnline();
    struct Case {
        std::u16string attributes;
        int sent;
    };
    for (const Case& c : {Case{u" preambleCount=\"25\"", 20}, Case{u"", 5}, Case{u" preambleCount=\"12\"", 12}}) {
        const std::u16string answer = Connect(ConnectDocument(c.attributes, u"", 0));
        ASSERT_NE(std::u16string::npos, answer.find(u"ConnectResponse")) << Narrow(answer);
        EXPECT_EQ(c.sent, LastPreambles()) << Narrow(c.attributes);
    }
    // A device asking for 2 or 30 preambles is kept at 5 or 20, and its transactions use that.
    for (const auto& [asked, kept] : {std::pair{2, 5}, std::pair{30, 20}}) {
        sim::SimConfig config = SmallController();
        config.devices[0].preambles = static_cast<std::uint8_t>(asked);
        sim.SetDevices(config.devices);
        const std::u16string answer = Connect(ConnectDocument(u" preambleCount=\"9\"", u"", 0));
        EXPECT_EQ(xt::AnsiToUtf16(std::to_string(kept)), Attribute(answer, u"preambleCount")) << asked;
        DataExchange(Attribute(answer, u"communicationReference"), 48);
        EXPECT_EQ(kept, LastPreambles(48)) << asked;
    }
}

TEST_F(HartChannel, ALongAddressConnectGoesByLongFrameAndEchoesTheShortAddress) {
    ModuleOnline();
    const std::u16string answer = Connect(ConnectDocument(u"", kLongAddress, 7));
    ASSERT_NE(std::u16string::npos, answer.find(u"ConnectResponse")) << Narrow(answer);
    EXPECT_TRUE(LastWasLongFrame());
    EXPECT_EQ(u"7", Attribute(answer, u"shortAddress"));
    EXPECT_EQ(u"44", Attribute(answer, u"address3"));
}

TEST_F(HartChannel, AnFskConnectByLongAddressIsServedAndTagAddressingIsNot) {
    ModuleOnline();
    const std::u16string fsk =
        u"<FDT><ConnectRequest shortAddress=\"3\" longTag=\"long\" shortTag=\"FSK-1\" longAddressByte1=\"38\" "
        u"longAddressByte2=\"5\" longAddressByte3=\"10\" longAddressByte4=\"27\" longAddressByte5=\"44\" "
        u"preambleCount=\"2\" addressingMode=\"";
    const std::u16string answer = Connect(fsk + u"longAddress\"/></FDT>", kHartFsk);
    ASSERT_NE(std::u16string::npos, answer.find(u"ConnectResponse")) << Narrow(answer);
    EXPECT_TRUE(LastWasLongFrame());
    EXPECT_EQ(5, LastPreambles());
    EXPECT_EQ(u"FSK-1", Attribute(answer, u"fdt:tag"));
    EXPECT_EQ(u"3", Attribute(answer, u"shortAddress"));
    EXPECT_EQ(u"38", Attribute(answer, u"manufacturerId"));

    const std::u16string refused = Connect(fsk + u"shortTag\"/></FDT>", kHartFsk);
    EXPECT_NE(std::u16string::npos, refused.find(u"unsupported addressing mode")) << Narrow(refused);
    // An addressing mode the record does not know refuses the request itself.
    VARIANT_BOOL vb = VARIANT_TRUE;
    Channel()->ConnectRequest(device_, CComBSTR(u"31111111-2222-3333-4444-555555555555"), CComBSTR(kHartFsk),
                              CComBSTR((fsk + u"byName\"/></FDT>").c_str()), &vb);
    EXPECT_EQ(VARIANT_FALSE, vb);
}

// A failed connect says whether the device gave no identity or the command to it brought no answer
// through the controller: a frame must not take a device that is not there for a lost controller.
TEST_F(HartChannel, AFailedConnectNamesWhetherTheDeviceOrTheRoadFailedIt) {
    // The controller leaves the command unanswered in the second case: its time-out is waited out.
    busTimeoutMs_ = 500;
    ModuleOnline();
    struct Case {
        const char* what;
        int shortAddress;
        bool unansweredByController;
        const char16_t* descriptor;
    };
    for (const Case& c :
         {Case{"no device at the address", 9, false, u"connecting failed"},
          Case{"the controller leaves the command unanswered", 0, true, u"no answer through the controller"}}) {
        SCOPED_TRACE(c.what);
        if (c.unansweredByController) {
            sim::Misbehaviour unanswered;
            unanswered.match.command = 77;
            unanswered.noAnswer = true;
            sim.AddMisbehaviour(unanswered);
        }
        const std::u16string answer = Connect(ConnectDocument(u"", u"", c.shortAddress));
        EXPECT_NE(std::u16string::npos, answer.find(u"noConnection")) << Narrow(answer);
        for (const char16_t* descriptor : {u"connecting failed", u"no answer through the controller"})
            EXPECT_EQ(descriptor == std::u16string(c.descriptor), answer.find(descriptor) != std::u16string::npos)
                << Narrow(answer);
        CComVariant open;
        AskFor<IxtFdtBaseChannel>(Channel())->GetChannelState(&open);
        EXPECT_EQ(0u, open.ulVal);
    }
}

TEST_F(HartChannel, ADataExchangeTravelsToTheDeviceAndBackWithDataAndStatus) {
    sim::SimConfig config = SmallController();
    config.devices[0].scripted[3] = {0x01, 0x02, 0x03, 0x04, 0x05};
    config.devices[0].scripted[1] = {0x07};
    config.devices[0].scriptedStatus[1] = {0x82, 0x40};
    sim.SetDevices(config.devices);
    ModuleOnline();
    const std::u16string reference = Attribute(Connect(ConnectDocument(u"", u"", 0)), u"communicationReference");
    ASSERT_EQ(36u, reference.size());

    const std::u16string answer = DataExchange(reference, 3, u"AB");
    ASSERT_NE(std::u16string::npos, answer.find(u"DataExchangeResponse")) << Narrow(answer);
    EXPECT_EQ(u"3", Attribute(answer, u"commandNumber"));
    EXPECT_EQ(u"0102030405", Attribute(answer, u"byteArray")) << Narrow(answer);
    EXPECT_EQ(u"0", Attribute(answer, u"deviceStatus"));
    EXPECT_NE(std::u16string::npos, answer.find(u"<CommandResponse value=\"0\" />")) << Narrow(answer);
    EXPECT_TRUE(LastWasLongFrame(3));

    // A communication error in the first status byte, a device status in the second.
    const std::u16string error = DataExchange(reference, 1);
    EXPECT_NE(std::u16string::npos, error.find(u"<CommunicationStatus value=\"130\" />")) << Narrow(error);
    EXPECT_EQ(std::u16string::npos, error.find(u"CommandResponse"));
    EXPECT_EQ(u"64", Attribute(error, u"deviceStatus"));
}

// A controller that hands back the answer to another command, or another device's answer, gives
// no answer to the command sent: the connect fails instead of storing another answer's bytes.
TEST_F(HartChannel, AConnectAnsweredForAnotherCommandOrDeviceFails) {
    struct Case {
        const char* what;
        std::map<std::uint8_t, std::uint8_t> answerOf;
        std::uint8_t addressFlip;
    };
    ModuleOnline();
    for (const Case& c : {Case{"command 13 answered as 3", {{13, 3}}, 0}, Case{"command 0 answered as 13", {{0, 13}}, 0},
                          Case{"answers from another address", {}, 0x01}}) {
        sim::SimConfig config = SmallController();
        config.devices[0].answerOf = c.answerOf;
        config.devices[0].answerAddressFlip = c.addressFlip;
        sim.SetDevices(config.devices);
        const std::u16string answer = Connect(ConnectDocument(u"", u"", 0));
        EXPECT_NE(std::u16string::npos, answer.find(u"connecting failed")) << c.what << ": " << Narrow(answer);
        EXPECT_TRUE(Hart().Devices().empty()) << c.what;
    }
}

TEST_F(HartChannel, AnExchangeAnsweredForAnotherCommandAbortsItsConnection) {
    ModuleOnline();
    const std::u16string reference = Attribute(Connect(ConnectDocument(u"", u"", 0)), u"communicationReference");
    ASSERT_EQ(36u, reference.size());
    sim::SimConfig config = SmallController();
    config.devices[0].answerOf[3] = 48;
    sim.SetDevices(config.devices);
    const std::u16string answer = DataExchange(reference, 3);
    EXPECT_EQ(u"", answer);  // no TransactionResponse
    const auto answers = device_->Answers();
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ("OnAbort", answers.back().method);
    EXPECT_EQ(reference, answers.back().invokeId);
}

// How a connection ends while its command is on the way: by its device DTM's abort (one that stops
// waiting for its command) or disconnect, or by the channel aborting every connection (its module
// DTM going offline, say).
struct ConnectionEnd {
    const char* name;
    std::function<void(IFdtCommunication* channel, const std::u16string& reference)> end;
};

void PrintTo(const ConnectionEnd& end, std::ostream* os) { *os << end.name; }

class HartChannelEnd : public HartChannel, public ::testing::WithParamInterface<ConnectionEnd> {};

// The communication DTM's word, once a command whose answer the controller delays was ended on the
// way: it gave the answer up and asks for it no more.
void ExpectGivenUpDownToTheController(TestFrame& frame, std::size_t errorsBefore, int command) {
    const std::vector<FrameCall> errors = frame.WaitForCallsOf("OnErrorMessage", errorsBefore + 1);
    ASSERT_GT(errors.size(), errorsBefore) << "the command is still on its way";
    EXPECT_EQ(std::u16string(kBusTag), errors[errorsBefore].args.front());
    const std::string told = Narrow(errors[errorsBefore].args.back());
    EXPECT_TRUE(told.starts_with("the controller still delayed its answer to the command to a field device (command " +
                                 std::to_string(command) + ", carried in the gateway's command 77) after "))
        << told;
    EXPECT_TRUE(told.ends_with(" when the request was given up")) << told;
}

// A connection that ends while its command is on the way ends the command on its whole road: the
// communication DTM gives up the answer the controller delays, asks for it no more and tells why.
// The clock stands still, so no bound on the road ends the command instead.
TEST_P(HartChannelEnd, EndsItsCommandDownToTheController) {
    ModuleOnline();
    const std::u16string connected = Connect(ConnectDocument(u"", u"", 0));
    const std::u16string reference = Attribute(connected, u"communicationReference");
    ASSERT_EQ(36u, reference.size()) << Narrow(connected);
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.match.subCommand = 3;
    delayed.delayedForever = true;
    sim.AddMisbehaviour(delayed);
    sim.ClearLogs();
    const std::size_t errorsBefore = Frame().CallsOf("OnErrorMessage").size();
    TestClock clock;
    const std::u16string exchange = kHead + (u"<DataExchangeRequest commandNumber=\"3\" communicationReference=\"" +
                                             reference + u"\"/></FDT>");
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Channel()->TransactionRequest(CComBSTR(u"61111111-2222-3333-4444-555555555555"),
                                                  CComBSTR(exchange.c_str()), &vb));
    ASSERT_EQ(VARIANT_TRUE, vb);
    // "Delayed response initiated": the communication DTM pauses before it asks again, once the
    // answer is out (before, the end would cut its wait for that answer).
    ASSERT_TRUE(sim.WaitForReceived(1, std::chrono::milliseconds(kWaitBoundMs)));
    ASSERT_TRUE(sim.WaitForSent(1, std::chrono::milliseconds(kWaitBoundMs)));
    GetParam().end(Channel(), reference);
    ExpectGivenUpDownToTheController(Frame(), errorsBefore, 3);
}

INSTANTIATE_TEST_SUITE_P(
    HartChannel, HartChannelEnd,
    ::testing::Values(
        ConnectionEnd{"Abort",
                      [](IFdtCommunication* channel, const std::u16string& reference) {
                          const std::u16string abort =
                              kHead + (u"<Abort communicationReference=\"" + reference + u"\"/></FDT>");
                          EXPECT_EQ(S_OK, channel->Abort(CComBSTR(abort.c_str())));
                      }},
        ConnectionEnd{"Disconnect",
                      [](IFdtCommunication* channel, const std::u16string& reference) {
                          const std::u16string disconnect =
                              kHead + (u"<DisconnectRequest communicationReference=\"" + reference + u"\"/></FDT>");
                          VARIANT_BOOL vb = VARIANT_FALSE;
                          EXPECT_EQ(S_OK, channel->DisconnectRequest(CComBSTR(u"71111111-2222-3333-4444-555555555555"),
                                                                     CComBSTR(disconnect.c_str()), &vb));
                      }},
        // Nobody waits here for the connections to go: no event comes with the message.
        ConnectionEnd{"TheChannelAbortsEveryConnection",
                      [](IFdtCommunication* channel, const std::u16string&) {
                          EXPECT_EQ(S_OK, AskFor<IxtFdtBaseChannel>(channel)->PostChannelMessage(
                                              CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4), CComVariant(0u, VT_UI4)));
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// A connect's commands end the same way when the channel aborts every connection (its module DTM
// taken offline or released): its device DTM holds no reference yet to abort or disconnect with,
// and the module DTM would otherwise wait out its bound for each command of the connect.
TEST_F(HartChannel, AnAbortOfEveryConnectionEndsAConnectsCommandDownToTheController) {
    ModuleOnline();
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.match.subCommand = 0;
    delayed.delayedForever = true;
    sim.AddMisbehaviour(delayed);
    sim.ClearLogs();
    const std::size_t errorsBefore = Frame().CallsOf("OnErrorMessage").size();
    TestClock clock;
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Channel()->ConnectRequest(device_, CComBSTR(u"11111111-2222-3333-4444-555555555555"),
                                              CComBSTR(kHart), CComBSTR(ConnectDocument(u"", u"", 0).c_str()), &vb));
    ASSERT_EQ(VARIANT_TRUE, vb);
    ASSERT_TRUE(sim.WaitForReceived(1, std::chrono::milliseconds(kWaitBoundMs)));
    ASSERT_TRUE(sim.WaitForSent(1, std::chrono::milliseconds(kWaitBoundMs)));
    EXPECT_EQ(1u, Hart().ConnectsUnderWay());
    EXPECT_EQ(S_OK, AskFor<IxtFdtBaseChannel>(Channel())->PostChannelMessage(
                        CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4), CComVariant(0u, VT_UI4)));
    ExpectGivenUpDownToTheController(Frame(), errorsBefore, 0);
}

// A connect answered is no longer listed: the channel lets go of its connection, which its device
// DTM may have released long before the channel goes.
TEST_F(HartChannel, AConnectAnsweredIsNoLongerListed) {
    ModuleOnline();
    EXPECT_EQ(36u, Attribute(Connect(ConnectDocument(u"", u"", 0)), u"communicationReference").size());
    EXPECT_EQ(0u, Hart().ConnectsUnderWay());
}

TEST_F(HartChannel, ADeviceThatStopsAnsweringAbortsItsConnection) {
    ModuleOnline();
    const std::u16string reference = Attribute(Connect(ConnectDocument(u"", u"", 0)), u"communicationReference");
    ASSERT_EQ(36u, reference.size());
    sim.SetDevices({});
    const std::size_t before = device_->Answers().size();
    VARIANT_BOOL vb = VARIANT_FALSE;
    const std::u16string document = kHead + (u"<DataExchangeRequest commandNumber=\"3\" communicationReference=\"" +
                                             reference + u"\"/></FDT>");
    ASSERT_EQ(S_OK, Channel()->TransactionRequest(CComBSTR(u"41111111-2222-3333-4444-555555555555"),
                                                  CComBSTR(document.c_str()), &vb));
    const auto answers = device_->WaitForAnswers(before + 1);
    ASSERT_GT(answers.size(), before);
    EXPECT_EQ("OnAbort", answers[before].method);
    EXPECT_EQ(reference, answers[before].invokeId);
    // The connection is gone: a disconnect for it finds none.
    const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
    CComVariant open(1u);
    while (open.ulVal != 0 && GetTickCount64() < deadline) {
        AskFor<IxtFdtBaseChannel>(Channel())->GetChannelState(&open);
        if (open.ulVal) Frame().WaitForCalls(Frame().Calls().size() + 1, 20);
    }
    EXPECT_EQ(0u, open.ulVal);
    const std::u16string disconnect =
        kHead + (u"<DisconnectRequest communicationReference=\"" + reference + u"\"/></FDT>");
    vb = VARIANT_TRUE;
    Channel()->DisconnectRequest(CComBSTR(u"51111111-2222-3333-4444-555555555555"), CComBSTR(disconnect.c_str()), &vb);
    EXPECT_EQ(VARIANT_FALSE, vb);
}

}  // namespace
}  // namespace xt::test
