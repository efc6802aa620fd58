// Controller commands over the link, and answers that arrive in pieces, late, delayed or wrong.
#include "link_fixture.h"

#include <future>
#include <vector>

#include "platform/clock.h"
#include "wait_bound.h"

namespace xt::test {
namespace {

using Frame = std::vector<BYTE>;

class LinkExchange : public LinkFixture {
protected:
    // The time-out of the answers: as long as a loaded machine may need, but for a test of an
    // answer that never comes.
    explicit LinkExchange(DWORD answerTimeoutMs = kWaitBoundMs) : answerTimeoutMs_(answerTimeoutMs) {}

    void SetUp() override {
        LinkFixture::SetUp();
        ASSERT_TRUE(Open(answerTimeoutMs_));
        sim.ClearLogs();
    }

    static sim::Misbehaviour For(std::uint8_t command, std::optional<std::uint8_t> sub = std::nullopt) {
        sim::Misbehaviour m;
        m.match.command = command;
        m.match.subCommand = sub;
        return m;
    }

    // Command 48 to the device on card 1 channel 0 through command 77; the answer frame.
    std::optional<Frame> Command48(std::size_t dataLength = 0, BYTE capacity = 255) {
        const std::vector<BYTE> data(dataLength, 0x5A);
        BYTE answer[256] = {};
        BYTE length = capacity;
        if (!link.SendLongFrame(1, 0, 48, 0x26, 0x05, 0x0A, 0x1B, 0x2C, 5, static_cast<BYTE>(dataLength), data.data(),
                                &length, answer))
            return std::nullopt;
        return Frame(answer, answer + length);
    }

    // The controller delays command 48's answer for ever; the link polls it with this timing.
    void DelayCommand48ForEver(const SHartLinkTiming& timing) {
        link.SetTiming(timing);
        auto m = For(77, 48);
        m.delayedForever = true;
        sim.AddMisbehaviour(m);
    }

    void ScriptCommand48(std::size_t answerDataLength) {
        auto devices = sim.Devices();
        devices[0].scripted[48] = sim::Bytes(answerDataLength, 0x11);
        sim.SetDevices(devices);
    }

