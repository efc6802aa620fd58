// The words of a controller that is gone or silent, which the rule of a failed step (step_failure.h)
// and the steps' "stopped:" lines use.
#pragma once

#include <string>

#include "framehost/frame_host.h"
#include "platform/types.h"

namespace xt::frameprogram {

struct StepFailure;

// How long the communication DTM's account of a request the road ended may take to reach the
// frame after the step heard of the end: both come at once, from two threads.
inline constexpr DWORD kAccountMarginMs = 2000;

// What ends a run's work with the controller once a step that needed it failed: the lost
// controller, or one that still holds its session and does not answer (howItFailed, where given,
// says what the step saw); empty when it serves.
std::string ControllerFault(bool lost, bool askedAndFailed, const std::string& howItFailed = {});

// The link's account of what a request met, with the time-out each answer had where a time-out
// ended it and the account does not name it already.
std::string AccountWithTimeOut(const std::string& account, DWORD timeoutMs);

// Whether a person asked the run to stop (Ctrl-C): its steps end where they are, and the DTMs are
// released.
bool Stopping(xt::frame::FrameHost& host);

// Why the run stopped its work with the controller after the step failed so.
std::string StopCause(const StepFailure& failure);

}  // namespace xt::frameprogram
