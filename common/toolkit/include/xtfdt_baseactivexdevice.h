// A user interface's way to the field device, always through its DTM's parameter handler: the
// blocking pair waits for the device (filling an online value, storing a row of an online
// dialog), the firing pair only starts a request, whose answer the DTM later announces to its
// user interfaces; the firing pair's failures end as texts for the output hook. Included at the
// end of xtfdt_baseactiveximpl.h.
#pragma once

#include "xtfdt_baseactiveximpl.h"
#include "xtfdt_baseactivexedit.h"
#include "xtfdt_variant.h"

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReadParamFromDevice(DWORD dwParId) {
    if (!XT_CHECK(m_spParamHandler, "spParamHandler != 0")) return E_POINTER;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    const HRESULT hRes = m_spParamHandler->BlockingReadDeviceParameter(CComVariant(dwParId, VT_UI4), &vbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    if (!XT_CHECK(vbSuccess == VARIANT_TRUE, "vbSuccess == ((VARIANT_BOOL)-1)")) return E_FAIL;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::WriteParamToDevice(DWORD dwParId) {
    if (m_dwDialogType & DLGTYPE_OFFLINE) return Self()->SetParamToDataSet(dwParId);
    CComVariant vValue;
    HRESULT hRes = ShownStorableValue(dwParId, &vValue, "spParamHandler != 0");
    if (hRes != S_OK) return hRes;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = m_spParamHandler->BlockingWriteDeviceParameter(CComVariant(dwParId, VT_UI4), vValue, &vbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    return vbSuccess ? S_OK : S_FALSE;
}

// What both firing operations check before a request goes out; *pbGo false: the answer is the
// result (a missing handler is told and is no failure).
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::FireRowCheck(DWORD dwIndex, const char* szEmptyMap, bool* pbGo) {
    *pbGo = false;
    if (!m_spParamHandler) {
        Self()->SetOutputString(CComBSTR(" Could not retrieve private interface of dtm!"));
        return S_OK;
    }
    if (!m_pParInfo) {
        ErrorMsg("No Parameter Map available!");
        return E_UNEXPECTED;
    }
    if (m_dwParamCount == 0) {
        ErrorMsg("%s", szEmptyMap);
        return S_FALSE;
    }
    if (dwIndex >= m_dwParamCount) {
        // The map has no such row: no request.
        ErrorMsg("Parameter Index not in valid range (0..%d)!", static_cast<int>(m_dwParamCount - 1));
        return E_INVALIDARG;
    }
    *pbGo = true;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::FireReadDeviceParameter(DWORD dwIndex) {
    bool bGo = false;
    const HRESULT hCheck = FireRowCheck(dwIndex, "No Parameter in Paramter Map!", &bGo);
    if (!bGo) return hCheck;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    const HRESULT hRes =
        m_spParamHandler->ReadDeviceParameter(CComVariant(m_pParInfo[dwIndex].m_dwParID, VT_UI4), &vbSuccess);
    if (FAILED(hRes) || hRes == S_FALSE) {
        ErrorMsg("ReadDeviceParameter failed (hRes = %08X)!", static_cast<unsigned>(hRes));
        return hRes;
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::FireWriteDeviceParameter(DWORD dwIndex) {
    bool bGo = false;
    const HRESULT hCheck = FireRowCheck(dwIndex, "No Parameter Map in Parameter Map!", &bGo);
    if (!bGo) return hCheck;
    const DWORD dwParId = m_pParInfo[dwIndex].m_dwParID;
    CComVariant vValue;
    // A value the row does not show (its text is no value of it, or it has no control) is never
    // sent in its place.
    HRESULT hRes = ShownValue(dwParId, &vValue);
    if (hRes != S_OK) {
        ErrorMsg("ReadParameterDisplayByID failed (hRes = %08X)!", static_cast<unsigned>(hRes));
        return FAILED(hRes) ? hRes : E_FAIL;
    }
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = m_spParamHandler->WriteDeviceParameter(CComVariant(dwParId, VT_UI4), vValue, &vbSuccess);
    if (FAILED(hRes) || hRes == S_FALSE) {
        ErrorMsg("WriteDeviceParameter failed (hRes = %08X)!", static_cast<unsigned>(hRes));
        return hRes;
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::IsAddressEqual(VARIANT vAddress1, VARIANT vAddress2) {
    CComVariant vCopy;
    const HRESULT hRes = VariantCopy(&vCopy, &vAddress1);
    if (FAILED(hRes)) return hRes;
    return IsVariantEqual(vCopy, vAddress2) ? S_OK : S_FALSE;
}
