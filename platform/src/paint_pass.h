// Between the window layer and the drawing side: the window layer asks for paint passes and
// tells the drawing side when a window's surface can go.
#pragma once

#include "platform/window.h"

namespace xt::ui {
// Paints hwnd now (RedrawWindow, UpdateWindow, and DefWindowProcA's WM_PAINT), as rdwFlags ask
// (RDW_ERASE, RDW_ALLCHILDREN ...); on return nothing of it waits to be painted.
void RunPaintPass(HWND hwnd, UINT rdwFlags);
// hwnd is being destroyed: whatever was drawn on it goes.
void DropWindowSurface(HWND hwnd);
}  // namespace xt::ui
