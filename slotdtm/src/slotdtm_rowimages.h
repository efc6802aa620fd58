// The device list's row images as the bytes of a bitmap file, made when the library is built:
// 128 by 16 pixels, 24 bits a pixel, bottom-up rows, four images 32 pixels wide. Image 0 is empty
// (the face colour); images 1 to 3 are the row states: a found device (a blue disc), a device with
// its DTM (a green disc with a square), a DTM without a found device (a grey square).
#pragma once

#include "slotdtm_icons.h"

namespace xt::slotdtm {

namespace rowimages {
inline constexpr int kWidth = 128;
inline constexpr int kHeight = 16;
inline constexpr int kCell = 32;
inline constexpr std::size_t kFileBytes = pictures::kHeaderBytes + kWidth * kHeight * 3;

constexpr pictures::Rgb PixelOf(int cell, int x, int y) {
    const int dx = 2 * x - (kHeight - 1), dy = 2 * y - (kHeight - 1);
    const bool inDisc = x < kHeight && dx * dx + dy * dy <= (kHeight - 1) * (kHeight - 1);
    const bool inSquare = x >= 18 && x <= 29 && y >= 2 && y <= 13;
    switch (cell) {
        case 1: return inDisc ? pictures::Rgb{0x00, 0x64, 0xC8} : pictures::kFace;
        case 2:
            if (inSquare) return pictures::Rgb{0x80, 0x80, 0x80};
            return inDisc ? pictures::Rgb{0x28, 0xA0, 0x28} : pictures::kFace;
        case 3: return inSquare ? pictures::Rgb{0x80, 0x80, 0x80} : pictures::kFace;
        default: return pictures::kFace;
    }
}

constexpr std::array<char, kFileBytes> Strip() {
    std::array<char, kFileBytes> out{};
    pictures::PutFileHeaders(out, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {  // y from the top
        for (int x = 0; x < kWidth; ++x) {
            const pictures::Rgb c = PixelOf(x / kCell, x % kCell, y);
            const std::size_t at = pictures::kHeaderBytes + static_cast<std::size_t>((kHeight - 1 - y) * kWidth + x) * 3;
            out[at] = static_cast<char>(c.b);
            out[at + 1] = static_cast<char>(c.g);
            out[at + 2] = static_cast<char>(c.r);
        }
    }
    return out;
}
}  // namespace rowimages

inline constexpr auto kRowImages = rowimages::Strip();  // 221

}  // namespace xt::slotdtm
