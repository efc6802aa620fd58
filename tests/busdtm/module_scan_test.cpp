// The gateway channel's module scan as an FDT 1.2.1 frame starts it (IFdtChannelScan), against
// the controller simulator: the DTM reads the controller's card list again and the frame gets one
// answer per scan through its IDtmScanEvents.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "busdtm_fixture.h"
#include "hartipmessage.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_functions_array.h"

namespace xt::test {
namespace {

using namespace xt::busdtm;

constexpr const char16_t* kAllAddresses =
    u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><ScanMode "
    u"fdt:busCategory=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\" scanMode=\"allAddresses\"/></FDT>";

std::u16string ScanDocument(const std::u16string& busCategory, const char16_t* state, const std::u16string& hits) {
    return u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:OrvelNexScanIdentSchema.xml\" "
           u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<ScanIdentifications fdt:busCategory=\"" +
           busCategory + u"\" resultState=\"" + state + u"\">\n" + hits + u"</ScanIdentifications>\n</FDT>\n";
}
std::u16string Hit(const char16_t* moduleNumber, const char16_t* moduleType) {
    return std::u16string(u"<ScanIdentification>\n    <IdAddress moduleNumber=\"") + moduleNumber +
           u"\"/>\n    <IdBusProtocol moduleType=\"" + moduleType + u"\"/>\n</ScanIdentification>\n";
}
const std::u16string kErrorAnswer = ScanDocument(u"", u"error", u" ");
const std::u16string kGatewayBus = u"5198A23F-54CA-48FC-B33C-BA50AF7837C8";

class ModuleScan : public BusDtmTest {
protected:
    void SetUp() override {
        // The simulator tells of each message before it answers it: a scan can be acted on while
        // its card read runs.
        sim.SetObserver([this](const sim::ReceivedMessage& m) {
            const auto frame = m.frame();
            if (m.messageId != 3 || frame.size() <= 6 || frame[0] != 0x82 || frame[6] != 128) return;
            std::function<void()> action;
            {
                std::lock_guard<std::mutex> hold(hookLock_);
                action = onCardRead_;
            }
            if (action) action();
        });
        BusDtmTest::SetUp();
    }
    void TearDown() override {
        OnCardRead(nullptr);
        channel_.Release();
        BusDtmTest::TearDown();
    }

    COrvelNexChannel& Channel() {
        if (!channel_) {
            CComPtr<IFdtCommunication> communication = FirstChannel(Ask<IDtmChannel>());
            communication->QueryInterface(IID_IOrvelNexChannel, reinterpret_cast<void**>(&channel_));
        }
        return *static_cast<COrvelNexChannel*>(channel_.p);
    }
    CComPtr<IFdtChannelScan> Scan() {
        CComPtr<IFdtChannelScan> scan;
        Channel();
        channel_->QueryInterface(IID_IFdtChannelScan, reinterpret_cast<void**>(&scan));
        return scan;
    }
    // Starts a scan; true when the channel took it.
    bool Start(const char16_t* invokeId, const char16_t* request = kAllAddresses) {
        VARIANT_BOOL vb = VARIANT_FALSE;
        return Scan()->StartScan(CComBSTR(invokeId), CComBSTR(request), &vb) == S_OK && vb == VARIANT_TRUE;
    }
    // The scan answers the frame has had, waiting (bounded) for n of them: invoke id and document.
    std::vector<std::pair<std::u16string, std::u16string>> Answers(std::size_t n) {
        std::vector<std::pair<std::u16string, std::u16string>> answers;
        for (const FrameCall& c : Frame().WaitForCallsOf("OnScanResponse", n)) answers.emplace_back(c.args[0], c.args[1]);
        return answers;
    }

    // What the simulator's thread does when the card list is asked for.
    void OnCardRead(std::function<void()> action) {
        std::lock_guard<std::mutex> hold(hookLock_);
        onCardRead_ = std::move(action);
    }

