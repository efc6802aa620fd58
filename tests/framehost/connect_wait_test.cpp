// kestro-frame's wait for its device DTM's connect against what the road takes for each of the
// connect's commands: the module DTM sends them, and only the road ends one the controller holds,
// so the promise for each is where the road ends it, and the device DTM waits past all of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "controller_lost.h"
#include "device_command.h"
#include "hartipmessage.h"
#include "xtfdt_connectionbounds.h"

namespace xt::frameprogram {
namespace {

// A command the controller holds goes out three times, each send awaited for the time-out and its
// session's close after it (2 s at most, never longer than the time-out), unless the module DTM's
// bound ends it first; an answer the controller delays is polled longer than that bound. Each of
// the connect's commands is promised the bound, and the device DTM waits for all of them and the
// account of the last.
TEST(ConnectWait, EachCommandIsPromisedWhereTheRoadEndsItAndTheDeviceDtmWaitsPastThem) {
    constexpr DWORD kModuleBoundMs = xt::connection::kServiceCallWait;
    // The shortest time-out a person may give, the default, one whose three sends just fit the
    // module DTM's bound, and the longest.
    for (const DWORD timeoutMs : {DWORD{1000}, DWORD{5000}, DWORD{8000}, xt::busdtm::kLongestTimeoutMs}) {
        const DeviceWait wait = ConnectWaitFor(timeoutMs);
        const DWORD close = std::min(timeoutMs, xt::busdtm::kSessionCloseAnswerWaitMs);
        const ULONGLONG held = std::min<ULONGLONG>(3ull * (timeoutMs + close), kModuleBoundMs);
        EXPECT_GE(wait.promisedMs, held) << "time-out " << timeoutMs << " ms";
        EXPECT_EQ(kConnectCommands, wait.commands) << "time-out " << timeoutMs << " ms";
        EXPECT_GE(wait.boundMs, ULONGLONG{kConnectCommands} * kModuleBoundMs + kAccountMarginMs)
            << "time-out " << timeoutMs << " ms";
        EXPECT_EQ("up to 90.3 s: 30.1 s, a module DTM's bound for a command, for each of up to 3 commands", wait.Text())
            << "time-out " << timeoutMs << " ms";
    }
}

}  // namespace
}  // namespace xt::frameprogram
