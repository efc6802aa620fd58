// Socket waits that also end on events: a read from a peer that never answers, and a connect to a
// listener that never accepts, end once an event of the thread's scope is set, whenever it is set,
// and leave the stream where it was; what the socket has at hand is taken first, and a scope that
// ends leaves nothing behind on its events. Every wait's deadline is far beyond the test's run, so
// only the event can end it in time.
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kernel.h"
#include "loopback_listener.h"
#include "poll_hold.h"
#include "platform/sync.h"
#include "thread_test_support.h"

namespace {

using xt::test::kBoundMs;

using xt::test::kLoopback;
using xt::test::Listener;
using xt::test::Socket;

// Connects the client to the listener and accepts it: the peer, which never writes unless told.
int Connected(Listener& listener, SOCKET client) {
    if (!xt::net::ConnectBefore(client, kLoopback, listener.Port(), xt::net::DeadlineAfter(kBoundMs))) return -1;
    return listener.Accept();
}

struct Event {
    explicit Event(BOOL manualReset = TRUE) : h(CreateEvent(nullptr, manualReset, FALSE, nullptr)) {}
    ~Event() { CloseHandle(h); }
    HANDLE h;
};

// One read of a peer that sends nothing, within a scope; the read's result and error.
struct ReadOutcome {
    int result = 0;
    int error = 0;
};
ReadOutcome ReadNothing(SOCKET s) {
    BYTE byte = 0;
    ReadOutcome o;
    o.result = xt::net::RecvSomeBefore(s, &byte, 1, xt::net::DeadlineAfter(kBoundMs));
    o.error = WSAGetLastError();
    return o;
}

// Whenever the event is set (before the scope began, or by another thread once it is there), of
// whichever kind, in whichever of two nested scopes: the read ends, failing as a cancelled call.
TEST(SocketWaitsEnd, AReadEndsOnceAnEventOfTheThreadsScopesIsSet) {
    struct Case {
        const char* name;
        BOOL manualReset;
        bool setBefore;
        bool inOuterScope;
    };
    for (const Case c : {Case{"manual, set before the scope", TRUE, true, false},
                         Case{"manual, set by another thread", TRUE, false, false},
                         Case{"auto-reset, set by another thread", FALSE, false, false},
                         Case{"the outer scope's event, set by another thread", TRUE, false, true}}) {
        SCOPED_TRACE(c.name);
        Listener listener;
        Socket client;
        ASSERT_GE(Connected(listener, client.s), 0);
        Event event(c.manualReset);
        Event other;
        if (c.setBefore) SetEvent(event.h);
        const xt::net::WaitsEndOn outer(c.inOuterScope ? &event.h : &other.h, 1);
        const xt::net::WaitsEndOn inner(c.inOuterScope ? &other.h : &event.h, 1);
        std::thread setter;
        if (!c.setBefore) setter = std::thread([&] { SetEvent(event.h); });
        const ReadOutcome o = ReadNothing(client.s);
        if (setter.joinable()) setter.join();
        EXPECT_EQ(o.result, SOCKET_ERROR);
        EXPECT_EQ(o.error, WSAEINTR);
        EXPECT_TRUE((c.inOuterScope ? outer : inner).Ended());
        EXPECT_FALSE((c.inOuterScope ? inner : outer).Ended());
    }
}

// The end cuts the wait, not the stream: what the peer sends afterwards is read whole. The scope
// stays ended once its event was set, even after a reset; without the scope the thread's waits run
// to their deadlines again.
TEST(SocketWaitsEnd, AnEndedWaitLeavesTheStreamAndOnlyItsScopeEndsWaits) {
    Listener listener;
    Socket client;
    const int peer = Connected(listener, client.s);
    ASSERT_GE(peer, 0);
    Event event;
    {
        const xt::net::WaitsEndOn scope(&event.h, 1);
        SetEvent(event.h);
        EXPECT_EQ(ReadNothing(client.s).error, WSAEINTR);
        ResetEvent(event.h);
        EXPECT_EQ(ReadNothing(client.s).error, WSAEINTR);
    }
    ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
    std::array<BYTE, 3> got{};
    EXPECT_EQ(xt::net::RecvExactBefore(client.s, got.data(), 3, xt::net::DeadlineAfter(kBoundMs)), 3);
    EXPECT_EQ(got, (std::array<BYTE, 3>{'a', 'b', 'c'}));
    // Set, and no scope names it: only the deadline ends the wait.
    SetEvent(event.h);
    BYTE byte = 0;
    EXPECT_EQ(xt::net::RecvSomeBefore(client.s, &byte, 1, xt::net::DeadlineAfter(20)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

// A connect that the listener leaves waiting (its accept queue is full) ends on the event too.
TEST(SocketWaitsEnd, AConnectNotAcceptedEndsOnTheEvent) {
    Listener full(0);
    Socket filler;
    ASSERT_TRUE(xt::net::ConnectBefore(filler.s, kLoopback, full.Port(), xt::net::DeadlineAfter(kBoundMs)));
    Socket client;
    Event event;
    const xt::net::WaitsEndOn scope(&event.h, 1);
    std::thread setter([&] { SetEvent(event.h); });
    EXPECT_FALSE(xt::net::ConnectBefore(client.s, kLoopback, full.Port(), xt::net::DeadlineAfter(kBoundMs)));
    const int error = WSAGetLastError();
    setter.join();
    EXPECT_EQ(error, WSAEINTR);
}

// A scope's events may be closed while it lives, and set by other threads as it ends: each scope
// ends on the event that another thread sets over and over, and nothing reaches a descriptor once
// its scope is gone (a scope that nothing ends, made as the last one went, stays unended).
TEST(SocketWaitsEnd, EventsSetAndClosedWhileScopesComeAndGo) {
    Listener listener;
    Socket client;
    ASSERT_GE(Connected(listener, client.s), 0);
    Event event;
    Event never;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        while (!done) {
            SetEvent(event.h);
            ResetEvent(event.h);
        }
    });
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const xt::net::WaitsEndOn quiet(&never.h, 1);
        HANDLE own = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        const HANDLE both[] = {event.h, own};
        const xt::net::WaitsEndOn scope(both, 2);
        CloseHandle(own);
        const ReadOutcome o = ReadNothing(client.s);
        EXPECT_EQ(o.error, WSAEINTR);
        EXPECT_TRUE(scope.Ended());
        EXPECT_FALSE(quiet.Ended());
        if (o.error != WSAEINTR || !scope.Ended() || quiet.Ended()) break;
    }
    done = true;
    setter.join();
}

// How many scopes' wakes the event lists now, as its own record holds them.
std::size_t ListedWakes(HANDLE event) {
    const std::shared_ptr<xt::kernel::Event> e = xt::kernel::Find<xt::kernel::Event>(event);
    if (!e) return 0;
    std::lock_guard g(e->lock);
    return e->pollWakes.size();
}

// How many event descriptors (a scope's wake is one) the process holds open.
std::size_t OpenEventDescriptors() {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code gone;  // the listing's own descriptor is closed by the time it is read
        if (std::filesystem::read_symlink(entry.path(), gone) == "anon_inode:[eventfd]") ++count;
    }
    if (ec) ADD_FAILURE() << "cannot list the process's descriptors in /proc/self/fd: " << ec.message();
    return count;
}

