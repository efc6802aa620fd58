// A DTM parameter as the frame sees it outside the parameter handler: an exported variable in
// the parameter document (filed in nested groups by its group path, with its access rights and
// its value as a display text or an fdt:Variant), and the audit-trail event of a changed value.
// All elements are built through the DOM, which escapes what it writes: the texts go in raw, so
// each reaches the frame escaped exactly once. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include <string>

#include "platform/codepage.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_dtminformation.h"
#include "xtfdt_dtmparametersetting.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// The characters that separate the group names of a group path.
inline constexpr const char16_t* kGroupPathSeparators = u" .,:;/";

// The group below pNode whose name is bsName; null when there is none. The name is compared in
// code: it never becomes part of a selection path.
inline HRESULT FindVariableGroup(IXMLDOMNode* pNode, BSTR bsName, IXMLDOMNode** ppGroup) {
    *ppGroup = nullptr;
    CComPtr<IXMLDOMNodeList> spGroups;
    // The relative path selects only direct children of pNode, so a group of the same name deeper
    // in the tree is not found from here.
    HRESULT hRes = pNode->selectNodes(CComBSTR(u"fdt:DtmVariables"), &spGroups);
    if (!XT_CHECK(SUCCEEDED(hRes), "spNodeVariables->selectSingleNode(CComBSTR(szNodeName), &spTempNode)")) return hRes;
    LONG lCount = 0;
    if (spGroups) spGroups->get_length(&lCount);
    // SysStringLen answers 0 for a null BSTR, so a null name is searched as the empty name. Both
    // sides are compared at their full BSTR length, not up to the first null character.
    const std::u16string_view name(bsName ? bsName : u"", SysStringLen(bsName));
    for (LONG i = 0; i < lCount; ++i) {
        CComPtr<IXMLDOMNode> spGroup;
        if (FAILED(spGroups->get_item(i, &spGroup)) || !spGroup) continue;
        CComQIPtr<IXMLDOMElement> spElement(spGroup);
        CComVariant vName;
        // getAttribute answers S_FALSE for a missing attribute, hence the test against S_OK. A
        // group without a name attribute is passed over and does not match even the empty name.
        if (!spElement || spElement->getAttribute(CComBSTR(u"name"), &vName) != S_OK || vName.vt != VT_BSTR) continue;
        // The match is exact and case-sensitive; of several groups with the same name the first
        // one in the list wins.
        if (std::u16string_view(vName.bstrVal, SysStringLen(vName.bstrVal)) == name) {
            *ppGroup = spGroup.Detach();
            return S_OK;
        }
    }
    // Not found is no error: the caller has to look at *ppGroup, not at the result, to learn
    // whether it must make the group.
    return S_OK;
}
}  // namespace xt::dtm

