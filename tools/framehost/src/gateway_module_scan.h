// The module scan of the gateway channel as kestro-frame runs it and tells it: the scan reads the
// controller's I/O cards through the communication DTM's link, and its answer to a read that
// failed says only "error"; the DTM tells why from a thread of its own, so the run waits briefly
// for that account and names the failure by it.
#pragma once

#include <vector>

#include "framehost/frame_host.h"
#include "framehost/road.h"
#include "platform/types.h"
#include "program_options.h"

namespace xt::frameprogram {

// The modules the scan found; false once it failed, said with its cause: the communication DTM's
// account of the read, a refusal of a controller that is still there as it is, and a read lost
// with the link after the lost controller; without an account, the run waits for a lost
// controller, which the DTM tells by going offline, and names the loss first.
bool ScanTheModules(xt::frame::FrameHost& host, const Options& o, std::vector<xt::frame::IoCardInfo>* modules);

}  // namespace xt::frameprogram
