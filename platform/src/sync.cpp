// Events, plain waits, Sleep and critical sections.
#include <new>

#include "kernel.h"

using namespace xt::kernel;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    Guard g = Lock();
    if (name && *name) {
        if (auto existing = FindNamedEvent(name)) {
            HANDLE h = AddHandle(existing);
            g.unlock();
            SetLastError(h ? ERROR_ALREADY_EXISTS : ERROR_NOT_ENOUGH_MEMORY);
            return h;
        }
    }
    auto event = std::make_shared<Event>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    HANDLE h = AddHandle(event);
    if (h && name && *name) NameEvent(name, event);
    g.unlock();
    SetLastError(h ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
    Guard g = Lock();
    auto existing = name ? FindNamedEvent(name) : nullptr;
    HANDLE h = existing ? AddHandle(existing) : nullptr;
    g.unlock();
    if (!existing) SetLastError(ERROR_FILE_NOT_FOUND);
    return h;
}

namespace {
BOOL SetEventState(HANDLE h, bool signalled) {
    Guard g = Lock();
    auto event = Find<Event>(h);
    if (!event) {
        g.unlock();
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->signalled = signalled;
    if (signalled) WakeWaiters(*event);
    return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE h) { return SetEventState(h, true); }
BOOL ResetEvent(HANDLE h) { return SetEventState(h, false); }

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) { return WaitForMultipleObjects(1, &h, FALSE, timeoutMs); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    ThreadRecord& self = Self();
    ULONGLONG deadline = DeadlineAfter(timeoutMs);
    Guard g = Lock();
    std::vector<std::shared_ptr<Waitable>> objs;
    if (ResolveWaitables(count, handles, objs) == WAIT_FAILED) return WAIT_FAILED;
    std::optional<DWORD> result;
    bool done = WaitUntil(g, self, objs, deadline, Pump::None, TimerWake::None,
                          [&] { return (result = TryAcquire(objs, waitAll != FALSE)).has_value(); });
    return done ? *result : WAIT_TIMEOUT;
}

void Sleep(DWORD ms) {
    ThreadRecord& self = Self();
    ULONGLONG deadline = DeadlineAfter(ms);
    Guard g = Lock();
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
