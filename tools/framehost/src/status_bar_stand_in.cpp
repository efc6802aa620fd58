#include "framehost/status_bar_stand_in.h"

#include <map>
#include <optional>
#include <string>

#include "platform/bstr.h"
#include "platform/codepage.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/inplace.h"
#include "platform/ui_test.h"
#include "platform/window.h"
#include "in_place_stand_in.h"
#include "status_pane_texts.h"
#include "xtfdt_activextables.h"
#include "xtfdt_displaycontrolinterfaces.h"

namespace xt::frame {
namespace {

std::string Text(BSTR text) {
    return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// One pane as the user interface set it up. The user interface may set a pane's value before
// (or without) creating it, so every setter makes the pane it names.
struct Pane {
    struct State {
        WORD icon = 0;
        WORD color = 0;
        std::string name;
        std::string tooltip;
    };
    std::optional<WORD> style;  // set by CreatePane
    std::optional<LONG> value;
    std::map<LONG, State> states;
    std::optional<RECT> layout;  // left: width, top: minimum, right: maximum
};

// One line of the dialog font high.
class StatusBarStandIn : public InPlaceStandIn<20, xt::Dual<DisplayControlInterface>> {
public:
    // ---- DisplayControlInterface ----
    HRESULT CreatePane(LONG lPane, WORD wStyle) override {
        panes_[lPane].style = wStyle;
        return S_OK;
    }
    HRESULT DefineState(LONG lPane, LONG lValue, WORD wIcon, WORD wColor, BSTR bsName, BSTR bsTooltip) override {
        panes_[lPane].states[lValue] = Pane::State{wIcon, wColor, Text(bsName), Text(bsTooltip)};
        return S_OK;
    }
    HRESULT SetPaneValue(LONG lPane, LONG lValue) override {
        panes_[lPane].value = lValue;
        return S_OK;
    }
    HRESULT SetPaneLayout(LONG lPane, WORD wWidth, WORD wMinWidth, WORD wMaxWidth) override {
        if (wMinWidth > wMaxWidth) return E_INVALIDARG;
        panes_[lPane].layout = RECT{wWidth, wMinWidth, wMaxWidth, 0};
        return S_OK;
    }
    HRESULT EnableValuePane(WORD wEnable) override {
        valuePane_ = wEnable != 0;
        return S_OK;
    }
    HRESULT EnableUserLevelPane(WORD wEnable) override {
        userLevelPane_ = wEnable != 0;
        return S_OK;
    }
    HRESULT EnableThirdFeature(WORD wEnable) override {
        thirdFeature_ = wEnable != 0;
        return S_OK;
    }
    HRESULT SetTranslation(IxtFdtTranslation* pTranslation) override {
        translation_ = pTranslation;
        return S_OK;
    }

    // ---- IXtDescribeSelf ----
    // " status bar [online | offline dialog | scanning (tip: scan active)]": the texts of the panes
    // that show one, in pane order, as a person reads them along the bar.
    HRESULT DescribeSelf(std::string* text) override {
        if (!text) return E_POINTER;
        std::string shown;
        for (const auto& [number, pane] : panes_) {
            const std::string paneText = Shown(number, pane);
            if (paneText.empty()) continue;
            shown += (shown.empty() ? "" : " | ") + paneText;
        }
        *text += " status bar [" + shown + "]";
        return S_OK;
    }

private:
    // What a pane shows: the name of the state the user interface defined for its value (and the
    // tip that shows when the pointer rests on it), else the bar's own text of a framework pane,
    // else the value itself; nothing without a value, and nothing in the value and user-level
    // panes while they are switched off.
    std::string Shown(LONG number, const Pane& pane) const {
        if (!pane.value) return {};
        if ((number == PANE_VALUE && !valuePane_) || (number == PANE_USER_LEVEL && !userLevelPane_)) return {};
        const auto state = pane.states.find(*pane.value);
        if (state != pane.states.end()) {
            const Pane::State& shown = state->second;
            if (shown.name.empty() || shown.tooltip.empty()) return shown.name;
            return shown.name + " (tip: " + shown.tooltip + ")";
        }
        return FrameworkPaneText(number, *pane.value).value_or(std::to_string(*pane.value));
    }

    std::map<LONG, Pane> panes_;
    bool valuePane_ = false;
    bool userLevelPane_ = false;
    bool thirdFeature_ = false;
    CComPtr<IxtFdtTranslation> translation_;
};

}  // namespace

HRESULT CreateStatusBarStandIn(IUnknown* outer, REFIID riid, void** object) {
    return xt::ComObject<StatusBarStandIn>::CreateInstance(outer, riid, object);
}

}  // namespace xt::frame
