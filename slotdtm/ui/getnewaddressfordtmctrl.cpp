/*
 * Asks the user for a new poll address for a DTM and hands the answer back through the parameter
 * handler. ActiveX_Initialize shows the DTM's tag, and the OK and Cancel clicks both end in
 * Answer, which writes the result and closes the dialog. m_bAnswered records that an address was
 * accepted; PrepareToRelease reads it so that a close by other means is reported as cancelled.
 */
#include "ui/getnewaddressfordtmctrl.h"

#include "dtmobjectbase_parameters.h"
#include "platform/codepage.h"
#include "platform/controls.h"
#include "xtfdt_displaycontrolinterfaces.h"
#include "ui/userinterfaceschemas.h"
#include "xtfdt_module.h"

template HRESULT xt::CreateModuleObject<xt::slotdtm::CGetNewAddressForDtmCtrl>(IUnknown*, REFIID, void**);

namespace xt::slotdtm {

namespace {
using C = CGetNewAddressForDtmCtrl;
constexpr DWORD kText = WS_VISIBLE;
constexpr DWORD kEdit = WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;
// ES_NUMBER stops the user typing anything but digits, yet text can still be pasted, so Answer
// checks the value again. The tag edit is read-only and no tab stop, which leaves the address and
// the two buttons for the keyboard.
constexpr xt::ui::DialogItem kItems[] = {
    {C::kHeader, "{793DE791-E17D-47C1-8D08-88CA6F8E168D}", "", kText, 0, 0, 0, 400, 33},
    {C::kGroup, "Button", "DeviceDTM Information", kText | BS_GROUPBOX, 0, 7, 38, 386, 30},
    {C::kTagLabel, "Static", "DTM Tag:", kText, 0, 14, 51, 40, 8},
    {C::kTag, "Edit", "", kEdit | ES_READONLY, WS_EX_CLIENTEDGE, 56, 49, 170, 12},
    {C::kAddressLabel, "Static", "New Address:", kText, 0, 240, 51, 50, 8},
    {C::kAddress, "Edit", "", kEdit | ES_NUMBER | WS_TABSTOP, WS_EX_CLIENTEDGE, 294, 49, 40, 12},
    {C::kOk, "Button", "OK", kButton | BS_DEFPUSHBUTTON, 0, 286, 75, 50, 14},
    {C::kCancel, "Button", "Cancel", kButton | BS_PUSHBUTTON, 0, 343, 75, 50, 14},
    {C::kStatusBar, "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}", "", kText, 0, 0, 95, 400, 15},
};
}  // namespace

const xt::ui::DialogTemplate kGetNewAddressForDtmDialog{DS_CONTROL | WS_CHILD, 0, 400, 110, "MS Sans Serif", 8, "",
                                                        kItems};

CActXParInfo* CGetNewAddressForDtmCtrl::GetParamMap(DWORD* pdwCount, BOOL bCopy) {
    // The default-constructed entry closes the table, so new parameters go before it. The tag and
    // the cancelled flag are not listed here; ActiveX_Initialize and WriteParameter pass them by
    // hand.
    static CActXParInfo s_map[] = {CActXParInfo(PAR_ID_NewAddressForDtm, "New Address for DTM", kAddress, "%d"),
                                   CActXParInfo(PAR_ID_Device, "Device", kHeader, "%s"),
                                   CActXParInfo(PAR_ID_DeviceType, "DeviceType", kHeader, "%s"), CActXParInfo()};
    return CActXParInfo::MapResult(s_map, pdwCount, bCopy);
}

const char* const* CGetNewAddressForDtmCtrl::XMLSchemaList() { return UserInterfaceSchemas(); }

const xt::ui::DialogTemplate* CGetNewAddressForDtmCtrl::GetDialogTemplate() { return &kGetNewAddressForDtmDialog; }

const xt::actx::ControlTableEntry* CGetNewAddressForDtmCtrl::GetControlTable() {
    // The tag edit is left out because its text is data from the DTM, not a caption to translate.
    // The zero entry ends the table.
    static const xt::actx::ControlTableEntry kTable[] = {
        {kGroup, "IDC_GrpDeviceDtmInfo"}, {kTagLabel, "IDC_StDtmTag"}, {kAddressLabel, "IDC_StNewAddress"},
        {kAddress, "IDC_EdNewAddress"},   {kOk, "IDC_BtnOk"},          {kCancel, "IDC_BtnCancel"},
        {0, nullptr}};
    return kTable;
}

const int* CGetNewAddressForDtmCtrl::StatusBarIds() {
    static const int kIds[] = {kStatusBar, 0};
    return kIds;
}

HRESULT CGetNewAddressForDtmCtrl::ActiveX_Initialize(IUnknown* pParamHandlerUnk, VARIANT_BOOL* pvbRes) {
    return RunAtHome([&]() -> HRESULT {
        if (!XT_CHECK(0 != pvbRes, "0 != pvbRes")) return E_INVALIDARG;
        // The base gets the handler first; m_spParamHandler is used only once that call has
        // succeeded and set *pvbRes to true. A false result ends in S_FALSE with the tag left
        // unset.
        HRESULT hRes = GetNewAddressForDtmChain::ActiveX_Initialize(pParamHandlerUnk, pvbRes);
        if (!XT_CHECK(SUCCEEDED(hRes), "TBaseActiveXImplEx::ActiveX_Initialize(pParamHandlerUnk, pvbRes)"))
            return hRes;
        if (!*pvbRes) return S_FALSE;
        CComVariant vVal;
        hRes = m_spParamHandler->GetParameterValue(CComVariant(PAR_ID_DtmTagForNewAddress, VT_UI4), &vVal);
        if (!XT_CHECK(SUCCEEDED(hRes), "m_spParamHandler->GetParameterValue(vParID, &vVal)")) return hRes;
        // A value of another type is no error: the tag edit just stays empty. A null BSTR counts
        // as an empty string, for which SysStringLen returns 0.
        if (vVal.vt == VT_BSTR) {
            const std::string tag = xt::Utf16ToAnsi(std::u16string_view(vVal.bstrVal ? vVal.bstrVal : u"",
                                                                        SysStringLen(vVal.bstrVal)));
            SetDlgItemTextA(m_hWnd, kTag, tag.c_str());
        }
        return S_OK;
    });
}

HRESULT CGetNewAddressForDtmCtrl::PrepareToRelease(VARIANT_BOOL* pvbRes) {
    return RunAtHome([&]() -> HRESULT {
        // After Cancel the flag is still clear, so the same 1 is written a second time, which
        // changes nothing. After an accepted address this write is skipped, or it would turn the
        // answer into a cancellation.
        if (!m_bAnswered) WriteParameter(PAR_ID_NewAddressCancelled, 1);
        return GetNewAddressForDtmChain::PrepareToRelease(pvbRes);
    });
}

BOOL CGetNewAddressForDtmCtrl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                    LRESULT& lResult) {
    if (uMsg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        BOOL bHandled = TRUE;
        const WORD wId = LOWORD(wParam);
        HWND hWndCtl = reinterpret_cast<HWND>(lParam);
        if (wId == kOk) lResult = OnClickedBtnApply(BN_CLICKED, wId, hWndCtl, bHandled);
        if (wId == kCancel) lResult = OnClickedBtnCancel(BN_CLICKED, wId, hWndCtl, bHandled);
        // The handlers leave bHandled at TRUE, so both clicks stop here; other buttons and
        // messages go on to the base.
        if ((wId == kOk || wId == kCancel) && bHandled) return TRUE;
    }
    return GetNewAddressForDtmChain::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

LRESULT CGetNewAddressForDtmCtrl::OnClickedBtnApply(WORD, WORD, HWND, BOOL&) {
    Answer(true);
    return 0;
}

LRESULT CGetNewAddressForDtmCtrl::OnClickedBtnCancel(WORD, WORD, HWND, BOOL&) {
    Answer(false);
    return 0;
}

HRESULT CGetNewAddressForDtmCtrl::Answer(bool bApply) {
    if (bApply) {
        // Only a number 0..63 is an answer; the text of an empty edit is none either. The user
        // stays in the dialog to correct it, and the answered flag stays clear, so a close
        // through the frame still reports that nothing was chosen.
        BOOL bTranslated = FALSE;
        // Zero is a valid address, so the return value alone cannot tell "0" from unreadable text;
        // bTranslated does. Reading as signed lets "-1" arrive as -1 and fail the range check,
        // just as "64" does.
        const int nAddress = static_cast<int>(GetDlgItemInt(m_hWnd, kAddress, &bTranslated, TRUE));
        if (!bTranslated || nAddress < 0 || nAddress > 63) return S_FALSE;
        // The address goes out before the cancelled flag, so whoever reacts to a flag of 0 can
        // already read the new address.
        WriteParameter(PAR_ID_NewAddressForDtm, nAddress);
        m_bAnswered = true;
    }
    WriteParameter(PAR_ID_NewAddressCancelled, m_bAnswered ? 0 : 1);
    return SendClose();
}

// The id travels as VT_UI4, like the one used to read the tag, and the value as a signed long.
// Without a handler nothing is written and E_UNEXPECTED comes back.
HRESULT CGetNewAddressForDtmCtrl::WriteParameter(DWORD dwParId, LONG lValue) {
    if (!XT_CHECK(m_spParamHandler, "m_spParamHandler")) return E_UNEXPECTED;
    return m_spParamHandler->SetParameterValue(CComVariant(dwParId, VT_UI4), CComVariant(lValue));
}

}  // namespace xt::slotdtm
