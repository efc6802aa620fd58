// The bitmap-file reader behind LoadImageA(LR_LOADFROMFILE) and the bitmap resources: a file
// is outside input, so every size and offset it states is checked against its length before a
// byte is read, and anything the reader does not take is refused with the reason.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/types.h"

namespace xt::gdi {
// A decoded picture: rows top to bottom, each pixel a COLORREF (0x00BBGGRR).
struct BitmapImage {
    LONG width = 0;
    LONG height = 0;
    std::vector<DWORD> pixels;
};

// The sides a bitmap may have here; larger files are refused rather than allocated.
inline constexpr LONG kMaxBitmapSide = 0x4000;
inline constexpr std::int64_t kMaxBitmapPixels = std::int64_t{1} << 24;

// Reads the bytes of a bitmap file (file header, then a core (12 bytes) or info header (40 bytes
// or a later, longer form), colour table, pixel rows). Uncompressed forms only: 1, 4, 8 bits
// through the colour table, 16 (5-5-5), 24 and 32 bits direct. Empty on success; otherwise the
// reason, and `image` is left empty.
std::string ReadBitmapFile(std::span<const BYTE> bytes, BitmapImage& image);
}  // namespace xt::gdi
