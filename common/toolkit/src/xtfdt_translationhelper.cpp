/*
 * Returns the first match for the id among the resource modules as a BSTR the caller frees, or
 * null.
 */
#include "xtfdt_translationhelper.h"

BSTR xt::LoadResourceString(UINT id) {
    for (HMODULE module : ResourceInstances()) {
        if (const std::string_view* text = FindString(module, id)) {
            const std::u16string wide = AnsiToUtf16(*text);
            return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        }
    }
    return nullptr;
}
