// Sessions and the gateway's own commands, byte for byte.
#include "sim_fixture.h"

#include <atomic>
#include <thread>

namespace xt::test {
namespace {

// Checks how the simulated gateway handles sessions and the commands it answers itself, mostly
// against literal bytes. A client sends a HART-IP message, the simulator logs it with a note and
// either answers or stays silent, and the test compares both sides. Silence is proved by order,
// not by waiting: a later message is sent, and its answer must be the first to arrive. Tests that
// need their own configuration or a racing stop build a separate simulator; the others change the
// fixture's one through its setters before sending.
class SimSession : public SimFixture {};

TEST_F(SimSession, InitiateGrantsTheAskedTimerOrTheConfiguredOne) {
    struct Case { std::optional<std::uint32_t> configured; const char* answer; };
    // The client asks for 0x0002BF20, 180000 ms. With no configured timer that value comes back;
    // with 60000 the answer carries 0x0000EA60 instead.
    for (const Case& c : {Case{std::nullopt, "01 01 00 00 00 01 00 0D 01 00 02 BF 20"},
                          Case{60000, "01 01 00 00 00 01 00 0D 01 00 00 EA 60"}}) {
        sim.SetInactivityTimer(c.configured);
        // Connects anew in each round, so each Initiate opens a fresh session under the timer just
        // set.
        ASSERT_TRUE(client.Connect(sim.Port()));
        EXPECT_EQ(client.Exchange(HexBytes("01 00 00 00 00 01 00 0D 01 00 02 BF 20")), HexBytes(c.answer));
    }
}

// A field device's server with one session at a time: a second Session Initiate is read and left
// unanswered while the first session is open, and answered once it closed.
TEST_F(SimSession, OneSessionAtATimeLeavesASecondInitiateUnanswered) {
    sim::SimConfig config = SmallController();
    config.oneSessionAtATime = true;
    sim::ControllerSim single(config);
    single.Start();
    const Bytes initiate = HexBytes("01 00 00 00 00 01 00 0D 01 00 02 BF 20");
    const Bytes granted = HexBytes("01 01 00 00 00 01 00 0D 01 00 02 BF 20");
    HartIpTestClient first, second;
    ASSERT_TRUE(first.Connect(single.Port()));
    ASSERT_TRUE(second.Connect(single.Port()));
    EXPECT_EQ(first.Exchange(initiate), granted);
    ASSERT_TRUE(second.Send(initiate));
    // No answer will tell that the second Initiate was read, so the log is waited on. Without this
    // the first session could close before it is read, and it would then be granted.
    ASSERT_TRUE(single.WaitForReceived(2, std::chrono::seconds(5)));
    EXPECT_EQ(single.Received()[1].note, "a session is open on connection 1: left unanswered");
    EXPECT_EQ(first.Exchange(HexBytes("01 00 01 00 00 02 00 08")), HexBytes("01 01 01 00 00 02 00 08"));
    // Asked again with sequence number 2: an answer to the first ask would come first.
    EXPECT_EQ(second.Exchange(HexBytes("01 00 00 00 00 02 00 0D 01 00 02 BF 20")),
              HexBytes("01 01 00 00 00 02 00 0D 01 00 02 BF 20"));
}

// A stopped controller closes its port before its connections: a client that reconnects as soon
// as its connection ends is refused, not reset by a listener that closes after taking it. The
// stop races the client, so it is repeated.
TEST_F(SimSession, AStopClosesThePortBeforeTheConnections) {
    for (int round = 0; round < 100; ++round) {
        sim::ControllerSim stopping(SmallController());
        stopping.Start();
        HartIpTestClient served, late;
        ASSERT_TRUE(served.Connect(stopping.Port()));
        // An answered keep-alive proves the connection is being served, so the stop really has a
        // live connection to end.
        ASSERT_EQ(served.Exchange(HexBytes("01 00 02 00 00 03 00 08")), HexBytes("01 01 02 00 00 03 00 08"));
        std::thread stop([&] { stopping.Stop(); });
        const bool closed = served.WaitClosed();
        const bool refused = !late.Connect(stopping.Port());
        // Joined before the asserts: a failing ASSERT returns from the test at once, and
        // destroying a thread that is still joinable terminates the whole program.
        stop.join();
        ASSERT_TRUE(closed) << "round " << round;
        ASSERT_TRUE(refused) << "round " << round;
    }
}

TEST_F(SimSession, KeepAliveIsAnsweredWithItsSequenceNumber) {
    EXPECT_EQ(client.Exchange(HexBytes("01 00 02 00 00 03 00 08")), HexBytes("01 01 02 00 00 03 00 08"));
}

TEST_F(SimSession, CloseIsAnsweredThenTheConnectionEnds) {
    EXPECT_EQ(client.Exchange(HexBytes("01 00 01 00 00 07 00 08")), HexBytes("01 01 01 00 00 07 00 08"));
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(SimSession, ShortFrameCommandZeroGivesTheGatewayLongAddress) {
    const auto answer = client.Exchange(HexBytes("01 00 03 00 00 03 00 0D 02 80 00 00 82"));
    // A short frame has one address byte, so the status bytes sit at 12 and 13 and the data starts
    // at 14 with FE. The length is 0x1B, 27 bytes: 8 of header, 4 of frame header, 14 counted by
    // 0E, and the check byte.
    ASSERT_EQ(answer, HexBytes("01 01 03 00 00 03 00 1B 06 80 00 0E 00 00 FE 26 3A 05 05 01 01 01 00 01 02 03 6B"));
    // Where the link takes the long address from.
    EXPECT_EQ((Bytes{(*answer)[15], (*answer)[16], (*answer)[23], (*answer)[24], (*answer)[25]}),
              HexBytes("26 3A 01 02 03"));
}

TEST_F(SimSession, CardListGoldenBytes) {
    // The length 0x22 is 34 bytes: 8 of header, 8 of frame header, 0x11 (17) of status and data,
    // and the check byte. The 17 are two status bytes, the card count 02 and two entries of 7
    // bytes. The check byte is the XOR of the frame's bytes; for the request that gives 9E.
    EXPECT_EQ(client.Exchange(HexBytes("01 00 03 00 00 05 00 11 82 A6 3A 01 02 03 80 00 9E")),
              HexBytes("01 01 03 00 00 05 00 22 86 A6 3A 01 02 03 80 11 00 00 "
                       "02 01 17 27 2A 3F 00 03 02 17 27 2A 42 00 04 F0"));
    const auto log = sim.Received();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].connection, 1u);
    EXPECT_EQ(log[0].messageId, 3);
    EXPECT_EQ(log[0].sequenceNumber, 5);
    EXPECT_EQ(log[0].frame(), HexBytes("82 A6 3A 01 02 03 80 00 9E"));
    EXPECT_EQ(log[0].note, "");
}

TEST_F(SimSession, LongFrameCommandZeroToTheGateway) {
    const Bytes request = GatewayFrame(0);
    EXPECT_EQ(client.Exchange(Pdu(1, request)),
              Answer(3, 1, GatewayAnswer(request, 0, HexBytes("FE 26 3A 05 05 01 01 01 00 01 02 03"))));
}

TEST_F(SimSession, MessageArrivingInPiecesIsPutTogether) {
    const Bytes message = HexBytes("01 00 03 00 00 05 00 11 82 A6 3A 01 02 03 80 00 9E");
    // The 17-byte message is cut inside the header, exactly after it, and 4 bytes into the frame,
    // so both the header read and the body read have to cope with a partial arrival.
    for (std::size_t cut : {3u, 8u, 12u}) {
        ASSERT_TRUE(client.Send(std::span(message).first(cut)));
        ASSERT_TRUE(client.Send(std::span(message).subspan(cut)));
        const auto answer = client.ReadMessage();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->at(16), 0) << cut;
    }
}

