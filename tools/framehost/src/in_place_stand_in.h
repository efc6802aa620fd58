// What the frame's stand-ins of outside display controls share: a COM class of their interfaces
// followed by in-place activation (a plain child window filling the hosting dialog item, of the
// item's width and kHeightPixels high by nature) and the layer's describe hook.
#pragma once

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/inplace.h"
#include "platform/ui_test.h"
#include "platform/window.h"

namespace xt::frame {

template <LONG kHeightPixels, class... Entries>
class InPlaceStandIn : public xt::ComClass<Entries..., IXtInPlaceControl, xt::ui::IXtDescribeSelf> {
public:
    ~InPlaceStandIn() override {
        if (window_) DestroyWindow(window_);
    }

    HRESULT GetNaturalExtent(LONG* widthHimetric, LONG* heightHimetric) override {
        if (!widthHimetric || !heightHimetric) return E_POINTER;
        *widthHimetric = 0;
        *heightHimetric = kHeightPixels * 2540 / 96;
        return S_OK;
    }
    HRESULT Activate(IXtInPlaceSite* site, HWND parent, const RECT* rect) override {
        if (window_) return E_UNEXPECTED;
        if (!rect) return E_POINTER;
        window_ = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                                  rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
        if (!window_) return E_FAIL;
        site_ = site;
        return S_OK;
    }
    HRESULT SetObjectRect(const RECT* rect) override {
        if (!window_) return E_UNEXPECTED;
        if (!rect) return E_POINTER;
        MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, FALSE);
        return S_OK;
    }
    HRESULT GetControlWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = window_;
        return window_ ? S_OK : E_UNEXPECTED;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT Deactivate() override {
        if (!window_) return S_FALSE;
        DestroyWindow(window_);
        window_ = nullptr;
        site_.Release();
        return S_OK;
    }

private:
    CComPtr<IXtInPlaceSite> site_;
    HWND window_ = nullptr;
};

}  // namespace xt::frame