// Walks down the group path, reusing a group that exists and making one that does not, then lets
// AddDtmVariableEntry write the variable into the innermost group. For the paths Pump.Limits and
// Pump.State the first call makes Pump with Limits inside; the second finds Pump again and adds
// only State. Groups already made stay in the document when a later step fails.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::AddExportedVariable(IXMLDOMDocument* pXMLDoc,
                                                                         IXMLDOMNode* pNodeVarList, ParInfo& sParInfo) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::AddExportedVariable()");
    if (!XT_ASSERT(0 != pXMLDoc) || !XT_ASSERT(0 != pNodeVarList)) return E_POINTER;
    CComPtr<IXMLDOMNode> spNodeVariables(pNodeVarList);
    // The group path names the groups from the outside in; a missing group is made.
    CComBSTR bsPath(sParInfo.m_bsUserText);
    // An empty path skips the loop, and the variable lands directly below pNodeVarList.
    if (bsPath.Length() != 0) {
        // bLast is tested only at the top of the loop, so the name that arrives together with
        // bLast still gets its group before the loop ends.
        for (BOOL bLast = FALSE; !bLast;) {
            // Declared inside the loop because its bare m_str is handed out for writing: a string
            // kept from the round before could be overwritten without being freed.
            CComBSTR bsNext;
            HRESULT hRes = GetNextSeperatedString(&bsPath.m_str, xt::dtm::kGroupPathSeparators, &bsNext.m_str, &bLast);
            if (FAILED(hRes)) return hRes;
            CComPtr<IXMLDOMNode> spTempNode;
            hRes = xt::dtm::FindVariableGroup(spNodeVariables, bsNext, &spTempNode);
            if (FAILED(hRes)) return hRes;
            if (!spTempNode) {
                hRes = xml_AddElement(pXMLDoc, spNodeVariables, CComBSTR(u"fdt:DtmVariables"),
                                      CComBSTR(xt::dtm::kFdtDataTypesNamespace), &spTempNode);
                if (!XT_CHECK(SUCCEEDED(hRes),
                              "xml_AddElement(pXMLDoc, spNodeVariables, CComBSTR(L\"fdt:DtmVariables\"), "
                              "CComBSTR(L\"x-schema:FDTDataTypesSchema.xml\"), &spTempNode)"))
                    return hRes;
                // FindVariableGroup recognises a group by this attribute alone; without it the
                // next variable with the same path would get a second group.
                hRes = xml_AddAttribute(pXMLDoc, spTempNode, CComBSTR(u"name"), CComVariant(bsNext));
                if (!XT_CHECK(SUCCEEDED(hRes),
                              "xml_AddAttribute(pXMLDoc, spTempNode, CComBSTR(L\"name\"), CComVariant(bsNext))"))
                    return hRes;
            }
            // The next name is looked up inside this group, so Limits below Pump and Limits below
            // Valve stay two separate groups.
            spNodeVariables = spTempNode;
        }
    }
    const HRESULT hRes = Self()->AddDtmVariableEntry(pXMLDoc, spNodeVariables, sParInfo);
    if (!XT_CHECK(SUCCEEDED(hRes), "pT->AddDtmVariableEntry(pXMLDoc, spNodeVariables, sParInfo)")) return hRes;
    return S_OK;
}

// Writes one fdt:DtmVariable below the given group and has AddDtmVariableValue fill in its value.
// The element is added first and completed afterwards, so after a failure on the way the
// unfinished entry is not taken out again; the caller learns of it by the result.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::AddDtmVariableEntry(IXMLDOMDocument* pXMLDoc,
                                                                         IXMLDOMNode* pNodeDtmVariables,
                                                                         ParInfo& sParInfo) {
    XT_TRACE_FUNCTION("AddDtmVariableEntry()");
    if (!XT_ASSERT(0 != pXMLDoc) || !XT_ASSERT(0 != pNodeDtmVariables)) return E_POINTER;
    CComPtr<IXMLDOMNode> spNodeDtmVariable;
    HRESULT hRes = xml_AddElement(pXMLDoc, pNodeDtmVariables, CComBSTR(u"fdt:DtmVariable"),
                                  CComBSTR(xt::dtm::kFdtDataTypesNamespace), &spNodeDtmVariable);
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "xml_AddElement(pXMLDoc, pNodeDtmVariables, CComBSTR(\"fdt:DtmVariable\"), "
                  "CComBSTR(\"x-schema:FDTDataTypesSchema.xml\"), &spNodeDtmVariable)"))
        return hRes;
    if (!XT_ASSERT(spNodeDtmVariable)) return E_POINTER;
    // The name attribute carries the parameter's ID; m_bsName goes into the descriptor below.
    hRes = xml_AddAttribute(pXMLDoc, spNodeDtmVariable, CComBSTR(u"name"), CComVariant(sParInfo.m_bsParID));
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "xml_AddAttribute(pXMLDoc, spNodeDtmVariable, CComBSTR(\"name\"), CComVariant(sParInfo.m_bsParID))"))
        return hRes;
    // The descriptor is optional: it is left out when m_bsName is empty, and a failure to write it
    // does not stop the entry.
    if (sParInfo.m_bsName.Length() != 0) {
        hRes = xml_AddAttribute(pXMLDoc, spNodeDtmVariable, CComBSTR(u"descriptor"), CComVariant(sParInfo.m_bsName));
        XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    }
    hRes = Self()->AddDtmVariableValue(pXMLDoc, spNodeDtmVariable, sParInfo);
    if (!XT_CHECK(SUCCEEDED(hRes), "pT->AddDtmVariableValue(pXMLDoc, spNodeDtmVariable, sParInfo)")) return hRes;
    return S_OK;
}

