// FDT and toolkit interfaces shared by the toolkit and the deliverables, each defined once.
#pragma once

#include "platform/bstr.h"
#include "platform/dispatch.h"

// The DTM's translation: texts of its translation document in the selected language.
struct IxtFdtTranslation : IDispatch {
    static constexpr IID iid = MakeGuid("7A2E43D0-9033-11D7-9094-00105AD83182");
    // S_OK with *translated true and the text (the caller's) when the path's element has a text
    // in the selected language; S_FALSE when not; E_FAIL without a document.
    virtual HRESULT TranslateString(BSTR path, BSTR* text, VARIANT_BOOL* translated) = 0;
    virtual HRESULT GetSupportedLanguageCount(LONG* count) = 0;
    virtual HRESULT GetSupportedLanguageByIndex(LONG index, DWORD* lcid) = 0;
    virtual HRESULT SelectLanguage(DWORD lcid, VARIANT_BOOL* success) = 0;
    virtual HRESULT SetLanguageDocument(BSTR xml, VARIANT_BOOL* success) = 0;
    virtual HRESULT ValidatePath(BSTR path, VARIANT_BOOL* valid) = 0;

protected:
    ~IxtFdtTranslation() = default;
};
inline constexpr const IID& IID_IxtFdtTranslation = IxtFdtTranslation::iid;
