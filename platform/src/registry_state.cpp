/*
 * Keeps the table that turns an HKEY into a root, a path and access rights, and prepares the paths
 * and rights that go into it. Calls look a handle up here first, then use the stored path to find
 * the key in the current tree. The functions at the end give locked access to the file object's
 * path and errors. They take the mutex themselves, so they must not be called with it held.
 */
#include "registry_state.h"

#include <cstring>

namespace xt::reg {

Registry& Registry::Instance() {
    // Never destroyed: registry calls from other libraries' teardown still find it.
    static Registry* registry = new Registry();
    return *registry;
}

bool Registry::Lookup(HKEY key, OpenKey& found) const {
    // These have no table entry. HKEY_CLASSES_ROOT becomes Software\Classes under the machine
    // root, so both ways of naming a key reach the same one.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) {
        found.root = key == HKEY_CURRENT_USER ? Root::User : Root::Machine;
        found.path = key == HKEY_CLASSES_ROOT ? ClassesRootPath() : Path{};
        found.access = KEY_ALL_ACCESS;
        return true;
    }
    auto it = handles_.find(reinterpret_cast<ULONG_PTR>(key));
    if (it == handles_.end()) return false;
    found = it->second;
    return true;
}

LONG Registry::Check(HKEY key, REGSAM needed, OpenKey& found) const {
    if (!Lookup(key, found)) return ERROR_INVALID_HANDLE;
    // Every needed bit must be granted; a `needed` of 0 accepts any known handle.
    return (found.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

HKEY Registry::Add(OpenKey key) {
    const ULONG_PTR value = next_++;
    handles_.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

bool Registry::Remove(HKEY key) {
    return handles_.erase(reinterpret_cast<ULONG_PTR>(key)) != 0;
}

LONG SplitSubKey(LPCSTR subKey, Path& names) {
    names.clear();
    if (!subKey) return ERROR_SUCCESS;
    std::string_view rest(subKey);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\\');
        const std::string_view name = rest.substr(0, end);
        if (name.empty()) return ERROR_BAD_PATHNAME;
        if (name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        names.emplace_back(name);
        // "A\B\" leaves nothing after B, so the loop ends and the trailing backslash is accepted.
        // In "A\\B" the second pass finds an empty name and fails.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return ERROR_SUCCESS;
}

Path Joined(const Path& base, const Path& more) {
    Path joined = base;
    joined.insert(joined.end(), more.begin(), more.end());
    return joined;
}

REGSAM GrantedAccess(REGSAM desired) {
    // Expanded before the flag is removed, since Check compares plain right bits.
    if (desired & MAXIMUM_ALLOWED) desired |= KEY_ALL_ACCESS;
    return desired & ~(MAXIMUM_ALLOWED | KEY_WOW64_32KEY | KEY_WOW64_64KEY);
}

}  // namespace xt::reg

namespace xt {

std::string RegistryFilePath() {
    reg::Registry& registry = reg::Registry::Instance();
    std::lock_guard lock(registry.mutex);
    return registry.file.path();
}

void UseRegistryFile(const std::string& path) {
    reg::Registry& registry = reg::Registry::Instance();
    std::lock_guard lock(registry.mutex);
    registry.file.SetPath(path);
}

std::string RegistryFileError() {
    reg::Registry& registry = reg::Registry::Instance();
    std::lock_guard lock(registry.mutex);
    // Refreshed first so that the error describes the file as it is now; RegistryWriteError
    // reports what is already recorded.
    registry.file.Refresh();
    return registry.file.error();
}

std::string RegistryWriteError() {
    reg::Registry& registry = reg::Registry::Instance();
    std::lock_guard lock(registry.mutex);
    return registry.file.writeError();
}

}  // namespace xt
