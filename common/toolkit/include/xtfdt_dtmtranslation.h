// The translation part of a DTM: loads the deliverable's translation file when the DTM is made,
// switches between the languages the file offers, writes the translated parameter names,
// descriptions and enumeration texts into the DTM's parameter handler whenever the language
// changes, and names the DTM's about page.
//
// T is the DTM class (built on CxtFDT_BaseDTMImpl), pClsid its class id. Required of T, beside
// what IxtFdtTranslationImpl needs:
//   static const char* TranslationFileName();   "SlotDtm_Translation.xml": each deliverable names
//                                                its file after itself
// and, from the DTM base and its parameter handler: GetControllingUnknown, GetCurLanguageId,
// IsParamAvailable.
//
// Threads: see IxtFdtTranslationImpl. The texts are read from a private copy of the document
// and written into the parameter handler without any lock held.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/safearray.h"
#include "platform/variant_convert.h"
#include "xtfdt_functions_array.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_ixtfdttranslationimpl.h"
#include "xtfdt_paraminfo.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_translationinterfaces.h"

namespace xt::translation {
// The about page when the translation names none.
inline constexpr const char16_t* kDefaultAboutFile = u"AboutFile.htm";
// The language a DTM starts in.
inline constexpr DWORD kStartLanguage = 1033;

// Whether the about page's name from the translation is a plain file name: it is joined to the
// translation folder, so a name that leaves the folder is not taken.
bool IsPlainFileName(std::u16string_view name);

}  // namespace xt::translation