    CComPtr<IOrvelNexChannel> channel_;
    std::mutex hookLock_;
    std::function<void()> onCardRead_;
};

TEST_F(ModuleScan, CardsGiveOneFinalAnswerWithAHitPerUnitAndSlotInOrder) {
    sim.SetCards({{4, sim::kModuleType73K2400G, 1, 1}, {9, sim::kModuleType73K1200G, 0, 2}});
    Online();
    ASSERT_TRUE(Start(u"SCAN-1"));
    const auto answers = Answers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(u"SCAN-1", answers[0].first);
    EXPECT_EQ(ScanDocument(kGatewayBus, u"final", Hit(u"2", u"0x17272A3F") + Hit(u"101", u"0x17272A42")),
              answers[0].second);
    EXPECT_EQ(0u, Channel().m_ScanTasks.Count());
    EXPECT_EQ(VARIANT_FALSE, Parameter(PAR_ID_ScanActive).boolVal);
    // The DTM read the card list again for the scan.
    EXPECT_EQ(128, GatewayCommands().back());
}

TEST_F(ModuleScan, TheNextScanSeesTheCardsTheControllerHasNow) {
    Online();
    sim.SetCards({});
    ASSERT_TRUE(Start(u"EMPTY"));
    EXPECT_EQ(ScanDocument(kGatewayBus, u"final", u" "), Answers(1).at(0).second);
    sim.SetCards({{5, 0x12345678, 6, 36}});
    ASSERT_TRUE(Start(u"GAINED"));
    const auto answers = Answers(2);
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(u"GAINED", answers[1].first);
    EXPECT_EQ(ScanDocument(kGatewayBus, u"final", Hit(u"636", u"0x12345678")), answers[1].second);
    EXPECT_EQ(0u, Channel().m_ScanTasks.Count());
}

// The scan's answer says only "error": the DTM tells the frame why, as its connect procedure tells a
// card read that failed, so that a refusal is not taken for a lost controller.
TEST_F(ModuleScan, AControllerThatRefusesTheCardListGivesAnErrorAnswerAndTheDtmSaysWhy) {
    Online();
    const std::size_t errorsBefore = FrameErrors().size();
    sim::Misbehaviour refuse;
    refuse.match.command = 128;
    refuse.responseCode = 2;
    sim.AddMisbehaviour(refuse);
    ASSERT_TRUE(Start(u"REFUSED"));
    const auto answers = Answers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(u"REFUSED", answers[0].first);
    EXPECT_EQ(kErrorAnswer, answers[0].second);
    EXPECT_EQ(0u, Channel().m_ScanTasks.Count());
    EXPECT_EQ(VARIANT_FALSE, Parameter(PAR_ID_ScanActive).boolVal);
    // Told from the DTM's thread, as the answer comes from the channel's: it may come just after.
    Frame().WaitForCallsOf("OnErrorMessage", errorsBefore + 1);
    const std::vector<std::string> errors = FrameErrors();
    ASSERT_EQ(errorsBefore + 1, errors.size());
    EXPECT_EQ(
        "unable to read IO card configuration: the controller answered the I/O card read (command 128) with "
        "response code 2",
        errors.back());
}

// The controller leaves the master mode write of each session start unanswered: each time the
// link closes the session, and the DTM goes online without one (the gateway serves without the
// master mode). The scan's card read opens a session anew, as any request does, and is answered.
TEST_F(ModuleScan, AScanOfADtmOnlineWithoutASessionReadsTheCardsOnANewOne) {
    sim::Misbehaviour unanswered;
    unanswered.match.command = 87;
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    Configure();
    // The time-out of the answers ends each write the controller leaves unanswered.
    SetParameter(xt::busdtm::PAR_ID_Timeout, CComVariant(1000u, VT_UI4));
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE, kWaitBoundMs));
    ASSERT_FALSE(Dtm().HartServer().IsSessionOpen());
    const unsigned sessions = sim.ConnectionsAccepted();
    ASSERT_TRUE(Start(u"NEW-SESSION"));
    const auto answers = Answers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_NE(std::u16string::npos, answers[0].second.find(u"resultState=\"final\"")) << Narrow(answers[0].second);
    EXPECT_NE(std::u16string::npos, answers[0].second.find(Hit(u"3", u"0x17272A3F"))) << Narrow(answers[0].second);
    EXPECT_EQ(sessions + 1, sim.ConnectionsAccepted());
    EXPECT_EQ(128, GatewayCommands().back());
}

TEST_F(ModuleScan, ACancelledScanIsNotAnswered) {
    Online();
    // The frame cancels while the DTM reads the cards; a second scan runs behind it on the same
    // thread, so its answer comes after the first scan has ended.
    std::atomic<bool> cancelled{false};
    CComPtr<IFdtChannelScan> scan = Scan();
    OnCardRead([&cancelled, scan] {
        if (cancelled.exchange(true)) return;
        VARIANT_BOOL vb = VARIANT_FALSE;
        scan->CancelScan(CComBSTR(u"CANCELLED"), &vb);
    });
    ASSERT_TRUE(Start(u"CANCELLED"));
    ASSERT_TRUE(Start(u"AFTER"));
    const auto answers = Answers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(u"AFTER", answers[0].first);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(0u, Channel().m_ScanTasks.Count());
    EXPECT_EQ(1u, Frame().CallsOf("OnScanResponse").size());
}

