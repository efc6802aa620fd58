/*
 * Converts between text and packed ASCII, which stores four 6-bit characters in three bytes.
 * Packing is lossy: lower case comes back as upper case, and unsupported characters as '?'.
 */
#include "hartip/packed_ascii.h"

namespace xt::hartip {

namespace {
std::uint8_t SixBits(char c) {
    auto u = static_cast<unsigned char>(c);
    // Folding must precede the range check, which would otherwise turn lower-case letters into
    // '?'.
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    if (u < 0x20 || u > 0x5F) u = '?';
    return static_cast<std::uint8_t>(u & 0x3F);
}
}  // namespace

Bytes PackAscii(std::string_view text, std::size_t characters) {
    Bytes out;
    out.reserve(characters / 4 * 3);
    // Only whole groups of four are written, so characters = 6 yields 3 bytes. "ABCD" packs to 04
    // 20 C4.
    for (std::size_t i = 0; i + 4 <= characters; i += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Short text is padded with spaces; text beyond the field width is cut off.
            const char c = i + k < text.size() ? text[i + k] : ' ';
            group = (group << 6) | SixBits(c);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

std::string UnpackAscii(std::span<const std::uint8_t> packed) {
    std::string out;
    // One or two leftover bytes are ignored, and padding spaces stay in the result.
    for (std::size_t i = 0; i + 3 <= packed.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{packed[i]} << 16) | (std::uint32_t{packed[i + 1]} << 8) | packed[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            const std::uint8_t six = (group >> shift) & 0x3F;
            // 6-bit codes 0x00-0x1F stand for 0x40-0x5F, 0x20-0x3F for themselves.
            out.push_back(static_cast<char>(six < 0x20 ? six + 0x40 : six));
        }
    }
    return out;
}

}  // namespace xt::hartip
