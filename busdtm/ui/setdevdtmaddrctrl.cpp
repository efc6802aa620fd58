/*
 * Lets the user give one module DTM a unit, a slot and a tag, and writes them through the channel
 * that holds the DTM. Initialization finds that channel by name, fills the two combo boxes and
 * loads the DTM's present address. Each later change of unit or slot asks the channel whether the
 * address is free and sets the icons, the text and the OK button from the answer. OK stores the
 * data, raises a change counter parameter and closes the dialog. The combo boxes hold the choice,
 * and the channel and system tag members tie the steps together.
 */
#include "setdevdtmaddrctrl.h"

#include <cstdio>

#include "dialog_icons.h"
#include "dtmobject.h"
#include "platform/channel_collection.h"
#include "platform/codepage.h"
#include "platform/dialog.h"
#include "xtfdt_fdt_channel.h"

namespace xt::busdtm {

namespace {
// The highest unit index is kUnits - 1 = 6. ShowDevDtmString tests against a literal 6, so a
// change here has to be made there too.
constexpr int kUnits = 7;   // the control unit and the expansion units 1 to 6
// Must stay below 100, because an address keeps the slot in its last two decimal digits.
constexpr int kSlots = 36;  // slots 1 to 36
}  // namespace

// PAR_ID_NewDeviceDtmId has 0 where the other two entries name the ident control;
// ActiveX_Initialize reads that parameter itself. The default-constructed entry closes the array.
CActXParInfo* CSetDevDtmAddrCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    static CActXParInfo s_map[] = {
        CActXParInfo(PAR_ID_NewDeviceDtmId, "SystemTag of new deviceDTM", 0, "%s"),
        CActXParInfo(PAR_ID_Device, "Device", IDC_XTFDTPARAMIDENTCTRL, "%s"),
        CActXParInfo(PAR_ID_DeviceType, "DeviceType", IDC_XTFDTPARAMIDENTCTRL, "%s"),
        CActXParInfo(),
    };
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

// Pairs control ids with names, closed by a zero id and a null name. The OK button is the one
// entry whose name differs from its constant: IDC_BtnSetAddrOk is listed as "IDC_BtnOk".
const xt::actx::ControlTableEntry* CSetDevDtmAddrCtrl::GetControlTable() {
    static const xt::actx::ControlTableEntry kTable[] = {
        {IDC_XTFDTPARAMIDENTCTRL, "IDC_XTFDTPARAMIDENTCTRL"},
        {IDC_STATIC_Instructions, "IDC_STATIC_Instructions"},
        {IDC_GROUP_DeviceDtm, "IDC_GROUP_DeviceDtm"},
        {IDC_STATIC_DtmId, "IDC_STATIC_DtmId"},
        {IDC_STATIC_NewTag, "IDC_STATIC_NewTag"},
        {IDC_STATIC_Unit, "IDC_STATIC_Unit"},
        {IDC_STATIC_Slot, "IDC_STATIC_Slot"},
        {IDC_COMBO_Unit, "IDC_COMBO_Unit"},
        {IDC_COMBO_Slot, "IDC_COMBO_Slot"},
        {IDC_EDIT_DtmTag, "IDC_EDIT_DtmTag"},
        {IDC_EDIT_DtmId, "IDC_EDIT_DtmId"},
        {IDC_BtnSetAddrOk, "IDC_BtnOk"},
        {IDC_BtnCancel, "IDC_BtnCancel"},
        {0, nullptr},
    };
    return kTable;
}

// The order matters: the channel must be found and the combo boxes filled before ShowDevDtmString,
// which needs the channel to read the address and the entries to select it. A failure up to the
// channel search ends initialization with an error code.
HRESULT CSetDevDtmAddrCtrl::ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess) {
    return RunAtHome([&]() -> HRESULT {
        HRESULT hRes = SetDevDtmAddrCtrlChain::ActiveX_Initialize(pPHUnk, pvbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveX_Initialize(pPHUnk, pvbSuccess)")) return hRes;
        if (!XT_CHECK(m_spParamHandler, "m_spParamHandler")) return E_POINTER;
        xt::dialog_icons::SetItemIcons(DialogWindow(), xt::ThisModule(),
                                       {{IDC_ICON_Info, IDI_Information}, {IDC_ICON_Warning, IDI_Warning}});
        CComPtr<IDtmChannel> spDtmChannel;
        if (pPHUnk) pPHUnk->QueryInterface(IDtmChannel::iid, reinterpret_cast<void**>(&spDtmChannel));
        if (!XT_CHECK(spDtmChannel, "spDtmChannel")) return E_POINTER;
        CComPtr<IUnknown> spChannelColl;
        hRes = spDtmChannel->GetChannels(&spChannelColl);
        if (!XT_CHECK(SUCCEEDED(hRes), "spDtmChannel->GetChannels(&spChannelColl)")) return hRes;
        if (!XT_CHECK(spChannelColl, "spChannelColl")) return E_POINTER;
        CComVariant vChName;
        // The selected channel arrives as a parameter holding its name, so it has to be a string
        // before it can be compared below.
        hRes = m_spParamHandler->GetParameterValue(CComVariant(PAR_ID_SelectedChannel, VT_UI4), &vChName);
        if (!XT_CHECK(SUCCEEDED(hRes), "m_spParamHandler->GetParameterValue(vChID, &vChName)")) return hRes;
        if (!XT_CHECK(VT_BSTR == vChName.vt, "VT_BSTR == ((&vChName)->vt)")) return E_UNEXPECTED;
        CComPtr<IChannelCollection> spChannels;
        spChannelColl->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(&spChannels));
        LONG lCount = 0;
        if (spChannels) spChannels->get_Count(&lCount);
        // The collection counts from 1. The loop stops at the first channel whose name matches
        // exactly; entries that don't offer IOrvelNexChannel or give no name are passed over.
        // Without a collection interface the count stays 0, and the check after the loop returns
        // E_NOINTERFACE.
        for (LONG i = 1; i <= lCount && !m_spChannel; ++i) {
            CComVariant vIndex(static_cast<int>(i));
            CComPtr<IUnknown> spFdtChannel;
            hRes = spChannels->Item(&vIndex, &spFdtChannel);
            if (!XT_CHECK(SUCCEEDED(hRes), "spChannelColl->get_Item(&vIndex, &spFdtChannel)")) return hRes;
            CComPtr<IOrvelNexChannel> spChannel;
            if (spFdtChannel) spFdtChannel->QueryInterface(IID_IOrvelNexChannel, reinterpret_cast<void**>(&spChannel));
            CComBSTR bsName;
            if (spChannel && SUCCEEDED(spChannel->GetChannelName(&bsName)) &&
                bsName.View() == CComBSTR(vChName.bstrVal).View())
                m_spChannel = spChannel;
        }
        if (!XT_CHECK(m_spChannel, "m_spChannel")) return E_NOINTERFACE;
        HWND hUnits = DialogItem(IDC_COMBO_Unit);
        HWND hSlots = DialogItem(IDC_COMBO_Slot);
        // The control unit goes in first so that the list index equals the unit number: index 0 is
        // the control unit, index 3 is "Expansion Unit 3".
        SendMessageA(hUnits, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Control Unit"));
        char szText[32];
        for (int nUnit = 1; nUnit < kUnits; ++nUnit) {
            std::snprintf(szText, sizeof szText, "Expansion Unit %d", nUnit);
            SendMessageA(hUnits, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
        }
        // Added in ascending order, so slot n sits at index n - 1, which ChosenAddress relies on
        // when it adds 1.
        for (int nSlot = 1; nSlot <= kSlots; ++nSlot) {
            std::snprintf(szText, sizeof szText, "%d", nSlot);
            SendMessageA(hSlots, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
        }
        CComVariant vTemp;
        hRes = m_spParamHandler->GetParameterValue(CComVariant(PAR_ID_NewDeviceDtmId, VT_UI4), &vTemp);
        // Without a system tag string the dialog still initializes and returns S_OK, but no DTM is
        // loaded into its fields.
        if (XT_CHECK(SUCCEEDED(hRes) && VT_BSTR == vTemp.vt,
                     "(((HRESULT)(hRes)) >= 0) && (VT_BSTR == ((&vTemp)->vt))")) {
            m_bsSystemTag = vTemp.bstrVal;
            ShowDevDtmString();
        }
        return S_OK;
    });
}

// The base sees the message first. A dataset lock can change which controls may be edited, and a
// new language needs the instruction text fetched again; the refresh handles both.
HRESULT CSetDevDtmAddrCtrl::ActiveXMessage(VARIANT vMessage, VARIANT vData) {
    return RunAtHome([&]() -> HRESULT {
        DWORD dwId = 0;
        const HRESULT hRes = xt::actx::ToUI4(vMessage, &dwId);
        if (FAILED(hRes)) return hRes;
        SetDevDtmAddrCtrlChain::ActiveXMessage(vMessage, vData);
        if (dwId == AXMSG_DATASET_LOCK || dwId == XTFDT_MSG_SET_LANGUAGE) EnableControlsDependingOnDtmState();
        return S_OK;
    });
}

// Shows the DTM named by m_bsSystemTag. If its data can't be read, the tag and both choices stay
// as they are, but the controls are still refreshed.
HRESULT CSetDevDtmAddrCtrl::ShowDevDtmString() {
    HWND hDlg = DialogWindow();
    SetDlgItemTextA(hDlg, IDC_EDIT_DtmId, xt::Utf16ToAnsi(m_bsSystemTag.View()).c_str());
    if (!m_spChannel) return S_OK;
    CComBSTR bsDtmTag;
    ULONG dwType = 0;
    LONG lAddress = 0;
    if (SUCCEEDED(m_spChannel->GetChildDtmInfoBySysTag(m_bsSystemTag, &bsDtmTag, &dwType, &lAddress))) {
        SetDlgItemTextA(hDlg, IDC_EDIT_DtmTag, xt::Utf16ToAnsi(bsDtmTag.View()).c_str());
        // Splits unit * 100 + slot: 205 gives unit 2, slot 5. Values outside the lists fall back
        // to the control unit or slot 1, so 745 becomes unit 0, slot 1.
        LONG lUnit = lAddress / 100;
        LONG lSlot = lAddress % 100;
        if (lUnit > 6 || lUnit < 0) lUnit = 0;
        if (lSlot > kSlots || lSlot <= 0) lSlot = 1;
        SendDlgItemMessageA(hDlg, IDC_COMBO_Unit, CB_SETCURSEL, static_cast<WPARAM>(lUnit), 0);
        char szSlot[16];
        std::snprintf(szSlot, sizeof szSlot, "%d", static_cast<int>(lSlot));
        // CB_SELECTSTRING matches by prefix, searching from the top after -1. "1" would also match
        // "10", but finds "1" first because the slots were added in ascending order.
        SendDlgItemMessageA(hDlg, IDC_COMBO_Slot, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(szSlot));
    }
    // Setting a selection by message raises no CBN_SELCHANGE, so the address check has to be
    // started here.
    return EnableControlsDependingOnDtmState();
}

// Reads list positions, not text. Unit index 2 and slot index 4 give 2 * 100 + 4 + 1 = 205.
bool CSetDevDtmAddrCtrl::ChosenAddress(LONG* plAddress) {
    const auto nUnit = static_cast<int>(SendDlgItemMessageA(DialogWindow(), IDC_COMBO_Unit, CB_GETCURSEL, 0, 0));
    const auto nSlot = static_cast<int>(SendDlgItemMessageA(DialogWindow(), IDC_COMBO_Slot, CB_GETCURSEL, 0, 0));
    // Without both choices there is no address to ask about or to store.
    if (nUnit < 0 || nSlot < 0) return false;
    *plAddress = nUnit * 100 + nSlot + 1;
    return true;
}

bool CSetDevDtmAddrCtrl::AddressValid() {
    LONG lAddress = 0;
    if (!m_spChannel || !ChosenAddress(&lAddress)) return false;
    // Starts as false, and a failed call counts as not free, so OK is enabled only after the
    // channel has confirmed the address.
    VARIANT_BOOL vbAvailable = VARIANT_FALSE;
    return SUCCEEDED(m_spChannel->IsAddressAvailable(m_bsSystemTag, lAddress, &vbAvailable)) &&
           vbAvailable != VARIANT_FALSE;
}

// The warning stands for every false result of AddressValid, including a missing choice or a
// failed query. The edit fields follow m_bDisplaysEnabled alone, so a taken address can still be
// changed; OK needs both conditions. Cancel is left untouched.
HRESULT CSetDevDtmAddrCtrl::EnableControlsDependingOnDtmState() {
    HWND hDlg = DialogWindow();
    const bool bValid = AddressValid();
    CComBSTR bsText;
    if (bValid) GetLocalizedString(IDS_SetDtmAddressInstructions, u"IDS_SetDtmAddressInstructions", &bsText);
    else GetLocalizedString(IDS_WarningDuplicateDtmAddress, u"IDS_WarningDuplicateDtmAddress", &bsText);
    ShowWindow(GetDlgItem(hDlg, IDC_ICON_Info), bValid ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hDlg, IDC_ICON_Warning), bValid ? SW_HIDE : SW_SHOW);
    SetDlgItemTextA(hDlg, IDC_STATIC_Instructions, xt::Utf16ToAnsi(bsText.View()).c_str());
    const BOOL bEnable = m_bDisplaysEnabled ? TRUE : FALSE;
    EnableWindow(GetDlgItem(hDlg, IDC_EDIT_DtmTag), bEnable);
    EnableWindow(GetDlgItem(hDlg, IDC_COMBO_Unit), bEnable);
    EnableWindow(GetDlgItem(hDlg, IDC_COMBO_Slot), bEnable);
    EnableWindow(GetDlgItem(hDlg, IDC_BtnSetAddrOk), m_bDisplaysEnabled && bValid ? TRUE : FALSE);
    return S_OK;
}

// Does not ask again whether the address is free; it relies on the OK button being disabled
// otherwise. If the channel refuses the data, the dialog stays open and the counter is not raised.
HRESULT CSetDevDtmAddrCtrl::OnClickedBtnApply() {
    if (!XT_CHECK(m_spChannel, "m_spChannel")) return E_POINTER;
    LONG lAddress = 0;
    if (!ChosenAddress(&lAddress)) return S_OK;  // nothing chosen: nothing is sent
    // GetDlgItemTextA cuts the text to the buffer, so at most 255 bytes of the tag are passed on.
    char szTag[256] = {};
    GetDlgItemTextA(DialogWindow(), IDC_EDIT_DtmTag, szTag, sizeof szTag);
    CComBSTR bsTag(xt::AnsiToUtf16(szTag).c_str());
    if (FAILED(m_spChannel->SetDeviceDtmInfo(m_bsSystemTag, lAddress, bsTag))) return S_OK;
    if (m_spParamHandler) {
        CComVariant vChanged;
        DWORD dwChanged = 0;
        const CComVariant vId(PAR_ID_ChildDtmChanged, VT_UI4);
        // Adds one to the current value, so the parameter differs from what it was before. If it
        // can't be read or converted, it is left alone and the dialog still closes.
        if (SUCCEEDED(m_spParamHandler->GetParameterValue(vId, &vChanged)) &&
            SUCCEEDED(xt::actx::ToUI4(vChanged, &dwChanged)))
            m_spParamHandler->SetParameterValue(vId, CComVariant(dwChanged + 1, VT_UI4));
    }
    SendClose();
    return S_OK;
}

HRESULT CSetDevDtmAddrCtrl::OnClickedBtnCancel() { return SendClose(); }

// The base composite gets each message first, and only what it leaves is looked at here. Unhandled
// commands return FALSE.
BOOL CSetDevDtmAddrCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (SetDevDtmAddrCtrlChain::Composite::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
    if (uMsg != WM_COMMAND) return FALSE;
    const WORD wId = LOWORD(wParam);
    const WORD wCode = HIWORD(wParam);
    // Notification codes have meaning only per control class, so code and id are tested together.
    // By the time CBN_SELCHANGE arrives, CB_GETCURSEL already returns the new choice.
    if (wCode == CBN_SELCHANGE && (wId == IDC_COMBO_Unit || wId == IDC_COMBO_Slot)) {
        EnableControlsDependingOnDtmState();
    } else if (wCode == BN_CLICKED && wId == IDC_BtnSetAddrOk) {
        OnClickedBtnApply();
    } else if (wCode == BN_CLICKED && wId == IDC_BtnCancel) {
        OnClickedBtnCancel();
    } else {
        return FALSE;
    }
    lResult = 0;
    return TRUE;
}

}  // namespace xt::busdtm

// The header declares this instantiation extern, so exactly one source file has to provide it.
template HRESULT xt::CreateModuleObject<xt::busdtm::CSetDevDtmAddrCtrl>(IUnknown*, REFIID, void**);
