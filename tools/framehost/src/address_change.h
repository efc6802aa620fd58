// kestro-frame's address change: a field device of the chosen channel moved to another polling
// address, its outcome told whatever it is, and the channel's bus scanned after it.
#pragma once

#include "channel_scans.h"
#include "framehost/frame_host.h"
#include "program_options.h"

namespace xt::frameprogram {

// Moves the field device at the first polling address of o.changeAddress on channel o.channel of
// `m` to the second, prints the outcome ("address change successful", or "address change failed
// (CODE): cause", for a lost controller "address change failed: cause (result CODE)", and a line
// that closes it: whether the device moved), and scans the channel's bus after it into `m`.
// *moved: whether the change succeeded. False when the run cannot go on: the controller was lost,
// or the scan after the change failed.
bool ChangeAddressAndScanAfter(xt::frame::FrameHost& host, const Options& o, ModuleDevices& m, bool* moved);

}  // namespace xt::frameprogram
