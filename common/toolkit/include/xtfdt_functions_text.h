// Formatting into BSTRs and 8-bit strings, the UTC time text, separated texts, and the wait that
// keeps the caller's messages flowing.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/bstr.h"
#include "platform/sync.h"

// printf with a UTF-16 format ("%s" takes a UTF-16 text, `l` is 32 bits) into a new text that
// replaces *pbsResult. Texts of 0x80000 characters and more are refused with E_FAIL.
HRESULT FormatFdtBSTR(BSTR* pbsResult, LPCOLESTR format, ...);
// 8-bit printf; a text too long (over 2 MB) becomes the error text below.
std::string FormatString(const char* format, ...);
std::string FormatStringV(const char* format, va_list args);
inline constexpr char kFormatStringTooLong[] = "(error: string too long for FormatString function)";
// The current UTC time as "YYYY-MM-DDThh:mm:ss"; null when formatting failed.
BSTR FormatUtcTimeString();

// Removes every character of `separators` from *pbsText.
HRESULT KillSeperators(BSTR* pbsText, LPCOLESTR separators);
// Cuts the first token off *pbsText at the first separator character; *pbLast is TRUE when
// nothing follows. "a;b;c" gives a (rest "b;c"), b (rest "c"), c (rest "", last).
HRESULT GetNextSeperatedString(BSTR* pbsText, LPCOLESTR separators, BSTR* pbsToken, BOOL* pbLast);

// Waits for the handle while the thread's messages and calls keep being served; TRUE when it was
// signalled, FALSE on time-out or failure. The time-out bounds the whole wait.
BOOL WaitWithMessageLoopTimeout(HANDLE handle, DWORD timeoutMs);
