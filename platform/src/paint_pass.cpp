// The paint pass until drawing exists: painting only marks the window painted.
#include "paint_pass.h"

#include "kernel.h"

namespace xt::ui {
void RunPaintPass(HWND hwnd, UINT) { xt::kernel::ValidateWindow(hwnd); }

void DropWindowSurface(HWND) {}
}  // namespace xt::ui
