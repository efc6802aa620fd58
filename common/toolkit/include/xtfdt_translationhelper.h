// Texts meant for the user: looked up in the owner's translation document first, then in the
// string tables of the deliverable's resource instances.
//
// T (the deriving class) offers `IUnknown* TranslationSource()`: the object to ask for
// IxtFdtTranslation (a DTM itself; a user interface its DTM; a channel itself, which lends its
// DTM's), or null for none. ReportError also needs T's error hook `OnError(format, ...)`.
#pragma once

#include <string>

#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "platform/resources.h"
#include "xtfdt_fdt.h"
#include "xtfdt_defines.h"
#include "xtfdt_module.h"
#include "xtfdt_tracelog.h"

namespace xt {
// The string-table half: text `id` of the first resource instance that has it (as a BSTR the
// caller owns), or null.
BSTR LoadResourceString(UINT id);
}  // namespace xt

template <class T>
class CTranslationHelper {
public:
    // By resource number, by id string (the IDS_ name in the translation document), or both.
    HRESULT GetLocalizedString(int nResID, LPCOLESTR pwcIdString, BSTR* pbsLocalizedString) {
        if (!XT_ASSERT(0 != pbsLocalizedString)) return E_INVALIDARG;
        *pbsLocalizedString = nullptr;
        if (!XT_ASSERT((0 != pwcIdString) || (0 < nResID))) return E_INVALIDARG;
        if (pwcIdString && Translate(pwcIdString, pbsLocalizedString)) return S_OK;
        if (nResID > 0) {
            if (BSTR text = xt::LoadResourceString(static_cast<UINT>(nResID))) {
                *pbsLocalizedString = text;
                return S_OK;
            }
        }
        XT_ASSERT(false);
        return E_FAIL;
    }

    // Reports an error text to T's error hook: the localized text of the id string (or resource
    // number), else the id string itself. The text goes to the hook as an argument, never as its
    // format: a translation document is no program.
    void ReportError(int nResID, BSTR* pbsIdString) {
        const BSTR idString = pbsIdString ? *pbsIdString : nullptr;
        CComBSTR text;
        const HRESULT hr = GetLocalizedString(nResID, idString, &text);
        if (!XT_CHECK(SUCCEEDED(hr), "GetLocalizedString(nResID, *pbsIdString, &bsText)"))
            text = CComBSTR(static_cast<int>(SysStringLen(idString)), idString);
        static_cast<T*>(this)->OnError("%S", text.m_str ? text.m_str : u"");
    }

private:
    bool Translate(LPCOLESTR idString, BSTR* text) {
        IUnknown* source = static_cast<T*>(this)->TranslationSource();
        if (!source) return false;
        CComPtr<IxtFdtTranslation> translation;
        if (FAILED(source->QueryInterface(IxtFdtTranslation::iid, reinterpret_cast<void**>(&translation))))
            return false;
        CComBSTR path(
            xt::StringFormatW(u"localization/UserMessages/Message[@resId=\"%s\"]", idString).c_str());
        BSTR found = nullptr;
        VARIANT_BOOL translated = VARIANT_FALSE;
        if (translation->TranslateString(path, &found, &translated) == S_OK && translated != VARIANT_FALSE &&
            found) {
            *text = found;
            return true;
        }
        SysFreeString(found);
        return false;
    }
};
