// The module DTM under the communication DTM and the connection object of their libraries,
// against the simulated controller: going online when communication is set (or back to
// configured when its card is missing), telling its HART channels, one HART command through the
// gateway door, and the parent's abort.
#include <gtest/gtest.h>

#include "orvelkestro7300_commandrecords.h"
#include "slotdtm_fixture.h"
#include "test_child_dtm.h"
#include "xtfdt_serialization.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;

// Command 0 of the field device behind card 1, channel 0, by short frame.
COrvelNexRequest Command0Record() {
    COrvelNexRequest request(OrvelNex_ctHartCmdReq);
    request.m_pReq->m_byChannel = 0;
    request.m_pReq->m_dwCommand = 0;
    request.m_pReq->m_byPollingAddress = 0;
    request.m_pReq->m_byPreambleCount = 5;
    return request;
}

class OnlineModule : public ModuleOnBusTest {
protected:
    void TearDown() override {
        channel_.Release();
        ModuleOnBusTest::TearDown();
        device_.Release();
    }
    // A HART device DTM's connect to the field device at poll address 0 on the module's first
    // HART channel; the device DTM's first answer, or "" when the channel did not take it.
    std::u16string ConnectDevice() {
        xt::ComObject<CTestChildDtm>* device = nullptr;
        if (xt::ComObject<CTestChildDtm>::CreateInstance(&device) != S_OK) return u"";
        device_.Attach(device);
        channel_ = AskFor<IFdtCommunication>(ChannelOf(Module().Get(), 1));
        VARIANT_BOOL vb = VARIANT_FALSE;
        const CComBSTR connect(u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" "
                               u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><ConnectRequest fdt:tag=\"TT101\">"
                               u"<ShortAddress shortAddress=\"0\"/></ConnectRequest></FDT>");
        const HRESULT hr = channel_->ConnectRequest(device_, CComBSTR(u"11111111-2222-3333-4444-555555555555"),
                                                    CComBSTR(u"036D1498-387B-11D4-86E1-00E0987270B9"), connect, &vb);
        if (hr != S_OK || vb != VARIANT_TRUE) return u"";
        const auto answers = device_->WaitForAnswers(1);
        return answers.empty() ? u"" : answers[0].response;
    }

    // Command 0 through the module DTM's gateway door, as its HART channels send commands.
    HRESULT Command0() {
        COrvelNexRequest request = Command0Record();
        CComVariant packed, answer;
        if (!request.ToVariant(&packed)) return E_FAIL;
        return Module().Ask<IHartGateway>()->Communicate(packed, &answer);
    }
    // A device DTM connected on the first HART channel, then the controller vanishes: the command
    // that meets the loss has the communication DTM abort the module's connection, and the module
    // goes offline.
    void LoseTheControllerWithADeviceConnected() {
        const std::u16string connected = ConnectDevice();
        ASSERT_NE(std::u16string::npos, connected.find(u"ConnectResponse")) << Narrow(connected);
        sim.SetRefuseConnections(true);
        sim.DropConnections();
        Command0();
        ASSERT_TRUE(Module().WaitForState(dsCOMMUNICATIONSET));
    }

    // The module DTM's online-state notices to the frame ("true", "false") once there are at least
    // n of them (bounded wait): the frame hears of them after the state has changed, and the
    // communication DTM's come in between.
    std::vector<std::u16string> ModuleNotices(std::size_t n) {
        std::vector<std::u16string> notices;
        for (std::size_t all = 1; notices.size() < n; ++all) {
            const auto calls = Frame().WaitForCallsOf("OnOnlineStateChanged", all);
            if (calls.size() < all) break;
            notices.clear();
            for (const auto& call : calls)
                if (call.args.at(0) == kModuleTag) notices.push_back(call.args.at(1));
        }
        return notices;
    }

    CComPtr<xt::ComObject<CTestChildDtm>> device_;
    CComPtr<IFdtCommunication> channel_;
};


TEST_F(OnlineModule, SetCommunicationOfAPresentModuleGoesOnlineAndTellsItsChannels) {
    ModuleOnline();
    // Every HART channel hears that its DTM is online (the notice travels through the DTM thread
    // and each channel's request thread).
    for (int i = 1; i <= 8; ++i) {
        CComPtr<IHartCommChannel> channel = AskFor<IHartCommChannel>(ChannelOf(Module().Get(), i));
        ASSERT_TRUE(channel);
        auto& hart = static_cast<CHartCommChannel&>(*channel.p);
        const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
        while (hart.OnlineNotices() == 0 && GetTickCount64() < deadline) Frame().WaitForCalls(Frame().Calls().size() + 1, 20);
        EXPECT_EQ(1, hart.OnlineNotices()) << i;
    }
}

TEST_F(OnlineModule, SetCommunicationOfAModuleWithoutCardGoesBackToConfigured) {
    BusOnline();
    ModuleConfigured(1, 9);  // no card in unit 1, slot 9
    EXPECT_EQ(std::make_pair(E_FAIL, VARIANT_FALSE), Module().SetCommunication(BusChannel()));
    EXPECT_EQ(dsCONFIGURED, Module().State());
}