    const DWORD answerTimeoutMs_;
};

// Exchanges whose answer never comes: the time-out, half a second, ends each.
class UnansweredExchange : public LinkExchange {
protected:
    UnansweredExchange() : LinkExchange(500) {}
};

// A gateway whose command 0 gives the expanded device type F9 FD: only the low 6 bits of the
// first byte are address, so its commands go to B9 FD 00 00 00 (bit 6 would make a burst frame,
// which the simulator, as the gateway, leaves unanswered).
class LinkToAGatewayOfAnExpandedType : public LinkFixture {
protected:
    LinkToAGatewayOfAnExpandedType()
        : LinkFixture([] {
              sim::SimConfig c = LinkController();
              c.gateway.longAddress = {0xF9, 0xFD, 0x00, 0x00, 0x00};
              return c;
          }()) {}
};

TEST_F(LinkToAGatewayOfAnExpandedType, ItsCommandsCarryOnlyTheAddressBits) {
    ASSERT_TRUE(Open());
    EXPECT_TRUE(cards.ReadIoCardConfig(link));
    BYTE answer[256];
    BYTE length = 255;
    EXPECT_TRUE(link.SendShortCommand0(1, 0, 0, 5, &length, answer));
    const auto pdus = Pdus();
    ASSERT_GE(pdus.size(), 3u);
    EXPECT_EQ(pdus[1].frame(), (Frame{0x82, 0xB9, 0xFD, 0x00, 0x00, 0x00, 0x80, 0x00, 0x46}));
    EXPECT_EQ(pdus[2].frame(), (Frame{0x82, 0xB9, 0xFD, 0x00, 0x00, 0x00, 0x4D, 0x07, 0x01, 0x00, 0x05, 0x02, 0x80,
                                      0x00, 0x00, 0x0A}));
    EXPECT_EQ(pdus.size(), 3u);
}

TEST_F(LinkExchange, ReadsTheCardListAndFindsCardsByUnitAndSlot) {
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    const auto config = cards.Config();
    ASSERT_EQ(config.m_IO.size(), 3u);
    EXPECT_EQ(config.m_IO[2].m_byID, 7);
    EXPECT_EQ(config.m_IO[2].m_dwModuleType, 0x12345678u);
    EXPECT_EQ(config.m_IO[2].m_byUnit, 2);
    EXPECT_EQ(config.m_IO[2].m_bySlot, 5);
    ULONG type = 1;
    BYTE id = 1;
    EXPECT_EQ(cards.GetIoCardID(1, 1, &type, &id), S_OK);
    EXPECT_EQ(type, MODULE_TYPE_73K2400G);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(cards.GetIoCardID(6, 36, &type, &id), E_INVALIDARG);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(id, 255);
    EXPECT_EQ(cards.GetIoCardID(0, 3, nullptr, &id), E_INVALIDARG);
}

TEST_F(LinkExchange, CardListCountBeyondTheEntriesAndAnEmptyList) {
    sim::Gateway gateway;
    gateway.cardCountOverride = 10;
    sim.SetGateway(gateway);
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(cards.Config().m_IO.size(), 3u);
    sim.SetCards({});
    gateway.cardCountOverride.reset();
    sim.SetGateway(gateway);
    EXPECT_TRUE(cards.ReadIoCardConfig(link));
    EXPECT_TRUE(cards.Config().m_IO.empty());
}

TEST_F(LinkExchange, FailedCardListReadLeavesTheListEmpty) {
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    auto m = For(128);
    m.responseCode = 0x41;
    sim.AddMisbehaviour(m);
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    EXPECT_TRUE(cards.Config().m_IO.empty());
}

// A caller can tell why a command failed: the response code of the last answer, or -1 when the
// last exchange brought no answer holding one.
TEST_F(LinkExchange, KeepsTheLastAnswersResponseCodeForTheCaller) {
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(link.LastResponseCode(), 0);
    auto m = For(128);
    m.responseCode = 64;
    sim.AddMisbehaviour(m);
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(link.LastResponseCode(), 64);
    sim.ClearMisbehaviours();
    m.responseCode.reset();
    m.truncateTo = 12;
    sim.AddMisbehaviour(m);
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(link.LastResponseCode(), -1);
}

// The new list is built aside: a lookup while command 128 is under way finds the cards of the
// last read, and after a failed read none. The controller goes away while the read waits for its
// answer, which ends it.
TEST_F(LinkExchange, ALookupDuringTheCardListReadSeesTheLastList) {
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    sim.ClearLogs();
    auto m = For(128);
    m.noAnswer = true;
    sim.AddMisbehaviour(m);
    auto reading = std::async(std::launch::async, [this] { return cards.ReadIoCardConfig(link); });
    const bool underWay = sim.WaitForReceived(1, std::chrono::milliseconds(kWaitBoundMs));
    ULONG type = 0;
    BYTE id = 0;
    EXPECT_EQ(cards.GetIoCardID(1, 1, &type, &id), S_OK);
    EXPECT_EQ(id, 2);
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    EXPECT_TRUE(underWay) << "the read never reached the controller";
    EXPECT_FALSE(reading.get());
    EXPECT_EQ(cards.GetIoCardID(1, 1, &type, &id), E_INVALIDARG);
    EXPECT_TRUE(cards.Config().m_IO.empty());
}

// Without a session nothing is read and the list stays as it was.
TEST_F(LinkExchange, WithoutASessionTheCardListStays) {
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    ASSERT_TRUE(link.Disconnect());
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(cards.Config().m_IO.size(), 3u);
}

TEST_F(LinkExchange, MasterModeMustBeEchoed) {
    EXPECT_TRUE(CControllerIoCards::WriteMasterMode(link, true));
    EXPECT_TRUE(CControllerIoCards::WriteMasterMode(link, false));
    EXPECT_EQ(Pdus()[0].frame()[8], 1);
    EXPECT_EQ(Pdus()[1].frame()[8], 0);
    sim::Gateway gateway;
    gateway.masterMode = sim::MasterModeAnswer::Opposite;
    sim.SetGateway(gateway);
    EXPECT_FALSE(CControllerIoCards::WriteMasterMode(link, true));
    EXPECT_TRUE(link.IsSessionOpen());
}

TEST_F(LinkExchange, Command0ReachesAFieldDeviceByPollingAddress) {
    BYTE answer[256] = {};
    BYTE length = 255;
    ASSERT_TRUE(link.SendShortCommand0(7, 1, 2, 5, &length, answer));
    EXPECT_EQ(Pdus()[0].message.size(), 24u);
    ASSERT_GE(length, 12 + 6 + 12);
    EXPECT_EQ(answer[6], HART_CMD_SEND_COMMAND_TO_SUB_DEVICE);
    EXPECT_EQ(answer[10], 7);               // card
    EXPECT_EQ(answer[11], 1);               // channel
    const BYTE* device = answer + 12;       // the device's short answer: 06, address, command, count
    EXPECT_EQ(device[0], 0x06);
    EXPECT_EQ(device[1] & 0x3F, 2);
    EXPECT_EQ(device[2], 0);
    EXPECT_EQ(Frame(device + 6 + 9, device + 6 + 12), (Frame{0xBE, 0xEF, 0x01}));
}

TEST_F(LinkExchange, NoDeviceFailsAfterOneRepeat) {
    BYTE answer[256];
    BYTE length = 255;
    EXPECT_FALSE(link.SendShortCommand0(1, 0, 9, 5, &length, answer));
    EXPECT_EQ(Pdus().size(), 2u);
    EXPECT_TRUE(link.IsSessionOpen());
    EXPECT_EQ(owner.lost, 0);
}

// A command left unanswered is sent three times, each on a session of its own: the time-out closes
// the session (a late answer could still come on it), the link opens another and sends the command
// again, and the one repeat of a failed command does the same.
TEST_F(UnansweredExchange, AnUnansweredCommandIsSentThreeTimesOnThreeSessionsInTurn) {
    auto m = For(128);
    m.noAnswer = true;
    sim.AddMisbehaviour(m);
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    std::vector<unsigned> connections;
    for (const auto& pdu : Pdus())
        if (pdu.frame().size() > 6 && pdu.frame()[0] == 0x82 && pdu.frame()[6] == 128) connections.push_back(pdu.connection);
    EXPECT_EQ(connections, (std::vector<unsigned>{1, 2, 3}));
}

TEST_F(LinkExchange, DelayedResponseIsPolledWithTheSameRequestUntilTheAnswer) {
    auto m = For(77, 48);
    m.delayedPolls = 3;
    m.times = 1;
    sim.AddMisbehaviour(m);
    ASSERT_TRUE(Command48());
    const auto pdus = Pdus();
    ASSERT_EQ(pdus.size(), 5u);  // 33, 34, 34, 34, answer
    for (std::size_t k = 1; k < pdus.size(); ++k) {
        EXPECT_EQ(pdus[k].frame(), pdus[0].frame());
        EXPECT_EQ(pdus[k].sequenceNumber, pdus[k - 1].sequenceNumber + 2);
    }
}

TEST_F(LinkExchange, EndlessDelayedResponseGivesUpAtTheLimit) {
    SHartLinkTiming timing = FastTiming();
    timing.delayedPollLimit = 4;
    link.SetTiming(timing);
    auto m = For(77, 48);
    m.delayedPolls = 1000;
    m.times = 1;
    sim.AddMisbehaviour(m);
    EXPECT_FALSE(Command48());
    EXPECT_EQ(link.LastResponseCode(), 34);
    // The sender repeats a failed request once: two rounds of the first answer and four polls.
    EXPECT_EQ(Pdus().size(), 10u);
    EXPECT_TRUE(link.IsSessionOpen());
    EXPECT_EQ(owner.lost, 0);
}

// A request nobody wants any more stops polling its delayed answer and is not sent again: the
// scope of the request's thread is asked before each poll, nested scopes each have their say.
TEST_F(LinkExchange, ARequestGivenUpStopsPollingAndIsNotRepeated) {
    SHartLinkTiming timing = FastTiming();
    timing.delayedPollLimit = 50;
    DelayCommand48ForEver(timing);
    for (const bool innerGivesUp : {true, false}) {
        SCOPED_TRACE(innerGivesUp ? "the inner scope gives up" : "the outer scope gives up");
        const std::size_t before = Pdus().size();
        const auto pollsSoFar = [&] { return Pdus().size() - before; };
        const CHartRequestWanted outer([&] { return innerGivesUp || pollsSoFar() < 4; });
        const CHartRequestWanted inner([&] { return !innerGivesUp || pollsSoFar() < 4; });
        EXPECT_FALSE(Command48());
        EXPECT_EQ(pollsSoFar(), 4u);  // 33 and three times 34; no repeat of the request
        EXPECT_EQ(link.LastResponseCode(), 34);
        EXPECT_TRUE(link.IsSessionOpen());
    }
    EXPECT_TRUE(CHartRequestWanted::Now());  // the scopes ended with their blocks
    EXPECT_EQ(link.GivenUpRequests(), 2u);
    EXPECT_EQ(owner.lost, 0);
}

// The pause before the next poll ends as the request is given up, where its scope names an event
// for that: on a clock that stands still nothing else would end it.
TEST_F(LinkExchange, AGivenUpRequestsEventEndsThePauseBeforeTheNextPoll) {
    SHartLinkTiming timing = FastTiming();
    timing.delayedPollMs = 500;
    DelayCommand48ForEver(timing);
    TestClock clock;
    HANDLE gone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::promise<void> asked;
    auto request = std::async(std::launch::async, [&] {
        int asks = 0;
        const CHartRequestWanted wanted(
            [&] {
                // Asked before the request goes out, then before the first pause.
                if (++asks == 2) asked.set_value();
                return WaitForSingleObject(gone, 0) != WAIT_OBJECT_0;
            },
            gone);
        return Command48().has_value();
    });
    const bool wasAsked = asked.get_future().wait_for(std::chrono::milliseconds(kWaitBoundMs)) == std::future_status::ready;
    SetEvent(gone);  // also where the test ends here: the request ends before the test does
    ASSERT_TRUE(wasAsked);
    const bool ended = request.wait_for(std::chrono::milliseconds(kWaitBoundMs)) == std::future_status::ready;
    if (!ended) clock.Advance(timing.delayedPollMs);  // the request ends before the test does
    EXPECT_TRUE(ended) << "the pause ran its course";
    EXPECT_FALSE(request.get());
    EXPECT_EQ(Pdus().size(), 1u);  // "delayed response initiated", and no poll after it
    EXPECT_EQ(link.GivenUpRequests(), 1u);
    CloseHandle(gone);
}

TEST_F(LinkExchange, AnswerFramesUpTo255BytesPassAndLongerAreRefusedWithoutReconnect) {
    // Answer frame: 12 bytes of command 77 around a device frame of 10 bytes plus its data, and
    // the gateway's check byte.
    ScriptCommand48(232);
    const auto fits = Command48();
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), 255u);
    ScriptCommand48(233);
    EXPECT_FALSE(Command48());
    EXPECT_EQ(sim.ConnectionsAccepted(), 1u);
    EXPECT_TRUE(link.IsSessionOpen());
}

