// The HART channel the person chose (--channel), held against the channels of the chosen card's
// module DTM as soon as it is placed: a channel the module does not have is refused before the
// scans, which take the longest part of a run, with the channels it has.
#pragma once

#include <optional>
#include <string>

#include "framehost/frame_host.h"
#include "framehost/road.h"
#include "platform/types.h"

namespace xt::frameprogram {

// "MODULE-U0-S3 (card 1) has no HART channel 9: its HART channels are 0 to 3" when the module
// DTM of `card` lacks `channel`; nothing when it has it, or gives no channels (the scans name why).
std::optional<std::string> ChannelRefusal(xt::frame::FrameHost& host, const xt::frame::IoCardInfo& card, BYTE channel);

}  // namespace xt::frameprogram
