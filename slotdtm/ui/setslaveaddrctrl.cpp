/*
 * Runs the dialog that changes the poll address of a device through the selected HART channel.
 * Init runs the base's start, finds the channel, shows the device's present address and sets which
 * controls take input. Each press of the change button reads both address fields, calls the
 * channel and writes the outcome to the status line; the dialog stays open until Close. The
 * current-address field is the only store of the present address, so it is both shown and read
 * back. The DTM state, the busy flag and the observer flag together decide whether input is
 * possible, and each step that changes one of the first two evaluates them again.
 */
#include "setslaveaddrctrl.h"

#include "addressui_dialog.h"
#include "slotdtm_dialogs.h"
#include "dtmobjectbase_parameters.h"

namespace xt::slotdtm {

// The device's address has no row here: InitAtHome reads it once and writes it to the dialog
// itself.
CActXParInfo* CSetSlaveAddrCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    static CActXParInfo s_map[] = {CActXParInfo(PAR_ID_Device, "Device", IDC_HEADER, "%s"),
                                   CActXParInfo(PAR_ID_DeviceType, "DeviceType", IDC_HEADER, "%s"), CActXParInfo()};
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

const char* const* CSetSlaveAddrCtrl::XMLSchemaList() { return AddressUiSchemas(); }

// IDC_STATUS has no row, since SetStatus writes its text at run time; the label beside it has one.
// The {0, nullptr} row ends the table.
const xt::actx::ControlTableEntry* CSetSlaveAddrCtrl::GetControlTable() {
    static const xt::actx::ControlTableEntry kTable[] = {{IDC_GROUP, "IDC_GrpChangeSlaveAddress"},
                                                         {IDC_CURRENT_LABEL, "IDC_StCurrentAddress"},
                                                         {IDC_CURRENT_ADDRESS, "IDC_EdCurrentAddress"},
                                                         {IDC_NEW_LABEL, "IDC_StNewAddress"},
                                                         {IDC_NEW_ADDRESS, "IDC_EdNewAddress"},
                                                         {IDC_STATUS_LABEL, "IDC_StStatus"},
                                                         {IDC_CHANGE_ADDRESS, "IDC_BtnChangeAddress"},
                                                         {IDC_CLOSE, "IDC_BtnClose"},
                                                         {0, nullptr}};
    return kTable;
}

const int* CSetSlaveAddrCtrl::StatusBarIds() { return kAddressUiStatusBars; }

namespace {
using Ui = CSetSlaveAddrCtrl;
// Labels and fields are centred on each other: a label at y 42, 8 high, and an edit at y 40, 12
// high, both have their middle at 46. The status item starts as a blank, the same text used to
// clear it.
constexpr xt::ui::DialogItem kSetSlaveAddrDialogItems[] = {
    AddressUiHeader(kAddressUiWidth),
    {Ui::IDC_GROUP, "Button", "Change HART Slave Address", BS_GROUPBOX | WS_VISIBLE, 0, 7, 28, 386, 62},
    {Ui::IDC_CURRENT_LABEL, "Static", "Current Address:", WS_VISIBLE, 0, 16, 42, 70, 8},
    {Ui::IDC_CURRENT_ADDRESS, "Edit", "", ES_READONLY | ES_NUMBER | ES_RIGHT | WS_BORDER | WS_VISIBLE | WS_TABSTOP,
     WS_EX_CLIENTEDGE, 90, 40, 30, 12},
    {Ui::IDC_NEW_LABEL, "Static", "New Address:", WS_VISIBLE, 0, 16, 58, 70, 8},
    {Ui::IDC_NEW_ADDRESS, "Edit", "", ES_NUMBER | ES_RIGHT | WS_BORDER | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, 90,
     56, 30, 12},
    {Ui::IDC_STATUS_LABEL, "Static", "Status:", WS_VISIBLE, 0, 16, 74, 70, 8},
    {Ui::IDC_STATUS, "Static", " ", SS_SUNKEN | WS_VISIBLE, 0, 90, 72, 290, 12},
    {Ui::IDC_CHANGE_ADDRESS, "Button", "Change Address", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 260, 94, 62, 14},
    {Ui::IDC_CLOSE, "Button", "Close", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 331, 94, 62, 14},
    AddressUiStatusBar(kAddressUiWidth, 125),
};
}  // namespace

// The extern declaration in slotdtm_dialogs.h gives this const object external linkage. The height
// 125 is repeated in the AddressUiStatusBar call above.
const xt::ui::DialogTemplate kSetSlaveAddrDialog{
    kAddressUiDialogStyle, 0, kAddressUiWidth, 125, kAddressUiFont, 8, "", kSetSlaveAddrDialogItems};

const xt::ui::DialogTemplate* CSetSlaveAddrCtrl::GetDialogTemplate() { return &kSetSlaveAddrDialog; }

HRESULT CSetSlaveAddrCtrl::Init(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult) {
    return RunAtHome([&] { return InitAtHome(bsInvokeId, bsFunctionCall, pDtm, pvbResult); });
}

HRESULT CSetSlaveAddrCtrl::InitAtHome(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CSetSlaveAddrCtrl::Init()");
    // Tested before the first write through the pointer; from then on the answer is VARIANT_FALSE
    // until the base sets it.
    if (!XT_CHECK(0 != pvbResult, "0 != result")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    HRESULT hRes = SetSlaveAddrCtrlChain::Init(bsInvokeId, bsFunctionCall, pDtm, pvbResult);
    if (!XT_CHECK(SUCCEEDED(hRes), "TDtmActiveXControlImpl::Init(invokeId, functionCall, dtm, result)")) return hRes;
    // The base can succeed as a call and still answer no. S_FALSE passes SUCCEEDED, so a caller
    // has to look at *pvbResult as well.
    if (!XT_CHECK(VARIANT_FALSE != *pvbResult, "((VARIANT_BOOL)0) != *result")) return S_FALSE;

    CComPtr<IChannelCollection> spChannels;
    if (FAILED(hRes = GetChannelCollection(pDtm, &spChannels))) return hRes;
    CComPtr<IxtFdtParameterHandler4> spParamHandler;
    // The HRESULT is not needed: a failed QueryInterface leaves the pointer null, which the next
    // line tests. The handler is a local because it serves only this start, while the channel is
    // kept in a member.
    pDtm->QueryInterface(IxtFdtParameterHandler4::iid, reinterpret_cast<void**>(&spParamHandler));
    if (!XT_CHECK(spParamHandler, "spParamHandler")) return E_NOINTERFACE;
    if (FAILED(hRes = FindSelectedChannel(spChannels, spParamHandler, &m_spChannel))) return hRes;

    CComVariant vtTemp;
    hRes = spParamHandler->GetParameterValue(CComVariant(PAR_ID_SelectedDevice, VT_UI4), &vtTemp);
    if (!XT_CHECK(SUCCEEDED(hRes), "spParamHandler->GetParameterValue(vParID, &vtTemp)")) return hRes;
    // The outcome of this check is not used: a value of another type still goes to the conversion
    // below, and one that cannot be converted leaves the field empty.
    XT_CHECK(VT_UI1 == vtTemp.vt, "VT_UI1 == ((&vtTemp)->vt)");
    CComVariant vAddress;
    if (SUCCEEDED(VariantChangeType(&vAddress, &vtTemp, 0, VT_I4)))
        SetDlgItemInt(DialogWindow(), IDC_CURRENT_ADDRESS, static_cast<UINT>(vAddress.lVal), TRUE);

    // Two digits are enough for the highest poll address, 63, but also let 64 to 99 through; those
    // are left to the channel. A typed number of at most 99 fits the BYTE cast in
    // OnClickedBtnApply.
    SendDlgItemMessageA(DialogWindow(), IDC_NEW_ADDRESS, EM_LIMITTEXT, 2, 0);
    EnableControlsDependingOnDTMState();
    return S_OK;
}

HRESULT CSetSlaveAddrCtrl::SetDTMState(EDtmState eState) {
    return RunAtHome([&]() -> HRESULT {
        // The base goes first because the enabling rule reads m_dwDTMState. If it fails, the
        // controls stay as they were.
        const HRESULT hRes = SetSlaveAddrCtrlChain::SetDTMState(eState);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::SetDTMState(State)")) return hRes;
        EnableControlsDependingOnDTMState();
        return S_OK;
    });
}

BOOL CSetSlaveAddrCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    const bool bClicked = uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED;
    HWND hWndCtl = reinterpret_cast<HWND>(lParam);
    BOOL bHandled = TRUE;
    // The handler leaves bHandled TRUE, so a click on Close ends here and does not reach the
    // base's map.
    if (bClicked && LOWORD(wParam) == IDC_CLOSE) {
        lResult = OnClickedBtnCancel(BN_CLICKED, IDC_CLOSE, hWndCtl, bHandled);
        if (bHandled) return TRUE;
    }
    if (SetSlaveAddrCtrlChain::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
    if (bClicked && LOWORD(wParam) == IDC_CHANGE_ADDRESS) {
        bHandled = TRUE;
        lResult = OnClickedBtnApply(BN_CLICKED, IDC_CHANGE_ADDRESS, hWndCtl, bHandled);
        if (bHandled) return TRUE;
    }
    return FALSE;
}

LRESULT CSetSlaveAddrCtrl::OnClickedBtnApply(WORD, WORD, HWND, BOOL&) {
    // Unlike an empty new address, a missing channel is reported to the user in the status line.
    if (!m_spChannel) {
        SetStatus(E_ChAdd_NoChannel);
        return 0;
    }
    HWND hDialog = DialogWindow();
    // An empty new address is none: it would move the device to address 0. Nothing runs, as for
    // the other address dialogs; the channel refuses a number that is no poll address.
    const std::optional<int> newAddress = ReadNumberItem(hDialog, IDC_NEW_ADDRESS, false);
    if (!newAddress) return 0;
    // Set before the exchange and held until it is over: a SetDTMState call arriving meanwhile
    // evaluates the enabling rule again, and without the flag an online state would allow a second
    // change.
    m_bBusy = true;
    EnableControlsDependingOnDTMState();
    // Clears the previous result, so that an old text does not stand beside a change still
    // running.
    SetDlgItemTextA(hDialog, IDC_STATUS, " ");
    const BYTE byCurrent = static_cast<BYTE>(GetDlgItemInt(hDialog, IDC_CURRENT_ADDRESS, nullptr, FALSE));
    const BYTE byNew = static_cast<BYTE>(*newAddress);
    // The channel's HART exchange holds this thread; the object must outlive it.
    CComPtr<IHartCommChannel> spChannel = m_spChannel;
    const HRESULT hResult = spChannel->ChangeAddress(byCurrent, byNew);
    SetStatus(hResult);
    // Keeps the field in step for the next press. With the device at 3 and 7 entered,
    // ChangeAddress(3, 7) runs and the field becomes 7; entering 9 then sends (7, 9). The test is
    // for S_OK itself, so another success code leaves the old address standing.
    if (hResult == S_OK) SetDlgItemInt(DialogWindow(), IDC_CURRENT_ADDRESS, byNew, TRUE);
    m_bBusy = false;
    // Evaluated afresh rather than restored: if the DTM left its communicating states during the
    // exchange, the controls stay disabled.
    EnableControlsDependingOnDTMState();
    return 0;
}

LRESULT CSetSlaveAddrCtrl::OnClickedBtnCancel(WORD, WORD, HWND, BOOL&) {
    SendClose();
    return 0;
}

// Turns the result code into a text number and name, then looks up the localized text for them.
void CSetSlaveAddrCtrl::SetStatus(HRESULT hResult) {
    const ChangeAddressText text = ChangeAddressTextOf(hResult);
    const std::string strText = LocalizedText(*this, text.nNumber, text.szName);
    // An empty status line would look like no answer at all.
    SetDlgItemTextA(DialogWindow(), IDC_STATUS, strText.empty() ? " " : strText.c_str());
}

void CSetSlaveAddrCtrl::EnableControlsDependingOnDTMState() {
    // Online with a change running gives false, as does online for an observer. Close is not in
    // the list below and stays usable. The current address is read-only anyway; disabling it greys
    // it and takes it out of the tab order.
    const bool bEnable = (m_dwDTMState == dsCOMMUNICATIONSET || m_dwDTMState == dsONLINE) && !m_bBusy && !m_bObserver;
    for (int nId : {IDC_CHANGE_ADDRESS, IDC_CURRENT_ADDRESS, IDC_NEW_ADDRESS})
        EnableWindow(DialogItem(nId), bEnable ? TRUE : FALSE);
}
}  // namespace xt::slotdtm

// The one definition behind the header's extern template; without it, code that creates this class
// through CreateModuleObject would not link.
template HRESULT xt::CreateModuleObject<xt::slotdtm::CSetSlaveAddrCtrl>(IUnknown*, REFIID, void**);