TEST_F(LinkExchange, ShortAnswersAreRefusedWithoutReconnect) {
    for (const std::size_t size : {std::size_t{17}, std::size_t{18}}) {
        auto m = For(128);
        m.truncateTo = size;
        sim.AddMisbehaviour(m);
        BYTE answer[256];
        BYTE length = 255;
        EXPECT_FALSE(link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer)) << size;
        sim.ClearMisbehaviours();
    }
    // Cut off after a response code that is no success: still a failed request, not the
    // gateway refusing it.
    auto refusedButCut = For(128);
    refusedButCut.responseCode = 5;
    refusedButCut.truncateTo = 17;
    sim.AddMisbehaviour(refusedButCut);
    BYTE answer[256];
    BYTE length = 255;
    EXPECT_FALSE(link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer));
    EXPECT_EQ(link.LastResponseCode(), 5);
    EXPECT_FALSE(COrvelHartServer::GatewayRefusedLastRequest());
    sim.ClearMisbehaviours();
    refusedButCut.truncateTo.reset();
    sim.AddMisbehaviour(refusedButCut);
    length = 255;
    EXPECT_FALSE(link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer));
    EXPECT_TRUE(COrvelHartServer::GatewayRefusedLastRequest());
    sim.ClearMisbehaviours();
    EXPECT_EQ(sim.ConnectionsAccepted(), 1u);
    EXPECT_TRUE(link.IsSessionOpen());
}

