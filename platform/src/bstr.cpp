/*
 * Allocates, measures, copies, compares and frees length-prefixed strings. A block holds a 32-bit
 * byte count, the bytes and a zeroed tail, and the BSTR points just past the count. Allocation
 * always goes through AllocBytes; measuring and freeing step back to the count with Block, so they
 * accept only null or a pointer made this way.
 */
#include "platform/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/codepage.h"

namespace {
constexpr std::size_t kPrefix = sizeof(DWORD);

// Room for the count, the bytes and a whole NUL unit; null when the count would not fit 32 bits.
BSTR AllocBytes(const void* src, std::size_t bytes) {
    if (bytes > std::numeric_limits<DWORD>::max() - kPrefix - sizeof(OLECHAR)) return nullptr;
    // The spare byte serves odd counts: after 3 bytes, bytes 3 to 5 are zeroed, so the unit at
    // byte 4 is a whole NUL.
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR) + 1));
    if (!block) return nullptr;
    const DWORD count = static_cast<DWORD>(bytes);
    std::memcpy(block, &count, kPrefix);
    if (src) {
        std::memcpy(block + kPrefix, src, bytes);
    } else {
        std::memset(block + kPrefix, 0, bytes);
    }
    std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

unsigned char* Block(BSTR b) { return reinterpret_cast<unsigned char*>(b) - kPrefix; }

std::size_t Length(const OLECHAR* s) { return std::char_traits<OLECHAR>::length(s); }
}  // namespace

BSTR SysAllocString(const OLECHAR* text) { return text ? SysAllocStringLen(text, static_cast<UINT>(Length(text))) : nullptr; }

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocBytes(text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) { return AllocBytes(bytes, length); }

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
    return SysReAllocStringLen(bstr, text, text ? static_cast<UINT>(Length(text)) : 0);
}

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
    if (!bstr) return FALSE;
    // Allocate before freeing: `text` may point into the old text.
    BSTR fresh = SysAllocStringLen(text, length);
    // On failure the caller keeps the old string untouched.
    if (!fresh) return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstr) {
    if (bstr) std::free(Block(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    DWORD count;
    std::memcpy(&count, Block(bstr), kPrefix);
    return count;
}

// Rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

// Copies by stored byte count, so embedded NULs and an odd last byte survive.
BSTR xt::CopyBstr(BSTR text) { return text ? AllocBytes(text, SysStringByteLen(text)) : nullptr; }

// Null compares equal to an empty string, as both have length 0. Units are compared by value and
// the locale is ignored; after a common prefix the shorter string is less.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) {
    const UINT ln = SysStringLen(left), rn = SysStringLen(right);
    const bool fold = flags & NORM_IGNORECASE;
    for (UINT i = 0; i < ln && i < rn; ++i) {
        OLECHAR a = left[i], b = right[i];
        if (fold) a = xt::ToUpperChar(a), b = xt::ToUpperChar(b);
        if (a != b) return a < b ? VARCMP_LT : VARCMP_GT;
    }
    return ln == rn ? VARCMP_EQ : ln < rn ? VARCMP_LT : VARCMP_GT;
}
