// The plain word a person would use for a colour, for descriptions of what controls show.
#pragma once

#include "platform/ui_metrics.h"

namespace xt::ui::detail {
// "black", "grey", "light grey", "white", or a hue: "red", "orange", "yellow", "green", "cyan",
// "blue", "purple", "magenta".
const char* ColourName(COLORREF colour);
}  // namespace xt::ui::detail
