// Applying and reverting registrar scripts (semantics in registrar.h).

#include "platform/registrar.h"
#include "registry_status.h"

namespace {

using xt::detail::FromWin32;
using xt::detail::kDone;
using xt::detail::kNotFound;

LONG SetValue(HKEY key, const xt::RegistrarValue& value) {
    // A null name addresses the key's default value.
    const char* name = value.name.empty() ? nullptr : value.name.c_str();
    if (value.type == REG_DWORD)
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                              sizeof(DWORD));
    // The size counts the terminating zero: "abc" is stored as 4 bytes.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                          static_cast<DWORD>(value.text.size() + 1));
}

// A key that is already gone counts as success, so removal can be repeated.
LONG DeleteTreeIfPresent(HKEY parent, const std::string& name) {
    const LONG status = RegDeleteTreeA(parent, name.c_str());
    return status == kNotFound ? kDone : status;
}

// Works top down: the key, its default value, its named values, then its subkeys. The first
// failure skips the rest, yet the handle is still closed. What was written before it stays.
LONG Register(HKEY parent, const xt::RegistrarKey& key) {
    using Flag = xt::RegistrarKey::Flag;
    if (key.flag == Flag::Delete) return DeleteTreeIfPresent(parent, key.name);
    if (key.flag == Flag::ForceRemove) {
        // Clearing the old tree first leaves only what the script puts there.
        if (const LONG status = DeleteTreeIfPresent(parent, key.name); status != kDone) return status;
    }
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExA(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (status != kDone) return status;
    if (key.defaultValue) status = SetValue(handle, *key.defaultValue);
    for (const auto& value : key.values)
        if (status == kDone) status = SetValue(handle, value);
    for (const auto& sub : key.keys)
        if (status == kDone) status = Register(handle, sub);
    RegCloseKey(handle);
    return status;
}

// Removes the whole tree of an ordinary key, including entries the script never named. With
// NoRemove the key stays, and only its listed values and subkeys are handled.
LONG Unregister(HKEY parent, const xt::RegistrarKey& key) {
    using Flag = xt::RegistrarKey::Flag;
    // Registering such a key only deleted it, so there is nothing to take back.
    if (key.flag == Flag::Delete) return kDone;
    if (key.flag != Flag::NoRemove) return DeleteTreeIfPresent(parent, key.name);
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &handle);
    if (status == kNotFound) return kDone;
    if (status != kDone) return status;
    for (const auto& value : key.values) {
        const LONG deleted = RegDeleteValueA(handle, value.name.c_str());
        // A failed value does not stop the other values, but it does keep the subkeys from being
        // visited.
        if (deleted != kDone && deleted != kNotFound) status = deleted;
    }
    for (const auto& sub : key.keys)
        if (status == kDone) status = Unregister(handle, sub);
    RegCloseKey(handle);
    return status;
}

}  // namespace

// Stops at the first key that fails; keys handled before it are not rolled back.
HRESULT xt::ApplyRegistrarScript(const RegistrarScript& script, bool registering) {
    for (const auto& root : script.roots)
        for (const auto& key : root.keys) {
            const LONG status = registering ? Register(root.root, key) : Unregister(root.root, key);
            if (status != kDone) return FromWin32(status);
        }
    return S_OK;
}

HRESULT xt::UpdateRegistryFromScript(std::string_view text, const RegistrarReplacements& replacements,
                                     bool registering, std::string* error) {
    std::string why;
    // The whole script is parsed before the registry is touched, so a syntax error changes
    // nothing.
    const auto script = ParseRegistrarScript(text, replacements, &why);
    if (!script) {
        if (error) *error = why;
        return E_INVALIDARG;
    }
    return ApplyRegistrarScript(*script, registering);
}
