// The dialog manager: keyboard navigation between a dialog's controls and the keys that press
// its buttons.
#include <algorithm>

#include "dialog_internal.h"

using namespace xt::ui::detail;

namespace {
// The dialog's direct child that is hwnd or holds it (a combo box's edit gives the combo box).
HWND DirectChild(HWND dialog, HWND hwnd) {
    while (hwnd && GetParent(hwnd) != dialog) hwnd = GetParent(hwnd);
    return hwnd;
}

// A control's own style decides, not its dialog's: the first focus is chosen before the dialog
// is shown.
bool Reachable(HWND ctl) { return (StyleOf(ctl) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

bool IsAutoRadio(HWND ctl) {
    return IsClass(ctl, xt::ui::kButtonClass) && (StyleOf(ctl) & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// The indexes [first, last) of the WS_GROUP group holding children[at].
std::pair<std::size_t, std::size_t> GroupAround(const std::vector<HWND>& children, std::size_t at) {
    std::size_t first = at;
    while (first > 0 && !(StyleOf(children[first]) & WS_GROUP)) --first;
    std::size_t last = at + 1;
    while (last < children.size() && !(StyleOf(children[last]) & WS_GROUP)) ++last;
    return {first, last};
}

// Tabbing into a radio group lands on its checked button.
HWND CheckedInGroup(HWND dialog, HWND ctl) {
    if (!IsAutoRadio(ctl) || SendMessageA(ctl, BM_GETCHECK, 0, 0) == BST_CHECKED) return ctl;
    const std::vector<HWND> children = ChildrenOf(dialog);
    const auto at = static_cast<std::size_t>(std::find(children.begin(), children.end(), ctl) - children.begin());
    const auto [first, last] = GroupAround(children, at);
    for (std::size_t i = first; i < last; ++i)
        if (IsAutoRadio(children[i]) && Reachable(children[i]) && SendMessageA(children[i], BM_GETCHECK, 0, 0) == BST_CHECKED)
            return children[i];
    return ctl;
}

// Return: a focused push button presses itself, otherwise the default push button (IDOK when
// there is none) is pressed, unless it is disabled.
void PressDefault(HWND dialog) {
    HWND focus = GetFocus();
    int id = 0;
    if (focus && IsChild(dialog, focus) && (DialogCode(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        id = GetDlgCtrlID(focus);
    } else {
        const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
        id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    }
    HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button)) return;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Arrow keys move within the radio group (checking an automatic radio button as they land).
void MoveInGroup(HWND dialog, bool previous) {
    HWND focus = GetFocus();
    HWND next = GetNextDlgGroupItem(dialog, focus, previous ? TRUE : FALSE);
    if (!next || next == focus) return;
    DialogSetFocus(next);
    if (IsAutoRadio(next)) SendMessageA(next, BM_CLICK, 0, 0);
}

// A key the control did not ask for: true when the dialog manager took it.
bool TakeKey(HWND dialog, const MSG& msg, LRESULT code) {
    switch (msg.wParam) {
        case VK_TAB: {
            if (code & DLGC_WANTTAB) return false;
            HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE);
            if (next) DialogSetFocus(CheckedInGroup(dialog, next));
            return true;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (code & DLGC_WANTARROWS) return false;
            MoveInGroup(dialog, msg.wParam == VK_LEFT || msg.wParam == VK_UP);
            return true;
        case VK_RETURN: PressDefault(dialog); return true;
        case VK_ESCAPE:
        case VK_CANCEL:
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return true;
        default: return false;
    }
}
}  // namespace

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
    if (!msg || !IsWindow(dialog) || !msg->hwnd || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
        const LRESULT code = DialogCode(msg->hwnd, msg);
        if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
            if (msg->message == WM_KEYDOWN && TakeKey(dialog, *msg, code)) return TRUE;
            // The characters of the keys taken above never reach the control.
            if (msg->message == WM_CHAR &&
                ((msg->wParam == '\t' && !(code & DLGC_WANTTAB)) || msg->wParam == '\r' || msg->wParam == 0x1B))
                return TRUE;
        }
    }
    DispatchMessageA(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous) {
    const std::vector<HWND> children = ChildrenOf(dialog);
    const auto n = static_cast<long>(children.size());
    HWND from = ctl ? DirectChild(dialog, ctl) : nullptr;
    const auto found = std::find(children.begin(), children.end(), from);
    long start = found != children.end() ? static_cast<long>(found - children.begin()) : (previous ? n : -1);
    for (long k = 1; k <= n; ++k) {
        const long i = ((start + (previous ? -k : k)) % n + n) % n;
        HWND c = children[static_cast<std::size_t>(i)];
        if ((StyleOf(c) & WS_TABSTOP) && Reachable(c)) return c;
    }
    return ctl;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND ctl, BOOL previous) {
    const std::vector<HWND> children = ChildrenOf(dialog);
    HWND from = DirectChild(dialog, ctl);
    const auto found = std::find(children.begin(), children.end(), from);
    if (found == children.end()) return ctl;
    const auto at = static_cast<std::size_t>(found - children.begin());
    const auto [first, last] = GroupAround(children, at);
    const auto size = static_cast<long>(last - first);
    for (long k = 1; k < size; ++k) {
        const long offset = ((static_cast<long>(at - first) + (previous ? -k : k)) % size + size) % size;
        HWND c = children[first + static_cast<std::size_t>(offset)];
        if (Reachable(c)) return c;
    }
    return ctl;
}
