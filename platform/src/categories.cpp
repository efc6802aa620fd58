// The component categories manager over the registry (layout in categories.h).

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/categories.h"
#include "platform/codepage.h"
#include "platform/com_object.h"
#include "platform/cotaskmem.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/registry_read.h"
#include "registry_status.h"

namespace {

using xt::detail::FromWin32;
using xt::detail::kDone;
using xt::detail::kNotFound;

// The key that stands for one category. Its values are the descriptions, one per locale, each
// named as LocaleName writes it.
std::string CategoryKey(REFCATID catid) {
    return "Component Categories\\" + xt::FormatBracedGuid(catid);
}
// The key below a class that holds one of its two lists. Each category in the list is a subkey
// named by its braced GUID.
std::string ClassListKey(REFCLSID clsid, const char* list) {
    return "CLSID\\" + xt::FormatBracedGuid(clsid) + "\\" + list;
}

// A key that cannot be opened for reading counts as missing, whatever the reason.
bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != kDone) return false;
    RegCloseKey(key);
    return true;
}

// A failed query answers false, so RemoveFromList keeps a key it could not look into.
bool KeyIsEmpty(HKEY key) {
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != kDone)
        return false;
    return subkeys == 0 && values == 0;
}

// Each category becomes a subkey without values. RegCreateKeyExA opens a key that is already
// there, so adding a category twice changes nothing. The first failure ends the loop and leaves
// the categories added before it in the list. With a count of zero the array may be null and no
// key is created.
HRESULT AddToList(REFCLSID clsid, const char* list, ULONG count, const CATID catids[]) {
    if (count && !catids) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        const std::string path = ClassListKey(clsid, list) + "\\" + xt::FormatBracedGuid(catids[i]);
        HKEY key = nullptr;
        const LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status != kDone) return FromWin32(status);
        RegCloseKey(key);
    }
    return S_OK;
}

// Removes the categories from the class's list, and the list's key once nothing is left in it.
HRESULT RemoveFromList(REFCLSID clsid, const char* list, ULONG count, const CATID catids[]) {
    if (count && !catids) return E_INVALIDARG;
    const std::string listPath = ClassListKey(clsid, list);
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, listPath.c_str(), 0, KEY_ALL_ACCESS, &key);
    // A class without the list has nothing to remove, so this is success.
    if (status == kNotFound) return S_OK;
    if (status != kDone) return FromWin32(status);
    for (ULONG i = 0; i < count && status == kDone; ++i) {
        status = RegDeleteTreeA(key, xt::FormatBracedGuid(catids[i]).c_str());
        // A category that is not in the list counts as removed. Resetting the status also lets the
        // loop go on to the next one.
        if (status == kNotFound) status = kDone;
    }
    // The test needs the open handle, while the deletion below goes by path once the handle is
    // closed. After a failure the list's key stays and the failure's own status is returned.
    const bool empty = status == kDone && KeyIsEmpty(key);
    RegCloseKey(key);
    if (empty) status = RegDeleteKeyA(HKEY_CLASSES_ROOT, listPath.c_str());
    return FromWin32(status);
}

// Upper-case hexadecimal without prefix or leading zeros: 0x0409 becomes "409". A 32-bit LCID
// needs at most eight digits, so the buffer always suffices.
std::string LocaleName(LCID lcid) {
    char name[16];
    std::snprintf(name, sizeof name, "%X", static_cast<unsigned>(lcid));
    return name;
}

std::optional<std::string> ReadText(HKEY key, const char* name) {
    return xt::ReadRegistryText(key, nullptr, name);
}

