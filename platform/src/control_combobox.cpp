// "ComboBox": a drop-down list (CBS_DROPDOWNLIST: picks only) or a drop-down with a child
// "Edit" that holds its text (CBS_DROPDOWN). Selections made by messages are silent; a person's
// pick reports CBN_SELCHANGE, typing into the edit CBN_EDITCHANGE, and the focus entering or
// leaving the combo box (or its edit) CBN_SETFOCUS / CBN_KILLFOCUS.
#include "builtin_classes.h"
#include "control_items.h"
#include "dialog_internal.h"
#include "platform/ui_test.h"

using namespace xt::ui::detail;

namespace {
constexpr int kEditId = 1001;

// A null `edit` marks the pick-only list, and the code tells the two kinds apart by it. With an
// edit, the text shown is the edit's own and need not match the current item.
struct ComboState {
    explicit ComboState(bool sorted) : items(sorted) {}
    ItemList items;
    HWND edit = nullptr;
    bool settingText = false;  // the edit's EN_CHANGE is ours, not a person's
    bool dropped = false;
};

// The edit shows the text the combo box sets, without reporting it as typed.
void ShowText(ComboState& s, const std::string& text) {
    if (!s.edit) return;
    // The edit reports EN_CHANGE while it handles WM_SETTEXT, so the flag must be up before the
    // call; FromEdit then passes nothing on to the parent.
    s.settingText = true;
    SetWindowTextA(s.edit, text.c_str());
    // Selects the whole text, so the next typed character replaces it.
    SendMessageA(s.edit, EM_SETSEL, 0, -1);
    s.settingText = false;
}

// Makes an item current and shows its text without notifying the parent. An invalid index clears
// the selection and the edit and returns CB_ERR.
LRESULT Select(ComboState& s, int index) {
    s.items.current = s.items.Valid(index) ? index : -1;
    ShowText(s, s.items.current >= 0 ? s.items.at(s.items.current).text : std::string());
    return s.items.current >= 0 ? s.items.current : CB_ERR;
}

std::string TextOfCombo(HWND hwnd, const ComboState& s) {
    if (s.edit) return xt::ui::ReadText(s.edit);
    return s.items.current >= 0 ? s.items.at(s.items.current).text : std::string();
}

LRESULT CopyOut(const std::string& text, WPARAM size, LPARAM buffer) {
    auto* out = reinterpret_cast<char*>(buffer);
    if (!out || size == 0) return 0;
    // `size` counts the terminating null: "green" into a buffer of 4 copies "gre" and returns 3.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    text.copy(out, n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

// What the child edit reports becomes the combo box's notification.
void FromEdit(HWND hwnd, ComboState& s, WORD code) {
    if (code == EN_SETFOCUS) NotifyParent(hwnd, CBN_SETFOCUS);
    else if (code == EN_KILLFOCUS) NotifyParent(hwnd, CBN_KILLFOCUS);
    else if (code == EN_CHANGE && !s.settingText) {
        // Typing leaves items.current as it was, so a parent that needs the typed words must read
        // the window text.
        NotifyParent(hwnd, CBN_EDITUPDATE);
        NotifyParent(hwnd, CBN_EDITCHANGE);
    }
}

// A person's pick, unlike Select, needs an enabled combo box, takes the focus and is reported. The
// selection is made before CBN_SELCHANGE goes out, so the handler already reads the new item.
LRESULT Pick(HWND hwnd, ComboState& s, int index) {
    if (!s.items.Valid(index) || !IsWindowEnabled(hwnd)) return FALSE;
    SetFocus(hwnd);
    Select(s, index);
    NotifyParent(hwnd, CBN_SELCHANGE);
    return TRUE;
}

LRESULT Handle(HWND hwnd, ComboState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Narrowing to a signed 32-bit value recovers negative arguments, such as the -1 that
    // CB_SETCURSEL uses to clear the selection.
    const int index = static_cast<int>(static_cast<INT>(wParam));
    const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    switch (msg) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING: return s.items.Insert(text, msg == CB_ADDSTRING ? -1 : index);
        case CB_DELETESTRING: return s.items.Erase(index);
        case CB_RESETCONTENT:
            s.items.Clear();
            ShowText(s, "");
            return CB_OKAY;
        case CB_GETCOUNT: return s.items.Count();
        case CB_SETCURSEL: return Select(s, index);
        case CB_GETCURSEL: return s.items.current;
        case CB_GETLBTEXT: return s.items.CopyText(index, lParam);
        case CB_GETLBTEXTLEN: return s.items.TextLength(index);
        case CB_GETITEMDATA: return s.items.Data(index);
        case CB_SETITEMDATA: return s.items.SetData(index, lParam);
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT: return s.items.Find(text, index, msg == CB_FINDSTRINGEXACT);
        // When nothing matches, the selection and the edit's text stay as they were.
        case CB_SELECTSTRING: {
            const int found = s.items.Find(text, index, false);
            return found >= 0 ? Select(s, found) : CB_ERR;
        }
        case CB_LIMITTEXT: return s.edit ? (SendMessageA(s.edit, EM_LIMITTEXT, wParam, 0), TRUE) : CB_ERR;
        case CB_GETEDITSEL: return s.edit ? SendMessageA(s.edit, EM_GETSEL, wParam, lParam) : CB_ERR;
        // The range comes packed in lParam, start in the low word and end in the high word. The
        // SHORT casts restore the sign: 0xFFFF0000 gives start 0 and end -1, which selects the
        // whole text.
        case CB_SETEDITSEL:
            if (!s.edit) return CB_ERR;
            SendMessageA(s.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)))),
                         static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))));
            return TRUE;
        case CB_SHOWDROPDOWN: s.dropped = wParam != 0; return TRUE;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace

