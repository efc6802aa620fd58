// A ProgID of a test's class in the test's registry.
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/cotaskmem.h"
#include "platform/guid_text.h"
#include "platform/registry.h"

namespace xt::test {

// Maps the ProgID to the class id in the test's registry, as a class's registration does.
inline void RegisterProgId(const char* progId, const CLSID& clsid) {
    LPOLESTR text = nullptr;
    StringFromCLSID(clsid, &text);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(progId) + "\\CLSID").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    const std::string clsidText = xt::Utf16ToUtf8(std::u16string_view(text));
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsidText.c_str()),
                   static_cast<DWORD>(clsidText.size() + 1));
    RegCloseKey(key);
    CoTaskMemFree(text);
}

}  // namespace xt::test
