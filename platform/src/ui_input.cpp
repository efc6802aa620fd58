// Input as a person gives it, posted to the window's owner thread, and a pump for tests that
// runs what is queued through the dialog manager.
#include "dialog_internal.h"
#include "platform/ui_test.h"

using namespace xt::ui::detail;

namespace {
constexpr WPARAM kLeftButton = 0x0001;  // MK_LBUTTON

LPARAM Middle(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return MAKELPARAM(static_cast<WORD>(r.right / 2), static_cast<WORD>(r.bottom / 2));
}

// The outermost dialog holding hwnd (hwnd itself may be one), or nullptr.
HWND DialogOf(HWND hwnd) {
    HWND dialog = nullptr;
    for (HWND w = hwnd; w; w = GetParent(w))
        if (IsClass(w, xt::ui::kDialogClass)) dialog = w;
    return dialog;
}
}  // namespace

namespace xt::ui {
void TypeText(HWND hwnd, std::string_view text) {
    for (char c : text) PostMessageA(hwnd, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void PressKey(HWND hwnd, UINT vk, bool shift) {
    if (shift) PostMessageA(hwnd, WM_KEYDOWN, VK_SHIFT, 1);
    PostMessageA(hwnd, WM_KEYDOWN, vk, 1);
    PostMessageA(hwnd, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    if (shift) PostMessageA(hwnd, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC0000001u));
}

void Click(HWND hwnd) {
    const LPARAM at = Middle(hwnd);
    PostMessageA(hwnd, WM_LBUTTONDOWN, kLeftButton, at);
    PostMessageA(hwnd, WM_LBUTTONUP, 0, at);
}

void DoubleClick(HWND hwnd) {
    Click(hwnd);
    const LPARAM at = Middle(hwnd);
    PostMessageA(hwnd, WM_LBUTTONDBLCLK, kLeftButton, at);
    PostMessageA(hwnd, WM_LBUTTONUP, 0, at);
}

void PickItem(HWND hwnd, int index) { PostMessageA(hwnd, XTM_PICK, static_cast<WPARAM>(index), 0); }

bool PumpUntilIdle(int limit) {
    MSG msg{};
    for (int n = 0; n < limit; ++n) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
        if (msg.message == WM_QUIT) {  // left for the thread's own loop
            PostQuitMessage(static_cast<int>(msg.wParam));
            return true;
        }
        HWND dialog = DialogOf(msg.hwnd);
        if (!dialog || !IsDialogMessageA(dialog, &msg)) DispatchMessageA(&msg);
    }
    return !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}
}  // namespace xt::ui