namespace xt::ui::detail {
LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        const DWORD style = StyleOf(hwnd);
        auto state = std::make_shared<ComboState>((style & CBS_SORT) != 0);
        // Attached before the edit is created, because messages that reach the combo box during
        // that creation need the state.
        SetClassData(hwnd, state);
        // The low two bits hold the combo box type, so both of the types other than the pick-only
        // list get an edit.
        if ((style & 0x3) != CBS_DROPDOWNLIST) {
            const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            state->edit = CreateWindowExA(0, xt::ui::kEditClass, "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0,
                                          cs ? cs->cx : 0, xt::ui::kDialogFontHeight + 8, hwnd,
                                          reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kEditId)), nullptr, nullptr);
            // Returning -1 from WM_CREATE makes the window's creation fail, so no editable combo
            // box exists without its edit.
            if (!state->edit) return -1;
        }
        return 0;
    }
    auto state = ClassData<ComboState>(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_SETTEXT:
            if (state->edit) {
                ShowText(*state, lParam ? reinterpret_cast<const char*>(lParam) : "");
                return TRUE;
            }
            // Without an edit, setting the text means choosing the item that matches it exactly.
            // If none does, Select clears the current selection and the result is CB_ERR.
            return Select(*state, state->items.Find(lParam ? reinterpret_cast<const char*>(lParam) : "", -1, true)) >= 0
                       ? TRUE
                       : CB_ERR;
        case WM_GETTEXT: return CopyOut(TextOfCombo(hwnd, *state), wParam, lParam);
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(TextOfCombo(hwnd, *state).size());
        case WM_COMMAND:
            if (state->edit && reinterpret_cast<HWND>(lParam) == state->edit) FromEdit(hwnd, *state, HIWORD(wParam));
            return 0;
        case WM_CHAR:
        case WM_KEYDOWN:
            // Keys sent to the combo box itself are passed on, so they act on the text as if sent
            // to the edit.
            if (state->edit) SendMessageA(state->edit, msg, wParam, lParam);
            return 0;
        case WM_LBUTTONDOWN:
            if (IsWindowEnabled(hwnd)) SetFocus(hwnd);
            return 0;
        case WM_SETFOCUS:
            // The focus moves on to the edit, whose EN_SETFOCUS comes back through FromEdit as
            // CBN_SETFOCUS. Reporting it here as well would tell the parent twice; WM_KILLFOCUS is
            // split the same way.
            if (state->edit) {
                SendMessageA(state->edit, EM_SETSEL, 0, -1);
                SetFocus(state->edit);
            } else {
                NotifyParent(hwnd, CBN_SETFOCUS);
            }
            return 0;
        case WM_KILLFOCUS:
            if (!state->edit) NotifyParent(hwnd, CBN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            // The edit must follow the combo box's state, since its own enabled flag decides
            // whether it accepts typing.
            if (state->edit) EnableWindow(state->edit, static_cast<BOOL>(wParam));
            return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case XTM_PICK: return Pick(hwnd, *state, static_cast<int>(static_cast<INT>(wParam)));
        case XTM_DESCRIBE:
            if (!lParam) return FALSE;
            DescribeItems(state->items, state->items.current, *reinterpret_cast<std::string*>(lParam));
            return TRUE;
        default: return Handle(hwnd, *state, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
