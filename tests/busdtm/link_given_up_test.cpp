// Requests given up and session starts refused: the link's wait ends at once when its request is
// given up or its start refused, a request given up is not sent again, and neither counts as a
// lost controller. The controller never answers what the link waits for, and the link's time-out
// is far beyond the test's run, so only the give-up can end the waits the tests are about.
#include "link_fixture.h"

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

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
    // The request made on a thread of its own (a scope's marks are its thread's), given up by
    // setting `gone` once the controller holds heldNth messages (0: not so): whether it was
    // answered, and whether it ended as its caller's; none when it did not end within the bound
    // (the connections are dropped then, so that it ends before the test does).
    std::optional<std::pair<bool, bool>> Requested(const std::function<bool()>& request, HANDLE gone,
                                                   std::size_t heldNth) {
        auto done = std::async(std::launch::async, [&] {
            const bool answered = request();
            return std::pair{answered, COrvelHartServer::LastRequestEndedByCaller()};
        });
        if (heldNth != 0 && Received(heldNth)) SetEvent(gone);
        if (done.wait_for(std::chrono::milliseconds(kWaitBoundMs)) == std::future_status::ready) return done.get();
        sim.DropConnections();
        done.wait();
        return std::nullopt;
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
        const auto outcome = Requested(
            [&] {
                const CHartRequestWanted wanted(nullptr, gone, [&] { return std::string(c.why); });
                return Command48();
            },
            gone, c.before ? 0 : 1);
        CloseHandle(gone);
        ASSERT_TRUE(outcome) << "the wait for the answer ran on";
        const auto [answered, unworded] = *outcome;
        EXPECT_FALSE(answered);
        EXPECT_EQ(unworded, c.unworded);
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

// A request its caller gives up at its second send (not sent, or its answer awaited) is told with
// what it met where its first send met the road (a cut-off answer, a delayed one), its account
// naming that send; where the first was only refused with a response code (the gateway's answer
// for a polling address without a device, say), the controller answered as it answers, and the
// request ends as its caller's, told by nobody, whatever its account says. The scope gives the
// request up at its nth look (the link looks at it once before each send, once before its second
// send and twice around each pause), or once the controller holds the nth command.
TEST_F(LinkGivenUp, ARequestGivenUpAtItsSecondSendIsToldOnlyWhereItsFirstMetTheRoad) {
    ASSERT_TRUE(Open(kWaitBoundMs));
    const auto refused = [](std::uint8_t code, int times) {
        sim::Misbehaviour m;
        m.match.command = 77;
        m.match.subCommand = 48;
        m.responseCode = code;
        m.times = times;
        return m;
    };
    sim::Misbehaviour cutOff;
    cutOff.match.command = 77;
    cutOff.match.subCommand = 48;
    cutOff.truncateTo = 17;
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.match.subCommand = 48;
    delayed.delayedForever = true;
    sim::Misbehaviour delayedOnce = delayed;
    delayedOnce.delayedForever = false;
    delayedOnce.delayedPolls = 0;
    delayedOnce.times = 1;
    struct Case {
        const char* name;
        std::vector<sim::Misbehaviour> misbehaviours;
        int looks;            // the look that finds it given up; 0: none
        std::size_t heldNth;  // given up once the controller holds this message of the request; 0: not so
        std::string failure;  // how the account starts
        bool toldByNobody;
        bool absentDevice = false;  // to a device the controller does not have (absent-device code)
    };
    const std::string command = "the command to a field device (command 48, carried in the gateway's command 77)";
    const Case cases[] = {
        {"refused, then not sent", {refused(64, -1)}, 3, 0,
         "the controller answered " + command + " with response code 64; then " + command +
             " was not sent: the request was given up",
         true},
        {"no device, then its answer awaited", {refused(22, 1), Unanswered(77, 48)}, 0, 2,
         "the controller answered " + command + " with response code 22; then " + command + " went unanswered for ",
         true},
        {"cut off, then not sent", {cutOff}, 3, 0,
         "the answer to " + command + " is too short (17 bytes, a HART answer has at least 18); then " + command +
             " was not sent: the request was given up",
         false},
        {"delayed, then a poll not sent", {delayed}, 4, 0, "the controller still delayed its answer to " + command,
         false},
        {"delayed, then no device, then its answer awaited", {delayedOnce, Unanswered(77, 48)}, 0, 3,
         "the controller answered " + command + " with response code 22", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearMisbehaviours();
        for (const sim::Misbehaviour& m : c.misbehaviours) sim.AddMisbehaviour(m);
        sim.ClearLogs();
        HANDLE gone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        const auto outcome = Requested(
            [&] {
                int looks = 0;
                const CHartRequestWanted wanted([&] { return c.looks == 0 || ++looks < c.looks; }, gone);
                BYTE answer[256] = {};
                BYTE length = 255;
                return link.SendLongFrame(1, 0, 48, 0x26, 0x05, c.absentDevice ? 0x0B : 0x0A, 0x1B, 0x2C, 5, 0, nullptr,
                                          &length, answer);
            },
            gone, c.heldNth);
        CloseHandle(gone);
        ASSERT_TRUE(outcome) << "the wait for the answer ran on";
        const auto [answered, toldByNobody] = *outcome;
        EXPECT_FALSE(answered);
        EXPECT_TRUE(link.LastFailure().starts_with(c.failure)) << link.LastFailure();
        EXPECT_EQ(toldByNobody, c.toldByNobody);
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
