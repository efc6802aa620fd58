// Document templates compiled into a deliverable as RT_HTML resources.
#include <cstring>
#include <string_view>

#include "platform/bstr.h"
#include "platform/codepage.h"
#include "platform/resources.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

HRESULT LoadHtmlResource(WORD nResID, BSTR* pbsHtml, HINSTANCE hModule) {
    if (!XT_ASSERT(0 != pbsHtml)) return E_POINTER;
    BSTR bsTemp = nullptr;
    if (HRSRC resource = FindResourceA(hModule, MAKEINTRESOURCE(nResID), RT_HTML)) {
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(hModule, resource)));
        const DWORD size = SizeofResource(hModule, resource);
        if (bytes != nullptr) {
            // The text ends at the first NUL byte of the resource, or with the resource.
            std::string_view text(bytes, size);
            text = text.substr(0, text.find('\0'));
            const std::u16string wide = xt::AnsiToUtf16(text);
            bsTemp = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        }
    }
    if (!XT_ASSERT(bsTemp != 0 && SysStringLen(bsTemp) != 0)) {
        SysFreeString(bsTemp);
        return E_FAIL;
    }
    // An out-parameter that already holds a text is overwritten, not freed: it is the caller's.
    XT_ASSERT(*pbsHtml == 0);
    *pbsHtml = bsTemp;
    return S_OK;
}
