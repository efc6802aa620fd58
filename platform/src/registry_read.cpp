/*
 * Reads single registry values into C++ types and gives nullopt when the value is missing, has
 * another type or cannot be read. One reader opens and closes a subkey itself, while the others
 * use a handle the caller keeps. Text is cut at its first NUL.
 */
#include "platform/registry_read.h"

#include <cstring>

std::optional<std::string> xt::ReadRegistryText(HKEY parent, const char* subKey, const char* valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::string> text;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The first query gave only the size. If the value grows before the second, that call
        // fails and the result stays empty.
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

std::optional<std::string> xt::ReadRegistryString(HKEY key, const char* valueName, DWORD maxBytes) {
    std::string buffer(maxBytes, '\0');
    DWORD type = REG_NONE, size = maxBytes;
    // Data longer than `maxBytes` fails the query, and non-empty text without a final NUL is
    // refused too, unlike in ReadRegistryText.
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || (size > 0 && buffer[size - 1] != '\0'))
        return std::nullopt;
    buffer.resize(size == 0 ? 0 : strnlen(buffer.c_str(), size));
    return buffer;
}

std::optional<DWORD> xt::ReadRegistryDword(HKEY key, const char* valueName) {
    DWORD type = REG_NONE, value = 0, size = sizeof(value);
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value))
        return std::nullopt;
    return value;
}
