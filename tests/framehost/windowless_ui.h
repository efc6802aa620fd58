// A user interface a frame can host that takes its place without a window of its own: an inch
// square, inert to keys and ambient changes. A test's user interface derives from it and answers
// Init and PrepareToRelease as its test needs.
#pragma once

#include "platform/com_object.h"
#include "platform/inplace.h"
#include "xtfdt_activexinterfaces.h"

namespace xt::test {

class WindowlessUi : public xt::ComClass<xt::Dual<IDtmActiveXControl>, IXtInPlaceControl> {
public:
    HRESULT GetNaturalExtent(LONG* w, LONG* h) override {
        *w = *h = 2540;
        return S_OK;
    }
    HRESULT Activate(IXtInPlaceSite*, HWND, const RECT*) override { return S_OK; }
    HRESULT SetObjectRect(const RECT*) override { return S_OK; }
    HRESULT GetControlWindow(HWND* window) override {
        *window = nullptr;
        return E_UNEXPECTED;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT Deactivate() override { return S_OK; }
};

}  // namespace xt::test
