#include "describe.h"

#include <cstdio>

#include "hartcommands.h"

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

std::string ResponseCodeText(std::uint8_t code) {
    // The codes every HART command shares; the others mean what the command defines.
    struct Meaning {
        std::uint8_t code;
        const char* text;
    };
    static constexpr Meaning kCommon[] = {
        {0, "success"},
        {1, "undefined"},
        {2, "invalid selection"},
        {3, "passed parameter too large"},
        {4, "passed parameter too small"},
        {5, "too few data bytes received"},
        {6, "device-specific command error"},
        {7, "in write protect mode"},
        {16, "access restricted"},
        {32, "busy"},
        {33, "delayed response initiated"},
        {34, "delayed response running"},
        {35, "delayed response dead"},
        {36, "delayed response conflict"},
        {64, "command not implemented"},
    };
    const char* text = "a code of the command's own";
    for (const Meaning& m : kCommon)
        if (m.code == code) text = m.text;
    return "response code " + std::to_string(code) + " (" + text + ")";
}

}  // namespace xt::frame
