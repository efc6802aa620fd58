// Dialogs from templates held as data, and the dialog manager: creation as a child of a window
// with a dialog procedure and an init parameter, dialog units, keyboard navigation (Tab and
// Shift+Tab through the tab stops in template order, radio groups, Return to the default push
// button, Escape as IDCANCEL, WM_GETDLGCODE honoured), and the Dlg* helpers.
#pragma once

#include <span>
#include <string_view>

#include "platform/controls.h"
#include "platform/messagebox.h"
#include "platform/resources.h"
#include "platform/ui_metrics.h"
#include "platform/window.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Dialog styles.
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_3DLOOK = 0x0004;
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;

// Get/SetWindowLongPtrA indexes of a dialog window. A dialog procedure that answers a message
// with a value (WM_GETDLGCODE, DM_GETDEFID ...) returns TRUE and puts the value at
// DWLP_MSGRESULT.
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = 8;
inline constexpr int DWLP_USER = 16;

// The default push button: DM_GETDEFID answers MAKELONG(id, DC_HASDEFID) (0 when there is none).
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

namespace xt::ui {
// The window class of dialogs, as Windows names it.
inline constexpr const char* kDialogClass = "#32770";
// The window class of a dialog item naming a control by class id; its window text is the
// class id text ("{...}"). The control-host side registers it.
inline constexpr const char* kControlHostClass = "XtControlHost";

// One control of a template. className is a window class ("Button", "Edit" ...) or the braced
// text of a class id, hosted in a kControlHostClass window.
struct DialogItem {
    int id;
    std::string_view className;
    std::string_view text;
    DWORD style;    // WS_CHILD is added; WS_VISIBLE is as given
    DWORD exStyle;
    short x;        // rectangle in dialog units
    short y;
    short cx;
    short cy;
};

struct DialogTemplate {
    DWORD style;    // DS_* and WS_*; a dialog made as a child has WS_CHILD
    DWORD exStyle;
    short cx;       // size in dialog units
    short cy;
    std::string_view fontName;  // kept for the description; every dialog uses the layer's one font
    WORD fontPointSize;
    std::string_view caption;
    std::span<const DialogItem> items;  // template order: tab order and creation order
};

// Creates the dialog as a child of parent (nullptr: a top-level dialog), owned by the calling
// thread: the dialog window, then each item in order, then WM_INITDIALOG to the procedure with
// (the first tab stop, init); a template with WS_VISIBLE is shown after that. A TRUE answer to
// WM_INITDIALOG gives the focus to the control in wParam; FALSE leaves it where the procedure
// put it. nullptr when an item cannot be created (a trace line names it) or parent is not a
// window; nothing is left behind then. The item's text of a class id item is not used.
XT_EXPORT HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& dialog, HWND parent,
                                        DLGPROC proc, LPARAM init);
// The template of that id in the module's resource table, or nullptr.
XT_EXPORT const DialogTemplate* FindDialogTemplate(HMODULE module, UINT id);
// The size of the template's dialog in pixels.
XT_EXPORT SIZE DialogSizeInPixels(const DialogTemplate& dialog);
}  // namespace xt::ui

// The dialog of that resource id (MAKEINTRESOURCE) in the module's resource table.
XT_EXPORT HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init);
inline constexpr auto& CreateDialogParam = CreateDialogParamA;

// Dialog units of the rectangle to pixels (every dialog has the layer's one font).
XT_EXPORT BOOL MapDialogRect(HWND dialog, RECT* rect);
// MAKELONG(base unit x, base unit y) of the dialog font (ui_metrics.h).
XT_EXPORT LONG GetDialogBaseUnits();

// The dialog manager's step of a message loop: TRUE when the message was for the dialog or one
// of its controls and has been handled (dispatched, or taken as navigation); FALSE leaves it to
// the caller.
XT_EXPORT BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
inline constexpr auto& IsDialogMessage = IsDialogMessageA;
// The next (or previous) WS_TABSTOP control after ctl in template order with WS_VISIBLE and without
// WS_DISABLED (its own style: the dialog may not be shown yet),
// wrapping around; ctl nullptr starts from the end (or the beginning). ctl when none other.
XT_EXPORT HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous);
// The next (or previous) visible, enabled control of ctl's WS_GROUP group, wrapping within it.
XT_EXPORT HWND GetNextDlgGroupItem(HWND dialog, HWND ctl, BOOL previous);
// Hides a modeless dialog and records the result; DestroyWindow still ends it.
XT_EXPORT BOOL EndDialog(HWND dialog, INT_PTR result);

XT_EXPORT BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
XT_EXPORT UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
// Decimal text of the value, signed or unsigned.
XT_EXPORT BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The item's text as a decimal number (leading and trailing blanks allowed, a sign only when
// isSigned); translated FALSE and 0 when it is not one or does not fit.
XT_EXPORT UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
XT_EXPORT LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
// Checks `check` and unchecks the other radio buttons with ids first..last.
XT_EXPORT BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
XT_EXPORT BOOL CheckDlgButton(HWND dialog, int id, UINT check);  // BM_SETCHECK
XT_EXPORT UINT IsDlgButtonChecked(HWND dialog, int id);          // BM_GETCHECK

inline constexpr auto& SetDlgItemText = SetDlgItemTextA;
inline constexpr auto& GetDlgItemText = GetDlgItemTextA;
inline constexpr auto& SendDlgItemMessage = SendDlgItemMessageA;
