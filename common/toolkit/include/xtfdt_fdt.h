// The FDT interfaces the toolkit calls on the frame and on other DTMs: one header for all of
// them, so each interface is declared once. Interfaces whose IID the FDT standard publishes carry
// that IID; their method slots hold the methods this system calls, in the order given here (all
// calls stay in-process and go through the vtable).
#pragma once

#include "platform/dispatch.h"

// The frame's view of the project topology: hands out the DTM object of a system tag for the
// length of one operation and takes it back.
struct IFdtTopology : IDispatch {
    static constexpr IID iid = MakeGuid("036D147A-387B-11D4-86E1-00E0987270B9");
    // The FDT topology document of the child nodes below a DTM's channel.
    virtual HRESULT GetChildNodes(BSTR systemTag, BSTR channelPath, BSTR* nodes) = 0;
    // The DTM object of a system tag, with a reference for the caller; null when there is none.
    virtual HRESULT GetDtmForSystemTag(BSTR systemTag, IUnknown** dtm) = 0;
    // Gives back a DTM handed out by GetDtmForSystemTag; *released tells whether the frame took it.
    virtual HRESULT ReleaseDtmForSystemTag(BSTR systemTag, VARIANT_BOOL* released) = 0;

protected:
    ~IFdtTopology() = default;
};
inline constexpr const IID& IID_IFdtTopology = IFdtTopology::iid;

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
