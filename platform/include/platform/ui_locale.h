// The system locale as user interfaces read it: its id and its decimal separator. The separator
// is "." unless a test sets another (one or two characters); VariantChangeTypeEx under
// LOCALE_SYSTEM_DEFAULT (or the id GetSystemDefaultLCID gives) reads and writes numbers with it:
// a text then holding "." is no number. Every other locale id, VariantChangeType's included,
// keeps ".", so data formats never follow the setting.
#pragma once

#include <string>
#include <string_view>

#include "platform/bstr.h"

using LCTYPE = DWORD;
inline constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;
inline constexpr LCID kLocaleEnglishUS = 0x0409;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;

XT_EXPORT LCID GetSystemDefaultLCID();
// Copies the value (NUL-ended) and answers its size with the NUL; size 0 asks only for that
// size. 0 with ERROR_INSUFFICIENT_BUFFER when it does not fit, ERROR_INVALID_FLAGS for a kind
// other than LOCALE_SDECIMAL, ERROR_INVALID_PARAMETER for a locale other than the system's.
XT_EXPORT int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size);
inline constexpr auto& GetLocaleInfo = GetLocaleInfoA;

namespace xt {
// Sets the system locale's decimal separator: false (and no change) unless it is one or two
// characters other than digits, signs and blanks.
XT_EXPORT bool SetDecimalSeparator(std::string_view separator);
XT_EXPORT std::string DecimalSeparator();
// True for LOCALE_SYSTEM_DEFAULT and GetSystemDefaultLCID().
XT_EXPORT bool IsSystemLocale(LCID locale);
}  // namespace xt
