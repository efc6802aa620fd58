// Per-thread message queues, thread and window timers, and minimal windows (a handle, an owner
// thread and a window procedure), enough for the pumping rules and for user interfaces to grow.
//
// A thread's queue exists from its first PeekMessage/GetMessage (or CoInitialize, or creating a
// window). Posted messages, to the thread or to its windows, come out first in, first out;
// WM_QUIT, WM_PAINT and WM_TIMER are made only when nothing is posted, one pending per window or
// timer. Messages sent from another thread run inside the owner's PeekMessage/GetMessage or
// pumping wait, while the sender waits.
#pragma once

#include "platform/handle.h"

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;

struct POINT {
    LONG x;
    LONG y;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// PeekMessage/GetMessage window filter meaning "thread messages only".
inline HWND const HWND_THREAD_MESSAGES = reinterpret_cast<HWND>(~static_cast<std::uintptr_t>(0));

// FALSE with ERROR_INVALID_THREAD_ID when the thread has no queue (yet, or any more).
XT_EXPORT BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// Blocks until a message passes the filter (window: nullptr = any; range 0,0 = all) and removes
// it; 0 for WM_QUIT, nonzero otherwise.
XT_EXPORT BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
XT_EXPORT BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Calls the window's procedure (or a timer's TIMERPROC); a message for another thread's
// window, or for none, is not dispatched.
XT_EXPORT LRESULT DispatchMessageA(const MSG* msg);
XT_EXPORT BOOL TranslateMessage(const MSG* msg);  // no keyboard here: nothing to translate
XT_EXPORT void PostQuitMessage(int exitCode);

// A window's messages go to its owner's queue; nullptr posts to the calling thread.
XT_EXPORT BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the window procedure on the window's owner thread and returns its result: directly when
// called there, else the caller waits and meanwhile serves what is sent to it. 0 when the window
// is gone.
XT_EXPORT LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Thread timer (hwnd nullptr): returns a new id (or renews timer `id` of this thread); its
// WM_TIMER comes out of this thread's own loop only. Window timer: keyed by (hwnd, id), its
// WM_TIMER goes to the window procedure, or to `proc` when given. 0 on failure.
XT_EXPORT UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
XT_EXPORT BOOL KillTimer(HWND hwnd, UINT_PTR id);

XT_EXPORT BOOL DestroyWindow(HWND hwnd);  // on the owner thread only; sends WM_DESTROY first
XT_EXPORT BOOL IsWindow(HWND hwnd);
// Asks for one WM_PAINT, made when the owner's queue is idle (the rectangle is not kept).
XT_EXPORT BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_USERDATA = -21;
XT_EXPORT LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
XT_EXPORT LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);

// The text-API names resolve to the 8-bit forms.
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) { return PostThreadMessageA(t, m, w, l); }
inline BOOL GetMessage(LPMSG m, HWND h, UINT lo, UINT hi) { return GetMessageA(m, h, lo, hi); }
inline BOOL PeekMessage(LPMSG m, HWND h, UINT lo, UINT hi, UINT r) { return PeekMessageA(m, h, lo, hi, r); }
inline LRESULT DispatchMessage(const MSG* m) { return DispatchMessageA(m); }
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageA(h, m, w, l); }
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageA(h, m, w, l); }
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v) { return SetWindowLongPtrA(h, i, v); }
inline LONG_PTR GetWindowLongPtr(HWND h, int i) { return GetWindowLongPtrA(h, i); }

inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_RAWINPUT = 0x0400;
inline constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY | QS_RAWINPUT;
inline constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
inline constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

inline constexpr DWORD MWMO_WAITALL = 0x0001;
inline constexpr DWORD MWMO_ALERTABLE = 0x0002;
inline constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// Waits for the handles or for input of the kinds in wakeMask, dispatching nothing:
// WAIT_OBJECT_0+count when input came first. Input counts when it arrived since the thread last
// looked at its queue (PeekMessage/GetMessage), or with MWMO_INPUTAVAILABLE whenever any is there.
// Due timers always count as QS_TIMER input. count may be 0.
XT_EXPORT DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask,
                                            DWORD flags);
XT_EXPORT DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                          DWORD wakeMask);

namespace xt {
// Creates a window owned by the calling thread (which gets a queue) with this procedure and
// GWLP_USERDATA value. Window classes and CreateWindowEx can grow on top of this.
XT_EXPORT HWND CreateWindowWithProc(WNDPROC proc, LONG_PTR userData = 0);
}  // namespace xt
