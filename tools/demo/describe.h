// Texts a person reads: bytes, module types and a field device's identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xt::demo {

// "82 A6 3A" for the bytes given.
std::string Hex(const std::uint8_t* bytes, std::size_t count);

// "HART 73K-1200G" and "HART 73K-2400G" for the gateway modules, else "other module".
std::string ModuleTypeName(std::uint32_t moduleType);
bool IsHartModule(std::uint32_t moduleType);

// Lines describing a field device's answer to command 0 as the gateway embeds it in its
// command 77 answer (frame bytes 12 onward); a reason when the bytes do not hold one.
std::string DescribeCommand0Answer(const std::uint8_t* answer, std::size_t count);

// "HOST:PORT" with HOST a dotted IPv4 address or "localhost": the address with its first octet
// in the least significant byte, and the port.
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};
std::optional<Endpoint> ParseEndpoint(std::string_view text);

}  // namespace xt::demo
