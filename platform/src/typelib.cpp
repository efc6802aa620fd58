// Type-library records (layout in typelib.h).

#include <filesystem>

#include "platform/guid_text.h"
#include "platform/registry.h"
#include "registry_status.h"
#include "platform/typelib.h"

namespace {
using xt::detail::FromWin32;
using xt::detail::kDone;
using xt::detail::kNotFound;

// The key is shared by every version of the library, each version being a subkey of it, so it may
// go only when no version is left.
std::string LibraryKey(const xt::TypeLibInfo& info) {
    return "TypeLib\\" + xt::FormatBracedGuid(info.libid);
}
// The parts are written in decimal, so major 1 and minor 10 give "1.10". Registering and
// unregistering both take the name from here and must agree on it.
std::string VersionName(const xt::TypeLibInfo& info) {
    return std::to_string(info.major) + "." + std::to_string(info.minor);
}

LONG SetDefault(const std::string& path, const std::string& text) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != kDone) return status;
    // The size of a REG_SZ value counts its closing NUL, hence the + 1.
    status = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status;
}
}  // namespace

HRESULT xt::RegisterTypeLibrary(const TypeLibInfo& info, const std::string& modulePath) {
    const std::string version = LibraryKey(info) + "\\" + VersionName(info);
    const std::string folder = std::filesystem::path(modulePath).parent_path().string();
    for (const auto& [path, text] :
         {std::pair{version, info.name}, std::pair{version + "\\0\\linux", modulePath},
          std::pair{version + "\\FLAGS", std::string("0")}, std::pair{version + "\\HELPDIR", folder}}) {
        // The first failure ends the loop, and keys written before it stay in the registry.
        if (const LONG status = SetDefault(path, text); status != kDone) return FromWin32(status);
    }
    return S_OK;
}

HRESULT xt::UnRegisterTypeLibrary(const TypeLibInfo& info) {
    const std::string library = LibraryKey(info);
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, library.c_str(), 0, KEY_ALL_ACCESS, &key);
    // Removing a library that is not registered counts as success, so a repeated call does no
    // harm.
    if (status == kNotFound) return S_OK;
    if (status != kDone) return FromWin32(status);
    status = RegDeleteTreeA(key, VersionName(info).c_str());
    // A missing version is no error either, and the check for an empty library key below still
    // runs.
    if (status == kNotFound) status = kDone;
    DWORD subkeys = 0;
    // If the delete or the query fails, the library counts as not empty and its key is kept.
    const bool empty = status == kDone &&
                       RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr) == kDone &&
                       subkeys == 0;
    RegCloseKey(key);
    if (empty) status = RegDeleteKeyA(HKEY_CLASSES_ROOT, library.c_str());
    return FromWin32(status);
}