// Keeps no state of its own: each call that does work goes straight to the registry, so separate
// instances see each other's changes.
class ComponentCategoriesManager : public xt::ComClass<ICatRegister, ICatInformation> {
public:
    // Writes one description per entry. Entries with the same category but different locales add
    // values side by side in one key, and a repeated locale overwrites the earlier text. The
    // entries are not written as a unit: a failure leaves those before it registered.
    HRESULT RegisterCategories(ULONG count, CATEGORYINFO infos[]) override {
        if (count && !infos) return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            HKEY key = nullptr;
            LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, CategoryKey(infos[i].catid).c_str(), 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            if (status != kDone) return FromWin32(status);
            // The description must end in a zero unit, since its length is found by searching for
            // one. The text is stored in code page 1252, so a character outside it is kept as a
            // question mark.
            const auto& d = infos[i].szDescription;
            const std::string text =
                xt::Utf16ToAnsi(std::u16string_view(d, std::char_traits<char16_t>::length(d)));
            status = RegSetValueExA(key, LocaleName(infos[i].lcid).c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>(text.size() + 1));
            // Closing before the status is looked at keeps the handle from leaking when the write
            // failed.
            RegCloseKey(key);
            if (status != kDone) return FromWin32(status);
        }
        return S_OK;
    }
    HRESULT UnRegisterCategories(ULONG count, CATID catids[]) override {
        if (count && !catids) return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) {
            // Takes the key with all its descriptions. A category that was never registered counts
            // as removed. The lists of classes that name the category are left as they are.
            const LONG status = RegDeleteTreeA(HKEY_CLASSES_ROOT, CategoryKey(catids[i]).c_str());
            if (status != kDone && status != kNotFound) return FromWin32(status);
        }
        return S_OK;
    }
    HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID catids[]) override {
        return AddToList(clsid, "Implemented Categories", count, catids);
    }
    HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID catids[]) override {
        return RemoveFromList(clsid, "Implemented Categories", count, catids);
    }
    HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID catids[]) override {
        return AddToList(clsid, "Required Categories", count, catids);
    }
    HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID catids[]) override {
        return RemoveFromList(clsid, "Required Categories", count, catids);
    }

    HRESULT EnumCategories(LCID, IEnumCATEGORYINFO** result) override { return NotOffered(result); }
    // Looks for the description in the wanted locale and falls back to the first value the key
    // lists. The two error codes tell a category whose key cannot be opened from one that has no
    // readable description. On success the caller owns the text and frees it with CoTaskMemFree.
    HRESULT GetCategoryDesc(REFCATID catid, LCID lcid, LPOLESTR* description) override {
        if (!description) return E_POINTER;
        *description = nullptr;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, CategoryKey(catid).c_str(), 0, KEY_READ, &key) != kDone)
            return CAT_E_CATIDNOEXIST;
        std::optional<std::string> text = ReadText(key, LocaleName(lcid).c_str());
        if (!text) {
            // Any locale's description beats none.
            char name[64];
            // The call takes the buffer's size including the terminator and gives back the length
            // without it. A name that does not fit makes the call fail, and the text stays
            // missing.
            DWORD length = sizeof name;
            if (RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == kDone)
                text = ReadText(key, name);
        }
        RegCloseKey(key);
        if (!text) return CAT_E_NODESCRIPTION;
        const std::u16string wide = xt::AnsiToUtf16(*text);
        auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
        if (!out) return E_OUTOFMEMORY;
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
        *description = out;
        return S_OK;
    }
    HRESULT EnumClassesOfCategories(ULONG, const CATID[], ULONG, const CATID[],
                                    IEnumCLSID** result) override {
        return NotOffered(result);
    }
    HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implCount, const CATID impl[], ULONG reqCount,
                                const CATID req[]) override {
        if ((implCount && !impl) || (reqCount && !req)) return E_INVALIDARG;
        for (ULONG i = 0; i < implCount; ++i)
            if (!KeyExists(ClassListKey(clsid, "Implemented Categories") + "\\" +
                           xt::FormatBracedGuid(impl[i])))
                return S_FALSE;
        // Every category the class requires must be one the caller offers.
        HKEY key = nullptr;
        // A class without this list requires nothing of its caller, so the test is passed here.
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ClassListKey(clsid, "Required Categories").c_str(), 0, KEY_READ,
                          &key) != kDone)
            return S_OK;
        HRESULT result = S_OK;
        char name[64];
        for (DWORD index = 0;; ++index) {
            // Reset on each turn, because the call overwrites it with the length of the name it
            // found.
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != kDone) break;
            const auto required = xt::ParseBracedGuid(name);
            bool offered = false;
            // A subkey whose name does not parse as a GUID skips this loop and stays unoffered, so
            // the answer becomes S_FALSE. The same happens for each requirement when the caller
            // offers no categories.
            for (ULONG i = 0; required && i < reqCount; ++i) offered = offered || req[i] == *required;
            if (!offered) {
                result = S_FALSE;
                break;
            }
        }
        RegCloseKey(key);
        return result;
    }
    HRESULT EnumImplCategoriesOfClass(REFCLSID, IEnumCATID** result) override { return NotOffered(result); }
    HRESULT EnumReqCategoriesOfClass(REFCLSID, IEnumCATID** result) override { return NotOffered(result); }

private:
    // Clears the out pointer as well as refusing, so a caller that overlooks the code holds null
    // and not a stray pointer.
    template <class T>
    static HRESULT NotOffered(T** result) {
        if (result) *result = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace

HRESULT xt::CreateComponentCategoriesManager(IUnknown* outer, REFIID riid, void** object) {
    return xt::ComObject<ComponentCategoriesManager>::CreateInstance(outer, riid, object);
}
