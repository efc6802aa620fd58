/*
 * Places one module DTM through the caller's callback, then waits for the host's events to report
 * it online, while a single notice object lives across both steps.
 */
#include "module_placing.h"

#include "framehost/frame.h"
#include "program_output.h"
#include "wait_notice.h"

namespace xt::frameprogram {

ModulePlacing PlaceModuleDtm(xt::frame::FrameHost& host, const xt::frame::IoCardInfo& card, DWORD timeoutMs,
                             const std::function<bool(std::string* why)>& place, std::string* why) {
    const std::u16string tag = xt::frame::ModuleTag(card);
    const xt::frame::WaitNotice notice(Say, "  waiting for " + xt::frame::Narrow(tag) +
                                                " to be placed and go online (up to " + Seconds(2 * timeoutMs) + ")");
    ModulePlacing placing;
    placing.placed = place(why);
    // A failed placing skips the wait, so `online` is true only when `placed` is.
    placing.online = placing.placed && host.Events().WaitForOnlineState(tag, true, 2 * timeoutMs);
    return placing;
}

}  // namespace xt::frameprogram
