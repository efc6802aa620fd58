#include "road_bounds.h"

#include <algorithm>

#include "dtmobject.h"
#include "failureparts.h"
#include "hartipmessage.h"
#include "orvelhartserver.h"
#include "xtfdt_connectionbounds.h"

namespace xt::frame {
namespace {

constexpr ULONGLONG kSends = 3;

// The close of a session: its answer is awaited 2 s at most, never longer than the time-out.
ULONGLONG SessionCloseMs(DWORD timeoutMs) {
    return std::min<ULONGLONG>(timeoutMs, xt::busdtm::kSessionCloseAnswerWaitMs);
}

// One send left unanswered: the time-out, then the close of its session.
ULONGLONG UnansweredSendMs(DWORD timeoutMs) { return ULONGLONG{timeoutMs} + SessionCloseMs(timeoutMs); }

}  // namespace

ULONGLONG UnansweredRequestMs(DWORD timeoutMs) { return kSends * UnansweredSendMs(timeoutMs); }

ULONGLONG RequestMs(DWORD timeoutMs) { return timeoutMs + UnansweredRequestMs(timeoutMs); }

ULONGLONG DelayedAnswerMs() {
    const SHartLinkTiming link;
    return 2ull * link.delayedPollLimit * link.delayedPollMs;
}

ULONGLONG SessionStartMs(DWORD timeoutMs) { return 2ull * timeoutMs; }

ULONGLONG OnlineAfterStartMs() { return xt::busdtm::kGoOnlineWaitMs; }

ULONGLONG OwnSessionMs(DWORD timeoutMs) {
    return SessionStartMs(timeoutMs) + RequestMs(timeoutMs) + SessionCloseMs(timeoutMs);
}

ULONGLONG ModuleCommandMs(DWORD timeoutMs) {
    return std::min<ULONGLONG>(RequestMs(timeoutMs) + DelayedAnswerMs(), xt::connection::kServiceCallWait);
}

std::string ModuleCommandsText(DWORD timeoutMs, const std::string& which) {
    const ULONGLONG command = ModuleCommandMs(timeoutMs);
    return "up to " + xt::busdtm::SecondsText(command) + " for each of " + which +
           (command == xt::connection::kServiceCallWait ? ", a module DTM's bound for a command" : "");
}

}  // namespace xt::frame
