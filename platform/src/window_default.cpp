// What a window does with a message its class leaves alone, and the calls that paint.
#include <algorithm>
#include <cstring>

#include "paint_pass.h"
#include "window_internal.h"

using namespace xt::kernel;
using namespace xt::ui::detail;

namespace {
// The size counts the terminator, as WM_GETTEXT defines it: "hello" with a size of 4 is copied as
// "hel" plus the zero, and 3 is returned.
LRESULT CopyText(HWND hwnd, WPARAM size, LPARAM buffer) {
    auto* out = reinterpret_cast<char*>(buffer);
    // Zero has to stop here, because size - 1 would wrap round to a huge count.
    if (!out || size == 0) return 0;
    const std::string text = TextOf(hwnd);
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}
}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SETTEXT:
            // A null pointer stores an empty text.
            StoreText(hwnd, lParam ? reinterpret_cast<const char*>(lParam) : "");
            return TRUE;
        case WM_GETTEXT: return CopyText(hwnd, wParam, lParam);
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(TextOf(hwnd).size());
        case WM_SETFONT:
            if (auto window = WindowOf(hwnd)) {
                Guard g(window->lock);
                window->font = static_cast<LONG_PTR>(wParam);
            }
            return 0;
        case WM_GETFONT:
            if (auto window = WindowOf(hwnd)) {
                Guard g(window->lock);
                return window->font;
            }
            return 0;
        case WM_PAINT: xt::ui::RunPaintPass(hwnd, RDW_ERASE); return 0;
        // A class that wants to stay open must handle WM_CLOSE itself; reaching this point
        // destroys the window.
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        default: return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// With RDW_UPDATENOW the window is painted at once and the flags are left to RunPaintPass.
// Otherwise it is only marked, and the same flags are passed down to its children when
// RDW_ALLCHILDREN asks for it.
BOOL RedrawWindow(HWND hwnd, const RECT*, void*, UINT flags) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (flags & RDW_UPDATENOW) {
        xt::ui::RunPaintPass(hwnd, flags);
        return TRUE;
    }
    if (flags & RDW_INVALIDATE) {
        InvalidateRect(hwnd, nullptr, (flags & RDW_ERASE) ? TRUE : FALSE);
        if (flags & RDW_ALLCHILDREN)
            for (HWND child : ChildrenOf(hwnd)) RedrawWindow(child, nullptr, nullptr, flags);
    }
    // Comes last, so when both RDW_INVALIDATE and RDW_VALIDATE are given the window ends up not
    // pending.
    if (flags & RDW_VALIDATE) ValidateWindow(hwnd);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    // A window with nothing pending is not painted, and the call still succeeds.
    if (IsPaintPending(hwnd)) xt::ui::RunPaintPass(hwnd, RDW_ERASE);
    return TRUE;
}
