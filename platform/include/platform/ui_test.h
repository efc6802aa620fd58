// Driving user interfaces as a person would, and reading back what they show: for tests and the
// frame host. Input is posted to the window's owner thread (WM_KEYDOWN/WM_KEYUP/WM_CHAR,
// WM_LBUTTON*), so the frame loop's accelerator step and the dialog manager see it as they would
// see a person's; it takes effect when that thread pumps. The read-back calls may be made from
// any thread (they send to the owner).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/unknown.h"
#include "platform/window.h"

// Layer-private messages every control class answers.
// XTM_PICK: wParam = item index (combo box, list box, list-view row): select it as a click would
// and notify the parent as a click does. Answers TRUE when the index is an item.
inline constexpr UINT XTM_PICK = 0x7F00;
// XTM_DESCRIBE: lParam = std::string*: append the control's own part of its description line,
// starting with a blank (items, rows, the dotted address, what a hosted control shows). Answers TRUE when it appended;
// a control that does not answer gets the generic line only.
inline constexpr UINT XTM_DESCRIBE = 0x7F01;

namespace xt::ui {
// The describe hook of controls hosted by class id: the host window asks its hosted object for
// this interface when it answers XTM_DESCRIBE.
struct IXtDescribeSelf : IUnknown {
    static constexpr IID iid = MakeGuid("6F1C0D52-3B8E-4A47-9E1D-2C5B7A90E413");
    // Appends what the control shows, starting with a blank (no line end).
    virtual HRESULT DescribeSelf(std::string* text) = 0;

protected:
    ~IXtDescribeSelf() = default;
};

// ---- input ----
// Each character as WM_CHAR ('\b' erases the one before the caret).
XT_EXPORT void TypeText(HWND hwnd, std::string_view text);
// WM_KEYDOWN and WM_KEYUP of vk, between VK_SHIFT down and up when shift is set.
XT_EXPORT void PressKey(HWND hwnd, UINT vk, bool shift = false);
// WM_LBUTTONDOWN then WM_LBUTTONUP at the middle of the window.
XT_EXPORT void Click(HWND hwnd);
// A click, then WM_LBUTTONDBLCLK and WM_LBUTTONUP.
XT_EXPORT void DoubleClick(HWND hwnd);
// XTM_PICK of item `index`.
XT_EXPORT void PickItem(HWND hwnd, int index);

// Runs what is queued on the calling thread until nothing is left (at most `limit` messages, so
// a window that keeps posting to itself cannot hold a test): sent calls, posted messages (through
// IsDialogMessageA for the dialog they belong to), paint requests. False when the limit stopped it.
XT_EXPORT bool PumpUntilIdle(int limit = 10000);

// ---- reading back ----
struct ControlState {
    bool enabled = false;
    bool visible = false;
    bool checked = false;    // BST_CHECKED
    bool readOnly = false;   // ES_READONLY
    bool focused = false;
    bool isDefault = false;  // the dialog's default push button
};
XT_EXPORT ControlState ReadState(HWND hwnd);
XT_EXPORT std::string ReadText(HWND hwnd);
// The texts of a combo box's or list box's items.
XT_EXPORT std::vector<std::string> ReadItems(HWND hwnd);
// The selected item indexes of a combo box or list box (none: empty).
XT_EXPORT std::vector<int> ReadSelection(HWND hwnd);

// One line per control of the dialog in template order, each ending in '\n':
//   <id> <class> "<text>" <states>[ <the control's own part>]
// with the states among enabled/disabled, visible/hidden, checked, indeterminate, readonly,
// focused, default. Template order is creation order: controls created later follow. A static
// text that shows nothing (no text, picture or frame) has no line.
XT_EXPORT std::string DescribeDialog(HWND dialog);
}  // namespace xt::ui
