/*
 * Runs the dialog that shows a newly attached device DTM and takes its HART address and tag.
 * Start-up runs the base's initialisation, looks up the selected channel and the DTM's system tag,
 * and fills the fields from what the channel reports about that tag. The two members kept from
 * then on, m_spChannel and m_bsSystemTag, are what OK works with. OK checks the address, hands
 * address and tag to the channel, raises a change counter and closes; Cancel closes without
 * storing. Initialisation and incoming messages go through RunAtHome before they touch the dialog.
 */
#include "setdevdtmaddrctrl.h"

#include "addressui_dialog.h"
#include "slotdtm_dialogs.h"
#include "dtmobjectbase_parameters.h"

namespace xt::slotdtm {

// The first row names item 0 where the others name the header: InitializeAtHome reads that
// parameter itself and ShowDevDtmString writes it to the dialog. New rows belong before the
// default-constructed last entry.
CActXParInfo* CSetDevDtmAddrCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    static CActXParInfo s_map[] = {CActXParInfo(PAR_ID_NewDeviceDtmId, "SystemTag of new deviceDTM", 0, "%s"),
                                   CActXParInfo(PAR_ID_Device, "Device", IDC_HEADER, "%s"),
                                   CActXParInfo(PAR_ID_DeviceType, "DeviceType", IDC_HEADER, "%s"), CActXParInfo()};
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

const char* const* CSetDevDtmAddrCtrl::XMLSchemaList() { return AddressUiSchemas(); }

// The caller gets a bare pointer without a length, so the {0, nullptr} row has to stay last to
// mark the end.
const xt::actx::ControlTableEntry* CSetDevDtmAddrCtrl::GetControlTable() {
    static const xt::actx::ControlTableEntry kTable[] = {{IDC_INSTRUCTION, "IDC_StInstruction"},
                                                         {IDC_GROUP, "IDC_GrpDeviceDtmInfo"},
                                                         {IDC_SYSTEM_TAG_LABEL, "IDC_StDtmId"},
                                                         {IDC_SYSTEM_TAG, "IDC_EdDtmId"},
                                                         {IDC_TAG_LABEL, "IDC_StNewDtmTag"},
                                                         {IDC_TAG, "IDC_EdNewDtmTag"},
                                                         {IDC_ADDRESS_LABEL, "IDC_StHartAddress"},
                                                         {IDC_ADDRESS, "IDC_EdHartAddress"},
                                                         {IDC_OK, "IDC_BtnOk"},
                                                         {IDC_CANCEL, "IDC_BtnCancel"},
                                                         {0, nullptr}};
    return kTable;
}

const int* CSetDevDtmAddrCtrl::StatusBarIds() { return kAddressUiStatusBars; }

namespace {
using Ui = CSetDevDtmAddrCtrl;
// The last four numbers are x, y, width and height. Right edges line up: group box 7 + 386 = 393,
// Cancel 331 + 62 = 393. ES_NUMBER holds typing in the address field to digits; the range is
// checked in Apply.
constexpr xt::ui::DialogItem kSetDevDtmAddrDialogItems[] = {
    AddressUiHeader(kAddressUiWidth),
    {Ui::IDC_INFO_ICON, "Static", "", SS_ICON | WS_VISIBLE, 0, 7, 28, 20, 20},
    {Ui::IDC_INSTRUCTION, "Static",
     "A new DeviceDTM was attached. Please\nverify the information for the new DeviceDTM.", WS_VISIBLE, 0, 32, 28, 360,
     18},
    {Ui::IDC_GROUP, "Button", "DeviceDTM Information", BS_GROUPBOX | WS_VISIBLE, 0, 7, 52, 386, 66},
    {Ui::IDC_SYSTEM_TAG_LABEL, "Static", "DTM ID:", WS_VISIBLE, 0, 16, 66, 70, 8},
    {Ui::IDC_SYSTEM_TAG, "Edit", "", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP,
     WS_EX_CLIENTEDGE, 90, 64, 290, 12},
    {Ui::IDC_TAG_LABEL, "Static", "New DTM Tag:", WS_VISIBLE, 0, 16, 82, 70, 8},
    {Ui::IDC_TAG, "Edit", "", ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, 90, 80, 290, 12},
    {Ui::IDC_ADDRESS_LABEL, "Static", "HART Address:", WS_VISIBLE, 0, 16, 98, 70, 8},
    {Ui::IDC_ADDRESS, "Edit", "", ES_NUMBER | WS_BORDER | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, 90, 96, 30, 12},
    {Ui::IDC_OK, "Button", "OK", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 260, 126, 62, 14},
    {Ui::IDC_CANCEL, "Button", "Cancel", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 331, 126, 62, 14},
    AddressUiStatusBar(kAddressUiWidth, 160),
};
}  // namespace

// A const object at namespace scope has internal linkage by default; the extern declaration in
// slotdtm_dialogs.h makes this one visible to other sources. The height 160 is also given to
// AddressUiStatusBar, so both have to change together.
const xt::ui::DialogTemplate kSetDevDtmAddrDialog{
    kAddressUiDialogStyle, 0, kAddressUiWidth, 160, kAddressUiFont, 8, "", kSetDevDtmAddrDialogItems};

const xt::ui::DialogTemplate* CSetDevDtmAddrCtrl::GetDialogTemplate() { return &kSetDevDtmAddrDialog; }

HRESULT CSetDevDtmAddrCtrl::ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess) {
    return RunAtHome([&] { return InitializeAtHome(pPHUnk, pvbSuccess); });
}

