/*
 * Stands in for the frame application: it logs each call the frame reports and answers it from
 * what the test has scripted. A call enters through Begin, which picks the answer, logs the call
 * and runs the test's action, and leaves through End, which counts it as finished. One mutex
 * guards the log, the counters and the scripted settings, because the frame thread and the test's
 * threads both use them. The waiting methods sleep on one condition variable that Begin and End
 * signal, and return copies or counts taken under that mutex.
 */
#include "test_frame.h"

#include <chrono>

#include "platform/ccombstr.h"

#ifndef XT_SCHEMA_DIR
#define XT_SCHEMA_DIR "schemas"
#endif

namespace xt::test {

// The frame gets *this as its handler, so it is created last, when the members its calls read are
// already built.
TestFrame::TestFrame(bool frame121)
    : frame121_(frame121),
      userMessageAnswer_(u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
                         u"<FDTUserMessageResult resultMessage=\"buttonOk\"/></FDT>"),
      frame_(std::make_unique<xt::frame::Frame>(static_cast<xt::frame::FrameHandler&>(*this))) {}

// Ends the frame while this object is still whole, so a call arriving during the shutdown still
// finds the overrides and the state behind them.
TestFrame::~TestFrame() { frame_.reset(); }

// The answer is copied before the action runs, so an action that calls SetAnswer for its own
// method changes the next call, not this one.
HRESULT TestFrame::Begin(const FrameCall& call, VARIANT_BOOL* result) {
    Answer answer;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A second Begin before the first End raises the count from 1 to 2 and sets the flag,
        // which then stays set for the frame's lifetime.
        if (++inCall_ > 1) overlapped_ = true;
        if (answers_.count(call.method)) answer = answers_[call.method];
        calls_.push_back(call);
        *result = answer.result;
        // Waiters wake before the action has run; a test that needs the call's effects must use
        // WaitForEndsOf.
        changed_.notify_all();
    }
    // Runs without lock_, which is not recursive, so the action may itself call Calls, SetAnswer
    // or OnCall.
    if (const std::function<void(const FrameCall&)> action = ActionOf(call.method)) action(call);
    return answer.hr;
}

void TestFrame::End(const FrameCall& call) {
    std::lock_guard<std::mutex> hold(lock_);
    --inCall_;
    ++ended_[call.method];
    changed_.notify_all();
}

bool TestFrame::Offers(xt::frame::FrameFeature feature) const {
    std::lock_guard<std::mutex> hold(lock_);
    switch (feature) {
    case xt::frame::FrameFeature::Events2: return frame121_;
    case xt::frame::FrameFeature::UserInterfaces: return hostsUserInterfaces_;
    case xt::frame::FrameFeature::UserMessages: return showsUserMessages_;
    case xt::frame::FrameFeature::AuditTrail: return keepsAuditTrail_;
    }
    return false;
}

std::u16string TestFrame::SchemaPath() const { return xt::frame::Widen(XT_SCHEMA_DIR); }

// An unknown tag leaves *dtm untouched.
void TestFrame::DtmForSystemTag(const std::u16string& systemTag, IUnknown** dtm) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = dtms_.find(systemTag);
    if (it != dtms_.end()) it->second.CopyTo(dtm);
}

BSTR TestFrame::UserMessageAnswer(const std::u16string&, const std::u16string&) {
    std::lock_guard<std::mutex> hold(lock_);
    return xt::frame::NewBstr(userMessageAnswer_);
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

// A timeout is not reported: the result then holds fewer than n calls, so the caller must check
// its size. The other waits behave the same way.
std::vector<FrameCall> TestFrame::WaitForCalls(std::size_t n, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return calls_.size() >= n; });
    return calls_;
}

std::vector<FrameCall> TestFrame::WaitForCallsOf(const std::string& method, std::size_t n, DWORD timeoutMs) const {
    // Reads calls_ without locking, so it may run only while hold owns lock_; wait_for evaluates
    // its predicate that way.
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

std::size_t TestFrame::WaitForEndsOf(const std::string& method, std::size_t n, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    const auto count = [&] {
        const auto found = ended_.find(method);
        return found == ended_.end() ? std::size_t{0} : found->second;
    };
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return count() >= n; });
    return count();
}

namespace {
bool IsAnswerTo(const FrameCall& call, const std::u16string& invokeId) {
    // The invoke id is the first argument of these three calls; the emptiness check must come
    // before the index.
    return (call.method == "OnItemListResponse" || call.method == "OnReadResponse" ||
            call.method == "OnWriteResponse") &&
           !call.args.empty() && call.args[0] == invokeId;
}
}  // namespace

std::vector<FrameCall> TestFrame::AnswersTo(const std::u16string& invokeId) const {
    // With n = 0 the condition already holds (0 >= 0), so this takes a snapshot without waiting.
    return WaitForAnswersTo(invokeId, 0, 0);
}

std::vector<FrameCall> TestFrame::WaitForAnswersTo(const std::u16string& invokeId, std::size_t n,
                                                   DWORD timeoutMs) const {
    auto of = [&] {
        std::vector<FrameCall> found;
        for (const FrameCall& call : calls_)
            if (IsAnswerTo(call, invokeId)) found.push_back(call);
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
    // An empty action must stay empty: wrapped in the lambda it would look callable to Begin and
    // throw when invoked. Passing an empty one therefore removes the method's action.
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

void TestFrame::OpenUserInterfaces(bool opens) {
    std::lock_guard<std::mutex> hold(lock_);
    opensUserInterfaces_ = opens;
}

bool TestFrame::HostsUserInterfaces() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Separate from hostsUserInterfaces_, which only decides in Offers whether the feature is
    // available. By default it is offered but nothing is really opened.
    return opensUserInterfaces_;
}

std::vector<xt::frame::OpenUserInterface> TestFrame::UserInterfaces() const {
    std::vector<xt::frame::OpenUserInterface> open;
    // The list is read on the frame thread. lock_ is not held here, since calls handled during the
    // wait need it.
    frame_->Run([&] {
        open = frame_->UserInterfaces().OpenUserInterfaces();
        return S_OK;
    });
    return open;
}

void TestFrame::KeepAuditTrail(bool keeps) {
    std::lock_guard<std::mutex> hold(lock_);
    keepsAuditTrail_ = keeps;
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
    // Returns a copy, so replacing the action while it runs does not destroy the one running.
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

BSTR TestFrame::ChildNodes(const std::u16string&, const std::u16string& channelPath) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = childNodes_.find(channelPath);
    const std::u16string* document = it != childNodes_.end() ? &it->second : nullptr;
    // A document set for the path wins even when it is empty; an empty default counts as none and
    // gives null.
    if (!document && !defaultChildNodes_.empty()) document = &defaultChildNodes_;
    return document ? CComBSTR(static_cast<int>(document->size()), document->data()).Detach() : nullptr;
}

void TestFrame::AddDtm(const std::u16string& systemTag, IUnknown* dtm) {
    std::lock_guard<std::mutex> hold(lock_);
    // The map keeps a reference to the object until the tag is given another one or the frame is
    // destroyed.
    dtms_[systemTag] = dtm;
}

void TestFrame::SetAnswer(const std::string& method, HRESULT hr, VARIANT_BOOL result) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[method] = Answer{hr, result};
}

}  // namespace xt::test
