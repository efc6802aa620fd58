// Each misbehaviour switch, as a client sees it on the wire.
#include "sim_fixture.h"

namespace xt::test {
namespace {

// Drives a simulated gateway over real connections and checks the exact bytes, segments and
// connection ends a client gets when one fault is switched on. Each fault is a value with two
// halves: a match that picks messages by command or message id, and the effect set on it before it
// is added to the simulator. The fixture supplies the simulator and a client; tests wrap a frame
// with Pdu, exchange it, and compare the answer or the simulator's log of sent segments. A fault
// must be added before the message it is meant for, and loops clear the earlier one first.
class SimMisbehaviour : public SimFixture {
protected:
    // Fills in only the match; the caller sets the effect before adding it, since without one the
    // fault names a command but no deviation.
    static sim::Misbehaviour ForCommand(std::uint8_t command) {
        sim::Misbehaviour m;
        m.match.command = command;
        return m;
    }
    // Keep-alives are matched by message id 2 because they are a bare 8-byte header with no HART
    // frame, hence no command number to match.
    static sim::Misbehaviour ForKeepAlives() {
        sim::Misbehaviour m;
        m.match.messageId = 2;
        return m;
    }
    static Bytes Concat(const Bytes& a, const Bytes& b) {
        Bytes out = a;
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }

    // The request frame alone, without the HART-IP header; tests wrap it with Pdu to give it a
    // sequence number.
    const Bytes cardList = GatewayFrame(128);
};

// Two delayed polls make four exchanges: sequence 5 gets 33 (delay started), 7 and 9 get 34
// (running), 11 gets 0 with the answer. The request frame must stay the same throughout, as the
// repeats are what poll for the result.
TEST_F(SimMisbehaviour, DelayedResponseThenRunningThenTheAnswer) {
    auto m = ForCommand(77);
    m.delayedPolls = 2;
    sim.AddMisbehaviour(m);
    const Bytes request = SubDeviceFrame(1, 0, HexBytes("02 80 00 00"));
    std::vector<std::uint8_t> codes;
    for (std::uint16_t sequence = 5; sequence <= 11; sequence += 2) {
        const auto answer = client.Exchange(Pdu(sequence, request));
        ASSERT_TRUE(answer);
        // Byte 5 is the low half of the sequence number, enough here because the numbers stay
        // below 256. Byte 16 is the response code: 8 header bytes, then delimiter, 5 address
        // bytes, command and byte count.
        EXPECT_EQ((*answer)[5], sequence);
        codes.push_back((*answer)[16]);
    }
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{33, 34, 34, 0}));
    // Another delayed response starts with the next request.
    EXPECT_EQ(client.Exchange(Pdu(13, request)).value().at(16), 33);
}

// Told to delay for ever, the gateway answers every repeat "running": the answer never comes.
TEST_F(SimMisbehaviour, DelayedForEverAnswersRunningToEveryRepeat) {
    // With times at 1, one application still covers all 50 requests (sequence 1 to 99 in steps of
    // 2): the repeats belong to the delay already started and do not use up the count.
    auto m = ForCommand(77);
    m.delayedForever = true;
    m.times = 1;
    sim.AddMisbehaviour(m);
    const Bytes request = SubDeviceFrame(1, 0, HexBytes("02 80 00 00"));
    std::vector<std::uint8_t> codes;
    for (std::uint16_t sequence = 1; sequence <= 99; sequence += 2)
        codes.push_back(client.Exchange(Pdu(sequence, request)).value().at(16));
    std::vector<std::uint8_t> expected(50, 34);
    expected.front() = 33;
    EXPECT_EQ(codes, expected);
}

TEST_F(SimMisbehaviour, OtherResponseCodeOnlyForTheMatchingCommand) {
    auto m = ForCommand(128);
    m.responseCode = 0x41;
    sim.AddMisbehaviour(m);
    EXPECT_EQ(client.Exchange(Pdu(1, cardList)), Answer(3, 1, GatewayAnswer(cardList, 0x41, {})));
    // Command 87 does not match the fault, so its code must still be 0 while the fault is in
    // force.
    EXPECT_EQ(client.Exchange(Pdu(3, GatewayFrame(87, {1}))).value().at(16), 0);
}

