// Reading a text value in one call, for code that only looks values up.
#pragma once

#include <optional>
#include <string>

#include "platform/registry.h"

namespace xt {
// The REG_SZ or REG_EXPAND_SZ value `valueName` (null or "" for the default value) of the key
// `subKey` below `key` (null for `key` itself), without its NUL; nullopt when there is none.
XT_EXPORT std::optional<std::string> ReadRegistryText(HKEY key, const char* subKey, const char* valueName);
// The text of a REG_SZ or REG_EXPAND_SZ value of an open key as the Windows code reads it into a
// buffer of maxBytes: a value that is larger, of another type, or whose data does not end with
// its NUL gives nullopt; empty data is the empty text. References are not expanded.
XT_EXPORT std::optional<std::string> ReadRegistryString(HKEY key, const char* valueName, DWORD maxBytes);
// A REG_DWORD value of an open key; nullopt when it is missing or of another type or size.
XT_EXPORT std::optional<DWORD> ReadRegistryDword(HKEY key, const char* valueName);
}  // namespace xt
