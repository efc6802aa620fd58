#include "release_all.h"

#include <algorithm>

#include "hartipmessage.h"
#include "program_output.h"
#include "wait_notice.h"
#include "xtfdt_connectionbounds.h"

namespace xt::frameprogram {

bool ReleaseAll(xt::frame::FrameHost& host, const Options& o, RequestsLeft left) {
    // A DTM is released once its requests to the controller have ended, and the communication
    // DTM closes its session: a controller that leaves the close unanswered holds the release
    // for the close's own bound, or the time-out where that is shorter. Without a request on its
    // way, the close is all the release may wait for.
    const std::string close = "the communication DTM closes its session, its answer awaited up to " +
                              Seconds(std::min(o.timeoutMs, xt::busdtm::kSessionCloseAnswerWaitMs));
    xt::frame::WaitNotice notice(
        Say, "  waiting for the release: " +
                 (left == RequestsLeft::None
                      ? close
                      : "requests still running end first, each answer awaited up to " + Seconds(o.timeoutMs) +
                            " (a module DTM's command " + Seconds(xt::connection::kServiceCallWait) +
                            " at most), then " + close));
    return host.ReleaseAll();
}

}  // namespace xt::frameprogram
