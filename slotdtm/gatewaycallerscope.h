// Whether the caller of the HART command a thread sends through its module DTM still waits for
// the answer: the HART channel names the event that says it no longer does while it sends a
// device DTM's command, and the module DTM's gateway door hands that event on to the connection
// object, whose call (and the communication DTM's work for it) ends on it.
#pragma once

#include "platform/handle.h"

namespace xt::slotdtm {

class CGatewayCallerScope {
public:
    explicit CGatewayCallerScope(HANDLE hCallerGone) : m_hOuter(Current()) { Current() = hCallerGone; }
    ~CGatewayCallerScope() { Current() = m_hOuter; }
    CGatewayCallerScope(const CGatewayCallerScope&) = delete;
    CGatewayCallerScope& operator=(const CGatewayCallerScope&) = delete;

    // The event of this thread's innermost scope; null outside every scope.
    static HANDLE OfThisThread() { return Current(); }

private:
    static HANDLE& Current() {
        thread_local HANDLE hCallerGone = nullptr;
        return hCallerGone;
    }
    HANDLE m_hOuter;
};

}  // namespace xt::slotdtm
