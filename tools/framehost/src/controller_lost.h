// Whether the controller is still there for the run's next step, and what ends the run's work with
// it once a step that needed it failed.
#pragma once

#include <optional>
#include <string>

#include "framehost/frame_host.h"
#include "program_options.h"

namespace xt::frameprogram {

// Whether the communication DTM has lost the controller: it goes offline once its link is lost
// for good, soon after the request that found it so failed (within one time-out of the link).
// A wait that lasts says what it waits for.
bool ControllerLost(xt::frame::FrameHost& host, const Options& o);

// How long the communication DTM's account of a request the road ended may take to reach the
// frame after the step heard of the end: both come at once, from two threads.
inline constexpr DWORD kAccountMarginMs = 2000;

// Whether the communication DTM told, among its errors from the errorsBefore-th on, its account of
// a command to a field device that failed: it gives one only while the controller is there (a
// lost controller is told by the DTM going offline), so no wait for that is due then. With
// onItsWay (the step saw a command end without an answer), an account still on its way is waited
// for, kAccountMarginMs at most.
bool CommunicationDtmToldAFailedCommand(xt::frame::FrameHost& host, std::size_t errorsBefore, bool onItsWay = true);

// What the communication DTM told, among its errors from the errorsBefore-th on, of the last
// command to a field device that failed: its failure where the controller served (named as
// CauseOfTold names it), or what it met on its way to a controller lost with it.
struct CommandAccount {
    std::optional<std::string> failure;
    std::optional<std::string> lostOnItsWay;
};
CommandAccount CommandAccountTold(xt::frame::FrameHost& host, std::size_t errorsBefore);

// What ends a run's work with the controller once a step that needed it failed: the lost
// controller, or one that still holds its session and does not answer; empty when it serves.
std::string ControllerFault(xt::frame::FrameHost& host, const Options& o, bool askedAndFailed);
// The same once it is known whether the controller is lost; howItFailed, where given, says what
// the step saw of a controller that does not answer.
std::string ControllerFault(bool lost, bool askedAndFailed, const std::string& howItFailed = {});

// The link's account of what a request met, with the time-out each answer had where a time-out
// ended it and the account does not name it already.
std::string AccountWithTimeOut(const std::string& account, DWORD timeoutMs);

// A request lost with the controller, told as the loss first, then what the request met on its
// way there (AccountWithTimeOut).
std::string LossAndAccount(const std::string& account, DWORD timeoutMs);

// Whether a person asked the run to stop (Ctrl-C): its steps end where they are, and the DTMs are
// released.
bool Stopping(xt::frame::FrameHost& host);

// Why the run stopped its work with the controller after a step that needed it failed.
std::string StopCause(xt::frame::FrameHost& host, const Options& o);

}  // namespace xt::frameprogram
