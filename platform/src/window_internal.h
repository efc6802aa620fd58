// Inside the window layer: reaching a window's record and its class's state, and the small
// steps the window calls and the controls share.
#pragma once

#include <string>
#include <vector>

#include "kernel.h"
#include "platform/window.h"

namespace xt::ui::detail {
// The class's name as registered (the given name when none matches).
std::string RegisteredClassName(std::string_view name);

// The window's record; nullptr (last error ERROR_INVALID_WINDOW_HANDLE) when it is gone.
std::shared_ptr<kernel::Window> WindowOf(HWND hwnd);

// The class's state of the window, as the class put it there, or nullptr.
template <class T>
std::shared_ptr<T> ClassData(HWND hwnd) {
    auto window = WindowOf(hwnd);
    if (!window) return nullptr;
    kernel::Guard g(window->lock);
    return std::static_pointer_cast<T>(window->classData);
}
// Puts the class's state on the window (at WM_CREATE).
void SetClassData(HWND hwnd, std::shared_ptr<void> data);

DWORD StyleOf(HWND hwnd);
void SetStyleBits(HWND hwnd, DWORD bits, bool on);
std::vector<HWND> ChildrenOf(HWND hwnd);
std::string ClassNameOf(HWND hwnd);
bool IsClass(HWND hwnd, const char* className);  // without regard to case
std::string TextOf(HWND hwnd);                   // the stored window text, no message sent
void StoreText(HWND hwnd, std::string text);     // the same, stored

// WM_COMMAND (MAKEWPARAM(id, code), ctl) to ctl's parent.
void NotifyParent(HWND ctl, WORD code);
// The window's owner thread's focus.
HWND FocusOfOwner(HWND hwnd);
}  // namespace xt::ui::detail
