#include "test_frame.h"

#include <chrono>

#include "no_late_binding.h"
#include "platform/apartment.h"
#include "platform/ccombstr.h"
#include "platform/com_object.h"
#include "platform/message.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "xtfdt_apartmentbound.h"
#include "xtfdt_fdt_frame.h"

#ifndef XT_SCHEMA_DIR
#define XT_SCHEMA_DIR "schemas"
#endif

namespace xt::test {
namespace {
std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }
std::u16string Flag(VARIANT_BOOL b) { return b ? u"true" : u"false"; }
}  // namespace

class FrameObject
    : public NoLateBinding<xt::ComClass<xt::Dual<IFdtContainer>, xt::Dual<IDtmEvents>, xt::OfferedIf<IDtmEvents2>,
                                        xt::Dual<IFdtTopology>, xt::OfferedIf<FrameActiveXInterface>,
                                        xt::OfferedIf<FrameUserDialogInterface>,
                                        xt::OfferedIf<FrameDialogActiveXInterface>>>,
      public CxtFDT_ApartmentBound {
public:
    void Attach(TestFrame* owner) { owner_ = owner; }
    bool Offers(std::type_identity<IDtmEvents2>) const { return owner_->frame121_; }
    bool Offers(std::type_identity<FrameActiveXInterface>) const {
        std::lock_guard<std::mutex> hold(owner_->lock_);
        return owner_->hostsUserInterfaces_;
    }
    // Modal user interfaces are hosted as the others are.
    bool Offers(std::type_identity<FrameDialogActiveXInterface>) const {
        std::lock_guard<std::mutex> hold(owner_->lock_);
        return owner_->hostsUserInterfaces_;
    }
    bool Offers(std::type_identity<FrameUserDialogInterface>) const {
        std::lock_guard<std::mutex> hold(owner_->lock_);
        return owner_->showsUserMessages_;
    }

    // IFdtContainer
    HRESULT GetXmlSchemaPath(BSTR* path) override {
        return Call("GetXmlSchemaPath", {}, nullptr, [path] {
            if (!path) return E_POINTER;
            *path = CComBSTR(XT_SCHEMA_DIR).Detach();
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
        return Call("OnProgress", {Text(tag), Text(title), std::u16string(number.begin(), number.end()), Flag(show)});
    }
    HRESULT OnUploadFinished(BSTR invokeId, VARIANT_BOOL ok) override {
        return Call("OnUploadFinished", {Text(invokeId), Flag(ok)});
    }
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
        return Call("GetChildNodes", {Text(tag), Text(path)}, nullptr, [this, path, nodes] {
            if (!nodes) return E_POINTER;
            *nodes = owner_->ChildNodesOf(Text(path));
            return S_OK;
        });
    }
    HRESULT GetDtmForSystemTag(BSTR tag, IUnknown** dtm) override {
        if (dtm) *dtm = nullptr;
        return Call("GetDtmForSystemTag", {Text(tag)}, nullptr, [this, tag, dtm] {
            std::lock_guard<std::mutex> hold(owner_->lock_);
            const auto it = owner_->dtms_.find(Text(tag));
            if (dtm && it != owner_->dtms_.end()) it->second.CopyTo(dtm);
            return S_OK;
        });
    }
    HRESULT ReleaseDtmForSystemTag(BSTR tag, VARIANT_BOOL* released) override {
        return Call("ReleaseDtmForSystemTag", {Text(tag)}, released);
    }

    // FrameActiveXInterface
    HRESULT OpenActiveXControlRequest(BSTR tag, BSTR functionCall, VARIANT_BOOL* success) override {
        return Call("OpenActiveXControlRequest", {Text(tag), Text(functionCall)}, success);
    }
    HRESULT CloseActiveXControlRequest(BSTR invokeId, VARIANT_BOOL* success) override {
        return Call("CloseActiveXControlRequest", {Text(invokeId)}, success);
    }

    // FrameDialogActiveXInterface: the modal user interface is what the test's action does while
    // the call runs (OnCall); it returns when the action has.
    HRESULT OpenDialogActiveXControlRequest(BSTR tag, BSTR functionCall, VARIANT_BOOL* result) override {
        return Call("OpenDialogActiveXControlRequest", {Text(tag), Text(functionCall)}, result);
    }

    // FrameUserDialogInterface
    HRESULT UserDialog(BSTR tag, BSTR userMessage, BSTR* answer) override {
        if (answer) *answer = nullptr;
        return Call("UserDialog", {Text(tag), Text(userMessage)}, nullptr, [this, answer] {
            if (!answer) return E_POINTER;
            std::lock_guard<std::mutex> hold(owner_->lock_);
            const std::u16string& text = owner_->userMessageAnswer_;
            *answer = CComBSTR(static_cast<int>(text.size()), text.data()).Detach();
            return S_OK;
        });
    }

private:
    // Runs on the frame thread: records the call, then answers as the test asked.
    template <class Body = HRESULT (*)()>
    HRESULT Call(const char* method, std::vector<std::u16string> args, VARIANT_BOOL* result = nullptr,
                 Body body = nullptr) {
        const DWORD caller = GetCurrentThreadId();
        return RunAtHome([&]() -> HRESULT {
            FrameCall call{method, std::move(args), caller, GetCurrentThreadId()};
            const HRESULT answer = owner_->Record(call, result);
            HRESULT hr = answer;
            if (const std::function<void(const FrameCall&)> action = owner_->ActionOf(method)) action(call);
            if constexpr (!std::is_same_v<Body, HRESULT (*)()>) {
                if (SUCCEEDED(answer)) hr = body();
            }
            owner_->Leave();
            return hr;
        });
    }

    TestFrame* owner_ = nullptr;
};

TestFrame::TestFrame(bool frame121)
    : frame121_(frame121),
      userMessageAnswer_(u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
                         u"<FDTUserMessageResult resultMessage=\"buttonOk\"/></FDT>") {
    ready_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &TestFrame::FrameThreadProc, this, 0, &threadId_);
    WaitForSingleObject(ready_, 10000);
}

