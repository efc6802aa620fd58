// The wait for the communication DTM's account of a command to a field device that ended without
// an answer. The account comes from the thread that carried the command, and the DTM's notice of a
// disturbed connection from its link's, so the notice often comes first: a wait for any error of
// the DTM would end on the notice and print the step's failure without what its command met.
#pragma once

#include <cstddef>
#include <string>

#include "framehost/host_frame.h"
#include "platform/types.h"

namespace xt::frameprogram {

// Whether an error the communication DTM told accounts for a command to a field device: what
// became of it, or what it met on its way to a controller lost with it.
bool AccountsForADeviceCommand(const std::string& dtmError);

// Whether the communication DTM told such an account among its errors from the errorsBefore-th on,
// waiting up to timeoutMs for one.
bool WaitForADeviceCommandAccount(const xt::frame::HostFrame& events, std::size_t errorsBefore, DWORD timeoutMs);

}  // namespace xt::frameprogram
