// Events, plain waits, Sleep and critical sections.
#include <new>

#include "kernel.h"
#include "poll_wake.h"

using namespace xt::kernel;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    auto event = std::make_shared<Event>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    std::shared_ptr<Event> named = event;
    if (name && *name) named = NameEvent(name, event);
    HANDLE h = AddHandle(named);
    SetLastError(!h ? ERROR_NOT_ENOUGH_MEMORY : named != event ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
    auto existing = name ? FindNamedEvent(name) : nullptr;
    HANDLE h = existing ? AddHandle(existing) : nullptr;
    if (!existing) SetLastError(ERROR_FILE_NOT_FOUND);
    return h;
}

namespace {
BOOL SetEventState(HANDLE h, bool signalled) {
    auto event = Find<Event>(h);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Guard g(event->lock);
    event->signalled = signalled;
    if (!signalled) return TRUE;
    // Rung once the lock is let go, as the waiting threads are woken.
    const std::vector<std::shared_ptr<PollWake>> wakes = event->pollWakes;
    WakeWaiters(g, *event);
    for (const std::shared_ptr<PollWake>& wake : wakes) wake->Ring();
    return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE h) { return SetEventState(h, true); }
BOOL ResetEvent(HANDLE h) { return SetEventState(h, false); }

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) { return WaitForMultipleObjects(1, &h, FALSE, timeoutMs); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    ThreadRecord& self = Self();
    ULONGLONG deadline = DeadlineAfter(timeoutMs);
    std::vector<std::shared_ptr<Waitable>> objs;
    if (ResolveWaitables(count, handles, objs) == WAIT_FAILED) return WAIT_FAILED;
    Guard g = LockRecord(self);
    std::optional<DWORD> result;
    bool done = WaitUntil(g, self, objs, deadline, Pump::None, TimerWake::None,
                          [&] { return (result = TryAcquire(objs, waitAll != FALSE)).has_value(); });
    return done ? *result : WAIT_TIMEOUT;
}

void Sleep(DWORD ms) {
    ThreadRecord& self = Self();
    ULONGLONG deadline = DeadlineAfter(ms);
    Guard g = LockRecord(self);
    WaitUntil(g, self, {}, deadline, Pump::None, TimerWake::None, [] { return false; });
}

namespace {
std::recursive_mutex& MutexOf(LPCRITICAL_SECTION cs) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage));
}
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { new (cs->storage) std::recursive_mutex; }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs).~recursive_mutex(); }
void EnterCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs).lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs).unlock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return MutexOf(cs).try_lock() ? TRUE : FALSE; }
