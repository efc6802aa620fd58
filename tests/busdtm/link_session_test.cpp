// Sessions of the link: start, sequence numbers, keep-alives, reconnects and a lost controller.
#include "link_fixture.h"

#include <future>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hartcommands.h"
#include "hartipmessage.h"
#include "platform/clock.h"
#include "wait_bound.h"

namespace xt::test {
namespace {

using LinkSession = LinkFixture;

std::vector<WORD> SequenceNumbers(const std::vector<sim::ReceivedMessage>& messages) {
    std::vector<WORD> numbers;
    for (auto& m : messages) numbers.push_back(m.sequenceNumber);
    return numbers;
}

TEST_F(LinkSession, StartsWithInitiateThenTheGatewayIdentity) {
    ASSERT_TRUE(Open());
    const auto received = sim.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, (sim::Bytes{1, 0, 0, 0, 0, 1, 0, 13, 1, 0x00, 0x02, 0xBF, 0x20}));
    EXPECT_EQ(received[1].message, (sim::Bytes{1, 0, 3, 0, 0, 3, 0, 13, 0x02, 0x80, 0x00, 0x00, 0x82}));
    BYTE address[5];
    link.GetLongAddress(address);
    EXPECT_EQ(std::vector<BYTE>(address, address + 5), (std::vector<BYTE>{0x26, 0x3A, 0x01, 0x02, 0x03}));
    EXPECT_TRUE(link.IsInitialized());
    EXPECT_TRUE(link.IsSessionOpen());
    EXPECT_EQ(link.KeepAliveThreads(), 1);
    EXPECT_EQ(link.ConnectAttempts(), 1u);
}

TEST_F(LinkSession, SequenceNumbersRunOddAndStartAgainWithEachSession) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    ASSERT_TRUE(CControllerIoCards::WriteMasterMode(link, true));
    ASSERT_TRUE(link.Disconnect());
    ASSERT_TRUE(Open());
    EXPECT_EQ(SequenceNumbers(sim.Received()), (std::vector<WORD>{1, 3, 5, 7, 9, 1, 3}));
    EXPECT_EQ(sim.Received()[4].messageId, 1);  // Session Close takes its number like any message
}

TEST_F(LinkSession, KeepAliveIntervalFollowsGrantedTimersAndIsNeverRaised) {
    struct Step {
        std::uint32_t granted;
        DWORD interval;
    };
    for (const Step& s : {Step{200000, 170000}, Step{60000, 50000}, Step{200000, 50000}, Step{8000, 4000}, Step{60000, 4000}}) {
        sim.SetInactivityTimer(s.granted);
        ASSERT_TRUE(Open());
        EXPECT_EQ(link.KeepAliveIntervalMs(), s.interval) << s.granted;
        ASSERT_TRUE(link.Disconnect());
    }
}

TEST_F(LinkSession, KeepAliveGoesOutOnceTheSessionWasIdleForTheInterval) {
    xt::TestClock clock;
    sim.SetInactivityTimer(60000);
    ASSERT_TRUE(Open());
    sim.ClearLogs();
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));  // the keep-alive thread waits for its tick
    clock.Advance(49000);
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    clock.Advance(1000);
    ASSERT_TRUE(sim.WaitForReceived(1, kBound));
    const auto received = sim.Received();
    EXPECT_EQ(received[0].messageId, 2);
    EXPECT_EQ(received[0].sequenceNumber, 5);
    // Traffic restarts the idle time: the next keep-alive needs another full interval.
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    clock.Advance(50000);
    ASSERT_TRUE(sim.WaitForReceived(2, kBound));
    EXPECT_EQ(sim.Received()[1].sequenceNumber, 7);
    ASSERT_TRUE(link.Disconnect());
    EXPECT_EQ(link.KeepAliveThreads(), 0);
}

