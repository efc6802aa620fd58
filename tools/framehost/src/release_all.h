// The release of every DTM the run placed, as kestro-frame tells it: a release that lasts says
// what it waits for.
#pragma once

#include "framehost/frame_host.h"
#include "program_options.h"

namespace xt::frameprogram {

// Releases every DTM; false when one was not released (the host said why).
bool ReleaseAll(xt::frame::FrameHost& host, const Options& o);

}  // namespace xt::frameprogram
