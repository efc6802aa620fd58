// The frame's hosting of DTM user interfaces, on the frame thread: a user interface is created by
// the class its DTM names for the function call, placed in a frame window of its natural size
// that the frame shows (on no screen: what is visible is what a person would see), given a new
// invoke id with Init and kept until the DTM asks the frame to close it and the user interface
// agrees. The frame loop offers keyboard and mouse messages to the active user
// interface (the last one opened that is still open) before it dispatches them.
//
// Every member runs on the frame thread only (the frame object and the frame loop call it there;
// others reach it through Frame::Run).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/handle.h"
#include "platform/message.h"
#include "xtfdt_fdt.h"

struct IXtInPlaceControl;
struct IDtmActiveXControl;

namespace xt::frame {

// One open user interface as the host shows it.
struct OpenUserInterface {
    std::u16string invokeId;
    std::u16string systemTag;
    HWND frameWindow = nullptr;    // the frame's window it sits in
    HWND controlWindow = nullptr;  // its own window (null when it gave none)
    int functionId = 0;            // the function its call document names (0: none)
};

class UiHost {
public:
    // dtmOf: the DTM of a system tag, with a reference for the caller (null: none).
    explicit UiHost(std::function<void(const std::u16string& systemTag, IUnknown** dtm)> dtmOf);
    ~UiHost();  // closes what is still open (CloseAll)
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    // FrameActiveXInterface: *success is VARIANT_FALSE when no user interface could be opened
    // (no DTM, no class, a class that cannot be created or hosted, an Init that failed); why
    // (when given) then says which, and what the user interface answered.
    // invokeId (when given) receives the new user interface's invoke id.
    HRESULT Open(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* success, std::u16string* invokeId = nullptr,
                 std::string* why = nullptr);
    // A DTM's own request to open one of its user interfaces: opened as Open does. One the frame
    // asked the DTM for (in OpenThroughDtm) is that caller's; any other is handed to the
    // presenter once the request has returned (the DTM may still hold its own locks meanwhile).
    HRESULT OpenRequested(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* success);
    // Runs ask, which makes a DTM ask the frame to open a user interface (its function container's
    // open), and gives the invoke id of the user interface the DTM had opened meanwhile; empty,
    // with the cause in why, when none opened.
    std::u16string OpenThroughDtm(const std::function<HRESULT()>& ask, std::string* why);
    // Whether a request now belongs to OpenThroughDtm's caller.
    bool AskingDtm() const { return asking_; }
    // What is done with each user interface a DTM opened of its own accord: called on the frame
    // thread from the frame loop, after the request that opened it. None: it stays open.
    void Present(std::function<void(const OpenUserInterface&)> presenter) { presenter_ = std::move(presenter); }
    // Asks the user interface PrepareToRelease; only when it agrees is it taken down (after the
    // message being handled now, so a user interface that asked from its own handler is not
    // destroyed under it). VARIANT_FALSE for an unknown invoke id or a refusal.
    HRESULT Close(BSTR invokeId, VARIANT_BOOL* success);
    // FrameDialogActiveXInterface: opens as Open does and returns, pumping with the frame loop's
    // accelerator step, once the user interface has closed and is gone. A WM_QUIT met meanwhile
    // takes the user interface down and is posted again for the loop outside.
    HRESULT OpenDialog(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* result);

    // The frame loop's step before DispatchMessage: true when the active user interface took the
    // (keyboard or mouse) message.
    bool TranslateAccelerator(MSG* msg);
    // Takes every open user interface down through the frame: PrepareToRelease (its answer
    // cannot keep it: the frame is going), deactivation, release.
    void CloseAll();

    // The open user interfaces, in the order they were opened.
    std::vector<OpenUserInterface> OpenUserInterfaces() const;

private:
    // The object stays the frame thread's: it is not handed out with the rest.
    struct Entry : OpenUserInterface {
        CComPtr<IUnknown> object;
        CComPtr<IXtInPlaceControl> inPlace;
        CComPtr<IDtmActiveXControl> control;
    };
    static LRESULT HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Deactivates the user interface, destroys its frame window and releases it.
    static void TakeDown(Entry& entry);
    // Takes down the entries whose close was agreed.
    void TakeDownClosed();
    // Open, or closed and not yet taken down.
    bool IsHeld(const std::u16string& invokeId) const;

    // Hands the user interfaces DTMs opened of their own accord to the presenter.
    void PresentRequested();

    std::function<void(const std::u16string&, IUnknown**)> dtmOf_;
    std::function<void(const OpenUserInterface&)> presenter_;
    std::vector<std::u16string> toPresent_;  // invoke ids, in the order they were opened
    bool asking_ = false;                    // within OpenThroughDtm
    std::u16string askedId_;                 // what opened within it
    std::string askedWhy_;                   // why nothing did
    HWND hostWindow_ = nullptr;  // receives the posted take-down of closed user interfaces
    std::vector<Entry> open_;
    std::vector<Entry> closed_;  // agreed to close, not yet taken down
};

}  // namespace xt::frame
