// The PARAMETERS document of a parameter handler: its parameters' current values as one XML text,
// and values set from such a text. It serves the export and import of a DTM's parameters, the
// exchange of the values a user changed (IxtFdtParametersImportExport, and the frame's
// OnParameterChanged), and the OnParameterChangedDocument the DTM sends when its data set is
// stored. Included at the end of xtfdt_parameterhandlerimpl.h.
//
// Written exactly as below (\r\n is CR LF, \t TAB), one entry per parameter that passes the
// filters, in ascending id; no entry at all gives an empty (null) text, not an empty element:
//   <PARAMETERS> \r\n
//   <Parameter \r\n\tid    ="%lu" \r\n\tname  ="%s" \r\n\ttype  ="%s" \r\n\tvalue ="%s" \r\n/> \r\n
//   </PARAMETERS> \r\n
// id: the number; name: the parameter's name; type: the VARTYPE name of the value as it is held
// ("VT_UI1", "VT_UI1 | VT_ARRAY"); value: its display text. Name and value are escaped for a
// double-quoted attribute, so a (translated) name holding &, < or " keeps the text well formed.
//
// Reading takes any well-formed text whose root is PARAMETERS: for each parameter the first entry
// of its id, when its type names the parameter's data type exactly (letter case counts), sets the
// value as a change that is not a user's. Entries of ids the handler lacks, and parameters without
// an entry, are left alone.
#pragma once

#include <string_view>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/msxml.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_parameterhandlerimpl.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::param {
inline constexpr const char16_t* kXmlDeclaration = u"<?xml version=\"1.0\"?> \r\n";
inline constexpr const char16_t* kParametersDocument = u"<PARAMETERS> \r\n%s</PARAMETERS> \r\n";
inline constexpr const char16_t* kParameterEntry =
    u"<Parameter \r\n\tid    =\"%lu\" \r\n\tname  =\"%s\" \r\n\ttype  =\"%s\" \r\n\tvalue =\"%s\" \r\n/> \r\n";
// The id is the handler's own number, never outside text, so it may stand in the path.
inline constexpr const char16_t* kParameterPath = u"PARAMETERS/Parameter[@id=\"%lu\"]";

