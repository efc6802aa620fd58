// "SysIPAddress32": four fields of 0..255, each blank or a number, typed into one after the
// other; the address reads back with the first field in the most significant byte.
#include <array>
#include <string>

#include "commctrl_state.h"
#include "platform/commctrl.h"
#include "platform/controls.h"
#include "platform/ui_test.h"

namespace xt::ui::detail {
namespace {
struct Address {
    std::array<std::string, 4> fields;  // digits, "" when blank
    int current = 0;                     // the field typing goes to
};

// A character as typed: a digit goes into the current field while the field stays within 255
// (three digits move on to the next field); a dot moves on from a field that has digits; a
// backspace takes the last digit, or moves back from a blank field. True when a field changed.
bool Type(Address& a, char ch) {
    std::string& field = a.fields[a.current];
    if (ch >= '0' && ch <= '9') {
        if (field.size() == 3 || std::stoi(field + ch) > 255) return false;
        field += ch;
        if (field.size() == 3 && a.current < 3) ++a.current;
        return true;
    }
    if (ch == '.' || ch == ' ') {
        if (!field.empty() && a.current < 3) ++a.current;
        return false;
    }
    if (ch == '\b') {
        if (field.empty()) {
            if (a.current > 0) --a.current;
            return false;
        }
        field.pop_back();
        return true;
    }
    return false;
}

std::string Dotted(const Address& a) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += (i ? "." : "") + a.fields[i];
    return text;
}

}  // namespace

LRESULT IpAddressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto state = StateOf<Address>(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    Address& a = *state;
    switch (msg) {
        case IPM_CLEARADDRESS:
            a = Address{};
            return 0;
        case IPM_SETADDRESS: {
            const auto value = static_cast<DWORD>(lParam);
            for (int i = 0; i < 4; ++i) a.fields[i] = std::to_string((value >> (24 - 8 * i)) & 0xFF);
            a.current = 0;
            return TRUE;
        }
        case IPM_GETADDRESS: {
            DWORD value = 0;
            int filled = 0;
            for (int i = 0; i < 4; ++i) {
                if (a.fields[i].empty()) continue;
                ++filled;
                value |= static_cast<DWORD>(std::stoi(a.fields[i])) << (24 - 8 * i);
            }
            if (auto* out = reinterpret_cast<DWORD*>(lParam)) *out = value;
            return filled;
        }
        case IPM_ISBLANK:
            for (const std::string& f : a.fields)
                if (!f.empty()) return FALSE;
            return TRUE;
        case WM_CHAR:
            if (IsWindowEnabled(hwnd) && Type(a, static_cast<char>(wParam))) NotifyParent(hwnd, EN_CHANGE);
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            return 0;
        case WM_GETDLGCODE: return DLGC_WANTCHARS;
        case XTM_DESCRIBE:
            if (auto* line = reinterpret_cast<std::string*>(lParam)) *line += " address " + Dotted(a);
            return TRUE;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
