// The user type name of a class: the default value of its class id key.
#include "platform/ole_user_type.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/cotaskmem.h"
#include "platform/guid_text.h"
#include "platform/registry_read.h"

// *userType is null on every failure once the pointer itself was accepted. On success the caller
// owns the string and frees it with CoTaskMemFree.
HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* userType) {
    if (!userType) return E_POINTER;
    *userType = nullptr;
    if (form != USERCLASSTYPE_FULL) return E_INVALIDARG;
    const std::string path = "CLSID\\{" + xt::FormatGuid(clsid) + "}";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
    const std::optional<std::string> name = xt::ReadRegistryText(key, nullptr, nullptr);
    // Closed before the result is looked at, so no return below leaks the key.
    RegCloseKey(key);
    // A key without a usable name is told apart from a class with no key.
    if (!name || name->empty()) return REGDB_E_READREGDB;
    const std::u16string text = xt::AnsiToUtf16(*name);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    // The extra unit copies the terminator from c_str().
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    *userType = out;
    return S_OK;
}
