// The parameter handler's validation of candidate values (IxtFdtParameterValidation). Included
// at the end of xtfdt_parameterhandlerimpl.h.
#pragma once

#include "xtfdt_parameterhandlerimpl.h"

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::ValidateValue(VARIANT vParID, VARIANT vValue, LONG* plResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ValidateValue()");
    if (!XT_ASSERT(plResult != 0)) return E_INVALIDARG;
    *plResult = PS_DEFERROR;  // "no check made" until the stored status is known
    // Its own conversion: an id that does not convert is returned without an assertion line.
    CComVariant vTemp;
    if (const HRESULT hr = ::VariantChangeType(&vTemp, &vParID, 0, VT_UI4); FAILED(hr)) return hr;
    if (!XT_ASSERT(VT_UI4 == ((&vTemp)->vt))) return E_FAIL;
    const DWORD dwParID = vTemp.ulVal;
    ParInfo sParInfo;
    if (const HRESULT hr = ParCollGetItemById(dwParID, &sParInfo); FAILED(hr)) return hr;
    DWORD dwStatus = sParInfo.m_dwStatus;
    *plResult = static_cast<LONG>(dwStatus);
    if (dwStatus & PS_DEFERROR) return S_OK;  // a broken definition checks nothing

    BOOL bValid = FALSE;
    HRESULT hRes = E_FAIL;
    switch (sParInfo.m_wValueType) {
    case VALTYPE_DEFAULT: hRes = Owner()->ValidateDefaultValue(sParInfo, vValue, &bValid); break;
    case VALTYPE_ENUMERATION: hRes = Owner()->ValidateEnumerationValue(sParInfo, vValue, &bValid); break;
    case VALTYPE_BITENUMERATION: hRes = Owner()->ValidateBitEnumerationValue(sParInfo, vValue, &bValid); break;
    default: XT_ASSERT(false); return E_FAIL;
    }
    if (FAILED(hRes)) return hRes;
    dwStatus = bValid ? (dwStatus & ~PS_INVALID) : (dwStatus | PS_INVALID);
    // The candidate is compared in its own type, as the caller gave it.
    if (!IsVariantEqual(sParInfo.m_vValue, vValue))
        dwStatus |= PS_DEVICEDIFF;
    else if (sParInfo.m_dwMode != PARMODE_DTM)
        dwStatus &= ~PS_DEVICEDIFF;
    *plResult = static_cast<LONG>(dwStatus);
    return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::SetValidateParameter(VARIANT vParID, VARIANT vValue,
                                                                    VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::SetValidateParameter()");
    if (!XT_ASSERT(0 != pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    LONG lStatus = 0;
    if (const HRESULT hr = ValidateValue(vParID, vValue, &lStatus); FAILED(hr)) return hr;
    if (static_cast<DWORD>(lStatus) & PS_DEFERROR) {
        *pvbResult = VARIANT_TRUE;  // taken as it stands: nothing to store against a broken definition
        return S_OK;
    }
    DWORD dwParID = PARID_NONE;
    if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, &dwParID); FAILED(hr)) return hr;

    // A value that cannot become the data type is refused before the status is written, so the
    // stored status never describes a value that was not stored.
    ParInfo sParInfo;
    if (const HRESULT hr = GetParamAttributes(dwParID, eMaskDataType, &sParInfo); FAILED(hr)) return hr;
    CComVariant vCheck;
    if (const HRESULT hr = xt::param::ValueAsType(vValue, sParInfo.m_vtDataType, &vCheck); FAILED(hr)) return hr;

    // Written without a message: the value's own message follows.
    sParInfo.m_dwStatus = static_cast<DWORD>(lStatus);
    if (const HRESULT hr = ParCollSetParamAttributes(dwParID, eMaskStatus, sParInfo); FAILED(hr)) return hr;
    if (const HRESULT hr = SetParameterValue(CComVariant(dwParID), vValue); FAILED(hr)) return hr;
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}
