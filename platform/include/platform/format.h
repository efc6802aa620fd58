// printf of our own, for texts with BSTR arguments and Windows' integer widths.
//
//  - `l` is 32 bits (`%ld`, `%lu`, `%08lX` read a LONG/DWORD); `ll` and `I64` are 64 bits,
//    `I32` 32 bits, `I`, `z`, `t`, `j` pointer-/size-wide; `h` and `hh` narrow as in C.
//  - `%s` takes a text of the format's own width: `const char*` in FormatA, `const OLECHAR*`
//    (a BSTR) in FormatW; `%S` takes the other width; `%hs` is always 8-bit, `%ls` always UTF-16.
//    8-bit text is Windows-1252; UTF-16 text a 1252 format cannot hold becomes "?".
//    `%c`, `%C`, `%hc`, `%lc` follow the same rules. A null text prints "(null)".
//  - `%d %i %u %x %X %o %f %F %e %E %g %G %a %A %p %%`, flags `-+ 0#`, width and precision
//    (also `*`). `%p` prints the pointer as upper-case hex digits, zero-padded to its width.
//  - `%n` is refused: writing through an argument is not something a text should do.
//
// Returns the length the whole text needs (without the NUL), even when `cap` is smaller; writes
// at most cap - 1 characters and a NUL when cap > 0. Returns -1 for a malformed format.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/types.h"

namespace xt {
XT_EXPORT int FormatA(char* buf, std::size_t cap, const char* fmt, va_list args);
XT_EXPORT int FormatW(OLECHAR* buf, std::size_t cap, const OLECHAR* fmt, va_list args);
XT_EXPORT int FormatA(char* buf, std::size_t cap, const char* fmt, ...);
XT_EXPORT int FormatW(OLECHAR* buf, std::size_t cap, const OLECHAR* fmt, ...);

// The whole text; empty for a malformed format.
XT_EXPORT std::string StringFormatA(const char* fmt, ...);
XT_EXPORT std::u16string StringFormatW(const OLECHAR* fmt, ...);
XT_EXPORT std::string StringFormatVA(const char* fmt, va_list args);
XT_EXPORT std::u16string StringFormatVW(const OLECHAR* fmt, va_list args);
}  // namespace xt
