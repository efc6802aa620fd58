// A user interface's translation: the re-translation when its DTM's language changes
// (IxtFdtTranslationEvent), its controls' tooltips and the toolkit's message texts. It has no
// translation document of its own; every text comes through its DTM's IxtFdtTranslation.
//
// A user-interface class names the controls whose caption, bitmap or tooltip the translation
// document may give in its control table: one row per control, dialog id and resource symbol
// name, ended by {0, nullptr}. The class declares it as
//
//   static const xt::actx::ControlTableEntry* GetControlTable() {
//       static const xt::actx::ControlTableEntry kTable[] = {
//           {204, "IDC_BtnUpdate"}, {205, "IDC_BtnStopUpdate"}, {0, nullptr}};
//       return kTable;
//   }
//
// (a class without one has none: nothing of its dialog is translated). The translation document
// finds a class by its registered user type name (the default value of its class id key) and
// each control below it by id or, without a node of that id, by the symbol name:
//   localization/ActiveXList/ActiveX[@classname="<user type name>"]/Control[@resId = "<id>"]
//   localization/ActiveXList/ActiveX[@classname="<user type name>"]/Control[@name = "<name>"]
// each with a "Text" (the caption, or the bitmap file's name for a bitmap static) and a
// "Tooltip".
#pragma once

#include <map>

#include "platform/format.h"
#include "platform/gdi.h"
#include "xtfdt_baseactiveximpl.h"

namespace xt::actx {
// One row of a user-interface class's control table.
struct ControlTableEntry {
    int nControlId;       // the dialog item
    const char* szName;   // its resource symbol name ("IDC_..."); null ends the table
};
inline constexpr ControlTableEntry kNoControls[] = {{0, nullptr}};
}  // namespace xt::actx

template <class T, const CLSID* pClsid>
class CxtFDT_ActiveXTranslationImpl : public xt::DispatchImpl<IxtFdtTranslationEvent> {
public:
    // The class's control table; a class hides this with its own.
    static const xt::actx::ControlTableEntry* GetControlTable() { return xt::actx::kNoControls; }

    ~CxtFDT_ActiveXTranslationImpl();

    // Re-translates the dialog in the DTM's new language: the parameter controls' tooltips, then
    // every control of the control table (a hosted control that translates itself is told the
    // language, any other takes its node by id, else by name). Language 0 lets the tooltips go
    // (the user interface is being released). A step that fails is traced and the others go on;
    // the answer is the last failure, S_OK without one.
    HRESULT OnLanguageChanged(DWORD dwLanguageId) override;
    // One control from its node in the translation document: its caption (or, for a bitmap
    // static, the bitmap file of that name in the translation folder) and its tooltip. E_FAIL
    // when a bitmap does not load; the control then keeps its picture and tooltip.
    HRESULT TranslateControl(int nControlId, BSTR bsControlPath);
    // The parameter controls' tooltips from their parameters' descriptions, then each row's
    // enumeration texts in the new language.
    HRESULT UpdateParameterControls();
    // The folder the bitmap files are taken from (a null text when the DTM named none).
    HRESULT GetResourcePath(BSTR* pbsPath);
    // The class's registered user type name, which names its node in the translation document;
    // S_FALSE and a null text when the registry has none.
    HRESULT GetFullUserTypeName(BSTR* pbsName);

    // ---- the tooltips: one tooltip window per control, made on first use ----
    HRESULT SetTooltip(int nControlId, LPCSTR szText);
    HRESULT DeleteTooltip(int nControlId);
    // The control's tooltip window, null when it has none.
    HWND GetTooltipWindow(HWND hWndControl);
    // Every tooltip window goes: those of the parameter controls and of the control table, then
    // any other a class made.
    HRESULT ReleaseTooltips();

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

private:
    T* Self() { return static_cast<T*>(this); }
    CComPtr<IxtFdtTranslation> Translation();
    // The text at the path when the document has a translation for it that is not the control
    // path itself; false otherwise.
    bool ControlText(IxtFdtTranslation* pTranslation, BSTR bsControlPath, const char16_t* szLeaf, CComBSTR& bsText);
    HRESULT SetBitmapFromFile(HWND hWndStatic, const CComBSTR& bsFileName);

    // Tooltip window of each control that has one.
    std::map<HWND, HWND> m_mapTooltips;
    // The bitmaps this object loaded, by the static that shows them; they go with the object.
    std::map<HWND, HBITMAP> m_mapBitmaps;
};

#include "xtfdt_activextooltips.h"
#include "xtfdt_activextranslate.h"
