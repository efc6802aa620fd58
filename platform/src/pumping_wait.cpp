// Pumping waits and cross-thread calls.
#include "platform/pumping_wait.h"

#include "kernel.h"

using namespace xt::kernel;

namespace xt::kernel {
HRESULT CallOnThread(Guard& g, const std::shared_ptr<ThreadRecord>& self, ThreadRecord& target,
                     std::function<HRESULT()> fn, Pump pump) {
    auto call = std::make_shared<CrossCall>();
    call->run = std::move(fn);
    call->caller = self;
    target.sent.push_back(call);
    AddInput(target, QS_SENDMESSAGE);
    WaitUntil(g, *self, {}, kNever, pump, pump == Pump::Nested ? TimerWake::Dispatchable : TimerWake::None,
              [&] { return call->done; });
    return call->result;
}
}  // namespace xt::kernel

namespace xt {
DWORD PumpingWait(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    ThreadRecord& self = kernel::Self();
    const ULONGLONG deadline = DeadlineAfter(timeoutMs);
    Guard g = Lock();
    EnsureQueue(self);
    std::vector<std::shared_ptr<Waitable>> objs;
    if (ResolveWaitables(count, handles, objs) == WAIT_FAILED) return WAIT_FAILED;
    std::optional<DWORD> result;
    const bool done = WaitUntil(g, self, objs, deadline, Pump::Nested, TimerWake::Dispatchable,
                                [&] { return (result = TryAcquire(objs, waitAll != FALSE)).has_value(); });
    return done ? *result : WAIT_TIMEOUT;
}

HRESULT RunOnThread(DWORD threadId, std::function<HRESULT()> call) {
    auto self = kernel::SelfPtr();
    if (self->id == threadId) {
        try {
            return call();
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    Guard g = Lock();
    auto target = FindThread(threadId);
    if (!target || !target->hasQueue) return RPC_E_DISCONNECTED;
    return CallOnThread(g, self, *target, std::move(call), Pump::Nested);
}
}  // namespace xt
