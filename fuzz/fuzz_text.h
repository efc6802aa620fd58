// The text a fuzz input stands for: one character per input byte, or, when the first byte is
// odd, UTF-16 code units from the bytes after it, so that characters beyond Latin-1 come too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xt::fuzz {

inline std::u16string InputText(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    if (size != 0 && (data[0] & 1)) {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
    }
    return text;
}

}  // namespace xt::fuzz
