// The controller's address as a person gives it: "HOST:PORT", HOST a dotted IPv4 address or a
// host name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xt::frame {

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

// Splits "HOST:PORT" at its last colon; throws xt::cli::UsageError naming what is wrong.
Endpoint ParseEndpoint(std::string_view option, std::string_view text);

// The host's IPv4 address as the link takes it (first octet in the least significant byte), or
// nullopt with the resolver's reason in `error`.
std::optional<std::uint32_t> LookUpIpv4(const std::string& host, std::string& error);

// "127.0.0.1" for an address in the link's byte order.
std::string AddressText(std::uint32_t address);

}  // namespace xt::frame