// The frame's cancel ends the card read the scan has on its way, which the controller never
// answers, though the link's time-out is the longest there is: the scan ends at once, unanswered,
// the read is not sent again, and the cards read before still serve the module DTMs' connects.
TEST_F(ModuleScan, ACancelEndsTheCardReadTheControllerLeavesUnanswered) {
    Configure();
    SetParameter(PAR_ID_Timeout, CComVariant(xt::busdtm::kLongestTimeoutMs, VT_UI4));
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_TRUE(WaitForState(dsONLINE));
    sim.ClearLogs();
    sim::Misbehaviour unanswered;
    unanswered.match.command = 128;
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    CComPtr<IFdtChannelScan> scan = Scan();
    OnCardRead([scan] {
        VARIANT_BOOL vb = VARIANT_FALSE;
        scan->CancelScan(CComBSTR(u"CANCELLED"), &vb);
    });
    ASSERT_TRUE(Start(u"CANCELLED"));
    // Behind it on the same thread, a request that asks the controller nothing: answered once the
    // cancelled scan has ended.
    ASSERT_TRUE(Start(u"AFTER", u"<FDT><Something/></FDT>"));
    const auto answers = Answers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(u"AFTER", answers[0].first);
    EXPECT_EQ(1u, Frame().CallsOf("OnScanResponse").size());
    EXPECT_EQ(std::vector<BYTE>{128}, GatewayCommands());
    // A read nobody waits for is not told as failed: a fence told now comes after anything it told.
    const std::size_t fenceAt = FrameErrors().size();
    Dtm().OnError("%s", "fence");
    Frame().WaitForCallsOf("OnErrorMessage", fenceAt + 1);
    for (const std::string& error : FrameErrors()) EXPECT_FALSE(error.starts_with("unable to read")) << error;
    ULONG type = 0;
    BYTE card = 0xFF;
    EXPECT_EQ(S_OK, Dtm().GetIoCardID(0, 3, &type, &card));
    EXPECT_EQ(1, card);
}

TEST_F(ModuleScan, ARequestThatIsNoScanRequestGetsOneErrorAnswer) {
    Online();
    sim.ClearLogs();
    // The frame's start refuses text that is no XML; the scan itself answers it all the same.
    struct Case {
        const char16_t* invokeId;
        const char16_t* request;
    } cases[] = {{u"NOT-XML", u"scan everything"},
                 {u"NO-REQUEST", u"<FDT><Something/></FDT>"},
                 {u"EMPTY", u""}};
    std::size_t n = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, Channel().AddScanTask(CComBSTR(c.invokeId)));
        CComVariant data;
        ASSERT_EQ(S_OK, xt::channel::ScanMessageData(CComBSTR(c.invokeId), CComBSTR(c.request), data));
        CComPtr<IxtFdtBaseChannel> base;
        channel_->QueryInterface(IID_IxtFdtBaseChannel, reinterpret_cast<void**>(&base));
        ASSERT_EQ(S_OK, base->PostChannelMessage(CComVariant(static_cast<int>(XTFDT_MSG_ASYNC_SCAN)), data));
        const auto answers = Answers(++n);
        ASSERT_EQ(n, answers.size());
        EXPECT_EQ(c.invokeId, answers.back().first);
        EXPECT_EQ(kErrorAnswer, answers.back().second);
        EXPECT_EQ(0u, Channel().m_ScanTasks.Count()) << Narrow(c.invokeId);
    }
    // The card list was never asked for.
    EXPECT_TRUE(GatewayCommands().empty());
}

TEST_F(ModuleScan, TheTopologyScanIsNotOffered) {
    Online();
    CComPtr<IFdtChannelSubTopology> topology;
    Channel();
    channel_->QueryInterface(IID_IFdtChannelSubTopology, reinterpret_cast<void**>(&topology));
    ASSERT_TRUE(topology);
    VARIANT_BOOL vb = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, topology->ScanRequest(CComBSTR(u"AD1D5F0E-1C6A-4B4E-8E9A-2E1F2C3D4E5F"), &vb));
    EXPECT_EQ(VARIANT_FALSE, vb);
    EXPECT_EQ(E_INVALIDARG, topology->ScanRequest(CComBSTR(u"AD1D5F0E-1C6A-4B4E-8E9A-2E1F2C3D4E5F"), nullptr));
    CComBSTR result;
    EXPECT_EQ(E_NOTIMPL, Channel().ExecuteScan(reqSCAN, nullptr, &result.m_str));
}

}  // namespace
}  // namespace xt::test
