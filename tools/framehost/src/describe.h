// Texts a person reads: bytes, module types, gateway commands and response codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xt::frame {

// "82 A6 3A" for the bytes given.
std::string Hex(const std::uint8_t* bytes, std::size_t count);

// "HART 73K-1200G" and "HART 73K-2400G" for the gateway modules, else "other module".
std::string ModuleTypeName(std::uint32_t moduleType);
bool IsHartModule(std::uint32_t moduleType);

// "the I/O card read (command 128)": a gateway command the communication DTM sends, by its purpose.
std::string GatewayCommandText(std::uint8_t command);

// "response code 64 (command not implemented)": a HART response code with its common meaning.
std::string ResponseCodeText(std::uint8_t code);

}  // namespace xt::frame
