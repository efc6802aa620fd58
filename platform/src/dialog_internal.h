// Inside the dialog manager: a dialog's own state and the focus step it shares.
#pragma once

#include "platform/dialog.h"
#include "window_internal.h"

namespace xt::ui::detail {
struct DialogState {
    int defaultId = 0;
    bool defaultIdSet = false;  // DM_SETDEFID was used; before it the BS_DEFPUSHBUTTON button is the default
    bool ended = false;
    INT_PTR result = 0;
};

// Gives ctl the focus as the dialog manager does: an edit's whole text is selected.
void DialogSetFocus(HWND ctl);
// The window's WM_GETDLGCODE answer for that message (nullptr: none).
LRESULT DialogCode(HWND hwnd, const MSG* msg);
}  // namespace xt::ui::detail
