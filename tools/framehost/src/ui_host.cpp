#include "framehost/ui_host.h"

#include <algorithm>
#include <utility>

#include "framehost/frame.h"
#include "framehost/frame_host.h"
#include "platform/ccombstr.h"
#include "platform/com_creation.h"
#include "platform/guid_text.h"
#include "platform/inplace.h"
#include "platform/ui_metrics.h"
#include "platform/window.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_functions_guid.h"

namespace xt::frame {
namespace {

// Posted to the host's window: take down the user interfaces whose close was agreed.
constexpr UINT kTakeDownClosed = WM_APP + 0x141;
// Posted to the host's window: present the user interfaces DTMs opened of their own accord.
constexpr UINT kPresentRequested = WM_APP + 0x142;

LRESULT FrameWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

LONG HimetricToPixels(LONG himetric) {
    return static_cast<LONG>((static_cast<long long>(himetric) * xt::ui::kPixelsPerInch * 2 + xt::ui::kHimetricPerInch) /
                             (2 * xt::ui::kHimetricPerInch));
}

bool IsInput(UINT message) {
    return (message >= WM_KEYDOWN && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

// The class a DTM names for a function call: its text with or without braces.
HRESULT ClassOf(IUnknown* dtm, BSTR functionCall, CLSID* clsid) {
    CComPtr<IDtmActiveXInformation> info;
    dtm->QueryInterface(IID_IDtmActiveXInformation, reinterpret_cast<void**>(&info));
    if (!info) return E_NOINTERFACE;
    CComBSTR guid;
    const HRESULT hr = info->GetActiveXGuid(functionCall, &guid);
    if (hr != S_OK || guid.Length() == 0) return FAILED(hr) ? hr : E_FAIL;
    std::u16string text(guid.View());
    if (text.front() != u'{') text = u"{" + text + u"}";
    return CLSIDFromString(text.c_str(), clsid);
}

// The function a call document names; 0 when it names none.
int FunctionOf(const std::u16string& call) {
    const std::size_t at = call.find(u"functionId=\"");
    if (at == std::u16string::npos) return 0;
    int id = 0;
    for (std::size_t i = at + 12; i < call.size() && call[i] >= u'0' && call[i] <= u'9' && id < 100000; ++i)
        id = id * 10 + (call[i] - u'0');
    return id;
}

void Set(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

}  // namespace

UiHost::UiHost(std::function<void(const std::u16string&, IUnknown**)> dtmOf) : dtmOf_(std::move(dtmOf)) {
    hostWindow_ = xt::CreateWindowWithProc(&UiHost::HostWindowProc, reinterpret_cast<LONG_PTR>(this));
}

UiHost::~UiHost() {
    CloseAll();
    if (hostWindow_) DestroyWindow(hostWindow_);
}

LRESULT UiHost::HostWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    auto* self = reinterpret_cast<UiHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return 0;
    if (msg == kTakeDownClosed) self->TakeDownClosed();
    if (msg == kPresentRequested) self->PresentRequested();
    return 0;
}

HRESULT UiHost::Open(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* success, std::u16string* invokeId,
                     std::string* why) {
    if (!success) return E_POINTER;
    *success = VARIANT_FALSE;
    CComPtr<IUnknown> dtm;
    dtmOf_(Text(systemTag), &dtm);
    if (!dtm) {
        Set(why, "the frame holds no DTM " + Narrow(Text(systemTag)));
        return S_OK;
    }
    CLSID clsid{};
    if (const HRESULT hr = ClassOf(dtm, functionCall, &clsid); FAILED(hr)) {
        Set(why, "the DTM names no class of a user interface for it: " + DescribeHresult(hr));
        return S_OK;
    }
    const std::string className = xt::FormatBracedGuid(clsid);
    Entry entry;
    entry.systemTag = Text(systemTag);
    entry.functionId = FunctionOf(Text(functionCall));
    if (const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void**>(&entry.object));
        FAILED(hr)) {
        Set(why, "its class " + className + " cannot be created: " + DescribeHresult(hr));
        return S_OK;
    }
    entry.object->QueryInterface(IID_IXtInPlaceControl, reinterpret_cast<void**>(&entry.inPlace));
    entry.object->QueryInterface(IID_IDtmActiveXControl, reinterpret_cast<void**>(&entry.control));
    if (!entry.inPlace || !entry.control) {
        Set(why, "its class " + className + " is no user interface a frame can host");
        return S_OK;
    }

    LONG width = 0, height = 0;
    if (FAILED(entry.inPlace->GetNaturalExtent(&width, &height))) width = height = 0;
    const RECT rect{0, 0, HimetricToPixels(width), HimetricToPixels(height)};
    entry.frameWindow = xt::CreateWindowWithProc(&FrameWindowProc);
    if (!entry.frameWindow) {
        Set(why, "the frame could not make a window for it");
        return S_OK;
    }
    // The frame's window takes the user interface's natural size, so what the frame shows (and a
    // test reads back) is the whole of it.
    MoveWindow(entry.frameWindow, 0, 0, rect.right, rect.bottom, FALSE);
    // The frame's window shows the dialog face around a user interface.
    CComPtr<IXtInPlaceSite> siteRef;
    xt::ui::CreateInPlaceSite(xt::ui::kAmbientButtonFace, &siteRef);
    if (const HRESULT hr = entry.inPlace->Activate(siteRef, entry.frameWindow, &rect); FAILED(hr)) {
        DestroyWindow(entry.frameWindow);
        Set(why, "it did not take its place in the frame's window: " + DescribeHresult(hr));
        return S_OK;
    }
    entry.inPlace->GetControlWindow(&entry.controlWindow);
    // A frame shows the window it hosts a user interface in: what the user interface shows or
    // hides of itself is then what a person sees.
    ShowWindow(entry.frameWindow, SW_SHOW);

    CComBSTR id;
    if (const HRESULT hr = CreateInvokeId(&id); FAILED(hr)) {
        TakeDown(entry);
        Set(why, "the frame could not make an invoke id: " + DescribeHresult(hr));
        return S_OK;
    }
    entry.invokeId = std::u16string(id.View());
    // Listed before Init: the DTM may already ask the frame about it while it registers.
    open_.push_back(entry);
    VARIANT_BOOL initialized = VARIANT_FALSE;
    const HRESULT hr = entry.control->Init(id, functionCall, dtm, &initialized);
    if (FAILED(hr) || !initialized) {
        Set(why, FAILED(hr) ? "it refused its Init: " + DescribeHresult(hr)
                            : "it did not initialise (its Init answered " + DescribeHresult(hr) + ")");
        // A half-initialised user interface may be registered with its DTM (and hold a share of
        // its data-set lock): it unregisters in PrepareToRelease before it goes.
        std::erase_if(open_, [&](const Entry& e) { return e.invokeId == entry.invokeId; });
        VARIANT_BOOL released = VARIANT_FALSE;
        entry.control->PrepareToRelease(&released);
        TakeDown(entry);
        return S_OK;
    }
    if (invokeId) *invokeId = entry.invokeId;
    *success = VARIANT_TRUE;
    return S_OK;
}

HRESULT UiHost::OpenRequested(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* success) {
    std::u16string id;
    std::string why;
    const HRESULT hr = Open(systemTag, functionCall, success, &id, &why);
    if (asking_) {
        if (!id.empty()) askedId_ = id;
        else askedWhy_ = why;
    } else if (!id.empty() && presenter_) {
        toPresent_.push_back(id);
        PostMessageA(hostWindow_, kPresentRequested, 0, 0);
    }
    return hr;
}

std::u16string UiHost::OpenThroughDtm(const std::function<HRESULT()>& ask, std::string* why) {
    const bool outer = std::exchange(asking_, true);
    askedId_.clear();
    askedWhy_.clear();
    const HRESULT hr = ask();
    asking_ = outer;
    std::u16string id = std::move(askedId_);
    if (id.empty())
        Set(why, !askedWhy_.empty() ? askedWhy_
                 : FAILED(hr)       ? "the DTM's request to open it failed: " + DescribeHresult(hr)
                                    : "the DTM did not ask the frame to open it");
    return id;
}

void UiHost::PresentRequested() {
    while (!toPresent_.empty()) {
        const std::u16string id = toPresent_.front();
        toPresent_.erase(toPresent_.begin());
        // It may have closed meanwhile (its DTM closed it, or the frame is ending).
        const auto it = std::find_if(open_.begin(), open_.end(), [&](const Entry& e) { return e.invokeId == id; });
        if (it == open_.end() || !presenter_) continue;
        const OpenUserInterface shown = *it;
        presenter_(shown);
    }
}

HRESULT UiHost::Close(BSTR invokeId, VARIANT_BOOL* success) {
    if (!success) return E_POINTER;
    *success = VARIANT_FALSE;
    const std::u16string id = Text(invokeId);
    auto it = std::find_if(open_.begin(), open_.end(), [&](const Entry& e) { return e.invokeId == id; });
    if (it == open_.end()) return S_OK;
    CComPtr<IDtmActiveXControl> control = it->control;
    VARIANT_BOOL agreed = VARIANT_FALSE;
    if (FAILED(control->PrepareToRelease(&agreed)) || !agreed) return S_OK;  // it stays open
    // PrepareToRelease may have pumped: find it again.
    it = std::find_if(open_.begin(), open_.end(), [&](const Entry& e) { return e.invokeId == id; });
    if (it != open_.end()) {
        closed_.push_back(std::move(*it));
        open_.erase(it);
        PostMessageA(hostWindow_, kTakeDownClosed, 0, 0);
    }
    *success = VARIANT_TRUE;
    return S_OK;
}

HRESULT UiHost::OpenDialog(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* result) {
    std::u16string id;
    const HRESULT hr = Open(systemTag, functionCall, result, &id);
    if (FAILED(hr) || !*result) return hr;
    // A modal user interface waits here for its close: the presenter is the one who gives it.
    if (presenter_) {
        toPresent_.push_back(id);
        PostMessageA(hostWindow_, kPresentRequested, 0, 0);
    }
    MSG msg;
    while (IsHeld(id)) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            // The frame is ending: the dialog goes with it, and the loop outside ends too.
            CloseAll();
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!TranslateAccelerator(&msg)) DispatchMessageA(&msg);
    }
    return S_OK;
}

