#pragma once
// HART frames (without preambles): delimiter, address (1 byte short, 5 bytes long), command,
// byte count, data, and the check byte (exclusive OR of every byte before it).
#include "hartip/message.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace xt::hartip {

inline constexpr std::uint8_t kShortRequest = 0x02;  // master to slave, polling address
inline constexpr std::uint8_t kLongRequest = 0x82;   // master to slave, long address
inline constexpr std::uint8_t kShortAnswer = 0x06;   // slave to master
inline constexpr std::uint8_t kLongAnswer = 0x86;
inline constexpr std::uint8_t kPrimaryMasterBit = 0x80;
inline constexpr std::uint8_t kBurstModeBit = 0x40;  // in a slave's frame only
inline constexpr std::uint8_t kAddressMask = 0x3F;   // polling address / first long-address byte

namespace cmd {
inline constexpr std::uint8_t kReadUniqueIdentifier = 0;
inline constexpr std::uint8_t kReadDynamicVariables = 3;
inline constexpr std::uint8_t kWritePollingAddress = 6;
inline constexpr std::uint8_t kReadTagDescriptorDate = 13;
inline constexpr std::uint8_t kReadLongTag = 20;
inline constexpr std::uint8_t kSendCommandToSubDevice = 77;
inline constexpr std::uint8_t kWriteIoSystemMasterMode = 87;
inline constexpr std::uint8_t kReadIoCardConfig = 128;
}  // namespace cmd

namespace rc {
inline constexpr std::uint8_t kSuccess = 0;
inline constexpr std::uint8_t kInvalidSelection = 2;
inline constexpr std::uint8_t kTooFewDataBytes = 5;
inline constexpr std::uint8_t kInvalidIoCard = 21;
inline constexpr std::uint8_t kInvalidChannel = 22;
inline constexpr std::uint8_t kDelayedResponseInitiated = 33;
inline constexpr std::uint8_t kDelayedResponseRunning = 34;
inline constexpr std::uint8_t kCommandNotImplemented = 64;
// Bit 7 of a field device's first status byte: the byte reports a communication error, and the
// answer carries no data.
inline constexpr std::uint8_t kCommunicationErrorBit = 0x80;
}  // namespace rc

struct Frame {
    std::uint8_t delimiter = kLongRequest;
    Bytes address;  // 1 byte (short frame) or 5 bytes (long frame), as on the wire
    std::uint8_t command = 0;
    Bytes data;     // the bytes the byte count counts (for answers: response code, status, data)

    bool isLong() const { return (delimiter & 0x80) != 0; }
    bool operator==(const Frame&) const = default;
};

std::uint8_t CheckByte(std::span<const std::uint8_t> bytes);

// Frame bytes; with `withCheckByte` the check byte is appended.
Bytes EncodeFrame(const Frame& frame, bool withCheckByte);

// Reads one frame that fills `bytes` exactly. With `withCheckByte` the last byte must be the
// check byte of the others. Fails with a reason on an unknown delimiter, a byte count that does
// not match, or a wrong check byte.
std::optional<Frame> DecodeFrame(std::span<const std::uint8_t> bytes, bool withCheckByte,
                                 std::string* error = nullptr);

// The answer a slave gives to `request`: answer delimiter, the request's address and command,
// then response code, device status and data.
Frame AnswerTo(const Frame& request, std::uint8_t responseCode, std::uint8_t deviceStatus,
               std::span<const std::uint8_t> data);

}  // namespace xt::hartip
