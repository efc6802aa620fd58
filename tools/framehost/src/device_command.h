// One command of the host's device DTM through the whole road, with what the communication DTM
// told of it: where the command fails, the run names that account, the cause, rather than what
// the device DTM saw of it (its connection aborted, its wait at an end).
#pragma once

#include <optional>
#include <string>

#include "controller_lost.h"
#include "framehost/frame_host.h"
#include "framehost/hart_device_dtm.h"
#include "platform/types.h"

namespace xt::frameprogram {

// The most commands a connect of the device DTM carries through the road: command 0 and, for a
// device its channel does not list yet, commands 13 and 20.
inline constexpr unsigned kConnectCommands = 3;

// How long the run waits for a request of its device DTM (a command, a connect), which travels
// through a module DTM, and what it promises for each command of it.
struct DeviceWait {
    DWORD promisedMs = 0;  // what the run says it waits, for each command
    // The device DTM's own bound: the promise for all the commands, and where the road ends them,
    // a margin beyond it for the road's account of their end to come first.
    DWORD boundMs = 0;
    bool roadBound = false;  // the promise is the road's bound
    unsigned commands = 1;   // the most commands the request carries
    // How long the communication DTM's account of a command the road ended is awaited once the
    // device DTM heard of the end: both come at once, from two threads.
    DWORD accountMarginMs = kAccountMarginMs;
    // "up to 15.0 s", "up to 30.1 s, a module DTM's bound for a command", and for a connect
    // "up to 90.3 s: 30.1 s, a module DTM's bound for a command, for each of up to 3 commands"
    std::string Text() const;
};
// A command: three times the time-out, but never longer than the road keeps a command, since a
// module DTM waits a fixed time at most for a command's answer (its connection's bound), whatever
// the time-out. The device DTM gives the command up at that bound, and its abort of the connection
// ends the command on its way.
DeviceWait DeviceWaitFor(DWORD timeoutMs);
// A connect: the module DTM sends its commands itself, and the device DTM can end none of them on
// its way (it learns the connection's reference only from the connect's answer), so each command
// is promised what the road takes for a module DTM's command, where the road itself ends it; the
// device DTM waits past the last one's end, for the module DTM's answer.
DeviceWait ConnectWaitFor(DWORD timeoutMs);

struct RoadAnswer {
    xt::frame::HartAnswer answer;
    std::size_t busErrorsBefore = 0;  // the communication DTM's errors told before the command
    // Why the command failed, as the communication DTM told it while the command was on its way
    // (what the controller answered, how long its answer was awaited, or the delay it gave up
    // on), its last try first; none when it told nothing.
    std::optional<std::string> cause;
    // What the command met on its way to a controller the communication DTM lost with it, as the
    // DTM told it; none when it told nothing of the kind.
    std::optional<std::string> lostOnItsWay;
};

// Asks the command, waiting as `wait` says for its answer; the communication DTM's other lines of
// the while are printed before the caller prints the outcome.
RoadAnswer AskOverTheRoad(xt::frame::FrameHost& host, xt::frame::HartDeviceDtm& device, BYTE command,
                          const DeviceWait& wait);

}  // namespace xt::frameprogram
