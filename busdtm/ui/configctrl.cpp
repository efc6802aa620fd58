/*
 * Runs the configuration dialog on top of the toolkit base: the parameter map ties parameters to
 * controls, and the overrides call the base and then adjust what it left. Address and master role
 * bypass the base's display code because their controls need a conversion of their own. Two pieces
 * of state steer the rest: the DTM state decides which controls are enabled, and the port row's
 * status in the map follows the "Use default port" check box. Apply lifts that coupling for the
 * time of storing through m_bApplying. Function 1 is disabled at initialisation and enabled again
 * once a release was agreed.
 */
#include "configctrl.h"

#include "dtmobject.h"
#include "platform/commctrl.h"
#include "platform/dialog.h"

namespace xt::busdtm {

namespace {

using namespace xt::deliverable_ui;

// The address control packs the first octet into the most significant byte; the parameter keeps
// it in the least significant one (a socket address's layout in memory).
DWORD ReverseBytes(DWORD dw) {
    return ((dw & 0xFFu) << 24) | ((dw & 0xFF00u) << 8) | ((dw >> 8) & 0xFF00u) | (dw >> 24);
}

// Relies on the numeric order of the DTM states: each state up to and including dsCONFIGURED
// leaves the parameter displays enabled.
bool IsDsConfiguredOrLower(DWORD dwState) { return dwState <= dsCONFIGURED; }

// The header grows in width, the status bar also stays at the bottom edge, and the three buttons
// keep their distance to the lower right corner.
constexpr SResizeRule kResizeRules[] = {
    {IDC_XTFDTPARAMIDENTCTRL, kSizeX}, {IDC_XTFDTSTATUSBARCTRL, kSizeX | kMoveY}, {IDC_BtnOk, kMoveX | kMoveY},
    {IDC_BtnApply, kMoveX | kMoveY},   {IDC_BtnCancel, kMoveX | kMoveY},
};

}  // namespace

COrvelNexConfigCtrl::COrvelNexConfigCtrl() { m_nApplyButtonId = IDC_BtnApply; }

CActXParInfo* COrvelNexConfigCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    // The row built without arguments ends the map. Location and Primary have rows here so that
    // the base binds them, but their values pass through this class's DisplayParameterByID and
    // ReadParameterDisplayByID.
    static CActXParInfo s_map[] = {
        CActXParInfo(PAR_ID_Device, "Device", IDC_XTFDTPARAMIDENTCTRL, "%s"),
        CActXParInfo(PAR_ID_DeviceType, "DeviceType", IDC_XTFDTPARAMIDENTCTRL, "%s"),
        CActXParInfo(PAR_ID_Location, "Location", IDC_IPADDRESS, "", 0, TRUE, 0),
        CActXParInfo(PAR_ID_Timeout, "Timeout", IDC_EDIT_Timeout, "%u", 0, TRUE, 0),
        CActXParInfo(PAR_ID_UseDefaultPort, "Use default port", IDC_CHECK_UseDefaultPort, "", 0, TRUE, 1),
        CActXParInfo(PAR_ID_Port, "Port", IDC_EDIT_Port, "%u", 0, TRUE, 0),
        // One parameter, both radio buttons.
        CActXParInfo(PAR_ID_Primary, "Primary", IDC_RADIO_Primary, "", 0, TRUE, 1),
        CActXParInfo(PAR_ID_Primary, "Primary", IDC_RADIO_Secondary, "", 0, TRUE, 1),
        CActXParInfo(),
    };
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

const char* const* COrvelNexConfigCtrl::XMLSchemaList() {
    static const char* const kSchemas[] = {"FDTDataTypesSchema.xml",      "FDTApplicationIdSchema.xml",
                                           "DTMFunctionsSchema.xml",      "DTMFunctionCallSchema.xml",
                                           "FDTOperationPhaseSchema.xml", ""};
    return kSchemas;
}

const int* COrvelNexConfigCtrl::StatusBarIds() {
    // The zero ends the list, so a further status bar id goes before it.
    static const int kIds[] = {IDC_XTFDTSTATUSBARCTRL, 0};
    return kIds;
}

const xt::actx::ControlTableEntry* COrvelNexConfigCtrl::GetControlTable() {
    static const xt::actx::ControlTableEntry kTable[] = {
        {IDC_XTFDTPARAMIDENTCTRL, "IDC_XTFDTPARAMIDENTCTRL"},
        {IDC_BtnDeviceList, "IDC_BtnDeviceList"},
        {IDC_STATIC_IPAddress, "IDC_STATIC_IPAddress"},
        {IDC_IPADDRESS, "IDC_IPADDRESS"},
        {IDC_STATIC_Timeout, "IDC_STATIC_Timeout"},
        {IDC_EDIT_Timeout, "IDC_EDIT_Timeout"},
        {IDC_CHECK_UseDefaultPort, "IDC_CHECK_UseDefaultPort"},
        {IDC_EDIT_Port, "IDC_EDIT_Port"},
        {IDC_RADIO_Primary, "IDC_RADIO_Primary"},
        {IDC_RADIO_Secondary, "IDC_RADIO_Secondary"},
        {IDC_BtnOk, "IDC_BtnOk"},
        {IDC_BtnApply, "IDC_BtnApply"},
        {IDC_BtnCancel, "IDC_BtnCancel"},
        {0, nullptr},
    };
    return kTable;
}

// ---- the DTM's calls ----

HRESULT COrvelNexConfigCtrl::ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbRes) {
    return RunAtHome([&]() -> HRESULT {
        if (!pvbRes) return E_INVALIDARG;
        // The base runs first: if it fails, the method returns before function 1 is disabled, and
        // the user can still open a configuration.
        const HRESULT hRes = ConfigCtrlChain::ActiveX_Initialize(pPHUnk, pvbRes);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveX_Initialize(pPHUnk, pvbRes)")) return hRes;
        // One configuration at a time: the frame lists function 1 disabled while this one is open.
        EnableConfigFunction(DtmPart<IxtFdtActiveXContainer>(), false);
        // The displays come before the buttons because EnableControlsDependingOnDtmState reads
        // m_bDisplaysEnabled.
        EnableParamDisplays(IsDsConfiguredOrLower(m_dwDTMState) ? TRUE : FALSE);
        EnableControlsDependingOnDtmState();
        return *pvbRes ? S_OK : S_FALSE;
    });
}

