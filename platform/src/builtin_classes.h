// The window classes the layer brings: each class's procedure, listed once in
// builtin_classes.cpp.
#pragma once

#include <span>

#include "platform/window.h"

namespace xt::ui::detail {
struct BuiltinClass {
    const char* name;
    WNDPROC proc;
};
std::span<const BuiltinClass> BuiltinClasses();

LRESULT DialogWindowProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
}  // namespace xt::ui::detail