// An idle session's keep-alive thread sleeps until the keep-alive is due: the clock moving
// before then does not wake it to look, and it wakes once when the moment comes.
TEST_F(LinkSession, IdleKeepAliveThreadSleepsUntilTheKeepAliveIsDue) {
    xt::TestClock clock;
    sim.SetInactivityTimer(60000);
    ASSERT_TRUE(Open());
    sim.ClearLogs();
    const unsigned wakeUps = link.KeepAliveWakeUps();
    for (int step = 0; step < 20; ++step) {
        ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
        clock.Advance(1000);
    }
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    EXPECT_EQ(link.KeepAliveWakeUps(), wakeUps);
    EXPECT_TRUE(sim.Received().empty());
    clock.Advance(30000);
    ASSERT_TRUE(sim.WaitForReceived(1, kBound));
    EXPECT_EQ(sim.Received()[0].messageId, 2);
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    EXPECT_EQ(link.KeepAliveWakeUps(), wakeUps + 1);
    ASSERT_TRUE(link.Disconnect());
}

// An answer that has arrived whole is taken in one read.
TEST_F(LinkSession, AnAnswerIsReadInOneRead) {
    ASSERT_TRUE(Open());
    constexpr std::size_t kExchanges = 20;
    const std::size_t before = xt::net::ThisThreadsDataReads();
    for (std::size_t i = 0; i < kExchanges; ++i) {
        BYTE answer[256];
        BYTE length = 255;
        ASSERT_TRUE(link.SendShortCommand0(1, 0, 0, 5, &length, answer));
    }
    // Now and then an answer may come in two pieces; most come whole.
    EXPECT_LT(xt::net::ThisThreadsDataReads() - before, kExchanges + kExchanges / 2);
}

// A Keep Alive answer whose byte count cannot be a message leaves a stream that cannot be
// followed: the session closes (Session Close goes out) and the next request opens a new one.
TEST_F(LinkSession, KeepAliveAnswerWithAnImpossibleByteCountClosesTheSession) {
    for (const std::uint16_t count : {std::uint16_t{4}, std::uint16_t{2000}}) {
        xt::TestClock clock;
        sim.SetInactivityTimer(60000);
        ASSERT_TRUE(Open());
        sim::Misbehaviour m;
        m.match.messageId = 2;
        m.byteCount = count;
        m.times = 1;
        sim.AddMisbehaviour(m);
        sim.ClearLogs();
        ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
        clock.Advance(50000);
        ASSERT_TRUE(sim.WaitForReceived(2, kBound)) << count;
        EXPECT_EQ(sim.Received()[0].messageId, 2);
        EXPECT_EQ(sim.Received()[1].messageId, 1);
        const unsigned connections = sim.ConnectionsAccepted();
        BYTE answer[256];
        BYTE length = 255;
        ASSERT_TRUE(link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer)) << count;
        EXPECT_EQ(sim.ConnectionsAccepted(), connections + 1) << count;
        EXPECT_EQ(link.KeepAliveThreads(), 1);
        ASSERT_TRUE(link.Disconnect());
        sim.ClearMisbehaviours();
    }
}

// An unanswered request is told as such, after the time-out, whatever inactivity time the
// controller granted; only a controller that closes the session idle for that time while the
// request waits is named with it. Either way the session is over.
TEST_F(LinkSession, AnUnansweredRequestNamesTheGrantedTimeOnlyWhereTheControllerClosedTheSession) {
    sim::Misbehaviour heldBack;
    heldBack.match.command = HART_CMD_READ_IO_CARD_CONFIG;
    heldBack.noAnswer = true;
    sim.AddMisbehaviour(heldBack);
    const std::string cardRead = "the I/O card read (command 128)";
    struct Row {
        bool closesIdle;
        DWORD timeoutMs;  // the controller that closes nothing leaves the request to it
    };
    // The controller grants 2 s; the time-out of 3 s is longer than that and its keep-alive interval.
    for (const Row& row : {Row{false, 3000}, Row{true, 60000}}) {
        sim.SetInactivityTimer(2000);
        sim.SetCloseIdleSessions(row.closesIdle);
        ASSERT_TRUE(Open(row.timeoutMs)) << row.closesIdle;
        sim.ClearLogs();
        SHartServerRequest request;
        BYTE address[5];
        link.GetLongAddress(address);
        request.m_wDataLen =
            xt::busdtm::BuildGatewayCommand(request.m_abyData, address, HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr);
        EXPECT_EQ(link.PerformRequest(&request), -4) << row.closesIdle;
        const std::string failure = link.LastFailure();
        if (row.closesIdle) {
            // The close comes once the controller heard nothing for 2 s since the request, which
            // the link sent before it reached the controller: the link has seen as much silence.
            const std::string closed =
                " the connection instead of answering " + cardRead + ", once the session had been silent for ";
            const std::string granted = ", past the 2.0 s of inactivity the controller granted";
            EXPECT_TRUE(
                (failure.starts_with("the peer closed" + closed) || failure.starts_with("the peer reset" + closed)) &&
                failure.ends_with(granted))
                << failure;
        } else {
            EXPECT_EQ(failure, cardRead + " went unanswered");
            EXPECT_EQ(Commands(), std::vector<BYTE>{HART_CMD_READ_IO_CARD_CONFIG});
            ASSERT_FALSE(sim.Received().empty());
            EXPECT_EQ(sim.Received().back().messageId, 1);  // Session Close: the link ends the session itself
        }
        EXPECT_FALSE(link.IsSessionOpen()) << row.closesIdle;
    }
}

