#include "failed_scan_end.h"

#include "framehost/road.h"
#include "program_output.h"
#include "step_failure.h"
#include "wait_notice.h"

namespace xt::frameprogram {

void AwaitTheFailedScansEnd(const xt::frame::HostFrame& events, const std::u16string& module, DWORD boundMs,
                            DWORD timeoutMs, std::size_t busErrorsBefore,
                            const std::function<void(const std::string&)>& say) {
    const xt::frame::WaitNotice notice(
        say, "    waiting for the DTMs to end the failed scan and tell why it failed (up to " +
                 Seconds(timeoutMs + boundMs) + ")");
    // The account itself ends the wait, at once where it was told already: the DTM's notice of a
    // disturbed connection, told from its link's thread, may come before it.
    StepRequest request;
    request.busErrorsBefore = busErrorsBefore;
    request.seen = Seen::NoAnswer;
    request.accountWaitMs = timeoutMs;
    AwaitTheAccount(events, request, {});
    events.WaitForProgressHidden(module, boundMs);
}

}  // namespace xt::frameprogram
