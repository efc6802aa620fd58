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

}  // namespace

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

ShownUserInterface ShowUserInterface(FrameHost& host, const std::u16string& systemTag, int functionId) {
    ShownUserInterface shown;
    std::u16string invokeId;
    if (!host.OpenFunction(systemTag, functionId, &invokeId, &shown.why)) return shown;
    shown.opened = true;
    HWND dialog = nullptr;
    for (const OpenUserInterface& ui : host.UserInterfaces())
        if (ui.invokeId == invokeId) dialog = ui.controlWindow;
    std::string caption;
    host.GetFrame().Run([&] {
        xt::ui::PumpUntilIdle();
        if (!dialog || !IsWindow(dialog)) return S_OK;
        std::string description = xt::ui::DescribeDialog(dialog);
        for (std::size_t at = 0; at < description.size();) {
            const std::size_t end = description.find('\n', at);
            shown.lines.push_back(description.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? description.size() : end + 1;
        }
        if (HWND button = LeavingButton(dialog, &caption)) {
            xt::ui::Click(button);
            xt::ui::PumpUntilIdle();
        }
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
