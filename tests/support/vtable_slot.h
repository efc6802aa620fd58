// The vtable slot a virtual member function occupies, read from its member-function pointer as
// the Itanium C++ ABI lays it out (g++ on Linux): a virtual member's pointer holds one plus the
// slot's byte offset in the vtable of the class it is taken from. Callers reach interfaces by
// position, so tests pin positions with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace xt::test {
template <class Pmf>
std::optional<std::size_t> VtableSlot(Pmf pmf) {
    static_assert(sizeof(Pmf) == 2 * sizeof(std::uintptr_t), "member-function pointer layout");
    std::uintptr_t word[2];
    std::memcpy(word, &pmf, sizeof(word));
    if ((word[0] & 1) == 0) return std::nullopt;  // not a virtual member
    return (word[0] - 1) / sizeof(void*);
}
}  // namespace xt::test
