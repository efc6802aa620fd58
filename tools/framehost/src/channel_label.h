// How the program names a HART channel of a module DTM: by the index it takes on the command line
// and by the name the module DTM's dialogs show, so a reader finds it in both.
#pragma once

#include <cstddef>
#include <string>

#include "framehost/road.h"

namespace xt::frameprogram {

// "channel 0 (HartCommChannel1)": the index and the last part of the channel's path.
std::string ChannelLabel(std::size_t index, const xt::frame::DtmChannel& channel);

}  // namespace xt::frameprogram
