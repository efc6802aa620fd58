// Time: tick counts, wall-clock time with milliseconds, and a clock tests can drive.
#pragma once

#include "platform/types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two 32-bit halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

// Milliseconds since an arbitrary start; the 32-bit count wraps after 49.7 days.
XT_EXPORT DWORD GetTickCount();
XT_EXPORT ULONGLONG GetTickCount64();

XT_EXPORT void GetSystemTime(LPSYSTEMTIME st);  // UTC
XT_EXPORT void GetLocalTime(LPSYSTEMTIME st);   // the process's local time zone
XT_EXPORT void GetSystemTimeAsFileTime(LPFILETIME ft);
// FALSE (ERROR_INVALID_PARAMETER) for a field out of range or a time before 1601.
XT_EXPORT BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
XT_EXPORT BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);

namespace xt {
// While one exists, tick counts and every time-out (waits, Sleep, timers) run on this clock
// instead of the real one, and only Advance moves it: code with time-outs of seconds is tested
// without waiting that long. Wall-clock time (GetSystemTime, GetLocalTime) is not affected.
// One at a time. Deadlines and timer due times are points on the clock that was in force when
// they were set, so build it before the waits and timers it should govern and destroy it after
// them (a wait begun on one clock and still running on the other ends early or late).
class XT_EXPORT TestClock {
public:
    explicit TestClock(ULONGLONG startMs = 1000);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    ULONGLONG Now() const;
    // Moves the clock forward and wakes every waiting thread to look at its deadline again.
    void Advance(ULONGLONG ms);
    // How many threads are blocked in a wait whose end depends on this clock (a time-out or a
    // timer). Lets a test advance the clock only once the waits it means to expire have started.
    std::size_t TimedWaiters() const;
    // Waits (in real time, at most realBoundMs) until at least n threads are in such a wait.
    bool WaitForTimedWaiters(std::size_t n, DWORD realBoundMs) const;
};
}  // namespace xt
