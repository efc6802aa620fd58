/*
 * Ties a settings dialog to the life of its DTM function. The parameter map and the dialog
 * template describe the content to the toolkit chain, which also handles the button clicks; the
 * class itself adds the enabling of controls and the marking of the function as open. A successful
 * start disables the function in the DTM and a completed release enables it again, so these two
 * steps must stay paired. The start, a DTM state change and a data-set lock message all end in one
 * refresh, which works out the controls afresh from the state and flags held by the base.
 */
#include "ui/hartsettingsctrl.h"

#include "dtmobjectbase_parameters.h"
#include "platform/controls.h"
#include "xtfdt_activexcontainer.h"
#include "addressui_dialog.h"
#include "ui/userinterfacefunction.h"
#include "ui/userinterfaceschemas.h"
#include "xtfdt_module.h"

// The header declares this instantiation extern, so the code for creating the object is emitted
// here and other units link to it.
template HRESULT xt::CreateModuleObject<xt::slotdtm::CHartSettingsCtrl>(IUnknown*, REFIID, void**);

namespace xt::slotdtm {

namespace {
using C = CHartSettingsCtrl;
constexpr DWORD kShown = WS_VISIBLE;
// ES_NUMBER lets the user type digits only, so a minus sign cannot be typed.
constexpr DWORD kNumber = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;
// After the two style columns come x, y, width and height in dialog units. The status bar starts
// at 155 and is 15 high, which ends at 170, the height given in the template below; moving one
// means changing the other. Apply starts disabled because nothing is modified yet.
constexpr xt::ui::DialogItem kItems[] = {
    {C::kHeader, "{793DE791-E17D-47C1-8D08-88CA6F8E168D}", "", kShown, 0, 0, 0, 400, 33},
    {C::kInfoIcon, "Static", "", kShown | SS_ICON, 0, 7, 40, 20, 20},
    {C::kInfoLine, "Static", "Please set the address through ORVEL Kestro 7300 Device List UI.", kShown, 0, 32, 46,
     300, 8},
    {C::kUnitLabel, "Static", "Unit:", kShown, 0, 7, 70, 80, 8},
    {C::kUnit, "Edit", "", kNumber, WS_EX_CLIENTEDGE, 95, 68, 100, 12},
    {C::kSlotLabel, "Static", "Slot:", kShown, 0, 7, 88, 80, 8},
    {C::kSlot, "Edit", "", kNumber, WS_EX_CLIENTEDGE, 95, 86, 100, 12},
    {C::kHighestLabel, "Static", "Highest Scan Address:", kShown, 0, 7, 106, 80, 8},
    {C::kHighest, "Edit", "", kNumber, WS_EX_CLIENTEDGE, 95, 104, 100, 12},
    {C::kOk, "Button", "OK", kButton | BS_DEFPUSHBUTTON, 0, 229, 133, 50, 14},
    {C::kApply, "Button", "Apply", kButton | BS_PUSHBUTTON | WS_DISABLED, 0, 286, 133, 50, 14},
    {C::kCancel, "Button", "Cancel", kButton | BS_PUSHBUTTON, 0, 343, 133, 50, 14},
    {C::kStatusBar, "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}", "", kShown, 0, 0, 155, 400, 15},
};

// The states in which nothing of the module may change here, and the unit and slot are not the
// user's to set elsewhere either.
bool IsLockedState(DWORD dwState) {
    // A state not listed here counts as unlocked, so a newly added state would leave the scan
    // address editable unless it gets a case.
    switch (dwState) {
        case dsDESTROYED:
        case dsZOMBIE:
        case dsCOMMUNICATIONSET:
        case dsGOINGONLINE:
        case dsGOINGOFFLINE:
        case dsONLINE: return true;
        default: return false;
    }
}
}  // namespace

const xt::ui::DialogTemplate kHartSettingsDialog{DS_CONTROL | WS_CHILD, 0, 400, 170, "MS Sans Serif", 8, "", kItems};

CActXParInfo* CHartSettingsCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    // Device and DeviceType share the header control, while the other three rows have an edit
    // each. HasUnappliedChanges later looks for the modified bit in the rows the toolkit holds.
    // The default-constructed row closes the table.
    static CActXParInfo s_map[] = {CActXParInfo(PAR_ID_Device, "Device", kHeader, "%s"),
                                   CActXParInfo(PAR_ID_DeviceType, "DeviceType", kHeader, "%s"),
                                   CActXParInfo(PAR_ID_Expansion, "Expansion", kUnit, "", 0, FALSE, 0),
                                   CActXParInfo(PAR_ID_Slot, "Slot", kSlot, "", 0, FALSE, 0),
                                   CActXParInfo(PAR_ID_HighestScanAddress, "Highest Scan Address", kHighest, "%u", 0,
                                                TRUE, 0),
                                   CActXParInfo()};
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

const char* const* CHartSettingsCtrl::XMLSchemaList() { return UserInterfaceSchemas(); }

const xt::ui::DialogTemplate* CHartSettingsCtrl::GetDialogTemplate() { return &kHartSettingsDialog; }

const xt::actx::ControlTableEntry* CHartSettingsCtrl::GetControlTable() {
    // The {0, nullptr} row closes the table. The ids must match the dialog items, since the names
    // are looked up per control.
    static const xt::actx::ControlTableEntry kTable[] = {
        {kInfoLine, "IDC_StInfo"},         {kUnitLabel, "IDC_StUnit"}, {kSlotLabel, "IDC_StSlot"},
        {kHighestLabel, "IDC_StHighestScanAddress"}, {kHighest, "IDC_EdHighestScanAddress"},
        {kOk, "IDOK"},                     {kApply, "IDC_BtnApply"},   {kCancel, "IDCANCEL"},
        {0, nullptr}};
    return kTable;
}

const int* CHartSettingsCtrl::StatusBarIds() {
    static const int kIds[] = {kStatusBar, 0};
    return kIds;
}

HRESULT CHartSettingsCtrl::ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbRes) {
    return RunAtHome([&]() -> HRESULT {
        if (!XT_CHECK(0 != pvbRes, "0 != pvbRes")) return E_INVALIDARG;
        const HRESULT hRes = HartSettingsChain::ActiveX_Initialize(pPHUnk, pvbRes);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveX_Initialize(pPHUnk, pvbRes)")) return hRes;
        // The chain can succeed as a call and still report that the start failed. Leaving here
        // with S_FALSE keeps the function enabled in the DTM.
        if (!XT_CHECK(((VARIANT_BOOL)0) != *pvbRes, "((VARIANT_BOOL)0) != *pvbRes")) return S_FALSE;
        SetItemIcons(m_hWnd, {{kInfoIcon, 231}});
        EnableControlsDependingOnDtmState();
        // Done last, so that none of the failing exits above leaves the function disabled with no
        // dialog open to enable it again.
        SetFunctionEnabled(pPHUnk, kFunctionId, false);
        return S_OK;
    });
}

