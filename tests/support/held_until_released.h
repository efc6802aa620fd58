// What a test holds on another thread (a request on a channel's thread, a frame call a DTM waits
// for) until it lets go, which it does on every path out of the test: a fatal assertion too.
#pragma once

#include "platform/sync.h"
#include "wait_bound.h"

namespace xt::test {

class HeldUntilReleased {
public:
    HeldUntilReleased() : event_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
    ~HeldUntilReleased() {
        Release();
        CloseHandle(event_);
    }
    HeldUntilReleased(const HeldUntilReleased&) = delete;
    HeldUntilReleased& operator=(const HeldUntilReleased&) = delete;

    // On the held thread: waits until the test lets go (bounded far above any load); false when the
    // bound ended the wait.
    bool Wait() const { return WaitForSingleObject(event_, kWaitBoundMs) == WAIT_OBJECT_0; }
    void Release() const { SetEvent(event_); }

private:
    HANDLE event_;
};

}  // namespace xt::test
