// The frame's side of FDT: the frame object the DTMs call (container, topology, DTM events, scan
// events, user interface hosting, user messages, the answers to single-item requests and the
// audit trail), living on a frame thread of its own that pumps, as a real frame's single thread
// does. The object is apartment-bound: a call from any other thread (a DTM's thread, its
// frame-event thread, a channel's request thread) runs on the frame thread while the caller
// waits. What the frame answers is its handler's: the frame host's own, or the tests' recording
// one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/handle.h"
#include "xtfdt_fdt.h"

namespace xt::frame {

// One call a DTM made to the frame.
struct FrameCall {
    std::string method;
    std::vector<std::u16string> args;  // texts as given; booleans as u"true"/u"false"
    DWORD callerThreadId;              // the thread that called the frame
    DWORD frameThreadId;               // the thread the call ran on
};

// The optional frame interfaces a handler may offer.
enum class FrameFeature { Events2, UserInterfaces, UserMessages, AuditTrail };

// What the frame does with each call; every member runs on the frame thread, except Offers,
// which any thread may ask.
class FrameHandler {
public:
    virtual ~FrameHandler() = default;
    // A call begins: its answer (the HRESULT, and the flag of the calls that have one, which
    // comes preset to VARIANT_TRUE). A failed answer skips the call's own work.
    virtual HRESULT Begin(const FrameCall& call, VARIANT_BOOL* result) = 0;
    // The call's work is done.
    virtual void End(const FrameCall&) {}
    virtual bool Offers(FrameFeature feature) const = 0;
    // The folder of the FDT schemas.
    virtual std::u16string SchemaPath() const = 0;
    // The topology document of the DTMs below a channel path (null: none).
    virtual BSTR ChildNodes(const std::u16string& systemTag, const std::u16string& channelPath) = 0;
    // The DTM of a system tag, with a reference for the caller; null when there is none.
    virtual void DtmForSystemTag(const std::u16string& systemTag, IUnknown** dtm) = 0;
    // The answer document to a user message.
    virtual BSTR UserMessageAnswer(const std::u16string& systemTag, const std::u16string& message) = 0;
    // Whether the frame opens the user interfaces the DTMs ask for (after the handler answered
    // the request); otherwise the handler's answer stands.
    virtual bool HostsUserInterfaces() const { return false; }
};

class UiHost;

class FrameObject;

class Frame {
public:
    // The handler outlives the frame.
    explicit Frame(FrameHandler& handler);
    // Ends the frame thread; calls still queued for it fail. The frame object lives on while
    // others hold it (a DTM's frame-event thread may, until the DTM thread ends), cut off from
    // the handler: it offers only its fixed interfaces and answers every call RPC_E_DISCONNECTED.
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Null when the frame thread could not start.
    IFdtContainer* Container() const { return container_; }
    DWORD ThreadId() const { return threadId_; }
    // Runs the call on the frame thread (directly when already there) and waits for it, pumping.
    HRESULT Run(std::function<HRESULT()> call) const;
    // Run waiting at most timeoutMs: RPC_E_TIMEOUT when the frame thread has not taken and
    // finished the call by then. The call may still run later, so it must hold what it uses.
    HRESULT RunWithin(std::function<HRESULT()> call, DWORD timeoutMs) const;
    // Runs what is posted to the frame thread now through the frame loop's steps, and waits for
    // it: calls sent to the frame thread are served before its posted messages, so a caller that
    // keeps calling would otherwise never see them run.
    void RunPosted() const;
    // The frame's user interfaces; on the frame thread only (through Run from elsewhere).
    UiHost& UserInterfaces() const { return *ui_; }

private:
    static DWORD FrameThreadProc(LPVOID self);

    FrameHandler& handler_;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HANDLE ready_ = nullptr;
    CComPtr<IFdtContainer> container_;
    UiHost* ui_ = nullptr;  // lives on the frame thread, from its start to its end
};

// Text of a BSTR (empty for null), and a BSTR of a text.
std::u16string Text(BSTR text);
BSTR NewBstr(const std::u16string& text);
// ASCII/Latin-1 text of UTF-16 for printing (others as '?').
std::string Narrow(const std::u16string& text);
std::u16string Widen(const std::string& text);

}  // namespace xt::frame
