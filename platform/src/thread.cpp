// Threads started by the platform, thread ids and the per-thread last error.
#include <pthread.h>
#include <sched.h>

#include <system_error>
#include <thread>
#include <utility>

#include "kernel.h"

using namespace xt::kernel;

namespace {
thread_local DWORD tLastError = ERROR_SUCCESS;
thread_local bool tFailNextStart = false;
thread_local HANDLE tHoldNextStart = nullptr;
// How long a held thread waits for its gate at most: a test that never opens it still ends.
constexpr DWORD kHeldStartBoundMs = 30000;

// What GetCurrentThread returns: outside the range of table ids.
HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0xFFFFFFFEu));

// The thread's record exists before it starts, so its id is known at once and posts to it fail
// cleanly (no queue yet) instead of reaching a half-made thread.
HANDLE StartThread(std::function<DWORD()> body, DWORD* threadId) {
    if (std::exchange(tFailNextStart, false)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (HANDLE gate = std::exchange(tHoldNextStart, nullptr)) {
        body = [gate, inner = std::move(body)] {
            WaitForSingleObject(gate, kHeldStartBoundMs);
            return inner();
        };
    }
    auto object = std::make_shared<ThreadObject>();
    HANDLE h = AddHandle(object);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto record = NewThreadRecord();
    DWORD id = record->id;
    try {
        std::thread([record, object, body = std::move(body)]() mutable {
            // A platform thread hands work on and then waits: as a batch thread, one it wakes
            // does not preempt it on its own core before it has come to its wait, which would
            // cost every hand-over a second switch. Idle cores still take a woken thread at once.
            sched_param none{};
            pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
            AdoptSelf(record);
            DWORD code = body();
            EndSelf();
            Guard lock(object->lock);
            object->exitCode = code;
            object->exited = true;
            WakeWaiters(lock, *object);
        }).detach();
    } catch (const std::system_error&) {
        RemoveHandle(h);
        ForgetThread(id);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = id;
    return h;
}
}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    LPDWORD threadId) {
    if (!start || (flags & CREATE_SUSPENDED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return StartThread([start, param] { return start(param); }, threadId);
}

std::uintptr_t _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* arg, unsigned initFlags,
                              unsigned* threadId) {
    if (!start || (initFlags & CREATE_SUSPENDED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD id = 0;
    HANDLE h = StartThread([start, arg] { return static_cast<DWORD>(start(arg)); }, &id);
    if (h && threadId) *threadId = id;
    return reinterpret_cast<std::uintptr_t>(h);
}

void FailNextThreadStartForTesting() { tFailNextStart = true; }
void HoldNextThreadStartForTesting(HANDLE gate) { tHoldNextStart = gate; }

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = Find<ThreadObject>(thread);
    if (!object || !exitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Guard g(object->lock);
    *exitCode = object->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() { return Self().id; }
HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD error) { tLastError = error; }
