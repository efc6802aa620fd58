// The module DTM's "Set DTM and Device Address" user interface (function 3): for one field device
// on one of the module's HART channels it changes the device's poll address (through the channel)
// and the address and tag of the device DTM attached to it; Sync keeps the DTM's address equal to
// the device's. The device list opens it for a device with its DTM while the DTM is online, after
// naming the DTM (1027), the device's poll address (1028) and the channel (1029).
#pragma once

#include <string>

#include "addressui_channel.h"
#include "nospecialinterface.h"
#include "slotdtm_ids.h"
#include "xtfdt_idtmactiveximplex.h"
#include "xtfdt_module.h"

namespace xt::slotdtm {

class CSetDevAndDtmAddrCtrl;
using SetDevAndDtmAddrCtrlChain = CxtFDT_IDtmActiveXImplEx<CSetDevAndDtmAddrCtrl, &CLSID_SetDevAndDtmAddrCtrl>;

class CSetDevAndDtmAddrCtrl : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                                                  xt::Chain<SetDevAndDtmAddrCtrlChain>> {
public:
    // Dialog items.
    static constexpr int IDC_HEADER = 202;
    static constexpr int IDC_INFO_ICON = 257;
    static constexpr int IDC_WARNING_ICON = 247;
    static constexpr int IDC_INSTRUCTION = 239;
    static constexpr int IDC_GROUP = 244;
    static constexpr int IDC_SLAVE_LABEL = 256;
    static constexpr int IDC_SLAVE_ADDRESS = 254;
    static constexpr int IDC_SLAVE_ERROR = 255;
    static constexpr int IDC_SLAVE_CHANGED = 246;
    static constexpr int IDC_SYNC = 253;
    static constexpr int IDC_DTM_LABEL = 252;
    static constexpr int IDC_DTM_ADDRESS = 250;
    static constexpr int IDC_DTM_ERROR = 251;
    static constexpr int IDC_DTM_CHANGED = 245;
    static constexpr int IDC_TAG_LABEL = 243;
    static constexpr int IDC_TAG = 248;
    static constexpr int IDC_TAG_CHANGED = 249;
    static constexpr int IDC_OK = 1;
    static constexpr int IDC_APPLY = 240;
    static constexpr int IDC_CANCEL = 207;
    static constexpr int IDC_STATUSBAR = 208;
    static constexpr UINT IDD = 261;

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList();
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds();
    // The controls the translation names: captions and tooltips.
    static const xt::actx::ControlTableEntry* GetControlTable();

    // The base's start, then the device DTM, the device's address and the channel.
    HRESULT ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SetDTMState(EDtmState eState) override;
    HRESULT ActiveXMessage(VARIANT vMessageId, VARIANT vData) override;
    // Unapplied changes are offered to be applied first; Cancel keeps the dialog.
    HRESULT PrepareToRelease(VARIANT_BOOL* pvbResult) override;

    // The class's message map: its buttons and edits (the toolkit's OK, Apply and Cancel are not
    // used), then the composite part's map.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    HRESULT ShowDevDtmString();
    // Enables what may be changed now and marks what was changed.
    void Refresh();
    void OnSyncClicked();
    void OnSlaveAddressChanged();
    // Changes the device's address (online) and stores the DTM's address and tag; S_OK or E_FAIL.
    HRESULT Apply();

    bool m_bSlaveChangeable = false;  // the device's poll address may be changed now
    bool m_bDtmChangeable = false;    // the DTM's address and tag may be changed now
    bool m_bSync = true;              // mirror of the Sync check box
    BYTE m_byDevAddress = 0xFF;       // the device's current poll address
    BYTE m_byDtmAddress = 0xFF;       // the DTM's current address
    CComBSTR m_bsSystemTag;           // the device DTM's system tag
    CComBSTR m_bsDtmTag;              // the DTM's current tag
    CComPtr<IHartCommChannel> m_spChannel;

private:
    HRESULT InitializeAtHome(IUnknown* pPHUnk, VARIANT_BOOL* pvbSuccess);
    HRESULT PrepareToReleaseHere(VARIANT_BOOL* pvbResult);
    // The dialog's own buttons and edits; TRUE when the command was one of them.
    BOOL OwnCommand(WORD wNotifyCode, WORD wId);
    // Sets both flags from the channel's device list.
    HRESULT CheckChangeability();
    // Shows the markers; whether anything differs from the current values.
    bool CheckChanges();
    // The text of that number and name in the instruction line with the warning icon; E_FAIL.
    HRESULT ErrorLine(int nNumber, const char16_t* szName);
    HRESULT ErrorLine(const std::string& strText);
    void Show(int nId, bool bShow);
    void Enable(int nId, bool bEnable);
    std::string ItemText(int nId);
};
}  // namespace xt::slotdtm

extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CSetDevAndDtmAddrCtrl>(IUnknown*, REFIID, void**);