HRESULT CHartSettingsCtrl::PrepareToRelease(VARIANT_BOOL* pvbRes) {
    return RunAtHome([&]() -> HRESULT {
        if (!XT_CHECK(0 != pvbRes, "0 != pvbRes")) return E_INVALIDARG;
        *pvbRes = VARIANT_FALSE;
        CComPtr<IUnknown> spDtm = m_spUnkBusiness;  // the release lets it go
        const HRESULT hRes = HartSettingsChain::PrepareToRelease(pvbRes);
        if (!XT_CHECK(SUCCEEDED(hRes), "TDtmActiveXControlImpl::PrepareToRelease(pvbRes)")) return hRes;
        if (*pvbRes == VARIANT_FALSE) return S_FALSE;  // the user keeps it open: still the only one
        // Reached only when the chain agreed to the release. The saved pointer is used because the
        // member may already be empty by now.
        SetFunctionEnabled(spDtm, kFunctionId, true);
        return S_OK;
    });
}

HRESULT CHartSettingsCtrl::SetDTMState(EDtmState eState) {
    return RunAtHome([&]() -> HRESULT {
        // The chain goes first, because the refresh below reads m_dwDTMState and must see the new
        // state.
        const HRESULT hRes = HartSettingsChain::SetDTMState(eState);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::SetDTMState(State)")) return hRes;
        EnableControlsDependingOnDtmState();
        return S_OK;
    });
}