// A scope that ends leaves no wake listed on its events and no descriptor open: scopes that come
// and go on one event for as long as a link lives (one per keep-alive) leave it as they found it.
TEST(SocketWaitsEnd, AnEndedScopeLeavesNoWakeListedAndNoDescriptorOpen) {
    Event event;
    Event other;
    const std::size_t descriptors = OpenEventDescriptors();
    const HANDLE both[] = {event.h, other.h};
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        {
            const xt::net::WaitsEndOn outer(&event.h, 1);
            const xt::net::WaitsEndOn inner(both, 2);
            if (round % 2) SetEvent(event.h);  // rings every other round: a ring leaves the listing as it was
            ASSERT_EQ(ListedWakes(event.h), 2u);
            ASSERT_EQ(ListedWakes(other.h), 1u);
            if (round == 0) {
                ASSERT_EQ(OpenEventDescriptors(), descriptors + 2);
            }
            ResetEvent(event.h);
        }
        ASSERT_EQ(ListedWakes(event.h), 0u);
        ASSERT_EQ(ListedWakes(other.h), 0u);
    }
    EXPECT_EQ(OpenEventDescriptors(), descriptors);
}

// Two reads of "abc": of what has come (up to 8 bytes), and of three bytes exactly.
int ReadWhatHasCome(SOCKET s, BYTE* buffer) {
    return xt::net::RecvSomeBefore(s, buffer, 8, xt::net::DeadlineAfter(kBoundMs));
}
int ReadThree(SOCKET s, BYTE* buffer) {
    return xt::net::RecvExactBefore(s, buffer, 3, xt::net::DeadlineAfter(kBoundMs));
}

// What the socket has at hand when its wait ends is taken first: the data and the end reach the
// read's wait together (the reader is held out of its poll() while both come), and the read takes
// the data; the scope stays ended, so the next read, with nothing at hand, ends.
TEST(SocketWaitsEnd, DataAtHandIsTakenBeforeTheEnd) {
    struct Case {
        const char* name;
        int (*read)(SOCKET s, BYTE* buffer);
    };
    for (const Case c : {Case{"a read of what has come", &ReadWhatHasCome}, Case{"a read of a length", &ReadThree}}) {
        SCOPED_TRACE(c.name);
        Listener listener;
        Socket client;
        const int peer = Connected(listener, client.s);
        ASSERT_GE(peer, 0);
        Event event;
        xt::test::PollHold hold;
        std::atomic<pid_t> readerId{0};
        std::array<BYTE, 8> got{};
        int result = 0;
        ReadOutcome next;
        std::thread reader([&] {
            const xt::net::WaitsEndOn scope(&event.h, 1);
            readerId = xt::test::PollHold::ThisThread();
            result = c.read(client.s, got.data());
            next = ReadNothing(client.s);
        });
        const bool held = hold.Hold(reader.native_handle(), readerId);
        // Data first, then the end, both while the reader is held: its next poll() sees them at once.
        const bool sent = ::send(peer, "abc", 3, 0) == 3;
        pollfd atHand{client.s, POLLIN, 0};
        const bool arrived = sent && ::poll(&atHand, 1, kBoundMs) == 1;
        SetEvent(event.h);
        hold.Release();
        reader.join();
        ASSERT_TRUE(held) << "the reader was not seen waiting in its read's poll()";
        ASSERT_TRUE(arrived) << "the peer's bytes did not reach the reader's socket";
        EXPECT_EQ(result, 3);
        EXPECT_EQ(std::string(got.begin(), got.begin() + 3), "abc");
        EXPECT_EQ(next.result, SOCKET_ERROR);
        EXPECT_EQ(next.error, WSAEINTR);
    }
}

}  // namespace
