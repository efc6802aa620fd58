/*
 * Edits two linked addresses and a tag that live outside the toolkit's parameter map, so the class
 * loads, compares and stores them itself. The start reads the device DTM's system tag and the
 * device address from parameters, finds the channel and fills the edits. From then on the members
 * hold the current values and the edits hold the wanted ones; Refresh compares the two and sets
 * markers and buttons. Apply sends the differences through the channel and moves the members
 * forward, so the members must change only after a step has succeeded. Edit notifications, state
 * changes and lock messages all lead back to Refresh.
 */
#include "setdevanddtmaddrctrl.h"

#include "addressui_dialog.h"
#include "slotdtm_dialogs.h"
#include "dtmobjectbase_parameters.h"

namespace xt::slotdtm {

namespace {
using Ui = CSetDevAndDtmAddrCtrl;
// Both ends belong to the range: 0 and 63 are accepted, -1 and 64 are not. The check takes an int
// so that it can run before the value is narrowed to a BYTE.
constexpr int kHighestPollAddress = 63;
bool IsPollAddress(int nAddress) { return nAddress >= 0 && nAddress <= kHighestPollAddress; }
// Refresh hides all of these before CheckChanges shows the ones that apply. A marker missing from
// this list would stay visible once shown.
constexpr int kMarkers[] = {Ui::IDC_SLAVE_ERROR, Ui::IDC_SLAVE_CHANGED, Ui::IDC_DTM_ERROR, Ui::IDC_DTM_CHANGED,
                            Ui::IDC_TAG_CHANGED};
}  // namespace

CActXParInfo* CSetDevAndDtmAddrCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    // Only the header is filled through the map. The addresses and the tag have no row here, which
    // is why changes to them are detected by CheckChanges.
    static CActXParInfo s_map[] = {CActXParInfo(PAR_ID_Device, "Device", IDC_HEADER, "%s"),
                                   CActXParInfo(PAR_ID_DeviceType, "DeviceType", IDC_HEADER, "%s"), CActXParInfo()};
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

const char* const* CSetDevAndDtmAddrCtrl::XMLSchemaList() { return AddressUiSchemas(); }

const xt::actx::ControlTableEntry* CSetDevAndDtmAddrCtrl::GetControlTable() {
    // The instruction line is absent because Refresh and ErrorLine write its text. The {0,
    // nullptr} row closes the table.
    static const xt::actx::ControlTableEntry kTable[] = {{IDC_GROUP, "IDC_GrpChangeAddresses"},
                                                         {IDC_SLAVE_LABEL, "IDC_StSlaveAddress"},
                                                         {IDC_SLAVE_ADDRESS, "IDC_EdSlaveAddress"},
                                                         {IDC_SYNC, "IDC_ChkSync"},
                                                         {IDC_DTM_LABEL, "IDC_StDtmAddress"},
                                                         {IDC_DTM_ADDRESS, "IDC_EdDtmAddress"},
                                                         {IDC_TAG_LABEL, "IDC_StDtmTag"},
                                                         {IDC_TAG, "IDC_EdDtmTag"},
                                                         {IDC_OK, "IDC_BtnOk"},
                                                         {IDC_APPLY, "IDC_BtnApply"},
                                                         {IDC_CANCEL, "IDC_BtnCancel"},
                                                         {0, nullptr}};
    return kTable;
}

const int* CSetDevAndDtmAddrCtrl::StatusBarIds() { return kAddressUiStatusBars; }

namespace {
constexpr DWORD kEdit = ES_NUMBER | WS_BORDER | WS_VISIBLE | WS_TABSTOP;
// The information and warning icons share one place, and exactly one of them is meant to be
// visible; the information icon is the one shown at first. The markers are also created without
// WS_VISIBLE and appear when CheckChanges finds a reason.
constexpr xt::ui::DialogItem kSetDevAndDtmAddrDialogItems[] = {
    AddressUiHeader(kAddressUiWidth),
    {Ui::IDC_INFO_ICON, "Static", "", SS_ICON | WS_VISIBLE, 0, 7, 26, 20, 20},
    {Ui::IDC_WARNING_ICON, "Static", "", SS_ICON, 0, 7, 26, 20, 20},
    {Ui::IDC_INSTRUCTION, "Static", "Change the address of a HART device and a child DTM.", WS_VISIBLE, 0, 32, 30, 360,
     16},
    {Ui::IDC_GROUP, "Button", "Change addresses of HART slave and Child DTM", BS_GROUPBOX | WS_VISIBLE, 0, 7, 50, 386,
     68},
    {Ui::IDC_SLAVE_LABEL, "Static", "Slave Address:", WS_VISIBLE, 0, 16, 64, 70, 8},
    {Ui::IDC_SLAVE_ADDRESS, "Edit", "", kEdit, WS_EX_CLIENTEDGE, 90, 62, 30, 12},
    {Ui::IDC_SLAVE_ERROR, "Static", "", SS_ICON, 0, 124, 62, 10, 10},
    {Ui::IDC_SLAVE_CHANGED, "Static", "", SS_ICON, 0, 136, 62, 10, 10},
    {Ui::IDC_SYNC, "Button", "Sync", BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, 0, 160, 63, 40, 10},
    {Ui::IDC_DTM_LABEL, "Static", "Child DTM Address:", WS_VISIBLE, 0, 16, 80, 70, 8},
    {Ui::IDC_DTM_ADDRESS, "Edit", "", kEdit, WS_EX_CLIENTEDGE, 90, 78, 30, 12},
    {Ui::IDC_DTM_ERROR, "Static", "", SS_ICON, 0, 124, 78, 10, 10},
    {Ui::IDC_DTM_CHANGED, "Static", "", SS_ICON, 0, 136, 78, 10, 10},
    {Ui::IDC_TAG_LABEL, "Static", "Child DTM Tag:", WS_VISIBLE, 0, 16, 96, 70, 8},
    {Ui::IDC_TAG, "Edit", "", ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, 90, 94, 250, 12},
    {Ui::IDC_TAG_CHANGED, "Static", "", SS_ICON, 0, 344, 94, 10, 10},
    {Ui::IDC_OK, "Button", "OK", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 189, 126, 62, 14},
    {Ui::IDC_APPLY, "Button", "Apply", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 260, 126, 62, 14},
    {Ui::IDC_CANCEL, "Button", "Cancel", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 331, 126, 62, 14},
    AddressUiStatusBar(kAddressUiWidth, 160),
};
}  // namespace

// The height of 160 is also passed to the status bar item above, so the two values have to change
// together.
const xt::ui::DialogTemplate kSetDevAndDtmAddrDialog{
    kAddressUiDialogStyle, 0, kAddressUiWidth, 160, kAddressUiFont, 8, "", kSetDevAndDtmAddrDialogItems};

const xt::ui::DialogTemplate* CSetDevAndDtmAddrCtrl::GetDialogTemplate() { return &kSetDevAndDtmAddrDialog; }

HRESULT CSetDevAndDtmAddrCtrl::ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess) {
    return RunAtHome([&] { return InitializeAtHome(pPHUnk, pvbSuccess); });
}

