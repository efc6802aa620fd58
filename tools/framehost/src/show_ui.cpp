#include "framehost/show_ui.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ccombstr.h"
#include "platform/dialog.h"
#include "platform/ui_test.h"

namespace xt::frame {
namespace {

// The dialog's button a person presses to leave without storing.
HWND LeavingButton(HWND dialog, std::string* caption) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[32] = {};
        GetClassNameA(child, className, sizeof className);
        const std::string text = xt::ui::ReadText(child);
        if (std::string_view(className) == "Button" && (text == "Cancel" || text == "Close")) {
            *caption = text;
            return child;
        }
    }
    return nullptr;
}

bool IsOpen(FrameHost& host, const std::u16string& invokeId) {
    const std::vector<OpenUserInterface> open = host.UserInterfaces();
    return std::any_of(open.begin(), open.end(), [&](const OpenUserInterface& ui) { return ui.invokeId == invokeId; });
}

// How long a person waits for a dialog to go after pressing its Cancel or Close button.
constexpr DWORD kCloseBoundMs = 10000;

// On the frame thread: the dialog's description, one line per control, then a press of its
// Cancel or Close button (the caption pressed; empty when it has none).
void DescribeAndLeave(HWND dialog, std::vector<std::string>* lines, std::string* caption) {
    xt::ui::PumpUntilIdle();
    if (!dialog || !IsWindow(dialog)) return;
    const std::string description = xt::ui::DescribeDialog(dialog);
    for (std::size_t at = 0; at < description.size();) {
        const std::size_t end = description.find('\n', at);
        lines->push_back(description.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? description.size() : end + 1;
    }
    if (HWND button = LeavingButton(dialog, caption)) {
        xt::ui::Click(button);
        xt::ui::PumpUntilIdle();
    }
}

bool IsOpenHere(UiHost& ui, const std::u16string& invokeId) {
    const std::vector<OpenUserInterface> open = ui.OpenUserInterfaces();
    return std::any_of(open.begin(), open.end(), [&](const OpenUserInterface& o) { return o.invokeId == invokeId; });
}

// On the frame thread, within its loop: what a DTM opened of its own accord, shown and closed
// with its Cancel or Close button as a person would, the frame thread handling what comes
// meanwhile (bounded) until it has gone.
void PresentOpened(FrameHost& host, const HostFrame::Printer& say, const OpenUserInterface& ui) {
    say("User interface of function " + std::to_string(ui.functionId) + " of " + Narrow(ui.systemTag) +
        ", opened at its DTM's request");
    std::vector<std::string> lines;
    std::string caption;
    DescribeAndLeave(ui.controlWindow, &lines, &caption);
    for (const std::string& line : lines) say("  " + line);
    UiHost& hosting = host.GetFrame().UserInterfaces();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseBoundMs);
    while (!caption.empty() && IsOpenHere(hosting, ui.invokeId) && std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        xt::ui::PumpUntilIdle();
    }
    if (!IsOpenHere(hosting, ui.invokeId)) {
        say("  closed with its " + caption + " button");
        return;
    }
    say(caption.empty() ? "  it has no Cancel or Close button: the frame closes it"
                        : "  its " + caption + " button did not close it: the frame closes it");
    VARIANT_BOOL closed = VARIANT_FALSE;
    hosting.Close(CComBSTR(ui.invokeId.c_str()), &closed);
}

}  // namespace

void PresentUserInterfacesDtmsOpen(FrameHost& host, HostFrame::Printer say) {
    host.Events().HostUserInterfaces(true);
    host.GetFrame().Run([&host, say] {
        host.GetFrame().UserInterfaces().Present(
            [&host, say](const OpenUserInterface& ui) { PresentOpened(host, say, ui); });
        return S_OK;
    });
}

bool WaitUntilClosed(FrameHost& host, const std::u16string& invokeId, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsOpen(host, invokeId)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Each round lets the frame thread take what the DTM's thread sent it; the wait between
        // rounds gives that thread its turn.
        host.GetFrame().Run([] {
            xt::ui::PumpUntilIdle();
            return S_OK;
        });
        std::this_thread::yield();
    }
    return true;
}

ShownUserInterface ShowUserInterface(FrameHost& host, const std::u16string& systemTag, int functionId,
                                     const std::u16string& forTag) {
    ShownUserInterface shown;
    std::u16string invokeId;
    if (forTag.empty() ? !host.OpenFunction(systemTag, functionId, &invokeId, &shown.why)
                       : !host.OpenFunctionFor(systemTag, functionId, forTag, &invokeId, &shown.why))
        return shown;
    shown.opened = true;
    HWND dialog = nullptr;
    for (const OpenUserInterface& ui : host.UserInterfaces())
        if (ui.invokeId == invokeId) dialog = ui.controlWindow;
    std::string caption;
    host.GetFrame().Run([&] {
        DescribeAndLeave(dialog, &shown.lines, &caption);
        return S_OK;
    });
    if (!caption.empty() && WaitUntilClosed(host, invokeId, kCloseBoundMs)) {
        shown.closedBy = caption;
        return shown;
    }
    // Its button did not close it: the frame does, as it closes any user interface.
    host.GetFrame().Run([&] {
        VARIANT_BOOL closed = VARIANT_FALSE;
        host.GetFrame().UserInterfaces().Close(CComBSTR(invokeId.c_str()), &closed);
        xt::ui::PumpUntilIdle();
        return S_OK;
    });
    return shown;
}

}  // namespace xt::frame
