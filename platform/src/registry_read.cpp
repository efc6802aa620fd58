#include "platform/registry_read.h"

#include <cstring>

std::optional<std::string> xt::ReadRegistryText(HKEY parent, const char* subKey, const char* valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::string> text;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::string buffer(size, '\0');
        if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            buffer.resize(strnlen(buffer.c_str(), size));
            text = std::move(buffer);
        }
    }
    RegCloseKey(key);
    return text;
}
