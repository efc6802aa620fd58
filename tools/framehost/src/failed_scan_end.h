// The end of a failed scan of a HART channel, as kestro-frame waits for it before it prints the
// scan: the module DTM's end of the scan, and the communication DTM's account of the command the
// scan had on its way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "framehost/host_frame.h"
#include "platform/types.h"

namespace xt::frameprogram {

// A scan that failed was cancelled where its wait ran out, and its cancel ends the command it had
// on its way. The communication DTM tells what the controller did wrong before its client hears of
// the failure, except of a delayed answer it polls on: it gives that up as its client stops
// waiting, and tells it then, while the module DTM ends the scan on its own thread. So this waits
// for that account (up to timeoutMs; the loss of the controller ends the wait too) unless the DTM
// told one since busErrorsBefore, then for the module DTM's end of the scan (up to boundMs); `say`
// says what it waits for once that lasts a second.
void AwaitTheFailedScansEnd(const xt::frame::HostFrame& events, const std::u16string& module, DWORD boundMs,
                            DWORD timeoutMs, std::size_t busErrorsBefore,
                            const std::function<void(const std::string&)>& say);

}  // namespace xt::frameprogram
