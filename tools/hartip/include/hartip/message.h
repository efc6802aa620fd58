#pragma once
// HART-IP message header: 8 bytes, multi-byte fields big-endian; the byte count covers the
// whole message, header included.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace xt::hartip {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint8_t kVersion = 1;

enum class MessageType : std::uint8_t { Request = 0, Response = 1 };

enum class MessageId : std::uint8_t {
    SessionInitiate = 0,
    SessionClose = 1,
    KeepAlive = 2,
    TokenPassingPdu = 3,
};

struct Header {
    std::uint8_t version = kVersion;
    std::uint8_t messageType = 0;
    std::uint8_t messageId = 0;
    std::uint8_t status = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint16_t byteCount = kHeaderSize;

    bool operator==(const Header&) const = default;
};

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const Header& header);

// Decodes the first 8 bytes; fails (with a reason) when fewer are given or the version or the
// byte count (below the header size) cannot be a HART-IP message.
std::optional<Header> DecodeHeader(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// A whole message: header (byte count = 8 + body size) followed by the body.
Bytes BuildMessage(MessageType type, MessageId id, std::uint16_t sequenceNumber,
                   std::span<const std::uint8_t> body, std::uint8_t status = 0);

// Session Initiate body: master type, then the inactivity close timer in ms.
Bytes SessionInitiateBody(std::uint8_t masterType, std::uint32_t inactivityTimerMs);

// The sequence number a sender uses after `current`: +2, odd numbers only, 65535 wraps to 1.
std::uint16_t NextSequenceNumber(std::uint16_t current);
// The sequence number a sender used before `current` (the inverse of NextSequenceNumber).
std::uint16_t PreviousSequenceNumber(std::uint16_t current);

}  // namespace xt::hartip
