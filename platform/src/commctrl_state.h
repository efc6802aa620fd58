// What the common controls share: their state on the window (made on first use, gone with the
// window), WM_NOTIFY to the parent, and copying text out to a caller's buffer.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/commctrl.h"
#include "window_internal.h"

namespace xt::ui {
template <typename T>
std::shared_ptr<T> StateOf(HWND hwnd) {
    auto state = detail::ClassData<T>(hwnd);
    if (!state) {
        state = std::make_shared<T>();
        detail::SetClassData(hwnd, state);
    }
    return state;
}

// Sends the parent a WM_NOTIFY of the control, with the header filled in.
template <typename N>
LRESULT SendNotify(HWND control, UINT code, N& notification) {
    notification.hdr.hwndFrom = control;
    notification.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    notification.hdr.code = code;
    return SendMessageA(GetParent(control), WM_NOTIFY, notification.hdr.idFrom, reinterpret_cast<LPARAM>(&notification));
}

// Copies text into a caller's buffer of `size` characters, cut to fit and NUL-ended; returns
// the characters copied.
inline int CopyText(const std::string& text, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const int n = std::min(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}
}  // namespace xt::ui

namespace xt::ui::detail {
// The procedures of the common control classes (one file each).
LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT IpAddressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT TooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// What image `index` of the list shows a person: its number and its colours, the largest first,
// as "image 2 (green and grey)"; "image 0 (empty)" when the mask leaves nothing. Empty when the
// list has no such image, so nothing would be drawn.
std::string DescribeImage(HIMAGELIST list, int index);
}  // namespace xt::ui::detail
