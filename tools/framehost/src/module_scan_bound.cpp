#include "module_scan_bound.h"

#include <algorithm>

#include "controller_lost.h"
#include "hartipmessage.h"
#include "orvelhartserver.h"

namespace xt::frameprogram {

DWORD ModuleScanBoundMs(DWORD timeoutMs) {
    const SHartLinkTiming link;
    const ULONGLONG timeout = timeoutMs;
    const ULONGLONG close = std::min<ULONGLONG>(timeout, xt::busdtm::kSessionCloseAnswerWaitMs);
    const ULONGLONG bound = timeout                                              // a keep-alive ahead of it
                            + 3 * (timeout + close)                              // up to three sends
                            + 2 * (2 * timeout)                                  // two new sessions
                            + 2ull * link.delayedPollLimit * link.delayedPollMs  // delayed, on both sends
                            + kAccountMarginMs;
    return static_cast<DWORD>(std::min<ULONGLONG>(bound, 0xFFFFFFFEull));
}

}  // namespace xt::frameprogram
