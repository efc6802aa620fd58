// A frame application for DTM tests, on the frame host's frame (framehost/frame.h): a frame
// thread of its own that pumps, the frame interfaces the DTM core calls (hosting of user
// interfaces, user messages and the audit trail included). It records every call with its arguments and threads,
// and answers as a test asks.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framehost/frame.h"
#include "framehost/ui_host.h"
#include "platform/com_ptr.h"
#include "platform/handle.h"
#include "wait_bound.h"
#include "xtfdt_fdt.h"

namespace xt::test {

using xt::frame::FrameCall;

class TestFrame : private xt::frame::FrameHandler {
public:
    // frame121: the frame is an FDT 1.2.1 frame and offers IDtmEvents2.
    explicit TestFrame(bool frame121 = true);
    ~TestFrame();
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    IFdtContainer* Container() const { return frame_->Container(); }
    DWORD ThreadId() const { return frame_->ThreadId(); }

    // Every call so far, in the order the frame took them.
    std::vector<FrameCall> Calls() const;
    std::vector<FrameCall> CallsOf(const std::string& method) const;
    // Waits (bounded) until n calls have been made; returns them all.
    std::vector<FrameCall> WaitForCalls(std::size_t n, DWORD timeoutMs = kWaitBoundMs) const;
    // Waits (bounded) until the method has been called n times; returns its calls.
    std::vector<FrameCall> WaitForCallsOf(const std::string& method, std::size_t n, DWORD timeoutMs = kWaitBoundMs) const;
    // Waits (bounded) until n calls of the method have ended (what the frame does for them done,
    // such as closing a user interface); returns how many have.
    std::size_t WaitForEndsOf(const std::string& method, std::size_t n, DWORD timeoutMs = kWaitBoundMs) const;
    // The data-access answers (OnItemListResponse, OnReadResponse, OnWriteResponse) given under
    // an invoke id so far, and a bounded wait until there are n of them.
    std::vector<FrameCall> AnswersTo(const std::u16string& invokeId) const;
    std::vector<FrameCall> WaitForAnswersTo(const std::u16string& invokeId, std::size_t n = 1,
                                            DWORD timeoutMs = kWaitBoundMs) const;
    // Whether a call began while another was still running.
    bool Overlapped() const;

    // The answer of a method from now on (S_OK and VARIANT_TRUE by default).
    void SetAnswer(const std::string& method, HRESULT hr, VARIANT_BOOL result = VARIANT_TRUE);
    // What the frame does, on its thread, each time the method is called (after recording it).
    void OnCall(const std::string& method, std::function<void()> action);
    // The same, told the call (its arguments).
    void OnCallWith(const std::string& method, std::function<void(const FrameCall&)> action);
    // Whether the frame hosts user interfaces (FrameActiveXInterface, FrameDialogActiveXInterface)
    // and shows user messages (FrameUserDialogInterface); both by default.
    void HostUserInterfaces(bool hosts);
    void ShowUserMessages(bool shows);
    // Whether the frame opens, drives and closes the user interfaces the DTMs ask for (after
    // recording the request and its scripted answer, which the hosting's own answer replaces);
    // not by default.
    void OpenUserInterfaces(bool opens);
    // The frame's open user interfaces, in the order they were opened.
    std::vector<xt::frame::OpenUserInterface> UserInterfaces() const;
    // Runs the call on the frame thread and waits for it, pumping.
    HRESULT RunOnFrame(std::function<HRESULT()> call) const { return frame_->Run(std::move(call)); }
    // Runs what is posted to the frame thread now, as the frame loop does.
    void RunPosted() const { frame_->RunPosted(); }
    // Whether the frame keeps an audit trail (IDtmAuditTrailEvents: StartTransaction,
    // AuditTrailEvent, EndTransaction, recorded and answered as the other calls); not by default.
    void KeepAuditTrail(bool keeps);
    // The answer document of the user messages from now on (a "buttonOk" answer by default).
    void SetUserMessageAnswer(std::u16string answer);
    // The document GetChildNodes gives for a channel path from now on (none by default), and the
    // one it gives for every path without a document of its own.
    void SetChildNodes(const std::u16string& channelPath, const std::u16string& document);
    void SetChildNodes(std::u16string document);
    // The DTM objects GetDtmForSystemTag hands out by system tag.
    void AddDtm(const std::u16string& systemTag, IUnknown* dtm);

private:
    struct Answer {
        HRESULT hr = S_OK;
        VARIANT_BOOL result = VARIANT_TRUE;
    };
    // The frame's calls: each begins (recorded, then the test's action) and ends; a call that
    // begins before the last one ended overlaps it.
    HRESULT Begin(const FrameCall& call, VARIANT_BOOL* result) override;
    void End(const FrameCall& call) override;
    bool Offers(xt::frame::FrameFeature feature) const override;
    std::u16string SchemaPath() const override;
    BSTR ChildNodes(const std::u16string& systemTag, const std::u16string& channelPath) override;
    void DtmForSystemTag(const std::u16string& systemTag, IUnknown** dtm) override;
    BSTR UserMessageAnswer(const std::u16string& systemTag, const std::u16string& message) override;
    bool HostsUserInterfaces() const override;
    std::function<void(const FrameCall&)> ActionOf(const std::string& method) const;

    bool frame121_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<FrameCall> calls_;
    std::map<std::string, std::size_t> ended_;  // calls ended, by method
    std::map<std::string, Answer> answers_;
    std::map<std::string, std::function<void(const FrameCall&)>> actions_;
    bool hostsUserInterfaces_ = true;
    bool showsUserMessages_ = true;
    bool keepsAuditTrail_ = false;
    bool opensUserInterfaces_ = false;
    std::u16string userMessageAnswer_;
    std::map<std::u16string, std::u16string> childNodes_;
    std::u16string defaultChildNodes_;
    std::map<std::u16string, CComPtr<IUnknown>> dtms_;
    int inCall_ = 0;
    bool overlapped_ = false;
    std::unique_ptr<xt::frame::Frame> frame_;  // last: its thread ends before the state it reads
};

}  // namespace xt::test
