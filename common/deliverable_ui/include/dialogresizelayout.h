#pragma once
// The resize layout of a deliverable's dialog: the dialog follows the size its frame gives it,
// never below the client size it was made with; each named control keeps its distance to the
// right and/or bottom edge (moves) or grows with the dialog (sizes). Controls not named keep
// their place.

#include <span>
#include <vector>

#include "platform/window.h"

namespace xt::deliverable_ui {

enum : unsigned {
    kMoveX = 0x1,  // keeps its distance to the right edge
    kMoveY = 0x2,  // keeps its distance to the bottom edge
    kSizeX = 0x4,  // widens with the dialog
    kSizeY = 0x8,  // grows with the dialog
};

struct SResizeRule {
    int nCtrlId;
    unsigned uFlags;
};

class CDialogResizeLayout {
public:
    // Records the dialog's client size as the minimum and each named control's rectangle.
    // Children are clipped when the dialog repaints.
    void Init(HWND hDlg, std::span<const SResizeRule> rules) {
        m_hDlg = hDlg;
        m_items.clear();
        RECT rcClient{};
        GetClientRect(hDlg, &rcClient);
        m_sizeMin = {rcClient.right - rcClient.left, rcClient.bottom - rcClient.top};
        SetWindowLongPtrA(hDlg, GWL_STYLE, GetWindowLongPtrA(hDlg, GWL_STYLE) | WS_CLIPCHILDREN);
        for (const SResizeRule& rule : rules) {
            HWND hCtrl = GetDlgItem(hDlg, rule.nCtrlId);
            if (!hCtrl) {
                continue;
            }
            RECT rc{};
            GetWindowRect(hCtrl, &rc);
            MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
            m_items.push_back({hCtrl, rule.uFlags, rc});
        }
    }

    // WM_SIZE: the client size the dialog now has.
    void OnSize(int cx, int cy) {
        const int dx = cx > m_sizeMin.cx ? cx - m_sizeMin.cx : 0;
        const int dy = cy > m_sizeMin.cy ? cy - m_sizeMin.cy : 0;
        for (const Item& item : m_items) {
            RECT rc = item.rcInitial;
            if (item.uFlags & kMoveX) {
                OffsetRectX(rc, dx);
            }
            if (item.uFlags & kMoveY) {
                OffsetRectY(rc, dy);
            }
            if (item.uFlags & kSizeX) {
                rc.right += dx;
            }
            if (item.uFlags & kSizeY) {
                rc.bottom += dy;
            }
            MoveWindow(item.hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
        }
    }

    // WM_GETMINMAXINFO: never smaller than the client size the dialog was made with.
    void OnGetMinMaxInfo(MINMAXINFO* pInfo) const {
        if (pInfo) {
            pInfo->ptMinTrackSize.x = m_sizeMin.cx;
            pInfo->ptMinTrackSize.y = m_sizeMin.cy;
        }
    }

    // Handles WM_SIZE and WM_GETMINMAXINFO of the dialog; false for every other message.
    bool ProcessMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        if (!m_hDlg) {
            return false;
        }
        if (uMsg == WM_SIZE) {
            OnSize(LOWORD(lParam), HIWORD(lParam));
            return true;
        }
        if (uMsg == WM_GETMINMAXINFO) {
            OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
            return true;
        }
        return false;
    }

private:
    struct Item {
        HWND hWnd;
        unsigned uFlags;
        RECT rcInitial;
    };
    static void OffsetRectX(RECT& rc, int d) {
        rc.left += d;
        rc.right += d;
    }
    static void OffsetRectY(RECT& rc, int d) {
        rc.top += d;
        rc.bottom += d;
    }

    HWND m_hDlg = nullptr;
    SIZE m_sizeMin{};
    std::vector<Item> m_items;
};

}  // namespace xt::deliverable_ui
