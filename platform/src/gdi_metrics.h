// The drawing layer's view of the pinned numbers (ui_metrics.h): the dialog font and the
// system colours.
#pragma once

#include "platform/gdi.h"

namespace xt::gdi::metrics {
inline constexpr LONG kFontHeight = xt::ui::kDialogFontHeight;
inline constexpr LONG kFontAscent = xt::ui::kDialogFontAscent;
inline constexpr LONG kAveCharWidth = xt::ui::kDialogFontCharWidth;
inline constexpr LONG CharWidth(char) { return xt::ui::kDialogFontCharWidth; }

// The system colours the layer knows (the others read as 0 and have no brush).
inline constexpr int kSysColourIndexes[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HIGHLIGHT,
                                            COLOR_BTNFACE, COLOR_GRAYTEXT, COLOR_BTNTEXT};
}  // namespace xt::gdi::metrics
