// The drawing layer's pinned numbers: the dialog font's metrics and the system colours.
#pragma once

#include "platform/gdi.h"

namespace xt::gdi::metrics {
inline constexpr LONG kFontHeight = 13;
inline constexpr LONG kFontAscent = 11;
inline constexpr LONG kAveCharWidth = 6;
inline constexpr LONG CharWidth(char) { return kAveCharWidth; }

struct SysColourValue {
    int index;
    COLORREF value;
};
inline constexpr SysColourValue kSysColours[] = {
    {COLOR_WINDOW, RGB(255, 255, 255)},  {COLOR_WINDOWTEXT, RGB(0, 0, 0)},  {COLOR_HIGHLIGHT, RGB(0, 120, 215)},
    {COLOR_BTNFACE, RGB(240, 240, 240)}, {COLOR_GRAYTEXT, RGB(109, 109, 109)}, {COLOR_BTNTEXT, RGB(0, 0, 0)},
};
}  // namespace xt::gdi::metrics
