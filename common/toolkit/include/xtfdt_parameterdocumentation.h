// One documentation line of a DTM parameter, as the function container writes a function's
// parameters into its documentation: the parameter's name with its data type, and its value as
// text, both escaped once where they enter the line.
#pragma once

#include "platform/ccombstr.h"
#include "platform/com_ptr.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// "\t\t\t<DocumentVariable fdt:name=\"<name> (<VT type>)\" fdt:display=\"<value>\" />" of the
// parameter dwParID of the object pObject (its controlling unknown); a new text the caller frees.
inline HRESULT ParameterDocumentation(IUnknown* pObject, DWORD dwParID, BSTR* pbsParamDoc) {
    XT_TRACE_FUNCTION("pClsid>::GetParameterDocumentation()");
    using xt::fdt::kSucceededText;
    if (!XT_ASSERT(pbsParamDoc != 0)) return E_INVALIDARG;
    CComPtr<IxtFdtParameterHandler4> spParamHandler;
    if (pObject) pObject->QueryInterface(IxtFdtParameterHandler4::iid, reinterpret_cast<void**>(&spParamHandler));
    if (!XT_ASSERT(spParamHandler != 0)) return E_FAIL;
    CComVariant vValue;
    CComBSTR bsName;
    VARTYPE vtType = VT_EMPTY;
    HRESULT hRes = spParamHandler->GetParameterInfo(CComVariant(dwParID, VT_UI4), &vValue, &bsName.m_str, &vtType,
                                                    nullptr, nullptr, nullptr, nullptr);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    CComBSTR bsType;
    ConvertVarTypeToString(vtType, &bsType.m_str);
    hRes = bsName.Append(u" (");
    if (!XT_CHECK(SUCCEEDED(hRes), "bsName.Append(\" (\")")) return hRes;
    hRes = bsName.AppendBSTR(bsType);
    if (!XT_CHECK(SUCCEEDED(hRes), "bsName.AppendBSTR(bsType)")) return hRes;
    hRes = bsName.Append(u")");
    if (!XT_CHECK(SUCCEEDED(hRes), "bsName.Append(L\")\")")) return hRes;
    // Name and value both come from the parameter table or the frame: each is escaped once.
    CComBSTR bsEscapedName;
    hRes = Text2XML(bsName, &bsEscapedName.m_str);
    if (!XT_CHECK(SUCCEEDED(hRes), "Text2XML(bsName, &bsEscapedName)")) return hRes;
    CComBSTR bsValue;
    ConvertValueToString(vValue, &bsValue.m_str);
    CComBSTR bsDisplay;
    hRes = Text2XML(bsValue, &bsDisplay.m_str);
    if (!XT_CHECK(SUCCEEDED(hRes), "Text2XML(bsValue, &bsDisplay)")) return hRes;
    CComBSTR bsLine;
    hRes = FormatFdtBSTR(&bsLine.m_str, u"\t\t\t<DocumentVariable fdt:name=\"%s\" fdt:display=\"%s\" />",
                         bsEscapedName.m_str ? bsEscapedName.m_str : u"", bsDisplay.m_str ? bsDisplay.m_str : u"");
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    *pbsParamDoc = bsLine.Detach();
    return S_OK;
}
}  // namespace xt::dtm
