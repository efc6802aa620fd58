// Dialogs from templates: the dialog window, its items in template order, WM_INITDIALOG.
#include <cstdio>

#include "dialog_internal.h"
#include "platform/gdi.h"

using namespace xt::ui::detail;

namespace {
// Position and size are converted separately and then added, so items of equal template size get
// equal pixel size wherever they stand.
RECT ItemRect(const xt::ui::DialogItem& item) {
    const int x = xt::ui::DialogUnitsToPixelsX(item.x);
    const int y = xt::ui::DialogUnitsToPixelsY(item.y);
    return RECT{x, y, x + xt::ui::DialogUnitsToPixelsX(item.cx), y + xt::ui::DialogUnitsToPixelsY(item.cy)};
}

// The item's window; a braced class id names a control hosted by class id.
HWND CreateItem(HINSTANCE instance, HWND dialog, const xt::ui::DialogItem& item) {
    const bool byClassId = !item.className.empty() && item.className.front() == '{';
    const std::string className(byClassId ? std::string_view(xt::ui::kControlHostClass) : item.className);
    // For a hosted control the window text carries the braced class id to the host class; the
    // item's own text is not passed on.
    const std::string text(byClassId ? item.className : item.text);
    const RECT r = ItemRect(item);
    // For a child window the menu parameter holds the control id, which is what GetDlgItem later
    // searches by.
    return CreateWindowExA(item.exStyle, className.c_str(), text.c_str(), item.style | WS_CHILD, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, dialog,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)), instance, nullptr);
}
}  // namespace

namespace xt::ui {
SIZE DialogSizeInPixels(const DialogTemplate& dialog) {
    return SIZE{DialogUnitsToPixelsX(dialog.cx), DialogUnitsToPixelsY(dialog.cy)};
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& dialog, HWND parent, DLGPROC proc,
                              LPARAM init) {
    if (parent && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The dialog stays hidden while it is filled and WM_INITDIALOG runs; the template's own
    // WS_VISIBLE is looked at again at the end.
    DWORD style = dialog.style & ~WS_VISIBLE;
    // WS_POPUP and WS_CHILD exclude each other, so a dialog with a parent loses the first as it
    // gains the second.
    if (parent) style = (style & ~WS_POPUP) | WS_CHILD;
    const SIZE size = DialogSizeInPixels(dialog);
    const std::string caption(dialog.caption);
    HWND hwnd = CreateWindowExA(dialog.exStyle, kDialogClass, caption.c_str(), style, 0, 0, size.cx, size.cy, parent,
                                nullptr, instance, nullptr);
    if (!hwnd) return nullptr;
    // Set only once the window exists, so the messages sent during its creation pass the procedure
    // by and get the default handling.
    SetWindowLongPtrA(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    // The dialog and each control take the dialog font before the dialog starts, so a control
    // measures and draws its text in it and WM_GETFONT answers it.
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageA(hwnd, WM_SETFONT, font, FALSE);
    for (std::size_t i = 0; i < dialog.items.size(); ++i) {
        const DialogItem& item = dialog.items[i];
        if (HWND control = CreateItem(instance, hwnd, item)) {
            SendMessageA(control, WM_SETFONT, font, FALSE);
            continue;
        }
        // Read before the output and the DestroyWindow below, since either may change the last
        // error; it is put back for the caller afterwards.
        const DWORD error = GetLastError();
        const std::string className(item.className);
        std::fprintf(stderr, "dialog: item %zu (id %d, class \"%s\") could not be created (error %u); no dialog\n", i,
                     item.id, className.c_str(), static_cast<unsigned>(error));
        // Destroying the dialog also destroys the child controls made so far, so a failed item
        // leaves nothing behind.
        DestroyWindow(hwnd);
        SetLastError(error);
        return nullptr;
    }
    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    const LRESULT setFocus = SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
    if (!IsWindow(hwnd)) return nullptr;  // the procedure ended it while it started
    // A nonzero answer asks for the default focus, while zero means the procedure placed the focus
    // itself. It may also have destroyed the chosen control, hence the second check.
    if (setFocus && first && IsWindow(first)) DialogSetFocus(first);
    if (dialog.style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}
}  // namespace xt::ui

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init) {
    // Templates are found by number only; a name given as a string ends in
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    const xt::ui::DialogTemplate* dialog =
        IS_INTRESOURCE(templateName)
            ? xt::ui::FindDialogTemplate(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(templateName)))
            : nullptr;
    if (!dialog) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return xt::ui::CreateDialogFromTemplate(instance, *dialog, parent, proc, init);
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    if (!rect || !IsWindow(dialog)) return FALSE;
    *rect = RECT{xt::ui::DialogUnitsToPixelsX(rect->left), xt::ui::DialogUnitsToPixelsY(rect->top),
                 xt::ui::DialogUnitsToPixelsX(rect->right), xt::ui::DialogUnitsToPixelsY(rect->bottom)};
    return TRUE;
}

LONG GetDialogBaseUnits() {
    // The horizontal unit is in the low word and the vertical one in the high word.
    return static_cast<LONG>(MAKELONG(xt::ui::kDialogBaseUnitX, xt::ui::kDialogBaseUnitY));
}