TestFrame::~TestFrame() {
    container_.Release();
    PostThreadMessage(threadId_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(ready_);
}

DWORD TestFrame::FrameThreadProc(LPVOID pv) {
    auto* self = static_cast<TestFrame*>(pv);
    CoInitialize(nullptr);
    MSG msg;
    PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    xt::ComObject<FrameObject>* frame = nullptr;
    xt::ComObject<FrameObject>::CreateInstance(&frame);
    frame->Attach(self);
    self->container_ = static_cast<IFdtContainer*>(frame);
    frame->Release();
    SetEvent(self->ready_);
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    CoUninitialize();
    return 0;
}

IFdtContainer* TestFrame::Container() const { return container_; }

HRESULT TestFrame::Record(FrameCall call, VARIANT_BOOL* result) {
    std::lock_guard<std::mutex> hold(lock_);
    if (++inCall_ > 1) overlapped_ = true;
    const Answer answer = answers_.count(call.method) ? answers_[call.method] : Answer{};
    calls_.push_back(std::move(call));
    if (result) *result = answer.result;
    changed_.notify_all();
    return answer.hr;
}

void TestFrame::Leave() {
    std::lock_guard<std::mutex> hold(lock_);
    --inCall_;
}

std::vector<FrameCall> TestFrame::Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

std::vector<FrameCall> TestFrame::CallsOf(const std::string& method) const {
    std::vector<FrameCall> matching;
    for (FrameCall& call : Calls())
        if (call.method == method) matching.push_back(std::move(call));
    return matching;
}

std::vector<FrameCall> TestFrame::WaitForCalls(std::size_t n, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return calls_.size() >= n; });
    return calls_;
}

std::vector<FrameCall> TestFrame::WaitForCallsOf(const std::string& method, std::size_t n, DWORD timeoutMs) const {
    auto of = [&] {
        std::vector<FrameCall> found;
        for (const FrameCall& call : calls_)
            if (call.method == method) found.push_back(call);
        return found;
    };
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return of().size() >= n; });
    return of();
}

bool TestFrame::Overlapped() const {
    std::lock_guard<std::mutex> hold(lock_);
    return overlapped_;
}

void TestFrame::OnCall(const std::string& method, std::function<void()> action) {
    OnCallWith(method, action ? [action](const FrameCall&) { action(); } : std::function<void(const FrameCall&)>());
}

void TestFrame::OnCallWith(const std::string& method, std::function<void(const FrameCall&)> action) {
    std::lock_guard<std::mutex> hold(lock_);
    actions_[method] = std::move(action);
}

void TestFrame::HostUserInterfaces(bool hosts) {
    std::lock_guard<std::mutex> hold(lock_);
    hostsUserInterfaces_ = hosts;
}

void TestFrame::ShowUserMessages(bool shows) {
    std::lock_guard<std::mutex> hold(lock_);
    showsUserMessages_ = shows;
}

void TestFrame::SetUserMessageAnswer(std::u16string answer) {
    std::lock_guard<std::mutex> hold(lock_);
    userMessageAnswer_ = std::move(answer);
}

std::function<void(const FrameCall&)> TestFrame::ActionOf(const std::string& method) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = actions_.find(method);
    return it == actions_.end() ? nullptr : it->second;
}

void TestFrame::SetChildNodes(const std::u16string& channelPath, const std::u16string& document) {
    std::lock_guard<std::mutex> hold(lock_);
    childNodes_[channelPath] = document;
}

void TestFrame::SetChildNodes(std::u16string document) {
    std::lock_guard<std::mutex> hold(lock_);
    defaultChildNodes_ = std::move(document);
}

BSTR TestFrame::ChildNodesOf(const std::u16string& channelPath) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = childNodes_.find(channelPath);
    const std::u16string* document = it != childNodes_.end() ? &it->second : nullptr;
    if (!document && !defaultChildNodes_.empty()) document = &defaultChildNodes_;
    return document ? CComBSTR(static_cast<int>(document->size()), document->data()).Detach() : nullptr;
}

void TestFrame::AddDtm(const std::u16string& systemTag, IUnknown* dtm) {
    std::lock_guard<std::mutex> hold(lock_);
    dtms_[systemTag] = dtm;
}

void TestFrame::SetAnswer(const std::string& method, HRESULT hr, VARIANT_BOOL result) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[method] = Answer{hr, result};
}

}  // namespace xt::test
