// The module DTM's "Change Slave Address" user interface (function 5): changes the poll address
// of one field device found on one of the module's HART channels, one change per press of
// "Change Address", and shows each change's result in its status line. The device list opens it
// after naming the device's poll address (1028) and its channel (1029).
#pragma once

#include "addressui_channel.h"
#include "nospecialinterface.h"
#include "slotdtm_ids.h"
#include "xtfdt_idtmactiveximplex.h"
#include "xtfdt_module.h"

namespace xt::slotdtm {

class CSetSlaveAddrCtrl;
using SetSlaveAddrCtrlChain = CxtFDT_IDtmActiveXImplEx<CSetSlaveAddrCtrl, &CLSID_SetSlaveAddrCtrl>;

class CSetSlaveAddrCtrl : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                                              xt::Chain<SetSlaveAddrCtrlChain>> {
public:
    // Dialog items.
    static constexpr int IDC_HEADER = 202;
    static constexpr int IDC_GROUP = 234;
    static constexpr int IDC_CURRENT_LABEL = 235;
    static constexpr int IDC_CURRENT_ADDRESS = 236;
    static constexpr int IDC_NEW_LABEL = 237;
    static constexpr int IDC_NEW_ADDRESS = 238;
    static constexpr int IDC_STATUS_LABEL = 168;
    static constexpr int IDC_STATUS = 239;
    static constexpr int IDC_CHANGE_ADDRESS = 240;
    static constexpr int IDC_CLOSE = 207;
    static constexpr int IDC_STATUSBAR = 208;
    static constexpr UINT IDD = 263;

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList();
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds();
    // The controls the translation names: captions and tooltips.
    static const xt::actx::ControlTableEntry* GetControlTable();

    // The frame opens it: the base's Init, then the channel and the device's current address.
    HRESULT Init(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult) override;
    HRESULT SetDTMState(EDtmState eState) override;

    // The class's message map: "Close", then the composite part's map, then "Change Address".
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    LRESULT OnClickedBtnApply(WORD wNotifyCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnClickedBtnCancel(WORD wNotifyCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    // Shows the text of an address change's result in the status line.
    void SetStatus(HRESULT hResult);
    // "Change Address" and both address edits take input only while the DTM communicates, no
    // change runs and the user may change the device.
    void EnableControlsDependingOnDTMState();

private:
    HRESULT InitAtHome(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult);

    CComPtr<IHartCommChannel> m_spChannel;
    bool m_bBusy = false;  // a change runs: the controls stay disabled
};
}  // namespace xt::slotdtm

extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CSetSlaveAddrCtrl>(IUnknown*, REFIID, void**);
