// Why the device DTM's connect to a field device failed, told as what happened on the bus where
// the channel's answer does not say it: the channel answers "noConnection" whatever went wrong
// with its commands to the device, and says only whether they got an answer through the controller.
#pragma once

#include <cstddef>
#include <string>

#include "channel_scans.h"
#include "platform/types.h"

namespace xt::frameprogram {

// Whether the channel answered the connect that its command to the device got no answer through
// the controller at all (so whether a device is there is unknown).
bool NoAnswerThroughTheController(const std::string& why);

// The cause of a failed connect to the device at `poll` on `channel` of `m` while the controller
// serves; `why` is what the device DTM was answered. A connect the channel failed for its
// commands to the device is named by what the last scan of the channel (up to scanTo) knew of
// that address; any other failure stays `why`.
std::string ConnectFailure(const std::string& why, BYTE poll, const ModuleDevices& m, std::size_t channel, BYTE scanTo);

}  // namespace xt::frameprogram
