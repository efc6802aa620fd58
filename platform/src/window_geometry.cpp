// Where windows are and how large: moving and sizing (a window's minimum tracking size is
// honoured), and coordinates between windows and the screen.
#include <algorithm>
#include <climits>

#include "window_internal.h"

using namespace xt::kernel;
using namespace xt::ui::detail;

namespace {
// The rectangle is relative to the parent's origin, or to the screen when there is no parent. A
// missing window gives an empty one.
RECT RectOf(HWND hwnd) {
    auto window = WindowOf(hwnd);
    if (!window) return {};
    Guard g(window->lock);
    return window->rect;
}

// The screen position of the window's client origin.
POINT ScreenOrigin(HWND hwnd) {
    POINT p{0, 0};
    // Each position is relative to the next window up, so they add: a control at 10, 5 in a dialog
    // at 100, 200 starts at 110, 205 on the screen.
    for (HWND w = hwnd; w; w = GetParent(w)) {
        const RECT r = RectOf(w);
        p.x += r.left;
        p.y += r.top;
    }
    return p;
}

// Moves and sizes the window; a size below what WM_GETMINMAXINFO asks for is raised to it.
void Place(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy) {
    const RECT old = RectOf(hwnd);
    // Only a change of size asks for the limits, so a pure move keeps the size as it is.
    const bool resized = cx != old.right - old.left || cy != old.bottom - old.top;
    if (resized) {
        MINMAXINFO info{};
        // These are the limits when the window does not answer: a minimum of 0 and a maximum of
        // half of INT_MAX, which leaves room to add a position to the size.
        info.ptMaxTrackSize = POINT{INT_MAX / 2, INT_MAX / 2};
        SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        // The minimum wins over a smaller maximum, because std::clamp needs its bounds in order:
        // with minimum 200 and maximum 100, a request for 150 is clamped between 200 and 200.
        cx = std::clamp<LONG>(cx, std::max<LONG>(info.ptMinTrackSize.x, 0), std::max(info.ptMaxTrackSize.x, info.ptMinTrackSize.x));
        cy = std::clamp<LONG>(cy, std::max<LONG>(info.ptMinTrackSize.y, 0), std::max(info.ptMaxTrackSize.y, info.ptMinTrackSize.y));
    }
    // Looked up only now, since the procedure may have destroyed the window while answering
    // WM_GETMINMAXINFO.
    auto window = WindowOf(hwnd);
    if (!window) return;
    {
        Guard g(window->lock);
        window->rect = RECT{x, y, x + cx, y + cy};
    }
    // The new rectangle is already stored and the lock released, so a procedure that asks for its
    // size or position during these messages gets the new one. Coordinates travel as 16-bit
    // halves: -5 arrives as 0xFFFB and has to be read back as signed.
    if (x != old.left || y != old.top) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    // Compared anew because the limits may have restored the old size: a window 200 wide with
    // minimum 200, asked to become 150, gets no WM_SIZE.
    if (cx != old.right - old.left || cy != old.bottom - old.top)
        SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)));
}
}  // namespace

// Completes the request to a full rectangle, taking from the current one what SWP_NOMOVE or
// SWP_NOSIZE excludes, and leaves the rest to Place. Of insertAfter, only HWND_TOPMOST and
// HWND_NOTOPMOST have an effect, on WS_EX_TOPMOST.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!IsWindow(hwnd)) return FALSE;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) SetWindowLongPtrA(hwnd, GWL_EXSTYLE, GetWindowLongPtrA(hwnd, GWL_EXSTYLE) | WS_EX_TOPMOST);
        if (insertAfter == HWND_NOTOPMOST)
            SetWindowLongPtrA(hwnd, GWL_EXSTYLE, GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_TOPMOST));
    }
    const RECT r = RectOf(hwnd);
    const LONG nx = (flags & SWP_NOMOVE) ? r.left : x;
    const LONG ny = (flags & SWP_NOMOVE) ? r.top : y;
    const LONG ncx = (flags & SWP_NOSIZE) ? r.right - r.left : std::max(cx, 0);
    const LONG ncy = (flags & SWP_NOSIZE) ? r.bottom - r.top : std::max(cy, 0);
    Place(hwnd, nx, ny, ncx, ncy);
    // Shown only after it has been placed, so WM_SHOWWINDOW finds the window at its new position.
    // If both flags are given, hiding comes last and wins.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return FALSE;
    if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

// The client area is the whole rectangle moved to 0, 0; no frame or caption is taken off. That is
// why ScreenOrigin serves for both client and window coordinates.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect || !IsWindow(hwnd)) return FALSE;
    const RECT r = RectOf(hwnd);
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect || !IsWindow(hwnd)) return FALSE;
    const RECT r = RectOf(hwnd);
    const POINT origin = ScreenOrigin(hwnd);
    *rect = RECT{origin.x, origin.y, origin.x + (r.right - r.left), origin.y + (r.bottom - r.top)};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    if (!point || !IsWindow(hwnd)) return FALSE;
    const POINT origin = ScreenOrigin(hwnd);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    if (!point || !IsWindow(hwnd)) return FALSE;
    const POINT origin = ScreenOrigin(hwnd);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// Shifts points by the distance between two origins, a null window standing for the screen. From a
// window at 100, 50 to one at 30, 20 each point moves by 70, 30.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    if ((from && !IsWindow(from)) || (to && !IsWindow(to))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const POINT a = from ? ScreenOrigin(from) : POINT{0, 0};
    const POINT b = to ? ScreenOrigin(to) : POINT{0, 0};
    const LONG dx = a.x - b.x;
    const LONG dy = a.y - b.y;
    // Without points the loop is skipped, and the offset is still returned.
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Two windows with the same origin return 0, just as a failure does. The cleared last error
    // tells the caller which it was.
    SetLastError(0);
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}
