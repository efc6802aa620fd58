// Headless windows: classes, a parent and children, text, style, id, a rectangle, enabled and
// visible states, the keyboard focus, and the messages of a window's life. Nothing is shown;
// what a window would show is its state, read back by the layer's tests and the frame host.
//
// Coordinates: a child's rectangle is in its parent's client coordinates, a top-level window's in
// screen coordinates. Windows here have no frame or caption, so a window's client area is its
// whole rectangle. Window class names compare without regard to case, as Windows compares them.
#pragma once

#include <string_view>

#include "platform/message.h"
#include "platform/module.h"

struct HMENU__;
using HMENU = HMENU__*;

// ---- message numbers ----
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_MOUSELAST = 0x020E;
// Offered to the child holding the focus before a keyboard or mouse message is handled; a reply
// of 1 means the child took it.
inline constexpr UINT WM_FORWARDMSG = 0x037F;

// ---- styles ----
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;

inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ---- ShowWindow, SetWindowPos, RedrawWindow, GetWindow, Get/SetWindowLongPtr ----
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<std::intptr_t>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));

inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;

inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

inline constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

// ---- keys ----
inline constexpr UINT VK_CANCEL = 0x03;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_EXECUTE = 0x2B;
inline constexpr UINT VK_DELETE = 0x2E;

// WM_GETDLGCODE answers: what a control wants of the keys the dialog manager would take.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;  // lParam is the MSG* asked about
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// ---- words in message parameters ----
inline constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return MAKELONG(lo, hi); }
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }

// ---- structures ----
// WM_CREATE's lParam.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// WM_GETMINMAXINFO's lParam: a window is never sized below ptMinTrackSize.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// WM_NOTIFY's lParam starts with this.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

struct SIZE {
    LONG cx;
    LONG cy;
};

// ---- windows ----
// The class must be registered (xt::ui::RegisterWindowClass, or one of the layer's controls).
// A child (WS_CHILD) needs a live parent on the calling thread; its menu argument is its id.
// WM_CREATE gets the CREATESTRUCTA; an answer of -1 destroys the window and the call gives
// nullptr. WM_SIZE follows WM_CREATE.
XT_EXPORT HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                               int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
inline HWND CreateWindowA(LPCSTR cls, LPCSTR name, DWORD style, int x, int y, int w, int h, HWND parent, HMENU menu,
                          HINSTANCE instance, LPVOID param) {
    return CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, instance, param);
}
XT_EXPORT LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
XT_EXPORT LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

XT_EXPORT HWND GetParent(HWND hwnd);
XT_EXPORT HWND GetWindow(HWND hwnd, UINT relation);
XT_EXPORT BOOL IsChild(HWND parent, HWND hwnd);  // any depth
XT_EXPORT HWND GetDlgItem(HWND parent, int id);  // a direct child with that id
XT_EXPORT int GetDlgCtrlID(HWND hwnd);
// Copies the class name as registered (cut to size - 1, NUL-ended); characters copied, 0 on error.
XT_EXPORT int GetClassNameA(HWND hwnd, LPSTR buffer, int size);

XT_EXPORT BOOL SetWindowTextA(HWND hwnd, LPCSTR text);                // sends WM_SETTEXT
XT_EXPORT int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);      // sends WM_GETTEXT
XT_EXPORT int GetWindowTextLengthA(HWND hwnd);                        // sends WM_GETTEXTLENGTH

XT_EXPORT BOOL EnableWindow(HWND hwnd, BOOL enable);  // nonzero when it was disabled before
XT_EXPORT BOOL IsWindowEnabled(HWND hwnd);
XT_EXPORT BOOL ShowWindow(HWND hwnd, int command);  // nonzero when it was visible before
// Visible when it and every ancestor have WS_VISIBLE.
XT_EXPORT BOOL IsWindowVisible(HWND hwnd);

// The focus belongs to the calling thread: SetFocus sends WM_KILLFOCUS to the window losing it,
// then WM_SETFOCUS to the new one; a disabled window, or one of another thread, does not take it.
XT_EXPORT HWND SetFocus(HWND hwnd);
XT_EXPORT HWND GetFocus();
// Key state of the calling thread, as the messages it took from its queue left it: the high bit
// is set while the key is down.
XT_EXPORT SHORT GetKeyState(int vk);

XT_EXPORT BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
XT_EXPORT BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
XT_EXPORT BOOL GetClientRect(HWND hwnd, RECT* rect);
XT_EXPORT BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
XT_EXPORT BOOL ClientToScreen(HWND hwnd, POINT* point);
XT_EXPORT BOOL ScreenToClient(HWND hwnd, POINT* point);
// From one window's client coordinates to another's (nullptr: the screen); the answer's low word
// is the horizontal shift, its high word the vertical one.
XT_EXPORT int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);

// A paint pass over the window (and with RDW_ALLCHILDREN its children).
XT_EXPORT BOOL RedrawWindow(HWND hwnd, const RECT* update, void* region, UINT flags);
XT_EXPORT BOOL UpdateWindow(HWND hwnd);  // paints now what is waiting to be painted

inline constexpr auto& CreateWindowEx = CreateWindowExA;
inline constexpr auto& DefWindowProc = DefWindowProcA;
inline constexpr auto& CallWindowProc = CallWindowProcA;
inline constexpr auto& GetClassName = GetClassNameA;
inline constexpr auto& SetWindowText = SetWindowTextA;
inline constexpr auto& GetWindowText = GetWindowTextA;
inline constexpr auto& GetWindowTextLength = GetWindowTextLengthA;

namespace xt::ui {
// Registers a window class of this process; FALSE when the name is empty, or taken by another
// procedure. The name is kept as given and compared without regard to case.
XT_EXPORT BOOL RegisterWindowClass(std::string_view name, WNDPROC proc);
// The procedure a class was registered with, or nullptr.
XT_EXPORT WNDPROC FindWindowClass(std::string_view name);
// The top-level window above hwnd (hwnd itself when it has no parent).
XT_EXPORT HWND GetTopLevel(HWND hwnd);
}  // namespace xt::ui
