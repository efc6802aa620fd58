#include "describe.h"

#include <cstdio>

#include "hartcommands.h"
#include "hartresponsecodes.h"

namespace xt::frame {

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        out += two;
    }
    return out;
}

bool IsHartModule(std::uint32_t moduleType) {
    return moduleType == MODULE_TYPE_73K1200G || moduleType == MODULE_TYPE_73K2400G;
}

std::string ModuleTypeName(std::uint32_t moduleType) {
    if (moduleType == MODULE_TYPE_73K1200G) return "HART 73K-1200G";
    if (moduleType == MODULE_TYPE_73K2400G) return "HART 73K-2400G";
    return "other module";
}

std::string GatewayCommandText(std::uint8_t command) {
    switch (command) {
    case 0: return "the gateway identity read (command 0)";
    case 77: return "the command to a field device (command 77)";
    case 87: return "the master mode write (command 87)";
    case 128: return "the I/O card read (command 128)";
    default: return "command " + std::to_string(command);
    }
}

std::string ResponseCodeText(std::uint8_t code) { return xt::hart::ResponseCodeText(code); }

}  // namespace xt::frame
