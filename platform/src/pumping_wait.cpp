// Pumping waits and cross-thread calls.
#include "platform/pumping_wait.h"

#include "kernel.h"

using namespace xt::kernel;

namespace xt::kernel {
// Shares one call record between the target's queue and this wait, so the record outlives
// whichever side lets go first. A timeout does not take the call back here, so what `fn` captures
// must not depend on the caller still waiting.
HRESULT CallOnThread(const std::shared_ptr<ThreadRecord>& self, ThreadRecord& target, std::function<HRESULT()> fn,
                     Pump pump, ULONGLONG deadline) {
    auto call = std::make_shared<CrossCall>();
    call->run = std::move(fn);
    call->caller = self;
    {
        Guard t = LockRecord(target);
        // Checked under the same hold of the lock that queues the call.
        if (!target.hasQueue || target.ended) return RPC_E_DISCONNECTED;
        target.sent.push_back(call);
        target.newInput |= QS_SENDMESSAGE;
    }
    target.wake.notify_all();
    // The target's lock is already released, so two threads calling each other never hold both
    // record locks here.
    Guard g = LockRecord(*self);
    const bool done = WaitUntil(g, *self, {}, deadline, pump,
                                pump == Pump::Nested ? TimerWake::Dispatchable : TimerWake::None,
                                [&] { return call->done; });
    return done ? call->result : RPC_E_TIMEOUT;
}
}  // namespace xt::kernel

namespace xt {
DWORD PumpingWait(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    ThreadRecord& self = kernel::Self();
    // Fixed before the handles are resolved, so that work counts against the timeout.
    const ULONGLONG deadline = DeadlineAfter(timeoutMs);
    Guard g = LockRecord(self);
    EnsureQueue(self);
    g.unlock();
    std::vector<std::shared_ptr<Waitable>> objs;
    if (ResolveWaitables(count, handles, objs) == WAIT_FAILED) return WAIT_FAILED;
    g.lock();
    std::optional<DWORD> result;
    // The predicate acquires as well as tests, so `result` holds a value exactly when the wait
    // succeeds.
    const bool done = WaitUntil(g, self, objs, deadline, Pump::Nested, TimerWake::Dispatchable,
                                [&] { return (result = TryAcquire(objs, waitAll != FALSE)).has_value(); });
    return done ? *result : WAIT_TIMEOUT;
}

HRESULT RunOnThread(DWORD threadId, std::function<HRESULT()> call) {
    return RunOnThreadWithin(threadId, std::move(call), INFINITE);
}

HRESULT RunOnThreadWithin(DWORD threadId, std::function<HRESULT()> call, DWORD timeoutMs) {
    auto self = kernel::SelfPtr();
    // A thread calling itself runs the call directly, without queue or timeout.
    if (self->id == threadId) {
        try {
            return call();
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    auto target = FindThread(threadId);
    if (!target) return RPC_E_DISCONNECTED;
    return CallOnThread(self, *target, std::move(call), Pump::Nested, DeadlineAfter(timeoutMs));
}
}  // namespace xt
