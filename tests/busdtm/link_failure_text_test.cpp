// Why the card read failed, named as what it is: an answer whose byte count cannot be, a
// response code, a delayed answer that never ends; and a card list that counts more cards than
// its answer carries, read as far as it goes and named; a session start that fails in one plain
// sentence; a request that failed more than once named by its first failure and what followed.
#include "link_fixture.h"
#include "test_peers.h"

#include <algorithm>
#include <functional>

namespace xt::test {
namespace {

class LinkFailureText : public LinkFixture {};

TEST_F(LinkFailureText, TheCardReadsFailureIsNamedAsWhatItIs) {
    struct Case {
        sim::Misbehaviour how;
        std::string problem;
    };
    const auto on128 = [](auto set) {
        sim::Misbehaviour m;
        m.match.command = 128;
        set(m);
        return m;
    };
    const std::string impossible = "the answer to the I/O card read (command 128) has an impossible byte count (";
    const Case cases[] = {
        {on128([](sim::Misbehaviour& m) { m.byteCount = 2000; }),
         impossible + "2000, a HART-IP message holds 8 to 1024 bytes; its first bytes: 01 01 03 00 00 05 07 D0)"},
        {on128([](sim::Misbehaviour& m) { m.byteCount = 7; }),
         impossible + "7, a HART-IP message holds 8 to 1024 bytes; its first bytes: 01 01 03 00 00 05 00 07)"},
        {on128([](sim::Misbehaviour& m) { m.byteCount = 65535; }),
         impossible + "65535, a HART-IP message holds 8 to 1024 bytes; its first bytes: 01 01 03 00 00 05 FF FF)"},
        // The 10 bytes the count leaves over are the start of the next answer read: the command sent
        // once more meets them, which closes the session, and on the new one the short answer again
        // ends the request.
        {on128([](sim::Misbehaviour& m) { m.byteCount = 10; }),
         "the answer to the I/O card read (command 128) is too short (10 bytes, a HART answer has at least 18); then " +
             impossible +
             "0, a HART-IP message holds 8 to 1024 bytes; its first bytes: 3A 01 02 03 80 18 00 00); then the answer "
             "to the I/O card read (command 128) is too short (10 bytes, a HART answer has at least 18)"},
        {on128([](sim::Misbehaviour& m) { m.responseCode = 64; }),
         "the controller answered the I/O card read (command 128) with response code 64"},
    };
    for (const Case& c : cases) {
        sim.ClearMisbehaviours();
        sim.AddMisbehaviour(c.how);
        ASSERT_TRUE(Open());
        EXPECT_FALSE(cards.ReadIoCardConfig(link)) << c.problem;
        EXPECT_EQ(cards.LastProblem(), c.problem);
        EXPECT_EQ(link.LastFailure(), c.problem);
        link.Disconnect();
    }
}

// The card read is sent once more after its answer was delayed past the limit of polls, and polled
// again: the account tells the polls of both sends, the sends and the time they took (measured, so
// not read here), not the limit of one.
TEST_F(LinkFailureText, AnAnswerDelayedForEverIsToldWithThePollsOfBothSends) {
    sim::Misbehaviour delayed;
    delayed.match.command = 128;
    delayed.delayedForever = true;
    sim.AddMisbehaviour(delayed);
    ASSERT_TRUE(Open());
    sim.ClearLogs();
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    const std::string failure = link.LastFailure();
    EXPECT_TRUE(
        failure.starts_with("the controller still delayed its answer to the I/O card read (command 128) after "
                            "240 polls 1 ms apart, on two sends over "))
        << failure;
    EXPECT_TRUE(failure.ends_with(" s (response code 34, delayed response)")) << failure;
    EXPECT_EQ(cards.LastProblem(), failure);
    // Each send and each poll asks the card read.
    const std::vector<BYTE> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), BYTE{128}), 2 * (1 + 120));
}

// The count says 2 cards; one whole entry and 3 bytes of the next came: the whole one is read and
// the list named cut off.
TEST_F(LinkFailureText, ACutOffCardListIsReadAsFarAsItGoesAndNamed) {
    sim::Misbehaviour cut;
    cut.match.command = 128;
    // Header 8, frame up to the count 11 (long frame: delimiter, 5 address bytes, command, byte
    // count, response code, status, count), one entry of 7, 3 bytes of the next.
    cut.truncateTo = 8 + 11 + 7 + 3;
    sim.AddMisbehaviour(cut);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(cards.Config().m_IO.size(), 1u);
    EXPECT_EQ(cards.LastProblem(),
              "the controller's I/O card list is cut off: it counts 3 card(s), but its answer carries 1 whole (10 bytes "
              "of 7 per card)");
    sim.ClearMisbehaviours();
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(cards.LastProblem(), "");
}