// An answer that comes within the time-out is taken, whatever inactivity time the controller
// granted (none: 0, it keeps an idle session open; a tiny one; one shorter than the answer took):
// the request went out once, and its session served it. The session is kept alive at most every
// half second.
TEST_F(LinkSession, AnAnswerWithinTheTimeOutIsTakenWhateverTheGrantedInactivityTime) {
    struct Row {
        std::uint32_t granted;
        DWORD interval;
        unsigned answerAfterMs;
    };
    // In this order: the keep-alive interval only ever decreases. The slow answers come after 2.8 s:
    // past the keep-alive interval of the time granted, and past two seconds.
    for (const Row& row :
         {Row{0, 170000, 100}, Row{5000, 2500, 2800}, Row{1000, 500, 2800}, Row{1, 500, 100}, Row{10, 500, 100}}) {
        sim::Misbehaviour slow;
        slow.match.command = HART_CMD_READ_IO_CARD_CONFIG;
        slow.slowMs = row.answerAfterMs;
        slow.times = 1;
        sim.AddMisbehaviour(slow);
        sim.SetInactivityTimer(row.granted);
        ASSERT_TRUE(Open(60000)) << row.granted;
        sim.ClearLogs();
        const unsigned connections = sim.ConnectionsAccepted();
        EXPECT_EQ(link.KeepAliveIntervalMs(), row.interval) << row.granted;
        EXPECT_TRUE(cards.ReadIoCardConfig(link)) << row.granted << ": " << link.LastFailure();
        EXPECT_EQ(Commands(), std::vector<BYTE>{HART_CMD_READ_IO_CARD_CONFIG}) << row.granted;  // sent once
        EXPECT_EQ(sim.ConnectionsAccepted(), connections) << row.granted;  // the session served it
        ASSERT_TRUE(link.Disconnect());
    }
}

