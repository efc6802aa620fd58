/*
 * Turns raw bytes, module types and gateway or response codes into readable text, leaving the
 * wording of the codes to the shared name tables.
 */
#include "describe.h"

#include <cstdio>

#include "hartcommands.h"
#include "hartresponsecodes.h"
#include "requestnames.h"

namespace xt::frame {

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < count; ++i) {
        // The space leads each byte but the first, so none trails; a count of zero gives an empty
        // string.
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        out += two;
    }
    return out;
}

bool IsHartModule(std::uint32_t moduleType) {
    // ModuleTypeName tests the same two types, so a new one belongs in both.
    return moduleType == MODULE_TYPE_73K1200G || moduleType == MODULE_TYPE_73K2400G;
}

std::string ModuleTypeName(std::uint32_t moduleType) {
    if (moduleType == MODULE_TYPE_73K1200G) return "HART 73K-1200G";
    if (moduleType == MODULE_TYPE_73K2400G) return "HART 73K-2400G";
    return "other module";
}

std::string GatewayCommandText(std::uint8_t command) { return xt::busdtm::GatewayCommandName(command); }

std::string ResponseCodeText(std::uint8_t code) { return xt::hart::ResponseCodeText(code); }

}  // namespace xt::frame
