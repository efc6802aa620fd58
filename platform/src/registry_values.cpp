// Values, enumerations and key information.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "registry_state.h"

using namespace xt::reg;

namespace {

// A null name means the key's default value, which is looked up under the empty name.
std::string_view NameOrDefault(LPCSTR name) {
    return name ? std::string_view(name) : std::string_view();
}

// The size contract of value data: *size holds the buffer's size and receives the data's; a
// null buffer asks for the size only, a small one gets ERROR_MORE_DATA and stays untouched.
LONG CopyData(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
    // Success without a size is right only because both callers refuse a data buffer that comes
    // without one, so nothing was asked for here.
    if (!size) return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(data.size());
    const bool fits = *size >= needed;
    // An empty vector may hand out a null data pointer, which memcpy must not get even for zero
    // bytes, hence the test of needed.
    if (buffer && fits && needed) std::memcpy(buffer, data.data(), needed);
    *size = needed;
    // The size is written even on failure, so the caller can retry with it. With 10 bytes of data
    // and *size at 4, a real buffer stays untouched, *size becomes 10 and the result is
    // ERROR_MORE_DATA; a null buffer gets the same 10 with ERROR_SUCCESS.
    return buffer && !fits ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

// Names go into character buffers: *count holds the buffer's size with room for the NUL and
// receives the name's length without it.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD count) {
    if (!buffer || !count) return ERROR_INVALID_PARAMETER;
    // The NUL needs room too, so a name of 5 characters needs *count of at least 6. Unlike
    // CopyData, a failure here leaves *count as it was and does not tell the size needed.
    if (name.size() >= *count) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *count = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Keys have no class: an empty one.
void CopyNoClass(LPSTR buffer, LPDWORD count) {
    // The buffer's size must be read before the next line overwrites it with the class length of
    // zero.
    if (buffer && count && *count > 0) buffer[0] = '\0';
    if (count) *count = 0;
}

void Put(LPDWORD out, std::size_t value) {
    if (out) *out = static_cast<DWORD>(value);
}

}  // namespace

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](const OpenKey&, Key& key) -> LONG {
        const Value* value = key.FindValue(NameOrDefault(lpValueName));
        if (!value) return ERROR_FILE_NOT_FOUND;
        // The type is delivered before the data is tried, so a caller whose buffer is too small
        // still learns it.
        Put(lpType, value->type);
        return CopyData(value->data, lpData, lpcbData);
    });
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    const std::string_view name = NameOrDefault(lpValueName);
    // Null data is accepted with a count of zero and stores an empty value.
    if (name.size() > xt::kMaxValueNameLength || (!lpData && cbData)) return ERROR_INVALID_PARAMETER;
    // The bytes are copied before the key is touched; the callback then moves the copy into the
    // value, so it can deliver the data once only.
    std::vector<BYTE> data(lpData, lpData + (lpData ? cbData : 0));
    return ChangeKey(hKey, KEY_SET_VALUE, [&](const OpenKey&, Tree&, Key& key, bool& changed) -> LONG {
        // Success is returned whether or not SetValue reports a change; the flag tells ChangeKey
        // which it was.
        changed = key.SetValue(name, dwType, std::move(data));
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return ChangeKey(hKey, KEY_SET_VALUE, [&](const OpenKey&, Tree&, Key& key, bool& changed) -> LONG {
        changed = key.RemoveValue(NameOrDefault(lpValueName));
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    return ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](const OpenKey&, Key& key) -> LONG {
        // The index is a position in the current set of subkeys, so adding or removing one during
        // an enumeration can shift the rest. With 3 subkeys, 0 to 2 are valid.
        if (dwIndex >= key.subkeys().size()) return ERROR_NO_MORE_ITEMS;
        // The name comes from the subkey object, not from the container's folded key.
        const LONG status =
            CopyName(std::next(key.subkeys().begin(), dwIndex)->second->name(), lpName, lpcchName);
        if (status == ERROR_SUCCESS) CopyNoClass(lpClass, lpcchClass);
        return status;
    });
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](const OpenKey&, Key& key) -> LONG {
        if (dwIndex >= key.values().size()) return ERROR_NO_MORE_ITEMS;
        const Value& value = key.values()[dwIndex];
        // The name goes first: if it does not fit, type and data stay untouched. If only the data
        // does not fit, name and type have been delivered already.
        if (const LONG status = CopyName(value.name, lpValueName, lpcchValueName); status != ERROR_SUCCESS)
            return status;
        Put(lpType, value.type);
        return CopyData(value.data, lpData, lpcbData);
    });
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      FILETIME* lpftLastWriteTime) {
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](const OpenKey&, Key& key) -> LONG {
        std::size_t longestSubkey = 0, longestName = 0, largestData = 0;
        // This measures the folded key, while RegEnumKeyExA copies name(), so the result fits that
        // call only as long as folding keeps the length.
        for (const auto& [folded, sub] : key.subkeys())
            longestSubkey = std::max(longestSubkey, folded.size());
        for (const Value& v : key.values()) {
            longestName = std::max(longestName, v.name.size());
            largestData = std::max(largestData, v.data.size());
        }
        CopyNoClass(lpClass, lpcchClass);
        Put(lpcSubKeys, key.subkeys().size());
        // Name lengths leave out the NUL: for a longest name of 5, the caller must pass CopyName a
        // buffer of 6.
        Put(lpcbMaxSubKeyLen, longestSubkey);
        Put(lpcbMaxClassLen, 0);
        Put(lpcValues, key.values().size());
        Put(lpcbMaxValueNameLen, longestName);
        Put(lpcbMaxValueLen, largestData);
        Put(lpcbSecurityDescriptor, 0);
        return ERROR_SUCCESS;
    });
}