HRESULT COrvelNexConfigCtrl::PrepareToRelease(VARIANT_BOOL* pvbRes) {
    return RunAtHome([&]() -> HRESULT {
        if (!pvbRes) return E_INVALIDARG;
        *pvbRes = VARIANT_FALSE;
        // The base lets the DTM go when it agrees: keep its container for the step after.
        CComPtr<IxtFdtActiveXContainer> spContainer = DtmPart<IxtFdtActiveXContainer>();
        const HRESULT hRes = ConfigCtrlChain::PrepareToRelease(pvbRes);
        if (!XT_CHECK(SUCCEEDED(hRes), "TDtmActiveXControlImpl::PrepareToRelease(pvbRes)")) return hRes;
        // Only a release that was agreed gives function 1 back: a user who cancelled keeps this
        // configuration open, and a second one must not open beside it.
        if (!*pvbRes) return S_FALSE;
        EnableConfigFunction(spContainer, true);
        return S_OK;
    });
}

HRESULT COrvelNexConfigCtrl::SetDTMState(EDtmState eState) {
    return RunAtHome([&]() -> HRESULT {
        const HRESULT hRes = ConfigCtrlChain::SetDTMState(eState);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::SetDTMState(State)")) return hRes;
        // Buttons first, then the displays: OK keeps the state it had until the next pass.
        EnableControlsDependingOnDtmState();
        EnableParamDisplays(IsDsConfiguredOrLower(static_cast<DWORD>(eState)) ? TRUE : FALSE);
        return S_OK;
    });
}

HRESULT COrvelNexConfigCtrl::ActiveXMessage(VARIANT vMessage, VARIANT vData) {
    return RunAtHome([&]() -> HRESULT {
        DWORD dwId = 0;
        HRESULT hRes = xt::actx::ToUI4(vMessage, &dwId);
        if (FAILED(hRes)) return hRes;
        // The lock message is answered with S_OK whatever the base returned. The buttons are
        // worked out after the base has seen the message, so that they follow the state it leaves
        // behind.
        if (dwId == AXMSG_DATASET_LOCK) {
            ConfigCtrlChain::ActiveXMessage(vMessage, vData);
            EnableControlsDependingOnDtmState();
            return S_OK;
        }
        hRes = ConfigCtrlChain::ActiveXMessage(vMessage, vData);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveXMessage(vMessage, vData)")) return hRes;
        return S_OK;
    });
}

