/*
 * Turns raw HART bytes and codes into text for a person. The functions keep no state, and unknown
 * or short input gives a fallback text instead of an error.
 */
#include "describe.h"

#include <cstdio>

#include "hartcommands.h"

namespace xt::demo {

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < count; ++i) {
        // The space goes before each byte but the first, so none trails; " A6" and its null fill
        // the buffer.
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

std::string DescribeCommand0Answer(const std::uint8_t* a, std::size_t count) {
    // Short answer: delimiter, address, command, byte count, response code, status, data.
    constexpr std::size_t kData = 6;
    if (count < kData) return "  the answer is too short to be a field device's frame\n";
    // The top bit of the delimiter marks a long frame, whose address takes five bytes instead of
    // one, which moves the data from offset 6 to 10.
    const bool longFrame = (a[0] & 0x80) != 0;
    const std::size_t data = longFrame ? 10 : kData;
    // The last byte used below is d[11], so a short frame needs 18 bytes and a long one 22.
    if (count < data + 12) return "  the answer is too short for a device identity\n";
    const std::uint8_t* d = a + data;
    // Most significant byte first: 01 02 03 gives 0x010203.
    const std::uint32_t deviceId = (std::uint32_t{d[9]} << 16) | (std::uint32_t{d[10]} << 8) | d[11];
    char text[512];
    // Response code and device status are the two bytes just before the data in both frame forms,
    // hence the offsets counted back from it.
    std::snprintf(text, sizeof text,
                  "  %s frame, response code %u, device status 0x%02X\n"
                  "  manufacturer id 0x%02X, device type 0x%02X\n"
                  "  device id 0x%06X\n"
                  "  preambles %u, universal revision %u, device revision %u, software revision %u\n",
                  longFrame ? "long" : "short", a[data - 2], a[data - 1], d[1], d[2], deviceId, d[3], d[4], d[5], d[6]);
    return text;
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
    // Stays in place when no entry matches: 64 gives "command not implemented", 65 keeps this
    // text.
    const char* text = "a code of the command's own";
    for (const Meaning& m : kCommon)
        if (m.code == code) text = m.text;
    return "response code " + std::to_string(code) + " (" + text + ")";
}

}  // namespace xt::demo
