/*
 * Holds keys and values in memory and finds them without regard to case. Lookups go through the
 * folded name, while the first spelling is kept for writing out. A key owns its subkeys through a
 * sorted map; its values sit in a vector in writing order, with an index from folded name to
 * position that must change together with it. There is no locking here, so callers must provide
 * it.
 */
#include "registry_tree.h"

#include <algorithm>

namespace xt::reg {
namespace {

unsigned char FoldByte(unsigned char c) {
    // Lower and upper case lie 0x20 apart here, so 0xE0 becomes 0xC0. Without the exception ÷
    // would fold to ×, and ÿ needs its own case below because 0xFF - 0x20 is ß.
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    // Windows-1252 letters: the Latin-1 range à..þ (but not ÷), and the four pairs it adds.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
        case 0x9A:
            return 0x8A;  // š Š
        case 0x9C:
            return 0x8C;  // œ Œ
        case 0x9E:
            return 0x8E;  // ž Ž
        case 0xFF:
            return 0x9F;  // ÿ Ÿ
        default:
            return c;
    }
}

}  // namespace

std::string FoldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
    return folded;
}

bool SameName(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since std::equal reads as many bytes from `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldByte(static_cast<unsigned char>(x)) == FoldByte(static_cast<unsigned char>(y));
           });
}

Key* Key::FindSubkey(std::string_view name) const {
    auto it = subkeys_.find(FoldName(name));
    return it == subkeys_.end() ? nullptr : it->second.get();
}

Key& Key::AddSubkey(std::string_view name) {
    auto& slot = subkeys_[FoldName(name)];
    // An existing key keeps its first spelling and contents; only a slot just made by the lookup
    // is null.
    if (!slot) slot = std::make_unique<Key>(std::string(name));
    return *slot;
}

bool Key::RemoveSubkey(std::string_view name) {
    return subkeys_.erase(FoldName(name)) != 0;
}

void Key::Clear() {
    subkeys_.clear();
    values_.clear();
    valueIndex_.clear();
}

const Value* Key::FindValue(std::string_view name) const {
    auto it = valueIndex_.find(FoldName(name));
    return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

bool Key::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
    // The position is taken before the push: with two values stored, a new one gets 2 and lands
    // there. For a known name the argument is ignored.
    auto [it, added] = valueIndex_.try_emplace(FoldName(name), values_.size());
    if (added) {
        values_.push_back(Value{std::string(name), type, std::move(data)});
        return true;
    }
    Value& value = values_[it->second];
    if (value.type == type && value.data == data) return false;
    value.type = type;
    value.data = std::move(data);
    return true;
}

bool Key::RemoveValue(std::string_view name) {
    auto it = valueIndex_.find(FoldName(name));
    if (it == valueIndex_.end()) return false;
    // Copied because erasing the entry invalidates `it`.
    const std::size_t place = it->second;
    valueIndex_.erase(it);
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(place));
    // Later values moved down one place: after removing the value at 1, the one at 2 is now at 1.
    for (auto& [folded, index] : valueIndex_)
        if (index > place) --index;
    return true;
}

Tree::Tree() {
    // Done for every new tree, so HKEY_CLASSES_ROOT can be found even when the file is empty.
    Key* key = &machine_;
    for (const std::string& part : ClassesRootPath()) key = &key->AddSubkey(part);
}

Key* Tree::Find(Root r, const Path& path) {
    Key* key = &root(r);
    for (const std::string& part : path) {
        key = key->FindSubkey(part);
        if (!key) return nullptr;
    }
    return key;
}

bool HoldsClassesRoot(Root r, const Path& path) {
    const Path& classes = ClassesRootPath();
    // True when `path` is a leading part of Software\Classes: the root itself, Software, or both
    // names. A longer path fails the size test, which also keeps std::equal inside `classes`.
    return r == Root::Machine && path.size() <= classes.size() &&
           std::equal(path.begin(), path.end(), classes.begin(),
                      [](const std::string& a, const std::string& b) { return SameName(a, b); });
}

}  // namespace xt::reg
