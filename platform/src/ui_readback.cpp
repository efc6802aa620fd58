// Reading back what controls show, and a dialog's description, one line per control.
#include <cstdio>

#include "dialog_internal.h"
#include "platform/ui_test.h"

using namespace xt::ui::detail;

namespace {
// Push buttons, group boxes and check boxes share one window class, so the type bits of the style
// decide. The four types excluded here hold no check state.
bool HasCheck(HWND hwnd) {
    if (!IsClass(hwnd, xt::ui::kButtonClass)) return false;
    const DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
    return type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX && type != BS_OWNERDRAW;
}

// Inside a dialog the dialog's own record decides, not the button's style: the high word of the
// answer says whether there is a default id, the low word which. Only the direct parent is asked;
// elsewhere the style counts.
bool IsDefaultButton(HWND hwnd) {
    if (!IsClass(hwnd, xt::ui::kButtonClass)) return false;
    HWND parent = GetParent(hwnd);
    if (parent && IsClass(parent, xt::ui::kDialogClass)) {
        const LRESULT def = SendMessageA(parent, DM_GETDEFID, 0, 0);
        return HIWORD(def) == DC_HASDEFID && LOWORD(def) == GetDlgCtrlID(hwnd);
    }
    return (StyleOf(hwnd) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// A static text without text and without a frame shows a person nothing, as the status markers
// beside parameter fields do until they show a mark; a picture or a frame shows something.
bool ShowsNothing(HWND hwnd) {
    if (!IsClass(hwnd, xt::ui::kStaticClass) || GetWindowTextLengthA(hwnd) > 0) return false;
    if (StyleOf(hwnd) & (WS_BORDER | SS_SUNKEN)) return false;
    if (GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) return false;
    // These types draw nothing but their text, which is known to be empty here. Other types, such
    // as icons, bitmaps and etched lines, draw something without it.
    switch (StyleOf(hwnd) & SS_TYPEMASK) {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT:
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP: return true;
        default: return false;
    }
}

// The text between quotes: a quote, a backslash and the line ends are escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // Escaped line ends keep each control on one line of the description. A quote or backslash
        // has its extra backslash by now and is itself added by the last branch.
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out + '"';
}
}  // namespace

namespace xt::ui {
ControlState ReadState(HWND hwnd) {
    ControlState s;
    // A handle that is no window gives the state as default-constructed.
    if (!IsWindow(hwnd)) return s;
    s.enabled = IsWindowEnabled(hwnd) != FALSE;
    s.visible = IsWindowVisible(hwnd) != FALSE;
    // The third state of a check box reads as not checked; DescribeDialog reports it separately.
    s.checked = HasCheck(hwnd) && SendMessageA(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // The field a person types into is the combo box's child. A combo box without an edit child
    // fails the class test below and is not read-only.
    HWND edit = IsClass(hwnd, kComboBoxClass) ? GetWindow(hwnd, GW_CHILD) : hwnd;
    s.readOnly = edit && IsClass(edit, kEditClass) && (StyleOf(edit) & ES_READONLY);
    HWND focus = FocusOfOwner(hwnd);
    // Focus in a child counts too, so a combo box is focused while its edit field is.
    s.focused = focus && (focus == hwnd || IsChild(hwnd, focus));
    s.isDefault = IsDefaultButton(hwnd);
    return s;
}

std::string ReadText(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // Cut to the number of characters really copied, which drops the NUL and allows for a text
    // that got shorter since its length was read.
    text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
    return text;
}

std::vector<std::string> ReadItems(HWND hwnd) {
    const bool combo = IsClass(hwnd, kComboBoxClass);
    if (!combo && !IsClass(hwnd, kListBoxClass)) return {};
    std::vector<std::string> items;
    const auto count = SendMessageA(hwnd, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendMessageA(hwnd, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // An error length of -1 is taken as 0, so the item still gets an empty entry and later
        // items keep their index. The extra byte is for the NUL the control writes.
        std::string text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
        SendMessageA(hwnd, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
        items.push_back(std::move(text));
    }
    return items;
}

std::vector<int> ReadSelection(HWND hwnd) {
    if (IsClass(hwnd, kComboBoxClass)) {
        const auto i = SendMessageA(hwnd, CB_GETCURSEL, 0, 0);
        return i >= 0 ? std::vector<int>{static_cast<int>(i)} : std::vector<int>{};
    }
    if (!IsClass(hwnd, kListBoxClass)) return {};
    const auto count = SendMessageA(hwnd, LB_GETSELCOUNT, 0, 0);
    // A single-selection list box answers LB_GETSELCOUNT with LB_ERR, so it is asked for its one
    // current item instead; a negative index means none.
    if (count == LB_ERR) {
        const auto i = SendMessageA(hwnd, LB_GETCURSEL, 0, 0);
        return i >= 0 ? std::vector<int>{static_cast<int>(i)} : std::vector<int>{};
    }
    std::vector<int> selected(static_cast<std::size_t>(count));
    const auto n = SendMessageA(hwnd, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(selected.data()));
    // Keeps only the entries the control filled in; an error leaves the result empty.
    selected.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
    return selected;
}

std::string DescribeDialog(HWND dialog) {
    std::string out;
    for (HWND ctl : ChildrenOf(dialog)) {
        if (ShowsNothing(ctl)) continue;
        const ControlState s = ReadState(ctl);
        std::string line = std::to_string(GetDlgCtrlID(ctl)) + ' ' + ClassNameOf(ctl) + ' ' + Quoted(ReadText(ctl));
        line += s.enabled ? " enabled" : " disabled";
        line += s.visible ? " visible" : " hidden";
        if (s.checked) line += " checked";
        if (HasCheck(ctl) && SendMessageA(ctl, BM_GETCHECK, 0, 0) == BST_INDETERMINATE) line += " indeterminate";
        if (s.readOnly) line += " readonly";
        if (s.focused) line += " focused";
        if (s.isDefault) line += " default";
        // The control gets a pointer to the unfinished line and can add to it. The pointer is good
        // only during this call, so the message must be sent, not posted.
        SendMessageA(ctl, XTM_DESCRIBE, 0, reinterpret_cast<LPARAM>(&line));
        out += line + '\n';
    }
    return out;
}
}  // namespace xt::ui
