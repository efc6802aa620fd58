// OLE Automation dates: days since 1899-12-30 as a double, to and from calendar fields and text.
#include <cmath>
#include <string>

#include "platform/ccombstr.h"
#include "platform/format.h"
#include "platform/variant_convert.h"
#include "civil_date.h"
#include "variant_value.h"

namespace {
// Converts between OLE date numbers, SYSTEMTIME fields and text such as 2024-01-15T10:30:00. Text
// becomes fields in ParseDateText, which checks the shape, and then a number in
// SystemTimeToVariantTime, which checks the ranges. The way back runs through
// VariantTimeToSystemTime and one fixed format. The two Var functions at the end wrap these paths
// with null checks and BSTR allocation.
constexpr double kSecondsPerDay = 86400.0;

using xt::detail::CivilFromDays;
using xt::detail::DaysFromCivil;
using xt::detail::DaysInMonth;

// OLE day 0 in the day count of the civil helpers, which starts at 1970-01-01. Subtract it to get
// an OLE day, add it to get a civil one.
const long long kEpochDays = DaysFromCivil(1899, 12, 30);

bool IsDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }

// Reads 1 to `maxDigits` decimal digits.
bool ReadNumber(std::u16string_view text, std::size_t& pos, unsigned maxDigits, unsigned& value) {
    std::size_t n = 0;
    value = 0;
    // Digits beyond maxDigits stay unread, so the caller's next check meets them. Callers ask for
    // at most 9 digits, which a 32-bit unsigned can hold.
    while (pos < text.size() && IsDigit(text[pos]) && n < maxDigits) {
        value = value * 10 + static_cast<unsigned>(text[pos] - u'0');
        ++pos;
        ++n;
    }
    return n > 0;
}

bool Expect(std::u16string_view text, std::size_t& pos, OLECHAR c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// "hh:mm[:ss[.fff]]" from pos to the end.
bool ReadTime(std::u16string_view text, std::size_t& pos, SYSTEMTIME& st) {
    unsigned h = 0, mi = 0, s = 0;
    if (!ReadNumber(text, pos, 2, h) || !Expect(text, pos, u':') || !ReadNumber(text, pos, 2, mi)) return false;
    if (pos < text.size() && text[pos] == u':') {
        ++pos;
        if (!ReadNumber(text, pos, 2, s)) return false;
        if (pos < text.size() && text[pos] == u'.') {  // fractions of a second are dropped
            ++pos;
            unsigned ignored = 0;
            if (!ReadNumber(text, pos, 9, ignored)) return false;
        }
    }
    // Stored without a range check: 25:00 passes here and is refused later by
    // SystemTimeToVariantTime.
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return true;
}

bool ParseDateText(std::u16string_view text, SYSTEMTIME& st) {
    st = SYSTEMTIME{};
    std::size_t pos = 0;
    unsigned first = 0;
    const std::size_t start = pos;
    if (!ReadNumber(text, pos, 4, first)) return false;
    if (pos < text.size() && text[pos] == u':') {  // a time of day alone: on day 0
        // The number just read was the hour, so go back and let ReadTime read it again.
        pos = start;
        st.wYear = 1899;
        st.wMonth = 12;
        st.wDay = 30;
        return ReadTime(text, pos, st) && pos == text.size();
    }
    unsigned month = 0, day = 0;
    // The year needs exactly four digits, month and day take one or two: 2024-1-5 is read,
    // 24-01-05 is not.
    if (pos - start != 4 || !Expect(text, pos, u'-') || !ReadNumber(text, pos, 2, month) || !Expect(text, pos, u'-') ||
        !ReadNumber(text, pos, 2, day))
        return false;
    st.wYear = static_cast<WORD>(first);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    if (pos == text.size()) return true;
    if (text[pos] != u'T' && text[pos] != u' ') return false;
    ++pos;
    // ReadTime stops where its pattern ends, so the end check is what refuses leftovers such as
    // the 5 in 10:305.
    return ReadTime(text, pos, st) && pos == text.size();
}
}  // namespace

INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* vtime) {
    if (!st || !vtime) return FALSE;
    // The month test must come before DaysInMonth, which then gets a month from 1 to 12. This is
    // also where a text like 2023-02-30 fails.
    if (st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59)
        return FALSE;
    const double days = static_cast<double>(DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kEpochDays);
    // 06:00 is 21600 / 86400 = 0.25, so 1899-12-29 06:00 (day -1) becomes -1.25 and 1899-12-31
    // 06:00 becomes 1.25.
    const double fraction = (st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond) / kSecondsPerDay;
    // Before day 0 the integer part counts back while the fraction still counts forward.
    *vtime = days < 0 ? days - fraction : days + fraction;
    return TRUE;
}

INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME st) {
    if (!st || !xt::detail::IsDateInRange(vtime)) return FALSE;
    // Truncation, not floor, undoes the sign rule above: -1.25 splits into day -1 and 0.25, which
    // is 06:00 on 1899-12-29.
    double whole = std::trunc(vtime);
    double fraction = std::fabs(vtime - whole);
    // Whole seconds since the day's midnight; a time that rounds up to midnight starts the next day.
    long long seconds = std::llround(fraction * kSecondsPerDay);
    long long day = static_cast<long long>(whole);
    // Example: 1.999999 gives 86399.9 seconds, rounded to 86400, and so becomes day 2 at 00:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;  // the time counts forward from the day's midnight, before day 0 too
    }
    LONGLONG y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(day + kEpochDays, y, m, d);
    // The carry above can push the last half second of 9999-12-31 into year 10000, which the range
    // check on vtime does not catch.
    if (y < 100 || y > 9999) return FALSE;
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    // The remainder may be negative (-6 to 6); adding 11, which is 4 for Thursday plus 7, keeps
    // the sum positive. Sunday is 0.
    st->wDayOfWeek = static_cast<WORD>(((day + kEpochDays) % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    st->wHour = static_cast<WORD>(seconds / 3600);
    st->wMinute = static_cast<WORD>(seconds / 60 % 60);
    st->wSecond = static_cast<WORD>(seconds % 60);
    st->wMilliseconds = 0;
    return TRUE;
}

namespace xt::detail {
// Refusing NaN and infinities here also protects the cast to long long in VariantTimeToSystemTime.
bool IsDateInRange(double date) { return std::isfinite(date) && date >= kMinDate && date < kMaxDate; }

HRESULT DateToText(double date, std::u16string& out) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return DISP_E_OVERFLOW;
    // The date part is written even for a bare time: 0.5 gives 1899-12-30T12:00:00, which
    // TextToDate reads back.
    out = xt::StringFormatW(u"%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                            st.wSecond);
    return S_OK;
}

HRESULT TextToDate(std::u16string_view text, double& out) {
    text = TrimBlanks(text);
    SYSTEMTIME st{};
    if (!ParseDateText(text, st)) return DISP_E_TYPEMISMATCH;
    if (!SystemTimeToVariantTime(&st, &out)) return DISP_E_TYPEMISMATCH;
    return S_OK;
}
}  // namespace xt::detail

// On success the caller owns the string and frees it with SysFreeString. The locale and flags are
// ignored.
HRESULT VarBstrFromDate(DATE date, LCID, ULONG, BSTR* out) {
    if (!out) return E_INVALIDARG;
    std::u16string text;
    if (const HRESULT hr = xt::detail::DateToText(date, text); FAILED(hr)) return hr;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT VarDateFromStr(LPCOLESTR text, LCID, ULONG, DATE* out) {
    if (!text || !out) return E_INVALIDARG;
    return xt::detail::TextToDate(std::u16string_view(text), *out);
}
