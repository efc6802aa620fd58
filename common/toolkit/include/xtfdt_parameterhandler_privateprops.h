// The parameter handler's private properties: named, typed values of the defining DTM's own,
// kept as one document in each parameter's m_vPrivateProps and reached through
// IxtFdtParameterInfo with a name in place of an attribute id. Included at the end of
// xtfdt_parameterhandlerimpl.h.
#pragma once

#include "xtfdt_parameterhandlerimpl.h"
#include "xtfdt_privateprops.h"

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetPrivatePropertiesText(VARIANT vParID, BSTR* pbsText) {
    CComVariant vProps;
    // Through the interface method, so an object that keeps its properties elsewhere is asked.
    const HRESULT hRes = GetParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskPrivateProps)), &vProps);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (vProps.vt != VT_BSTR) return E_NOTIMPL;  // a parameter defined without private properties
    *pbsText = vProps.bstrVal;
    vProps.vt = VT_EMPTY;  // the caller owns the text now
    return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetPrivateProperty(VARIANT vParID, BSTR bsPropName,
                                                                  VARIANT* pvPropValue) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::GetPrivateProperty()");
    if (!XT_CHECK(pvPropValue != 0, "pvPropValue != 0")) return E_POINTER;
    CComBSTR bsText;
    const HRESULT hRes = GetPrivatePropertiesText(vParID, &bsText);
    if (hRes == E_NOTIMPL) XT_CHECK(false, "!\"You have to overwrite GetPrivateProperties!\"");
    if (FAILED(hRes)) return hRes;
    return xt::param::ReadPrivateProperty(bsText, bsPropName, pvPropValue);
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::PutPrivateProperty(VARIANT vParID, BSTR bsPropName,
                                                                  VARIANT vPropValue) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::PutPrivateProperty()");
    CComBSTR bsText;
    HRESULT hRes = GetPrivatePropertiesText(vParID, &bsText);
    if (hRes == E_NOTIMPL) XT_CHECK(false, "!\"You have to overwrite GetPrivateProperties\"");
    if (FAILED(hRes)) return hRes;
    CComBSTR bsChanged;
    hRes = xt::param::WritePrivateProperty(bsText, bsPropName, vPropValue, &bsChanged.m_str);
    if (hRes != S_OK) return hRes;  // nothing stored
    // The whole document goes back, so the text changes at once or not at all.
    hRes = PutParameterAttribute(vParID, CComVariant(static_cast<int>(eMaskPrivateProps)), CComVariant(bsChanged));
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    return hRes;
}
