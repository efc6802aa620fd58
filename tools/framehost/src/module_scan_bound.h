// How long kestro-frame waits for the module scan of the gateway channel: past where the
// communication DTM's link gives the scan's card read up by itself, so that a failed scan is named
// by what the road met rather than by the run's own bound.
#pragma once

#include "platform/types.h"

namespace xt::frameprogram {

// A keep-alive left unanswered ahead of the read holds the link for the time-out; the read itself
// goes out up to three times, each send's answer awaited for the time-out and its session closed
// after it (the close awaited up to 2 s), two of them on new sessions (a session request and the
// gateway's identity, each within the time-out); and an answer the controller delays is asked for
// again 120 times, 0.5 s apart, on each of the read's two sends. The margin lets the DTM's account
// of the failure come first.
DWORD ModuleScanBoundMs(DWORD timeoutMs);

}  // namespace xt::frameprogram
