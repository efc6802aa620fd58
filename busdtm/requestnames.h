// What the link's accounts call a request to the controller's gateway: a gateway command by its
// purpose, and a command to a field device by the device's own command and the gateway's command
// that carries it. The frame host finds these names again in what the communication DTM told.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace xt::busdtm {

// How the name of every command to a field device begins, whether its own command could be read
// or not.
inline constexpr std::string_view kDeviceCommandHead = "the command to a field device (command ";

// "the I/O card read (command 128)"; "command 5" for a command without a name of its own.
std::string GatewayCommandName(BYTE command);

// The field device's command of a command 77 message (its HART-IP header, the gateway's long
// frame, card, channel and preambles, then the embedded frame: delimiter 0x82 with 5 address bytes
// or 0x02 with one, then the command); none when the message is another or its embedded frame
// cannot be read within the message and the gateway frame's byte count.
std::optional<BYTE> EmbeddedCommandOf(const BYTE* message, std::size_t length);

// The request a whole message to the gateway makes: "the command to a field device (command 3,
// carried in the gateway's command 77)", "the command to a field device (command 77)" where the
// device's command cannot be read, else GatewayCommandName; "the request" for a message too short
// to hold a command.
std::string RequestName(const BYTE* message, std::size_t length);

}  // namespace xt::busdtm