// A session the controller closed (or reset) is named with the inactivity time it granted where it
// had heard nothing of the session for that long, before the request or while the request waited
// for its answer, or where that time is too short for the link to keep (the controller counts from
// its answer to the arrival of the next message, longer than the link sees). A close sooner than
// an ordinary time, or in a session granted no time, is not its doing.
TEST_F(LinkSession, ASessionClosedAfterTheGrantedInactivityTimeIsNamedWithIt) {
    xt::TestClock clock;
    sim::Misbehaviour unanswered;
    unanswered.match.command = HART_CMD_READ_IO_CARD_CONFIG;
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    const std::string cardRead = "the I/O card read (command 128)";
    enum class Closed { BeforeTheRequest, WhileItWaits };
    struct Row {
        Closed closed;
        std::uint32_t granted;
        ULONGLONG silentMs;  // before the request: less than the keep-alive interval, so none goes out
        std::string said;    // after the sentence that names the close, or nothing
    };
    // In this order: the keep-alive interval only ever decreases.
    for (const Row& row :
         {Row{Closed::BeforeTheRequest, 0, 300, ""}, Row{Closed::BeforeTheRequest, 2000, 300, ""},
          Row{Closed::WhileItWaits, 2000, 1500, ""},
          Row{Closed::WhileItWaits, 2000, 2000,
              ", once the session had been silent for 2.0 s, past the 2.0 s of inactivity the controller granted"},
          Row{Closed::BeforeTheRequest, 100, 300,
              ", once the session had been silent for 300 ms, past the 100 ms of inactivity the controller granted"},
          Row{Closed::BeforeTheRequest, 100, 50,
              ", in a session the controller granted only 100 ms of inactivity, too little to keep it open"}}) {
        sim.SetInactivityTimer(row.granted);
        ASSERT_TRUE(Open(60000));
        sim.ClearLogs();
        const auto request = [this] {
            SHartServerRequest r;
            BYTE address[5];
            link.GetLongAddress(address);
            r.m_wDataLen =
                xt::busdtm::BuildGatewayCommand(r.m_abyData, address, HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr);
            return link.PerformRequest(&r);
        };
        int r = 0;
        if (row.closed == Closed::BeforeTheRequest) {
            clock.Advance(row.silentMs);
            sim.DropConnections();
            r = request();
        } else {
            auto waiting = std::async(std::launch::async, request);
            ASSERT_TRUE(sim.WaitForReceived(1, kBound));
            clock.Advance(row.silentMs);
            sim.DropConnections();
            r = waiting.get();
        }
        EXPECT_TRUE(r == -3 || r == -4) << r;
        const std::string failure = link.LastFailure();
        const bool named = failure == "the peer closed the connection instead of answering " + cardRead + row.said ||
                           failure == "the peer reset the connection instead of answering " + cardRead + row.said ||
                           failure == cardRead + " could not be sent: the connection failed" + row.said;
        EXPECT_TRUE(named) << row.granted << " " << row.silentMs << ": " << failure;
        EXPECT_FALSE(link.IsSessionOpen());
    }
}

// The identity read follows the controller's answer at once: a session it closes instead of
// answering is named with the time it granted where that time is too short to keep.
TEST_F(LinkSession, ASessionClosedAtItsStartIsNamedWithATinyGrantedTime) {
    xt::TestClock clock;  // the link sees no time pass between the two
    // A request of an earlier session went out after a second of silence: that silence is not
    // the new session's.
    sim.SetInactivityTimer(60000);
    ASSERT_TRUE(Open(60000));
    clock.Advance(1000);
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    ASSERT_TRUE(link.Disconnect());
    sim.SetCloseAfter(1);  // the session request is answered, then the connection closed
    const std::string identity = "the session opened, but ";
    const std::string read = "the gateway identity read (command 0)";
    struct Row {
        std::uint32_t granted;
        std::string said;
    };
    for (const Row& row : {Row{60000, ""}, Row{800, ""},
                           Row{10,
                               ", in a session the controller granted only 10 ms of inactivity, too little to "
                               "keep it open"}}) {
        sim.SetInactivityTimer(row.granted);
        EXPECT_FALSE(Open(60000));
        const std::string failure = link.LastFailure();
        const bool named =
            failure == identity + "the peer closed the connection instead of answering " + read + row.said ||
            failure == identity + "the peer reset the connection instead of answering " + read + row.said ||
            failure == identity + read + " could not be sent: the connection failed" + row.said;
        EXPECT_TRUE(named) << row.granted << ": " << failure;
    }
}

TEST_F(LinkSession, RefusedConnectIsTriedTwiceOnFreshSockets) {
    sim.SetRefuseConnections(true);
    EXPECT_FALSE(Open());
    EXPECT_EQ(link.ConnectAttempts(), 2u);
    EXPECT_FALSE(link.IsSessionOpen());
    EXPECT_EQ(link.KeepAliveThreads(), 0);
    sim.SetRefuseConnections(false);
    EXPECT_TRUE(Open());
    EXPECT_EQ(link.ConnectAttempts(), 3u);
}

