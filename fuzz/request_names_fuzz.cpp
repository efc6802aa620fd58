// The name the link's accounts give a request, read from the whole message it sends to the
// gateway (RequestName, EmbeddedCommandOf): the embedded frame of a command 77 comes from a module
// DTM's command, so its bytes are read only within the message and the gateway frame's byte count.
// The input is the message, exactly as long as the input.
// - Nothing is read outside the message (the copy is exactly its size: the sanitizer sees it).
// - A message too short to hold the gateway's command is "the request".
// - A device's command read from the embedded frame is named with the gateway's command 77 that
//   carries it; any other message is named as the gateway's command alone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "hartcommands.h"
#include "hartipmessage.h"
#include "requestnames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = std::make_unique<BYTE[]>(size == 0 ? 1 : size);
    for (std::size_t i = 0; i < size; ++i) message[i] = data[i];
    const std::string name = xt::busdtm::RequestName(message.get(), size);
    const std::optional<BYTE> carried = xt::busdtm::EmbeddedCommandOf(message.get(), size);
    constexpr std::size_t kGatewayCommand = xt::busdtm::kHartIpHeaderSize + 6;
    if (size <= kGatewayCommand) {
        FUZZ_CHECK(name == "the request", "a message without a command is the request");
        FUZZ_CHECK(!carried, "and carries no device command");
        return 0;
    }
    const BYTE command = message[kGatewayCommand];
    if (carried) {
        FUZZ_CHECK(command == HART_CMD_SEND_COMMAND_TO_SUB_DEVICE, "only command 77 carries a device command");
        FUZZ_CHECK(name == std::string(xt::busdtm::kDeviceCommandHead) + std::to_string(*carried) +
                               ", carried in the gateway's command 77)",
                   "a device command is named with the command that carries it");
    } else {
        FUZZ_CHECK(name == xt::busdtm::GatewayCommandName(command), "else the gateway's command names it");
    }
    return 0;
}
