// The module scan of the gateway channel as kestro-frame runs it and tells it: the scan's answer to
// a card read that failed says only "error", and the communication DTM tells why from a thread of
// its own, so the run waits briefly for that account and leads the failure's line with it.
#pragma once

#include <vector>

#include "framehost/frame_host.h"
#include "framehost/road.h"
#include "program_options.h"

namespace xt::frameprogram {

// The modules the scan found; false once it failed, said with its cause where the communication
// DTM told one (a controller that refused the read: no loss follows it); without one, the run
// waits for a lost controller, which the DTM tells by going offline.
bool ScanTheModules(xt::frame::FrameHost& host, const Options& o, std::vector<xt::frame::IoCardInfo>* modules);

}  // namespace xt::frameprogram
