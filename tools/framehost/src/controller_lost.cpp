/*
 * Puts into words why work with the controller ended; StopCause leaves all but a requested stop to
 * ControllerFault.
 */
#include "controller_lost.h"

#include "diagnosis.h"
#include "step_failure.h"

namespace xt::frameprogram {

std::string ControllerFault(bool lost, bool askedAndFailed, const std::string& howItFailed) {
    // A loss outranks a missing answer, and howItFailed is then dropped.
    if (lost) return "the connection to the controller is lost (the communication DTM is offline)";
    if (!askedAndFailed) return std::string();
    return "the controller did not answer the requests" + (howItFailed.empty() ? "" : " (" + howItFailed + ")");
}

std::string AccountWithTimeOut(const std::string& account, DWORD timeoutMs) {
    const xt::frame::Cause cause = xt::frame::ClassifiedCause(account);
    if (cause.kind != xt::frame::Cause::Kind::TimedOut || cause.text.find("time-out") != std::string::npos)
        return cause.text;
    // For 2500 ms this appends " (a time-out of 2.5 s for each answer)".
    return cause.text + " (" + xt::frame::AnswerTimeOutText(timeoutMs) + ")";
}

bool Stopping(xt::frame::FrameHost& host) { return host.Events().StopRequested(); }

std::string StopCause(const StepFailure& failure) {
    if (failure.kind == StepFailure::Kind::Stopped) return "the run was asked to stop";
    // Passing true keeps the cause from being empty: without a loss it reads as unanswered
    // requests.
    return ControllerFault(failure.controllerGone, true);
}

}  // namespace xt::frameprogram