// A command the controller never answers goes out on the session, once more on a new one, and is
// sent once more after that (on a third): its account tells it once, with its three sends and the
// time-out each waited, not the same clause again.
TEST_F(LinkFailureText, ACommandLeftUnansweredOnSessionAfterSessionIsToldOnce) {
    sim::Misbehaviour unanswered;
    unanswered.match.command = 128;
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    ASSERT_TRUE(Open(500));
    sim.ClearLogs();
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(link.LastFailure(),
              "the I/O card read (command 128) went unanswered 3 times, on three sessions in turn, each for the "
              "time-out of 0.5 s");
    const std::vector<BYTE> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), BYTE{128}), 3);
}

// A controller that leaves the command unanswered, and each session's close too: the link waits
// for both on each of the three sessions, and the account's waits add up to all of it. A close the
// controller ends at once, closing the connection without its answer, cost no wait, and is not told.
TEST_F(LinkFailureText, ACloseLeftUnansweredAfterEachSendIsToldWithItsWait) {
    struct Row {
        const char* name;
        unsigned closeAfter;  // messages after which the controller closes the connection; 0: never
        std::string failure;
    } rows[] = {
        {"close left unanswered", 0,
         "the I/O card read (command 128) went unanswered 3 times, on three sessions in turn, each for the time-out "
         "of 0.5 s, each time followed by 0.5 s for the session's close, which went unanswered too"},
        // The session request, the identity read, the card read, then the close.
        {"close ended at once", 4,
         "the I/O card read (command 128) went unanswered 3 times, on three sessions in turn, each for the time-out "
         "of 0.5 s"},
    };
    for (const Row& row : rows) {
        sim.ClearMisbehaviours();
        sim::Misbehaviour unanswered;
        unanswered.match.command = 128;
        unanswered.noAnswer = true;
        sim.AddMisbehaviour(unanswered);
        sim::Misbehaviour close;
        close.match.messageId = 1;  // Session Close
        close.noAnswer = true;
        sim.AddMisbehaviour(close);
        sim.SetCloseAfter(row.closeAfter);
        ASSERT_TRUE(Open(500)) << row.name;
        EXPECT_FALSE(cards.ReadIoCardConfig(link)) << row.name;
        EXPECT_EQ(link.LastFailure(), row.failure) << row.name;
        link.Disconnect();
    }
}

// What the session start learnt: the step it stopped at.
TEST_F(LinkFailureText, TheSessionStartNamesTheStepItStoppedAt) {
    sim::Misbehaviour stalled;
    stalled.match.command = 0;
    stalled.noAnswer = true;
    sim.AddMisbehaviour(stalled);
    // The session start's time-out is what the test is about.
    SHartLinkTiming timing = FastTiming();
    timing.sessionStartWaitMs = 0;
    link.SetTiming(timing);
    EXPECT_FALSE(Open(1000));
    EXPECT_EQ(link.LastFailure(), "the session opened, but the gateway identity read (command 0) went unanswered");
    sim.ClearMisbehaviours();
    link.SetTiming(FastTiming());
    ASSERT_TRUE(Open());
    EXPECT_EQ(link.LastFailure(), "");
}

// A peer that hangs up instead of answering is named for what it did, whichever request of the
// session start it hung up on: a reset comes at once and is no time-out (the time-out, far above
// any load, is never reached).
TEST_F(LinkFailureText, APeerHangingUpOnTheSessionStartIsNamedForHowItDid) {
    using How = HangingUpPeer::How;
    using When = HangingUpPeer::When;
    struct Case {
        How how;
        When when;
        const char* failure;
    };
    for (const Case& c : {
             Case{How::Close, When::SessionRequest, "the peer closed the connection instead of answering the session request"},
             Case{How::Reset, When::SessionRequest, "the peer reset the connection instead of answering the session request"},
             Case{How::Close, When::IdentityRead,
                  "the session opened, but the peer closed the connection instead of answering the gateway identity "
                  "read (command 0)"},
             Case{How::Reset, When::IdentityRead,
                  "the session opened, but the peer reset the connection instead of answering the gateway identity "
                  "read (command 0)"},
         }) {
        HangingUpPeer peer(c.how, c.when);
        EXPECT_FALSE(link.Connect(kLoopback, peer.port(), 60000, &owner));
        EXPECT_EQ(link.LastFailure(), c.failure);
    }
}

