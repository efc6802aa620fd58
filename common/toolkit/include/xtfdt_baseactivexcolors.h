// The status colours of a user interface's parameter controls, the status markers beside them,
// the remembered value of the control that got the focus, and owner-drawn check boxes and radio
// buttons in the status colours. Message handlers never fail the message loop: what they cannot
// find (an entry, a row, a window) leaves the system's default.
#pragma once

#include <string>

#include "platform/commctrl.h"

// Status colouring runs in two stages. OnShowWindow refills the colour table through SetColors
// and, on the first show, stores each row's control window and marker window in the parameter map.
// From then on the WM_CTLCOLOR handlers take the window that is about to paint, find its map entry
// by those stored handles, turn the entry's status into a row of the table and answer with that
// row's colours. All of them return the one shared brush m_hStatusBrush, which is remade for each
// answer. A window that matches no entry goes back to the system with bHandled set to FALSE.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetColors() {
    xt::actx::FillDefaultColors(m_colors);
    return S_OK;
}

// Only the low three bits of the status choose the row: a status of 0x0A gives 2, so the first row
// with code 2 is taken whatever the higher bits say. Without a match the result is -1, which
// callers must test before they index the table.
template <class T, const CLSID* pClsid>
int CxtFDT_BaseActiveXImpl<T, pClsid>::ColorRowOf(DWORD dwStatus) const {
    for (int i = 0; i < m_colors.nRows; ++i)
        if (m_colors.rows[i].dwStatusCode == (dwStatus & 7)) return i;
    return -1;
}

// An index beyond the map is translated with no display flags instead of reading past the rows.
template <class T, const CLSID* pClsid>
COLORREF CxtFDT_BaseActiveXImpl<T, pClsid>::TranslateColor(DWORD dwIndex, COLORREF color) {
    const DWORD dwFlags = dwIndex < m_dwParamCount ? m_pParInfo[dwIndex].m_dwDisplayFlags : 0;
    return xt::actx::TranslateTableColor(dwFlags, color);
}

// The brush is kept in a member because Windows goes on using the returned handle after the colour
// handler has ended; a local brush would be gone by then.
template <class T, const CLSID* pClsid>
void CxtFDT_BaseActiveXImpl<T, pClsid>::ChangeBrushColor(COLORREF color) {
    m_hStatusBrush.reset(CreateSolidBrush(color));
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnSetFocus(WORD, WORD wId, HWND hWndCtl, BOOL&) {
    // Cleared first, so a control that is neither an edit nor a combo box leaves an empty value
    // beside its id, not the value of the control focused before.
    m_vFocusValue.Clear();
    m_nFocusCtrlId = wId;
    char szClass[32] = {};
    if (!hWndCtl || GetClassNameA(hWndCtl, szClass, sizeof(szClass)) <= 0) return 0;
    const int nType = xt::actx::ControlTypeOfClass(szClass);
    if (nType == xt::actx::ControlTypeOfClass("Edit")) {
        // Holds 256 characters and the terminator; a longer text is remembered cut off.
        char szText[257] = {};
        GetWindowTextA(hWndCtl, szText, sizeof(szText));
        m_vFocusValue = CComVariant(static_cast<LPCSTR>(szText));
    } else if (nType == xt::actx::kControlTypeCombo) {
        // A combo box is remembered by the index of its selection, not by its text; -1 stands for
        // no selection.
        m_vFocusValue = CComVariant(static_cast<int>(SendMessageA(hWndCtl, CB_GETCURSEL, 0, 0)), VT_I4);
    }
    return 0;
}

// Every show takes the colour table again; the first one also makes the status markers: a
// small text window beside each control whose row wants one, as high as the control's text and
// centred on the control.
template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&) {
    if (!wParam) return 0;
    SetColors();
    HWND hDlg = Self()->DialogWindow();
    // Without a dialog window the first-show flag stays set, so a later show can still make the
    // markers.
    if (!m_bFirstShow || !hDlg) return 0;
    m_bFirstShow = false;
    // Where the dialog's client area starts on the screen.
    POINT ptOrigin{0, 0};
    // The probe is a child at client position 0,0 and is never made visible; its screen rectangle
    // gives the offset that turns screen coordinates into client ones below.
    if (HWND hProbe = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, hDlg, nullptr, nullptr, nullptr)) {
        RECT rc{};
        GetWindowRect(hProbe, &rc);
        ptOrigin = POINT{rc.left, rc.top};
        DestroyWindow(hProbe);
    }
    const WPARAM hFont = static_cast<WPARAM>(SendMessageA(hDlg, WM_GETFONT, 0, 0));
    for (DWORD i = 0; i < m_dwParamCount; ++i) {
        CActXParInfo& row = m_pParInfo[i];
        // Stored for every row, with or without a marker, since EntryOfWindow finds rows only by
        // this handle.
        row.m_hWndCtrl = row.m_nCtrlID ? GetDlgItem(hDlg, row.m_nCtrlID) : nullptr;
        if (!row.m_bShowMarker || !row.m_hWndCtrl) continue;
        TEXTMETRICA tm{};
        HDC hdc = GetDC(row.m_hWndCtrl);
        GetTextMetricsA(hdc, &tm);
        ReleaseDC(row.m_hWndCtrl, hdc);
        const LONG h = tm.tmHeight;
        RECT rc{};
        GetWindowRect(row.m_hWndCtrl, &rc);
        // With a text height of 16, a client origin of (100,150) and a control whose right is 300,
        // top 200 and bottom 224, the marker lands at x = 300-100+4 = 204 and y =
        // 200-150+(24-16)/2 = 54, and is 8 wide and 16 high.
        const int x = rc.right - ptOrigin.x + h / 4;
        const int y = rc.top - ptOrigin.y + (rc.bottom - rc.top - h) / 2;
        row.m_hWndMarker = CreateWindowExA(0, "STATIC", "", WS_CHILD, x, y, h / 2, h, hDlg, nullptr, nullptr, nullptr);
        if (!row.m_hWndMarker) continue;
        SendMessageA(row.m_hWndMarker, WM_SETFONT, hFont, 0);
        ShowWindow(row.m_hWndMarker, SW_SHOW);
    }
    return 0;
}

