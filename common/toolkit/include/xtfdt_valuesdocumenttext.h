// The 8-bit text of the parameter values document that a DTM exports to a stream of the frame's
// choosing and imports from one, in the system's 8-bit code page.
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/types.h"

namespace xt::dtm {
// The largest stream an import reads: far above any parameter document, and the bound the other
// readers of outside files keep.
inline constexpr ULONGLONG kMaxImportBytes = ULONGLONG{64} << 20;

// Whether an XML 1.0 document can hold every character of the text, as itself or as a character
// reference: tab, line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD and, as surrogate
// pairs, the planes above. A document holding any other (a control character, U+FFFE, a lone
// surrogate) can be written but never read back, so an export holding one must be refused.
inline bool HoldsOnlyXmlCharacters(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) continue;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// The 8-bit text of a values document. A character the code page holds is its byte; any other is
// written as an XML character reference, which the import's parser turns back into the
// character, so no value comes back changed. A lone surrogate has no character to refer to: it
// is written as the reference of its unit, which the import then refuses rather than take
// something else (the export checks HoldsOnlyXmlCharacters first and never gets here with one).
inline std::string ValuesDocumentToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        bool lossy = false;
        const std::string byte = xt::Utf16ToAnsi(std::u16string_view(&text[i], 1), &lossy);
        if (!lossy) {
            out += byte;
            continue;
        }
        unsigned long codePoint = c;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            codePoint = 0x10000 + ((static_cast<unsigned long>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out += "&#" + std::to_string(codePoint) + ";";
    }
    return out;
}

// The text of the bytes an import read: up to the first NUL, as the 8-bit text it is.
inline std::u16string ValuesDocumentFromAnsi(std::string_view bytes) {
    return xt::AnsiToUtf16(bytes.substr(0, bytes.find('\0')));
}
}  // namespace xt::dtm
