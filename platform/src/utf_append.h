// UTF-8 and UTF-16 conversions that append to a text the caller keeps, so that a buffer kept
// between calls is converted into without a new allocation each time. Malformed input becomes
// U+FFFD, as in the converters of platform/codepage.h, which are built on these.
#pragma once

#include <string>
#include <string_view>

namespace xt {
void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out);
void AppendUtf16AsUtf8(std::u16string_view text, std::string& out);
}  // namespace xt
