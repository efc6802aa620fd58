/*
 * Makes random GUIDs and converts GUIDs to and from text, behind both a small C++ interface and
 * the Windows-style UUID and COM calls. Parsing is one template for narrow and UTF-16 text, with
 * the braced form stripped and passed to the bare one. Formatting is done once in narrow
 * characters and widened where needed. New GUIDs come from a generator kept per thread, which must
 * be seeded before use and again after a fork. Returned strings belong to the caller, and the
 * allocator differs between the RPC and COM functions.
 */
#include "platform/guid_text.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/cotaskmem.h"

namespace {
constexpr std::size_t kGuidChars = 36;
// Positions in the bare text, counted from 0, for groups of 8, 4, 4, 4 and 12 digits.
constexpr std::size_t kDashes[] = {8, 13, 18, 23};

// Takes a char32_t so that a UTF-16 unit is compared by its full value and not cut down to
// something that looks like a digit.
int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <class Char>
std::optional<GUID> ParseBare(std::basic_string_view<Char> s) {
    // The exact length is settled first, so the reads of s[i] and s[i + 1] below stay inside the
    // text.
    if (s.size() != kGuidChars) return std::nullopt;
    BYTE bytes[16];
    int n = 0;
    for (std::size_t i = 0; i < kGuidChars;) {
        if (i == kDashes[0] || i == kDashes[1] || i == kDashes[2] || i == kDashes[3]) {
            if (s[i] != Char('-')) return std::nullopt;
            ++i;
            continue;
        }
        // Each group has an even number of digits, so a pair never straddles a dash: positions 6
        // and 7 are read together, then 8 is the dash. The 32 digits fill exactly 16 bytes.
        const int hi = HexValue(static_cast<char32_t>(s[i])), lo = HexValue(static_cast<char32_t>(s[i + 1]));
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[n++] = static_cast<BYTE>(hi << 4 | lo);
        i += 2;
    }
    // The text is the fields as numbers: Data1..Data3 read big-endian from the text.
    GUID g{};
    // Shifting makes the result independent of the machine's byte order: the digits 01234567
    // become the number 0x01234567. Data4 is a byte array and is copied as it stands.
    g.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
              static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    return g;
}

template <class Char>
std::optional<GUID> ParseBraced(std::basic_string_view<Char> s) {
    if (s.size() != kGuidChars + 2 || s.front() != Char('{') || s.back() != Char('}')) return std::nullopt;
    return ParseBare(s.substr(1, kGuidChars));
}

std::string Format(const GUID& g, bool braces, bool upper) {
    // Room for 36 characters, two braces and the terminator.
    char buf[kGuidChars + 3];
    const char* f = upper ? "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                          : "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
    // Printed one place in, which leaves buf[0] free for an opening brace. The terminator lands at
    // buf[37], where a closing brace may replace it, because both returned strings are built from
    // an explicit length.
    std::snprintf(buf + 1, sizeof buf - 1, f, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    if (!braces) return std::string(buf + 1, kGuidChars);
    buf[0] = '{';
    buf[kGuidChars + 1] = '}';
    return std::string(buf, kGuidChars + 2);
}

// Copying character by character is enough since the formatted text is plain ASCII.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Null becomes an empty view, which then fails the parser's length check instead of being read.
std::u16string_view View(LPCOLESTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// Copies the terminator too. The caller owns the result and releases it with CoTaskMemFree; null
// means the allocation failed.
LPOLESTR CoTaskCopy(const std::u16string& s) {
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
    if (out) std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
    return out;
}
}  // namespace

namespace {
void SystemRandom(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    // getrandom may deliver less than asked or be interrupted by a signal, so the loop continues
    // from what it has. Other failures throw, so a generator is never seeded from a partly filled
    // buffer.
    while (got < size) {
        const ssize_t n = getrandom(p + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("no system random source");
        got += static_cast<std::size_t>(n);
    }
}

// A child process starts with its parent's generators: each thread seeds anew after a fork,
// so parent and child never hand out the same GUIDs.
std::atomic<unsigned> gForkGeneration{0};

// Each thread's own generator (xoshiro256**), seeded from the system's random source on the
// thread's first GUID: one system call per thread instead of one per GUID, and no lock
// between threads.
struct GuidGenerator {
    std::uint64_t s[4] = {};
    unsigned generation = 0;
    bool seeded = false;
    std::size_t seedings = 0;

    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    // One xoshiro256** step. The result is taken from the state before it is mixed, and the order
    // of the updates is part of the algorithm, so they cannot be rearranged.
    std::uint64_t Next() {
        const std::uint64_t result = Rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 45);
        return result;
    }
    void SeedIfDue() {
        static std::once_flag atFork;
        // Registered once for the process, and only as the child's handler. The parent's
        // generation stays as it is, so its threads keep their seeds.
        std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, [] { ++gForkGeneration; }); });
        // Read before seeding and stored afterwards. If a fork falls in between, the child keeps
        // the older number and seeds again on its next GUID.
        const unsigned generation = gForkGeneration.load();
        if (seeded && generation == this->generation) return;
        do SystemRandom(s, sizeof s);
        while ((s[0] | s[1] | s[2] | s[3]) == 0);  // the one state the generator cannot leave
        this->generation = generation;
        seeded = true;
        ++seedings;
    }
};
// As each thread has its own copy, Next and SeedIfDue work without a lock.
thread_local GuidGenerator tGuids;
}  // namespace

