// The registry's keys and values in memory, as read from and written to the registry file.
// Names compare through FoldName and keep the case they were first written in.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/types.h"

namespace xt::reg {

// Upper-cases ASCII and Windows-1252 letters, so names that differ only in case fold alike.
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

struct Value {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

class Key {
public:
    explicit Key(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }

    Key* FindSubkey(std::string_view name) const;
    // The subkey of that name, made (with this spelling) when missing.
    Key& AddSubkey(std::string_view name);
    bool RemoveSubkey(std::string_view name);
    void Clear();

    // Subkeys in folded-name order.
    const std::map<std::string, std::unique_ptr<Key>>& subkeys() const { return subkeys_; }

    const Value* FindValue(std::string_view name) const;
    // Replaces the data of a value (keeping its first-written name) or appends a new value;
    // false when the value already held exactly this.
    bool SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::string_view name);
    // Values in the order they were first written.
    const std::vector<Value>& values() const { return values_; }

private:
    std::string name_;
    std::map<std::string, std::unique_ptr<Key>> subkeys_;
    std::vector<Value> values_;
    // Folded value name to its place in values_, so that keys with many values stay quick.
    std::unordered_map<std::string, std::size_t> valueIndex_;
};

enum class Root { Machine, User };
using Path = std::vector<std::string>;

// The two hives. HKEY_CLASSES_ROOT is the machine's Software\Classes, which always exists.
class Tree {
public:
    Tree();
    Key& root(Root r) { return r == Root::Machine ? machine_ : user_; }
    const Key& root(Root r) const { return r == Root::Machine ? machine_ : user_; }
    Key* Find(Root r, const Path& path);

private:
    Key machine_{"HKEY_LOCAL_MACHINE"};
    Key user_{"HKEY_CURRENT_USER"};
};

inline const Path& ClassesRootPath() {
    static const Path path{"Software", "Classes"};
    return path;
}

// True for a key on the way to the classes root (or that root itself), which may not be deleted.
bool HoldsClassesRoot(Root r, const Path& path);

}  // namespace xt::reg
