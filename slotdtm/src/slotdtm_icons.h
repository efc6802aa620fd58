// The module DTM's small pictures as the bytes of bitmap files, made when the library is built:
// 16 by 16 pixels, 24 bits a pixel, bottom-up rows. Each is a disc of its colour with a mark of
// the dialog's ink on the dialog's face colour: the icons 230 (warning), 231 (information), 232
// (error marker) and 233 (changed marker) of the address dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace xt::slotdtm {

namespace pictures {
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

constexpr void Put32(std::array<char, kFileBytes>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The picture: the face, a disc of the colour, and the mark in ink.
constexpr std::array<char, kFileBytes> Icon(Rgb disc, Mark mark) {
    std::array<char, kFileBytes> out{};
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, kFileBytes);
    Put32(out, 10, kHeaderBytes);
    Put32(out, 14, 40);
    Put32(out, 18, kSize);
    Put32(out, 22, kSize);
    out[26] = 1;   // planes
    out[28] = 24;  // bits a pixel
    Put32(out, 34, kSize * kSize * 3);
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
}  // namespace pictures

inline constexpr auto kWarningIcon = pictures::Icon({0xFF, 0xC8, 0x00}, pictures::Mark::kBar);         // 230
inline constexpr auto kInformationIcon = pictures::Icon({0x00, 0x64, 0xC8}, pictures::Mark::kDot);     // 231
inline constexpr auto kErrorMarkerIcon = pictures::Icon({0xDC, 0x14, 0x14}, pictures::Mark::kCross);   // 232
inline constexpr auto kChangedMarkerIcon = pictures::Icon({0x28, 0xA0, 0x28}, pictures::Mark::kNone);  // 233

constexpr std::string_view BytesOf(const std::array<char, pictures::kFileBytes>& picture) {
    return {picture.data(), picture.size()};
}
}  // namespace xt::slotdtm
