// Bitmap files, read as LoadImageA reads a file it is given.
// - A file that is refused says why and leaves no picture.
// - A file that reads gives exactly width x height pixels within the allowed sides, each a
//   plain colour (no bits above the 24 of red, green and blue).
#include <cstdint>
#include <span>

#include "bitmap_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xt::gdi::BitmapImage image;
    const std::string why = xt::gdi::ReadBitmapFile(std::span<const BYTE>(data, size), image);
    if (!why.empty()) {
        FUZZ_CHECK(image.pixels.empty() && image.width == 0 && image.height == 0, "a refused file leaves no picture");
        return 0;
    }
    FUZZ_CHECK(image.width > 0 && image.height > 0, "a picture has pixels");
    FUZZ_CHECK(image.width <= xt::gdi::kMaxBitmapSide && image.height <= xt::gdi::kMaxBitmapSide, "sides are bounded");
    FUZZ_CHECK(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height), "one colour a pixel");
    for (DWORD p : image.pixels) FUZZ_CHECK((p >> 24) == 0, "pixels are plain colours");
    return 0;
}