namespace xt {
std::size_t ThisThreadsGuidSeedings() { return tGuids.seedings; }

GUID NewGuid() {
    // Must precede Next: an unseeded state is all zero and would produce only zeros.
    tGuids.SeedIfDue();
    const std::uint64_t random[2] = {tGuids.Next(), tGuids.Next()};
    GUID g;
    static_assert(sizeof g == sizeof random);
    std::memcpy(&g, random, sizeof g);
    // Four bits are fixed here and two in the next line, leaving 122 random ones. For example,
    // 0xABCD becomes 0x4BCD, and a Data4[0] of 0xFF becomes 0xBF.
    g.Data3 = static_cast<WORD>((g.Data3 & 0x0FFF) | 0x4000);           // version 4
    g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);          // RFC 4122 variant
    return g;
}

std::optional<GUID> ParseGuid(std::string_view text) { return ParseBare(text); }
std::optional<GUID> ParseBracedGuid(std::string_view text) { return ParseBraced(text); }
std::optional<GUID> ParseGuid(std::u16string_view text) { return ParseBare(text); }
std::optional<GUID> ParseBracedGuid(std::u16string_view text) { return ParseBraced(text); }
std::string FormatGuid(const GUID& g) { return Format(g, false, true); }
std::string FormatBracedGuid(const GUID& g) { return Format(g, true, true); }
std::u16string FormatGuidW(const GUID& g) { return Widen(FormatGuid(g)); }
std::u16string FormatBracedGuidW(const GUID& g) { return Widen(FormatBracedGuid(g)); }
}  // namespace xt

RPC_STATUS UuidCreate(UUID* uuid) {
    if (!uuid) return RPC_S_INVALID_STRING_UUID;
    *uuid = xt::NewGuid();
    return RPC_S_OK;
}

RPC_STATUS UuidCreateNil(UUID* uuid) {
    *uuid = GUID_NULL;
    return RPC_S_OK;
}

RPC_STATUS UuidFromStringA(RPC_CSTR text, UUID* uuid) {
    if (!uuid) return RPC_S_INVALID_STRING_UUID;
    // A missing string means the nil GUID and succeeds, while an empty or malformed one is an
    // error and leaves the output untouched.
    if (!text) {
        *uuid = GUID_NULL;
        return RPC_S_OK;
    }
    const auto g = xt::ParseGuid(std::string_view(reinterpret_cast<const char*>(text)));
    if (!g) return RPC_S_INVALID_STRING_UUID;
    *uuid = *g;
    return RPC_S_OK;
}

RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text) {
    if (!uuid || !text) return RPC_S_INVALID_STRING_UUID;
    // Lower case without braces, unlike xt::FormatGuid, which writes upper case. The copy comes
    // from malloc because RpcStringFreeA releases it with free.
    const std::string s = Format(*uuid, false, false);
    auto* out = static_cast<unsigned char*>(std::malloc(s.size() + 1));
    if (!out) return static_cast<RPC_STATUS>(ERROR_OUTOFMEMORY);
    std::memcpy(out, s.c_str(), s.size() + 1);
    *text = out;
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR* text) {
    if (text) {
        // The pointer is cleared afterwards, so freeing the same variable twice does no harm.
        std::free(*text);
        *text = nullptr;
    }
    return RPC_S_OK;
}

int UuidCompare(const UUID* a, const UUID* b, RPC_STATUS* status) {
    if (status) *status = RPC_S_OK;
    // A null argument stands for the nil GUID, so two nulls compare equal.
    const UUID& x = a ? *a : GUID_NULL;
    const UUID& y = b ? *b : GUID_NULL;
    // The fields are compared as unsigned numbers, in order, and the first difference decides.
    // Comparing the whole structure with memcmp would order Data1 to Data3 by their bytes in
    // memory, which differs on little-endian machines.
    if (x.Data1 != y.Data1) return x.Data1 < y.Data1 ? -1 : 1;
    if (x.Data2 != y.Data2) return x.Data2 < y.Data2 ? -1 : 1;
    if (x.Data3 != y.Data3) return x.Data3 < y.Data3 ? -1 : 1;
    const int c = std::memcmp(x.Data4, y.Data4, 8);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int UuidIsNil(const UUID* uuid, RPC_STATUS* status) { return UuidCompare(uuid, nullptr, status) == 0; }

int StringFromGUID2(REFGUID g, LPOLESTR out, int cch) {
    const std::u16string s = xt::FormatBracedGuidW(g);
    // cch counts characters, terminator included, so 39 are needed. A smaller buffer gets 0 and
    // nothing is written; success returns 39.
    if (!out || cch < static_cast<int>(s.size() + 1)) return 0;
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
    return static_cast<int>(s.size() + 1);
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
    if (!out) return E_INVALIDARG;
    *out = CoTaskCopy(xt::FormatBracedGuidW(clsid));
    // On E_OUTOFMEMORY the output has been set to null, so the caller has nothing to free.
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* out) { return StringFromCLSID(iid, out); }

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    const auto g = xt::ParseBracedGuid(View(text));
    // Null text also ends here, as do missing braces. The output is written only on success.
    if (!g) return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!iid) return E_INVALIDARG;
    const auto g = xt::ParseBracedGuid(View(text));
    // Bad text is E_INVALIDARG for an interface id, where CLSIDFromString returns
    // CO_E_CLASSSTRING, so the two are not interchangeable for callers that check the code.
    if (!g) return E_INVALIDARG;
    *iid = *g;
    return S_OK;
}
