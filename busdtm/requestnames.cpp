/*
 * Puts a request to the gateway into words by reading the command bytes out of the raw message.
 * RequestName is the way in: it hands a plain gateway command to GatewayCommandName and sends a
 * command 77 on to EmbeddedCommandOf for the field device's own command. When that yields nothing,
 * the name falls back to GatewayCommandName. No state is kept, and a byte is read after the length
 * has been checked against its offset.
 */
#include "requestnames.h"

#include <algorithm>

#include "hartcommands.h"
#include "hartipmessage.h"

namespace xt::busdtm {
namespace {

// The gateway's long frame from the end of the HART-IP header: delimiter, 5 address bytes, command,
// byte count, then its data.
constexpr std::size_t kGatewayCommandOffset = kHartIpHeaderSize + 6;
constexpr std::size_t kGatewayByteCountOffset = kHartIpHeaderSize + 7;
constexpr std::size_t kGatewayDataOffset = kHartIpHeaderSize + 8;
// Where the embedded frame's command stands after its delimiter.
constexpr std::size_t kLongFrameCommandOffset = 6;
// Delimiter at 0 and one address byte at 1 put the command at 2; with 5 address bytes, at 1 to 5,
// it stands at 6.
constexpr std::size_t kShortFrameCommandOffset = 2;

}  // namespace

std::string GatewayCommandName(BYTE command) {
    switch (command) {
        case HART_CMD_READ_UNIQUE_IDENTIFIER: return "the gateway identity read (command 0)";
        case HART_CMD_SEND_COMMAND_TO_SUB_DEVICE: return std::string(kDeviceCommandHead) + "77)";
        case HART_CMD_WRITE_IO_SYSTEM_MASTER_MODE: return "the master mode write (command 87)";
        case HART_CMD_READ_IO_CARD_CONFIG: return "the I/O card read (command 128)";
        default: return "command " + std::to_string(command);
    }
}

std::optional<BYTE> EmbeddedCommandOf(const BYTE* message, std::size_t length) {
    // The length test comes before the reads: past it, the command and the byte count both lie
    // inside the message.
    if (message == nullptr || length <= kGatewayDataOffset ||
        message[kGatewayCommandOffset] != HART_CMD_SEND_COMMAND_TO_SUB_DEVICE)
        return std::nullopt;
    // Only the gateway frame's data holds the embedded frame.
    const std::size_t end = std::min(length, kGatewayDataOffset + message[kGatewayByteCountOffset]);
    if (end <= kEmbeddedFrameOffset) return std::nullopt;
    std::size_t command = kEmbeddedFrameOffset;
    switch (message[kEmbeddedFrameOffset]) {
        case kLongFrameRequest: command += kLongFrameCommandOffset; break;
        case kShortFrameRequest: command += kShortFrameCommandOffset; break;
        default: return std::nullopt;
    }
    // The delimiter may be the last byte in range, so the command's own place is tested again.
    if (command >= end) return std::nullopt;
    return message[command];
}

std::string RequestName(const BYTE* message, std::size_t length) {
    if (message == nullptr || length <= kGatewayCommandOffset) return "the request";
    const BYTE command = message[kGatewayCommandOffset];
    if (command != HART_CMD_SEND_COMMAND_TO_SUB_DEVICE) return GatewayCommandName(command);
    const std::optional<BYTE> carried = EmbeddedCommandOf(message, length);
    if (!carried) return GatewayCommandName(command);
    return std::string(kDeviceCommandHead) + std::to_string(*carried) + ", carried in the gateway's command " +
           std::to_string(command) + ")";
}

}  // namespace xt::busdtm
