// The status colours of a user interface's parameter controls, the status markers beside them,
// the remembered value of the control that got the focus, and owner-drawn check boxes and radio
// buttons in the status colours.
#pragma once

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetColors() {
    xt::actx::FillDefaultColors(m_colors);
    return S_OK;
}

template <class T, const CLSID* pClsid>
int CxtFDT_BaseActiveXImpl<T, pClsid>::ColorRowOf(DWORD dwStatus) const {
    for (int i = 0; i < m_colors.nRows; ++i)
        if (m_colors.rows[i].dwStatusCode == (dwStatus & 7)) return i;
    return -1;
}

template <class T, const CLSID* pClsid>
COLORREF CxtFDT_BaseActiveXImpl<T, pClsid>::TranslateColor(DWORD dwIndex, COLORREF color) {
    const DWORD dwFlags = dwIndex < m_dwParamCount ? m_pParInfo[dwIndex].m_dwDisplayFlags : 0;
    return xt::actx::TranslateTableColor(dwFlags, color);
}

template <class T, const CLSID* pClsid>
void CxtFDT_BaseActiveXImpl<T, pClsid>::ChangeBrushColor(COLORREF color) {
    m_hStatusBrush.reset(CreateSolidBrush(color));
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnSetFocus(WORD, WORD, HWND, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnShowWindow(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnCtlColorEdit(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnCtlColorListBox(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnCtlColorStatic(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnDialogColor(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    return 0;
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnDrawItem(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