TEST_F(LinkExchange, SmallCapacityGivesATruncatedCopyAndTheFullLength) {
    BYTE answer[256];
    std::fill(std::begin(answer), std::end(answer), BYTE{0xEE});
    BYTE length = 5;
    EXPECT_FALSE(link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer));
    EXPECT_EQ(length, 10 + 1 + 3 * 7 + 1);
    EXPECT_EQ(Frame(answer, answer + 6), (Frame{0x86, 0xA6, 0x3A, 0x01, 0x02, 0xEE}));
}

TEST_F(LinkExchange, OverLongDataIsRefusedBeforeAnythingIsSent) {
    EXPECT_FALSE(Command48(245));
    EXPECT_TRUE(sim.Received().empty());
    ASSERT_TRUE(Command48(244));
    EXPECT_EQ(Pdus()[0].frame()[7], 255);  // the command 77 byte count
    EXPECT_EQ(Pdus()[0].message.size(), 28u + 244u);
}

// Answers that do not arrive as one whole segment each: the link reads by the header's byte
// count and drops answers to earlier requests.
TEST_F(LinkExchange, AnswersInPiecesTogetherOrLateAreMatchedToTheirRequest) {
    struct Case {
        const char* name;
        sim::Misbehaviour how;
    };
    std::vector<Case> cases(3, {"", For(128)});
    cases[0].name = "split in three";
    cases[0].how.splitParts = 3;
    cases[0].how.splitGapMs = 5;
    cases[1].name = "stale answer first";
    cases[1].how.late = sim::LateAnswer::Separate;
    cases[2].name = "stale and right answer in one segment";
    cases[2].how.late = sim::LateAnswer::SameSegment;
    for (Case& c : cases) {
        c.how.times = 1;
        sim.AddMisbehaviour(c.how);
        EXPECT_TRUE(cards.ReadIoCardConfig(link)) << c.name;
        EXPECT_EQ(cards.Config().m_IO.size(), 3u) << c.name;
        EXPECT_EQ(Pdus().size(), 1u) << c.name;
        sim.ClearMisbehaviours();
        sim.ClearLogs();
    }
    EXPECT_EQ(sim.ConnectionsAccepted(), 1u);
}