TEST_F(LinkSession, ControllerNotAcceptingInTimeIsTriedTwice) {
    // A listener with a full accept queue leaves connection requests unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), size), 0);
    // The connect's time-out is what the test is about.
    SHartLinkTiming timing = FastTiming();
    timing.sessionStartWaitMs = 0;
    link.SetTiming(timing);

    EXPECT_FALSE(link.Connect(kLoopback, ntohs(address.sin_port), 30, &owner));
    EXPECT_EQ(link.ConnectAttempts(), 2u);
    EXPECT_FALSE(link.IsSessionOpen());
    EXPECT_EQ(link.KeepAliveThreads(), 0);
    ::close(filler);
    ::close(listener);
}

TEST_F(LinkSession, DisconnectWithoutSessionDoesNothing) {
    EXPECT_TRUE(link.Disconnect());
    ASSERT_TRUE(Open());
    EXPECT_TRUE(link.Disconnect());
    EXPECT_FALSE(link.IsInitialized());
    EXPECT_EQ(link.KeepAliveThreads(), 0);
    EXPECT_EQ(sim.Received().back().messageId, 1);
}

// The answer to Session Close carries nothing, and the socket closes whatever comes: a controller
// that leaves it unanswered holds the close no longer than its own answer would take, though the
// link's time-out is beyond the test's bound on its wait, and the session is closed all the same.
TEST_F(LinkSession, AnUnansweredSessionCloseIsNotAwaitedForTheTimeout) {
    static_assert(xt::busdtm::kLongestTimeoutMs > kWaitBoundMs);
    ASSERT_TRUE(Open(xt::busdtm::kLongestTimeoutMs));
    sim::Misbehaviour unanswered;
    unanswered.match.messageId = 1;  // Session Close
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    sim.ClearLogs();
    auto closed = std::async(std::launch::async, [this] { return link.Disconnect(); });
    if (closed.wait_for(std::chrono::milliseconds(kWaitBoundMs)) != std::future_status::ready) {
        sim.DropConnections();  // ends the wait, so that the failed test does not wait out the time-out
        FAIL() << "the close waited for its answer past the test's bound";
    }
    EXPECT_FALSE(closed.get());  // the close went unanswered
    EXPECT_FALSE(link.IsSessionOpen());
    EXPECT_EQ(link.KeepAliveThreads(), 0);
    const auto received = sim.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].messageId, 1);
}

// A keep-alive the controller leaves unanswered holds the link for its answer, for the time-out;
// the close of the session (a release, a stopped run) ends that wait at once and closes as ever.
TEST_F(LinkSession, TheCloseEndsTheWaitForAnUnansweredKeepAlive) {
    xt::TestClock clock;
    // No inactivity close: the answer is awaited for the whole time-out, longer than the test's bound.
    sim.SetInactivityTimer(0);
    ASSERT_TRUE(Open(xt::busdtm::kLongestTimeoutMs));
    static_assert(xt::busdtm::kLongestTimeoutMs > kWaitBoundMs);
    ASSERT_EQ(link.KeepAliveIntervalMs(), xt::busdtm::kLongestTimeoutMs);
    sim::Misbehaviour unanswered;
    unanswered.match.messageId = 2;  // Keep Alive
    unanswered.noAnswer = true;
    sim.AddMisbehaviour(unanswered);
    sim.ClearLogs();
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    clock.Advance(xt::busdtm::kLongestTimeoutMs);
    ASSERT_TRUE(sim.WaitForReceived(1, kBound));
    auto closed = std::async(std::launch::async, [this] { return link.Disconnect(); });
    if (closed.wait_for(std::chrono::milliseconds(kWaitBoundMs)) != std::future_status::ready) {
        sim.DropConnections();  // ends the wait, so that the failed test does not wait out the time-out
        FAIL() << "the close waited for the keep-alive's answer past the test's bound";
    }
    EXPECT_TRUE(closed.get());  // the close itself is answered
    EXPECT_FALSE(link.IsSessionOpen());
    EXPECT_EQ(link.KeepAliveThreads(), 0);
    const auto received = sim.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].messageId, 2);
    EXPECT_EQ(received[1].messageId, 1);
}

