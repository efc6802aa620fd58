#include "framehost/frame.h"

#include <memory>
#include <mutex>

#include "framehost/no_late_binding.h"
#include "framehost/header_stand_in.h"
#include "framehost/status_bar_stand_in.h"
#include "framehost/ui_host.h"
#include "platform/apartment.h"
#include "platform/ccombstr.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/inplace.h"
#include "platform/message.h"
#include "platform/pumping_wait.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "xtfdt_apartmentbound.h"
#include "xtfdt_displaycontrolinterfaces.h"
#include "xtfdt_fdt_frame.h"

namespace xt::frame {
namespace {
std::u16string Flag(VARIANT_BOOL b) { return b ? u"true" : u"false"; }

// One message of the frame loop: the active user interface sees keyboard and mouse input first;
// what it did not take is dispatched.
void Deliver(UiHost& ui, MSG& msg) {
    if (!ui.TranslateAccelerator(&msg)) DispatchMessage(&msg);
}
}  // namespace

std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }
BSTR NewBstr(const std::u16string& text) { return CComBSTR(static_cast<int>(text.size()), text.data()).Detach(); }
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return out;
}
std::u16string Widen(const std::string& text) {
    std::u16string out;
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

class FrameObject
    : public NoLateBinding<xt::ComClass<xt::Dual<IFdtContainer>, xt::Dual<IDtmEvents>, xt::OfferedIf<IDtmEvents2>,
                                        xt::Dual<IFdtTopology>, xt::Dual<IDtmScanEvents>,
                                        xt::OfferedIf<FrameActiveXInterface>,
                                        xt::OfferedIf<FrameUserDialogInterface>,
                                        xt::OfferedIf<FrameDialogActiveXInterface>,
                                        xt::Dual<FrameDataAccessEventsInterface>,
                                        xt::OfferedIf<IDtmAuditTrailEvents>>>,
      public CxtFDT_ApartmentBound {
public:
    void Attach(FrameHandler* handler, UiHost* ui) {
        std::lock_guard<std::mutex> hold(handlerLock_);
        handler_ = handler;
        ui_ = ui;
    }
    // The object is counted by its references and may outlive its frame: a DTM's frame-event
    // thread holds it until the DTM thread ends, which may be after the frame has gone. From
    // here on it answers no call and offers no optional interface, so nothing reaches the
    // handler or the user interfaces the frame took with it. On the frame thread, so that no
    // call of the frame runs meanwhile.
    void Detach() {
        std::lock_guard<std::mutex> hold(handlerLock_);
        handler_ = nullptr;
        ui_ = nullptr;
    }
    bool Offers(std::type_identity<IDtmEvents2>) const { return Offered(FrameFeature::Events2); }
    bool Offers(std::type_identity<FrameActiveXInterface>) const { return Offered(FrameFeature::UserInterfaces); }
    // Modal user interfaces are hosted (or not) as the others are.
    bool Offers(std::type_identity<FrameDialogActiveXInterface>) const {
        return Offered(FrameFeature::UserInterfaces);
    }
    bool Offers(std::type_identity<FrameUserDialogInterface>) const { return Offered(FrameFeature::UserMessages); }
    bool Offers(std::type_identity<IDtmAuditTrailEvents>) const { return Offered(FrameFeature::AuditTrail); }

    // IFdtContainer
    HRESULT GetXmlSchemaPath(BSTR* path) override {
        return Call("GetXmlSchemaPath", {}, nullptr, [this, path] {
            if (!path) return E_POINTER;
            *path = NewBstr(handler_->SchemaPath());
            return S_OK;
        });
    }
    HRESULT LockDataSet(BSTR tag, VARIANT_BOOL* granted) override { return Call("LockDataSet", {Text(tag)}, granted); }
    HRESULT SaveRequest(BSTR tag, VARIANT_BOOL* accepted) override {
        return Call("SaveRequest", {Text(tag)}, accepted);
    }
    HRESULT UnlockDataSet(BSTR tag, VARIANT_BOOL* released) override {
        return Call("UnlockDataSet", {Text(tag)}, released);
    }

    // IDtmEvents
    HRESULT OnApplicationClosed(BSTR invokeId) override { return Call("OnApplicationClosed", {Text(invokeId)}); }
    HRESULT OnChannelFunctionChanged(BSTR tag, BSTR path) override {
        return Call("OnChannelFunctionChanged", {Text(tag), Text(path)});
    }
    HRESULT OnDownloadFinished(BSTR invokeId, VARIANT_BOOL ok) override {
        return Call("OnDownloadFinished", {Text(invokeId), Flag(ok)});
    }
    HRESULT OnErrorMessage(BSTR tag, BSTR text) override { return Call("OnErrorMessage", {Text(tag), Text(text)}); }
    HRESULT OnFunctionChanged(BSTR tag) override { return Call("OnFunctionChanged", {Text(tag)}); }
    HRESULT OnInvokedFunctionFinished(BSTR invokeId, VARIANT_BOOL ok) override {
        return Call("OnInvokedFunctionFinished", {Text(invokeId), Flag(ok)});
    }
    HRESULT OnNavigation(BSTR tag, BSTR navigation) override {
        return Call("OnNavigation", {Text(tag), Text(navigation)});
    }
    HRESULT OnOnlineStateChanged(BSTR tag, VARIANT_BOOL online) override {
        return Call("OnOnlineStateChanged", {Text(tag), Flag(online)});
    }
    HRESULT OnParameterChanged(BSTR tag, BSTR parameters) override {
        return Call("OnParameterChanged", {Text(tag), Text(parameters)});
    }
    HRESULT OnPreparedToRelease(BSTR tag) override { return Call("OnPreparedToRelease", {Text(tag)}); }
    HRESULT OnPreparedToReleaseCommunication(BSTR tag) override {
        return Call("OnPreparedToReleaseCommunication", {Text(tag)});
    }
    HRESULT OnPrint(BSTR tag) override { return Call("OnPrint", {Text(tag)}); }
    HRESULT OnProgress(BSTR tag, BSTR title, SHORT percent, VARIANT_BOOL show) override {
        const std::string number = std::to_string(percent);
        return Call("OnProgress", {Text(tag), Text(title), Widen(number), Flag(show)});
    }
    HRESULT OnUploadFinished(BSTR invokeId, VARIANT_BOOL ok) override {
        return Call("OnUploadFinished", {Text(invokeId), Flag(ok)});
    }
    // IDtmEvents and IDtmScanEvents: a channel's answer to a scan.
    HRESULT OnScanResponse(BSTR invokeId, BSTR response) override {
        return Call("OnScanResponse", {Text(invokeId), Text(response)});
    }

    // IDtmEvents2
    HRESULT OnStateChanged(BSTR tag, BSTR transition) override {
        return Call("OnStateChanged", {Text(tag), Text(transition)});
    }

    // IFdtTopology
    HRESULT GetChildNodes(BSTR tag, BSTR path, BSTR* nodes) override {
        if (nodes) *nodes = nullptr;
        return Call("GetChildNodes", {Text(tag), Text(path)}, nullptr, [this, tag, path, nodes] {
            if (!nodes) return E_POINTER;
            *nodes = handler_->ChildNodes(Text(tag), Text(path));
            return S_OK;
        });
    }
    HRESULT GetDtmForSystemTag(BSTR tag, IUnknown** dtm) override {
        if (dtm) *dtm = nullptr;
        return Call("GetDtmForSystemTag", {Text(tag)}, nullptr, [this, tag, dtm] {
            if (dtm) handler_->DtmForSystemTag(Text(tag), dtm);
            return S_OK;
        });
    }
    HRESULT ReleaseDtmForSystemTag(BSTR tag, VARIANT_BOOL* released) override {
        return Call("ReleaseDtmForSystemTag", {Text(tag)}, released);
    }

    // FrameActiveXInterface
    // The handler answers first; a frame that hosts then opens or closes the user interface. What
    // the frame itself asked the DTM to open, it hosts either way.
    HRESULT OpenActiveXControlRequest(BSTR tag, BSTR functionCall, VARIANT_BOOL* success) override {
        return Call("OpenActiveXControlRequest", {Text(tag), Text(functionCall)}, success, [=, this] {
            return handler_->HostsUserInterfaces() || ui_->AskingDtm() ? ui_->OpenRequested(tag, functionCall, success)
                                                                        : S_OK;
        });
    }
    HRESULT CloseActiveXControlRequest(BSTR invokeId, VARIANT_BOOL* success) override {
        // A user interface the frame opened itself closes when its DTM asks, hosting or not.
        return Call("CloseActiveXControlRequest", {Text(invokeId)}, success, [=, this] {
            return handler_->HostsUserInterfaces() || Opened(Text(invokeId)) ? ui_->Close(invokeId, success) : S_OK;
        });
    }

    // FrameDialogActiveXInterface: returns once the modal user interface has closed.
    HRESULT OpenDialogActiveXControlRequest(BSTR tag, BSTR functionCall, VARIANT_BOOL* result) override {
        return Call("OpenDialogActiveXControlRequest", {Text(tag), Text(functionCall)}, result, [=, this] {
            return handler_->HostsUserInterfaces() ? ui_->OpenDialog(tag, functionCall, result) : S_OK;
        });
    }

    // FrameUserDialogInterface
    HRESULT UserDialog(BSTR tag, BSTR userMessage, BSTR* answer) override {
        if (answer) *answer = nullptr;
        return Call("UserDialog", {Text(tag), Text(userMessage)}, nullptr, [this, tag, userMessage, answer] {
            if (!answer) return E_POINTER;
            *answer = handler_->UserMessageAnswer(Text(tag), Text(userMessage));
            return S_OK;
        });
    }

    // FrameDataAccessEventsInterface: the answers to the single-item requests, by invoke id.
    HRESULT OnItemListResponse(BSTR invokeId, BSTR itemInfoList) override {
        return Call("OnItemListResponse", {Text(invokeId), Text(itemInfoList)});
    }
    HRESULT OnItemListChanged(BSTR tag) override { return Call("OnItemListChanged", {Text(tag)}); }
    HRESULT OnReadResponse(BSTR invokeId, BSTR itemList) override {
        return Call("OnReadResponse", {Text(invokeId), Text(itemList)});
    }
    HRESULT OnWriteResponse(BSTR invokeId, BSTR itemList) override {
        return Call("OnWriteResponse", {Text(invokeId), Text(itemList)});
    }

    // IDtmAuditTrailEvents: what the handler records is its own; the answers are the handler's.
    HRESULT StartTransaction(BSTR tag, VARIANT_BOOL* accepted) override {
        return Call("StartTransaction", {Text(tag)}, accepted);
    }
    HRESULT AuditTrailEvent(BSTR tag, BSTR document) override {
        return Call("AuditTrailEvent", {Text(tag), Text(document)});
    }
    HRESULT EndTransaction(BSTR tag, VARIANT_BOOL* accepted) override {
        return Call("EndTransaction", {Text(tag)}, accepted);
    }

private:
    // Any thread asks (a query for an interface runs where it is made); the frame's going waits
    // for the question to be answered.
    bool Offered(FrameFeature feature) const {
        std::lock_guard<std::mutex> hold(handlerLock_);
        return handler_ && handler_->Offers(feature);
    }

    // Runs on the frame thread: the handler answers, then the call's own work is done. Only the
    // frame thread detaches, so a call that found the handler keeps it to its end.
    template <class Body = HRESULT (*)()>
    HRESULT Call(const char* method, std::vector<std::u16string> args, VARIANT_BOOL* result = nullptr,
                 Body body = nullptr) {
        const DWORD caller = GetCurrentThreadId();
        return RunAtHome([&]() -> HRESULT {
            if (!handler_) return RPC_E_DISCONNECTED;
            const FrameCall call{method, std::move(args), caller, GetCurrentThreadId()};
            VARIANT_BOOL flag = VARIANT_TRUE;
            HRESULT hr = handler_->Begin(call, &flag);
            if (result) *result = flag;
            if constexpr (!std::is_same_v<Body, HRESULT (*)()>) {
                if (SUCCEEDED(hr)) hr = body();
            }
            handler_->End(call);
            return hr;
        });
    }

    bool Opened(const std::u16string& invokeId) const {
        for (const OpenUserInterface& open : ui_->OpenUserInterfaces())
            if (open.invokeId == invokeId) return true;
        return false;
    }

    // Written on the frame thread under the lock; read there freely, elsewhere under the lock.
    mutable std::mutex handlerLock_;
    FrameHandler* handler_ = nullptr;
    UiHost* ui_ = nullptr;
};

Frame::Frame(FrameHandler& handler) : handler_(handler) {
    ready_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Frame::FrameThreadProc, this, 0, &threadId_);
    if (thread_) WaitForSingleObject(ready_, 10000);
}

