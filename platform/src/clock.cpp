// Tick counts, wall-clock time and the test clock.
#include <chrono>
#include <ctime>

#include "civil_date.h"
#include "kernel.h"

namespace {
// A FILETIME counts in steps of 100 nanoseconds, so 10,000 of them make a millisecond.
constexpr ULONGLONG kTicksPerMs = 10'000;
constexpr ULONGLONG kMsPerDay = 86'400'000;
// Days from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kDaysFrom1601To1970 = 134'774;

using xt::detail::CivilFromDays;
using xt::detail::DaysFromCivil;
using xt::detail::DaysInMonth;

// Milliseconds since 1601-01-01 as a SYSTEMTIME.
SYSTEMTIME FromMsSince1601(ULONGLONG ms) {
    const LONGLONG days = static_cast<LONGLONG>(ms / kMsPerDay);
    ULONGLONG rest = ms % kMsPerDay;
    LONGLONG y;
    unsigned m, d;
    // The days count from 1601 but CivilFromDays expects them from 1970, hence the shift.
    CivilFromDays(days - kDaysFrom1601To1970, y, m, d);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // Sunday is 0, so day 0 gives 1. For 1970-01-01, 134,775 % 7 is 4, a Thursday.
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(rest / 3'600'000);
    st.wMinute = static_cast<WORD>(rest / 60'000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    return st;
}

ULONGLONG UnixMsNow() {
    using namespace std::chrono;
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

constexpr ULONGLONG kMsFrom1601To1970 = static_cast<ULONGLONG>(kDaysFrom1601To1970) * kMsPerDay;
}  // namespace

// The cast keeps the low 32 bits, so this count wraps to zero after about 49.7 days. Both tick
// functions read the kernel's clock, the one TestClock drives, while the date functions below read
// the system's clock and do not follow it.
DWORD GetTickCount() { return static_cast<DWORD>(xt::kernel::NowMs()); }
ULONGLONG GetTickCount64() { return xt::kernel::NowMs(); }

void GetSystemTime(LPSYSTEMTIME st) {
    if (st) *st = FromMsSince1601(UnixMsNow() + kMsFrom1601To1970);
}

void GetLocalTime(LPSYSTEMTIME st) {
    if (!st) return;
    const ULONGLONG unixMs = UnixMsNow();
    const std::time_t secs = static_cast<std::time_t>(unixMs / 1000);
    std::tm tm{};
    // Looked up for this very instant, because the offset changes with daylight saving. It is in
    // seconds east of UTC and so negative in the west: five hours behind is -18,000. That is why
    // the sum below is done in signed arithmetic.
    localtime_r(&secs, &tm);
    // The local offset applied to the UTC instant keeps the conversion in one place.
    const LONGLONG offsetMs = static_cast<LONGLONG>(tm.tm_gmtoff) * 1000;
    *st = FromMsSince1601(static_cast<ULONGLONG>(static_cast<LONGLONG>(unixMs + kMsFrom1601To1970) + offsetMs));
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
    if (!ft) return;
    const ULONGLONG ticks = (UnixMsNow() + kMsFrom1601To1970) * kTicksPerMs;
    ft->dwLowDateTime = static_cast<DWORD>(ticks);
    ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    // The month is checked before DaysInMonth uses it as an index. The upper year keeps the tick
    // count within 63 bits, which FileTimeToSystemTime relies on. The day of the week is not
    // looked at.
    if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
        st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The range check makes this zero or more, so the cast to unsigned loses nothing: 1601-01-01
    // gives -134,774 + 134,774 = 0.
    const LONGLONG days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDaysFrom1601To1970;
    const ULONGLONG ms = static_cast<ULONGLONG>(days) * kMsPerDay + st->wHour * 3'600'000ull +
                         st->wMinute * 60'000ull + st->wSecond * 1000ull + st->wMilliseconds;
    const ULONGLONG ticks = ms * kTicksPerMs;
    ft->dwLowDateTime = static_cast<DWORD>(ticks);
    ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    // A set top bit would be a negative time if the value were read as signed, and is refused.
    if (!ft || !st || (ft->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The halves are joined by shifting because a FILETIME is two 32-bit fields. The division that
    // follows drops what is below a millisecond, so a round trip can lose up to 9,999 ticks.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    *st = FromMsSince1601(ticks / kTicksPerMs);
    return TRUE;
}

namespace xt {
// The clock's state lives in the kernel and not in this object, which only installs it and, when
// destroyed, removes it. Keep the object alive for as long as code depends on the test time.
TestClock::TestClock(ULONGLONG startMs) { kernel::InstallTestClock(startMs); }
TestClock::~TestClock() { kernel::RemoveTestClock(); }
ULONGLONG TestClock::Now() const { return kernel::NowMs(); }
void TestClock::Advance(ULONGLONG ms) { kernel::AdvanceTestClock(ms); }
std::size_t TestClock::TimedWaiters() const { return kernel::TimedWaiters(); }
bool TestClock::WaitForTimedWaiters(std::size_t n, DWORD realBoundMs) const {
    return kernel::WaitForTimedWaiters(n, realBoundMs);
}
}  // namespace xt
