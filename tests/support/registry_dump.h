// Reads a registry subtree into plain maps, so a test can compare it with what it expects.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "platform/registry.h"

namespace xt::test {

// Key path (relative to the start, "" for the start itself) -> value name ("" = default) ->
// "sz:<text>" or "dword:<number>".
using RegistryDump = std::map<std::string, std::map<std::string, std::string>>;

inline void DumpKey(HKEY key, const std::string& path, RegistryDump& out) {
    auto& values = out[path];
    char name[16384];
    BYTE data[4096];
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = sizeof name, size = sizeof data, type = 0;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        if (type == REG_DWORD) {
            DWORD number = 0;
            std::memcpy(&number, data, sizeof number);
            values[name] = "dword:" + std::to_string(number);
        } else {
            values[name] = "sz:" + std::string(reinterpret_cast<const char*>(data),
                                               strnlen(reinterpret_cast<const char*>(data), size));
        }
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        DumpKey(sub, path.empty() ? name : path + "\\" + name, out);
        RegCloseKey(sub);
    }
}

// The subtree below root\path; empty when the key is missing.
inline RegistryDump DumpRegistry(HKEY root, const std::string& path = std::string()) {
    RegistryDump out;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    DumpKey(key, std::string(), out);
    RegCloseKey(key);
    return out;
}

inline bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace xt::test
