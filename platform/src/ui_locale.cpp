// The system locale of user interfaces: its id and its decimal separator, which tests may set.
#include "platform/ui_locale.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/thread.h"
#include "platform/variant_convert.h"

namespace {
// Guards gSeparator. Readers get a copy made under the lock, never a reference to the string.
std::mutex gLock;
std::string gSeparator = ".";
}  // namespace

LCID GetSystemDefaultLCID() { return kLocaleEnglishUS; }

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size) {
    if (!xt::IsSystemLocale(locale)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // LOCALE_NOUSEROVERRIDE is accepted and ignored; the decimal separator is the one item
    // answered.
    if ((type & ~LOCALE_NOUSEROVERRIDE) != LOCALE_SDECIMAL) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // One copy serves both the length and the bytes, so they agree even if another thread sets the
    // separator meanwhile.
    const std::string value = xt::DecimalSeparator();
    // Counts the closing NUL: "." needs 2. A size of 0 only asks for this number.
    const int needed = static_cast<int>(value.size()) + 1;
    if (size == 0) return needed;
    if (!buffer || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, value.c_str(), static_cast<std::size_t>(needed));
    return needed;
}

namespace xt {
// Takes one or two bytes and refuses digits, signs, blanks and control characters, which could not
// be told from the rest of a number. A refused text leaves the old separator in place.
bool SetDecimalSeparator(std::string_view separator) {
    if (separator.empty() || separator.size() > 2) return false;
    for (char c : separator) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isdigit(u) || std::isspace(u) || c == '+' || c == '-' || u < 0x20) return false;
    }
    std::lock_guard g(gLock);
    gSeparator.assign(separator);
    return true;
}

std::string DecimalSeparator() {
    std::lock_guard g(gLock);
    return gSeparator;
}

bool IsSystemLocale(LCID locale) {
    return locale == LOCALE_SYSTEM_DEFAULT || locale == GetSystemDefaultLCID();
}
}  // namespace xt
