// A user interface's translation: the re-translation when its DTM's language changes
// (IxtFdtTranslationEvent) and the toolkit's message texts. It has no translation document of
// its own; every text comes through its DTM's IxtFdtTranslation.
#pragma once

#include "platform/format.h"
#include "xtfdt_baseactiveximpl.h"

template <class T, const CLSID* pClsid>
class CxtFDT_ActiveXTranslationImpl : public xt::DispatchImpl<IxtFdtTranslationEvent> {
public:
    // Language 0 lets the tooltips go (the user interface is being released). Re-translating the
    // dialog's controls is the later part's; until then another language changes nothing.
    HRESULT OnLanguageChanged(DWORD dwLanguageId) override {
        return Self()->RunAtHome([&]() -> HRESULT {
            if (dwLanguageId == 0) return ReleaseTooltips();
            return S_OK;
        });
    }

    // The toolkit's text of a message id: the DTM's translation first, else the built-in text;
    // a null text for an id without either.
    HRESULT TranslateMessage(int nId, BSTR* pbsMessage) {
        if (!XT_CHECK(0 != pbsMessage, "0 != pbsMessage")) return E_POINTER;
        *pbsMessage = nullptr;
        CComPtr<IxtFdtTranslation> spTranslation;
        if (SUCCEEDED(Self()->GetTransPtrFunc(IxtFdtTranslation::iid, reinterpret_cast<void**>(&spTranslation))) &&
            spTranslation) {
            CComBSTR bsPath(xt::StringFormatA("localization/ToolkitMessages/Message[@id=\"%d\"]", nId).c_str());
            BSTR bsFound = nullptr;
            VARIANT_BOOL vbTranslated = VARIANT_FALSE;
            if (SUCCEEDED(spTranslation->TranslateString(bsPath, &bsFound, &vbTranslated)) && vbTranslated && bsFound) {
                *pbsMessage = bsFound;
                return S_OK;
            }
            SysFreeString(bsFound);
        }
        if (const char* szDefault = xt::actx::DefaultMessageText(nId)) *pbsMessage = CComBSTR(szDefault).Detach();
        return S_OK;
    }

    // The user interface's tooltips; none until the later part gives it some.
    HRESULT ReleaseTooltips() { return S_OK; }

private:
    T* Self() { return static_cast<T*>(this); }
};
