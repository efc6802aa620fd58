// A user interface's re-translation in its DTM's language: the class's node in the translation
// document (by its registered user type name), each control of its control table by id or by
// name, the parameter controls' descriptions as tooltips, and bitmaps from the translation
// folder. Included at the end of xtfdt_activextranslationimpl.h; everything here runs on the
// user interface's window thread.
#pragma once

#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/controls.h"
#include "platform/cotaskmem.h"
#include "platform/gdi.h"
#include "platform/ole_user_type.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "xtfdt_activextranslationimpl.h"
#include "xtfdt_dtmtranslation.h"

namespace xt::actx {
// Templates in the XPath style: the class path comes first and one of the two control parts is
// appended to it, so id 204 ends in /Control[@resId = "204"]. The quotes around %s are why
// OnLanguageChanged refuses a key that holds one.
inline constexpr const char16_t* kClassNodePath = u"localization/ActiveXList/ActiveX[@classname=\"%s\"]";
inline constexpr const char16_t* kControlByIdPath = u"/Control[@resId = \"%d\"]";
inline constexpr const char16_t* kControlByNamePath = u"/Control[@name = \"%s\"]";

// Whether the window is a static that shows a bitmap.
inline bool IsBitmapStatic(HWND hWnd) {
    // Has to match ControlTypeOfClass, which answers the index in kControlClasses plus one;
    // "Static" is at index 0.
    constexpr int kControlTypeStatic = 1;  // "Static", in any case
    char szClass[100] = {};
    if (GetClassNameA(hWnd, szClass, sizeof(szClass)) <= 0) return false;
    // The static's type is a number in the low style bits, not a flag, so it is masked out and
    // compared whole. Testing the bits of SS_BITMAP (0xE) alone would also accept SS_ICON (0x3).
    return ControlTypeOfClass(szClass) == kControlTypeStatic &&
           (GetWindowLongPtrA(hWnd, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
}
}  // namespace xt::actx

// Frees what SetBitmapFromFile loaded, at most one bitmap per static. Tooltip windows are not
// handled here; they go in ReleaseTooltips, which language 0 triggers.
template <class T, const CLSID* pClsid>
CxtFDT_ActiveXTranslationImpl<T, pClsid>::~CxtFDT_ActiveXTranslationImpl() {
    // The dialog has gone before (the class chain's top destroys it), so no static shows these.
    for (const auto& [hWndStatic, hBitmap] : m_mapBitmaps) DeleteObject(hBitmap);
}

template <class T, const CLSID* pClsid>
CComPtr<IxtFdtTranslation> CxtFDT_ActiveXTranslationImpl<T, pClsid>::Translation() {
    CComPtr<IxtFdtTranslation> spTranslation;
    // The result code is dropped on purpose: callers test the pointer, and a null one makes them
    // answer S_OK without translating anything.
    Self()->GetTransPtrFunc(IxtFdtTranslation::iid, reinterpret_cast<void**>(&spTranslation));
    return spTranslation;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::OnLanguageChanged(DWORD dwLanguageId) {
    // The lambda captures by reference, so it may only run while this call is still on the stack.
    return Self()->RunAtHome([&]() -> HRESULT {
        XT_TRACE_FUNCTION("CxtFDT_ActiveXTranslationImpl::OnLanguageChanged()");
        // Handled before Translation() is asked for, so letting the tooltips go needs no
        // translation object.
        if (dwLanguageId == 0) return ReleaseTooltips();
        CComPtr<IxtFdtTranslation> spTranslation = Translation();
        if (!spTranslation) return S_OK;
        HRESULT hResult = UpdateParameterControls();
        // A failure here is remembered in hResult but does not stop the control table below.
        // Failures of single rows never arrive here, since UpdateParameterControls only traces
        // them.
        XT_CHECK(SUCCEEDED(hResult), "(((HRESULT)(UpdateParameterControls())) >= 0)");
        if (SUCCEEDED(hResult)) hResult = S_OK;

        CComBSTR bsClassKey;
        // Compared with S_OK, not tested with SUCCEEDED: S_FALSE means there is no name, and going
        // on would build a path from a null key. The parameter tooltips are already refreshed by
        // then.
        if (GetFullUserTypeName(&bsClassKey) != S_OK) return hResult;
        // The key comes from the registry: one that could end the attribute's quotes would
        // select another node than the class's, so such a class stays untranslated.
        if (bsClassKey.View().find(u'"') != std::u16string_view::npos) {
            LogFormat(xt::trace::kStateAndActivity,
                      "CxtFDT_ActiveXTranslationImpl::OnLanguageChanged() - the user type name \"%s\" holds a quote "
                      "character: the user interface is not translated\r\n",
                      xt::Utf16ToUtf8(bsClassKey.View()).c_str());
            return hResult;
        }
        const std::u16string classPath = xt::StringFormatW(xt::actx::kClassNodePath, bsClassKey.m_str);

        // The table is taken from T, so a class's own GetControlTable hides the default, whose
        // only row is the terminator and gives no turn of the loop.
        for (const xt::actx::ControlTableEntry* pEntry = T::GetControlTable(); pEntry && pEntry->szName; ++pEntry) {
            HRESULT hRes = S_OK;
            CComPtr<IUnknown> spHosted;
            CComPtr<IxtFdtTranslationEvent> spEvent;
            if (SUCCEEDED(Self()->GetHostedControl(pEntry->nControlId, &spHosted)) && spHosted &&
                SUCCEEDED(spHosted->QueryInterface(IxtFdtTranslationEvent::iid, reinterpret_cast<void**>(&spEvent))) &&
                spEvent) {
                // Once a hosted control offers the event interface, its node in this class's part
                // of the document is not looked up, even when its own call fails.
                hRes = spEvent->OnLanguageChanged(dwLanguageId);
            } else {
                // Order matters: the id path is tried first, and the name path only when the
                // document has no node for the id.
                const std::u16string paths[] = {
                    classPath + xt::StringFormatW(xt::actx::kControlByIdPath, pEntry->nControlId),
                    classPath + xt::StringFormatW(xt::actx::kControlByNamePath,
                                                  xt::AnsiToUtf16(pEntry->szName).c_str())};
                for (const std::u16string& path : paths) {
                    CComBSTR bsPath(path.c_str());
                    VARIANT_BOOL vbValid = VARIANT_FALSE;
                    hRes = spTranslation->ValidatePath(bsPath, &vbValid);
                    // A failed check ends the search for this control; only a path reported as not
                    // valid moves on to the next one. A control with neither node ends with S_OK
                    // and keeps its present text.
                    if (FAILED(hRes)) break;
                    hRes = S_OK;
                    if (vbValid == VARIANT_FALSE) continue;
                    hRes = TranslateControl(pEntry->nControlId, bsPath);
                    break;
                }
            }
            // A later failure replaces an earlier one, including that of the parameter controls,
            // while a later success leaves it in place.
            if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) hResult = hRes;
        }
        return hResult;
    });
}

// Writes bsText only when it answers true, so a caller's text is untouched otherwise. bsFound
// frees the returned string on each early return.
template <class T, const CLSID* pClsid>
bool CxtFDT_ActiveXTranslationImpl<T, pClsid>::ControlText(IxtFdtTranslation* pTranslation, BSTR bsControlPath,
                                                           const char16_t* szLeaf, CComBSTR& bsText) {
    CComBSTR bsPath(bsControlPath);
    bsPath.Append(szLeaf);
    CComBSTR bsFound;
    VARIANT_BOOL vbTranslated = VARIANT_FALSE;
    const HRESULT hRes = pTranslation->TranslateString(bsPath, &bsFound, &vbTranslated);
    if (FAILED(hRes) || vbTranslated == VARIANT_FALSE || !bsFound) return false;
    // The comparison is with the control path without szLeaf. Without it, a control path handed
    // back as the text would become the caption or be taken for a bitmap file name.
    if (bsFound.View() == std::u16string_view(bsControlPath, SysStringLen(bsControlPath))) return false;
    bsText = std::move(bsFound);
    return true;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::TranslateControl(int nControlId, BSTR bsControlPath) {
    CComPtr<IxtFdtTranslation> spTranslation = Translation();
    if (!spTranslation) return S_OK;
    if (!XT_CHECK(0 != bsControlPath, "0 != bsControlPath")) return E_INVALIDARG;
    HWND hWndControl = Self()->DialogItem(nControlId);
    CComBSTR bsText;
    // A control the dialog does not have skips both the caption and the tooltip, and the answer is
    // still S_OK.
    if (hWndControl && ControlText(spTranslation, bsControlPath, u"/Text", bsText)) {
        if (xt::actx::IsBitmapStatic(hWndControl)) {
            const HRESULT hRes = SetBitmapFromFile(hWndControl, bsText);
            if (FAILED(hRes)) return hRes;
        } else {
            SetWindowTextA(hWndControl, xt::Utf16ToAnsi(bsText.View()).c_str());
        }
    }
    CComBSTR bsTooltip;
    // The converted ANSI text is a temporary that lives until the end of the full return
    // expression, so the pointer stays valid throughout SetTooltip.
    if (hWndControl && ControlText(spTranslation, bsControlPath, u"/Tooltip", bsTooltip))
        return SetTooltip(nControlId, xt::Utf16ToAnsi(bsTooltip.View()).c_str());
    return S_OK;
}

// The bitmap file is looked for in the translation folder only: a name with a folder part (or
// "..") is no file of it and counts as missing.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::SetBitmapFromFile(HWND hWndStatic, const CComBSTR& bsFileName) {
    if (!xt::translation::IsPlainFileName(bsFileName.View())) {
        LogFormat(xt::trace::kStateAndActivity,
                  "CxtFDT_ActiveXTranslationImpl::TranslateControl() - \"%s\" is no file name of the translation "
                  "folder\r\n",
                  xt::Utf16ToUtf8(bsFileName.View()).c_str());
        return E_FAIL;
    }
    // Folder and file name are joined without adding a separator, so m_bsResourcePath has to end
    // in one.
    CComBSTR bsFile(Self()->m_bsResourcePath);
    bsFile.Append(bsFileName);
    // Loaded at the file's own size (0, 0 without LR_DEFAULTSIZE) and before the static is
    // touched, so a failed load changes nothing on screen. The handle belongs to this object from
    // here on.
    auto hBitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, xt::ToLinuxPath(xt::Utf16ToUtf8(bsFile.View())).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!XT_CHECK(hBitmap, "hBitmap")) return E_FAIL;
    // The new picture is set before the old one is deleted, so the static never refers to a
    // deleted bitmap. On the first load for a static the map yields null and nothing is deleted.
    SendMessageA(hWndStatic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap));
    // The picture this object loaded before goes; one the dialog brought stays the dialog's.
    if (HBITMAP hOld = std::exchange(m_mapBitmaps[hWndStatic], hBitmap)) DeleteObject(hOld);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::UpdateParameterControls() {
    T& ui = *Self();
    CComPtr<IxtFdtParameterInfo> spParamInfo;
    // Without a parameter handler spParamInfo stays null, and the check below answers E_POINTER
    // before any row is touched.
    if (ui.m_spParamHandler)
        ui.m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParamInfo));
    if (!XT_CHECK(spParamInfo, "spParamInfo")) return E_POINTER;
    for (DWORD i = 0; ui.m_pParInfo && i < ui.m_dwParamCount; ++i) {
        const CActXParInfo& row = ui.m_pParInfo[i];
        CComVariant vDescription;
        HRESULT hRes = spParamInfo->GetParameterAttribute(CComVariant(row.m_dwParID, VT_UI4),
                                                          CComVariant(static_cast<int>(eMaskDescriptor)), &vDescription);
        XT_CHECK(SUCCEEDED(hRes), "spParamInfo->GetParameterAttribute(vParID, vDescriptor, &vDescription)");
        // Rows with control id 0 have no control to carry a tooltip. When the description is
        // missing or not a string, the tooltip set earlier stays.
        if (SUCCEEDED(hRes) && vDescription.vt == VT_BSTR && row.m_nCtrlID != 0) {
            // SysStringLen answers 0 for a null BSTR, so a null description becomes an empty text
            // instead of being read.
            hRes = SetTooltip(row.m_nCtrlID, xt::Utf16ToAnsi(std::u16string_view(
                                                 vDescription.bstrVal, SysStringLen(vDescription.bstrVal)))
                                                 .c_str());
            XT_CHECK(SUCCEEDED(hRes), "SetTooltip(nCtrlID, szDescription)");
        }
        // Runs for each row, also one without a control or whose description failed; a failure is
        // traced and the next row follows.
        hRes = ui.TranslateParamDisplay(i);
        XT_CHECK(SUCCEEDED(hRes), "TranslateParamDisplay(i)");
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::GetResourcePath(BSTR* pbsPath) {
    // The caller gets its own copy of the folder text and has to free it.
    if (!XT_CHECK(0 != pbsPath, "0 != pbsPath")) return E_POINTER;
    *pbsPath = Self()->m_bsResourcePath.Copy();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::GetFullUserTypeName(BSTR* pbsName) {
    if (!XT_CHECK(0 != pbsName, "0 != pbsName")) return E_POINTER;
    *pbsName = nullptr;
    LPOLESTR pszName = nullptr;
    // A failed lookup and a null name both become S_FALSE, with *pbsName already null.
    if (FAILED(OleRegGetUserType(*pClsid, USERCLASSTYPE_FULL, &pszName)) || !pszName) return S_FALSE;
    *pbsName = SysAllocString(pszName);
    // OleRegGetUserType allocates the name with the COM task allocator, while callers expect a
    // BSTR; hence the copy first and this release whether or not the copy succeeded.
    CoTaskMemFree(pszName);
    return *pbsName ? S_OK : E_OUTOFMEMORY;
}
