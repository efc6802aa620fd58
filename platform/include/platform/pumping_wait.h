// Waits that keep a thread's apartment alive, and "run this on thread T and wait".
//
// Objects are handed between threads as plain pointers, so calls to an object bound to thread T
// arrive at T as cross-thread calls; any wait on T must therefore keep serving them. A pumping
// wait dispatches, while it waits: cross-thread calls, messages sent to the thread, posted window
// messages, WM_PAINT and timers that have a window or a TIMERPROC. It leaves thread messages
// without a window, thread timers without a TIMERPROC, and WM_QUIT queued for the thread's own
// message loop, so a nested wait neither loses a job nor swallows a quit.
#pragma once

#include <functional>

#include "platform/hresult.h"
#include "platform/sync.h"

namespace xt {
// Like WaitForMultipleObjects (WAIT_OBJECT_0+i, WAIT_TIMEOUT, WAIT_FAILED), pumping meanwhile.
// Gives the calling thread a message queue if it has none.
XT_EXPORT DWORD PumpingWait(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);
inline DWORD PumpingWait(HANDLE h, DWORD timeoutMs) { return PumpingWait(1, &h, FALSE, timeoutMs); }
// The usual "wait for this event, keep the thread responsive": true once it is signalled.
inline bool WaitWithMessageLoop(HANDLE h, DWORD timeoutMs = INFINITE) {
    return PumpingWait(h, timeoutMs) == WAIT_OBJECT_0;
}

// Runs call on thread threadId and returns its result: directly when the caller is that thread,
// otherwise queued to it (it runs when that thread pumps: in its message loop or in a pumping
// wait) while the caller waits pumping. RPC_E_DISCONNECTED at once when the thread has ended or
// has no queue, and for calls still queued when it ends. What call captures stays alive until it
// has returned. A call that throws is reported as E_UNEXPECTED.
XT_EXPORT HRESULT RunOnThread(DWORD threadId, std::function<HRESULT()> call);
// RunOnThread waiting at most timeoutMs: RPC_E_TIMEOUT when the thread has not taken and
// finished the call by then. The call stays queued (or running) and may still run later, so what
// it captures must not refer to the caller's stack.
XT_EXPORT HRESULT RunOnThreadWithin(DWORD threadId, std::function<HRESULT()> call, DWORD timeoutMs);
}  // namespace xt
