// The tooltips of a user interface's controls: one tooltip window per control, made on first use
// and kept until the user interface is released. Included at the end of
// xtfdt_activextranslationimpl.h; everything here runs on the user interface's window thread.
#pragma once

#include <utility>

#include "platform/commctrl.h"
#include "platform/gdi.h"
#include "platform/module.h"
#include "platform/window.h"
#include "xtfdt_activextranslationimpl.h"

namespace xt::actx {
inline constexpr int kMaxTipWidth = 300;

// The tool of a control's tooltip: the whole control, tool id 0, with the text given.
inline TOOLINFOA ControlTool(HWND hWndControl, HINSTANCE hInstance, LPCSTR szText) {
    TOOLINFOA ti{};
    ti.cbSize = sizeof(TOOLINFOA);
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = hWndControl;
    ti.uId = 0;
    GetClientRect(hWndControl, &ti.rect);
    ti.hinst = hInstance;
    ti.lpszText = const_cast<LPSTR>(szText);
    return ti;
}
}  // namespace xt::actx

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::SetTooltip(int nControlId, LPCSTR szText) {
    HWND hWndControl = Self()->DialogItem(nControlId);
    if (!XT_CHECK(hWndControl, "hWndControl")) return E_FAIL;
    HINSTANCE hInstance = xt::ModuleFromAddress(pClsid);
    TOOLINFOA ti = xt::actx::ControlTool(hWndControl, hInstance, szText);
    if (HWND hWndTip = GetTooltipWindow(hWndControl)) {
        SendMessageA(hWndTip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
        return S_OK;
    }
    HWND hWndTip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hWndControl, nullptr,
                                   hInstance, nullptr);
    if (!XT_CHECK(hWndTip, "hWndTooltip")) return E_FAIL;
    SetWindowPos(hWndTip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_mapTooltips[hWndControl] = hWndTip;
    SendMessageA(hWndTip, TTM_SETMAXTIPWIDTH, 0, xt::actx::kMaxTipWidth);
    if (!XT_CHECK(SendMessageA(hWndTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)), "TTM_ADDTOOL")) return E_FAIL;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::DeleteTooltip(int nControlId) {
    HWND hWndControl = Self()->DialogItem(nControlId);
    auto it = hWndControl ? m_mapTooltips.find(hWndControl) : m_mapTooltips.end();
    if (it == m_mapTooltips.end()) return S_FALSE;
    const HWND hWndTip = it->second;
    m_mapTooltips.erase(it);
    TOOLINFOA ti = xt::actx::ControlTool(hWndControl, nullptr, nullptr);
    SendMessageA(hWndTip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    DestroyWindow(hWndTip);
    return S_OK;
}

template <class T, const CLSID* pClsid>
HWND CxtFDT_ActiveXTranslationImpl<T, pClsid>::GetTooltipWindow(HWND hWndControl) {
    auto it = m_mapTooltips.find(hWndControl);
    return it == m_mapTooltips.end() ? nullptr : it->second;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_ActiveXTranslationImpl<T, pClsid>::ReleaseTooltips() {
    T& ui = *Self();
    for (DWORD i = 0; ui.m_pParInfo && i < ui.m_dwParamCount; ++i)
        if (ui.m_pParInfo[i].m_nCtrlID != 0) DeleteTooltip(ui.m_pParInfo[i].m_nCtrlID);
    for (const xt::actx::ControlTableEntry* pEntry = T::GetControlTable(); pEntry && pEntry->szName; ++pEntry)
        DeleteTooltip(pEntry->nControlId);
    // A tooltip a class gave a control of neither list goes too, and so does one whose control
    // has already gone with its dialog.
    for (const auto& [hWndControl, hWndTip] : std::exchange(m_mapTooltips, {}))
        if (IsWindow(hWndTip)) DestroyWindow(hWndTip);
    return S_OK;
}