template <class T, const CLSID* pClsid>
class CxtFDT_DtmTranslationImpl
    : public IxtFdtTranslationImpl<T, pClsid>,
      public xt::ComClass<xt::Dual<IxtFdtDtmTranslation>, xt::Dual<IxtFdtTranslationEvent>,
                          xt::Dual<IxtFDT_AboutInformations>> {
    using Translation = IxtFdtTranslationImpl<T, pClsid>;

public:
    // ---- IxtFdtDtmTranslation ----

    HRESULT InitializeTranslation(VARIANT_BOOL* pvbSuccess) override {
        if (!XT_CHECK(0 != pvbSuccess, "pvbSuccess")) return E_POINTER;
        return Translation_Initialize(pvbSuccess);
    }
    HRESULT UninitializeTranslation(VARIANT_BOOL* pvbSuccess) override {
        if (!XT_CHECK(0 != pvbSuccess, "pvbSuccess")) return E_POINTER;
        return Translation_Uninitialize(pvbSuccess);
    }

    // Switches to a language the file offers; S_FALSE and false for any other.
    HRESULT OnSetLanguage(DWORD lcid, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_DtmTranslationImpl::OnSetLanguage()");
        if (!XT_CHECK(0 != pvbSuccess, "pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        LONG nLanguages = 0;
        HRESULT hRes = this->GetSupportedLanguageCount(&nLanguages);
        if (FAILED(hRes)) return hRes;
        if (!XT_CHECK(nLanguages > 0, "nCnt > 0")) return S_FALSE;
        for (LONG i = 0; i < nLanguages; ++i) {
            DWORD lcidOffered = 0;
            hRes = this->GetSupportedLanguageByIndex(i, &lcidOffered);
            if (FAILED(hRes)) return hRes;
            if (lcidOffered != lcid) continue;
            LONG lCurrent = 0;
            Owner().GetCurLanguageId(&lCurrent);
            if (static_cast<DWORD>(lCurrent) != lcid) {
                VARIANT_BOOL vbSelected = VARIANT_FALSE;
                hRes = this->SelectLanguage(lcid, &vbSelected);
                if (FAILED(hRes)) return hRes;
                if (!vbSelected) return hRes;
            }
            *pvbSuccess = VARIANT_TRUE;
            return S_OK;
        }
        return S_FALSE;
    }

    // ---- IxtFdtTranslationEvent ----

    // Writes the parameter and enumeration texts of the selected language into the parameter
    // handler; the id passed in is not used (the selection decides).
    HRESULT OnLanguageChanged(DWORD) override {
        XT_TRACE_FUNCTION("CxtFDT_DtmTranslationImpl::OnLanguageChanged()");
        CComPtr<IXMLDOMNodeList> spNodeList;
        HRESULT hRes = this->Translation_GetSubNodeList(CComBSTR(u"localization/DTM/ParameterList/Parameter"), &spNodeList);
        if (SUCCEEDED(hRes) && spNodeList) XT_ASSERT(SUCCEEDED(TranslateParameterList(spNodeList)));
        spNodeList.Release();
        hRes = this->Translation_GetSubNodeList(CComBSTR(u"localization/DTM/EnumerationList/Enumeration"), &spNodeList);
        if (SUCCEEDED(hRes) && spNodeList) XT_ASSERT(SUCCEEDED(TranslateEnumList(spNodeList)));
        return S_OK;
    }

    // ---- IxtFDT_AboutInformations ----

    // The translation folder followed by the about page's name in the selected language, or by
    // "AboutFile.htm".
    HRESULT GetAboutFile(BSTR* pbsFile) override {
        XT_TRACE_FUNCTION("CxtFDT_DtmTranslationImpl::GetAboutFile()");
        if (!XT_ASSERT(0 != pbsFile)) return E_POINTER;
        CComBSTR bsName(xt::translation::kDefaultAboutFile);
        if (CComPtr<IxtFdtTranslation> spTranslation = OwnTranslation()) {
            CComBSTR bsTranslated;
            VARIANT_BOOL vbTranslated = VARIANT_FALSE;
            if (spTranslation->TranslateString(CComBSTR(u"localization/StringList/AboutFile"), &bsTranslated,
                                               &vbTranslated) == S_OK &&
                vbTranslated) {
                if (XT_CHECK(xt::translation::IsPlainFileName(bsTranslated.View()), "IsPlainFileName(bsAboutFile)"))
                    bsName = bsTranslated;
            }
        }
        CComBSTR bsPath;
        XT_ASSERT(SUCCEEDED(GetMainTranslationPath(&bsPath)));
        bsPath.Append(bsName);
        *pbsFile = bsPath.Detach();
        return S_OK;
    }

    // ---- own operations ----

    // Loads the file and starts in language 1033 when the file offers it.
    HRESULT Translation_Initialize(VARIANT_BOOL* pvbSuccess) {
        XT_TRACE_FUNCTION("CxtFDT_DtmTranslationImpl::Translation_Initialize()");
        VARIANT_BOOL vbLoaded = VARIANT_FALSE;
        HRESULT hRes = Translation_LoadDocument(&vbLoaded);
        if (FAILED(hRes)) return hRes;
        if (!vbLoaded) return S_OK;
        VARIANT_BOOL vbSelected = VARIANT_FALSE;
        hRes = this->SelectLanguage(xt::translation::kStartLanguage, &vbSelected);
        if (FAILED(hRes) || !vbSelected)
            LogFormat(xt::trace::kStateAndActivity, "CxtFDT_DtmTranslationImpl - language %lu is not offered\r\n",
                      static_cast<unsigned long>(xt::translation::kStartLanguage));
        if (CComPtr<IxtFdtTranslationEvent> spEvent = OwnPart<IxtFdtTranslationEvent>())
            spEvent->OnLanguageChanged(xt::translation::kStartLanguage);
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // The document stays until the object is destroyed.
    HRESULT Translation_Uninitialize(VARIANT_BOOL* pvbSuccess) {
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // Loads "<translation folder><TranslationFileName>" and hands its text to the object's own
    // IxtFdtTranslation, which keeps it. A file that is missing or not a translation document is
    // reported ("Invalid translation file:" and why) and fails the load.
    HRESULT Translation_LoadDocument(VARIANT_BOOL* pvbSuccess) {
        XT_TRACE_FUNCTION("CxtFDT_DtmTranslationImpl::Translation_LoadDocument()");
        if (!XT_CHECK(0 != pvbSuccess, "pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        CComBSTR bsFile;
        HRESULT hRes = GetMainTranslationPath(&bsFile);
        if (FAILED(hRes)) return hRes;
        bsFile.Append(T::TranslationFileName());
        CComPtr<IXMLDOMDocument2> spDoc;
        hRes = xt::CreateMsxmlObject(CLSID_DOMDocument, IXMLDOMDocument2::iid, reinterpret_cast<void**>(&spDoc));
        if (FAILED(hRes)) return hRes;
        if (!spDoc) return E_FAIL;
        VARIANT_BOOL vbLoaded = VARIANT_FALSE;
        hRes = spDoc->load(CComVariant(bsFile), &vbLoaded);
        if (FAILED(hRes) || !vbLoaded) {
            CComBSTR bsError;
            Owner().GetParseError(spDoc, &bsError);
            Owner().OnError("Invalid translation file:\r\n%s", xt::Utf16ToAnsi(bsError.View()).c_str());
            return E_FAIL;
        }
        CComPtr<IXMLDOMElement> spRoot;
        CComBSTR bsXml;
        if (SUCCEEDED(spDoc->get_documentElement(&spRoot)) && spRoot) spRoot->get_xml(&bsXml);
        CComPtr<IxtFdtTranslation> spTranslation = OwnTranslation();
        if (!spTranslation) {
            *pvbSuccess = VARIANT_TRUE;
            return S_OK;
        }
        VARIANT_BOOL vbSet = VARIANT_FALSE;
        hRes = spTranslation->SetLanguageDocument(bsXml, &vbSet);
        if (FAILED(hRes)) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbSet, "((VARIANT_BOOL)0) != vbRes")) return S_OK;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // Names and descriptions of the listed parameters in the selected language. A parameter the
    // handler does not have is skipped.
    HRESULT TranslateParameterList(IXMLDOMNodeList* pParameterList) {
        XT_TRACE_FUNCTION("CxtFDT_DtmTranslationImpl::TranslateParameterList()");
        if (!XT_CHECK(0 != pParameterList, "0 != pParameterList")) return E_POINTER;
        LONG nCount = 0;
        HRESULT hRes = pParameterList->get_length(&nCount);
        if (FAILED(hRes)) return hRes;
        CComBSTR bsCode, bsCodeStep;
        this->Translation_GetLanguage(&bsCode, &bsCodeStep);
        CComPtr<IxtFdtParameterInfo> spParamInfo = OwnPart<IxtFdtParameterInfo>();
        if (!spParamInfo) return S_FALSE;
        for (LONG i = 0; i < nCount; ++i) {
            CComPtr<IXMLDOMNode> spParameter;
            hRes = pParameterList->get_item(i, &spParameter);
            if (FAILED(hRes)) return hRes;
            if (!spParameter) return E_FAIL;
            DWORD dwParID = 0;
            if (FAILED(GetXMLValue(&dwParID, spParameter, CComBSTR(u"@parId")))) continue;
            if (!Owner().IsParamAvailable(dwParID)) continue;
            const std::pair<const char16_t*, DWORD> texts[] = {{u"Name", eMaskName}, {u"Description", eMaskDescriptor}};
            for (const auto& [element, mask] : texts) {
                CComBSTR bsText;
                VARIANT_BOOL vbFound = VARIANT_FALSE;
                if (xt::translation::LocaleText(spParameter, element, bsCodeStep, bsCode, &bsText, &vbFound) != S_OK)
                    continue;
                hRes = spParamInfo->PutParameterAttribute(CComVariant(dwParID), CComVariant(static_cast<int>(mask)),
                                                          CComVariant(bsText));
                XT_ASSERT(SUCCEEDED(hRes));
            }
        }
        return S_OK;
    }

    // Entry texts and the description document of the listed enumeration parameters in the
    // selected language. An enumeration whose parameter the handler does not know stops the
    // walk there.
    HRESULT TranslateEnumList(IXMLDOMNodeList* pEnumList) {
        XT_TRACE_FUNCTION("CxtFDT_DtmTranslationImpl::TranslateEnumList()");
        if (!XT_ASSERT(0 != pEnumList)) return E_POINTER;
        CComPtr<IxtFdtParameterInfo> spParamInfo = OwnPart<IxtFdtParameterInfo>();
        if (!spParamInfo) return S_FALSE;
        LONG nCount = 0;
        HRESULT hRes = pEnumList->get_length(&nCount);
        if (FAILED(hRes)) return hRes;
        CComBSTR bsCode, bsCodeStep;
        this->Translation_GetLanguage(&bsCode, &bsCodeStep);
        for (LONG i = 0; i < nCount; ++i) {
            CComPtr<IXMLDOMNode> spEnum;
            hRes = pEnumList->get_item(i, &spEnum);
            if (FAILED(hRes)) return hRes;
            if (!spEnum) return E_FAIL;
            DWORD dwParID = 0;
            if (FAILED(GetXMLValue(&dwParID, spEnum, CComBSTR(u"@id")))) continue;
            const CComVariant vParID(dwParID);
            CComVariant vValueType;
            hRes = spParamInfo->GetParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskValueType)), &vValueType);
            if (FAILED(hRes)) return hRes;
            CComVariant vType;
            if (FAILED(VariantChangeType(&vType, &vValueType, 0, VT_UI4))) continue;
            if (vType.ulVal != VALTYPE_ENUMERATION && vType.ulVal != VALTYPE_BITENUMERATION) continue;
            CComVariant vEnumTexts;
            hRes = spParamInfo->GetParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskEnumRange)), &vEnumTexts);
            if (FAILED(hRes)) return hRes;
            CComVariant vNewTexts;
            CComBSTR bsDescriptionXML;
            hRes = TranslateEnumeration(spEnum, dwParID, vEnumTexts, bsCodeStep, bsCode, &vNewTexts, &bsDescriptionXML);
            if (FAILED(hRes)) return hRes;
            hRes = spParamInfo->PutParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskEnumRange)), vNewTexts);
            if (FAILED(hRes)) return hRes;
            hRes = spParamInfo->PutParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskDescriptor)),
                                                      CComVariant(bsDescriptionXML));
            if (FAILED(hRes)) return hRes;
        }
        return S_OK;
    }

