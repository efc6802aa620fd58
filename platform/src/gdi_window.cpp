// Windows' surfaces: an RGB buffer per window of its client size, made on the first GetDC,
// resized (keeping what overlaps) when the client size changed, dropped with the window.
#include <algorithm>

#include "bitmap_file.h"
#include "gdi_state.h"
#include "platform/window.h"

namespace xt::gdi {
std::shared_ptr<Surface> WindowSurface(State& s, HWND hwnd, LONG width, LONG height) {
    // Taken by reference: a first call creates an empty entry, and the assignment at the end fills
    // it in place.
    auto& surface = s.windowSurfaces[hwnd];
    if (surface && surface->width == width && surface->height == height) return surface;
    auto fresh = std::make_shared<Surface>(width, height, RGB(255, 255, 255));
    // Copies only the area both sizes share. Growing from 10 to 15 columns keeps the 10 and leaves
    // the new 5 white; shrinking cuts the rest off.
    if (surface)
        for (LONG y = 0; y < std::min(height, surface->height); ++y)
            for (LONG x = 0; x < std::min(width, surface->width); ++x) fresh->At(x, y) = surface->At(x, y);
    // Contexts opened earlier hold their own share of the old surface, so it lives on until they
    // are released.
    surface = fresh;
    return surface;
}

void DropSurface(HWND hwnd) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    s.windowSurfaces.erase(hwnd);
}
}  // namespace xt::gdi

using namespace xt::gdi;

HDC GetDC(HWND hwnd) {
    RECT client{};
    if (!hwnd || !GetClientRect(hwnd, &client)) return nullptr;
    // Limits the allocation to the largest bitmap side. A side of 0 gives an empty surface on
    // which Inside is false everywhere, so drawing does nothing.
    const LONG width = std::clamp<LONG>(client.right - client.left, 0, kMaxBitmapSide);
    const LONG height = std::clamp<LONG>(client.bottom - client.top, 0, kMaxBitmapSide);
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context c;
    c.window = hwnd;
    c.target = WindowSurface(s, hwnd, width, height);
    return AddContext(s, std::move(c));
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    // The window must be the one the context was opened for. Memory contexts are refused and go
    // through DeleteDC.
    if (!c || !c->window || c->window != hwnd) return 0;
    Unselect(s, *c);
    s.contexts.erase(reinterpret_cast<std::uintptr_t>(hdc));
    return 1;
}