TEST_F(SimSession, SeveralClientsAtOnce) {
    constexpr int kClients = 4;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int k = 0; k < kClients; ++k) {
        threads.emplace_back([&] {
            HartIpTestClient own;
            if (!own.Connect(sim.Port())) return;
            // Odd numbers from 1 to 49 make the 25 rounds of each client.
            for (std::uint16_t sequence = 1; sequence < 2 * kRounds; sequence += 2) {
                const Bytes request = GatewayFrame(128);
                // A missing answer becomes an empty one of size 0 and is not counted. The threads
                // only count; the check is made once they are joined, so a client that could not
                // connect shows as a total below 100.
                if (own.Exchange(Pdu(sequence, request)).value_or(Bytes{}).size() == 34) ++answered;
                (void)sim.Received();  // snapshots while others write the log
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(answered, kClients * kRounds);
    // The fixture's own client sends nothing here, so the log holds exactly 4 times 25 messages.
    // Its limit must not be below 100 for this to hold.
    EXPECT_EQ(sim.Received().size(), std::size_t{kClients * kRounds});
}

TEST_F(SimSession, CardCountCanClaimMoreEntriesThanSent) {
    sim::Gateway g;
    g.cardCountOverride = 10;
    sim.SetGateway(g);
    const Bytes request = GatewayFrame(128);
    const auto answer = client.Exchange(Pdu(1, request));
    ASSERT_TRUE(answer);
    // Byte 18 is the first data byte: 8 of header, 8 of frame header, 2 status bytes. It claims 10
    // cards, while the length checked next is still the 34 bytes of a two-card list.
    EXPECT_EQ((*answer)[18], 10);
    EXPECT_EQ(answer->size(), 8u + 11u + 2 * 7u + 1u);  // two entries and the check byte
}

TEST_F(SimSession, MasterModeEchoedOrTurned) {
    struct Case { sim::MasterModeAnswer how; std::uint8_t sent; std::uint8_t answered; };
    std::uint16_t sequence = 1;
    for (const Case& c : {Case{sim::MasterModeAnswer::Echo, 1, 1}, Case{sim::MasterModeAnswer::Echo, 0, 0},
                          Case{sim::MasterModeAnswer::Opposite, 1, 0}, Case{sim::MasterModeAnswer::Opposite, 0, 1}}) {
        sim::Gateway g;
        g.masterMode = c.how;
        sim.SetGateway(g);
        const Bytes request = GatewayFrame(87, {c.sent});
        EXPECT_EQ(client.Exchange(Pdu(sequence, request)), Answer(3, sequence, GatewayAnswer(request, 0, {c.answered})));
        sequence += 2;
    }
    // Pins the helper's output to literal bytes, since the cases above build their requests and
    // expected answers with helpers. 57 is command 87, followed by byte count 1, the mode, and the
    // check byte 49.
    EXPECT_EQ(GatewayFrame(87, {1}), HexBytes("82 A6 3A 01 02 03 57 01 01 49"));
}

TEST_F(SimSession, FramesNotForTheGatewayStayUnanswered) {
    struct Case { const char* frame; const char* note; };
    // Apart from the first frame, whose check byte should be 9E, and the last, which is cut off,
    // the check bytes are right. Each frame is therefore turned down for the reason in its note
    // and not for its checksum; a changed byte needs a new check byte.
    const Case cases[] = {{"82 A6 3A 01 02 03 80 00 9F", "check byte mismatch"},
                          {"82 A6 3A 01 02 04 80 00 99", "addressed to another device"},
                          {"02 81 00 00 83", "addressed to another device"},
                          {"82 E6 3A 01 02 03 80 00 DE", "burst-mode bit set in a master's request"},
                          {"02 C0 00 00 C2", "burst-mode bit set in a master's request"},
                          {"86 A6 3A 01 02 03 80 00 9A", "not a master-to-slave frame"},
                          {"82 A6 3A 01", "frame shorter than its byte count"}};
    std::uint16_t sequence = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(client.Send(Pdu(sequence, HexBytes(c.frame))));
        sequence += 2;
    }
    // The first answer is the keep-alive's: nothing came before it.
    EXPECT_EQ(client.Exchange(KeepAlive(sequence)), Answer(2, sequence, {}));
    const auto log = sim.Received();
    // One entry for each unanswered frame plus the keep-alive: messages left unanswered are logged
    // too, in order of arrival.
    ASSERT_EQ(log.size(), std::size(cases) + 1);
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(log[k].note, cases[k].note) << cases[k].frame;
}

// A gateway whose command 0 gives the expanded device type F9 FD is addressed as 39 FD: the top
// two bits of the first byte are no address. Its first byte is looked at whole: with bit 6 set
// the request is nobody's, from either master.
TEST_F(SimSession, TheGatewaysFirstAddressByteIsLookedAtWhole) {
    sim::Gateway g;
    g.longAddress = {0xF9, 0xFD, 0x00, 0x00, 0x00};
    sim.SetGateway(g);
    const Bytes identity = HexBytes("02 80 00 00 82");
    // Command 0 reports the type as F9 FD, with the top bits intact; only the address in later
    // long frames is masked.
    EXPECT_EQ(client.Exchange(Pdu(1, identity)),
              Answer(3, 1, GatewayAnswer(identity, 0, HexBytes("FE F9 FD 05 05 01 01 01 00 00 00 00"))));
    struct Case { const char* frame; bool answered; };
    // F9 AND 3F is 39; bit 7 added for the primary master gives B9. The last two frames keep bit
    // 6, with bit 7 set (F9) or clear (79). Their check bytes are correct, so the address byte
    // alone decides.
    const Case cases[] = {{"82 B9 FD 00 00 00 80 00 46", true},   // primary master
                          {"82 39 FD 00 00 00 80 00 C6", true},   // secondary master
                          {"82 F9 FD 00 00 00 80 00 06", false},  // bit 6 set
                          {"82 79 FD 00 00 00 80 00 86", false}};
    std::uint16_t sequence = 3;
    for (const Case& c : cases) {
        // Leaves just this round's two messages in the log, so entry 0 is the frame under test.
        sim.ClearLogs();
        ASSERT_TRUE(client.Send(Pdu(sequence, HexBytes(c.frame))));
        // Without an answer to the frame, the keep-alive's is the first.
        ASSERT_TRUE(client.Send(KeepAlive(sequence + 2)));
        const auto first = client.ReadMessage();
        ASSERT_TRUE(first);
        // Byte 2 is the message id: 3 for an answered frame, 2 for the keep-alive.
        EXPECT_EQ(first->at(2), c.answered ? 3 : 2) << c.frame;
        // The keep-alive's answer is still to come in this case and must be read, or it would be
        // taken for the first answer of the next round.
        if (c.answered) {
            EXPECT_EQ(client.ReadMessage(), Answer(2, sequence + 2, {})) << c.frame;
        }
        const auto log = sim.Received();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].note, c.answered ? "" : "burst-mode bit set in a master's request") << c.frame;
        // Each round uses two numbers, the frame's and the keep-alive's two above it: 3 and 5,
        // then 7 and 9.
        sequence += 4;
    }
}

TEST_F(SimSession, UnknownGatewayCommandIsNotImplemented) {
    const Bytes request = GatewayFrame(3);
    EXPECT_EQ(client.Exchange(Pdu(1, request)), Answer(3, 1, GatewayAnswer(request, 64, {})));
}

TEST_F(SimSession, OutOfRangeByteCountFromTheClientEndsTheSession) {
    // The byte count 04 01 is 1025, one above the limit. Only the header is sent, so the session
    // has to end on the header alone, without waiting for a body.
    ASSERT_TRUE(client.Send(HexBytes("01 00 03 00 00 01 04 01")));
    EXPECT_TRUE(client.WaitClosed());
    const auto log = sim.Received();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].note, "byte count above 1024; session closed");
}

TEST_F(SimSession, StopReturnsWithAClientInTheMiddleOfAMessage) {
    // Four of the header's 8 bytes leave the simulator waiting for the rest. Stop has to end that
    // wait itself, as the client never sends more.
    ASSERT_TRUE(client.Send(HexBytes("01 00 03 00")));
    sim.Stop();
    EXPECT_TRUE(client.WaitClosed());
}

}  // namespace
}  // namespace xt::test