// One entry of the document for a record.
inline HRESULT ParameterEntry(const ParInfo& sParInfo, BSTR* pbsEntry) {
    CComBSTR bsType, bsValue, bsEscapedValue, bsEscapedName;
    ConvertVarTypeToString(sParInfo.m_vValue.vt, &bsType.m_str);
    ConvertValueToString(sParInfo.m_vValue, &bsValue.m_str);
    HRESULT hRes = Text2XML(bsValue, &bsEscapedValue.m_str);
    if (SUCCEEDED(hRes)) hRes = Text2XML(sParInfo.m_bsName, &bsEscapedName.m_str);
    if (FAILED(hRes)) return hRes;
    auto text = [](const CComBSTR& b) { return b.m_str ? static_cast<LPCOLESTR>(b.m_str) : u""; };
    return FormatFdtBSTR(pbsEntry, kParameterEntry, sParInfo.m_dwParID, text(bsEscapedName), text(bsType),
                         text(bsEscapedValue));
}
}  // namespace xt::param

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::PutParamValuesToXML(BSTR bsTitle, BOOL bPersistentOnly,
                                                                   BOOL bUserChangedOnly, BSTR* pbsXmlResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::PutParamValuesToXML()");
    using xt::fdt::kSucceededText;
    if (!XT_CHECK(pbsXmlResult != 0, "bsXmlResult != 0")) return E_POINTER;
    return xt::fdt::NoThrow("!\"exception from PutParamValuesToXML!\"", [&]() -> HRESULT {
        m_lProgressShown = 0;
        LONG lCount = 0;
        HRESULT hRes = ParCollCount(&lCount);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        CComBSTR bsParamList;
        for (LONG i = 0; i < lCount; ++i) {
            ParInfo sParInfo;
            hRes = ParCollItem(i, &sParInfo);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
            if (bsTitle) ShowProgressPercentValue(i, lCount, bsTitle);
            if (bPersistentOnly && !sParInfo.m_bPersistent) continue;
            if (bUserChangedOnly && !(sParInfo.m_dwStatus & PS_USERCHANGED)) continue;
            CComBSTR bsTemp;
            hRes = xt::param::ParameterEntry(sParInfo, &bsTemp.m_str);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) continue;  // the others are still written
            hRes = bsParamList.AppendBSTR(bsTemp);
            if (!XT_CHECK(SUCCEEDED(hRes), "bsParamList.AppendBSTR(bsTemp)")) return hRes;
        }
        if (bsTitle) ShowProgressPercentValue(0, lCount, CComBSTR(u""));
        if (bsParamList.Length() == 0) {
            *pbsXmlResult = nullptr;
            return S_OK;
        }
        CComBSTR bsDocument;
        hRes = FormatFdtBSTR(&bsDocument.m_str, xt::param::kParametersDocument, bsParamList.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        *pbsXmlResult = bsDocument.Detach();
        return S_OK;
    });
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetParamValuesFromXML(BSTR bsXmlInput, BSTR bsTitle) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::GetParamValuesFromXML()");
    using xt::fdt::kSucceededText;
    if (!XT_CHECK(bsXmlInput != 0, "bsXmlInput != 0")) return E_POINTER;
    return xt::fdt::NoThrow("!\"exception from GetParamValuesFromXML!\"", [&]() -> HRESULT {
        m_lProgressShown = 0;
        // The document declares no schema: it only has to be well formed.
        CComPtr<IXMLDOMDocument2> spDoc;
        VARIANT_BOOL vbLoadSuccess = VARIANT_FALSE;
        HRESULT hRes = xml_LoadDocument(bsXmlInput, &spDoc, &vbLoadSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes) && vbLoadSuccess == VARIANT_TRUE,
                      "(((HRESULT)(hRes)) >= 0) && vbLoadSuccess == ((VARIANT_BOOL)-1)"))
            return FAILED(hRes) ? hRes : E_FAIL;
        LONG lCount = 0;
        hRes = ParCollCount(&lCount);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        for (LONG i = 0; i < lCount; ++i) {
            ParInfo sParInfo;
            hRes = ParCollItem(i, &sParInfo);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
            CComBSTR bsPath;
            hRes = FormatFdtBSTR(&bsPath.m_str, xt::param::kParameterPath, sParInfo.m_dwParID);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) continue;
            CComPtr<IXMLDOMNodeList> spNodes;
            hRes = spDoc->selectNodes(bsPath, &spNodes);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText) || !spNodes) continue;
            CComPtr<IXMLDOMNode> spNode;
            if (FAILED(spNodes->get_item(0, &spNode)) || !spNode) continue;  // the first entry counts
            CComVariant vType;
            hRes = xml_GetParam(spNode, CComBSTR(u"@type"), &vType, VT_BSTR);
            XT_CHECK(SUCCEEDED(hRes), kSucceededText);
            const std::u16string_view type = SUCCEEDED(hRes) && vType.vt == VT_BSTR && vType.bstrVal
                                                 ? std::u16string_view(vType.bstrVal, SysStringLen(vType.bstrVal))
                                                 : std::u16string_view();
            CComBSTR bsDataType;
            ConvertVarTypeToString(sParInfo.m_vtDataType, &bsDataType.m_str);
            if (type != bsDataType.View()) continue;
            CComVariant vValue;
            hRes = xml_GetParam(spNode, CComBSTR(u"@value"), &vValue, sParInfo.m_vtDataType);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) continue;
            hRes = InitParameterValue(sParInfo.m_dwParID, vValue);
            XT_CHECK(SUCCEEDED(hRes), kSucceededText);
            if (bsTitle) ShowProgressPercentValue(i, lCount, bsTitle);
        }
        if (bsTitle) ShowProgressPercentValue(0, lCount, CComBSTR(u""));
        return S_OK;
    });
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::ExportParamValuesAsXML(BSTR* pbsXml) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ExportParamValuesAsXML()");
    if (!XT_CHECK(pbsXml != 0, "pbsXml != 0")) return E_POINTER;
    CComBSTR bsParameters;
    const HRESULT hRes = PutParamValuesToXML(CComBSTR(u"Export"), TRUE, FALSE, &bsParameters.m_str);
    CComBSTR bsXml(xt::param::kXmlDeclaration);
    if (bsXml.AppendBSTR(bsParameters) != S_OK) return E_OUTOFMEMORY;
    *pbsXml = bsXml.Detach();  // set in either case
    return hRes;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::ImportParamValuesAsXML(BSTR bsXml) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ImportParamValuesAsXML()");
    return GetParamValuesFromXML(bsXml, CComBSTR(u"Import"));
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::PutTransientParametersToXml(BSTR* pbsXml) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::PutTransientParametersToXml()");
    return PutParamValuesToXML(nullptr, FALSE, TRUE, pbsXml);
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetTransientParametersFromXml(BSTR bsXml) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::GetTransientParametersFromXml()");
    return GetParamValuesFromXML(bsXml, nullptr);
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetTransientParamsFromXML(BSTR bsXml) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::GetTransientParamsFromXML()");
    return GetParamValuesFromXML(bsXml, nullptr);
}
