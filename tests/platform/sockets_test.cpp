// Non-blocking TCP client sockets with deadlines, against listeners of the test's own.
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "loopback_listener.h"

namespace {

using xt::test::kLoopback;
using xt::test::Listener;
using xt::test::Socket;

// MakeWinsockVersion(1, 1) packs the major number in the low byte and the minor in the high one,
// so the version reported back is 0x0101. Closing an invalid socket afterwards must fail with an
// error of its own.
TEST(Sockets, StartupAndCleanupPairUp) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(MakeWinsockVersion(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(Sockets, NewSocketsSendWithoutDelay) {
    Socket c;
    ASSERT_NE(c.s, INVALID_SOCKET);
    int on = 0;
    socklen_t size = sizeof on;
    ASSERT_EQ(::getsockopt(c.s, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
    EXPECT_NE(on, 0);
}

TEST(Sockets, RefusedConnectFailsAndTheSocketCannotTryAgain) {
    Listener l;
    const WORD port = l.Port();
    // The port number is read first; closing the listener then leaves that port with nobody behind
    // it, so the connect is refused at once instead of running to its deadline.
    l.Close();
    Socket c;
    EXPECT_FALSE(xt::net::ConnectBefore(c.s, kLoopback, port, xt::net::DeadlineAfter(2000)));
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    // The reason a second attempt needs a fresh socket.
    Listener again;
    // This listener would take the connection, so the failure can only come from the used socket;
    // the fresh one below reaches the same port.
    EXPECT_FALSE(xt::net::ConnectBefore(c.s, kLoopback, again.Port(), xt::net::DeadlineAfter(2000)));
    Socket fresh;
    EXPECT_TRUE(xt::net::ConnectBefore(fresh.s, kLoopback, again.Port(), xt::net::DeadlineAfter(2000)));
}

TEST(Sockets, ConnectNotAcceptedBeforeTheDeadlineTimesOut) {
    // A listener whose accept queue is full drops further connection requests unanswered.
    Listener full(0);
    // Nobody accepts the filler, so it keeps its place in the queue. It has to stay open until the
    // second connect has timed out.
    Socket filler;
    ASSERT_TRUE(xt::net::ConnectBefore(filler.s, kLoopback, full.Port(), xt::net::DeadlineAfter(2000)));
    Socket c;
    EXPECT_FALSE(xt::net::ConnectBefore(c.s, kLoopback, full.Port(), xt::net::DeadlineAfter(30)));
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST(Sockets, ExactReadsWaitForEveryByteAndStopAtTheDeadlineOrTheEnd) {
    Listener l;
    Socket c;
    ASSERT_TRUE(xt::net::ConnectBefore(c.s, kLoopback, l.Port(), xt::net::DeadlineAfter(2000)));
    const int peer = l.Accept();
    ASSERT_GE(peer, 0);
    const std::array<BYTE, 5> hello{1, 2, 3, 4, 5};
    // MSG_WAITALL on the peer's side below keeps recv from returning with only part of the five
    // bytes.
    ASSERT_EQ(xt::net::SendBefore(c.s, hello.data(), 5, xt::net::DeadlineAfter(2000)), 5);
    std::array<BYTE, 5> got{};
    ASSERT_EQ(::recv(peer, got.data(), got.size(), MSG_WAITALL), 5);
    EXPECT_EQ(got, hello);

    // Two separate sends let the bytes arrive in pieces; the exact read has to join them in order
    // before it returns 3.
    ASSERT_EQ(::send(peer, "ab", 2, 0), 2);
    ASSERT_EQ(::send(peer, "c", 1, 0), 1);
    std::array<BYTE, 3> three{};
    EXPECT_EQ(xt::net::RecvExactBefore(c.s, three.data(), 3, xt::net::DeadlineAfter(2000)), 3);
    EXPECT_EQ(three, (std::array<BYTE, 3>{'a', 'b', 'c'}));

    // Nothing more comes: the deadline ends the read.
    EXPECT_EQ(xt::net::RecvExactBefore(c.s, three.data(), 1, xt::net::DeadlineAfter(10)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    ASSERT_EQ(::send(peer, "x", 1, 0), 1);
    ::shutdown(peer, SHUT_RDWR);
    // One byte is there and two are asked for: the end of the stream makes the result 0 with
    // WSAEDISCON, not a count of 1.
    EXPECT_EQ(xt::net::RecvExactBefore(c.s, three.data(), 2, xt::net::DeadlineAfter(2000)), 0);
    EXPECT_EQ(WSAGetLastError(), WSAEDISCON);
    EXPECT_EQ(xt::net::ShutdownBoth(c.s), 0);
}

// A write to a closed connection can raise SIGPIPE, whose default action would end the whole test
// process. The loop is bounded at 100 sends of 4096 bytes, 409,600 bytes in all, and stops at the
// first failure so that the error read afterwards belongs to it.
TEST(Sockets, SendingToAClosedPeerFailsWithoutASignal) {
    Listener l;
    Socket c;
    ASSERT_TRUE(xt::net::ConnectBefore(c.s, kLoopback, l.Port(), xt::net::DeadlineAfter(2000)));
    ::close(l.Accept());
    std::array<BYTE, 4096> data{};
    int result = 0;
    // The first sends may still be taken by the kernel; a reset peer fails the next ones.
    for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i)
        result = xt::net::SendBefore(c.s, data.data(), static_cast<int>(data.size()), xt::net::DeadlineAfter(2000));
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST(Sockets, BadArgumentsAreRefused) {
    BYTE b = 0;
    EXPECT_EQ(xt::net::SendBefore(INVALID_SOCKET, &b, 1, xt::net::DeadlineAfter(10)), SOCKET_ERROR);
    EXPECT_EQ(xt::net::RecvExactBefore(INVALID_SOCKET, &b, 1, xt::net::DeadlineAfter(10)), SOCKET_ERROR);
    // The code is read after the second call, so it is the read's error that is checked here.
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

}  // namespace
