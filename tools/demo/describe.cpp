#include "describe.h"

#include <charconv>
#include <cstdio>

#include "hartcommands.h"

namespace xt::demo {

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

std::string DescribeCommand0Answer(const std::uint8_t* a, std::size_t count) {
    // Short answer: delimiter, address, command, byte count, response code, status, data.
    constexpr std::size_t kData = 6;
    if (count < kData) return "  the answer is too short to be a field device's frame\n";
    const bool longFrame = (a[0] & 0x80) != 0;
    const std::size_t data = longFrame ? 10 : kData;
    if (count < data + 12) return "  the answer is too short for a device identity\n";
    const std::uint8_t* d = a + data;
    const std::uint32_t deviceId = (std::uint32_t{d[9]} << 16) | (std::uint32_t{d[10]} << 8) | d[11];
    char text[512];
    std::snprintf(text, sizeof text,
                  "  %s frame, response code %u, device status 0x%02X\n"
                  "  manufacturer id 0x%02X, device type 0x%02X\n"
                  "  device id 0x%06X\n"
                  "  preambles %u, universal revision %u, device revision %u, software revision %u\n",
                  longFrame ? "long" : "short", a[data - 2], a[data - 1], d[1], d[2], deviceId, d[3], d[4], d[5], d[6]);
    return text;
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    Endpoint e;
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) return std::nullopt;
    e.port = static_cast<std::uint16_t>(port);
    if (host == "localhost") host = "127.0.0.1";
    for (int octet = 0; octet < 4; ++octet) {
        unsigned value = 0;
        auto [next, err] = std::from_chars(host.data(), host.data() + host.size(), value);
        if (err != std::errc() || next == host.data() || value > 255) return std::nullopt;
        e.address |= value << (8 * octet);
        host.remove_prefix(static_cast<std::size_t>(next - host.data()));
        if (octet < 3) {
            if (host.empty() || host.front() != '.') return std::nullopt;
            host.remove_prefix(1);
        }
    }
    if (!host.empty()) return std::nullopt;
    return e;
}

}  // namespace xt::demo