TEST_F(OnlineModule, CommunicateCarriesACommandToTheDeviceAndBackFieldByField) {
    ModuleOnline();
    COrvelNexRequest request = Command0Record();
    CComVariant packed;
    ASSERT_TRUE(request.ToVariant(&packed));
    CComVariant answer;
    ASSERT_EQ(S_OK, Module().Ask<IHartGateway>()->Communicate(packed, &answer));
    COrvelNexResponse response;
    ASSERT_TRUE(response.FromVariant(answer));
    EXPECT_EQ(OrvelNex_ctHartCmdRsp, response.m_lReqType);
    ASSERT_TRUE(response.m_pRsp);
    EXPECT_EQ(0, response.m_pRsp->m_byReserved1);
    EXPECT_EQ(0, response.m_pRsp->m_byReserved2);
    // The device's command 0 answer: acknowledge by short frame, then its identity.
    const std::u16string frame(response.m_pRsp->m_bsResultData.View());
    EXPECT_EQ(0u, frame.find(u"068000")) << Narrow(frame);
    EXPECT_NE(std::u16string::npos, frame.find(u"FE2605")) << Narrow(frame);
    EXPECT_NE(std::u16string::npos, frame.find(u"0A1B2C")) << Narrow(frame);
}

TEST_F(OnlineModule, CommunicateBringsAModuleWithCommunicationSetOnlineOnce) {
    ModuleOnline();
    // The frame took the module offline; its parent stays set.
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(Module().WaitForState(dsCOMMUNICATIONSET));
    ASSERT_EQ((std::vector<std::u16string>{u"true", u"false"}), ModuleNotices(2));
    COrvelNexRequest request = Command0Record();
    CComVariant packed;
    ASSERT_TRUE(request.ToVariant(&packed));
    for (int call = 0; call < 2; ++call) {
        CComVariant answer;
        ASSERT_EQ(S_OK, Module().Ask<IHartGateway>()->Communicate(packed, &answer)) << call;
        EXPECT_EQ(dsONLINE, Module().State());
    }
    // One way online: the second call found the module online. Taken offline once more, the
    // frame has heard of everything between.
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(Module().WaitForState(dsCOMMUNICATIONSET));
    EXPECT_EQ((std::vector<std::u16string>{u"true", u"false", u"true", u"false"}), ModuleNotices(4));
}

// A device DTM that connects while the module has its communication set but is offline brings
// the module online first, and is connected.
TEST_F(OnlineModule, AConnectOnAHartChannelBringsAModuleWithCommunicationSetOnline) {
    ModuleOnline();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    ASSERT_TRUE(Module().WaitForState(dsCOMMUNICATIONSET));
    const std::u16string connected = ConnectDevice();
    EXPECT_NE(std::u16string::npos, connected.find(u"ConnectResponse")) << Narrow(connected);
    EXPECT_EQ(dsONLINE, Module().State());
}

TEST_F(OnlineModule, AParentAbortAbortsTheHartChannelsAndTakesTheModuleOffline) {
    ModuleOnline();
    ASSERT_NO_FATAL_FAILURE(LoseTheControllerWithADeviceConnected());
    bool aborted = false;
    for (const ChildAnswer& a : device_->WaitForAnswers(2))
        if (a.method == "OnAbort") aborted = true;
    EXPECT_TRUE(aborted);
    // The channel removes the aborted connection behind the abort, on its request thread.
    CComVariant open(1u);
    const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
    while (open.ulVal != 0 && GetTickCount64() < deadline) {
        AskFor<IxtFdtBaseChannel>(channel_)->GetChannelState(&open);
        if (open.ulVal) Frame().WaitForCalls(Frame().Calls().size() + 1, 20);
    }
    EXPECT_EQ(0u, open.ulVal);
}

// The parent has aborted its connections and is about to go offline (its link lost): the moment
// in which a module DTM asked for a command went online again below a parent then gone offline,
// and refused its release. The test places the moment itself: it asks the communication DTM's
// channel for the abort of every connection as the communication DTM does (channel message 9989
// with an event) and waits for it; nothing takes the communication DTM offline then, so it stays
// online, its connections aborted, for as long as the test likes.
TEST_F(OnlineModule, AModuleWhoseParentAbortedItsConnectionsStaysOfflineAndIsReleased) {
    ModuleOnline();
    ASSERT_TRUE(AbortEveryConnection(BusChannel()));
    ASSERT_EQ(dsONLINE, bus_->State());
    ASSERT_EQ(dsCOMMUNICATIONSET, Module().State());
    // Asked for a command, the module would go online on demand: the parent takes no connect now.
    EXPECT_TRUE(FAILED(Command0()));
    EXPECT_EQ(dsCOMMUNICATIONSET, Module().State());
    EXPECT_EQ((std::vector<std::u16string>{u"true", u"false"}), ModuleNotices(2));
    // Its release goes through at once.
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
    EXPECT_EQ(dsCONFIGURED, Module().State());
}

// A module whose parent aborted its connections goes offline without ending its HART channels'
// communication. Once the controller is back, a device DTM's connect brings it online again and
// the channel, its communication enabled anew, takes the connect.
TEST_F(OnlineModule, AfterTheParentsAbortADeviceConnectBringsTheModuleOnlineAgain) {
    ModuleOnline();
    ASSERT_NO_FATAL_FAILURE(LoseTheControllerWithADeviceConnected());
    ASSERT_TRUE(bus_->WaitForState(dsCOMMUNICATIONSET));
    sim.SetRefuseConnections(false);
    const std::u16string again = ConnectDevice();
    EXPECT_NE(std::u16string::npos, again.find(u"ConnectResponse")) << Narrow(again);
    EXPECT_EQ(dsONLINE, Module().State());
}

}  // namespace
}  // namespace xt::test
