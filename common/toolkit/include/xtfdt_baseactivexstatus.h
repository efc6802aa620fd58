// The row status on the controls (shown or hidden, enabled or read-only), the holding of every
// editable row while the displays are disabled (data set locked, observer, DTM offline in an
// online dialog), the refresh of rows when the DTM announces a new value, and the plain accessors
// through which a user-interface class reads and sets its DTM's parameters. Included at the end
// of xtfdt_baseactiveximpl.h.
#pragma once

#include "platform/controls.h"
#include "platform/window.h"
#include "xtfdt_baseactiveximpl.h"
#include "xtfdt_baseactivexedit.h"

// ---- the row status ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetParameterStatusByIndex(DWORD dwIndex, DWORD dwStatus) {
    if (!XT_CHECK(dwIndex < m_dwParamCount, "(0 <= k) && ((DWORD)k < m_dwParamCount)")) return E_INVALIDARG;
    CActXParInfo& row = m_pParInfo[dwIndex];
    // The row's mask decides which bits a caller may change; the others keep their old value. With
    // mask 0x3, an old status of 0x5 and a new one of 0x2, the row ends at 0x2 | 0x4 = 0x6. A hold
    // or its release passes through the same mask.
    row.m_dwStatus = (dwStatus & row.m_dwStatusMask) | (row.m_dwStatus & ~row.m_dwStatusMask);
    // A row without a control still carries its status, so the merge above has to come before this
    // return.
    if (row.m_nCtrlID == 0) return S_OK;
    constexpr UINT kRedraw = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;
    // A row inside a parameter group has no window of its own to show or enable here: the group's
    // display control gets the merged status, not the caller's. If it refuses, that is only traced
    // and the call still succeeds; the marker is repainted either way.
    if (IsParamGroup(row.m_nCtrlID)) {
        CComPtr<ParamGroupDisplayInterface> spDisplay = RowDisplayControl(row);
        if (!XT_CHECK(spDisplay, "spParamGroupDisplay")) return E_UNEXPECTED;
        XT_CHECK(SUCCEEDED(spDisplay->ShowStatus(row.m_dwParID, row.m_dwStatus)), "(((HRESULT)(hRes)) >= 0)");
        if (row.m_hWndMarker && IsWindow(row.m_hWndMarker)) RedrawWindow(row.m_hWndMarker, nullptr, nullptr, kRedraw);
        return S_OK;
    }
    HWND hWnd = RowWindow(row);
    const int nShow = (row.m_dwStatus & PARSTAT_HIDDEN) ? SW_HIDE : SW_SHOW;
    if (hWnd) ShowWindow(hWnd, nShow);
    // The unit text follows its value, so that no unit is left standing beside a hidden control.
    if (row.m_nUnitCtrlID != 0)
        if (HWND hUnit = Self()->DialogItem(row.m_nUnitCtrlID)) ShowWindow(hUnit, nShow);
    if (row.m_hWndMarker) ShowWindow(row.m_hWndMarker, nShow);

    const int nType = Self()->GetControlType(hWnd);
    const bool bEdit = nType == xt::actx::kControlTypeEdit || nType == xt::actx::kControlTypeRichEdit;
    if (hWnd) {
        // An edit of a row that cannot be edited stays enabled, so its text can still be
        // selected and copied.
        EnableWindow(hWnd, (row.m_dwStatus & PARSTAT_EDITABLE) || bEdit);
        // Sent in both directions: a row that becomes editable again must lose the read-only state
        // an earlier call gave its edit.
        if (bEdit) SendMessageA(hWnd, EM_SETREADONLY, (row.m_dwStatus & PARSTAT_EDITABLE) ? FALSE : TRUE, 0);
    }
    // The edit inside a combo box takes its read-only state from the combo's enabled state, so
    // this must stay after the EnableWindow above. A combo of the drop-down list style has no edit
    // child and is left alone.
    if (nType == xt::actx::kControlTypeCombo) {
        if (HWND hChild = GetWindow(hWnd, GW_CHILD)) {
            EnableWindow(hChild, TRUE);
            SendMessageA(hChild, EM_SETREADONLY, IsWindowEnabled(hWnd) ? FALSE : TRUE, 0);
        }
    }
    // RDW_UPDATENOW paints before the call returns. DrawCheckItem picks its colours from the row's
    // m_dwStatus, so the redraw has to follow the merge at the top.
    if (hWnd && IsWindow(hWnd)) RedrawWindow(hWnd, nullptr, nullptr, kRedraw);
    if (row.m_hWndMarker && IsWindow(row.m_hWndMarker)) RedrawWindow(row.m_hWndMarker, nullptr, nullptr, kRedraw);
    return S_OK;
}

