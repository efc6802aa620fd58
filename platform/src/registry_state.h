// The process's registry: the file and its cached tree, and the table of open keys, all
// guarded by one mutex. The registry calls reach a key through ReadKey or ChangeKey.
#pragma once

#include <mutex>
#include <unordered_map>

#include "platform/registry.h"
#include "registry_file.h"
#include "registry_tree.h"

namespace xt::reg {

// What an HKEY stands for: a key named by its path, and what the handle may do with it.
struct OpenKey {
    Root root = Root::Machine;
    Path path;
    REGSAM access = 0;
};

class Registry {
public:
    static Registry& Instance();

    std::mutex mutex;
    RegistryFile file;  // guarded by mutex

    // The predefined keys and the open handles (mutex held).
    bool Lookup(HKEY key, OpenKey& found) const;
    // Lookup that also checks the handle grants `needed`: ERROR_SUCCESS, ERROR_INVALID_HANDLE
    // or ERROR_ACCESS_DENIED.
    LONG Check(HKEY key, REGSAM needed, OpenKey& found) const;
    HKEY Add(OpenKey key);
    bool Remove(HKEY key);

private:
    Registry() = default;
    // Handle values count up from 1 and are never reused, so a stale HKEY finds nothing.
    std::unordered_map<ULONG_PTR, OpenKey> handles_;
    ULONG_PTR next_ = 1;
};

// Splits a subkey argument ("A\B\C", a trailing "\" allowed, null or "" for none) into names:
// ERROR_SUCCESS, ERROR_BAD_PATHNAME (a leading or doubled "\") or ERROR_INVALID_PARAMETER (a
// name longer than Windows allows).
LONG SplitSubKey(LPCSTR subKey, Path& names);
Path Joined(const Path& base, const Path& more);
// The rights a handle gets: MAXIMUM_ALLOWED is all of them; WOW64 view flags mean nothing here.
REGSAM GrantedAccess(REGSAM desired);

// Runs body(registry, open key) with the registry mutex held once the handle is found and
// grants the `needed` rights.
template <class Body>
LONG WithHandle(HKEY handle, REGSAM needed, Body&& body) {
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.mutex);
    OpenKey open;
    if (const LONG status = registry.Check(handle, needed, open); status != ERROR_SUCCESS) return status;
    return body(registry, open);
}

// Runs read(open key, key) on the key an HKEY names, with the tree up to date.
template <class Read>
LONG ReadKey(HKEY handle, REGSAM needed, Read&& read) {
    return WithHandle(handle, needed, [&](Registry& registry, const OpenKey& open) -> LONG {
        if (const LONG status = registry.file.Refresh(); status != ERROR_SUCCESS) return status;
        Key* key = registry.file.tree().Find(open.root, open.path);
        return key ? read(open, *key) : ERROR_KEY_DELETED;
    });
}

// The same for a change: change(open key, tree, key, changed) runs holding the file lock, and
// the file is written back when it sets `changed`.
template <class Change>
LONG ChangeKey(HKEY handle, REGSAM needed, Change&& change) {
    return WithHandle(handle, needed, [&](Registry& registry, const OpenKey& open) -> LONG {
        return registry.file.Update([&](Tree& tree, bool& changed) -> LONG {
            Key* key = tree.Find(open.root, open.path);
            return key ? change(open, tree, *key, changed) : ERROR_KEY_DELETED;
        });
    });
}

}  // namespace xt::reg
