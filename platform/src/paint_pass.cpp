// The paint pass. A window is erased (a dialog asks itself for its colours with
// WM_CTLCOLORDLG, as the dialog manager does), then each visible child paints: it asks its
// parent for colours with the WM_CTLCOLOR* of its kind and state, fills its surface with the
// brush it got and writes its text in the colours set on its device context; an owner-drawn
// button instead has its parent draw it (WM_DRAWITEM with a device context on its surface).
// What each control was painted with is kept until the next paint or the window goes.
#include <mutex>
#include <string>
#include <unordered_map>

#include "gdi_state.h"
#include "kernel.h"
#include "window_internal.h"
#include "paint_pass.h"
#include "platform/commctrl.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/ui_paint.h"

namespace xt::ui {
namespace {
struct Painted {
    std::mutex lock;
    std::unordered_map<HWND, PaintedColors> colours;
};
Painted& ThePainted() {
    static auto* painted = new Painted;  // lives as long as the process
    return *painted;
}

void Record(HWND hwnd, const PaintedColors& colours) {
    Painted& p = ThePainted();
    std::lock_guard g(p.lock);
    p.colours[hwnd] = colours;
}

using detail::IsClass;
DWORD Style(HWND hwnd) { return detail::StyleOf(hwnd); }

// What a control's paint asks its parent, with the system's colours for when the parent leaves
// them: text, background, brush.
struct ColourRequest {
    UINT message = 0;  // 0: the control asks nothing (it is drawn otherwise, or not at all)
    int text = COLOR_WINDOWTEXT;
    int background = COLOR_BTNFACE;
};

ColourRequest RequestOf(HWND control) {
    const bool enabled = IsWindowEnabled(control);
    const int text = enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT;
    if (IsClass(control, kEditClass) || IsClass(control, WC_IPADDRESSA)) {
        const bool writable = enabled && !(Style(control) & ES_READONLY);
        return writable ? ColourRequest{WM_CTLCOLOREDIT, COLOR_WINDOWTEXT, COLOR_WINDOW}
                        : ColourRequest{WM_CTLCOLORSTATIC, text, COLOR_BTNFACE};
    }
    if (IsClass(control, kStaticClass)) return {WM_CTLCOLORSTATIC, text, COLOR_BTNFACE};
    if (IsClass(control, kListBoxClass)) return {WM_CTLCOLORLISTBOX, text, COLOR_WINDOW};
    // A drop-down list has no edit of its own: its field is coloured as its list.
    if (IsClass(control, kComboBoxClass)) return {WM_CTLCOLORLISTBOX, text, COLOR_WINDOW};
    if (IsClass(control, kButtonClass)) {
        switch (Style(control) & BS_TYPEMASK) {
            case BS_PUSHBUTTON:
            case BS_DEFPUSHBUTTON: return {WM_CTLCOLORBTN, enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT, COLOR_BTNFACE};
            case BS_OWNERDRAW: return {};
            default: return {WM_CTLCOLORSTATIC, text, COLOR_BTNFACE};  // check boxes, radio buttons, group boxes
        }
    }
    return {};
}

// The image of a bitmap static (SS_BITMAP); null for any other control or one without an image.
HBITMAP BitmapOfStatic(HWND control) {
    if (!IsClass(control, kStaticClass) || (Style(control) & SS_TYPEMASK) != SS_BITMAP) return nullptr;
    return reinterpret_cast<HBITMAP>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
}

// Copies the whole bitmap onto the surface at its top left corner, as a bitmap static shows it.
void DrawImage(HDC dc, HBITMAP image) {
    BITMAP info{};
    if (!GetObjectA(image, sizeof info, &info)) return;
    HDC source = CreateCompatibleDC(dc);
    if (!source) return;
    HGDIOBJ old = SelectObject(source, image);
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

// Asks `parent` for the colours of `control` (WM_CTLCOLOR* with a context on its surface),
// paints the control's surface with them and keeps what it got.
void PaintWithColours(HWND control, HWND parent, HWND asked, const ColourRequest& request) {
    HDC dc = GetDC(control);
    if (!dc) return;
    SetTextColor(dc, GetSysColor(request.text));
    SetBkColor(dc, GetSysColor(request.background));
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(parent, request.message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    PaintedColors colours;
    colours.painted = true;
    colours.message = request.message;
    if (!brush || !xt::gdi::ColourOfBrush(brush, colours.brush)) {
        brush = GetSysColorBrush(request.background);
        colours.brush = GetSysColor(request.background);
    }
    colours.text = GetTextColor(dc);
    colours.background = GetBkColor(dc);
    RECT client{};
    GetClientRect(control, &client);
    FillRect(dc, &client, brush);
    if (HBITMAP image = BitmapOfStatic(asked)) {
        DrawImage(dc, image);
    } else if (request.message != WM_CTLCOLORDLG) {
        const int length = GetWindowTextLengthA(asked);
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        const int got = GetWindowTextA(asked, text.data(), length + 1);
        TextOutA(dc, 2, 1, text.data(), got);
    }
    ReleaseDC(control, dc);
    Record(control, colours);
}

void PaintOwnerDrawn(HWND button) {
    HDC dc = GetDC(button);
    if (!dc) return;
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (GetFocus() == button ? ODS_FOCUS : 0) | (IsWindowEnabled(button) ? 0 : ODS_DISABLED);
    item.hwndItem = button;
    item.hDC = dc;
    GetClientRect(button, &item.rcItem);
    SendMessageA(GetParent(button), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    ReleaseDC(button, dc);
    PaintedColors colours;
    colours.painted = true;
    Record(button, colours);
}

bool IsControl(HWND hwnd) {
    for (const char* cls : {kEditClass, kStaticClass, kListBoxClass, kComboBoxClass, kButtonClass, WC_IPADDRESSA,
                            WC_LISTVIEWA, TOOLTIPS_CLASSA, PROGRESS_CLASSA, kControlHostClass})
        if (IsClass(hwnd, cls)) return true;
    return false;
}

void PaintControl(HWND control) {
    xt::kernel::ValidateWindow(control);
    if (!IsWindowVisible(control)) return;
    if (IsClass(control, kButtonClass) && (Style(control) & BS_TYPEMASK) == BS_OWNERDRAW) {
        PaintOwnerDrawn(control);
        return;
    }
    // A drop-down combo box's edit asks the combo box's parent, as the combo box passes it on.
    if (HWND edit = IsClass(control, kComboBoxClass) ? GetWindow(control, GW_CHILD) : nullptr) {
        xt::kernel::ValidateWindow(edit);
        PaintWithColours(edit, GetParent(control), edit, RequestOf(edit));
        return;
    }
    if (const ColourRequest request = RequestOf(control); request.message)
        PaintWithColours(control, GetParent(control), control, request);
}

void PaintWindow(HWND hwnd, UINT flags) {
    xt::kernel::ValidateWindow(hwnd);
    if (!IsWindowVisible(hwnd)) return;
    if (!(flags & RDW_NOERASE)) {
        if (IsClass(hwnd, kDialogClass)) {
            PaintWithColours(hwnd, hwnd, hwnd, {WM_CTLCOLORDLG, COLOR_WINDOWTEXT, COLOR_BTNFACE});
        } else if (HDC dc = GetDC(hwnd)) {
            SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(hwnd, dc);
        }
    }
    if (flags & RDW_NOCHILDREN) return;
    for (HWND child : detail::ChildrenOf(hwnd)) {
        if (IsControl(child))
            PaintControl(child);
        else
            PaintWindow(child, flags);
    }
}
}  // namespace

void RunPaintPass(HWND hwnd, UINT rdwFlags) {
    if (!IsWindow(hwnd)) return;
    if (IsControl(hwnd))
        PaintControl(hwnd);
    else
        PaintWindow(hwnd, rdwFlags);
}

void DropWindowSurface(HWND hwnd) {
    xt::gdi::DropSurface(hwnd);
    Painted& p = ThePainted();
    std::lock_guard g(p.lock);
    p.colours.erase(hwnd);
}

PaintedColors GetPaintedColors(HWND hwnd) {
    Painted& p = ThePainted();
    std::lock_guard g(p.lock);
    auto it = p.colours.find(hwnd);
    return it == p.colours.end() ? PaintedColors{} : it->second;
}
}  // namespace xt::ui
