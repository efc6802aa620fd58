/*
 * Turns an RGB colour into a plain word from its brightest and dimmest channels: near-black is
 * settled first, then the greys, then a hue angle looked up in ascending bands.
 */
#include "colour_name.h"

#include <algorithm>

namespace xt::ui::detail {
const char* ColourName(COLORREF colour) {
    const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    if (high < 48) return "black";
    const int chroma = high - low;
    // Little colour against its brightness reads as a shade of grey.
    if (chroma * 4 < high) return high > 224 ? "white" : high > 160 ? "light grey" : "grey";
    int hue = 0;  // degrees
    // Adding 360 folds negative angles back: (200, 0, 50) gives -15, so 345, which lies past the
    // last band and falls through to red.
    if (high == r) hue = (60 * (g - b) / chroma + 360) % 360;
    else if (high == g) hue = 120 + 60 * (b - r) / chroma;
    else hue = 240 + 60 * (r - g) / chroma;
    static constexpr struct {
        int below;
        const char* name;
    } kHues[] = {{15, "red"},   {40, "orange"}, {70, "yellow"},  {165, "green"},
                 {195, "cyan"}, {260, "blue"},  {290, "purple"}, {340, "magenta"}};
    for (const auto& h : kHues)
        if (hue < h.below) return h.name;
    return "red";
}
}  // namespace xt::ui::detail
