// The pictures of the device list's row states: one bitmap file of six images 32 by 16 pixels
// side by side (image n for state n; image 0 unused), on a magenta background that the image
// list takes as its mask colour.
#pragma once

#include <string_view>

namespace xt::busdtm {
std::string_view DeviceListStatesBitmap();
}  // namespace xt::busdtm
