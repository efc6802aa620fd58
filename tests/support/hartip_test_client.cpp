/*
 * Builds HART-IP requests and exchanges them over one blocking TCP connection held in socket_,
 * which is -1 while there is none. Connect sets the send and receive time-outs that later calls
 * rely on, so it must succeed before Send or a read. Exchange chains Send and ReadMessage, and
 * ReadMessage calls ReadExact for the header and again for the rest. Failures come back as false
 * or nullopt and leave the socket open until Close, the next Connect or the destructor.
 */
#include "hartip_test_client.h"

#include "hartip/message.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace xt::test {

Bytes HexBytes(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        std::size_t used = 0;
        const unsigned long b = std::stoul(digits.substr(i, 2), &used, 16);
        // "0G" stops after one digit, so used is 1 and the pair is refused; for "G0" stoul itself
        // throws invalid_argument.
        if (used != 2) throw std::invalid_argument("not a hex byte");
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

Bytes RequestMessage(std::uint8_t messageId, std::uint16_t sequence, std::span<const std::uint8_t> body) {
    return hartip::BuildMessage(hartip::MessageType::Request, static_cast<hartip::MessageId>(messageId), sequence, body);
}

HartIpTestClient::HartIpTestClient(std::chrono::milliseconds bound) : bound_(bound) {}

HartIpTestClient::~HartIpTestClient() { Close(); }

void HartIpTestClient::Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool HartIpTestClient::Connect(std::uint16_t port, const char* ipv4) {
    Close();
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return false;
    // Set before connect because on Linux the send time-out bounds connect too. A bound of 2500 ms
    // becomes 2 s and 500000 us. It applies to each socket call, not to a whole message.
    timeval tv{};
    tv.tv_sec = bound_.count() / 1000;
    tv.tv_usec = (bound_.count() % 1000) * 1000;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4, &addr.sin_addr) != 1) {
        Close();
        return false;
    }
    // A blocking connect on loopback ends at once: accepted into the backlog or refused.
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    return true;
}

bool HartIpTestClient::Send(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // could end the test process.
        const ssize_t n = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Bytes> HartIpTestClient::ReadExact(std::size_t count) {
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::recv(socket_, out.data() + done, count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // closed, or the receive time-out passed
        done += static_cast<std::size_t>(n);
    }
    return out;
}

std::optional<Bytes> HartIpTestClient::ReadMessage() {
    auto message = ReadExact(8);
    if (!message) return std::nullopt;
    // The byte count is big-endian and includes the header: 0x01 0x0D is 269, which leaves 261
    // bytes to read.
    const std::size_t count = (std::size_t{(*message)[6]} << 8) | (*message)[7];
    // A count below 8 would wrap in the subtraction below, so the bare header is returned for the
    // test to judge.
    if (count < 8) return message;
    const auto rest = ReadExact(count - 8);
    if (!rest) return std::nullopt;
    message->insert(message->end(), rest->begin(), rest->end());
    return message;
}

std::optional<Bytes> HartIpTestClient::Exchange(std::span<const std::uint8_t> message) {
    if (!Send(message)) return std::nullopt;
    return ReadMessage();
}

bool HartIpTestClient::WaitClosed() {
    std::uint8_t sink[256];
    for (;;) {
        // Queued data loops round and starts the time-out anew.
        const ssize_t n = ::recv(socket_, sink, sizeof sink, 0);
        if (n == 0) return true;
        if (n < 0 && errno == ECONNRESET) return true;
        if (n < 0 && errno != EINTR) return false;  // time-out
    }
}

}  // namespace xt::test
