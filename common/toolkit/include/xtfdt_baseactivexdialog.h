// The composite part's dialog behaviour: Apply, OK and Cancel, the Apply button, the keyboard
// as the frame loop offers it, the dialog's message map and the ambient back colour.
#pragma once

// Every changed row goes into the data set or to the device by its parameter kind and the
// dialog type. A store or write that did not answer S_OK did not take the user's value: the
// others still go, the user is told which failed, and Apply fails (so OK keeps the dialog open)
// with Apply still enabled. Only S_OK marks that something was stored or written, so closing
// later asks about real changes only. A row without a control or a hidden one shows nothing the
// user could have changed: there is nothing of it to apply.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::Apply() {
    T& ui = *Self();
    HRESULT hRes = ui.SelectInvalidParam();
    if (FAILED(hRes)) return hRes;
    CComPtr<IxtFdtParameterInfo> spParamInfo;
    if (ui.m_spParamHandler)
        ui.m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParamInfo));
    if (!XT_CHECK(spParamInfo, "spParamInfo")) return E_POINTER;
    HRESULT hFirstFailure = S_OK;
    std::string failures;
    auto failed = [&](const CActXParInfo& row, const char* szWhat, HRESULT hFailure) {
        if (hFirstFailure == S_OK) hFirstFailure = FAILED(hFailure) ? hFailure : E_FAIL;
        char szLine[160];
        xt::FormatA(szLine, sizeof(szLine), szWhat, row.m_szName ? row.m_szName : "", static_cast<unsigned>(hFailure));
        failures += failures.empty() ? szLine : std::string("\r\n") + szLine;
    };
    for (DWORD i = 0; i < ui.m_dwParamCount; ++i) {
        const CActXParInfo& row = ui.m_pParInfo[i];
        if (!(row.m_dwStatus & PARSTAT_MODIFIED)) continue;
        CComVariant vKind;
        hRes = spParamInfo->GetParameterAttribute(CComVariant(row.m_dwParID, VT_UI4), CComVariant(1, VT_I4), &vKind);
        if (FAILED(hRes)) return hRes;
        DWORD dwKind = 0;
        if (FAILED(hRes = xt::actx::ToUI4(vKind, &dwKind))) return hRes;
        const bool bToDataSet = dwKind == 0 || (ui.m_dwDialogType & DLGTYPE_OFFLINE) ||
                                ((ui.m_dwDialogType & DLGTYPE_MIXED) && (row.m_dwDisplayFlags & DISPFLAG_STORE_IN_MIXED));
        if (row.m_nCtrlID == 0 || (row.m_dwStatus & PARSTAT_HIDDEN)) continue;
        if (bToDataSet) {
            hRes = ui.SetParamToDataSet(row.m_dwParID);
            if (hRes == S_OK) ui.m_bStoredToDataSet = true;
            if (!XT_CHECK(hRes == S_OK, "S_OK == SetParamToDataSet"))
                failed(row, "Parameter %s could not be stored in the data set (hRes = %08X)!", hRes);
        } else {
            hRes = ui.WriteParamToDevice(row.m_dwParID);
            if (hRes == S_OK) ui.m_bWrittenToDevice = true;
            if (!XT_CHECK(hRes == S_OK, "S_OK == WriteParamToDevice"))
                failed(row, "Parameter %s could not be written to the device (hRes = %08X)!", hRes);
        }
    }
    if (hFirstFailure != S_OK) {
        ui.ErrorMsg("%s", failures.c_str());
        return hFirstFailure;
    }
    EnableApplyButton(FALSE);
    return S_OK;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::OnOk(WORD, WORD, HWND, BOOL&) {
    if (SUCCEEDED(Apply())) Self()->SendClose();
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::OnApply(WORD, WORD, HWND, BOOL&) {
    Apply();
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::OnCancel(WORD, WORD, HWND, BOOL&) {
    Self()->SendClose();
    return 0;
}

// A disabled button cannot keep the focus: when the Apply button held it, the next tab stop
// takes it.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::EnableApplyButton(BOOL bEnable) {
    HWND hButton = m_nApplyButtonId ? DialogItem(static_cast<int>(m_nApplyButtonId)) : nullptr;
    if (!hButton) return S_OK;
    const bool bHadFocus = GetFocus() == hButton;
    EnableWindow(hButton, bEnable);
    if (bEnable) return S_OK;
    RedrawWindow(hButton, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    if (bHadFocus)
        if (HWND hNext = GetNextDlgTabItem(m_hWnd, hButton, FALSE); hNext && hNext != hButton) SetFocus(hNext);
    return S_OK;
}

template <class T, const CLSID* pClsid>
BOOL CxtFDT_BaseActiveXImplEx<T, pClsid>::PreTranslateAccelerator(MSG* pMsg, HRESULT& hRet) {
    hRet = S_OK;
    if (!pMsg || !m_hWnd) return FALSE;
    const UINT uMsg = pMsg->message;
    const bool bKey = uMsg >= WM_KEYDOWN && uMsg <= WM_KEYLAST;
    const bool bMouse = uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST;
    if (!bKey && !bMouse) return FALSE;
    // Only what happens in this dialog is its own.
    if (pMsg->hwnd != m_hWnd && !IsChild(m_hWnd, pMsg->hwnd)) return FALSE;
    // The direct child of the dialog that holds the focus may keep the message.
    HWND hFocus = GetFocus();
    HWND hChild = hFocus;
    while (hChild && GetParent(hChild) != m_hWnd) hChild = GetParent(hChild);
    if (hChild && SendMessageA(hChild, WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(pMsg)) == 1) return TRUE;
    if (uMsg == WM_CHAR && SendMessageA(pMsg->hwnd, WM_GETDLGCODE, 0, 0) == 0) return FALSE;
    if (uMsg == WM_KEYDOWN) {
        switch (pMsg->wParam) {
            case VK_CANCEL:
            case VK_EXECUTE: return FALSE;  // the frame's keys
            case VK_ESCAPE: {
                BOOL bHandled = TRUE;
                OnCancel(0, IDCANCEL, pMsg->hwnd, bHandled);
                return TRUE;
            }
            default: break;
        }
    }
    return IsDialogMessageA(m_hWnd, pMsg);
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::SetBackgroundColorFromAmbient() {
    COLORREF crBack = 0;
    HRESULT hRes = OleTranslateColor(xt::ui::kAmbientButtonFace, nullptr, &crBack);
    if (FAILED(hRes)) return hRes;
    m_hBackgroundBrush.reset(CreateSolidBrush(crBack));
    const xt::ui::DialogTemplate* pTemplate = T::GetDialogTemplate();
    if (!m_hWnd || !pTemplate) return S_OK;
    // The hosted controls paint on the same background.
    for (const xt::ui::DialogItem& item : pTemplate->items) {
        HWND hItem = DialogItem(item.id);
        char szClass[32] = {};
        if (hItem && GetClassNameA(hItem, szClass, sizeof(szClass)) > 0 &&
            std::string_view(szClass) == xt::ui::kControlHostClass)
            xt::ui::SetHostAmbientBackColor(hItem, xt::ui::kAmbientButtonFace);
    }
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::OnAmbientPropertyChange(DISPID dispid) {
    if (dispid != DISPID_AMBIENT_BACKCOLOR) return S_OK;
    SetBackgroundColorFromAmbient();
    if (m_hWnd) RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return S_OK;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::OnCommand(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled) {
    // A list box's set-focus code is a combo box's kill-focus code: the sender tells which it is.
    const int nType = Self()->GetControlType(hWndCtl);
    const bool bKillFocus = wCode == EN_KILLFOCUS || (wCode == CBN_KILLFOCUS && nType == xt::actx::kControlTypeCombo) ||
                            (wCode == LBN_KILLFOCUS && nType == xt::actx::kControlTypeList);
    if (bKillFocus) return Self()->OnKillFocusParam(wCode, wId, hWndCtl, bHandled);
    switch (wCode) {
        case BN_KILLFOCUS: return 0;
        default: bHandled = FALSE; return 0;
    }
}

// The entries in their order; each handler starts with "handled" set, and the first that leaves
// it set answers the message.
template <class T, const CLSID* pClsid>
BOOL CxtFDT_BaseActiveXImplEx<T, pClsid>::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                                 LRESULT& lResult) {
    T& ui = *Self();
    BOOL bHandled = TRUE;
    auto answered = [&](LRESULT lAnswer) {
        lResult = lAnswer;
        return bHandled;
    };
    switch (uMsg) {
        case WM_SHOWWINDOW: return answered(ui.OnShowWindow(uMsg, wParam, lParam, bHandled));
        case WM_DRAWITEM: return answered(ui.OnDrawItem(uMsg, wParam, lParam, bHandled));
        case WM_COMMAND: {
            const WORD wCode = HIWORD(wParam);
            const WORD wId = LOWORD(wParam);
            HWND hWndCtl = reinterpret_cast<HWND>(lParam);
            if (answered(OnCommand(wCode, wId, hWndCtl, bHandled))) return TRUE;
            bHandled = TRUE;
            switch (wCode) {
                case EN_CHANGE:
                case BN_CLICKED:
                case CBN_EDITCHANGE:
                case CBN_SELCHANGE:  // also LBN_SELCHANGE
                    return answered(ui.OnChangeParam(wCode, wId, hWndCtl, bHandled));
                case EN_SETFOCUS:
                case BN_SETFOCUS:
                case CBN_SETFOCUS:
                case LBN_SETFOCUS: return answered(ui.OnSetFocus(wCode, wId, hWndCtl, bHandled));
                default: return FALSE;
            }
        }
        case WM_CTLCOLOREDIT: return answered(ui.OnCtlColorEdit(uMsg, wParam, lParam, bHandled));
        case WM_CTLCOLORLISTBOX: return answered(ui.OnCtlColorListBox(uMsg, wParam, lParam, bHandled));
        case WM_CTLCOLORDLG:
            if (answered(ui.OnDialogColor(uMsg, wParam, lParam, bHandled))) return TRUE;
            break;
        case WM_CTLCOLORSTATIC:
            if (answered(ui.OnCtlColorStatic(uMsg, wParam, lParam, bHandled))) return TRUE;
            break;
        default: return FALSE;
    }
    // The composite control's own: statics and the dialog on its background, unless the user
    // wants high contrast.
    HIGHCONTRASTA contrast{sizeof(contrast), 0, nullptr};
    SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0);
    if ((contrast.dwFlags & HCF_HIGHCONTRASTON) || !m_hBackgroundBrush.get()) return FALSE;
    lResult = reinterpret_cast<LRESULT>(m_hBackgroundBrush.get());
    return TRUE;
}
