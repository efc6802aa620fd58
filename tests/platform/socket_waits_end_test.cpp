// Socket waits that also end on events: a read from a peer that never answers, and a connect to a
// listener that never accepts, end once an event of the thread's scope is set, whenever it is set,
// and leave the stream where it was. Every wait's deadline is far beyond the test's run, so only
// the event can end it in time.
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <thread>

#include "loopback_listener.h"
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

// A scope's events may be closed while it lives, and set by other threads as it ends: nothing
// reaches a descriptor once its scope is gone.
TEST(SocketWaitsEnd, EventsSetAndClosedWhileScopesComeAndGo) {
    Event event;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        while (!done) {
            SetEvent(event.h);
            ResetEvent(event.h);
        }
    });
    for (int round = 0; round < 2000; ++round) {
        HANDLE own = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        const HANDLE both[] = {event.h, own};
        const xt::net::WaitsEndOn scope(both, 2);
        CloseHandle(own);
    }
    done = true;
    setter.join();
}

}  // namespace
