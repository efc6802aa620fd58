// "Static": a text, an icon or a bitmap; it takes no focus. With SS_NOTIFY a click is reported.
#include "builtin_classes.h"
#include "dialog_internal.h"
#include "platform/ui_test.h"

using namespace xt::ui::detail;

namespace {
// The two slots are independent: setting an icon leaves the bitmap in place. The handles are not
// destroyed here.
struct StaticState {
    HANDLE bitmap = nullptr;
    HANDLE icon = nullptr;
};

// Null for any other image type, which makes STM_SETIMAGE and STM_GETIMAGE answer null and change
// nothing.
HANDLE* Slot(StaticState& state, WPARAM type) {
    if (type == IMAGE_BITMAP) return &state.bitmap;
    if (type == IMAGE_ICON) return &state.icon;
    return nullptr;
}

// Returns the replaced image, so the caller can still dispose of it, and asks for a repaint to
// show the new one.
HANDLE Swap(HANDLE* slot, HANDLE image, HWND hwnd) {
    if (!slot) return nullptr;
    HANDLE old = *slot;
    *slot = image;
    InvalidateRect(hwnd, nullptr, TRUE);
    return old;
}
}  // namespace

namespace xt::ui::detail {
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        SetClassData(hwnd, std::make_shared<StaticState>());
        return 0;
    }
    auto state = ClassData<StaticState>(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        case STM_SETIMAGE: return reinterpret_cast<LRESULT>(Swap(Slot(*state, wParam), reinterpret_cast<HANDLE>(lParam), hwnd));
        case STM_GETIMAGE: {
            HANDLE* slot = Slot(*state, wParam);
            return reinterpret_cast<LRESULT>(slot ? *slot : nullptr);
        }
        // The icon comes in wParam here, and goes into the same slot as STM_SETIMAGE with
        // IMAGE_ICON.
        case STM_SETICON: return reinterpret_cast<LRESULT>(Swap(&state->icon, reinterpret_cast<HANDLE>(wParam), hwnd));
        case STM_GETICON: return reinterpret_cast<LRESULT>(state->icon);
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_LBUTTONUP:
            // The click counts on release of the button, and a disabled control reports none.
            if ((StyleOf(hwnd) & SS_NOTIFY) && IsWindowEnabled(hwnd)) NotifyParent(hwnd, STN_CLICKED);
            return 0;
        case XTM_DESCRIBE: {
            auto* line = reinterpret_cast<std::string*>(lParam);
            const DWORD type = StyleOf(hwnd) & SS_TYPEMASK;
            // The style decides which slot is described, so an icon set on an SS_BITMAP control
            // still reads " no image". Other types answer FALSE and leave the line alone.
            if (!line || (type != SS_BITMAP && type != SS_ICON)) return FALSE;
            *line += (type == SS_BITMAP ? state->bitmap : state->icon) ? " image" : " no image";
            return TRUE;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
