// A module DTM placed as kestro-frame places it: below the gateway channel, then awaited until it
// is online (its own thread takes it there), the wait told as it lasts with the host's bound for it.
#pragma once

#include <functional>
#include <string>

#include "framehost/frame_host.h"
#include "framehost/road.h"

namespace xt::frameprogram {

struct ModulePlacing {
    bool placed = false;
    bool online = false;  // within twice the time-out
};

// `place` places the module DTM for the card (xt::frame::PlaceModule), false with why.
ModulePlacing PlaceModuleDtm(xt::frame::FrameHost& host, const xt::frame::IoCardInfo& card, DWORD timeoutMs,
                             const std::function<bool(std::string* why)>& place, std::string* why);

}  // namespace xt::frameprogram
