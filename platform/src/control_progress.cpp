// "msctls_progress32": the bar and background colours it is given (CLR_DEFAULT until then).
#include <string>

#include "commctrl_state.h"
#include "platform/commctrl.h"
#include "platform/ui_test.h"

namespace xt::ui::detail {
namespace {
// The two colours are the whole state kept here.
struct Progress {
    COLORREF bar = CLR_DEFAULT;
    COLORREF background = CLR_DEFAULT;
};

std::string Colour(COLORREF c) {
    // Tested first because the format below uses only the three colour bytes and would print the
    // default like an ordinary colour.
    if (c == CLR_DEFAULT) return "default";
    char text[8];
    // A COLORREF has red in its lowest byte, so 0x000000FF becomes "#FF0000". That is seven
    // characters and the terminator, exactly the eight of `text`.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

}  // namespace

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto state = StateOf<Progress>(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        // Both set messages answer with the colour they replace, CLR_DEFAULT the first time.
        case PBM_SETBARCOLOR: return std::exchange(state->bar, static_cast<COLORREF>(lParam));
        case CCM_SETBKCOLOR: return std::exchange(state->background, static_cast<COLORREF>(lParam));
        case PBM_GETBARCOLOR: return state->bar;
        case PBM_GETBKCOLOR: return state->background;
        case XTM_DESCRIBE:
            if (auto* line = reinterpret_cast<std::string*>(lParam))
                *line += " bar " + Colour(state->bar) + " background " + Colour(state->background);
            return TRUE;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
