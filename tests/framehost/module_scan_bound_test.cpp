// kestro-frame's wait for the module scan of the gateway channel against what the communication
// DTM's link may take over the scan's card read: the run does not give the read up while the
// link still asks for an answer the controller delays.
#include "module_scan_bound.h"

#include <gtest/gtest.h>

#include "controller_lost.h"
#include "hartipmessage.h"
#include "road_bounds.h"

namespace xt::frameprogram {
namespace {

// The notice promises the link's own bound for the read, the polls of a delayed answer on both
// its sends included; the run waits past it, with room for the DTM's account of the failure, so
// that a read the controller delays for ever is ended by the link and named by what it met.
TEST(ModuleScanBound, OutlastsTheLinksBoundForTheCardReadWithTheDelayedAnswersPolls) {
    // The shortest time-out a person may give, the default, a long one and the longest.
    for (const DWORD timeoutMs : {DWORD{1000}, DWORD{5000}, DWORD{60000}, xt::busdtm::kLongestTimeoutMs}) {
        const ULONGLONG link = xt::frame::RequestMs(timeoutMs) + xt::frame::DelayedAnswerMs();
        EXPECT_GE(ModuleScanBoundMs(timeoutMs), link + kAccountMarginMs) << "time-out " << timeoutMs << " ms";
    }
}

}  // namespace
}  // namespace xt::frameprogram
