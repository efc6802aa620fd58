/*
 * Reads the in-process classes out of HKEY_CLASSES_ROOT and answers whether a library serves one
 * of them. The list is a snapshot, so a caller that changes the registry has to read it again.
 * Libraries are matched by the exact text of their path, which is why callers pass paths through
 * CanonicalPath first.
 */
#include "registered_classes.h"

#include <algorithm>
#include <filesystem>

#include "platform/registry.h"
#include "platform/registry_read.h"

namespace dtmreg {

std::optional<std::vector<RegisteredClass>> RegisteredClasses() {
    std::vector<RegisteredClass> classes;
    HKEY clsid = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid);
    // No CLSID key means that nothing is registered, an empty list and not an error.
    if (opened == ERROR_FILE_NOT_FOUND) return classes;
    if (opened != ERROR_SUCCESS) return std::nullopt;
    char name[xt::kMaxKeyNameLength + 1];
    LONG status = ERROR_SUCCESS;
    for (DWORD index = 0;; ++index) {
        // The call overwrites `length` with the name's length, so it is set back to the full
        // buffer each time; otherwise a longer name after a short one would not fit.
        DWORD length = sizeof name;
        status = RegEnumKeyExA(clsid, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;
        const std::string server = std::string(name) + "\\InprocServer32";
        auto library = xt::ReadRegistryText(clsid, server.c_str(), nullptr);
        // A class without an in-process server is skipped; other missing texts become "".
        if (!library) continue;
        const std::string progId = std::string(name) + "\\ProgID";
        classes.push_back({name, xt::ReadRegistryText(clsid, progId.c_str(), nullptr).value_or(""),
                           xt::ReadRegistryText(clsid, server.c_str(), "ThreadingModel").value_or(""),
                           std::move(*library), xt::ReadRegistryText(clsid, name, nullptr).value_or("")});
    }
    RegCloseKey(clsid);
    // Any other end means the list is incomplete, so it is dropped.
    if (status != ERROR_NO_MORE_ITEMS) return std::nullopt;
    return classes;
}

std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical.string();
}

bool ServesAny(const std::vector<RegisteredClass>& classes, const std::string& canonicalLibrary) {
    return std::any_of(classes.begin(), classes.end(),
                       [&](const RegisteredClass& c) { return c.library == canonicalLibrary; });
}

}  // namespace dtmreg
