// The dialog window class: each message goes to the dialog procedure first; what it leaves
// (FALSE) gets the dialog's default handling.
#include "builtin_classes.h"
#include "dialog_internal.h"

using namespace xt::ui::detail;

namespace {
// Messages whose answer is the dialog procedure's return value itself, not DWLP_MSGRESULT.
bool AnswersDirectly(UINT msg) {
    // The WM_CTLCOLOR messages have consecutive numbers, so one range test covers them; their
    // answer is a brush handle.
    return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == 0x0039 /*WM_COMPAREITEM*/ ||
           msg == 0x002E /*WM_VKEYTOITEM*/ || msg == 0x002F /*WM_CHARTOITEM*/ || msg == 0x0037 /*WM_QUERYDRAGICON*/;
}

HWND ButtonOfType(HWND dialog, DWORD type) {
    for (HWND child : ChildrenOf(dialog))
        if (IsClass(child, xt::ui::kButtonClass) && (StyleOf(child) & BS_TYPEMASK) == type) return child;
    return nullptr;
}

// The answer has the DM_GETDEFID form: the id in the low word and DC_HASDEFID in the high word, or
// 0 when there is no default.
LRESULT DefaultId(HWND dialog, const DialogState& state) {
    // Once an id has been set the buttons are no longer searched, and a set id of 0 means that
    // there is no default.
    if (state.defaultIdSet) return state.defaultId ? MAKELONG(static_cast<WORD>(state.defaultId), DC_HASDEFID) : 0;
    HWND button = ButtonOfType(dialog, BS_DEFPUSHBUTTON);
    return button ? MAKELONG(static_cast<WORD>(GetDlgCtrlID(button)), DC_HASDEFID) : 0;
}

// The old default push button gets the plain look, the new one the default look.
void SetDefaultId(HWND dialog, DialogState& state, int id) {
    // Must be read before the state changes below, or the button losing the default look could not
    // be found.
    const LRESULT old = DefaultId(dialog, state);
    if (HIWORD(old) == DC_HASDEFID && LOWORD(old) != id)
        if (HWND before = GetDlgItem(dialog, LOWORD(old)); before && (StyleOf(before) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            SendMessageA(before, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    // Only a plain push button changes its look. Another kind of control keeps its style, yet its
    // id is still recorded as the default.
    if (HWND now = GetDlgItem(dialog, id); now && (StyleOf(now) & BS_TYPEMASK) == BS_PUSHBUTTON)
        SendMessageA(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    state.defaultId = id;
    state.defaultIdSet = true;
}

LRESULT DefaultDialogHandling(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto state = ClassData<DialogState>(hwnd);
    switch (msg) {
        case DM_GETDEFID: return state ? DefaultId(hwnd, *state) : 0;
        case DM_SETDEFID:
            if (state) SetDefaultId(hwnd, *state, static_cast<int>(wParam));
            return TRUE;
        case WM_SETFOCUS:
            if (HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE)) DialogSetFocus(first);
            return 0;
        case WM_NEXTDLGCTL: {
            // With lParam set, wParam is the control itself; without it, wParam is a direction,
            // where nonzero means the previous tab stop.
            HWND next = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
            if (next) DialogSetFocus(next);
            return 0;
        }
        case WM_CLOSE:
            // Closing is turned into a press of Cancel, and the dialog procedure decides what
            // follows. It is posted, so WM_CLOSE returns before that command is handled.
            PostMessageA(hwnd, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
            return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace

namespace xt::ui::detail {
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        // Messages that arrive before WM_CREATE find no state, which is why the default handling
        // tests for it.
        SetClassData(hwnd, std::make_shared<DialogState>());
        return 0;
    }
    if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC))) {
        // Cleared before each call so that an answer left from an earlier message is not returned
        // for this one. A message the procedure sends to its own dialog clears it too, so the
        // procedure should set its result last.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
        if (const INT_PTR handled = proc(hwnd, msg, wParam, lParam))
            return AnswersDirectly(msg) ? handled : GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
        // The procedure may have destroyed the dialog, and then the default handling has no window
        // to work on.
        if (!IsWindow(hwnd)) return 0;
    }
    return DefaultDialogHandling(hwnd, msg, wParam, lParam);
}

void DialogSetFocus(HWND ctl) {
    // The range 0 to -1 selects the whole text; only controls that report DLGC_HASSETSEL are sent
    // it.
    if (DialogCode(ctl, nullptr) & DLGC_HASSETSEL) SendMessageA(ctl, EM_SETSEL, 0, -1);
    SetFocus(ctl);
}

LRESULT DialogCode(HWND hwnd, const MSG* msg) {
    return SendMessageA(hwnd, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}
}  // namespace xt::ui::detail

BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto state = ClassData<DialogState>(dialog);
    if (!state || !IsClass(dialog, xt::ui::kDialogClass)) return FALSE;
    // The window is not destroyed here: the flag and the result stay in its state, and it is only
    // hidden.
    state->ended = true;
    state->result = result;
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}