HRESULT COrvelNexConfigCtrl::DisplayParameterByID(DWORD dwParId, VARIANT vValue) {
    if (dwParId == PAR_ID_Location) {
        // The type is demanded, not converted: a VT_I4 holding a valid address is refused as well.
        if (vValue.vt != VT_UI4) return E_INVALIDARG;
        SendDlgItemMessageA(DialogWindow(), IDC_IPADDRESS, IPM_SETADDRESS, 0,
                            static_cast<LPARAM>(ReverseBytes(vValue.ulVal)));
        return S_OK;
    }
    if (dwParId == PAR_ID_Primary) {
        if (vValue.vt != VT_BOOL) return E_INVALIDARG;
        // CheckRadioButton clears the buttons whose ids lie between the two given and then checks
        // the chosen one, so no other button of the dialog may get an id in that range.
        CheckRadioButton(DialogWindow(), IDC_RADIO_Primary, IDC_RADIO_Secondary,
                         vValue.boolVal != VARIANT_FALSE ? IDC_RADIO_Primary : IDC_RADIO_Secondary);
        return S_OK;
    }
    return ConfigCtrlChain::DisplayParameterByID(dwParId, vValue);
}

HRESULT COrvelNexConfigCtrl::ReadParameterDisplayByID(DWORD dwParId, VARIANT* pvValue) {
    if (dwParId != PAR_ID_Location && dwParId != PAR_ID_Primary)
        return ConfigCtrlChain::ReadParameterDisplayByID(dwParId, pvValue);
    if (!pvValue) return E_POINTER;
    // Releases what the variant held before, which requires that the caller passes an initialised
    // one.
    const HRESULT hRes = VariantClear(pvValue);
    if (FAILED(hRes)) return hRes;
    if (dwParId == PAR_ID_Location) {
        DWORD dwAddress = 0;
        SendDlgItemMessageA(DialogWindow(), IDC_IPADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&dwAddress));
        pvValue->vt = VT_UI4;
        pvValue->ulVal = ReverseBytes(dwAddress);
        return S_OK;
    }
    pvValue->vt = VT_BOOL;
    // Only the first button is asked. If neither is checked, the value is VARIANT_FALSE, the same
    // as for Secondary.
    pvValue->boolVal =
        IsDlgButtonChecked(DialogWindow(), IDC_RADIO_Primary) == BST_CHECKED ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT COrvelNexConfigCtrl::SetParameterStatusByID(DWORD dwParId, DWORD dwStatus) {
    HRESULT hRes = ConfigCtrlChain::SetParameterStatusByID(dwParId, dwStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::SetParameterStatusByID(dwParID, dwStatus)")) return hRes;
    // Apply has marked the port row editable for the time of storing; going on here would take the
    // mark away while the base is still working.
    if (m_bApplying) return S_OK;
    // The port field is read-only exactly while the default port is used, whatever status change
    // came before.
    const DWORD s = dwParId == PAR_ID_Port ? dwStatus : PortStatus();
    const bool bDefault = IsDlgButtonChecked(DialogWindow(), IDC_CHECK_UseDefaultPort) == BST_CHECKED;
    // Calls the base and not this override, which would otherwise call itself without end.
    return ConfigCtrlChain::SetParameterStatusByID(PAR_ID_Port,
                                                   bDefault ? (s & ~PARSTAT_EDITABLE) : (s | PARSTAT_EDITABLE));
}

HRESULT COrvelNexConfigCtrl::Activate(IXtInPlaceSite* pSite, HWND hWndParent, const RECT* pRect) {
    return RunAtHome([&]() -> HRESULT {
        const HRESULT hRes = ConfigCtrlChain::Activate(pSite, hWndParent, pRect);
        // The layout is set up after the base has activated the control, since it works on the
        // dialog window.
        if (SUCCEEDED(hRes)) m_layout.Init(DialogWindow(), kResizeRules);
        return hRes;
    });
}

// The conditions are that the displays are enabled, that the user is no observer and that the DTM
// is not online. If one fails, OK, Apply and the address control are disabled. Otherwise OK and
// the address control are enabled, and Apply depends on unstored changes. Cancel is left alone, so
// the dialog can still be closed.
HRESULT COrvelNexConfigCtrl::EnableControlsDependingOnDtmState() {
    bool bEnable = true;
    bool bApply = true;
    if (!m_bDisplaysEnabled || m_bObserver || m_dwDTMState == dsONLINE) {
        bEnable = bApply = false;
    } else {
        bApply = HasUnappliedChanges();
    }
    HWND hDlg = DialogWindow();
    EnableWindow(GetDlgItem(hDlg, IDC_BtnApply), bApply ? TRUE : FALSE);
    EnableWindow(GetDlgItem(hDlg, IDC_BtnOk), bEnable ? TRUE : FALSE);
    EnableWindow(GetDlgItem(hDlg, IDC_IPADDRESS), bEnable ? TRUE : FALSE);
    return S_OK;
}

// ---- the dialog ----

BOOL COrvelNexConfigCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // The layout sees each message first; one it reports as processed goes no further.
    if (m_layout.ProcessMessage(uMsg, wParam, lParam)) {
        lResult = 0;
        return TRUE;
    }
    if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        BOOL bHandled = TRUE;
        const WORD wId = LOWORD(wParam);
        HWND hWndCtl = reinterpret_cast<HWND>(lParam);
        switch (wId) {
            case IDC_BtnOk: lResult = OnClickedOk(BN_CLICKED, wId, hWndCtl, bHandled); break;
            case IDC_BtnApply: lResult = OnClickedApply(BN_CLICKED, wId, hWndCtl, bHandled); break;
            case IDC_BtnCancel: lResult = OnCancel(BN_CLICKED, wId, hWndCtl, bHandled); break;
            case IDC_BtnDeviceList: lResult = OnClickedDeviceList(BN_CLICKED, wId, hWndCtl, bHandled); break;
            case IDC_CHECK_UseDefaultPort: lResult = OnClickedUseDefaultPort(BN_CLICKED, wId, hWndCtl, bHandled); break;
            default: bHandled = FALSE; break;
        }
        // OnClickedUseDefaultPort sets bHandled to FALSE, so its click falls through to the base
        // below although a case has already dealt with it.
        if (bHandled) return TRUE;
    }
    return ConfigCtrlChain::Composite::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

