// The translation part's interfaces beside IxtFdtTranslation (xtfdt_fdt.h): its life in the DTM,
// the re-translation when the language changes, and the DTM's about page.
#pragma once

#include "platform/dispatch.h"

struct IxtFdtDtmTranslation : IDispatch {
    static constexpr IID iid = MakeGuid("67C35690-A8A1-11D7-90AE-00105AD83182");
    // Loads the DTM's translation file (run once by the DTM's FinalConstruct).
    virtual HRESULT InitializeTranslation(VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT UninitializeTranslation(VARIANT_BOOL* pvbSuccess) = 0;
    // Switches to a language the file offers.
    virtual HRESULT OnSetLanguage(DWORD lcid, VARIANT_BOOL* pvbSuccess) = 0;

protected:
    ~IxtFdtDtmTranslation() = default;
};
inline constexpr const IID& IID_IxtFdtDtmTranslation = IxtFdtDtmTranslation::iid;

// Re-translates the texts of the object (DTM, channel or user interface) in the selected language.
struct IxtFdtTranslationEvent : IDispatch {
    static constexpr IID iid = MakeGuid("BFB27AC0-976A-11D7-909B-00105AD83182");
    virtual HRESULT OnLanguageChanged(DWORD lcid) = 0;

protected:
    ~IxtFdtTranslationEvent() = default;
};
inline constexpr const IID& IID_IxtFdtTranslationEvent = IxtFdtTranslationEvent::iid;

struct IxtFDT_AboutInformations : IDispatch {
    static constexpr IID iid = MakeGuid("7EB5B581-1922-4473-AE79-6BA93AE04F38");
    // The full path of the about page; the caller owns the text.
    virtual HRESULT GetAboutFile(BSTR* pbsFile) = 0;

protected:
    ~IxtFDT_AboutInformations() = default;
};
inline constexpr const IID& IID_IxtFDT_AboutInformations = IxtFDT_AboutInformations::iid;
