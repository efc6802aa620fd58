// Constants and checks shared by the toolkit's value helpers.
#pragma once

#include "platform/types.h"
#include "xtfdt_tracelog.h"

namespace xt::fdt {
// Hexadecimal text: written with these digits, read in either case.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// String block of the VARIANT stream form: a 4-byte byte count, 0 for a null string, else the
// text's bytes plus the 2-byte terminator; counts above this limit are refused.
inline constexpr DWORD kStringBlockMaxBytes = 0x100000;

// How deep VARIANT arrays may nest inside one another in a stream or packed text. Stored data
// comes from project files and other DTMs; this bounds the reader's recursion.
inline constexpr int kMaxNestedArrays = 32;

// The assertion text of a failed HRESULT check, as the rest of the log has always shown it.
inline constexpr const char kSucceededText[] = "(((HRESULT)(hRes)) >= 0)";
}  // namespace xt::fdt

// A check whose assertion line shows a given expression text (where the code's own expression
// reads differently from the text the log has always shown). Yields the outcome.
#define XT_CHECK(cond, text) (static_cast<bool>(cond) ? true : (LogAssertion(__FILE__, __LINE__, text), false))
