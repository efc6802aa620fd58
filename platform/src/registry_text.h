// The registry file's text: a header line, then one "[ROOT\path]" line per key followed by
// its values as "\"name\"=type:data" lines.
//
//   xt-registry 1
//   [HKEY_LOCAL_MACHINE\Software\Maker\Product]
//   "LoggingFlags"=dword:00000001
//   "LoggingPath"=sz:"C:\Logs"
//   "Blob"=hex:00ff10
//   "Odd"=hex(1):41
//
// Names and strings are written byte for byte where the byte is printable ASCII other than '"'
// and '%'; every other byte is "%hh", so any name or data round-trips and the file stays
// ASCII. `sz` and `expand_sz` hold the text without its terminating NUL, `multi_sz` the list's
// items, `dword` and `qword` the number; data those forms cannot hold exactly (a string without
// its NUL, a DWORD of 3 bytes) is written as `hex(type):bytes`. Blank lines and lines starting
// with '#' are skipped, so the file can be edited by hand; anything else malformed is refused.
#pragma once

#include <string>
#include <string_view>

#include "registry_tree.h"

namespace xt::reg {

inline constexpr std::string_view kFileHeader = "xt-registry 1";

std::string FormatTree(const Tree& tree);

// Fills an empty tree from a file's text. Returns "" when the text is well formed, else
// "line N: reason" (the tree then holds part of the text and is to be dropped).
std::string ParseTree(std::string_view text, Tree& tree);

}  // namespace xt::reg
