// The link against a peer driven byte by byte by the test: what no well-behaved controller sends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hartcommands.h"
#include "hartipmessage.h"
#include "orvelhartserver.h"
#include "wait_bound.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr DWORD kLoopback = 0x0100007F;

// A loopback peer that opens a session as a gateway would (granted timer 180000 ms, gateway long
// address 26 3A 01 02 03) and hands the connection to the test. Every socket call is bounded, far
// above a loaded run: the peer's thread ends however early the test does.
class HandDrivenPeer {
public:
    HandDrivenPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(listener_, 1) != 0)
            ADD_FAILURE() << "listen";
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~HandDrivenPeer() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }

    WORD Port() const { return port_; }

    // Accepts the link and answers Session Initiate and the gateway's command 0.
    bool OpenSession() {
        pollfd incoming{listener_, POLLIN, 0};
        if (::poll(&incoming, 1, static_cast<int>(xt::test::kWaitBoundMs)) != 1) return false;
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer_ < 0) return false;
        const timeval bound{xt::test::kWaitBoundMs / 1000, 0};
        ::setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::setsockopt(peer_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        return ReadMessage().size() == 13 &&
               Send({0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0D, 0x01, 0x00, 0x02, 0xBF, 0x20}) &&
               ReadMessage().size() == 13 &&
               Send({0x01, 0x01, 0x03, 0x00, 0x00, 0x03, 0x00, 0x1B, 0x06, 0x80, 0x00, 0x0E, 0x00, 0x00, 0xFE, 0x26,
                     0x3A, 0x05, 0x05, 0x01, 0x01, 0x01, 0x00, 0x01, 0x02, 0x03, 0x6B});
    }

    // One whole message; empty when the link closed or nothing came within the bound.
    Bytes ReadMessage() {
        Bytes message(8);
        if (!ReadExact(message.data(), 8)) return {};
        const std::size_t count = xt::busdtm::ByteCountOf(message.data());
        if (count < 8) return {};
        message.resize(count);
        if (!ReadExact(message.data() + 8, count - 8)) return {};
        return message;
    }

    bool Send(const Bytes& bytes) {
        return ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

private:
    bool ReadExact(BYTE* out, std::size_t count) {
        for (std::size_t done = 0; done < count;) {
            const ssize_t n = ::recv(peer_, out + done, count - done, 0);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    int listener_ = -1;
    int peer_ = -1;
    WORD port_ = 0;
};

// A peer that keeps sending answers to an earlier request must not hold an exchange past its
// time-out: the link gives up (-4) even though a stale answer is always at hand, and never sees
// the right answer that comes only after the stream of stale ones, once the link has gone (or,
// should the link follow the stream, at the test's bound).
TEST(LinkPeer, StreamOfStaleAnswersDoesNotOutlastTheTimeOut) {
    HandDrivenPeer peer;
    std::jthread gateway([&peer] {
        if (!peer.OpenSession()) return;
        Bytes request = peer.ReadMessage();
        if (request.size() < 8) return;
        // Keep Alive answers of number 1, many to a send, so that one is always waiting to be read.
        const Bytes one{0x01, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x08};
        Bytes stale;
        for (int k = 0; k < 1024; ++k) stale.insert(stale.end(), one.begin(), one.end());
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(xt::test::kWaitBoundMs);
        // Until the link goes away (a failed send) or the bound passes.
        while (std::chrono::steady_clock::now() < bound && peer.Send(stale)) {
        }
        // Then the right answer: the card list, empty.
        Bytes answer{0x01, 0x01, 0x03, 0x00, request[4], request[5], 0x00, 0x14,
                     0x86, 0xA6, 0x3A, 0x01, 0x02, 0x03, 0x80, 0x03, 0x00, 0x00, 0x00};
        answer.push_back(xt::busdtm::HartCheckByte(answer.data() + 8, answer.size() - 8));
        peer.Send(answer);
        while (!peer.ReadMessage().empty()) {
        }
    });
    // Gone before the gateway is joined, however early the test ends: its end ends the stream.
    COrvelHartServer link;
    // The session start is no part of the verdict; the answer's time-out is.
    SHartLinkTiming timing;
    timing.sessionStartWaitMs = xt::test::kWaitBoundMs;
    link.SetTiming(timing);
    ASSERT_TRUE(link.Connect(kLoopback, peer.Port(), 200, nullptr));
    SHartServerRequest request;
    BYTE address[5];
    link.GetLongAddress(address);
    request.m_wDataLen = xt::busdtm::BuildGatewayCommand(request.m_abyData, address, HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr);
    EXPECT_EQ(link.PerformRequest(&request), -4);
    EXPECT_FALSE(link.IsSessionOpen());
    gateway.join();
}

}  // namespace
