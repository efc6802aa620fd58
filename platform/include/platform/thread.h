// Threads with small stable ids, waitable thread handles, and the per-thread last error.
#pragma once

#include "platform/handle.h"
#include "platform/hresult.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
using LPDWORD = DWORD*;

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x4;

// Starts a thread running start(param). The handle is signalled when the thread has ended;
// *threadId (optional) receives its id. CREATE_SUSPENDED is not supported (ERROR_INVALID_PARAMETER).
XT_EXPORT HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                              LPVOID param, DWORD creationFlags, LPDWORD threadId);
// The C runtime's form of the same: a handle as an integer, 0 on failure.
XT_EXPORT std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* arg,
                                        unsigned initFlags, unsigned* threadId);

// For tests of what a thread that cannot be started leaves behind: the next thread the calling
// thread starts (CreateThread or _beginthreadex) fails as when the system has no thread to give
// (ERROR_NOT_ENOUGH_MEMORY). Starts made by other threads are not touched.
XT_EXPORT void FailNextThreadStartForTesting();
// For tests of what meets a thread that is still starting: the next thread the calling thread
// starts waits until `gate` (an event the test keeps open) is set, at most 30 s, before it runs.
XT_EXPORT void HoldNextThreadStartForTesting(HANDLE gate);

// STILL_ACTIVE while the thread runs, then what its start routine returned.
XT_EXPORT BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// A small id per thread (1, 2, ...), fixed for the thread's life and never reused.
XT_EXPORT DWORD GetCurrentThreadId();
// A pseudo-handle meaning "the calling thread"; it is not in the table and needs no closing.
XT_EXPORT HANDLE GetCurrentThread();

XT_EXPORT DWORD GetLastError();
XT_EXPORT void SetLastError(DWORD error);
