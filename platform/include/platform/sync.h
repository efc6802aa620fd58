// Events, waits on handles, recursive critical sections, interlocked counters and Sleep.
#pragma once

#include <cstddef>
#include <mutex>

#include "platform/handle.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// A named event is shared by everyone who names it: creating it again returns a new handle to
// the existing event and sets ERROR_ALREADY_EXISTS (the flags of the later call are ignored).
XT_EXPORT HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
// nullptr with ERROR_FILE_NOT_FOUND when no event has that name.
XT_EXPORT HANDLE OpenEventA(DWORD access, BOOL inheritHandle, LPCSTR name);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES s, BOOL manual, BOOL initial, LPCSTR name) {
    return CreateEventA(s, manual, initial, name);
}
inline HANDLE OpenEvent(DWORD access, BOOL inherit, LPCSTR name) { return OpenEventA(access, inherit, name); }
XT_EXPORT BOOL SetEvent(HANDLE event);
namespace xt {
// How many names the named-event table holds now: a name leaves it with its event's last handle.
XT_EXPORT std::size_t NamedEventCount();
}  // namespace xt
XT_EXPORT BOOL ResetEvent(HANDLE event);
namespace xt {
// From now on `follower` is set whenever `leader` is set, by the thread that sets the leader,
// before its SetEvent returns: at once when the leader is set already. So an event that says a
// caller gave up can say it, without a thread between them, to whoever watches an event of its
// own for the same news. FALSE with ERROR_INVALID_HANDLE unless both are events. A closed
// follower is let go of.
XT_EXPORT BOOL FollowEvent(HANDLE follower, HANDLE leader);
// Ends FollowEvent's bond; nothing when there is none.
XT_EXPORT void FollowNoMore(HANDLE follower, HANDLE leader);
}  // namespace xt

// Plain waits: they block without dispatching anything (see pumping_wait.h for the waits a
// thread that owns windows or apartment objects uses). A wait on an auto-reset event that
// succeeds resets it, so one SetEvent releases one waiter.
XT_EXPORT DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs);
// WAIT_OBJECT_0+i for the lowest signalled i (any), WAIT_OBJECT_0 when all are signalled at
// once (all), WAIT_TIMEOUT, or WAIT_FAILED (bad count or handle; see GetLastError).
XT_EXPORT DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);

// Blocks the calling thread for ms on the process clock (a TestClock when one is installed).
XT_EXPORT void Sleep(DWORD ms);

// Recursive lock: the owning thread may enter again and must leave as often as it entered.
// Storage only until InitializeCriticalSection; DeleteCriticalSection ends it.
struct CRITICAL_SECTION {
    alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
XT_EXPORT void InitializeCriticalSection(LPCRITICAL_SECTION cs);
XT_EXPORT void DeleteCriticalSection(LPCRITICAL_SECTION cs);
XT_EXPORT void EnterCriticalSection(LPCRITICAL_SECTION cs);
XT_EXPORT void LeaveCriticalSection(LPCRITICAL_SECTION cs);
XT_EXPORT BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);

// Atomic operations on a LONG shared between threads; each returns the new value
// (Exchange and CompareExchange return the value before).
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

namespace xt {
// Holds a critical section for the life of a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(LPCRITICAL_SECTION cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~CriticalSectionLock() { LeaveCriticalSection(cs_); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    LPCRITICAL_SECTION cs_;
};
}  // namespace xt
