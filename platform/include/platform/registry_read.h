// Reading a text value in one call, for code that only looks values up.
#pragma once

#include <optional>
#include <string>

#include "platform/registry.h"

namespace xt {
// The REG_SZ or REG_EXPAND_SZ value `valueName` (null or "" for the default value) of the key
// `subKey` below `key` (null for `key` itself), without its NUL; nullopt when there is none.
XT_EXPORT std::optional<std::string> ReadRegistryText(HKEY key, const char* subKey, const char* valueName);
}  // namespace xt
