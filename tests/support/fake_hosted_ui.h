// A small user interface a frame can host, standing in for the toolkit's: in place it makes a
// window of its own in the frame's window; Init registers it with its DTM and sends the DTM its
// lock message under its invoke id; PrepareToRelease agrees (or, as a test sets, refuses) and
// unregisters it. It records what the frame did to it, with the thread each call ran on, and
// counts its live instances, so a test sees that nothing is left.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "prog_id.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/inplace.h"
#include "platform/thread.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_dtmmessages.h"

namespace xt::test {

// Posted to a fake user interface's window: it asks its DTM to have the frame close it, as a
// user interface's own close message does.
inline constexpr UINT kFakeUiAskToClose = WM_APP + 0x41;
// The key-down message and two keys, as the window layer numbers them.
inline constexpr UINT kKeyDown = 0x0100;
inline constexpr WPARAM kTabKey = 0x09;

class FakeHostedUi : public xt::ComClass<xt::Dual<IDtmActiveXControl>, IXtInPlaceControl> {
public:
    // ---- what every instance does, as a test sets it (before the frame opens one) ----
    struct Script {
        bool initFails = false;      // registers, then fails before its lock message
        bool refuseRelease = false;  // PrepareToRelease answers S_FALSE and keeps it open
        UINT consumedKey = 0;        // TranslateAccelerator takes WM_KEYDOWN of this key
        LONG widthHimetric = 2540;   // 96 pixels
        LONG heightHimetric = 1270;  // 48 pixels
    };
    static Script& Scripted() {
        static Script script;
        return script;
    }
    // The calls of every instance, "<call> [<detail>]", in order; and their threads.
    static std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> hold(Lock());
        Threads().clear();
        return std::exchange(Calls(), {});
    }
    static std::vector<DWORD> CallThreads() {
        std::lock_guard<std::mutex> hold(Lock());
        return Threads();
    }
    static int Alive() { return LiveCount().load(); }

    FakeHostedUi() : script_(Scripted()) { ++LiveCount(); }
    ~FakeHostedUi() override { --LiveCount(); }

    // ---- IDtmActiveXControl ----
    HRESULT Init(BSTR invokeId, BSTR, IUnknown* dtm, VARIANT_BOOL* result) override {
        Note("Init");
        if (!result || !dtm) return E_POINTER;
        *result = VARIANT_FALSE;
        invokeId_ = invokeId;
        dtm_ = dtm;
        CComPtr<IxtFdtActiveXManagement> management = Ask<IxtFdtActiveXManagement>();
        if (!management || FAILED(management->RegisterActiveX(invokeId_, ControllingUnknown(), 0))) return S_FALSE;
        if (script_.initFails) return S_FALSE;
        CComPtr<IxtFdtDtmEvents> events = Ask<IxtFdtDtmEvents>();
        if (!events || FAILED(events->DtmMessage(CComVariant(static_cast<int>(DTMEVENT_LOCK_DATASET)),
                                                 CComVariant(invokeId_))))
            return S_FALSE;
        *result = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT PrepareToRelease(VARIANT_BOOL* result) override {
        Note("PrepareToRelease");
        if (!result) return E_POINTER;
        *result = VARIANT_FALSE;
        if (Scripted().refuseRelease) return S_FALSE;  // read now: a test may change its mind
        if (CComPtr<IxtFdtActiveXManagement> management = Ask<IxtFdtActiveXManagement>())
            management->UnregisterActiveX(invokeId_);
        dtm_.Release();
        *result = VARIANT_TRUE;
        return S_OK;
    }

    // ---- IXtInPlaceControl ----
    HRESULT GetNaturalExtent(LONG* width, LONG* height) override {
        if (!width || !height) return E_POINTER;
        *width = script_.widthHimetric;
        *height = script_.heightHimetric;
        return S_OK;
    }
    HRESULT Activate(IXtInPlaceSite* site, HWND parent, const RECT* rect) override {
        if (!site || !parent || !rect) return E_POINTER;
        if (window_) return E_UNEXPECTED;
        Note("Activate " + std::to_string(rect->right - rect->left) + "x" + std::to_string(rect->bottom - rect->top));
        window_ = xt::CreateWindowWithProc(&WindowProc, reinterpret_cast<LONG_PTR>(this));
        site_ = site;
        return window_ ? S_OK : E_FAIL;
    }
    HRESULT SetObjectRect(const RECT*) override { return window_ ? S_OK : E_UNEXPECTED; }
    HRESULT GetControlWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = window_;
        return window_ ? S_OK : E_UNEXPECTED;
    }
    HRESULT TranslateAccelerator(MSG* msg) override {
        Note("TranslateAccelerator " + std::to_string(msg->message) + " " + std::to_string(msg->wParam));
        return msg->message == kKeyDown && msg->wParam == script_.consumedKey ? S_OK : S_FALSE;
    }
    HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT Deactivate() override {
        Note("Deactivate");
        if (!window_) return S_FALSE;
        DestroyWindow(std::exchange(window_, nullptr));
        site_.Release();
        return S_OK;
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    static std::vector<DWORD>& Threads() {
        static std::vector<DWORD> threads;
        return threads;
    }
    static std::atomic<int>& LiveCount() {
        static std::atomic<int> count{0};
        return count;
    }
    static void Note(std::string call) {
        std::lock_guard<std::mutex> hold(Lock());
        Calls().push_back(std::move(call));
        Threads().push_back(GetCurrentThreadId());
    }
    template <class I>
    CComPtr<I> Ask() {
        CComPtr<I> sp;
        if (dtm_) dtm_->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
        return sp;
    }
    // Its own window: the close message asks the DTM to have the frame close it, and the frame
    // answers while this handler runs.
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
        auto* self = reinterpret_cast<FakeHostedUi*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (msg == kKeyDown) Note("Key " + std::to_string(wParam));
        if (msg == kFakeUiAskToClose && self) {
            Note("AskToClose");
            VARIANT_BOOL closed = VARIANT_FALSE;
            if (CComPtr<IxtFdtActiveXContainer> container = self->Ask<IxtFdtActiveXContainer>())
                container->SendCloseActiveX(self->invokeId_, &closed);
            Note(std::string("AskedToClose ") + (closed ? "true" : "false"));
        }
        return 0;
    }

    const Script script_;
    CComBSTR invokeId_;
    CComPtr<IUnknown> dtm_;
    CComPtr<IXtInPlaceSite> site_;
    HWND window_ = nullptr;
};

// The fake's class, served by class id and, through the registry, by ProgID while it lives.
class FakeHostedUiClass {
public:
    static constexpr CLSID kClsid = MakeGuid("3F6B9E21-7C4D-4E8A-9B1F-5A2C6D8E0F41");
    static constexpr const char* kProgId = "XtTest.FakeHostedUi";

    FakeHostedUiClass() : cookie_(xt::RegisterProcessClass(kClsid, &Create)) {
        FakeHostedUi::Scripted() = {};
        FakeHostedUi::TakeCalls();
        RegisterProgId(kProgId, kClsid);
    }
    ~FakeHostedUiClass() { xt::RevokeProcessClass(cookie_); }
    FakeHostedUiClass(const FakeHostedUiClass&) = delete;
    FakeHostedUiClass& operator=(const FakeHostedUiClass&) = delete;

private:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object) {
        if (outer) return CLASS_E_NOAGGREGATION;
        return xt::ComObject<FakeHostedUi>::CreateInstance(nullptr, riid, object);
    }

    DWORD cookie_;
};

}  // namespace xt::test
