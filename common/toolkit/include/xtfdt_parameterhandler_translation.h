// The parameter handler's own texts in the DTM's language: enumeration entries a relation has
// replaced and the prompts of upload and download, looked up in the object's translation
// document (IxtFdtTranslation), falling back to the text at hand or to built-in English texts.
// Included at the end of xtfdt_parameterhandlerimpl.h.
#pragma once

#include <string>
#include <vector>

#include "platform/format.h"
#include "xtfdt_functions_array.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_parameterhandlerimpl.h"

namespace xt::param {
// The built-in text of a handler message; null for an id without one.
inline const OLECHAR* ParamHandlerMessageText(DWORD dwMessageId) {
    switch (dwMessageId) {
        case 1001: return u"There was an error during upload parameters.\r\nDo you want to stop upload?";
        case 1002: return u"Upload Parameters";
        case 1003: return u"There was an error during download parameters.\r\nDo you want to stop download?";
        case 1004: return u"Download Parameters";
        default: return nullptr;
    }
}

// The translation of a path: S_OK with the text, S_FALSE when the document has none, or the
// failure of the call.
// *pbsText is taken as empty.
inline HRESULT TranslatePath(IxtFdtTranslation* pTranslation, const std::u16string& path, BSTR* pbsText) {
    BSTR bsText = nullptr;
    VARIANT_BOOL vbTranslated = VARIANT_FALSE;
    const HRESULT hRes = pTranslation->TranslateString(CComBSTR(path.c_str()), &bsText, &vbTranslated);
    CComBSTR bsOwned;
    bsOwned.Attach(bsText);
    if (FAILED(hRes)) return hRes;
    if (hRes != S_OK || vbTranslated == VARIANT_FALSE || !bsOwned) return S_FALSE;
    *pbsText = bsOwned.Detach();
    return S_OK;
}
}  // namespace xt::param

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::TranslateEnumEntry(DWORD dwParID, LONG lValue, BSTR* pbsText) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::TranslateEnumEntry()");
    if (!XT_CHECK(pbsText != 0, "0 != pbsText")) return E_POINTER;
    *pbsText = nullptr;
    CComPtr<IxtFdtTranslation> spTranslation = OwnerInterface<IxtFdtTranslation>();
    if (!spTranslation) return E_FAIL;
    const std::u16string path = xt::StringFormatW(
        u"localization/DTM/EnumerationList/Enumeration[@id=\"%u\"]/EnumerationEntry[@id=\"%d\"]",
        static_cast<unsigned int>(dwParID), static_cast<int>(lValue));
    CComBSTR bsText;
    const HRESULT hRes = xt::param::TranslatePath(spTranslation, path, &bsText);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return E_FAIL;
    if (hRes != S_OK) return E_FAIL;
    *pbsText = bsText.Detach();
    return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::TranslateEnumParameter(DWORD dwParID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::TranslateEnumParameter()");
    using xt::fdt::kSucceededText;
    const CComVariant vParID(dwParID, VT_UI4);
    CComVariant vValueType;
    HRESULT hRes = GetParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskValueType)), &vValueType);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    const DWORD dwValueType = xt::param::VariantAsNumber(vValueType);
    if (dwValueType != VALTYPE_ENUMERATION && dwValueType != VALTYPE_BITENUMERATION) return S_OK;
    if (!OwnerInterface<IxtFdtTranslation>()) return S_OK;
    CComVariant vEnumRange;
    hRes = GetParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskEnumRange)), &vEnumRange);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    DWORD dwCount = 0;
    hRes = GetEnumerationCount(vEnumRange, &dwCount);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    std::vector<CComBSTR> vecEntries;
    vecEntries.reserve(dwCount);
    for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
        LONG lValue = 0;
        CComBSTR bsText;
        hRes = GetEnumEntry(vEnumRange, dwPos, &lValue, &bsText.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        CComBSTR bsTranslated;
        if (TranslateEnumEntry(dwParID, lValue, &bsTranslated.m_str) == S_OK) bsText = bsTranslated;
        // The value in decimal, whatever form the definition gave it.
        const std::u16string entry = xt::StringFormatW(u"%ld;%s", lValue, bsText.m_str ? bsText.m_str : u"");
        vecEntries.emplace_back(static_cast<int>(entry.size()), entry.data());
    }
    CComVariant vTranslated;
    hRes = MakeEnumTexts(vecEntries, &vTranslated);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    hRes = PutParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskEnumRange)), vTranslated);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::TranslateParamHandlerMessage(DWORD dwMessageId, BSTR* pbsMessage) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::TranslateParamHandlerMessage()");
    if (!XT_CHECK(0 != pbsMessage, "0 != pbsMessage")) return E_POINTER;
    *pbsMessage = nullptr;
    if (CComPtr<IxtFdtTranslation> spTranslation = OwnerInterface<IxtFdtTranslation>()) {
        const std::u16string path =
            xt::StringFormatW(u"localization/ToolkitMessages/Message[@id=\"%d\"]", static_cast<int>(dwMessageId));
        CComBSTR bsText;
        const HRESULT hRes = xt::param::TranslatePath(spTranslation, path, &bsText);
        XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);  // a failed lookup falls back as a missing one
        if (hRes == S_OK) {
            *pbsMessage = bsText.Detach();
            return S_OK;
        }
    }
    if (const OLECHAR* pszText = xt::param::ParamHandlerMessageText(dwMessageId)) {
        *pbsMessage = SysAllocString(pszText);
        if (!*pbsMessage) return E_OUTOFMEMORY;
    }
    return S_OK;
}