Frame::~Frame() {
    container_.Release();
    if (thread_) {
        PostThreadMessage(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
    }
    CloseHandle(ready_);
}

DWORD Frame::FrameThreadProc(LPVOID pv) {
    auto* self = static_cast<Frame*>(pv);
    CoInitialize(nullptr);
    MSG msg;
    PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // The user interfaces' dialogs host their display controls by class id.
    xt::ui::RegisterControlHostClass();
    // Their status bar lives outside the system: the frame serves a stand-in while it runs.
    const DWORD statusBar = xt::RegisterProcessClass(CLSID_StatusBarDisplayControl, &CreateStatusBarStandIn);
    // So does every dialog's header.
    const DWORD header = xt::RegisterProcessClass(CLSID_ParamIdentDisplayControl, &CreateHeaderStandIn);
    FrameHandler& handler = self->handler_;
    auto ui = std::make_unique<UiHost>(
        [&handler](const std::u16string& tag, IUnknown** dtm) { handler.DtmForSystemTag(tag, dtm); });
    self->ui_ = ui.get();
    xt::ComObject<FrameObject>* frame = nullptr;
    xt::ComObject<FrameObject>::CreateInstance(&frame);
    frame->Attach(&self->handler_, ui.get());
    self->container_ = static_cast<IFdtContainer*>(frame);
    SetEvent(self->ready_);
    while (GetMessage(&msg, nullptr, 0, 0)) Deliver(*ui, msg);
    // Whoever still holds the frame object finds it cut off before its handler and user
    // interfaces go.
    frame->Detach();
    frame->Release();
    ui.reset();  // what is still open goes before the thread's apartment
    xt::RevokeProcessClass(header);
    xt::RevokeProcessClass(statusBar);
    CoUninitialize();
    return 0;
}

void Frame::RunPosted() const {
    Run([this] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // the loop's to see
                break;
            }
            Deliver(*ui_, msg);
        }
        return S_OK;
    });
}

HRESULT Frame::Run(std::function<HRESULT()> call) const {
    if (GetCurrentThreadId() == threadId_) return call();
    return xt::RunOnThread(threadId_, std::move(call));
}

HRESULT Frame::RunWithin(std::function<HRESULT()> call, DWORD timeoutMs) const {
    if (GetCurrentThreadId() == threadId_) return call();
    return xt::RunOnThreadWithin(threadId_, std::move(call), timeoutMs);
}

}  // namespace xt::frame