// Stores through the base with the port row temporarily editable. The order matters: the old
// status is saved, the bit is set, the flag guards it during the base call, and the bit is removed
// afterwards only if it was clear before. A negative index means that the map has no port row; the
// base then runs without the detour.
HRESULT COrvelNexConfigCtrl::Apply() {
    const int nPort = GetParamIndex(PAR_ID_Port);
    const DWORD s = nPort >= 0 ? m_pParInfo[nPort].m_dwStatus : 0;
    if (nPort >= 0) m_pParInfo[nPort].m_dwStatus = s | PARSTAT_EDITABLE;
    m_bApplying = true;
    const HRESULT hRes = ConfigCtrlChain::Composite::Apply();
    m_bApplying = false;
    if (nPort >= 0 && !(s & PARSTAT_EDITABLE)) m_pParInfo[nPort].m_dwStatus &= ~PARSTAT_EDITABLE;
    return hRes;
}

LRESULT COrvelNexConfigCtrl::OnClickedOk(WORD, WORD, HWND, BOOL& bHandled) {
    // A failed Apply leaves the dialog open with the user's entries still in it.
    if (SUCCEEDED(Apply())) SendClose();
    bHandled = TRUE;
    return 0;
}

LRESULT COrvelNexConfigCtrl::OnClickedApply(WORD, WORD, HWND, BOOL& bHandled) {
    Apply();
    bHandled = TRUE;
    return 0;
}

LRESULT COrvelNexConfigCtrl::OnClickedUseDefaultPort(WORD, WORD, HWND, BOOL& bHandled) {
    // An automatic check box has already toggled when BN_CLICKED arrives, so this sees the new
    // state. Unchecking writes nothing: the default number stays in the field as the start for the
    // user's own.
    if (IsDlgButtonChecked(DialogWindow(), IDC_CHECK_UseDefaultPort) == BST_CHECKED)
        SetDlgItemInt(DialogWindow(), IDC_EDIT_Port, kDefaultHartIpPort, FALSE);
    // Passes the status the row already has; the override derives the editable bit from the check
    // box and updates the field.
    SetParameterStatusByID(PAR_ID_Port, PortStatus());
    bHandled = FALSE;  // the base's change handling of the check box follows
    return 0;
}

LRESULT COrvelNexConfigCtrl::OnClickedDeviceList(WORD, WORD, HWND, BOOL& bHandled) {
    SendOpen(2);
    bHandled = TRUE;
    return 0;
}

// Without a port row the answer is 0, a status with no bit set.
DWORD COrvelNexConfigCtrl::PortStatus() {
    const int nIndex = GetParamIndex(PAR_ID_Port);
    return nIndex >= 0 ? m_pParInfo[nIndex].m_dwStatus : 0;
}

// A missing container or a refused call is logged but not returned, so it does not change the
// result of the initialisation or release that asked for it.
void COrvelNexConfigCtrl::EnableConfigFunction(IxtFdtActiveXContainer* pContainer, bool bEnable) {
    if (!XT_CHECK(pContainer, "spActXCtr")) return;
    XT_CHECK(SUCCEEDED(pContainer->SetActiveXEnable(1, bEnable ? VARIANT_TRUE : VARIANT_FALSE)),
             "spActXCtr->SetActiveXEnable(1, ...)");
}

}  // namespace xt::busdtm

// The one instantiation for the extern template declaration in the header; without it, users of
// that declaration would not link.
template HRESULT xt::CreateModuleObject<xt::busdtm::COrvelNexConfigCtrl>(IUnknown*, REFIID, void**);
