#include "controller_lost.h"

#include "framehost/road.h"

namespace xt::frameprogram {

bool ControllerLost(xt::frame::FrameHost& host, const Options& o) {
    return !host.Events().Online(xt::frame::kBusDtmTag) ||
           host.Events().WaitForOnlineState(xt::frame::kBusDtmTag, false, o.timeoutMs);
}

std::string ControllerFault(xt::frame::FrameHost& host, const Options& o, bool askedAndFailed) {
    if (ControllerLost(host, o)) return "the connection to the controller is lost (the communication DTM is offline)";
    return askedAndFailed ? "the controller did not answer the requests" : std::string();
}

bool Stopping(xt::frame::FrameHost& host) { return host.Events().StopRequested(); }

std::string StopCause(xt::frame::FrameHost& host, const Options& o) {
    return Stopping(host) ? std::string("the run was asked to stop") : ControllerFault(host, o, true);
}

}  // namespace xt::frameprogram
