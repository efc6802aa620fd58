// The translation folder of the deliverable, in a file of its own: only code that asks for the
// folder needs the deliverable's key, so a deliverable without translation can link the
// enumeration helpers without defining one.
#include <string>

#include "platform/ccombstr.h"
#include "platform/registry.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_tracelog.h"

namespace {
// Largest translation folder text, with its terminating NUL.
constexpr DWORD kMaxPathBytes = 260;
}  // namespace

HRESULT GetMainTranslationPath(BSTR* pbsPath) {
    XT_TRACE_FUNCTION("GetMainTranslationPath()");
    if (!pbsPath) return E_POINTER;
    std::string folder;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, g_szMainTranslationKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char buffer[kMaxPathBytes] = {};
        DWORD type = 0, size = sizeof(buffer);
        const LONG status =
            RegQueryValueExA(key, "TranslationPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        // Taken only when it is text that ends in its NUL (the value is not expanded).
        if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) &&
            (size == 0 || buffer[size - 1] == '\0'))
            folder.assign(buffer, size == 0 ? 0 : size - 1);
        RegCloseKey(key);
    }
    folder = folder.c_str();  // up to the first NUL
    if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
    CComBSTR text(folder.c_str());
    *pbsPath = text.Detach();
    return S_OK;
}