// Exact matches are tried over the whole map before any parent is considered, so a window with a
// row of its own is never taken for a child of another row. The result is the row's index, or -1.
template <class T, const CLSID* pClsid>
int CxtFDT_BaseActiveXImpl<T, pClsid>::EntryOfWindow(HWND hWnd, bool bWithChildren) const {
    for (DWORD i = 0; i < m_dwParamCount; ++i)
        if (m_pParInfo[i].m_hWndCtrl && m_pParInfo[i].m_hWndCtrl == hWnd) return static_cast<int>(i);
    if (bWithChildren)
        for (DWORD i = 0; i < m_dwParamCount; ++i)
            if ((m_pParInfo[i].m_dwDisplayFlags & DISPFLAG_CHILDREN) && m_pParInfo[i].m_hWndCtrl &&
                IsChild(m_pParInfo[i].m_hWndCtrl, hWnd))
                return static_cast<int>(i);
    return -1;
}

template <class T, const CLSID* pClsid>
bool CxtFDT_BaseActiveXImpl<T, pClsid>::ShowsUnreadMark(const CActXParInfo& row) const {
    return (m_dwDialogType & DLGTYPE_ONLINE) ||
           ((m_dwDialogType & DLGTYPE_MIXED) && (row.m_dwDisplayFlags & DISPFLAG_UNREAD_MARK));
}

// An edit's, list box's or enabled read-only field's colours from the row of its status.
template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ColorField(HDC hdc, HWND hWnd, int nEntry, bool bListBox, BOOL& bHandled) {
    CActXParInfo& entry = m_pParInfo[nEntry];
    const int nRow = ColorRowOf(entry.m_dwStatus);
    // A status without a table row gets a white background and leaves the text colour of the
    // device context as it is.
    if (nRow < 0) return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    // The marker follows the field's enabled state before the system-colour test, so rows that
    // keep system colours still get it switched.
    if (IsWindowEnabled(hWnd)) {
        if (entry.m_hWndMarker) EnableWindow(entry.m_hWndMarker, TRUE);
    } else if (bListBox) {
        if (entry.m_hWndMarker) EnableWindow(entry.m_hWndMarker, FALSE);
        bHandled = FALSE;
        return 0;
    }
    if (entry.m_dwDisplayFlags & DISPFLAG_SYSTEM_COLORS) {
        bHandled = FALSE;
        return 0;
    }
    const xt::actx::ColorRow& row = m_colors.rows[nRow];
    const COLORREF crBack = TranslateColor(static_cast<DWORD>(nEntry), row.crBackground);
    SetTextColor(hdc, TranslateColor(static_cast<DWORD>(nEntry), row.crText));
    SetBkColor(hdc, crBack);
    ChangeBrushColor(crBack);
    return reinterpret_cast<LRESULT>(m_hStatusBrush.get());
}