HRESULT CSetDevDtmAddrCtrl::InitializeAtHome(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CSetDevDtmAddrCtrl::ActiveX_Initialize()");
    HRESULT hRes = SetDevDtmAddrCtrlChain::ActiveX_Initialize(pPHUnk, pvbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveX_Initialize(pPHUnk, pvbSuccess)")) return hRes;
    // Tested after the base's start; the channel lookup and the system tag read below both need
    // this handler.
    if (!XT_CHECK(m_spParamHandler, "m_spParamHandler")) return E_POINTER;
    CComPtr<IChannelCollection> spChannels;
    SetItemIcons(DialogWindow(), {{IDC_INFO_ICON, kInformationIconId}});
    if (FAILED(hRes = GetChannelCollection(pPHUnk, &spChannels))) return hRes;
    if (FAILED(hRes = FindSelectedChannel(spChannels, m_spParamHandler, &m_spChannel))) return hRes;
    CComVariant vTemp;
    hRes = m_spParamHandler->GetParameterValue(CComVariant(PAR_ID_NewDeviceDtmId, VT_UI4), &vTemp);
    // A failed read or a value that is no string does not fail the start: the fields stay as
    // created and the result is S_OK.
    if (XT_CHECK(SUCCEEDED(hRes) && VT_BSTR == vTemp.vt, "(((HRESULT)(hRes)) >= 0) && (VT_BSTR == ((&vTemp)->vt))")) {
        m_bsSystemTag = vTemp.bstrVal;
        ShowDevDtmString();
    }
    return S_OK;
}

HRESULT CSetDevDtmAddrCtrl::ActiveXMessage(VARIANT vMessageId, VARIANT vData) {
    return RunAtHome([&]() -> HRESULT {
        DWORD dwId = 0;
        const HRESULT hRes = xt::actx::ToUI4(vMessageId, &dwId);
        if (FAILED(hRes)) return hRes;
        // The base handles the message first and its result is not passed on. The controls follow
        // afterwards, so they reflect m_bDisplaysEnabled as the base left it.
        SetDevDtmAddrCtrlChain::ActiveXMessage(vMessageId, vData);
        if (dwId == AXMSG_DATASET_LOCK) EnableControlsDependingOnDtmState();
        return S_OK;
    });
}

HRESULT CSetDevDtmAddrCtrl::ShowDevDtmString() {
    HWND hDialog = DialogWindow();
    SetDlgItemTextA(hDialog, IDC_SYSTEM_TAG, xt::Utf16ToAnsi(m_bsSystemTag.View()).c_str());
    // The system tag is already on screen here; without a channel there is nothing to look up, and
    // the controls keep their state.
    if (!m_spChannel) return S_OK;
    CComBSTR bsTag;
    BYTE byAddress = 0;
    // If the channel cannot resolve the system tag, the tag and address fields stay as they were
    // and the result is still S_OK.
    if (SUCCEEDED(m_spChannel->GetChildDtmInfoBySysTag(m_bsSystemTag, &bsTag.m_str, &byAddress))) {
        SetDlgItemTextA(hDialog, IDC_TAG, xt::Utf16ToAnsi(bsTag.View()).c_str());
        SetDlgItemInt(hDialog, IDC_ADDRESS, byAddress, TRUE);
    }
    EnableControlsDependingOnDtmState();
    return S_OK;
}

void CSetDevDtmAddrCtrl::EnableControlsDependingOnDtmState() {
    // Cancel is not in the list, so the dialog can be closed while input is disabled.
    for (int nId : {IDC_TAG, IDC_ADDRESS, IDC_OK}) EnableWindow(DialogItem(nId), m_bDisplaysEnabled ? TRUE : FALSE);
}

BOOL CSetDevDtmAddrCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (SetDevDtmAddrCtrlChain::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
    if (uMsg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    const WORD wId = LOWORD(wParam);
    HWND hWndCtl = reinterpret_cast<HWND>(lParam);
    // Both handlers leave bHandled as it is, so a click on OK or Cancel counts as handled even
    // when Apply refuses the address.
    BOOL bHandled = TRUE;
    switch (wId) {
        case IDC_OK: lResult = OnClickedBtnApply(BN_CLICKED, wId, hWndCtl, bHandled); return bHandled;
        case IDC_CANCEL: lResult = OnClickedBtnCancel(BN_CLICKED, wId, hWndCtl, bHandled); return bHandled;
        default: return FALSE;
    }
}

LRESULT CSetDevDtmAddrCtrl::OnClickedBtnApply(WORD, WORD, HWND, BOOL&) {
    Apply();
    return 0;
}

// S_OK does not prove that anything was stored: an unusable address returns it too. The closing
// SendClose is reached only after SetDeviceDtmInfo has succeeded.
HRESULT CSetDevDtmAddrCtrl::Apply() {
    if (!XT_CHECK(m_spChannel, "m_spChannel")) return E_POINTER;
    HWND hDialog = DialogWindow();
    // No poll address, an empty field included: the dialog stays as typed.
    const std::optional<int> address = ReadNumberItem(hDialog, IDC_ADDRESS, true);
    // 63 is accepted, 64 leaves the dialog open. The missing value is tested first because
    // *address may not be read without one. What passes fits the BYTE cast below.
    if (!address || *address < 0 || *address > 63) return S_OK;
    const int nAddress = *address;
    char szTag[256] = {};
    GetDlgItemTextA(hDialog, IDC_TAG, szTag, sizeof szTag);
    const HRESULT hRes = m_spChannel->SetDeviceDtmInfo(m_bsSystemTag, static_cast<BYTE>(nAddress),
                                                       CComBSTR(xt::AnsiToUtf16(szTag).c_str()));
    // The channel tells the user why it failed.
    if (FAILED(hRes)) return hRes;
    if (m_spParamHandler) {
        // The device lists rebuild when the change counter moves: it is raised by one, as the
        // channel raises it.
        const CComVariant vParId(PAR_ID_ChildDtmChanged, VT_UI4);
        CComVariant vCounter, vRaised;
        // The counter is converted to VT_UI4 first, so that ulVal is the valid member to raise: 7
        // becomes 8. If reading, converting or writing fails, the dialog closes all the same, as
        // address and tag are already stored.
        if (SUCCEEDED(m_spParamHandler->GetParameterValue(vParId, &vCounter)) &&
            SUCCEEDED(VariantChangeType(&vRaised, &vCounter, 0, VT_UI4))) {
            ++vRaised.ulVal;
            XT_CHECK(SUCCEEDED(m_spParamHandler->SetParameterValue(vParId, vRaised)),
                     "m_spParamHandler->SetParameterValue(vParID, vTemp)");
        }
    }
    return SendClose();
}

LRESULT CSetDevDtmAddrCtrl::OnClickedBtnCancel(WORD, WORD, HWND, BOOL&) {
    SendClose();
    return 0;
}
}  // namespace xt::slotdtm

// Matches the extern template in the header, which keeps other sources from instantiating it
// themselves. It stands outside xt::slotdtm because an explicit instantiation must be in a
// namespace that encloses its template's.
template HRESULT xt::CreateModuleObject<xt::slotdtm::CSetDevDtmAddrCtrl>(IUnknown*, REFIID, void**);