TEST_F(SimMisbehaviour, TimesLimitsHowOftenASwitchApplies) {
    auto m = ForCommand(128);
    m.responseCode = 0x41;
    m.times = 1;
    sim.AddMisbehaviour(m);
    EXPECT_EQ(client.Exchange(Pdu(1, cardList)).value().at(16), 0x41);
    EXPECT_EQ(client.Exchange(Pdu(3, cardList)).value().at(16), 0);
}

TEST_F(SimMisbehaviour, ShortAnswerCarriesItsOwnLength) {
    auto m = ForCommand(128);
    // Cuts the message to 17 of its 34 bytes, and the header's byte count says 17 (00 11) too, so
    // the client reads a complete message. The frame inside still announces 0x11 bytes after its
    // own count but holds just one, the response code.
    m.truncateTo = 17;
    sim.AddMisbehaviour(m);
    const auto answer = client.Exchange(Pdu(1, cardList));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, HexBytes("01 01 03 00 00 01 00 11 86 A6 3A 01 02 03 80 11 00"));
}

TEST_F(SimMisbehaviour, ByteCountOutOfRange) {
    // 7 is less than the 8-byte header itself, and 2000 (07 D0) is above the 1024 the simulator
    // accepts from clients.
    for (std::uint16_t count : {7, 2000}) {
        sim.ClearMisbehaviours();
        auto m = ForKeepAlives();
        m.byteCount = count;
        sim.AddMisbehaviour(m);
        ASSERT_TRUE(client.Send(KeepAlive(1)));
        const Bytes expected{1, 1, 2, 0, 0, 1, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
        // Reads a fixed 8 bytes because the header's byte count is the false value and cannot tell
        // where the message ends.
        EXPECT_EQ(client.ReadExact(8), expected);
    }
}

TEST_F(SimMisbehaviour, SplitAnswerLeavesInSeveralSends) {
    auto m = ForCommand(128);
    m.splitParts = 3;
    sim.AddMisbehaviour(m);
    const auto answer = client.Exchange(Pdu(1, cardList));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Answer(3, 1, GatewayAnswer(cardList, 0, HexBytes("02 01 17 27 2A 3F 00 03 02 17 27 2A 42 00 04"))));
    // The client puts the pieces together again, so the split shows only in the log of sends:
    // three entries that join, in order, to the same bytes.
    const auto sent = sim.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Concat(Concat(sent[0].bytes, sent[1].bytes), sent[2].bytes), *answer);
}

TEST_F(SimMisbehaviour, MergedAnswerLeavesWithTheNextInOneSend) {
    auto m = ForKeepAlives();
    m.mergeWithNext = true;
    m.times = 1;
    sim.AddMisbehaviour(m);
    // Both keep-alives are sent before anything is read. The first answer is held back until the
    // second is ready, so waiting for it after the first send would get nothing.
    ASSERT_TRUE(client.Send(KeepAlive(1)));
    ASSERT_TRUE(client.Send(KeepAlive(3)));
    EXPECT_EQ(client.ReadMessage(), Answer(2, 1, {}));
    EXPECT_EQ(client.ReadMessage(), Answer(2, 3, {}));
    const auto sent = sim.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, Concat(Answer(2, 1, {}), Answer(2, 3, {})));
}

TEST_F(SimMisbehaviour, LateAnswerWithThePreviousSequenceNumberComesFirst) {
    struct Case { sim::LateAnswer late; std::size_t sends; };
    std::uint16_t sequence = 1;  // the late copy of the first answer wraps to 65535
    for (const Case& c : {Case{sim::LateAnswer::Separate, 2}, Case{sim::LateAnswer::SameSegment, 1}}) {
        sim.ClearMisbehaviours();
        // The log is emptied in each round so that the number of sends below belongs to this case
        // alone.
        sim.ClearLogs();
        auto m = ForKeepAlives();
        m.late = c.late;
        sim.AddMisbehaviour(m);
        ASSERT_TRUE(client.Send(KeepAlive(sequence)));
        EXPECT_EQ(client.ReadMessage(), Answer(2, hartip::PreviousSequenceNumber(sequence), {}));
        EXPECT_EQ(client.ReadMessage(), Answer(2, sequence, {}));
        EXPECT_EQ(sim.Sent().size(), c.sends);
        sequence += 2;
    }
}

