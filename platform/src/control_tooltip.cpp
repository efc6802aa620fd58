// "tooltips_class32": the tools of a tooltip window (a window and an id, with a tip text), and
// the widest a tip may be. Nothing pops up here; the texts read back.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "commctrl_state.h"
#include "platform/commctrl.h"
#include "platform/resources.h"
#include "platform/ui_test.h"

namespace xt::ui::detail {
namespace {
struct Tool {
    HWND window;
    UINT_PTR id;
    std::string text;
};
struct Tooltip {
    std::vector<Tool> tools;
    int maxWidth = -1;
};

// The caller's tool structure, or null when its stated size is too small for the fields read
// (the size is the sizeof compiled here, not a 32-bit figure).
TOOLINFOA* Info(LPARAM lParam) {
    auto* info = reinterpret_cast<TOOLINFOA*>(lParam);
    return info && info->cbSize >= offsetof(TOOLINFOA, lParam) ? info : nullptr;
}

// The text a tool structure names: its own characters, or a string of its module by number.
bool TextOf(const TOOLINFOA& info, std::string& text) {
    if (!info.lpszText) {
        text.clear();
        return true;
    }
    if (reinterpret_cast<std::intptr_t>(info.lpszText) == -1) return false;  // asked back later: not done here
    if (IS_INTRESOURCE(info.lpszText)) {
        const std::string_view* s = xt::FindString(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)));
        text = s ? std::string(*s) : std::string();
        return true;
    }
    text = info.lpszText;
    return true;
}

std::vector<Tool>::iterator Find(Tooltip& t, const TOOLINFOA& info) {
    return std::find_if(t.tools.begin(), t.tools.end(),
                        [&](const Tool& tool) { return tool.window == info.hwnd && tool.id == info.uId; });
}

}  // namespace

LRESULT TooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto state = StateOf<Tooltip>(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    Tooltip& t = *state;
    switch (msg) {
        case TTM_ADDTOOLA: {
            const TOOLINFOA* info = Info(lParam);
            std::string text;
            if (!info || !TextOf(*info, text)) return FALSE;
            if (auto it = Find(t, *info); it != t.tools.end())
                it->text = std::move(text);
            else
                t.tools.push_back({info->hwnd, info->uId, std::move(text)});
            return TRUE;
        }
        case TTM_UPDATETIPTEXTA: {
            const TOOLINFOA* info = Info(lParam);
            std::string text;
            if (!info || !TextOf(*info, text)) return 0;
            if (auto it = Find(t, *info); it != t.tools.end()) it->text = std::move(text);
            return 0;
        }
        case TTM_DELTOOLA:
            if (const TOOLINFOA* info = Info(lParam)) {
                if (auto it = Find(t, *info); it != t.tools.end()) t.tools.erase(it);
            }
            return 0;
        case TTM_GETTEXTA: {
            TOOLINFOA* info = Info(lParam);
            if (!info || !info->lpszText || wParam == 0) return 0;
            auto it = Find(t, *info);
            return CopyText(it != t.tools.end() ? it->text : std::string(), info->lpszText, static_cast<int>(wParam));
        }
        case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(t.tools.size());
        case TTM_SETMAXTIPWIDTH: return std::exchange(t.maxWidth, static_cast<int>(lParam));
        case TTM_GETMAXTIPWIDTH: return t.maxWidth;
        case XTM_DESCRIBE:
            if (auto* line = reinterpret_cast<std::string*>(lParam))
                for (const Tool& tool : t.tools) *line += " tip \"" + tool.text + "\"";
            return TRUE;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