HRESULT CHartSettingsCtrl::ActiveXMessage(VARIANT vMessage, VARIANT vData) {
    return RunAtHome([&]() -> HRESULT {
        DWORD dwId = 0;
        const HRESULT hConv = xt::actx::ToUI4(vMessage, &dwId);
        if (FAILED(hConv)) return hConv;
        if (dwId == AXMSG_DATASET_LOCK) {
            // For a lock message the chain's result is not looked at: the controls are refreshed
            // and S_OK is returned in either case. Other messages hand a failure of the chain back
            // to the caller.
            HartSettingsChain::ActiveXMessage(vMessage, vData);
            EnableControlsDependingOnDtmState();
            return S_OK;
        }
        const HRESULT hRes = HartSettingsChain::ActiveXMessage(vMessage, vData);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveXMessage(vMessage, vData)")) return hRes;
        return S_OK;
    });
}

BOOL CHartSettingsCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // Only clicks of the three buttons are taken here. Other notifications, such as a change in
    // the scan-address edit, go on to the chain's map.
    if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        BOOL bHandled = TRUE;
        const WORD wId = LOWORD(wParam);
        HWND hWndCtl = reinterpret_cast<HWND>(lParam);
        switch (wId) {
            case kOk: lResult = OnOk(BN_CLICKED, wId, hWndCtl, bHandled); return TRUE;
            case kApply: lResult = OnApply(BN_CLICKED, wId, hWndCtl, bHandled); return TRUE;
            case kCancel: lResult = OnCancel(BN_CLICKED, wId, hWndCtl, bHandled); return TRUE;
            default: break;
        }
    }
    return HartSettingsChain::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

void CHartSettingsCtrl::EnableControlsDependingOnDtmState() {
    // Everything starts disabled with the information line shown, so each early return below
    // leaves a complete, restrictive state. Cancel is not touched and stays usable. In dsONLINE,
    // for example, the edit, OK and Apply are disabled and the information line is hidden.
    EnableDialogItem(m_hWnd, kHighest, false);
    EnableDialogItem(m_hWnd, kOk, false);
    EnableDialogItem(m_hWnd, kApply, false);
    ShowItem(kInfoIcon, true);
    ShowItem(kInfoLine, true);
    if (IsLockedState(m_dwDTMState)) {
        ShowItem(kInfoIcon, false);
        ShowItem(kInfoLine, false);
        return;
    }
    // With displays disabled or for an observer the controls stay disabled, but unlike in a locked
    // state the information line remains visible.
    if (!m_bDisplaysEnabled || m_bObserver) return;
    EnableDialogItem(m_hWnd, kHighest, true);
    EnableDialogItem(m_hWnd, kOk, true);
    // Apply needs a modified row as well, while OK is available without one.
    EnableDialogItem(m_hWnd, kApply, HasUnappliedChanges());
}

void CHartSettingsCtrl::ShowItem(int nId, bool bShow) {
    // An item that does not exist is skipped.
    if (HWND hItem = DialogItem(nId)) ShowWindow(hItem, bShow ? SW_SHOW : SW_HIDE);
}

bool CHartSettingsCtrl::HasUnappliedChanges() const {
    // The status is a set of bits, so the modified bit is tested alone. With no rows the answer is
    // false.
    for (DWORD i = 0; i < m_dwParamCount; ++i)
        if (m_pParInfo[i].m_dwStatus & PARSTAT_MODIFIED) return true;
    return false;
}

}  // namespace xt::slotdtm
