// "ListBox": items with their data, one selection or many (LBS_MULTIPLESEL, LBS_EXTENDEDSEL).
// Selections made by messages are silent; a person's pick reports LBN_SELCHANGE when the list
// box has LBS_NOTIFY.
#include "builtin_classes.h"
#include "control_items.h"
#include "dialog_internal.h"
#include "platform/ui_test.h"

using namespace xt::ui::detail;

namespace {
struct ListBoxState {
    explicit ListBoxState(bool sorted) : items(sorted) {}
    ItemList items;
};

bool Multiple(HWND hwnd) { return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Index -1 sets or clears every item and leaves `current` where it was. A single index also moves
// `current` there, even when the item is being deselected, because in a multiple list `current` is
// the focus and not the selection.
LRESULT SetSelected(ListBoxState& s, bool on, int index) {
    if (index == -1) {
        for (int i = 0; i < s.items.Count(); ++i) s.items.at(i).selected = on;
        return LB_OKAY;
    }
    if (!s.items.Valid(index)) return LB_ERR;
    s.items.at(index).selected = on;
    s.items.current = index;
    return LB_OKAY;
}

// Counts the flags of the items, which only mean something in a multiple list; `Handle` answers
// LB_ERR for a single one before coming here.
LRESULT SelectedCount(const ListBoxState& s) {
    LRESULT n = 0;
    for (int i = 0; i < s.items.Count(); ++i) n += s.items.at(i).selected ? 1 : 0;
    return n;
}

// A person picks an item: it gets the focus, the item is selected (toggled in a multiple list).
LRESULT Pick(HWND hwnd, ListBoxState& s, int index) {
    if (!s.items.Valid(index) || !IsWindowEnabled(hwnd)) return FALSE;
    SetFocus(hwnd);
    // A multiple list keeps its selection in each item's flag, a single list in `current` alone,
    // so just one of the two is written as the selection.
    if (Multiple(hwnd)) SetSelected(s, !s.items.at(index).selected, index);
    else s.items.current = index;
    // Sent after the selection has changed, so a parent that asks for it on LBN_SELCHANGE reads
    // the new one.
    if (StyleOf(hwnd) & LBS_NOTIFY) NotifyParent(hwnd, LBN_SELCHANGE);
    return TRUE;
}

LRESULT Handle(HWND hwnd, ListBoxState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The cast to int brings back a -1 that the caller passed as an unsigned WPARAM.
    // LB_GETSELITEMS uses this same value as the size of its buffer, not as an index.
    const int index = static_cast<int>(static_cast<INT>(wParam));
    switch (msg) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
            return s.items.Insert(lParam ? reinterpret_cast<const char*>(lParam) : "", msg == LB_ADDSTRING ? -1 : index);
        case LB_DELETESTRING: return s.items.Erase(index);
        case LB_RESETCONTENT: s.items.Clear(); return 0;
        case LB_GETCOUNT: return s.items.Count();
        case LB_SETCURSEL:
            if (Multiple(hwnd)) return LB_ERR;
            // An index that names no item, -1 included, clears the selection and is answered with
            // LB_ERR.
            s.items.current = s.items.Valid(index) ? index : -1;
            return s.items.current == -1 ? LB_ERR : s.items.current;
        case LB_GETCURSEL: return s.items.current;
        // Here the flag is in wParam and the index in lParam, where -1 means all items.
        case LB_SETSEL: return Multiple(hwnd) ? SetSelected(s, wParam != 0, static_cast<int>(lParam)) : LB_ERR;
        case LB_GETSEL: {
            const int i = static_cast<int>(wParam);
            if (!s.items.Valid(i)) return LB_ERR;
            return Multiple(hwnd) ? (s.items.at(i).selected ? 1 : 0) : (i == s.items.current ? 1 : 0);
        }
        case LB_GETSELCOUNT: return Multiple(hwnd) ? SelectedCount(s) : LB_ERR;
        case LB_GETSELITEMS: {
            if (!Multiple(hwnd)) return LB_ERR;
            auto* out = reinterpret_cast<int*>(lParam);
            int n = 0;
            // `index` is how many entries the buffer holds. With items 0, 2 and 5 selected and
            // room for 2, it writes 0 and 2 and returns 2; a null buffer gives 0.
            for (int i = 0; out && i < s.items.Count() && n < index; ++i)
                if (s.items.at(i).selected) out[n++] = i;
            return n;
        }
        case LB_GETTEXT: return s.items.CopyText(index, lParam);
        case LB_GETTEXTLEN: return s.items.TextLength(index);
        case LB_GETITEMDATA: return s.items.Data(index);
        case LB_SETITEMDATA: return s.items.SetData(index, lParam);
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
        case LB_SELECTSTRING: {
            // The search starts after `index` and wraps, so -1 searches from the top. The result
            // is -1 when nothing matches. In a multiple list LB_SELECTSTRING only finds the item
            // and selects nothing.
            const int found = s.items.Find(lParam ? reinterpret_cast<const char*>(lParam) : "", index, msg == LB_FINDSTRINGEXACT);
            if (found >= 0 && msg == LB_SELECTSTRING && !Multiple(hwnd)) s.items.current = found;
            return found;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace

namespace xt::ui::detail {
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        // LBS_SORT is read once, here; the item list keeps the answer for its lifetime.
        SetClassData(hwnd, std::make_shared<ListBoxState>((StyleOf(hwnd) & LBS_SORT) != 0));
        return 0;
    }
    auto state = ClassData<ListBoxState>(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_LBUTTONDOWN:
            // A press only takes the focus. A pick by index comes through XTM_PICK.
            if (IsWindowEnabled(hwnd)) SetFocus(hwnd);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (IsWindowEnabled(hwnd) && (StyleOf(hwnd) & LBS_NOTIFY)) NotifyParent(hwnd, LBN_DBLCLK);
            return 0;
        case WM_SETFOCUS: NotifyParent(hwnd, LBN_SETFOCUS); return 0;
        case WM_KILLFOCUS: NotifyParent(hwnd, LBN_KILLFOCUS); return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case XTM_PICK: return Pick(hwnd, *state, static_cast<int>(static_cast<INT>(wParam)));
        case XTM_DESCRIBE:
            if (!lParam) return FALSE;
            // -1 for a multiple list keeps the focused item from getting a star, so that only
            // items with their flag set are marked.
            DescribeItems(state->items, Multiple(hwnd) ? -1 : state->items.current, *reinterpret_cast<std::string*>(lParam));
            return TRUE;
        default: return Handle(hwnd, *state, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