// One parameter may stand in several rows, and each of them gets the status, cut by its own mask.
// The walk ends at the row without a name, not at m_dwParamCount. The result is that of the last
// matching row, or S_OK when none matches; failures of earlier rows are only traced.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetParameterStatusByID(DWORD dwParId, DWORD dwStatus) {
    HRESULT hResult = S_OK;
    if (!m_pParInfo) return S_OK;
    for (DWORD i = 0; m_pParInfo[i].m_szName; ++i) {
        if (m_pParInfo[i].m_dwParID != dwParId) continue;
        hResult = Self()->SetParameterStatusByIndex(i, dwStatus);
        XT_CHECK(SUCCEEDED(hResult), "(((HRESULT)(hRes)) >= 0)");
    }
    return hResult;
}

// Turns "editable" into "held" while the displays are disabled, so that EnableParamDisplays can
// later tell which rows to give back. EDITABLE | HIDDEN becomes HELD | HIDDEN; a status without
// EDITABLE passes unchanged, so a row that was read-only anyway is not marked. Applying it twice
// gives the same as once.
template <class T, const CLSID* pClsid>
DWORD CxtFDT_BaseActiveXImpl<T, pClsid>::HeldWhileDisabled(DWORD dwStatus) const {
    if (m_bDisplaysEnabled || !(dwStatus & PARSTAT_EDITABLE)) return dwStatus;
    return (dwStatus & ~PARSTAT_EDITABLE) | PARSTAT_HELD;
}

// Fetches everything the handler knows of a parameter in one call and hands out what was asked
// for; a null pointer means not wanted. The variants are detached, so the caller owns them and
// must clear them. On failure no output is touched.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ParameterInfo(DWORD dwParId, VARTYPE* pvt, VARIANT* pvMin, VARIANT* pvMax,
                                                         VARIANT* pvStatus) {
    if (!m_spParamHandler) return E_FAIL;
    CComVariant vValue, vMin, vMax, vDefault, vStatus;
    CComBSTR bsName;
    VARTYPE vt = VT_EMPTY;
    const HRESULT hRes = m_spParamHandler->GetParameterInfo(CComVariant(dwParId, VT_UI4), &vValue, &bsName, &vt, &vMin,
                                                           &vMax, &vDefault, &vStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    if (pvt) *pvt = vt;
    if (pvMin) vMin.Detach(pvMin);
    if (pvMax) vMax.Detach(pvMax);
    if (pvStatus) vStatus.Detach(pvStatus);
    return S_OK;
}

// The status comes from the handler, not from the row, with the hold already applied. On failure
// after the pointer check the output is 0.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetParamStatus(DWORD dwParId, DWORD* pdwStatus) {
    if (!XT_CHECK(pdwStatus, "0 != pdwStatus")) return E_POINTER;
    *pdwStatus = 0;
    if (!m_spParamHandler) return E_FAIL;
    CComVariant vStatus;
    HRESULT hRes = ParameterInfo(dwParId, nullptr, nullptr, nullptr, &vStatus);
    if (FAILED(hRes)) return hRes;
    DWORD dwStatus = 0;
    if (FAILED(hRes = xt::actx::ToUI4(vStatus, &dwStatus))) return hRes;
    *pdwStatus = HeldWhileDisabled(dwStatus);
    return S_OK;
}