TEST_F(SimMisbehaviour, SlowAnswerDoesNotHoldUpStop) {
    auto m = ForKeepAlives();
    m.slowMs = 600000;
    sim.AddMisbehaviour(m);
    ASSERT_TRUE(client.Send(KeepAlive(1)));
    // Makes sure the simulator has read the message before it is stopped; otherwise the stop could
    // come first and the pause would never be tested.
    ASSERT_TRUE(sim.WaitForReceived(1, std::chrono::seconds(5)));
    sim.Stop();  // interrupts the ten-minute pause
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(sim.Sent().empty());
}

TEST_F(SimMisbehaviour, SlowAnswerStillArrives) {
    auto m = ForKeepAlives();
    m.slowMs = 1;
    sim.AddMisbehaviour(m);
    EXPECT_EQ(client.Exchange(KeepAlive(1)), Answer(2, 1, {}));
}

TEST_F(SimMisbehaviour, UnansweredMessage) {
    auto m = ForKeepAlives();
    m.noAnswer = true;
    m.times = 1;
    sim.AddMisbehaviour(m);
    // Sent without waiting, as no answer is due. The next exchange then has to return sequence 3
    // first, which shows that nothing was sent for sequence 1.
    ASSERT_TRUE(client.Send(KeepAlive(1)));
    EXPECT_EQ(client.Exchange(KeepAlive(3)), Answer(2, 3, {}));
}

TEST_F(SimMisbehaviour, ConnectionClosedAfterNMessages) {
    // The second message is still answered before the connection ends, so the limit counts
    // messages served.
    sim.SetCloseAfter(2);
    EXPECT_EQ(client.Exchange(KeepAlive(1)), Answer(2, 1, {}));
    EXPECT_EQ(client.Exchange(KeepAlive(3)), Answer(2, 3, {}));
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(SimMisbehaviour, RefusedConnectionsUntilReopenedOnTheSamePort) {
    const std::uint16_t port = sim.Port();
    EXPECT_EQ(client.Exchange(KeepAlive(1)), Answer(2, 1, {}));  // accepted before the listener closes
    sim.SetRefuseConnections(true);
    HartIpTestClient other;
    EXPECT_FALSE(other.Connect(port));
    // The session already open goes on.
    EXPECT_EQ(client.Exchange(KeepAlive(3)), Answer(2, 3, {}));
    sim.SetRefuseConnections(false);
    ASSERT_TRUE(other.Connect(port));
    EXPECT_EQ(other.Exchange(KeepAlive(1)), Answer(2, 1, {}));
    // The fixture's client and the reopened connection make two; the refused attempt is not
    // counted.
    EXPECT_EQ(sim.ConnectionsAccepted(), 2u);
}

TEST_F(SimMisbehaviour, IdleSessionClosesAfterTheGrantedTimer) {
    sim.SetCloseIdleSessions(true);
    // The client asks for 00 02 BF 20, 180000 ms, but is granted 00 00 00 14, 20 ms. The session
    // must end by the granted value, so the wait is short.
    sim.SetInactivityTimer(20);
    EXPECT_EQ(client.Exchange(HexBytes("01 00 00 00 00 01 00 0D 01 00 02 BF 20")),
              HexBytes("01 01 00 00 00 01 00 0D 01 00 00 00 14"));
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(SimMisbehaviour, DroppedConnections) {
    // The exchange proves the connection was accepted and is being served before it is dropped.
    EXPECT_EQ(client.Exchange(KeepAlive(1)), Answer(2, 1, {}));
    sim.DropConnections();
    EXPECT_TRUE(client.WaitClosed());
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

// Refusal set in the configuration, not switched on later: the simulator has a port number to give
// out while connections to it fail, and takes them once refusal is lifted.
TEST(SimRefusing, FromTheStart) {
    sim::SimConfig config;
    config.refuseConnections = true;
    sim::ControllerSim sim(config);
    sim.Start();
    HartIpTestClient client;
    EXPECT_FALSE(client.Connect(sim.Port()));
    sim.SetRefuseConnections(false);
    EXPECT_TRUE(client.Connect(sim.Port()));
}

}  // namespace
}  // namespace xt::test
