// The Dlg* helpers: a dialog's items by id.
#include <cctype>
#include <climits>
#include <string>

#include "dialog_internal.h"
#include "platform/ui_test.h"

using namespace xt::ui::detail;

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // A missing item leaves an empty string, so the caller does not go on with old characters
        // in the buffer.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits give different text: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
    // not.
    const std::string text = isSigned ? std::to_string(static_cast<INT>(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Stays FALSE until the whole text has been accepted, because a returned 0 alone cannot tell a
    // failure from a real zero.
    if (translated) *translated = FALSE;
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    const std::string text = xt::ui::ReadText(item);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // The minus sign counts only in signed mode; otherwise "-5" has no digit at this place and
    // fails below.
    const bool negative = isSigned && i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t digitsFrom = i;
    unsigned long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Checked after each digit, so value never grows far enough to wrap its 64 bits, however
        // long the text is.
        if (value > 0xFFFFFFFFull) return 0;
    }
    if (i == digitsFrom) return 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i != text.size()) return 0;
    // The negative side reaches one further: "-2147483648" is accepted and "2147483648" is
    // refused.
    if (isSigned && value > (negative ? 0x80000000ull : static_cast<unsigned long long>(INT_MAX))) return 0;
    if (translated) *translated = TRUE;
    // The subtraction wraps and the cast keeps the low 32 bits, so "-1" returns 0xFFFFFFFF, which
    // the caller casts back to INT.
    return negative ? static_cast<UINT>(0 - value) : static_cast<UINT>(value);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, msg, wParam, lParam) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (!IsWindow(dialog)) return FALSE;
    for (HWND child : ChildrenOf(dialog)) {
        const int id = GetDlgCtrlID(child);
        // Both ends of the range belong to it. A check outside the range unchecks the whole group.
        if (id >= first && id <= last) SendMessageA(child, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageA(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}