// ---- the displays ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::EnableParamDisplays(BOOL bEnable) {
    const bool bOnlineCapable = (m_dwDialogType & (DLGTYPE_MIXED | DLGTYPE_ONLINE)) != 0;
    const bool bOnline = Self()->GetAxStatus() == AXSTATUS_ONLINE;
    // Enabling is a request that the lock, the observer role or the connection can overrule. With
    // bEnable TRUE, a dialog that is only DLGTYPE_MIXED and whose state is not AXSTATUS_ONLINE
    // gives false here, so the call goes on to hold rows. A dialog with DLGTYPE_OFFLINE does not
    // depend on the connection.
    const bool bEnabled = bEnable && !m_bDataSetLocked &&
                          ((m_dwDialogType & DLGTYPE_OFFLINE) || (bOnlineCapable && bOnline)) && !m_bObserver;
    if (bEnabled) {
        // From here on HeldWhileDisabled lets statuses through unchanged.
        m_bDisplaysEnabled = true;
        for (DWORD i = 0; i < m_dwParamCount; ++i) {
            const CActXParInfo& row = m_pParInfo[i];
            // Only rows marked as held come back, so a row that was read-only before the hold
            // stays read-only. The change goes by parameter ID and so reaches the parameter's
            // other rows too.
            if (row.m_dwStatus & PARSTAT_HELD)
                Self()->SetParameterStatusByID(row.m_dwParID, (row.m_dwStatus & ~PARSTAT_HELD) | PARSTAT_EDITABLE);
        }
        return S_OK;
    }
    CComPtr<IxtFdtParameterInfo> spParInfo;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParInfo));
    // Without the parameter information nothing is held: the rows and m_bDisplaysEnabled stay as
    // they were.
    if (!spParInfo) return S_OK;
    m_bDisplaysEnabled = false;
    // The data set of a dialog that could show the device can still be edited while the DTM is
    // offline; everything else waits.
    const bool bDataSetStaysEditable = bOnlineCapable && !bOnline && !m_bDataSetLocked;
    for (DWORD i = 0; i < m_dwParamCount; ++i) {
        const CActXParInfo& row = m_pParInfo[i];
        DWORD dwKind = 0;
        const HRESULT hRes = ParameterKind(row.m_dwParID, &dwKind);
        // The walk stops at the first parameter whose kind cannot be read; rows already visited
        // keep their new status.
        if (FAILED(hRes)) return hRes;
        // Kind 0 is treated as data set. In a mixed dialog with the DTM offline and the data set
        // unlocked, a held row of kind 0 becomes editable again, while an editable row of another
        // kind is held.
        if (bDataSetStaysEditable && dwKind == 0) {
            if (row.m_dwStatus & PARSTAT_HELD)
                Self()->SetParameterStatusByID(row.m_dwParID, (row.m_dwStatus & ~PARSTAT_HELD) | PARSTAT_EDITABLE);
        } else if (row.m_dwStatus & PARSTAT_EDITABLE) {
            // A row already held has no EDITABLE bit, so calling this again while disabled does
            // not change it.
            Self()->SetParameterStatusByID(row.m_dwParID, (row.m_dwStatus & ~PARSTAT_EDITABLE) | PARSTAT_HELD);
        }
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::EnablePrivateDialogs(BOOL bEnable) {
    m_bPrivateDialogsEnabled = bEnable;
    return S_OK;
}

// ---- refreshing rows ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetParamFromDataSet(DWORD dwParId) {
    // Value, kind and status are all read before the first row is touched, so a failed read leaves
    // the display as it was.
    CComVariant vValue;
    HRESULT hRes = Self()->GetParamValue(dwParId, &vValue);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    CComPtr<IxtFdtParameterInfo> spParInfo;
    m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParInfo));
    if (!XT_CHECK(spParInfo, "spParInfo")) return E_FAIL;
    DWORD dwKind = 0, dwStatus = 0;
    if (FAILED(hRes = ParameterKind(dwParId, &dwKind))) return hRes;
    hRes = Self()->GetParamStatus(dwParId, &dwStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    for (DWORD i = 0; m_pParInfo[i].m_szName; ++i) {
        const CActXParInfo& row = m_pParInfo[i];
        if (row.m_dwParID != dwParId) continue;
        // In a mixed dialog a matching row starts the refresh only if it is flagged for the data
        // set or the parameter is of kind 0. In other dialogs a matching ID is enough.
        if ((m_dwDialogType & DLGTYPE_MIXED) && !(row.m_dwDisplayFlags & xt::actx::kDisplayFlagDataSet) && dwKind != 0)
            continue;
        hRes = Self()->DisplayParameterByID(dwParId, vValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
        // The control now shows the stored value, so the row no longer counts as modified.
        // GetParamStatus has already applied the hold; applying it again changes nothing.
        hRes = Self()->SetParameterStatusByID(dwParId, HeldWhileDisabled(dwStatus) & ~PARSTAT_MODIFIED);
        XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)");
    }
    return S_OK;
}

