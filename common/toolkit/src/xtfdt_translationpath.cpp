// The translation folder of the deliverable, in a file of its own: only code that asks for the
// folder needs the deliverable's key, so a deliverable without translation can link the
// enumeration helpers without defining one.
#include <string>

#include "platform/ccombstr.h"
#include "platform/registry.h"
#include "platform/registry_read.h"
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
        // Taken only when it is text that ends in its NUL (the value is not expanded).
        folder = xt::ReadRegistryString(key, "TranslationPath", kMaxPathBytes).value_or(std::string());
        RegCloseKey(key);
    }
    if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
    CComBSTR text(folder.c_str());
    *pbsPath = text.Detach();
    return S_OK;
}
