#pragma once
// HART packed ASCII: four 6-bit characters in three bytes (upper case, space padded).
#include "hartip/message.h"

#include <string>
#include <string_view>

namespace xt::hartip {

// Packs the first `characters` characters of `text` (a multiple of 4), padding with spaces;
// lower case letters become upper case and characters outside 0x20..0x5F become '?'.
Bytes PackAscii(std::string_view text, std::size_t characters);
std::string UnpackAscii(std::span<const std::uint8_t> packed);

}  // namespace xt::hartip
