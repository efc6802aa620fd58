// A field device's response codes as the HART channel reads them, and as the frame host tells
// them: which ones say that the device did not carry out the command, and what the common ones
// mean.
#pragma once

#include <string>

#include "platform/types.h"

namespace xt::hart {

// Whether the first status byte of a device's answer is a response code by which the device
// refuses the command: an error code, sent instead of carrying it out. Not a warning (the command
// was carried out), not "delayed response initiated" or "running" (it is being carried out), not
// a communication error (top bit set: the device tells of the master's frame, not its command).
bool IsRefusal(BYTE byStatus1);

// "response code 2 (invalid selection)": a response code with its meaning where every command
// shares it, else "(a code of the command's own)".
std::string ResponseCodeText(BYTE byCode);

}  // namespace xt::hart
