// Opening, creating, closing and deleting keys.
#include "registry_state.h"

using namespace xt::reg;

namespace {

// Finds the key a path names below `from`, or null.
Key* Descend(Key& from, const Path& names) {
    // With no names the loop is skipped and the result is `from` itself, so a null or empty subkey
    // opens the same key again.
    Key* key = &from;
    for (const std::string& name : names) {
        key = key->FindSubkey(name);
        if (!key) return nullptr;
    }
    return key;
}

// Asks no rights of `base`, so a handle with any access can open keys below it. The new handle
// stores the root and full path, not a Key pointer, because the tree can change between calls.
// ReadKey locks the registry mutex, so callers must not hold it.
LONG OpenExisting(HKEY base, const Path& names, REGSAM access, PHKEY result) {
    return ReadKey(base, 0, [&](const OpenKey& open, Key& key) -> LONG {
        if (!Descend(key, names)) return ERROR_FILE_NOT_FOUND;
        *result = Registry::Instance().Add(OpenKey{open.root, Joined(open.path, names), access});
        return ERROR_SUCCESS;
    });
}

// Deletes the subkey `names` of an open key: a whole tree, or only a key without subkeys.
LONG DeleteSubkey(HKEY handle, LPCSTR subKey, bool wholeTree) {
    Path names;
    if (const LONG status = SplitSubKey(subKey, names); status != ERROR_SUCCESS) return status;
    // An empty path names the open key itself, and the code below needs a last name and a parent.
    if (names.empty()) return ERROR_INVALID_PARAMETER;
    return ChangeKey(handle, KEY_CREATE_SUB_KEY,
                     [&](const OpenKey& open, Tree&, Key& key, bool& changed) -> LONG {
                         // The whole path is tested, not just the last name: a handle on Software
                         // with subkey "Classes" is refused, and so is "Software" from the machine
                         // root, since Classes would go with it.
                         if (HoldsClassesRoot(open.root, Joined(open.path, names)))
                             return ERROR_ACCESS_DENIED;
                         const std::string& last = names.back();
                         // A subkey is owned by its parent's map, so the walk stops one name
                         // early. For "A\B\C" the parent is A\B and the last name C; for a single
                         // name it is the open key.
                         Key* parent = Descend(key, Path(names.begin(), names.end() - 1));
                         Key* target = parent ? parent->FindSubkey(last) : nullptr;
                         if (!target) return ERROR_FILE_NOT_FOUND;
                         if (!wholeTree && !target->subkeys().empty()) return ERROR_ACCESS_DENIED;
                         // This destroys the target and all below it, so `target` dangles from
                         // here on. Handles to those keys stay in the table and give
                         // ERROR_KEY_DELETED while no key has their path.
                         changed = parent->RemoveSubkey(last);
                         return ERROR_SUCCESS;
                     });
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Path names;
    if (const LONG status = SplitSubKey(lpSubKey, names); status != ERROR_SUCCESS) return status;
    return OpenExisting(hKey, names, GrantedAccess(samDesired), phkResult);
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return RegOpenKeyExA(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
    // A null subkey is refused here, while "" is accepted and opens `hKey` again.
    if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Path names;
    if (const LONG status = SplitSubKey(lpSubKey, names); status != ERROR_SUCCESS) return status;
    const REGSAM access = GrantedAccess(samDesired);
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    // Opening an existing key takes no file lock and writes nothing.
    LONG status = OpenExisting(hKey, names, access, phkResult);
    if (status == ERROR_FILE_NOT_FOUND) {
        // The mutex was released after the first attempt, so another thread may have made the key
        // by now. No right is asked for up front because creating is checked below, only when a
        // name is really missing.
        status = ChangeKey(hKey, 0, [&](const OpenKey& open, Tree&, Key& key, bool& changed) -> LONG {
            // ReadKeyLine applies the same depth limit, so a deeper key would make the written
            // file unreadable.
            if (open.path.size() + names.size() > xt::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
            Key* at = &key;
            for (const std::string& name : names) {
                Key* next = at->FindSubkey(name);
                // The first missing name decides, before anything is added, so a refusal leaves
                // the tree as it was.
                if (!next && !(open.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
                if (!next) changed = true;
                at = next ? next : &at->AddSubkey(name);
            }
            disposition = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
            *phkResult = Registry::Instance().Add(OpenKey{open.root, Joined(open.path, names), access});
            return ERROR_SUCCESS;
        });
    }
    if (status == ERROR_SUCCESS && lpdwDisposition) *lpdwDisposition = disposition;
    // The handle is added inside the callback, before the file is written. RegCloseKey locks the
    // mutex itself, so it can run only after ChangeKey has returned.
    if (status != ERROR_SUCCESS && *phkResult) {
        RegCloseKey(*phkResult);  // the key was made but could not be written to the file
        *phkResult = nullptr;
    }
    return status;
}

LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return RegCreateKeyExA(hKey, lpSubKey ? lpSubKey : "", 0, nullptr, REG_OPTION_NON_VOLATILE,
                           MAXIMUM_ALLOWED, nullptr, phkResult, nullptr);
}

LONG RegCloseKey(HKEY hKey) {
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.mutex);
    OpenKey open;
    if (!registry.Lookup(hKey, open)) return ERROR_INVALID_HANDLE;
    registry.Remove(hKey);  // the predefined keys are never really opened or closed
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY hKey) {
    // ChangeKey writes changes back before it returns, so nothing is waiting here; the call only
    // reports whether the handle, file and key can still be used.
    return ReadKey(hKey, 0, [](const OpenKey&, Key&) -> LONG { return ERROR_SUCCESS; });
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return DeleteSubkey(hKey, lpSubKey, false);
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    // Without a subkey the open key is emptied but kept, which also needs KEY_SET_VALUE because
    // its own values go.
    if (lpSubKey && *lpSubKey) return DeleteSubkey(hKey, lpSubKey, true);
    return ChangeKey(
        hKey, KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
        [&](const OpenKey& open, Tree&, Key& key, bool& changed) -> LONG {
            // Emptying HKEY_CLASSES_ROOT is allowed, emptying a key above it is not.
            if (HoldsClassesRoot(open.root, open.path) && open.path.size() < ClassesRootPath().size())
                return ERROR_ACCESS_DENIED;
            // Must be worked out before Clear; a key that was already empty causes no write.
            changed = !key.subkeys().empty() || !key.values().empty();
            key.Clear();
            return ERROR_SUCCESS;
        });
}