// Adds fdt:Value with both access rights and below it one child in the form that ExportKind picks:
// a display text for 1, an fdt:Variant for 2. Any other kind ends in E_FAIL, which
// AddDtmVariableEntry and AddExportedVariable pass on to their callers.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::AddDtmVariableValue(IXMLDOMDocument* pXMLDoc,
                                                                         IXMLDOMNode* pNodeDtmVariable,
                                                                         ParInfo& sParInfo) {
    XT_TRACE_FUNCTION("AddDtmVariableValue()");
    if (!XT_ASSERT(0 != pXMLDoc) || !XT_ASSERT(0 != pNodeDtmVariable)) return E_POINTER;
    // A device parameter's rights are the device's; a DTM's own parameter can always be read.
    const bool bReadable = sParInfo.m_dwMode != PARMODE_DEVICE || (sParInfo.m_dwStatus & PS_DEVICEREAD);
    // The two rights are worked out separately and only label the value. A device parameter
    // without PS_DEVICEREAD is marked with readAccess 0, but that alone does not hold its value
    // back.
    const bool bWritable = xt::dtm::IsWritable(sParInfo);
    const CComBSTR bsReadable(bReadable ? u"1" : u"0");
    const CComBSTR bsWritable(bWritable ? u"1" : u"0");
    CComPtr<IXMLDOMNode> spNodeValue;
    HRESULT hRes = xml_AddElement(pXMLDoc, pNodeDtmVariable, CComBSTR(u"fdt:Value"),
                                  CComBSTR(xt::dtm::kFdtDataTypesNamespace), &spNodeValue);
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "xml_AddElement(pXMLDoc, pNodeDtmVariable, CComBSTR(\"fdt:Value\"), "
                  "CComBSTR(\"x-schema:FDTDataTypesSchema.xml\"), &spNodeValue)"))
        return hRes;
    hRes = xml_AddAttribute(pXMLDoc, spNodeValue, CComBSTR(u"readAccess"), CComVariant(bsReadable));
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "xml_AddAttribute(pXMLDoc, spNodeValue, CComBSTR(\"readAccess\"), CComVariant(bsReadable))"))
        return hRes;
    hRes = xml_AddAttribute(pXMLDoc, spNodeValue, CComBSTR(u"writeAccess"), CComVariant(bsWritable));
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "xml_AddAttribute(pXMLDoc, spNodeValue, CComBSTR(\"writeAccess\"), CComVariant(bsWritable))"))
        return hRes;
    switch (xt::dtm::ExportKind(sParInfo)) {
        case 1:
            hRes = Self()->AddValueDisplay(pXMLDoc, spNodeValue, sParInfo);
            if (!XT_CHECK(SUCCEEDED(hRes), "pT->AddValueDisplay(pXMLDoc, spNodeValue, sParInfo)")) return hRes;
            return S_OK;
        case 2: {
            CFdtVariant vTemp;
            vTemp.Copy(&sParInfo.m_vValue);
            CComBSTR bsTemp;
            // printXML yields finished markup rather than plain text, so it is added as a fragment
            // that becomes nodes; written as an attribute, its tags would be escaped.
            hRes = vTemp.printXML(&bsTemp.m_str);
            if (!XT_CHECK(SUCCEEDED(hRes), "vTemp.printXML(&bsTemp)")) return hRes;
            CComPtr<IXMLDOMNode> spVariant;
            xml_AppendFragment(pXMLDoc, spNodeValue, bsTemp, CComBSTR(xt::dtm::kFdtDataTypesNamespace), &spVariant);
            return S_OK;
        }
        default: return E_FAIL;  // not exportable: the value stays without a child
    }
}