// The counterpart of GetParamFromDataSet for the value in the device cache. It does not ask for
// the parameter's kind: in a mixed dialog only the row's device flag counts.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetOnlineParamFromDataSet(DWORD dwParId) {
    CComVariant vValue;
    HRESULT hRes = Self()->GetOnlineParamValue(dwParId, &vValue);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    DWORD dwStatus = 0;
    hRes = Self()->GetParamStatus(dwParId, &dwStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    for (DWORD i = 0; m_pParInfo[i].m_szName; ++i) {
        const CActXParInfo& row = m_pParInfo[i];
        if (row.m_dwParID != dwParId) continue;
        if ((m_dwDialogType & DLGTYPE_MIXED) && !(row.m_dwDisplayFlags & xt::actx::kDisplayFlagDevice)) continue;
        hRes = Self()->DisplayParameterByID(dwParId, vValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
        // Besides the modified mark the invalid mark goes too, since the text it was set for has
        // just been replaced.
        hRes = Self()->SetParameterStatusByID(dwParId,
                                              HeldWhileDisabled(dwStatus) & ~(PARSTAT_MODIFIED | PARSTAT_INVALID));
        XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)");
    }
    return S_OK;
}

// ---- accessors ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetParamValue(DWORD dwParId, VARIANT* pvValue) {
    if (!XT_CHECK(0 != pvValue, "0 != pvValue")) return E_POINTER;
    if (!XT_CHECK(m_spParamHandler, "m_spParamHandler")) return E_FAIL;
    // The handler takes the ID as a VT_UI4 variant. The value it returns belongs to the caller,
    // who must clear it.
    const HRESULT hRes = m_spParamHandler->GetParameterValue(CComVariant(dwParId, VT_UI4), pvValue);
    XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)");
    return hRes;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetOnlineParamValue(DWORD dwParId, VARIANT* pvValue) {
    if (!XT_CHECK(0 != pvValue, "0 != pvValue")) return E_POINTER;
    CComPtr<IxtFdtParameterInfo> spParInfo;
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParInfo));
    if (!XT_CHECK(spParInfo, "spParInfo")) return E_FAIL;
    // The device's value is an attribute of the parameter, read through the information interface;
    // GetParameterValue, used by GetParamValue, is not involved.
    const HRESULT hRes = spParInfo->GetParameterAttribute(CComVariant(dwParId, VT_UI4),
                                                          CComVariant(xt::actx::kAttrDeviceCache, VT_UI4), pvValue);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetParamValue(DWORD dwParId, VARIANT vValue) {
    // An empty variant is refused before it reaches the handler, so a parameter cannot be emptied
    // this way.
    if (!XT_CHECK(VT_EMPTY != vValue.vt, "VT_EMPTY != vValue.vt")) return E_INVALIDARG;
    if (!m_spParamHandler) return E_FAIL;
    return m_spParamHandler->SetParameterValue(CComVariant(dwParId, VT_UI4), vValue);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetParamRanges(DWORD dwParId, VARIANT* pvMin, VARIANT* pvMax) {
    // Both limits are required here, although ParameterInfo would accept a null for either.
    if (!XT_CHECK(0 != pvMin && 0 != pvMax, "0 != pvMin && 0 != pvMax")) return E_POINTER;
    if (!m_spParamHandler) return E_FAIL;
    return ParameterInfo(dwParId, nullptr, pvMin, pvMax, nullptr);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetParamType(DWORD dwParId, VARTYPE* pvt) {
    if (!XT_CHECK(0 != pvt, "0 != pvtType")) return E_POINTER;
    if (!m_spParamHandler) return E_FAIL;
    // The handler's type is passed on as it is; on failure *pvt keeps what the caller had in it.
    return ParameterInfo(dwParId, pvt, nullptr, nullptr, nullptr);
}
