// In-place hosting: how a frame, or a dialog's host window, places a control in one of its own
// windows and talks to it while it is there. The host asks the control for its natural extent,
// activates it in a parent window at a rectangle (the control creates its window there), moves it,
// offers it keyboard and mouse messages first, tells it when an ambient property changed, and
// deactivates it (its window is destroyed). The control reads ambient properties through the site
// it was activated with.
//
// Controls hosted by class id: a window of class "XtControlHost" whose window text is a braced
// class id creates that object in process, activates it in itself at its whole client area, and
// deactivates and releases it when the window is destroyed. It describes what the control shows
// through the layer's describe hook (xt::ui::IXtDescribeSelf, platform/ui_test.h).
#pragma once

#include "platform/dispatch.h"
#include "platform/message.h"

// Ambient property ids a site answers.
inline constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;

// The host's side, handed to the control when it is activated. Lives at least until the
// control's Deactivate returned.
struct IXtInPlaceSite : IUnknown {
    static constexpr IID iid = MakeGuid("6C5E3CCE-E128-4DD3-A0FE-1559216FDE2A");
    // DISPID_AMBIENT_BACKCOLOR gives a VT_I4 colour (an OLE_COLOR value: 0x00BBGGRR, or a system
    // colour with the high bit set). An id the site does not keep: DISP_E_MEMBERNOTFOUND
    // (0x80020003).
    virtual HRESULT GetAmbientProperty(DISPID id, tagVARIANT* value) = 0;

protected:
    ~IXtInPlaceSite() = default;
};
inline constexpr const IID& IID_IXtInPlaceSite = IXtInPlaceSite::iid;

// The control's side. Every method is called on the thread that owns the parent window.
struct IXtInPlaceControl : IUnknown {
    static constexpr IID iid = MakeGuid("E4D4E683-448D-4649-B6AE-126C3E8EA4BF");
    // The size the control wants, in HIMETRIC (0.01 mm); the host sizes its window from it.
    virtual HRESULT GetNaturalExtent(LONG* widthHimetric, LONG* heightHimetric) = 0;
    // Creates the control's window as a child of `parent` at `rect` (parent client coordinates).
    // E_UNEXPECTED when already active; a failure leaves no window.
    virtual HRESULT Activate(IXtInPlaceSite* site, HWND parent, const RECT* rect) = 0;
    // Moves the active control's window. E_UNEXPECTED when not active.
    virtual HRESULT SetObjectRect(const RECT* rect) = 0;
    // The control's window while active; nullptr with E_UNEXPECTED otherwise.
    virtual HRESULT GetControlWindow(HWND* window) = 0;
    // Offered each keyboard and mouse message before the host dispatches it: S_OK when the
    // control consumed it (the host then does not dispatch it), S_FALSE otherwise.
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
    // An ambient property of the site changed; the control reads it again through the site.
    virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
    // Destroys the control's window and lets go of the site. S_FALSE when not active.
    virtual HRESULT Deactivate() = 0;

protected:
    ~IXtInPlaceControl() = default;
};
inline constexpr const IID& IID_IXtInPlaceControl = IXtInPlaceControl::iid;

namespace xt::ui {
// Registers the "XtControlHost" window class (once; later calls do nothing). Whoever creates
// dialogs with controls hosted by class id calls it first.
XT_EXPORT void RegisterControlHostClass();
// The control a host window holds, with a reference the caller releases: S_OK; E_INVALIDARG
// for a null out pointer, E_FAIL when the window is not a control host or holds nothing.
XT_EXPORT HRESULT GetHostedControl(HWND host, IUnknown** control);
// Sets the host's ambient back colour (an OLE_COLOR value) and tells the hosted control through
// OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR). Until set, it is the system colour of
// button faces (COLOR_BTNFACE as OLE_COLOR). FALSE when the window is not a control host.
XT_EXPORT BOOL SetHostAmbientBackColor(HWND host, DWORD oleColor);
// A site for hosts of their own (a frame's window): it answers DISPID_AMBIENT_BACKCOLOR with
// the colour given (an OLE_COLOR value). *site holds one reference.
XT_EXPORT HRESULT CreateInPlaceSite(DWORD oleBackColor, IXtInPlaceSite** site);
// The OLE_COLOR of the system colour of button faces, the ambient back colour of dialogs.
inline constexpr DWORD kAmbientButtonFace = 0x80000000u | 15;
}  // namespace xt::ui
