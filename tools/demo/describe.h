// Texts a person reads: bytes, module types, response codes and a field device's identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xt::demo {

// "82 A6 3A" for the bytes given.
std::string Hex(const std::uint8_t* bytes, std::size_t count);

// "HART 73K-1200G" and "HART 73K-2400G" for the gateway modules, else "other module".
std::string ModuleTypeName(std::uint32_t moduleType);
bool IsHartModule(std::uint32_t moduleType);

// Lines describing a field device's answer to command 0 as the gateway embeds it in its
// command 77 answer (frame bytes 12 onward); a reason when the bytes do not hold one.
std::string DescribeCommand0Answer(const std::uint8_t* answer, std::size_t count);

// "response code 64 (command not implemented)": a HART response code with its common meaning.
std::string ResponseCodeText(std::uint8_t code);

}  // namespace xt::demo
