/*
 * Computes a complete bitmap file at compile time: headers first, then the pixels, with a coloured
 * square in each image but the first and magenta around it. The result is a constant array that
 * DeviceListStatesBitmap hands out as a view, so nothing is drawn or allocated at run time.
 */
#include "devicelist_states_bitmap.h"

#include <array>
#include <cstdint>

#include "dialog_pictures.h"

namespace xt::busdtm {
namespace {

// 192 is six images of 32 pixels; a further state needs another 32 and another colour.
constexpr int kWidth = 192, kHeight = 16, kImage = 32;
constexpr int kRowBytes = kWidth * 3;  // 24 bits per pixel, a multiple of 4
constexpr int kPixelOffset = static_cast<int>(xt::dialog_pictures::kHeaderBytes);
constexpr int kFileSize = kPixelOffset + kRowBytes * kHeight;

// Blue, green, red of each state's square: 1 module without DTM, 2 module with its DTM, 3 DTM
// connected, 4 unknown module, 5 DTM not connected.
constexpr std::array<std::array<std::uint8_t, 3>, 6> kColours{{{0xFF, 0x00, 0xFF},
                                                               {0xC0, 0x60, 0x00},
                                                               {0x00, 0xA0, 0x00},
                                                               {0x00, 0xC0, 0xE0},
                                                               {0x00, 0x00, 0xD0},
                                                               {0x80, 0x80, 0x80}}};

constexpr std::array<char, kFileSize> Build() {
    std::array<char, kFileSize> b{};
    xt::dialog_pictures::PutFileHeaders(b, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int image = x / kImage, ix = x % kImage;
            // The square covers columns 10 to 21 and rows 2 to 13, 12 by 12 pixels. It lies
            // centred, so the order in which the file stores its rows does not show.
            const bool square = image > 0 && ix >= 10 && ix < 22 && y >= 2 && y < 14;
            const auto& c = kColours[static_cast<std::size_t>(square ? image : 0)];
            // Pixel x 42, y 2 belongs to image 1 at its column 10 and starts 2 * 576 + 42 * 3 =
            // 1278 bytes behind the headers.
            const int at = kPixelOffset + y * kRowBytes + x * 3;
            for (int k = 0; k < 3; ++k)
                b[static_cast<std::size_t>(at + k)] = static_cast<char>(c[static_cast<std::size_t>(k)]);
        }
    return b;
}

constexpr std::array<char, kFileSize> kBitmap = Build();

}  // namespace

// The data contains zero bytes, so users must go by the view's size and not by a terminator.
std::string_view DeviceListStatesBitmap() { return {kBitmap.data(), kBitmap.size()}; }

}  // namespace xt::busdtm
