// "Edit": one line of text with a selection (the caret at its end). Typed characters replace
// the selection, one EN_CHANGE each; a digits-only edit refuses other characters, a read-only
// or disabled one takes none, and none goes past the text limit.
#include <algorithm>
#include <cctype>

#include "builtin_classes.h"
#include "dialog_internal.h"
#include "platform/ui_test.h"

using namespace xt::ui::detail;

namespace {
constexpr std::size_t kDefaultLimit = 30000;
constexpr std::size_t kLargestLimit = 0x7FFFFFFE;

// Offsets into the text, which is itself kept with the window. selEnd moves as the caret and may
// lie before selStart, so users of the range take the smaller and larger of the two.
struct EditState {
    std::size_t selStart = 0;
    std::size_t selEnd = 0;  // the caret
    std::size_t limit = kDefaultLimit;
    bool modified = false;
};

// Replaces the selection with `with`, leaving the caret after it, and reports the change.
void Replace(HWND hwnd, EditState& state, const std::string& with) {
    std::string text = TextOf(hwnd);
    // Puts the ends in order and clamps them to the present text. In "abcdef" with selStart 4 and
    // selEnd 1, inserting "X" replaces offsets 1 to 4, giving "aXef" with the caret at 2.
    const std::size_t from = std::min({state.selStart, state.selEnd, text.size()});
    const std::size_t to = std::min(std::max(state.selStart, state.selEnd), text.size());
    text.replace(from, to - from, with);
    StoreText(hwnd, std::move(text));
    state.selStart = state.selEnd = from + with.size();
    state.modified = true;
    // The text, caret and modified flag are all up to date before the parent hears of it, because
    // its handler may read or change them.
    NotifyParent(hwnd, EN_UPDATE);
    NotifyParent(hwnd, EN_CHANGE);
}

// A person may change the text: the edit is enabled and writable.
bool Writable(HWND hwnd) { return !(StyleOf(hwnd) & ES_READONLY) && IsWindowEnabled(hwnd); }

// `c` is unsigned so that characters above 127 stay within the range that the <cctype> functions
// accept.
void TypeChar(HWND hwnd, EditState& state, unsigned char c) {
    if (!Writable(hwnd)) return;
    const DWORD style = StyleOf(hwnd);
    const std::size_t length = TextOf(hwnd).size();
    const std::size_t selected = std::max(state.selStart, state.selEnd) - std::min(state.selStart, state.selEnd);
    if (c == '\b') {
        // With nothing selected, Backspace first selects the character before the caret, and
        // Replace then removes it. At the start of the text there is nothing to select, so no
        // change is reported.
        if (selected == 0 && state.selEnd > 0 && state.selEnd <= length) state.selStart = state.selEnd - 1;
        if (state.selStart != state.selEnd) Replace(hwnd, state, "");
        return;
    }
    if (c < 0x20) return;  // Tab, Return, Escape and the other controls are not text here
    if ((style & ES_NUMBER) && !std::isdigit(c)) return;
    // Counts what is left once the selection goes, plus the new character. With a limit of 5 and a
    // text of 5, typing over 2 selected characters gives 4 and fits; with none selected it gives 6
    // and is refused.
    if (length - selected + 1 > state.limit) {
        NotifyParent(hwnd, EN_MAXTEXT);
        return;
    }
    char typed = static_cast<char>(c);
    if (style & ES_UPPERCASE) typed = static_cast<char>(std::toupper(c));
    if (style & ES_LOWERCASE) typed = static_cast<char>(std::tolower(c));
    Replace(hwnd, state, std::string(1, typed));
}

void Key(HWND hwnd, EditState& state, WPARAM vk) {
    const std::size_t length = TextOf(hwnd).size();
    switch (vk) {
        case VK_DELETE:
            if (!Writable(hwnd)) return;
            // Delete works like Backspace in the other direction: it takes in the character after
            // the caret, and does nothing at the end of the text.
            if (state.selStart == state.selEnd && state.selEnd < length) state.selEnd = state.selEnd + 1;
            if (state.selStart != state.selEnd) Replace(hwnd, state, "");
            return;
        case VK_HOME: state.selStart = state.selEnd = 0; return;
        case VK_END: state.selStart = state.selEnd = length; return;
        // The caret is clamped to the length before it steps back, and stays at 0 when already
        // there. Like the other movement keys, this drops any selection and notifies nobody.
        case VK_LEFT: state.selStart = state.selEnd = state.selEnd > 0 ? std::min(state.selEnd, length) - 1 : 0; return;
        case VK_RIGHT: state.selStart = state.selEnd = std::min(state.selEnd + 1, length); return;
        default: return;
    }
}

void SetSelection(HWND hwnd, EditState& state, WPARAM start, LPARAM end) {
    const std::size_t length = TextOf(hwnd).size();
    const auto s = static_cast<INT>(start);
    const auto e = static_cast<INT>(end);
    if (s < 0) {  // no selection: the caret stays
        state.selStart = state.selEnd;
        return;
    }
    state.selStart = std::min(static_cast<std::size_t>(s), length);
    // A negative end means the end of the text: in "hello", 2 and -1 select offsets 2 to 5, and 0
    // and -1 select everything.
    state.selEnd = e < 0 ? length : std::min(static_cast<std::size_t>(e), length);
}
}  // namespace

