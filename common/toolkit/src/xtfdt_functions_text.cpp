/*
 * Formats text into BSTRs and std::strings, removes or splits at separator characters, and waits
 * for a handle while messages are served. Both formatters retry with growing buffers until the
 * text fits or a limit is reached. BSTR results are mostly stored through NewText, which frees the
 * previous value, so an output variable must hold null or a valid BSTR on entry.
 */
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/format.h"
#include "platform/pumping_wait.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_text.h"

namespace {
// The capacities tried for a text: the format's length plus 512, 1024, 2048 ... characters, each
// capped here; the try whose uncapped capacity exceeded kGiveUpAbove is the last.
constexpr std::size_t kCapacityCap = 0x80000;
// One below kCapacityCap, so the try that first reaches the cap is the last. A format of 100
// characters starts at 612; with 524288 extra the uncapped size is 524388, the buffer gets 524288
// and no further try follows.
constexpr std::size_t kGiveUpAbove = 0x7FFFF;

constexpr std::size_t kFirstBuffer = 8192;
constexpr std::size_t kLastBuffer = 0x200000;

// Copies before freeing, so text may point into the old *out, and *out keeps its value when the
// allocation fails.
HRESULT NewText(std::u16string_view text, BSTR* out) {
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!copy) return E_OUTOFMEMORY;
    SysFreeString(*out);
    *out = copy;
    return S_OK;
}

// separators is a null-terminated set of single characters, not one multi-character delimiter.
bool IsSeparator(OLECHAR c, LPCOLESTR separators) {
    for (const OLECHAR* s = separators; *s; ++s)
        if (*s == c) return true;
    return false;
}
}  // namespace

HRESULT FormatFdtBSTR(BSTR* pbsResult, LPCOLESTR format, ...) {
    XT_TRACE_FUNCTION("FormatFdtBSTR()");
    if (!format) return E_INVALIDARG;
    if (!pbsResult) return E_POINTER;
    const std::size_t formatLength = std::u16string_view(format).size();
    std::vector<OLECHAR> buffer;
    for (std::size_t extra = 512;; extra *= 2) {
        const std::size_t uncapped = formatLength + extra;
        const std::size_t capacity = uncapped < kCapacityCap ? uncapped : kCapacityCap;
        try {
            buffer.resize(capacity);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Formatting consumes the argument list, so it is started anew for each try.
        va_list args;
        va_start(args, format);
        const int length = xt::FormatW(buffer.data(), capacity, format, args);
        va_end(args);
        if (length < 0) return E_FAIL;  // a malformed format
        // A length equal to the capacity leaves no room for the terminator and counts as too long.
        if (static_cast<std::size_t>(length) < capacity)
            return NewText(std::u16string_view(buffer.data(), static_cast<std::size_t>(length)), pbsResult);
        if (uncapped > kGiveUpAbove) return E_FAIL;
    }
}

std::string FormatStringV(const char* format, va_list args) {
    if (!format) return std::string();
    for (std::size_t size = kFirstBuffer; size <= kLastBuffer; size = size == kFirstBuffer ? 16384 : size * 2) {
        std::vector<char> buffer(size);
        // args can be walked only once, so each try works on its own copy.
        va_list copy;
        va_copy(copy, args);
        const int length = xt::FormatA(buffer.data(), size, format, copy);
        va_end(copy);
        if (length < 0) break;
        if (static_cast<std::size_t>(length) < size) return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    // Reached for a text that does not fit into 0x200000 characters and also for a malformed
    // format; the caller gets this text in place of an error code.
    return kFormatStringTooLong;
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    return text;
}

BSTR FormatUtcTimeString() {
    SYSTEMTIME st{};
    GetSystemTime(&st);
    // Has to start as null because FormatFdtBSTR frees the previous value.
    BSTR text = nullptr;
    if (FAILED(FormatFdtBSTR(&text, u"%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                             st.wMinute, st.wSecond)))
        return nullptr;
    return text;
}

HRESULT KillSeperators(BSTR* pbsText, LPCOLESTR separators) {
    XT_TRACE_FUNCTION("KillSeperators()");
    if (!pbsText) return E_POINTER;
    if (!separators || SysStringLen(*pbsText) == 0) return S_OK;
    std::u16string kept;
    const std::u16string_view text(*pbsText, SysStringLen(*pbsText));
    for (OLECHAR c : text)
        if (!IsSeparator(c, separators)) kept.push_back(c);
    // "a-b c" with the separators "- " becomes "abc"; if nothing is kept, the result is an empty
    // BSTR, not null. Unlike NewText, a failed allocation here still frees the old text and leaves
    // *pbsText null.
    BSTR replacement = SysAllocStringLen(kept.data(), static_cast<UINT>(kept.size()));
    SysFreeString(*pbsText);
    *pbsText = replacement;
    return replacement ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetNextSeperatedString(BSTR* pbsText, LPCOLESTR separators, BSTR* pbsToken, BOOL* pbLast) {
    XT_TRACE_FUNCTION("GetNextSeperatedString()");
    if (!pbsText || !pbsToken || !pbLast) return E_POINTER;
    *pbLast = TRUE;
    // With nothing left to split the call succeeds, *pbLast is TRUE and *pbsToken is not touched.
    if (!separators || SysStringLen(*pbsText) == 0) return S_OK;
    const std::u16string_view text(*pbsText, SysStringLen(*pbsText));
    std::size_t cut = 0;
    while (cut < text.size() && !IsSeparator(text[cut], separators)) ++cut;
    const std::u16string_view token = text.substr(0, cut);
    // Drops the separator itself: "a;b;c" gives the token "a" and leaves "b;c". "a;;b" leaves
    // ";b", so the next token is empty.
    const std::u16string rest(cut < text.size() ? text.substr(cut + 1) : std::u16string_view());
    if (FAILED(NewText(token, pbsToken))) return E_OUTOFMEMORY;
    if (FAILED(NewText(rest, pbsText))) return E_OUTOFMEMORY;
    // A separator at the very end adds no empty token: "a;" gives "a" and is already the last.
    if (!rest.empty()) *pbLast = FALSE;
    return S_OK;
}

// FALSE covers the time-out and every other outcome alike.
BOOL WaitWithMessageLoopTimeout(HANDLE handle, DWORD timeoutMs) {
    // The platform's pumping wait serves the thread's calls and window messages and bounds the
    // whole wait by the time-out, however many messages arrive meanwhile.
    return xt::PumpingWait(handle, timeoutMs) == WAIT_OBJECT_0 ? TRUE : FALSE;
}
