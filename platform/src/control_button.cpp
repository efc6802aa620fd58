// "Button": push buttons, check boxes (two and three states), radio buttons, group boxes and
// owner-drawn buttons. A click is the button going down and coming up on it; the focus moves
// to it on the way down, so the window that held the focus reports losing it first.
#include "builtin_classes.h"
#include "dialog_internal.h"
#include "platform/ui_test.h"

using namespace xt::ui::detail;

namespace {
// `pushed` is set by a press and makes the next release count as a click; a release without it is
// ignored.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
};

DWORD TypeOf(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsCheckBox(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// The other automatic radio buttons of hwnd's WS_GROUP group are unchecked.
void UncheckGroupOthers(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    const std::vector<HWND> siblings = ChildrenOf(parent);
    std::size_t at = 0;
    while (at < siblings.size() && siblings[at] != hwnd) ++at;
    // Walks back to the sibling that starts the group, or to the first child. With A (WS_GROUP),
    // B, C (WS_GROUP), D and hwnd as D, `first` goes from 3 to 2, so the loop below covers C and D
    // and leaves A and B alone. If hwnd is not among the siblings, `first` equals the size and
    // neither loop runs.
    std::size_t first = at;
    while (first > 0 && first < siblings.size() && !(StyleOf(siblings[first]) & WS_GROUP)) --first;
    for (std::size_t i = first; i < siblings.size(); ++i) {
        if (i > first && (StyleOf(siblings[i]) & WS_GROUP)) break;
        // Plain BS_RADIOBUTTON siblings are left as they are. BM_SETCHECK sends no notification,
        // so the parent hears only of the button that was clicked.
        if (siblings[i] != hwnd && IsClass(siblings[i], xt::ui::kButtonClass) && TypeOf(siblings[i]) == BS_AUTORADIOBUTTON)
            SendMessageA(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// What a click does to the button itself before the parent hears BN_CLICKED.
void Clicked(HWND hwnd, ButtonState& state) {
    switch (TypeOf(hwnd)) {
        case BS_AUTOCHECKBOX: state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
        // Steps from unchecked (0) to checked (1) to indeterminate (2) and back to 0.
        case BS_AUTO3STATE: state.check = (state.check + 1) % 3; break;
        case BS_AUTORADIOBUTTON:
            state.check = BST_CHECKED;
            UncheckGroupOthers(hwnd);
            break;
        // The types that are not automatic keep their check; the parent changes it with
        // BM_SETCHECK when it hears BN_CLICKED.
        default: break;
    }
    NotifyParent(hwnd, BN_CLICKED);
}

LRESULT DialogCodeOf(HWND hwnd) {
    const DWORD type = TypeOf(hwnd);
    if (type == BS_GROUPBOX) return DLGC_STATIC;
    if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
    if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    return DLGC_BUTTON;
}
}  // namespace

namespace xt::ui::detail {
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        SetClassData(hwnd, std::make_shared<ButtonState>());
        return 0;
    }
    auto state = ClassData<ButtonState>(hwnd);  // kept alive through the handling
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const DWORD type = TypeOf(hwnd);
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (type == BS_GROUPBOX || !IsWindowEnabled(hwnd)) return 0;
            SetFocus(hwnd);
            // SetFocus runs focus handlers before it returns, and one of them may send the focus
            // elsewhere. The press then does not count, and the release that follows does nothing.
            state->pushed = GetFocus() == hwnd;
            return 0;
        case WM_LBUTTONUP:
            if (!state->pushed) return 0;
            // Cleared before the parent is told, so a BN_CLICKED handler that asks for BM_GETSTATE
            // sees the button already up.
            state->pushed = false;
            Clicked(hwnd, *state);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) state->pushed = true;
            return 0;
        case WM_KEYUP:
            if (wParam != VK_SPACE || !state->pushed) return 0;
            state->pushed = false;
            Clicked(hwnd, *state);
            return 0;
        // Replays a mouse press and release, so the checks made there hold here too: a disabled
        // button or a group box reports no click.
        case BM_CLICK:
            SendMessageA(hwnd, WM_LBUTTONDOWN, 0, 0);
            SendMessageA(hwnd, WM_LBUTTONUP, 0, 0);
            return 0;
        case BM_GETCHECK: return IsCheckBox(type) || IsRadio(type) ? state->check : BST_UNCHECKED;
        case BM_SETCHECK:
            // Sets the check without telling the parent. Indeterminate is kept only by the
            // three-state types; on a two-state box or a radio button it becomes unchecked.
            if (IsCheckBox(type) || IsRadio(type))
                state->check = (wParam == BST_INDETERMINATE && (type == BS_3STATE || type == BS_AUTO3STATE))
                                   ? BST_INDETERMINATE
                                   : (wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED);
            return 0;
        case BM_GETSTATE:
            // The check value takes the low two bits and the two flags have bits of their own: a
            // checked button with the focus gives 1 | 8 = 9.
            return static_cast<LRESULT>(state->check | (state->pushed ? BST_PUSHED : 0u) |
                                        (GetFocus() == hwnd ? BST_FOCUS : 0u));
        case BM_SETSTATE: state->pushed = wParam != 0; return 0;
        case BM_SETSTYLE:
            // Only the type bits are replaced; the window's other style bits stay. The type is
            // read from the style at each message, so the new one applies from the next message
            // on.
            SetWindowLongPtrA(hwnd, GWL_STYLE,
                              static_cast<LONG_PTR>((StyleOf(hwnd) & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK)));
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETDLGCODE: return DialogCodeOf(hwnd);
        case WM_SETFOCUS:
            if (StyleOf(hwnd) & BS_NOTIFY) NotifyParent(hwnd, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // A press is dropped when the focus leaves, so letting Space or the mouse button go
            // afterwards is not a click.
            state->pushed = false;
            if (StyleOf(hwnd) & BS_NOTIFY) NotifyParent(hwnd, BN_KILLFOCUS);
            return 0;
        case XTM_PICK: SendMessageA(hwnd, BM_CLICK, 0, 0); return TRUE;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
