// A window's text, enabled and visible states, and the thread's keyboard focus and key state.
#include <algorithm>
#include <cstring>

#include "window_internal.h"

using namespace xt::kernel;
using namespace xt::ui::detail;

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent as a message and not stored directly, so that a class can treat its text in its own
    // way. DefWindowProcA stores it and answers TRUE.
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Terminated first, so the caller has a valid string even when the window is gone or its
    // procedure writes nothing.
    buffer[0] = '\0';
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
    return IsWindow(hwnd) ? static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

namespace {
// The window or one of its ancestors has WS_DISABLED.
bool DisabledInLine(HWND hwnd) {
    for (HWND w = hwnd; w; w = GetParent(w))
        if (StyleOf(w) & WS_DISABLED) return true;
    return false;
}

// GetFocus reads the calling thread's focus, so only that can be dropped here. Going through
// SetFocus lets the losing window hear WM_KILLFOCUS.
void DropFocusWithin(HWND hwnd) {
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
}
}  // namespace

// The result tells whether the window was disabled before, not whether the call worked.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    if (!IsWindow(hwnd)) return FALSE;
    const bool wasDisabled = (StyleOf(hwnd) & WS_DISABLED) != 0;
    // The window is already in the state asked for, so no message is sent.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    // A window that can take no input keeps no focus.
    if (!enable) DropFocusWithin(hwnd);
    SetStyleBits(hwnd, WS_DISABLED, !enable);
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

// Looks at the window's own style alone. A disabled ancestor matters to SetFocus, through
// DisabledInLine, but not here.
BOOL IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !(StyleOf(hwnd) & WS_DISABLED) ? TRUE : FALSE; }

// Every command but SW_HIDE shows the window. The result is the earlier visibility, and
// WM_SHOWWINDOW is sent only when it changes.
BOOL ShowWindow(HWND hwnd, int command) {
    if (!IsWindow(hwnd)) return FALSE;
    const bool wasVisible = (StyleOf(hwnd) & WS_VISIBLE) != 0;
    const bool show = command != SW_HIDE;
    if (wasVisible != show) {
        if (!show) DropFocusWithin(hwnd);
        SetStyleBits(hwnd, WS_VISIBLE, show);
        SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    // One hidden ancestor is enough to make the window count as not visible, whatever its own
    // style says.
    for (HWND w = hwnd; w; w = GetParent(w))
        if (!(StyleOf(w) & WS_VISIBLE)) return FALSE;
    return TRUE;
}

// Returns the window that had the focus. A null result may also mean that there was none, or that
// the window was refused for being gone, disabled or another thread's.
HWND SetFocus(HWND hwnd) {
    ThreadRecord& self = Self();
    if (hwnd) {
        auto window = Find<Window>(hwnd);
        if (!window || window->ownerThreadId != self.id) {
            SetLastError(window ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (DisabledInLine(hwnd)) return nullptr;
    }
    HWND old;
    {
        // Held just for the read, as the messages below run procedures that may call GetFocus or
        // SetFocus, which lock the same record. Until the second block, GetFocus still names the
        // old window.
        Guard g = LockRecord(self);
        old = self.focus;
    }
    if (old == hwnd) return old;
    // The window losing the focus hears it first, so its notification comes before anything the
    // new focus reports.
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The procedure may have destroyed the new window while it handled WM_KILLFOCUS. The thread is
    // then left without a focus.
    if (hwnd && !IsWindow(hwnd)) hwnd = nullptr;
    {
        Guard g = LockRecord(self);
        self.focus = hwnd;
    }
    if (hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    ThreadRecord& self = Self();
    Guard g = LockRecord(self);
    return self.focus;
}

SHORT GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    ThreadRecord& self = Self();
    Guard g = LockRecord(self);
    // -32768 is the SHORT with only its top bit set, the sign of a key that is down. The low bit,
    // which Windows uses for toggled keys, stays 0.
    return self.keysDown[static_cast<std::size_t>(vk)] ? static_cast<SHORT>(-32768) : 0;
}
