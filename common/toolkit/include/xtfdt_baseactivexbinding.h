// How a user interface ties its parameter rows to their controls: binding the rows shown by a
// parameter display control, preparing each row's control (the display control's language, the
// items of combo and list boxes), the row's value type and enumeration, the first filling of a
// row from the data set or the device, and rebuilding an enumeration row in a new language.
// Included at the end of xtfdt_baseactiveximpl.h.
#pragma once

#include "platform/controls.h"
#include "platform/dialog.h"
#include "xtfdt_baseactiveximpl.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_paraminfo.h"

namespace xt::actx {
// The display control a dialog item hosts; null (with a trace line) when it hosts none.
template <class TUi>
CComPtr<ParamGroupDisplayInterface> DisplayControlOf(TUi& ui, int nControlId) {
    CComPtr<IUnknown> spHosted;
    CComPtr<ParamGroupDisplayInterface> spDisplay;
    if (SUCCEEDED(ui.GetHostedControl(nControlId, &spHosted)) && spHosted)
        spHosted->QueryInterface(ParamGroupDisplayInterface::iid, reinterpret_cast<void**>(&spDisplay));
    XT_CHECK(spDisplay, "spParamGroupDisplay");
    return spDisplay;
}

// A parameter attribute read from the handler; the parameter id goes as VT_UI4.
inline HRESULT ReadAttribute(IxtFdtParameterInfo* pInfo, DWORD dwParId, DWORD dwAttribute, VARIANT* pvValue) {
    return pInfo->GetParameterAttribute(CComVariant(dwParId, VT_UI4), CComVariant(dwAttribute, VT_UI4), pvValue);
}
}  // namespace xt::actx

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::BindDisplayControls() {
    for (DWORD i = 0; m_pParInfo && m_pParInfo[i].m_szName; ++i) {
        const CActXParInfo& row = m_pParInfo[i];
        if (row.m_nCtrlID == 0 || !IsParamGroup(row.m_nCtrlID)) continue;
        CComPtr<ParamGroupDisplayInterface> spDisplay = xt::actx::DisplayControlOf(*Self(), row.m_nCtrlID);
        if (!spDisplay) return E_UNEXPECTED;
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        // Each step must succeed and say so; the first that does not ends the binding.
        auto failed = [&](HRESULT hRes) {
            if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return true;
            return !XT_CHECK(VARIANT_FALSE != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess");
        };
        HRESULT hRes = spDisplay->AttachParameterHandler(m_spParamHandler, &vbSuccess);
        if (failed(hRes)) return hRes;
        vbSuccess = VARIANT_FALSE;
        hRes = spDisplay->SetOwner(row.m_nCtrlID, Self()->ControllingUnknown(), &vbSuccess);
        if (failed(hRes)) return hRes;
        vbSuccess = VARIANT_FALSE;
        hRes = spDisplay->AddParameter(row.m_dwParID, CComBSTR(row.m_szName), CComBSTR(row.m_szFormat ? row.m_szFormat : ""),
                                       &vbSuccess);
        if (failed(hRes)) return hRes;
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::InitParamDisplay(DWORD dwIndex) {
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)")) return E_INVALIDARG;
    const CActXParInfo& row = m_pParInfo[dwIndex];
    if (row.m_nCtrlID != 0 && IsParamGroup(row.m_nCtrlID)) {
        // A display control shows several rows: it learns the language once per run of its rows.
        if (row.m_nCtrlID == m_nLastDisplayCtrlID) return S_OK;
        m_nLastDisplayCtrlID = row.m_nCtrlID;
        CComPtr<IUnknown> spHosted;
        CComPtr<IxtFdtTranslationEvent> spTrans;
        if (SUCCEEDED(Self()->GetHostedControl(row.m_nCtrlID, &spHosted)) && spHosted)
            spHosted->QueryInterface(IxtFdtTranslationEvent::iid, reinterpret_cast<void**>(&spTrans));
        if (!XT_CHECK(spTrans, "spTrans")) return E_UNEXPECTED;
        const HRESULT hRes = spTrans->OnLanguageChanged(static_cast<DWORD>(m_lLanguageId));
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
        return S_OK;
    }
    if (row.m_vEnumRange.vt == VT_EMPTY) return S_OK;
    CComPtr<IxtFdtParameterInfo> spParamInfo;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParamInfo));
    if (!XT_CHECK(spParamInfo, "spParamInfo")) return E_NOINTERFACE;
    UINT uAdd = 0, uSetData = 0, uReset = 0;
    switch (Self()->GetControlTypeByID(row.m_nCtrlID)) {
        case xt::actx::kControlTypeCombo: uAdd = CB_ADDSTRING, uSetData = CB_SETITEMDATA, uReset = CB_RESETCONTENT; break;
        case xt::actx::kControlTypeList: uAdd = LB_ADDSTRING, uSetData = LB_SETITEMDATA, uReset = LB_RESETCONTENT; break;
        default: return S_OK;
    }
    // The handler's definition, which follows the language, not the row's copy.
    CComVariant vEnum;
    HRESULT hRes = xt::actx::ReadAttribute(spParamInfo, row.m_dwParID, eMaskEnumRange, &vEnum);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    DWORD dwCount = 0;
    if (FAILED(GetEnumerationCount(vEnum, &dwCount))) return S_OK;
    HWND hWndDlg = Self()->DialogWindow();
    SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, uReset, 0, 0);
    for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
        LONG lValue = 0;
        CComBSTR bsText;
        hRes = GetEnumEntry(vEnum, dwPos, &lValue, &bsText);
        if (!XT_CHECK(SUCCEEDED(hRes), "GetEnumEntry")) return hRes;
        // A bit enumeration's "no bit" entry is no choice of its own.
        if (row.m_wValueType == VALTYPE_BITENUMERATION && lValue == 0) continue;
        const std::string text = xt::Utf16ToAnsi(bsText.View());
        const LRESULT nItem =
            SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, uAdd, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (nItem != -1) SendDlgItemMessageA(hWndDlg, row.m_nCtrlID, uSetData, static_cast<WPARAM>(nItem), lValue);
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetParamTypeFromDataSet(DWORD dwIndex) {
    if (!XT_CHECK(m_spParamHandler != 0, "m_spParamHandler != 0")) return E_POINTER;
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)")) return E_INVALIDARG;
    CComPtr<IxtFdtParameterInfo> spParInfo;
    m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParInfo));
    if (!XT_CHECK(spParInfo, "spParInfo")) return E_POINTER;
    CActXParInfo& row = m_pParInfo[dwIndex];
    CComVariant vType;
    HRESULT hRes = xt::actx::ReadAttribute(spParInfo, row.m_dwParID, eMaskValueType, &vType);
    if (SUCCEEDED(hRes)) hRes = VariantChangeType(&vType, &vType, 0, VT_UI2);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    row.m_wValueType = vType.uiVal;
    if (row.m_wValueType == VALTYPE_DEFAULT) return S_OK;
    CComVariant vEnum;
    hRes = xt::actx::ReadAttribute(spParInfo, row.m_dwParID, eMaskEnumRange, &vEnum);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    if (vEnum.vt == (VT_ARRAY | VT_BSTR)) {
        hRes = VariantCopy(&row.m_vEnumRange, &vEnum);
        if (!XT_CHECK(SUCCEEDED(hRes), "VariantCopy")) return hRes;
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::InitDisplayFromDataSet(DWORD dwIndex) {
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= dwParIndex) && (dwParIndex < m_dwParamCount)")) return E_INVALIDARG;
    CComPtr<IxtFdtParameterInfo> spParamInfo;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParamInfo));
    if (!XT_CHECK(spParamInfo, "spParamInfo")) return E_POINTER;
    const CActXParInfo& row = m_pParInfo[dwIndex];
    const DWORD dwParId = row.m_dwParID;
    CComVariant vKind;
    HRESULT hRes = xt::actx::ReadAttribute(spParamInfo, dwParId, eMaskMode, &vKind);
    DWORD dwKind = 0;
    if (SUCCEEDED(hRes)) hRes = xt::actx::ToUI4(vKind, &dwKind);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;

    // The device value for a device parameter in an online row, read from the device once when
    // the DTM has none yet; the data-set value otherwise, or when that read fails.
    CComVariant vValue;
    const bool bOnlineRow = (m_dwDialogType & DLGTYPE_ONLINE) ||
                            ((m_dwDialogType & DLGTYPE_MIXED) && (row.m_dwDisplayFlags & 0x200));
    if (dwKind == PARMODE_DEVICE && bOnlineRow) {
        hRes = xt::actx::ReadAttribute(spParamInfo, dwParId, eMaskValueCache, &vValue);
        if (SUCCEEDED(hRes) && vValue.vt == VT_EMPTY) {
            vValue.Clear();
            if (SUCCEEDED(Self()->ReadParamFromDevice(dwParId)))
                hRes = xt::actx::ReadAttribute(spParamInfo, dwParId, eMaskValueCache, &vValue);
            // A read the device answered with a failure leaves the cache empty: no device value.
            if (FAILED(hRes) || vValue.vt == VT_EMPTY) {
                vValue.Clear();
                hRes = Self()->GetParamValue(dwParId, &vValue);
            }
        }
    } else {
        hRes = Self()->GetParamValue(dwParId, &vValue);
    }
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;

    DWORD dwStatus = 0;
    if (FAILED(hRes = Self()->GetParamTypeFromDataSet(dwIndex)) || FAILED(hRes = Self()->GetParamStatus(dwParId, &dwStatus)) ||
        FAILED(hRes = Self()->InitParamDisplay(dwIndex)) || FAILED(hRes = Self()->DisplayParameterByID(dwParId, vValue))) {
        XT_CHECK(false, "(((HRESULT)(hRes)) >= 0)");
        return hRes;
    }
    // A value just taken from the data set differs from nothing stored.
    if ((m_dwDialogType & DLGTYPE_OFFLINE) || ((m_dwDialogType & DLGTYPE_MIXED) && (row.m_dwDisplayFlags & 0x100)))
        dwStatus &= ~PARSTAT_MODIFIED;
    hRes = Self()->SetParameterStatusByID(dwParId, dwStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::TranslateParamDisplay(DWORD dwIndex) {
    if (dwIndex >= m_dwParamCount) return S_OK;
    const CActXParInfo& row = m_pParInfo[dwIndex];
    if (row.m_wValueType != VALTYPE_ENUMERATION && row.m_wValueType != VALTYPE_BITENUMERATION) return S_OK;
    // The value shown survives the new texts: read it, rebuild the items, show it again.
    CComVariant vValue;
    const HRESULT hRead = Self()->ReadParameterDisplayByID(row.m_dwParID, &vValue);
    XT_CHECK(SUCCEEDED(hRead), "(((HRESULT)(hRes)) >= 0)");
    Self()->GetParamTypeFromDataSet(dwIndex);
    Self()->InitParamDisplay(dwIndex);
    if (SUCCEEDED(hRead)) Self()->DisplayParameterByID(row.m_dwParID, vValue);
    return S_OK;
}
