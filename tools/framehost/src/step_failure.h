// Why a step of the run failed: the one rule every step asks (the going online's account, the
// module scan, a channel scan, the scan of the bus after an address change, the device DTM's
// connect, a device command, the address change). A step knows only what its own request saw;
// the communication DTM tells the frame what became of the request on the road, and that account
// is the cause. The account of a request may still be on its way when the step hears of the end
// (it comes from the thread that carried the request, while the step's end may come from an
// abort on another): the rule waits for it, and only a request that saw no answer at all, and of
// which the DTM told nothing, waits to learn whether the controller is lost.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "framehost/host_frame.h"
#include "platform/types.h"

namespace xt::frameprogram {

// What the communication DTM told of one request, as the request's kind reads it.
struct Account {
    // Read by the request's last try, which ended it: what the tries before it met does not decide.
    enum class Kind {
        Refused,  // the controller answered the last try itself: a response code of its own, or no device's answer
        Failed,   // the controller served, but left the last try unanswered (silent, delayed, closed, cut off)
        Lost,     // the controller was lost with the request
    };
    Kind kind = Kind::Refused;
    // The words of the account: for Lost, what the request met on its way to the lost controller;
    // otherwise the failure as a person reads it, the last try first.
    std::string text;
};

// How the errors of the communication DTM account for a kind of request; none for an error that
// is no account of it (the DTM's notice of a disturbed connection, say).
using AccountReading = std::function<std::optional<Account>(const std::string& dtmError)>;
// A command to a field device, carried in the gateway's command 77: a connect's, a scan's, an
// address change's or a device DTM's.
std::optional<Account> DeviceCommandAccount(const std::string& dtmError);
// The read of the controller's I/O cards (command 128), which the module scan asks for.
std::optional<Account> CardReadAccount(const std::string& dtmError);

// What the step saw of its request's answer.
enum class Seen {
    Answer,        // an answer came through the controller: no account is awaited
    MaybeNone,     // the step cannot tell: an account on its way is awaited, a loss is not
    NoAnswer,      // no answer came at all: an account is awaited, then the loss of the controller
};

struct StepRequest {
    std::size_t busErrorsBefore = 0;  // the communication DTM's errors told before the request
    AccountReading reading = DeviceCommandAccount;
    Seen seen = Seen::Answer;
    // How long the request's account may take after the step heard of its end: a moment where the
    // road ended the request, longer where the step stopped waiting before the road did.
    DWORD accountWaitMs = 0;
    DWORD timeoutMs = 0;  // the link's time-out for each answer
    // The step's own words of what it saw: the cause where the controller answered, or what came
    // where the DTM told nothing of the request and the controller is still there.
    std::string ownWords;
    // What the step saw of a request lost with the controller of which the DTM told nothing, told
    // after the loss; none: the loss alone.
    std::string seenOfALoss;
    // What the request did before the road lost it, where the step knows more than the account
    // ("the field device at polling address 5 answered command 6 (write polling address 9), then ").
    std::string beforeLoss;
};

struct StepFailure {
    enum class Kind {
        Stopped,          // a person asked the run to stop
        Lost,             // the controller was lost
        ControllerFault,  // the controller served and did not answer the request as asked: it left it
                          // unanswered, or refused it with a code of its own
        NoAnswer,         // no answer came, nothing was told why, and the controller is still there
        Device,           // the controller passed the device's answer on: the outcome is the device's (the
                          // step's own words)
    };
    Kind kind = Kind::Device;
    std::string cause;                   // the words of the failure, for the step's line
    std::optional<std::string> account;  // what the communication DTM told of the request, where it did
    // Whether the controller is gone for the run's next steps: lost, or the communication DTM offline.
    bool controllerGone = false;
};

// What is known of a request that failed once every wait is over.
struct StepFacts {
    bool stopping = false;
    std::optional<Account> account;  // the last account the DTM told of the request
    bool offline = false;            // the communication DTM told that it is offline
};

// The rule, on what is known.
StepFailure DecideStepFailure(const StepFacts& facts, const StepRequest& request);

// Waits for the account of the request that may still be on its way, as StepRequest::seen says
// (up to accountWaitMs, at once where it was told already; a stop ends the wait), saying what it
// waits for once that lasts a second; true when the DTM told one.
bool AwaitTheAccount(const xt::frame::HostFrame& events, const StepRequest& request,
                     const std::function<void(const std::string&)>& say);

// Once the DTM went offline: waits up to marginMs for the account of a request lost with the
// controller, which comes a moment after the offline, from the thread that carried the request (at
// once where it was told already; a request the DTM never sent has none), saying what it waits for
// once that lasts a second where `say` is given; true when the DTM told one.
bool AwaitAnAccountAfterTheLoss(const xt::frame::HostFrame& events, const StepRequest& request, DWORD marginMs,
                                const std::function<void(const std::string&)>& say);

// Asks the rule of a request that failed: waits as the request's answer says, gathers what the DTM
// told, and decides. `say` tells a person what a wait that lasts is for.
StepFailure WhyTheStepFailed(const xt::frame::HostFrame& events, const StepRequest& request,
                             const std::function<void(const std::string&)>& say);

}  // namespace xt::frameprogram
