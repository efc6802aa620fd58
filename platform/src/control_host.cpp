// The "XtControlHost" window class: a dialog item whose class is a braced class id. The host
// creates the object in process, activates it in itself at its whole client area, moves it with
// itself, hands it the ambient back colour, describes what it shows, and deactivates and releases
// it when the host window goes. A class that cannot be created leaves the host empty: the dialog
// still opens, and the host says what it could not make.
#include <cstdio>
#include <string>

#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dialog.h"
#include "platform/guid_text.h"
#include "platform/inplace.h"
#include "platform/ui_metrics.h"
#include "platform/ui_test.h"
#include "platform/variant.h"
#include "platform/window.h"

namespace {

constexpr HRESULT kMemberNotFound = MakeHResult(0x80020003u);  // DISP_E_MEMBERNOTFOUND

// The host's side of the hosted control: the ambient back colour it keeps.
class HostSite : public xt::ComClass<IXtInPlaceSite> {
public:
    HRESULT GetAmbientProperty(DISPID id, VARIANT* value) override {
        if (!value) return E_POINTER;
        if (id != DISPID_AMBIENT_BACKCOLOR) return kMemberNotFound;
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(backColor);
        return S_OK;
    }
    DWORD backColor = xt::ui::kAmbientButtonFace;
};

struct Host {
    std::string classText;
    CComPtr<IUnknown> object;
    CComPtr<IXtInPlaceControl> inPlace;
    xt::ComObject<HostSite>* site = nullptr;  // one reference, the host's
};

Host* HostOf(HWND hwnd) {
    char name[32] = {};
    if (GetClassNameA(hwnd, name, sizeof name) == 0 || std::string_view(name) != xt::ui::kControlHostClass)
        return nullptr;
    return reinterpret_cast<Host*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// Creates and activates the object the window text names; the host stays empty otherwise.
void Populate(HWND hwnd, Host& host) {
    CLSID clsid{};
    const std::u16string text = xt::Utf8ToUtf16(host.classText);
    HRESULT hr = CLSIDFromString(text.c_str(), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&host.object));
    if (SUCCEEDED(hr)) hr = host.object->QueryInterface(IID_IXtInPlaceControl, reinterpret_cast<void**>(&host.inPlace));
    RECT client{};
    GetClientRect(hwnd, &client);
    if (SUCCEEDED(hr)) hr = host.inPlace->Activate(host.site, hwnd, &client);
    if (SUCCEEDED(hr)) return;
    std::fprintf(stderr, "control host: %s could not be hosted (0x%08X)\n", host.classText.c_str(),
                 static_cast<unsigned>(hr));
    host.inPlace.Release();
    host.object.Release();
}

LRESULT ControlHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Host* host = reinterpret_cast<Host*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            auto* made = new Host;
            made->classText = create && create->lpszName ? create->lpszName : "";
            xt::ComObject<HostSite>::CreateInstance(&made->site);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made));
            if (made->site) Populate(hwnd, *made);
            return 0;
        }
        case WM_SIZE:
            if (host && host->inPlace) {
                const RECT r{0, 0, LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam))};
                host->inPlace->SetObjectRect(&r);
            }
            return 0;
        case WM_DESTROY:
            if (host) {
                SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
                if (host->inPlace) host->inPlace->Deactivate();
                host->inPlace.Release();
                host->object.Release();
                if (host->site) host->site->Release();
                delete host;
            }
            return 0;
        case XTM_DESCRIBE: {
            auto* line = reinterpret_cast<std::string*>(lParam);
            if (!host || !line) return FALSE;
            if (!host->object) {
                *line += " (nothing hosted: " + host->classText + ")";
                return TRUE;
            }
            CComPtr<xt::ui::IXtDescribeSelf> describe;
            host->object->QueryInterface(xt::ui::IXtDescribeSelf::iid, reinterpret_cast<void**>(&describe));
            return describe && SUCCEEDED(describe->DescribeSelf(line)) ? TRUE : FALSE;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace xt::ui {
void RegisterControlHostClass() { RegisterWindowClass(kControlHostClass, &ControlHostProc); }

HRESULT GetHostedControl(HWND host, IUnknown** control) {
    if (!control) return E_INVALIDARG;
    *control = nullptr;
    Host* state = HostOf(host);
    if (!state || !state->object) return E_FAIL;
    return state->object.CopyTo(control);
}

HRESULT CreateInPlaceSite(DWORD oleBackColor, IXtInPlaceSite** site) {
    if (!site) return E_POINTER;
    xt::ComObject<HostSite>* made = nullptr;
    const HRESULT hr = xt::ComObject<HostSite>::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    made->backColor = oleBackColor;
    *site = made;
    return S_OK;
}

BOOL SetHostAmbientBackColor(HWND host, DWORD oleColor) {
    Host* state = HostOf(host);
    if (!state || !state->site) return FALSE;
    state->site->backColor = oleColor;
    if (state->inPlace) state->inPlace->OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR);
    return TRUE;
}
}  // namespace xt::ui
