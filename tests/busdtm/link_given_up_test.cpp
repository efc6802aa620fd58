// Requests given up and session starts refused: the link's wait ends at once when its request is
// given up or its start refused, a request given up is not sent again, and neither counts as a
// lost controller. The controller never answers what the link waits for, and the link's time-out
// is far beyond the test's run, so only the give-up can end the waits the tests are about.
#include "link_fixture.h"

#include <future>
#include <optional>
#include <string>

#include "wait_bound.h"

namespace xt::test {
namespace {

class LinkGivenUp : public LinkFixture {
protected:
    static sim::Misbehaviour Unanswered(std::optional<std::uint8_t> command, std::optional<std::uint8_t> sub = {}) {
        sim::Misbehaviour m;
        m.match.command = command;
        m.match.subCommand = sub;
        m.noAnswer = true;
        return m;
    }
    // Command 48 to the device on card 1 channel 0 through command 77: whether it was answered.
    bool Command48() {
        BYTE answer[256] = {};
        BYTE length = 255;
        return link.SendLongFrame(1, 0, 48, 0x26, 0x05, 0x0A, 0x1B, 0x2C, 5, 0, nullptr, &length, answer);
    }
    // How many command 77 messages carrying command 48 the controller received.
    std::size_t Commands48Received() const {
        std::size_t n = 0;
        for (const auto& m : sim.Received()) {
            const auto f = m.frame();
            if (m.messageId == 3 && f.size() > 17 && f[6] == 77 && f[17] == 48) ++n;
        }
        return n;
    }
    // Waits until the controller holds the message that many messages after `before`.
    bool Received(std::size_t count) const {
        return sim.WaitForReceived(count, std::chrono::milliseconds(kWaitBoundMs));
    }
};

// Given up while the controller holds the command, the wait for the answer ends at once (with the
// scope's words for why, where it has them); given up before, the command does not go out. Either
// way it is not sent again, the session goes on, and the next command passes on it. One given up
// for no reason its scope words met nothing a caller would tell.
TEST_F(LinkGivenUp, AGivenUpRequestEndsItsWaitAndTheSessionGoesOn) {
    ASSERT_TRUE(Open(kWaitBoundMs));
    struct Case {
        const char* name;
        bool before;       // given up before it was asked
        const char* why;   // the scope's words; empty: none
        std::size_t sent;  // commands 48 the controller received
        std::string failure;
        bool unworded = false;  // ended by its caller, for no worded reason
    };
    const Case cases[] = {
        {"while its answer was awaited", false, "", 1, " went unanswered for ", true},
        {"with the scope's words", false, "its caller stopped waiting", 1, " went unanswered for "},
        {"before it went out", true, "", 0,
         "the command to a field device (command 48, carried in the gateway's command 77) was not sent: the request "
         "was given up",
         true},
        {"before it went out, with the scope's words", true, "its caller stopped waiting", 0,
         "the command to a field device (command 48, carried in the gateway's command 77) was not sent: its caller "
         "stopped waiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearMisbehaviours();
        sim.AddMisbehaviour(Unanswered(77, 48));
        sim.ClearLogs();
        const unsigned givenUpBefore = link.GivenUpRequests();
        HANDLE gone = CreateEvent(nullptr, TRUE, c.before, nullptr);
        // The mark is the requesting thread's own.
        auto request = std::async(std::launch::async, [&] {
            const CHartRequestWanted wanted(nullptr, gone, [&] { return std::string(c.why); });
            const bool answered = Command48();
            return std::pair{answered, COrvelHartServer::LastRequestEndedByCaller()};
        });
        if (!c.before) {
            ASSERT_TRUE(Received(1));
            SetEvent(gone);
        }
        const bool ended = request.wait_for(std::chrono::milliseconds(kWaitBoundMs)) == std::future_status::ready;
        if (!ended) sim.DropConnections();  // the request ends before the test does
        ASSERT_TRUE(ended) << "the wait for the answer ran on";
        const auto [answered, unworded] = request.get();
        EXPECT_FALSE(answered);
        EXPECT_EQ(unworded, c.unworded);
        CloseHandle(gone);
        EXPECT_EQ(Commands48Received(), c.sent);
        EXPECT_EQ(link.GivenUpRequests(), givenUpBefore + 1);
        const std::string failure = link.LastFailure();
        if (c.before) {
            EXPECT_EQ(failure, c.failure);
        } else {
            EXPECT_TRUE(failure.starts_with(
                "the command to a field device (command 48, carried in the gateway's command 77)" + c.failure))
                << failure;
            EXPECT_TRUE(failure.ends_with(std::string(", when ") + (*c.why ? c.why : "the request was given up")))
                << failure;
        }
        EXPECT_TRUE(link.IsSessionOpen());
    }
    sim.ClearMisbehaviours();
    EXPECT_TRUE(Command48());
    EXPECT_EQ(sim.ConnectionsAccepted(), 1u);
    EXPECT_EQ(owner.lost, 0);
}

// A request given up only once a send of it met the controller (its first send refused, then its
// second not sent; its answer delayed, then a poll not sent) is told with what it met: its
// account names that send. The scope gives the request up at its nth look, where the link looks
// at it once before each send, once before its second send and twice around each pause.
TEST_F(LinkGivenUp, ARequestGivenUpAfterASendMetTheControllerIsToldWithThatSend) {
    ASSERT_TRUE(Open(kWaitBoundMs));
    struct Case {
        const char* name;
        sim::Misbehaviour misbehaviour;
        int looks;  // the look that finds it given up
        std::string failure;
    };
    sim::Misbehaviour refused;
    refused.match.command = 77;
    refused.match.subCommand = 48;
    refused.responseCode = 64;
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.match.subCommand = 48;
    delayed.delayedForever = true;
    const std::string command = "the command to a field device (command 48, carried in the gateway's command 77)";
    const Case cases[] = {
        {"refused, then not sent", refused, 3,
         "the controller answered " + command + " with response code 64; then " + command +
             " was not sent: the request was given up"},
        {"delayed, then a poll not sent", delayed, 4, "the controller still delayed its answer to " + command},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearMisbehaviours();
        sim.AddMisbehaviour(c.misbehaviour);
        int looks = 0;
        const CHartRequestWanted wanted([&] { return ++looks < c.looks; });
        EXPECT_FALSE(Command48());
        EXPECT_GE(looks, c.looks);
        EXPECT_TRUE(link.LastFailure().starts_with(c.failure)) << link.LastFailure();
        EXPECT_FALSE(COrvelHartServer::LastRequestEndedByCaller());
    }
    sim.ClearMisbehaviours();
}

// A request given up while its answer timed out (its scope has no event to end the wait) is not
// sent again once the link has opened a new session; nor is it repeated.
TEST_F(LinkGivenUp, ARequestGivenUpMeanwhileIsNotSentAgainAfterAReconnect) {
    ASSERT_TRUE(Open(200));  // the time-out's length is no part of the verdict
    sim.AddMisbehaviour(Unanswered(77, 48));
    sim.ClearLogs();
    {
        const CHartRequestWanted wanted([&] { return Commands48Received() == 0; });
        EXPECT_FALSE(Command48());
    }
    EXPECT_EQ(Commands48Received(), 1u);
    EXPECT_EQ(link.LastFailure(),
              "the command to a field device (command 48, carried in the gateway's command 77) went unanswered; then "
              "the command to a field device (command 48, carried in the gateway's command 77) was not sent: the "
              "request was given up");
    // Its first send met the road: the account is told, though the last was not sent.
    EXPECT_FALSE(COrvelHartServer::LastRequestEndedByCaller());
    EXPECT_EQ(owner.lost, 0);
    EXPECT_FALSE(link.IsConnectionLost());
}

// A session start refused while it waits for the session request's answer ends at once, and so
// does the next while starts are refused, without a connect; a request whose reconnect is refused
// fails without the link counting as lost. Allowed again, a start opens the session.
TEST_F(LinkGivenUp, RefusedSessionStartsEndAtOnceAndLoseNothing) {
    sim::Misbehaviour sessionRequest = Unanswered(std::nullopt);
    sessionRequest.match.messageId = 0;
    sessionRequest.times = 1;
    sim.AddMisbehaviour(sessionRequest);
    auto start = std::async(std::launch::async, [&] { return Open(kWaitBoundMs); });
    ASSERT_TRUE(Received(1));
    link.RefuseSessionStarts();
    const bool ended = start.wait_for(std::chrono::milliseconds(kWaitBoundMs)) == std::future_status::ready;
    if (!ended) sim.DropConnections();
    ASSERT_TRUE(ended) << "the start still waits for the session request's answer";
    EXPECT_FALSE(start.get());
    const std::string refused = "the session start was given up: the communication DTM is being taken offline";
    EXPECT_EQ(link.LastFailure(), refused);
    const unsigned attempts = link.ConnectAttempts();
    EXPECT_FALSE(Open(kWaitBoundMs));
    EXPECT_EQ(link.ConnectAttempts(), attempts);

    link.AllowSessionStarts();
    ASSERT_TRUE(Open(kWaitBoundMs));
    link.RefuseSessionStarts();
    sim.DropConnections();
    EXPECT_FALSE(Command48());
    EXPECT_TRUE(link.LastFailure().ends_with(refused)) << link.LastFailure();
    EXPECT_EQ(owner.lost, 0);
    EXPECT_FALSE(link.IsConnectionLost());
}

}  // namespace
}  // namespace xt::test
