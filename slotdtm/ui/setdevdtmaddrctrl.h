// The module DTM's "Set DeviceDTM Address" user interface (function 4): shows one device DTM below
// one of the module's HART channels and lets the user set its poll address and tag; the device
// itself is not touched. The module DTM opens it when a device DTM was placed below a channel,
// and the device list for a device DTM; both name the DTM (1027) and its channel (1029) first.
#pragma once

#include "addressui_channel.h"
#include "nospecialinterface.h"
#include "slotdtm_ids.h"
#include "xtfdt_idtmactiveximplex.h"
#include "xtfdt_module.h"

namespace xt::slotdtm {

class CSetDevDtmAddrCtrl;
using SetDevDtmAddrCtrlChain = CxtFDT_IDtmActiveXImplEx<CSetDevDtmAddrCtrl, &CLSID_SetDevDtmAddrCtrl>;

class CSetDevDtmAddrCtrl : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                                               xt::Chain<SetDevDtmAddrCtrlChain>> {
public:
    // Dialog items.
    static constexpr int IDC_HEADER = 202;
    static constexpr int IDC_INFO_ICON = 257;
    static constexpr int IDC_INSTRUCTION = 239;
    static constexpr int IDC_GROUP = 244;
    static constexpr int IDC_SYSTEM_TAG_LABEL = 259;
    static constexpr int IDC_SYSTEM_TAG = 258;
    static constexpr int IDC_TAG_LABEL = 243;
    static constexpr int IDC_TAG = 242;
    static constexpr int IDC_ADDRESS_LABEL = 241;
    static constexpr int IDC_ADDRESS = 238;
    static constexpr int IDC_OK = 240;
    static constexpr int IDC_CANCEL = 207;
    static constexpr int IDC_STATUSBAR = 208;
    static constexpr UINT IDD = 260;

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList();
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds();
    // The controls the translation names: captions and tooltips.
    static const xt::actx::ControlTableEntry* GetControlTable();

    // The base's start, then the channel, the device DTM and its current tag and address.
    HRESULT ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess) override;
    // A change of the data-set lock changes what the user may edit.
    HRESULT ActiveXMessage(VARIANT vMessageId, VARIANT vData) override;

    // The class's message map: the composite part's map first, then OK and Cancel.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    // OK: stores address and tag in the channel's device DTM, tells the device lists, closes.
    LRESULT OnClickedBtnApply(WORD wNotifyCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnClickedBtnCancel(WORD wNotifyCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    HRESULT ShowDevDtmString();
    // Tag, address and OK take input exactly while the parameter displays are enabled.
    void EnableControlsDependingOnDtmState();

private:
    HRESULT InitializeAtHome(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess);
    HRESULT Apply();

    CComPtr<IHartCommChannel> m_spChannel;
    CComBSTR m_bsSystemTag;
};
}  // namespace xt::slotdtm

extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CSetDevDtmAddrCtrl>(IUnknown*, REFIID, void**);