bool UiHost::TranslateAccelerator(MSG* msg) {
    if (!msg || !IsInput(msg->message) || open_.empty()) return false;
    CComPtr<IXtInPlaceControl> active = open_.back().inPlace;
    return active->TranslateAccelerator(msg) == S_OK;
}

void UiHost::CloseAll() {
    TakeDownClosed();
    while (!open_.empty()) {
        Entry entry = std::move(open_.back());
        open_.pop_back();
        VARIANT_BOOL released = VARIANT_FALSE;
        entry.control->PrepareToRelease(&released);
        TakeDown(entry);
        TakeDownClosed();  // anything its PrepareToRelease closed meanwhile
    }
}

std::vector<OpenUserInterface> UiHost::OpenUserInterfaces() const {
    return std::vector<OpenUserInterface>(open_.begin(), open_.end());
}

void UiHost::TakeDown(Entry& entry) {
    if (entry.inPlace) entry.inPlace->Deactivate();
    if (entry.frameWindow && IsWindow(entry.frameWindow)) DestroyWindow(entry.frameWindow);
    entry.frameWindow = entry.controlWindow = nullptr;
    entry.inPlace.Release();
    entry.control.Release();
    entry.object.Release();
}

void UiHost::TakeDownClosed() {
    while (!closed_.empty()) {
        Entry entry = std::move(closed_.front());
        closed_.erase(closed_.begin());
        TakeDown(entry);
    }
}

bool UiHost::IsHeld(const std::u16string& invokeId) const {
    auto named = [&](const Entry& e) { return e.invokeId == invokeId; };
    return std::any_of(open_.begin(), open_.end(), named) || std::any_of(closed_.begin(), closed_.end(), named);
}

}  // namespace xt::frame