protected:
    CxtFDT_DtmTranslationImpl() = default;

private:
    T& Owner() { return static_cast<T&>(*this); }

    template <class I>
    CComPtr<I> OwnPart() {
        CComPtr<I> spPart;
        Owner().GetControllingUnknown()->QueryInterface(I::iid, reinterpret_cast<void**>(&spPart));
        return spPart;
    }
    CComPtr<IxtFdtTranslation> OwnTranslation() { return OwnPart<IxtFdtTranslation>(); }

    // One enumeration: the entry texts with translated labels, in their order, and the
    // description document with the parameter's and the entries' translated descriptions. Texts
    // from the file are escaped where they enter the document.
    HRESULT TranslateEnumeration(IXMLDOMNode* pEnum, DWORD dwParID, const VARIANT& vEnumTexts, BSTR bsCodeStep,
                                 BSTR bsCode, VARIANT* pvNewTexts, BSTR* pbsDescriptionXML) {
        const auto number = static_cast<int>(dwParID);
        CComPtr<IXMLDOMDocument> spDoc;
        HRESULT hRes = pEnum->get_ownerDocument(&spDoc);
        if (FAILED(hRes) || !spDoc) return FAILED(hRes) ? hRes : E_FAIL;
        CComBSTR bsDescription;
        VARIANT_BOOL vbFound = VARIANT_FALSE;
        xt::translation::LocaleText(
            spDoc,
            xt::StringFormatW(u"localization/DTM/ParameterList/Parameter[@parId=\"%d\"]/Description", number),
            bsCodeStep, bsCode, &bsDescription, &vbFound);
        CComBSTR bsXML(xt::StringFormatW(u"<Enumeration id=\"%d\"><Description id=\"%d\">", number, number).c_str());
        if (!XT_CHECK(SUCCEEDED(AppendEscaped(bsXML, bsDescription)), "bsDescriptionXML.Append(bsDescription)"))
            return E_OUTOFMEMORY;
        bsXML.Append(u"</Description><EnumerationEntries>");
        DWORD dwEntries = 0;
        hRes = GetEnumerationCount(vEnumTexts, &dwEntries);
        if (FAILED(hRes)) return hRes;
        std::vector<CComBSTR> texts;
        for (DWORD j = 0; j < dwEntries; ++j) {
            LONG lValue = 0;
            CComBSTR bsText;
            hRes = GetEnumEntry(vEnumTexts, j, &lValue, &bsText);
            if (FAILED(hRes)) return hRes;
            const auto entry = static_cast<int>(lValue);
            CComBSTR bsLabel;
            vbFound = VARIANT_FALSE;
            if (xt::translation::LocaleText(pEnum, xt::StringFormatW(u"EnumerationEntry[@id=\"%d\"]/Label", entry),
                                            bsCodeStep, bsCode, &bsLabel, &vbFound) == S_OK)
                bsText = bsLabel;
            CComBSTR bsEntryDescription;
            vbFound = VARIANT_FALSE;
            if (xt::translation::LocaleText(pEnum, xt::StringFormatW(u"EnumerationEntry[@id=\"%d\"]/Description", entry),
                                            bsCodeStep, bsCode, &bsEntryDescription, &vbFound) == S_OK) {
                bsXML.Append(xt::StringFormatW(u"<Description id=\"%d\">", entry).c_str());
                if (FAILED(AppendEscaped(bsXML, bsEntryDescription))) return E_OUTOFMEMORY;
                bsXML.Append(u"</Description>");
            }
            texts.emplace_back(xt::StringFormatW(u"%ld;%s", lValue, bsText.m_str ? bsText.m_str : u"").c_str());
        }
        bsXML.Append(u"</EnumerationEntries></Enumeration>");
        hRes = MakeEnumTexts(texts, pvNewTexts);
        if (FAILED(hRes)) return hRes;
        *pbsDescriptionXML = bsXML.Detach();
        return S_OK;
    }

    static HRESULT AppendEscaped(CComBSTR& bsXML, BSTR bsText) {
        if (SysStringLen(bsText) == 0) return S_OK;
        CComBSTR bsEscaped;
        const HRESULT hRes = Text2XML(bsText, &bsEscaped);
        if (FAILED(hRes)) return hRes;
        return bsXML.Append(bsEscaped);
    }
};
