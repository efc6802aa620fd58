// GUID as COM lays it out (16 bytes: Data1..Data3 in host order, Data4 as bytes), with
// compile-time construction from its 36-character text. Creating, parsing and formatting at run
// time live in guid_text.h.
#pragma once

#include <compare>
#include <cstring>
#include <functional>

#include "platform/types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Byte order only: lets a GUID key a std::map.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr const GUID& IID_NULL = GUID_NULL;
inline constexpr const GUID& CLSID_NULL = GUID_NULL;

namespace xt::detail {
consteval unsigned HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    throw "not a hex digit";  // a compile error in a consteval context
}
consteval std::uint64_t HexField(const char* s, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 4) | HexDigit(s[i]);
    return v;
}
}  // namespace xt::detail

// MakeGuid("036D1481-387B-11D4-86E1-00E0987270B9"), checked when compiled.
template <std::size_t N>
consteval GUID MakeGuid(const char (&s)[N]) {
    static_assert(N == 37, "a GUID text is 36 characters without braces");
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "misplaced '-' in GUID text";
    GUID g{};
    g.Data1 = static_cast<DWORD>(xt::detail::HexField(s, 8));
    g.Data2 = static_cast<WORD>(xt::detail::HexField(s + 9, 4));
    g.Data3 = static_cast<WORD>(xt::detail::HexField(s + 14, 4));
    g.Data4[0] = static_cast<BYTE>(xt::detail::HexField(s + 19, 2));
    g.Data4[1] = static_cast<BYTE>(xt::detail::HexField(s + 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(xt::detail::HexField(s + 24 + 2 * i, 2));
    return g;
}

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept {
        std::uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<std::uint64_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