// An answer to the gateway identity read that cannot be followed is named in one sentence, led
// by what the session start had done: cut off in its header or its body (the controller closes
// the connection after it), or announcing a byte count no message has.
TEST_F(LinkFailureText, AnIdentityReadAnswerThatCannotBeFollowedIsNamedInOneSentence) {
    struct Case {
        std::function<void(sim::Misbehaviour&)> spoil;  // the answer to the identity read
        unsigned closeAfter;                             // answers before the controller hangs up
        std::string failure;
    };
    const std::string answer = "the session opened, but the answer to the gateway identity read (command 0) ";
    const Case cases[] = {
        {[](sim::Misbehaviour& m) { m.truncateTo = 5; }, 2, answer + "broke off after 5 of its 8 header bytes"},
        {[](sim::Misbehaviour& m) { m.byteCount = 40; }, 2, answer + "broke off after 27 of its 40 bytes"},
        {[](sim::Misbehaviour& m) { m.byteCount = 2000; }, 0,
         answer + "has an impossible byte count (2000, a HART-IP message holds 8 to 1024 bytes; its first bytes: 01 01 "
                  "03 00 00 03 07 D0)"},
    };
    for (const Case& c : cases) {
        sim.ClearMisbehaviours();
        sim::Misbehaviour m;
        m.match.command = 0;
        c.spoil(m);
        sim.AddMisbehaviour(m);
        sim.SetCloseAfter(c.closeAfter);
        EXPECT_FALSE(Open(60000)) << c.failure;
        EXPECT_EQ(link.LastFailure(), c.failure);
    }
}

// A request whose first failure closed the session names that failure first, with what followed
// it: a new session that could not be started (the link is lost, which its caller hears of on its
// own), or the command refused on the new session (also when sent once more).
// A time-out for the rows where one request goes unanswered and the others must be answered: the
// unanswered one costs it, so it is not the hang guard's; an answer on the loopback takes far less
// even on a loaded machine.
constexpr DWORD kAnsweredWithinMs = 5000;

TEST_F(LinkFailureText, ARequestNamesItsFirstFailureWithWhatFollowed) {
    struct Case {
        sim::Misbehaviour after;  // what the controller does once the relay reset the connection
        std::string followed;
        bool lost;  // the new session's start goes unanswered: its time-out ends it
    };
    sim::Misbehaviour unansweredSession;
    unansweredSession.match.messageId = 0;
    unansweredSession.noAnswer = true;
    sim::Misbehaviour refusedCardRead;
    refusedCardRead.match.command = 128;
    refusedCardRead.responseCode = 64;
    const std::string reset = "the peer reset the connection instead of answering the I/O card read (command 128); then ";
    for (const Case& c : {Case{unansweredSession, reset + "connected, but the session request went unanswered", true},
                          Case{refusedCardRead,
                               reset + "the controller answered the I/O card read (command 128) with response code 64",
                               false}}) {
        sim.ClearMisbehaviours();
        ResettingRelay relay(sim.Port(), 128, [&] { sim.AddMisbehaviour(c.after); });
        // The unanswered session request costs the time-out once; the first start is answered. The
        // time-out is far above what an answer takes on a loaded machine, so that only the request
        // left unanswered reaches it.
        ASSERT_TRUE(link.Connect(kLoopback, relay.port(), kAnsweredWithinMs, &owner));
        SHartLinkTiming timing = FastTiming();
        if (c.lost) timing.sessionStartWaitMs = 0;
        link.SetTiming(timing);
        EXPECT_FALSE(cards.ReadIoCardConfig(link)) << c.followed;
        EXPECT_EQ(cards.LastProblem(), c.followed);
        EXPECT_EQ(link.LastFailure(), c.followed);
        EXPECT_EQ(COrvelHartServer::FailureOfLastRequest(), c.lost ? "" : c.followed);
        EXPECT_EQ(link.IsConnectionLost(), c.lost);
        link.Disconnect();
    }
}

// The controller refuses the card read, leaves the read sent once more unanswered and refuses it
// again on the new session: the account ends with the refusal that ended the request, not with
// the time-out before it.
TEST_F(LinkFailureText, AFailureThatComesBackAfterAnotherIsToldAgain) {
    sim::Misbehaviour refused;
    refused.match.command = 128;
    refused.responseCode = 64;
    refused.times = 1;
    sim::Misbehaviour unanswered;
    unanswered.match.command = 128;
    unanswered.noAnswer = true;
    unanswered.times = 1;
    // The refusals come within the time-out however loaded the machine; the read left unanswered
    // costs it once.
    ASSERT_TRUE(Open(kAnsweredWithinMs));
    for (const sim::Misbehaviour& m : {refused, unanswered, refused}) sim.AddMisbehaviour(m);
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    const std::string refusal = "the controller answered the I/O card read (command 128) with response code 64";
    EXPECT_EQ(link.LastFailure(),
              refusal + "; then the I/O card read (command 128) went unanswered; then " + refusal);
}

}  // namespace
}  // namespace xt::test