TEST_F(LinkSession, OneKeepAliveThreadAfterManyReconnects) {
    ASSERT_TRUE(Open());
    for (int round = 0; round < 8; ++round) {
        sim.DropConnections();
        ASSERT_TRUE(cards.ReadIoCardConfig(link)) << round;
        EXPECT_EQ(link.KeepAliveThreads(), 1) << round;
    }
    EXPECT_EQ(sim.ConnectionsAccepted(), 9u);
    EXPECT_EQ(owner.lost, 0);
}

TEST_F(LinkSession, VanishedControllerClosesTheSessionAndTellsTheOwnerOncePerRequest) {
    // A refused connect fails at once: no step waits for the time-out, which a loaded machine
    // must not reach while the session opens.
    ASSERT_TRUE(Open(60000));
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    SHartServerRequest request;
    BYTE address[5];
    link.GetLongAddress(address);
    request.m_wDataLen = xt::busdtm::BuildGatewayCommand(request.m_abyData, address, HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr);
    const int r = link.PerformRequest(&request);
    EXPECT_TRUE(r == -3 || r == -4) << r;
    EXPECT_FALSE(link.IsSessionOpen());

    const unsigned attempts = link.ConnectAttempts();
    BYTE answer[256];
    for (int request = 1; request <= 2; ++request) {
        BYTE length = 255;
        EXPECT_FALSE(link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer));
        EXPECT_EQ(owner.lost, request);
        EXPECT_TRUE(link.IsConnectionLost());
        // One reconnect (two connect attempts) per request: a lost link is not tried again.
        EXPECT_EQ(link.ConnectAttempts(), attempts + 2u * static_cast<unsigned>(request));
    }
    sim.SetRefuseConnections(false);
    BYTE length = 255;
    EXPECT_TRUE(link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer));
    EXPECT_FALSE(link.IsConnectionLost());
    EXPECT_EQ(link.KeepAliveThreads(), 1);
}

// Requests waiting for the link while the one holding it finds the controller gone fail with it:
// one reconnect and one notice to the owner for all of them, not a connect time-out each.
TEST_F(LinkSession, RequestsWaitingWhenTheControllerVanishesFailWithTheOneThatFoundIt) {
    ASSERT_TRUE(Open(60000));  // the first request waits for the drop, however loaded the machine
    sim::Misbehaviour m;
    m.match.messageId = 3;
    m.noAnswer = true;
    sim.AddMisbehaviour(m);
    auto request = [this] {
        BYTE answer[256];
        BYTE length = 255;
        return link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer);
    };
    const std::size_t received = sim.Received().size();
    auto first = std::async(std::launch::async, request);
    ASSERT_TRUE(sim.WaitForReceived(received + 1, kBound));  // it holds the link for its answer
    constexpr int kWaiting = 3;
    std::vector<std::future<bool>> waiting;
    for (int i = 0; i < kWaiting; ++i) waiting.push_back(std::async(std::launch::async, request));
    ASSERT_TRUE(link.WaitForWaitingRequests(kWaiting, 60000));
    const unsigned attempts = link.ConnectAttempts();
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    EXPECT_FALSE(first.get());
    for (auto& w : waiting) EXPECT_FALSE(w.get());
    EXPECT_EQ(owner.lost, 1);
    EXPECT_EQ(link.ConnectAttempts(), attempts + 2u);  // one reconnect: two connect attempts
    EXPECT_TRUE(link.IsConnectionLost());
}

TEST_F(LinkSession, CommandsNeedAnInitialisedLink) {
    BYTE answer[256];
    BYTE length = 255;
    EXPECT_FALSE(link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer));
    EXPECT_FALSE(link.SendShortCommand0(1, 0, 0, 5, &length, answer));
    EXPECT_FALSE(cards.ReadIoCardConfig(link));
    EXPECT_EQ(link.PerformRequest(nullptr), -1);
    SHartServerRequest request;
    request.m_wDataLen = 8;
    EXPECT_EQ(link.PerformRequest(&request), -2);
    EXPECT_TRUE(sim.Received().empty());
}

}  // namespace
}  // namespace xt::test