namespace xt::ui::detail {
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        SetClassData(hwnd, std::make_shared<EditState>());
        return 0;
    }
    auto state = ClassData<EditState>(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_CHAR: TypeChar(hwnd, *state, static_cast<unsigned char>(wParam)); return 0;
        case WM_KEYDOWN: Key(hwnd, *state, wParam); return 0;
        case WM_SETTEXT:
            // The new text is stored first, so the parent's handlers below read it. They are
            // notified even though a program set the text, which is why the combo box flags its
            // own changes.
            DefWindowProcA(hwnd, msg, wParam, lParam);
            state->selStart = state->selEnd = 0;
            state->modified = false;
            NotifyParent(hwnd, EN_UPDATE);
            NotifyParent(hwnd, EN_CHANGE);
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (IsWindowEnabled(hwnd)) SetFocus(hwnd);
            return 0;
        case WM_SETFOCUS: NotifyParent(hwnd, EN_SETFOCUS); return 0;
        case WM_KILLFOCUS: NotifyParent(hwnd, EN_KILLFOCUS); return 0;
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case EM_SETSEL: SetSelection(hwnd, *state, wParam, lParam); return 0;
        case EM_GETSEL: {
            const auto start = static_cast<DWORD>(std::min(state->selStart, state->selEnd));
            const auto end = static_cast<DWORD>(std::max(state->selStart, state->selEnd));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = start;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = end;
            // The return value has 16 bits for each end, so an offset of 70000 shows as 65535; the
            // two pointers receive the full values.
            return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<DWORD>(start, 0xFFFF)),
                                                 static_cast<WORD>(std::min<DWORD>(end, 0xFFFF))));
        }
        // Goes straight to Replace, so a program can change a read-only or disabled edit and is
        // not held to the text limit.
        case EM_REPLACESEL: Replace(hwnd, *state, lParam ? reinterpret_cast<const char*>(lParam) : ""); return 0;
        // Zero asks for the largest limit. Text already longer than a new limit is not cut; the
        // limit is checked only when a character is typed.
        case EM_LIMITTEXT: state->limit = wParam ? std::min<std::size_t>(wParam, kLargestLimit) : kLargestLimit; return 0;
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(state->limit);
        case EM_SETREADONLY: SetStyleBits(hwnd, ES_READONLY, wParam != 0); return TRUE;
        case EM_GETMODIFY: return state->modified ? TRUE : FALSE;
        case EM_SETMODIFY: state->modified = wParam != 0; return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
