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
    // " status bar: value pane on, user-level pane off, third feature off, translation given;
    //  pane 1 = 2 "Online" ("Connected to the device"), width 40 (20..80), states 1 "Offline" (""),
    //  2 "Online" (...)" (on one line).
    HRESULT DescribeSelf(std::string* text) override {
        if (!text) return E_POINTER;
        const auto onOff = [](bool on) { return on ? " on" : " off"; };
        *text += " status bar: value pane";
        *text += onOff(valuePane_);
        *text += ", user-level pane";
        *text += onOff(userLevelPane_);
        *text += ", third feature";
        *text += onOff(thirdFeature_);
        *text += translation_ ? ", translation given" : ", no translation";
        for (const auto& [number, pane] : panes_) {
            *text += "; pane " + std::to_string(number);
            if (pane.value) {
                *text += " = " + std::to_string(*pane.value);
                const auto state = pane.states.find(*pane.value);
                if (state != pane.states.end())
                    *text += " \"" + state->second.name + "\" (\"" + state->second.tooltip + "\")";
            }
            if (pane.layout)
                *text += ", width " + std::to_string(pane.layout->left) + " (" + std::to_string(pane.layout->top) +
                         ".." + std::to_string(pane.layout->right) + ")";
            const char* separator = ", states ";
            for (const auto& [value, state] : pane.states) {
                *text += separator + std::to_string(value) + " \"" + state.name + "\"";
                separator = ", ";
            }
        }
        return S_OK;
    }

private:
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