// Writes the value as the string attribute of an fdt:Display element. The conversion comes before
// the element is made, so a value that has no text form fails here without leaving an empty
// fdt:Display behind.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::AddValueDisplay(IXMLDOMDocument* pXMLDoc, IXMLDOMNode* pNodeValue,
                                                                     ParInfo& sParInfo) {
    XT_TRACE_FUNCTION("AddValueDisplay()");
    if (!XT_ASSERT(0 != pXMLDoc) || !XT_ASSERT(0 != pNodeValue)) return E_POINTER;
    CComVariant vtTemp;
    // The text goes into a variant of its own, so m_vValue keeps its type and the parameter is not
    // changed by being exported.
    HRESULT hRes = ConvertVariantType(&vtTemp, &sParInfo.m_vValue, VT_BSTR, 0, 0);
    if (!XT_CHECK(SUCCEEDED(hRes), "ConvertVariantType(&vtTemp, &sParInfo.m_vValue, VT_BSTR)")) return hRes;
    if (!XT_ASSERT(VT_BSTR == vtTemp.vt)) return E_FAIL;
    CComPtr<IXMLDOMNode> spNodeDisplay;
    hRes = xml_AddElement(pXMLDoc, pNodeValue, CComBSTR(u"fdt:Display"), CComBSTR(xt::dtm::kFdtDataTypesNamespace),
                          &spNodeDisplay);
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "xml_AddElement(pXMLDoc, pNodeValue, CComBSTR(L\"fdt:Display\"), "
                  "CComBSTR(L\"x-schema:FDTDataTypesSchema.xml\"), &spNodeDisplay)"))
        return hRes;
    // The raw text: the DOM escapes it once when the document is written.
    hRes = xml_AddAttribute(pXMLDoc, spNodeDisplay, CComBSTR(u"string"), vtTemp);
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "xml_AddAttribute(pXMLDoc, spNodeDisplay, CComBSTR(L\"string\"), CComVariant(bsTemp))"))
        return hRes;
    return S_OK;
}

// Reports one changed value to the audit trail: the event name is built from the variable name and
// the type, both values are turned into text, and the descriptor goes along.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SendVariableEvent(LPCSTR lpszVariableName, VARIANT vFrom,
                                                                       VARIANT vTo, LPCSTR lpszDescriptor) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::SendVariableEvent()");
    if (!XT_ASSERT(0 != lpszVariableName)) return E_INVALIDARG;
    // An empty vFrom stands for a value that had none before and may meet a new value of another
    // type. Otherwise both types must be equal: a change from VT_I4 to VT_R4 is refused.
    if (vFrom.vt != VT_EMPTY && !XT_CHECK(vFrom.vt == vTo.vt, "((&vFrom)->vt) == ((&vTo)->vt)")) return E_INVALIDARG;
    CComPtr<IxtFdtAuditTrail> spAuditTrail = OwnPart<IxtFdtAuditTrail>();
    // Without an audit trail there is nothing to record, which counts as success.
    if (!spAuditTrail) return S_OK;
    CComBSTR bsType;
    // The type is taken from vTo because vFrom may be empty.
    ConvertVarTypeToString(vTo.vt, &bsType.m_str);
    const std::u16string name = xt::AnsiToUtf16(lpszVariableName);
    CComBSTR bsVariableEventName;
    // When there is no type text the parentheses stay empty: the variable Level is then recorded
    // as "Level ()".
    HRESULT hRes =
        FormatFdtBSTR(&bsVariableEventName.m_str, u"%s (%s)", name.c_str(), bsType.m_str ? bsType.m_str : u"");
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "FormatFdtBSTR(&bsVariableEventName, CComBSTR(L\"%s (%s)\"), "
                  "(WCHAR*)CA2W((LPTSTR) lpszVariableName), (WCHAR*)bsType)"))
        return hRes;
    // The raw texts: the audit trail escapes what it writes into its event.
    auto valueText = [](const VARIANT& v, const char16_t* fallback) {
        // A value that cannot become text is replaced by the fallback words, so the event is still
        // sent.
        CFdtVariant vText;
        if (FAILED(vText.ChangeType(VT_BSTR, &v)) || vText.vt != VT_BSTR) return CComBSTR(fallback);
        return CComBSTR(vText.bstrVal);
    };
    const CComBSTR bsOld = vFrom.vt == VT_EMPTY ? CComBSTR(u"Not Initialized") : valueText(vFrom, u"old value");
    const CComBSTR bsNew = valueText(vTo, u"new value");
    const CComBSTR bsDescriptor(lpszDescriptor ? xt::AnsiToUtf16(lpszDescriptor).c_str() : u"");
    // A failed record does not reach the caller, who gets S_OK either way.
    hRes = spAuditTrail->AddVariableEvent(bsDescriptor, bsVariableEventName, bsOld, bsNew);
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    return S_OK;
}
