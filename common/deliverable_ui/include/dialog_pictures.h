// The deliverables' small dialog pictures as the bytes of bitmap files, made when a library is
// built: 16 by 16 pixels, 24 bits a pixel, bottom-up rows. Each is a disc of its colour with a
// mark of the dialog's ink on the dialog's face colour. Each library serves the ones its dialogs
// show under its own resource ids.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace xt::dialog_pictures {

inline constexpr int kSize = 16;
inline constexpr std::size_t kHeaderBytes = 14 + 40;
inline constexpr std::size_t kFileBytes = kHeaderBytes + kSize * kSize * 3;
struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb kFace{0xF0, 0xF0, 0xF0};
inline constexpr Rgb kInk{0x00, 0x00, 0x00};

// Which of the marks a picture carries in its disc.
enum class Mark { kBar, kDot, kCross, kNone };

template <std::size_t N>
constexpr void Put32(std::array<char, N>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The two headers of a bitmap file of N bytes holding a picture of that size, 24 bits a pixel
// (rows of a multiple of 4 bytes), its pixels right behind the headers.
template <std::size_t N>
constexpr void PutFileHeaders(std::array<char, N>& out, int width, int height) {
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<std::uint32_t>(N));
    Put32(out, 10, kHeaderBytes);
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<std::uint32_t>(width));
    Put32(out, 22, static_cast<std::uint32_t>(height));
    out[26] = 1;   // planes
    out[28] = 24;  // bits a pixel
    Put32(out, 34, static_cast<std::uint32_t>(N - kHeaderBytes));
}

// The picture: the face, a disc of the colour, and the mark in ink.
constexpr std::array<char, kFileBytes> Icon(Rgb disc, Mark mark) {
    std::array<char, kFileBytes> out{};
    PutFileHeaders(out, kSize, kSize);
    for (int y = 0; y < kSize; ++y) {  // y from the top
        for (int x = 0; x < kSize; ++x) {
            const int dx = 2 * x - (kSize - 1), dy = 2 * y - (kSize - 1);
            const bool inDisc = dx * dx + dy * dy <= (kSize - 1) * (kSize - 1);
            bool inMark = false;
            switch (mark) {
                case Mark::kBar: inMark = (x == 7 || x == 8) && y >= 3 && y <= 12 && y != 10; break;
                case Mark::kDot: inMark = (x == 7 || x == 8) && ((y >= 6 && y <= 12) || y == 3 || y == 4); break;
                case Mark::kCross: inMark = y >= 4 && y <= 11 && (x - y == 0 || x + y == 15); break;
                case Mark::kNone: break;
            }
            const Rgb c = inDisc ? (inMark ? kInk : disc) : kFace;
            const std::size_t at = kHeaderBytes + static_cast<std::size_t>((kSize - 1 - y) * kSize + x) * 3;
            out[at] = static_cast<char>(c.b);
            out[at + 1] = static_cast<char>(c.g);
            out[at + 2] = static_cast<char>(c.r);
        }
    }
    return out;
}

// A warning: an exclamation mark on amber. Information: an "i" on blue.
inline constexpr auto kWarning = Icon({0xFF, 0xC8, 0x00}, Mark::kBar);
inline constexpr auto kInformation = Icon({0x00, 0x64, 0xC8}, Mark::kDot);

constexpr std::string_view BytesOf(const std::array<char, kFileBytes>& picture) {
    return {picture.data(), picture.size()};
}
}  // namespace xt::dialog_pictures
