// The DTM base's taking over of a frame's parameter document: the DTM's tag, the protocol part,
// then the exported variables, all checked before any of them is written. Included at the end of
// xtfdt_basedtmimpl.h.
#pragma once

#include <vector>

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// The parameter whose value is the DTM's tag.
inline constexpr DWORD eTagID = 1;
inline constexpr const char16_t* kExportedVariables = u"FDT/DtmDevice/ExportedVariables/fdt:DtmVariables/";

// The two-bit export kind of a parameter: 0 not exported, 1 a display text, 2 an fdt:Variant.
inline DWORD ExportKind(const ParInfo& sParInfo) { return sParInfo.m_dwItemFlags & 0x3; }

// A device parameter is written to the device, another only in the DTM.
inline bool IsWritable(const ParInfo& sParInfo) {
    return sParInfo.m_dwMode == PARMODE_DEVICE ? (sParInfo.m_dwStatus & PS_DEVICEWRITE) != 0
                                               : (sParInfo.m_dwStatus & PS_OFFLINEWRITE) != 0;
}

// The document's variable of one parameter, found by comparing its name in code: the name is the
// parameter table's, but the document's names never become part of a query.
inline CComPtr<IXMLDOMNode> ExportedVariableOf(IXMLDOMDocument* pDoc, BSTR bsName) {
    CComBSTR bsPath(kExportedVariables);
    bsPath.Append(u"/fdt:DtmVariable");
    CComPtr<IXMLDOMNodeList> spVariables;
    if (FAILED(pDoc->selectNodes(bsPath, &spVariables)) || !spVariables) return nullptr;
    const std::u16string_view wanted(bsName ? bsName : u"", SysStringLen(bsName));
    for (CComPtr<IXMLDOMNode> spVariable; spVariables->nextNode(&spVariable) == S_OK && spVariable;
         spVariable.Release()) {
        CComBSTR bsVariableName;
        if (GetXMLValue(&bsVariableName, spVariable, CComBSTR(u"@name")) == S_OK &&
            std::u16string_view(bsVariableName.m_str ? bsVariableName.m_str : u"", bsVariableName.Length()) == wanted)
            return spVariable;
    }
    return nullptr;
}

// The value a variable gives for a parameter of export kind 1 or 2, in the parameter's type for
// a display text and in its own type for an fdt:Variant.
inline HRESULT ExportedValueOf(IXMLDOMNode* pVariable, const ParInfo& sParInfo, VARIANT* pvValue) {
    switch (ExportKind(sParInfo)) {
        case 1: return xml_GetParam(pVariable, CComBSTR(u"fdt:Value/fdt:Display/@string"), pvValue, sParInfo.m_vtDataType);
        case 2: {
            CComPtr<IXMLDOMNode> spVariant;
            if (FAILED(pVariable->selectSingleNode(CComBSTR(u"fdt:Value/fdt:Variant"), &spVariant)) || !spVariant)
                return E_FAIL;
            CFdtVariant value;
            const HRESULT hr = value.readXML(spVariant);
            if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
            return VariantCopy(pvValue, &value);
        }
        default: LogAssertion(__FILE__, __LINE__, "!\"Not supported data type!\""); return E_FAIL;
    }
}
}  // namespace xt::dtm

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::DoParameterSetting(IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::DoParameterSetting()");
    if (!XT_ASSERT(pDoc)) return E_POINTER;
    CComPtr<IxtFdtParameterHandler4> spPH = OwnPart<IxtFdtParameterHandler4>();
    if (!XT_ASSERT(spPH)) return E_NOINTERFACE;
    CComBSTR bsTag;
    HRESULT hr = GetXMLValue(&bsTag, pDoc, CComBSTR(u"FDT/DtmDevice/@fdt:tag"));
    if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
    hr = spPH->SetParameterValue(CComVariant(static_cast<int>(xt::dtm::eTagID)), CComVariant(bsTag));
    if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
    if (CComPtr<IxtFdtCommClientParameterProtocol> spProtocol = OwnPart<IxtFdtCommClientParameterProtocol>()) {
        VARIANT_BOOL vbOk = VARIANT_FALSE;
        hr = spProtocol->SetProtocolParameters(pDoc, &vbOk);
        if (!XT_ASSERT(SUCCEEDED(hr))) return hr;
        if (!XT_ASSERT(vbOk)) return E_FAIL;
    }

    CComBSTR bsAllPath(xt::dtm::kExportedVariables);
    bsAllPath.Append(u"/fdt:DtmVariable");
    CComPtr<IXMLDOMNodeList> spVariables;
    LONG lenVariableList = 0;
    if (SUCCEEDED(pDoc->selectNodes(bsAllPath, &spVariables)) && spVariables) spVariables->get_length(&lenVariableList);
    if (lenVariableList == 0) return S_OK;
    LONG lCount = 0;
    hr = this->ParCollCount(&lCount);
    if (!XT_ASSERT(SUCCEEDED(hr))) return hr;

    // Check pass: every variable must name a writable, exported parameter and carry a valid value
    // before any of them is written.
    CComPtr<IxtFdtParameterValidation> spValidation = OwnPart<IxtFdtParameterValidation>();
    std::vector<DWORD> vecParIds;
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        if (FAILED(this->ParCollItem(i, &sParInfo)) || xt::dtm::ExportKind(sParInfo) == 0) continue;
        CComPtr<IXMLDOMNode> spVariable = xt::dtm::ExportedVariableOf(pDoc, sParInfo.m_bsParID);
        if (!spVariable) continue;
        CComVariant vParam;
        if (xt::dtm::ExportedValueOf(spVariable, sParInfo, &vParam) != S_OK || !xt::dtm::IsWritable(sParInfo)) continue;
        if (spValidation) {
            LONG lResult = 0;
            hr = spValidation->ValidateValue(CComVariant(sParInfo.m_dwParID, VT_UI4), vParam, &lResult);
            if (FAILED(hr)) return hr;
            if (!XT_ASSERT((0 == (lResult & PS_INVALID)))) return E_FAIL;
        }
        vecParIds.push_back(sParInfo.m_dwParID);
    }
    const LONG lVecSize = static_cast<LONG>(vecParIds.size());
    if (!XT_ASSERT(lenVariableList == lVecSize)) return E_FAIL;

    // Write pass.
    for (DWORD dwParID : vecParIds) {
        ParInfo sParInfo;
        hr = this->ParCollGetItemById(dwParID, &sParInfo);
        if (FAILED(hr)) return hr;
        CComPtr<IXMLDOMNode> spVariable = xt::dtm::ExportedVariableOf(pDoc, sParInfo.m_bsParID);
        CComVariant vParam;
        if (!spVariable || xt::dtm::ExportedValueOf(spVariable, sParInfo, &vParam) != S_OK) continue;
        if (!xt::dtm::IsWritable(sParInfo)) continue;
        const CComVariant vParID(dwParID, VT_UI4);
        hr = spPH->SetParameterValue(vParID, vParam);
        if (FAILED(hr)) {
            LogAssertion(__FILE__, __LINE__, "spPH->SetParameterValue(vParID, vParam)");
            return hr;
        }
    }
    return S_OK;
}
