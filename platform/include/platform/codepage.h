// Code pages: the 8-bit ("ANSI") text of the system is Windows-1252, file-system paths are UTF-8,
// OLE text is UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

inline constexpr UINT CP_ACP = 0;  // the ANSI code page, which is 1252 here
inline constexpr UINT CP_1252 = 1252;
inline constexpr UINT CP_UTF8 = 65001;

// Windows' signatures: a source length of -1 means "up to and including the NUL"; an output size
// of 0 asks for the size needed; returns the units written (or needed), 0 on failure.
// Any other code page fails with ERROR_INVALID_PARAMETER.
XT_EXPORT int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars);
XT_EXPORT int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                                  LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace xt {
// Windows-1252. Every byte maps to one UTF-16 unit; the five bytes 1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 etc. so that they round-trip. Each UTF-16 unit 1252 cannot
// hold becomes one "?", so the 8-bit text has as many bytes as the UTF-16 text has units.
XT_EXPORT std::u16string AnsiToUtf16(std::string_view ansi);
XT_EXPORT std::string Utf16ToAnsi(std::u16string_view text, bool* lossy = nullptr);

// UTF-8 for paths. Malformed input (bad sequences, lone surrogates) becomes U+FFFD.
XT_EXPORT std::u16string Utf8ToUtf16(std::string_view utf8);
XT_EXPORT std::string Utf16ToUtf8(std::u16string_view text);

// Case mapping of the characters 1252 can hold (Latin-1 plus the 1252 extras), the text
// the system compares; other characters stay as they are.
XT_EXPORT OLECHAR ToUpperChar(OLECHAR c);
XT_EXPORT OLECHAR ToLowerChar(OLECHAR c);
}  // namespace xt