HRESULT CSetDevAndDtmAddrCtrl::InitializeAtHome(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CSetDevAndDtmAddrCtrl::ActiveX_Initialize()");
    // The chain must run first: the dialog window and the parameter handler used below come from
    // the base.
    HRESULT hRes = SetDevAndDtmAddrCtrlChain::ActiveX_Initialize(pPHUnk, pvbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveX_Initialize(pPHUnk, pvbSuccess)")) return hRes;
    if (!XT_CHECK(m_spParamHandler, "m_spParamHandler")) return E_POINTER;
    SetItemIcons(DialogWindow(), {{IDC_INFO_ICON, kInformationIconId},
                                  {IDC_WARNING_ICON, kWarningIconId},
                                  {IDC_SLAVE_ERROR, kErrorMarkerIconId},
                                  {IDC_DTM_ERROR, kErrorMarkerIconId},
                                  {IDC_SLAVE_CHANGED, kChangedMarkerIconId},
                                  {IDC_DTM_CHANGED, kChangedMarkerIconId},
                                  {IDC_TAG_CHANGED, kChangedMarkerIconId}});
    CComVariant vTemp;
    hRes = m_spParamHandler->GetParameterValue(CComVariant(PAR_ID_NewDeviceDtmId, VT_UI4), &vTemp);
    if (!XT_CHECK(SUCCEEDED(hRes), "m_spParamHandler->GetParameterValue(vParID, &vTemp)")) return hRes;
    // A failed read ends the start, but a value of another type does not: the system tag then
    // stays empty and the start goes on. The device address below is treated the same way and
    // keeps its 0xFF.
    if (XT_CHECK(VT_BSTR == vTemp.vt, "VT_BSTR == ((&vTemp)->vt)")) m_bsSystemTag = vTemp.bstrVal;
    // Frees the string before the variant is used as an output again.
    vTemp.Clear();
    hRes = m_spParamHandler->GetParameterValue(CComVariant(PAR_ID_SelectedDevice, VT_UI4), &vTemp);
    if (!XT_CHECK(SUCCEEDED(hRes), "m_spParamHandler->GetParameterValue(vParID, &vTemp)")) return hRes;
    if (XT_CHECK(VT_UI1 == vTemp.vt, "VT_UI1 == ((&vTemp)->vt)")) m_byDevAddress = vTemp.bVal;
    CComPtr<IChannelCollection> spChannels;
    if (FAILED(hRes = GetChannelCollection(pPHUnk, &spChannels))) return hRes;
    // The channel has to be in place before the next two calls, since one reads the DTM's tag and
    // address from it and the other its device list.
    if (FAILED(hRes = FindSelectedChannel(spChannels, m_spParamHandler, &m_spChannel))) return hRes;
    // The edits are filled before Refresh, which compares them with the members. A failure here
    // does not end the start.
    ShowDevDtmString();
    Refresh();
    return S_OK;
}

HRESULT CSetDevAndDtmAddrCtrl::SetDTMState(EDtmState eState) {
    return RunAtHome([&]() -> HRESULT {
        const HRESULT hRes = SetDevAndDtmAddrCtrlChain::SetDTMState(eState);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::SetDTMState(State)")) return hRes;
        Refresh();
        return S_OK;
    });
}

HRESULT CSetDevAndDtmAddrCtrl::ActiveXMessage(VARIANT vMessageId, VARIANT vData) {
    return RunAtHome([&]() -> HRESULT {
        DWORD dwId = 0;
        const HRESULT hRes = xt::actx::ToUI4(vMessageId, &dwId);
        if (FAILED(hRes)) return hRes;
        if (dwId != AXMSG_DATASET_LOCK) return SetDevAndDtmAddrCtrlChain::ActiveXMessage(vMessageId, vData);
        // The chain's result is not looked at for a lock message, so the controls are refreshed
        // whatever it returned. Other messages return the chain's own result.
        SetDevAndDtmAddrCtrlChain::ActiveXMessage(vMessageId, vData);
        Refresh();
        return S_OK;
    });
}

HRESULT CSetDevAndDtmAddrCtrl::PrepareToRelease(VARIANT_BOOL* pvbResult) {
    return RunAtHome([&] { return PrepareToReleaseHere(pvbResult); });
}

HRESULT CSetDevAndDtmAddrCtrl::PrepareToReleaseHere(VARIANT_BOOL* pvbResult) {
    if (!XT_CHECK(0 != pvbResult, "0 != result")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    // No question is asked when nothing differs. Cancel returns S_FALSE with the result still
    // VARIANT_FALSE, and so does Yes when Apply fails, which leaves the error text readable in the
    // open dialog. No drops the edits and goes on to the chain's release.
    if (CheckChanges()) {
        CComBSTR bsText, bsCaption;
        TranslateMessage(4002, &bsText.m_str);
        TranslateMessage(4001, &bsCaption.m_str);
        const int nAnswer = UserMessageBox(xt::Utf16ToAnsi(bsText.View()).c_str(),
                                           xt::Utf16ToAnsi(bsCaption.View()).c_str(), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (nAnswer == IDCANCEL) return S_FALSE;
        if (nAnswer == IDYES && FAILED(Apply())) return S_FALSE;
    }
    return SetDevAndDtmAddrCtrlChain::PrepareToRelease(pvbResult);
}

BOOL CSetDevAndDtmAddrCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // A command handled here stops at this point; the rest, including unknown ids, reaches the
    // chain's map.
    if (uMsg == WM_COMMAND && OwnCommand(HIWORD(wParam), LOWORD(wParam))) {
        lResult = 0;
        return TRUE;
    }
    return SetDevAndDtmAddrCtrlChain::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

BOOL CSetDevAndDtmAddrCtrl::OwnCommand(WORD wNotifyCode, WORD wId) {
    if (wNotifyCode == BN_CLICKED) {
        switch (wId) {
            case IDC_OK:
                // The dialog closes only after a successful Apply. After a failure it stays open
                // with the reason in the instruction line.
                if (SUCCEEDED(Apply())) SendClose();
                return TRUE;
            case IDC_APPLY: Apply(); return TRUE;
            case IDC_CANCEL: SendClose(); return TRUE;
            case IDC_SYNC: OnSyncClicked(); return TRUE;
            default: return FALSE;
        }
    }
    // These notifications also arrive when the code itself sets an edit's text, not just when the
    // user types. Refresh writes to none of the edits, so this does not loop.
    if (wNotifyCode == EN_CHANGE) {
        switch (wId) {
            case IDC_SLAVE_ADDRESS: OnSlaveAddressChanged(); return TRUE;
            case IDC_DTM_ADDRESS:
            case IDC_TAG: Refresh(); return TRUE;
            default: return FALSE;
        }
    }
    return FALSE;
}

HRESULT CSetDevAndDtmAddrCtrl::ShowDevDtmString() {
    CComBSTR bsTag;
    BYTE byAddress = 0;
    // Without a channel the call is replaced by E_POINTER, and the members and edits are left as
    // they were.
    const HRESULT hRes =
        m_spChannel ? m_spChannel->GetChildDtmInfoBySysTag(m_bsSystemTag, &bsTag.m_str, &byAddress) : E_POINTER;
    if (!XT_CHECK(SUCCEEDED(hRes), "m_spChannel->GetChildDtmInfoBySysTag(m_bsSystemTag, &bsTag, &byAddress)"))
        return hRes;
    // The members are set before the edits, because each edit sends EN_CHANGE while its text is
    // being set and the handlers then compare it with these members.
    m_byDtmAddress = byAddress;
    m_bsDtmTag = bsTag;
    HWND hDialog = DialogWindow();
    SetDlgItemInt(hDialog, IDC_SLAVE_ADDRESS, byAddress, TRUE);
    SetDlgItemInt(hDialog, IDC_DTM_ADDRESS, byAddress, TRUE);
    SetDlgItemTextA(hDialog, IDC_TAG, xt::Utf16ToAnsi(bsTag.View()).c_str());
    CheckDlgButton(hDialog, IDC_SYNC, BST_CHECKED);
    XT_CHECK(m_byDevAddress == m_byDtmAddress, "m_byDevAddress == m_byDtmAddress");
    return S_OK;
}

HRESULT CSetDevAndDtmAddrCtrl::CheckChangeability() {
    // Both flags are cleared first, so each early return, including the failed device count,
    // leaves nothing changeable.
    m_bSlaveChangeable = m_bDtmChangeable = false;
    if (m_bObserver || !m_bDisplaysEnabled || !m_spChannel) return S_OK;
    LONG nCount = 0;
    const HRESULT hRes = m_spChannel->GetNumberOfDevices(&nCount);
    if (!XT_CHECK(SUCCEEDED(hRes), "m_spChannel->GetNumberOfDevices(&nCount)")) return hRes;
    bool bInUse = false;
    // Looks for an entry with the device's current address that is in use and stops at the first
    // one. Entries that cannot be read are skipped. The strings are declared inside the loop so
    // that each pass starts with empty ones and frees them at its end.
    for (LONG i = 0; i < nCount && !bInUse; ++i) {
        BYTE byPollAddress = 0, byType = 0, byHardware = 0, bySoftware = 0;
        LONG lInUse = 0, lDeviceId = 0;
        CComBSTR bsTag, bsManufacturer, bsTypeName;
        if (FAILED(m_spChannel->GetDeviceInfo(i, &byPollAddress, &lInUse, &bsTag.m_str, &bsManufacturer.m_str,
                                              &bsTypeName.m_str, &byType, &lDeviceId, &byHardware, &bySoftware)))
            continue;
        bInUse = byPollAddress == m_byDevAddress && lInUse != 0;
    }
    // The device needs the online state because its address is changed by communication, while the
    // DTM's data does not. A free device gives both flags in dsONLINE and only the DTM's flag in
    // other states; a device in use gives neither.
    m_bSlaveChangeable = m_dwDTMState == dsONLINE && !bInUse;
    m_bDtmChangeable = !bInUse;
    return S_OK;
}

bool CSetDevAndDtmAddrCtrl::CheckChanges() {
    HWND hDialog = DialogWindow();
    bool bChanged = false;
    const struct {
        int nEdit, nErrorMarker, nChangedMarker;
        BYTE byCurrent;
    } kAddresses[] = {{IDC_SLAVE_ADDRESS, IDC_SLAVE_ERROR, IDC_SLAVE_CHANGED, m_byDevAddress},
                      {IDC_DTM_ADDRESS, IDC_DTM_ERROR, IDC_DTM_CHANGED, m_byDtmAddress}};
    // An address out of range gets the error marker but does not count as a change. With a current
    // address of 5, typing 70 shows the error marker, while typing 7 shows the changed marker and
    // returns true. Markers are only shown here, never hidden, so Refresh has to clear them first.
    for (const auto& address : kAddresses) {
        const int nAddress = ReadSignedItem(hDialog, address.nEdit);
        if (!IsPollAddress(nAddress)) {
            Show(address.nErrorMarker, true);
        } else if (nAddress != address.byCurrent) {
            Show(address.nChangedMarker, true);
            bChanged = true;
        }
    }
    // The current tag is converted to ANSI for the comparison because the edit is read as ANSI
    // text.
    if (ItemText(IDC_TAG) != xt::Utf16ToAnsi(m_bsDtmTag.View())) {
        Show(IDC_TAG_CHANGED, true);
        bChanged = true;
    }
    return bChanged;
}

void CSetDevAndDtmAddrCtrl::Refresh() {
    HWND hDialog = DialogWindow();
    // The result can be ignored, since a failure leaves both flags false and the controls below
    // are then disabled.
    CheckChangeability();
    // The check gives no text of why nothing may be changed: the instruction stays.
    Show(IDC_INFO_ICON, true);
    Show(IDC_WARNING_ICON, false);
    // Each refresh restores the normal instruction, so the text of an error lasts until the next
    // edit, state change or lock message.
    SetDlgItemTextA(hDialog, IDC_INSTRUCTION,
                    LocalizedText(*this, 265, u"IDS_SetDevAndDtmAddressInstructions").c_str());
    // Sync makes sense only while both addresses may be changed, so losing either one clears it.
    // CheckDlgButton sends no click, so OnSyncClicked does not run.
    if (!m_bSlaveChangeable) CheckDlgButton(hDialog, IDC_SYNC, BST_UNCHECKED);
    Enable(IDC_SLAVE_ADDRESS, m_bSlaveChangeable);
    if (!m_bDtmChangeable) CheckDlgButton(hDialog, IDC_SYNC, BST_UNCHECKED);
    Enable(IDC_TAG, m_bDtmChangeable);
    Enable(IDC_DTM_ADDRESS, m_bDtmChangeable);
    Enable(IDC_SYNC, m_bSlaveChangeable && m_bDtmChangeable);
    // Old markers go before CheckChanges sets the new ones; otherwise a marker would outlive the
    // change it stood for.
    for (int nMarker : kMarkers) Show(nMarker, false);
    const bool bChanged = CheckChanges();
    if (m_bSlaveChangeable || m_bDtmChangeable) {
        // OK needs no change, as it then simply closes after an Apply with nothing to do. Apply
        // needs at least one valid difference.
        Enable(IDC_OK, true);
        Enable(IDC_APPLY, bChanged);
        if (m_bSlaveChangeable && m_bDtmChangeable) {
            Enable(IDC_SLAVE_ADDRESS, true);
            // While Sync is ticked the DTM's edit is locked, because its value is copied from the
            // device's edit.
            Enable(IDC_DTM_ADDRESS, IsDlgButtonChecked(hDialog, IDC_SYNC) != BST_CHECKED);
        }
    } else {
        Enable(IDC_OK, false);
        Enable(IDC_APPLY, false);
    }
}

void CSetDevAndDtmAddrCtrl::OnSyncClicked() {
    HWND hDialog = DialogWindow();
    m_bSync = IsDlgButtonChecked(hDialog, IDC_SYNC) == BST_CHECKED;
    // Ticking the box copies at once: with 7 in the device's edit and 5 in the DTM's, the latter
    // becomes 7. Clearing it copies nothing, but the refresh is still needed to unlock the DTM's
    // edit.
    if (m_bSync)
        SetDlgItemInt(hDialog, IDC_DTM_ADDRESS, static_cast<UINT>(ReadSignedItem(hDialog, IDC_SLAVE_ADDRESS)), TRUE);
    Refresh();
}

void CSetDevAndDtmAddrCtrl::OnSlaveAddressChanged() {
    HWND hDialog = DialogWindow();
    // The flags are tested along with the box, so that a DTM address that may not be changed is
    // not overwritten.
    if (m_bSlaveChangeable && m_bDtmChangeable && IsDlgButtonChecked(hDialog, IDC_SYNC) == BST_CHECKED)
        SetDlgItemInt(hDialog, IDC_DTM_ADDRESS, static_cast<UINT>(ReadSignedItem(hDialog, IDC_SLAVE_ADDRESS)), TRUE);
    Refresh();
}

HRESULT CSetDevAndDtmAddrCtrl::Apply() {
    HWND hDialog = DialogWindow();
    const int nDtmAddress = ReadSignedItem(hDialog, IDC_DTM_ADDRESS);
    const int nDevAddress = ReadSignedItem(hDialog, IDC_SLAVE_ADDRESS);
    // Both addresses are checked before anything is sent, so a bad DTM address cannot leave the
    // device already changed.
    if (!IsPollAddress(nDevAddress)) return ErrorLine(264, u"IDS_ErrorDevAddrOutOfRange");
    if (!IsPollAddress(nDtmAddress)) return ErrorLine(266, u"IDS_ErrorDtmAddrOutOfRange");
    if (!m_spChannel) return ErrorLine(272, u"IDS_Err_NoChannel");
    // The channel's HART exchange holds this thread; the object must outlive it.
    CComPtr<IHartCommChannel> spChannel = m_spChannel;
    // The device comes first and the DTM second. Going from 5 to 9 online calls ChangeAddress(5,
    // 9) and then stores 9 for the DTM. A failure at the device returns before the DTM's data is
    // touched.
    if (nDevAddress != m_byDevAddress && m_dwDTMState == dsONLINE) {
        const HRESULT hResult = spChannel->ChangeAddress(m_byDevAddress, static_cast<BYTE>(nDevAddress));
        if (FAILED(hResult)) {
            // The failure code selects a translated text; when the translation yields nothing, a
            // plain word is shown so that the line is not blank.
            const ChangeAddressText text = ChangeAddressTextOf(hResult);
            const std::string strText = LocalizedText(*this, text.nNumber, text.szName);
            return ErrorLine(strText.empty() ? std::string("error") : strText);
        }
        // Recorded right away: if storing the DTM's data fails below, a second Apply does not send
        // the device change again. A success code other than S_OK leaves the member as it was, so
        // the address still counts as changed.
        if (hResult == S_OK) m_byDevAddress = static_cast<BYTE>(nDevAddress);
    }
    const std::string strTag = ItemText(IDC_TAG);
    const CComBSTR bsTag(xt::AnsiToUtf16(strTag).c_str());
    // With the DTM's address and tag unchanged, the store is skipped and only the markers and
    // buttons are renewed.
    if (nDtmAddress == m_byDtmAddress && bsTag == m_bsDtmTag) {
        Refresh();
        return S_OK;
    }
    if (FAILED(spChannel->SetDeviceDtmInfo(m_bsSystemTag, static_cast<BYTE>(nDtmAddress), bsTag)))
        return ErrorLine(224, u"IDS_ErrorSetParametersFailed");
    // The members follow only after the store has succeeded, so after a failure the edits still
    // differ from them and can be applied again.
    m_byDtmAddress = static_cast<BYTE>(nDtmAddress);
    m_bsDtmTag = bsTag;
    Refresh();
    return S_OK;
}

HRESULT CSetDevAndDtmAddrCtrl::ErrorLine(int nNumber, const char16_t* szName) {
    return ErrorLine(LocalizedText(*this, nNumber, szName));
}

HRESULT CSetDevAndDtmAddrCtrl::ErrorLine(const std::string& strText) {
    // No Refresh may follow in the same path, as it would replace this text and swap the icons
    // back. The fixed E_FAIL lets a caller show the text and return in one statement.
    SetDlgItemTextA(DialogWindow(), IDC_INSTRUCTION, strText.c_str());
    Show(IDC_INFO_ICON, false);
    Show(IDC_WARNING_ICON, true);
    return E_FAIL;
}

void CSetDevAndDtmAddrCtrl::Show(int nId, bool bShow) { ShowWindow(DialogItem(nId), bShow ? SW_SHOW : SW_HIDE); }

void CSetDevAndDtmAddrCtrl::Enable(int nId, bool bEnable) { EnableWindow(DialogItem(nId), bEnable ? TRUE : FALSE); }

std::string CSetDevAndDtmAddrCtrl::ItemText(int nId) {
    // The buffer holds 255 characters and the terminator, and longer text is cut. It is zeroed
    // first, so a read that fails gives an empty string.
    char szText[256] = {};
    GetDlgItemTextA(DialogWindow(), nId, szText, sizeof szText);
    return szText;
}
}  // namespace xt::slotdtm

// Matches the extern declaration in the header, so the creating code is emitted in this unit.
template HRESULT xt::CreateModuleObject<xt::slotdtm::CSetDevAndDtmAddrCtrl>(IUnknown*, REFIID, void**);