TEST_F(LinkExchange, ByteCountOutOfRangeClosesTheSessionAndTheRepeatSucceeds) {
    for (const std::uint16_t count : {std::uint16_t{4}, std::uint16_t{2000}}) {
        auto m = For(128);
        m.byteCount = count;
        m.times = 1;
        sim.AddMisbehaviour(m);
        EXPECT_TRUE(cards.ReadIoCardConfig(link)) << count;
        EXPECT_EQ(cards.Config().m_IO.size(), 3u);
        sim.ClearMisbehaviours();
    }
    EXPECT_EQ(sim.ConnectionsAccepted(), 3u);
    EXPECT_EQ(link.KeepAliveThreads(), 1);
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

// The pause between delayed-response polls runs on the process clock: nothing is asked again
// until half a second has passed on it.
TEST_F(LinkFixture, DelayedResponsePollsEveryHalfSecondOnTheClock) {
    xt::TestClock clock;
    link.SetTiming(SHartLinkTiming{});
    ASSERT_TRUE(Open());
    sim::Misbehaviour m;
    m.match.command = HART_CMD_SEND_COMMAND_TO_SUB_DEVICE;
    m.delayedPolls = 1;
    m.times = 1;
    sim.AddMisbehaviour(m);
    sim.ClearLogs();
    auto request = std::async(std::launch::async, [this] {
        BYTE answer[256];
        BYTE length = 255;
        return link.SendShortCommand0(1, 0, 0, 5, &length, answer);
    });
    for (std::size_t polls = 1; polls <= 2; ++polls) {
        ASSERT_TRUE(sim.WaitForReceived(polls, kBound));
        // The keep-alive thread and the request thread both wait on the clock.
        ASSERT_TRUE(clock.WaitForTimedWaiters(2, kWaitBoundMs));
        EXPECT_EQ(sim.Received().size(), polls);
        clock.Advance(499);
        ASSERT_TRUE(clock.WaitForTimedWaiters(2, kWaitBoundMs));
        clock.Advance(1);
    }
    ASSERT_EQ(request.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(request.get());
    EXPECT_EQ(Pdus().size(), 3u);  // 33, 34, the answer
    link.Disconnect();
}

}  // namespace
}  // namespace xt::test