// An edit's colours come also to the children (a combo box's edit) of an entry that asks for it.
template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnCtlColorEdit(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return ColorMappedField(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), false, bHandled);
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnCtlColorListBox(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return ColorMappedField(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), true, bHandled);
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ColorMappedField(HDC hdc, HWND hWnd, bool bListBox, BOOL& bHandled) {
    // Only edits are looked up through their parents; a list box must itself be the control of a
    // row.
    const int nEntry = EntryOfWindow(hWnd, !bListBox);
    if (nEntry < 0) {
        bHandled = FALSE;
        return 0;
    }
    return ColorField(hdc, hWnd, nEntry, bListBox, bHandled);
}

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    HDC hdc = reinterpret_cast<HDC>(wParam);
    HWND hWnd = reinterpret_cast<HWND>(lParam);
    for (DWORD i = 0; i < m_dwParamCount; ++i) {
        CActXParInfo& entry = m_pParInfo[i];
        if (!entry.m_hWndMarker || entry.m_hWndMarker != hWnd) continue;
        // A marker: its text and colour tell the status.
        const COLORREF crFace = GetSysColor(COLOR_BTNFACE);
        SetBkColor(hdc, crFace);
        ChangeBrushColor(crFace);
        const int nRow = ColorRowOf(entry.m_dwStatus);
        const char* szMarker = "";
        COLORREF crMarker = GetTextColor(hdc);
        // The unread marker wins only while the value is purely unread. Once it is also modified,
        // invalid or hidden, the marker of the status row is shown instead.
        if (ShowsUnreadMark(entry) &&
            (entry.m_dwStatus & (PARSTAT_UNREAD | PARSTAT_MODIFIED | PARSTAT_INVALID | PARSTAT_HIDDEN)) == PARSTAT_UNREAD) {
            szMarker = m_colors.szUnreadMarker;
            crMarker = m_colors.crUnreadMarker;
        } else if (nRow >= 0) {
            szMarker = entry.m_bShowMarker ? m_colors.rows[nRow].szMarker : "";
            crMarker = TranslateColor(i, m_colors.rows[nRow].crMarker);
        }
        SetTextColor(hdc, crMarker);
        char szOld[16] = {};
        GetWindowTextA(hWnd, szOld, sizeof(szOld));
        // Setting the text makes the marker repaint and so brings this message again; writing only
        // a changed text ends that cycle. The buffer holds 15 characters, so marker texts must not
        // be longer, or they would never compare equal.
        if (std::string(szOld) != szMarker) SetWindowTextA(hWnd, szMarker);
        // A progress bar does not ask its parent for colours, so they are sent to it here,
        // whenever the row's marker is painted.
        if ((entry.m_dwDisplayFlags & DISPFLAG_HIGHLIGHT) && nRow >= 0 && entry.m_hWndCtrl) {
            SendMessageA(entry.m_hWndCtrl, PBM_SETBARCOLOR, 0,
                         static_cast<LPARAM>(TranslateColor(i, m_colors.rows[nRow].crText)));
            SendMessageA(entry.m_hWndCtrl, CCM_SETBKCOLOR, 0,
                         static_cast<LPARAM>(TranslateColor(i, m_colors.rows[nRow].crBackground)));
        }
        // Checked last, so the marker's text is still updated for a row that keeps the system's
        // colours.
        if (entry.m_dwDisplayFlags & DISPFLAG_SYSTEM_COLORS) {
            bHandled = FALSE;
            return 0;
        }
        return reinterpret_cast<LRESULT>(m_hStatusBrush.get());
    }
    const int nEntry = EntryOfWindow(hWnd, false);
    if (nEntry < 0) {
        bHandled = FALSE;
        return 0;
    }
    // A read-only field: disabled, it keeps its "?" visible while the value is unread.
    CActXParInfo& entry = m_pParInfo[nEntry];
    // Disabled edits also arrive here, because Windows sends WM_CTLCOLORSTATIC for them. They keep
    // the system's colours, and only the marker is switched.
    if (!IsWindowEnabled(hWnd)) {
        const bool bUnread = ShowsUnreadMark(entry) &&
                             (entry.m_dwStatus & (PARSTAT_UNREAD | PARSTAT_MODIFIED | PARSTAT_INVALID)) == PARSTAT_UNREAD;
        if (entry.m_hWndMarker) EnableWindow(entry.m_hWndMarker, bUnread);
        bHandled = FALSE;
        return 0;
    }
    return ColorField(hdc, hWnd, nEntry, false, bHandled);
}

// WM_CTLCOLORDLG is answered without a brush: the dialog gets the default background.
template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnDialogColor(UINT, WPARAM, LPARAM, BOOL&) {
    return 0;
}
