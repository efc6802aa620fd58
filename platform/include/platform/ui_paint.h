// What the last paint pass left on a control: the colours its parent answered to the
// control's WM_CTLCOLOR* (or the system's, when the parent left them), read back by tests and
// the frame host.
#pragma once

#include "platform/gdi.h"

namespace xt::ui {
struct PaintedColors {
    bool painted = false;  // false until a paint pass reached the control
    UINT message = 0;      // the WM_CTLCOLOR* its paint sent; 0 for an owner-drawn button
    COLORREF text = CLR_INVALID;
    COLORREF background = CLR_INVALID;
    COLORREF brush = CLR_INVALID;  // the colour of the brush it was painted with
};
XT_EXPORT PaintedColors GetPaintedColors(HWND hwnd);
}  // namespace xt::ui
