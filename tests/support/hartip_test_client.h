#pragma once
// A plain blocking-socket HART-IP client for tests and benchmarks: sends exact bytes and reads
// exact answers. Every read and write is bounded by the time-out given at construction.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace xt::test {

using Bytes = std::vector<std::uint8_t>;

// "01 00 0D" -> {0x01, 0x00, 0x0D}; throws std::invalid_argument on anything but hex pairs.
Bytes HexBytes(std::string_view text);

class HartIpTestClient {
public:
    explicit HartIpTestClient(std::chrono::milliseconds bound = std::chrono::seconds(5));
    ~HartIpTestClient();
    HartIpTestClient(const HartIpTestClient&) = delete;
    HartIpTestClient& operator=(const HartIpTestClient&) = delete;

    // Connects to the loopback address given (127.0.0.1 unless told) and port; false when
    // refused or not accepted within the bound.
    bool Connect(std::uint16_t port, const char* ipv4 = "127.0.0.1");
    void Close();

    bool Send(std::span<const std::uint8_t> bytes);
    // Exactly `count` bytes, or nothing when the bound passes or the peer closes first.
    std::optional<Bytes> ReadExact(std::size_t count);
    // One message: the 8-byte header, then the rest of its byte count.
    std::optional<Bytes> ReadMessage();
    // Sends a message and reads one answer message.
    std::optional<Bytes> Exchange(std::span<const std::uint8_t> message);
    // True when the peer closes the connection within the bound (bytes still queued are dropped).
    bool WaitClosed();

private:
    int socket_ = -1;
    std::chrono::milliseconds bound_;
};

// A request message: version 1, type 0, the message id, status 0, the sequence number and the
// byte count of header plus body.
Bytes RequestMessage(std::uint8_t messageId, std::uint16_t sequence, std::span<const std::uint8_t> body = {});

}  // namespace xt::test
