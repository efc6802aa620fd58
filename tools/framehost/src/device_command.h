// One command of the host's device DTM through the whole road, with what the communication DTM
// told of it: where the command fails, the run names that account, the cause, rather than what
// the device DTM saw of it (its connection aborted, its wait at an end).
#pragma once

#include <optional>
#include <string>

#include "framehost/frame_host.h"
#include "framehost/hart_device_dtm.h"
#include "platform/types.h"

namespace xt::frameprogram {

struct RoadAnswer {
    xt::frame::HartAnswer answer;
    // Why the command failed, as the communication DTM told it while the command was on its way
    // (what the controller answered, or the delay it gave up on); none when it told nothing.
    std::optional<std::string> cause;
};

// Asks the command, waiting at most boundMs for its answer; the communication DTM's other lines of
// the while are printed before the caller prints the outcome.
RoadAnswer AskOverTheRoad(xt::frame::FrameHost& host, xt::frame::HartDeviceDtm& device, BYTE command, DWORD boundMs);

}  // namespace xt::frameprogram
