// Owner-drawn check boxes and radio buttons in the status colours of their map entry: the glyph
// is taken from the system check-box bitmap (a 4 by 3 grid of glyphs on a key colour), recoloured
// with the row's background as fill and its text colour as ink, and drawn beside the label.
#pragma once

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnDrawItem(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    const auto* pItem = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    bool bDrawn = false;
    for (DWORD i = 0; pItem && i < m_dwParamCount; ++i) {
        const CActXParInfo& entry = m_pParInfo[i];
        if (entry.m_nCtrlID != static_cast<int>(wParam) || (entry.m_dwDisplayFlags & DISPFLAG_SYSTEM_COLORS) ||
            !(entry.m_dwDisplayFlags & (DISPFLAG_OWNERDRAW_RADIO | DISPFLAG_OWNERDRAW_CHECK)))
            continue;
        DrawCheckItem(i, *pItem);
        bDrawn = true;
    }
    if (!bDrawn) bHandled = FALSE;
    return bDrawn ? TRUE : 0;
}

template <class T, const CLSID* pClsid>
void CxtFDT_BaseActiveXImpl<T, pClsid>::DrawCheckItem(DWORD dwIndex, const DRAWITEMSTRUCT& item) {
    const CActXParInfo& entry = m_pParInfo[dwIndex];
    const int w = m_sizeCheckGlyph.cx;
    const int h = m_sizeCheckGlyph.cy;
    if (w <= 0 || h <= 0) return;
    int nRow = ColorRowOf(entry.m_dwStatus);
    if (nRow < 0) nRow = 0;
    const bool bRadio = (entry.m_dwDisplayFlags & DISPFLAG_OWNERDRAW_RADIO) != 0;
    HDC hdcSource = CreateCompatibleDC(item.hDC);
    HDC hdcWork = CreateCompatibleDC(item.hDC);
    HGDIOBJ hOldSource = SelectObject(hdcSource, m_hCheckBoxes.get());
    HGDIOBJ hOldWork = SelectObject(hdcWork, m_hCheckBoxesWork.get());

    // The glyph's cell in the grid.
    const LRESULT lCheck = SendMessageA(item.hwndItem, BM_GETCHECK, 0, 0);
    const bool bIndeterminate = !bRadio && lCheck == BST_INDETERMINATE;
    int x0 = 0;
    int y0 = 0;
    if (bRadio) {
        x0 = lCheck == BST_CHECKED ? w : 0;
        y0 = h;
    } else if (lCheck == BST_CHECKED) {
        x0 = w;
    } else if (bIndeterminate) {
        x0 = 2 * w;
        y0 = 2 * h;
    }

    const COLORREF crKey = GetPixel(hdcSource, 0, h);
    const COLORREF crItemBack = GetBkColor(item.hDC);
    const COLORREF crFill = TranslateColor(dwIndex, m_colors.rows[nRow].crBackground);
    const COLORREF crInk = TranslateColor(dwIndex, m_colors.rows[nRow].crText);
    constexpr COLORREF crBlack = 0x000000;
    constexpr COLORREF crWhite = 0xFFFFFF;
    // The work cell is recoloured from the source cell, so a later drawing in other colours
    // starts again from the system's glyph.
    const COLORREF crBackKey = bIndeterminate ? crWhite : crKey;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF cr = GetPixel(hdcSource, x0 + x, y0 + y);
            SetPixel(hdcWork, x0 + x, y0 + y, cr == crBackKey ? crFill : cr == crBlack ? crInk : cr);
        }
    if (bRadio) {
        // The corners outside the circle take the item's background.
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y <= h / 2 && GetPixel(hdcSource, x0 + x, y0 + y) == crKey; ++y)
                SetPixel(hdcWork, x0 + x, y0 + y, crItemBack);
            for (int y = h - 1; y >= h / 2 && GetPixel(hdcSource, x0 + x, y0 + y) == crKey; --y)
                SetPixel(hdcWork, x0 + x, y0 + y, crItemBack);
        }
    }
    // The glyph's highlight, where the bitmap has one.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = bRadio ? x0 + x : x0 + x + 2 * w;
            const int sy = bRadio ? y0 + y + 2 * h : y0 + y;
            if (GetPixel(hdcSource, sx, sy) == crWhite) SetPixel(hdcWork, x0 + x, y0 + y, crWhite);
        }
    const LONG lItemHeight = item.rcItem.bottom - item.rcItem.top;
    BitBlt(item.hDC, 0, (lItemHeight - w) / 2, w, h, hdcWork, x0, y0, SRCCOPY);

    // The label, on the item's background, with the dotted frame when it has the focus.
    char szText[257] = {};
    const int nLength = GetWindowTextA(item.hwndItem, szText, sizeof(szText));
    SIZE size{};
    GetTextExtentPoint32A(item.hDC, szText, nLength, &size);
    const LONG lTop = (lItemHeight - size.cy) / 2 - 2;
    const RECT rcLabel{w + 4, lTop, w + 6 + size.cx, lTop + size.cy + 3};
    HBRUSH hBack = CreateSolidBrush(crItemBack);
    FillRect(item.hDC, &rcLabel, hBack);
    if (item.itemState & ODS_FOCUS) {
        HPEN hDotted = CreatePen(PS_ALTERNATE, 1, crBlack);
        HGDIOBJ hOldPen = SelectObject(item.hDC, hDotted);
        HGDIOBJ hOldBrush = SelectObject(item.hDC, GetStockObject(NULL_BRUSH));
        Rectangle(item.hDC, rcLabel.left, rcLabel.top, rcLabel.right, rcLabel.bottom);
        SelectObject(item.hDC, hOldBrush);
        SelectObject(item.hDC, hOldPen);
        DeleteObject(hDotted);
    }
    TextOutA(item.hDC, w + 5, (lItemHeight - size.cy) / 2 - 1, szText, nLength);

    SelectObject(hdcWork, hOldWork);
    SelectObject(hdcSource, hOldSource);
    DeleteDC(hdcWork);
    DeleteDC(hdcSource);
    DeleteObject(hBack);
}
