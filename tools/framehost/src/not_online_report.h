// Why the communication DTM did not go online, for a person to act on: a DTM that could not be
// made, or a controller it could not use.
#pragma once

#include <cstdint>
#include <string>

#include "framehost/frame_host.h"
#include "program_options.h"

namespace xt::frameprogram {

// The communication DTM could not be made: a class the registry does not know, a library that is
// no longer where it was registered, or one that does not load. The controller was never asked,
// so nothing is said of it.
void ReportNotCreated(const std::string& why);

// The communication DTM tells the frame what its own session learnt, and that is the cause, said
// before the DTM is released: a HART-IP server may serve one session at a time, and one still busy
// with the DTM's unanswered command would not answer another. Only when the DTM told none, the DTM
// is released first and, once its library let go, the cause is looked for on a session of the
// host's own. A time-out is named with the wait each answer had.
void ReportNotOnline(xt::frame::FrameHost& host, const Options& o, std::uint32_t address, const std::string& why);

}  // namespace xt::frameprogram
