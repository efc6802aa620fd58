// The controller configuration: the communication DTM's user interface of function 1. It edits
// the controller's IPv4 address, time-out, default or own port and primary or secondary master
// through the toolkit's parameter binding, and adds the address control, the radio pair, the
// coupling of "Use default port" with the port field and the enabling by DTM state.
#pragma once

#include "busdtm_ids.h"
#include "busdtm_ui_ids.h"
#include "dialogresizelayout.h"
#include "nospecialinterface.h"
#include "xtfdt_idtmactiveximplex.h"
#include "xtfdt_module.h"

namespace xt::busdtm {

class COrvelNexConfigCtrl;
using ConfigCtrlChain = CxtFDT_IDtmActiveXImplEx<COrvelNexConfigCtrl, &CLSID_ConfigCtrl>;

class COrvelNexConfigCtrl : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                                                xt::Chain<ConfigCtrlChain>> {
public:
    COrvelNexConfigCtrl();

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList();
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds();
    // Its controls by resource symbol, the keys of their texts in the translation; zero-ended.
    static const xt::actx::ControlTableEntry* GetControlTable();

    // ---- overrides of the toolkit base ----
    HRESULT ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbRes) override;
    HRESULT PrepareToRelease(VARIANT_BOOL* pvbRes) override;
    HRESULT SetDTMState(EDtmState eState) override;
    HRESULT ActiveXMessage(VARIANT vMessage, VARIANT vData) override;
    HRESULT DisplayParameterByID(DWORD dwParId, VARIANT vValue) override;
    HRESULT ReadParameterDisplayByID(DWORD dwParId, VARIANT* pvValue) override;
    HRESULT SetParameterStatusByID(DWORD dwParId, DWORD dwStatus) override;
    HRESULT Activate(IXtInPlaceSite* pSite, HWND hWndParent, const RECT* pRect) override;

    // OK, Apply and the address control by user level, displays and DTM state.
    HRESULT EnableControlsDependingOnDtmState();
    // The base's Apply, with the port row counted editable while it runs: the port shown is
    // stored also while the default port makes its field read-only.
    HRESULT Apply();

    // ---- the dialog's own handlers ----
    // The class's entries of the dialog's message map; FALSE passes the message on.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    // "Use default port" clicked: 5094 into the port field while checked, and the field's
    // editability at once. Leaves the message unhandled for the base's change handling.
    LRESULT OnClickedUseDefaultPort(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    // OK stores through this class's Apply and closes when that succeeded; Apply stores.
    LRESULT OnClickedOk(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnClickedApply(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);
    // "Device List": the frame opens the DTM's function 2.
    LRESULT OnClickedDeviceList(WORD wCode, WORD wId, HWND hWndCtl, BOOL& bHandled);

    // Set while Apply stores: the port field's status is then left alone.
    bool m_bApplying = false;

private:
    // Whether the user changed something Apply has not stored yet.
    bool HasUnappliedChanges() const { return m_bDirty != FALSE; }
    // The map status of the port row.
    DWORD PortStatus();
    // Enables or disables function 1 in the DTM's function list.
    void EnableConfigFunction(IxtFdtActiveXContainer* pContainer, bool bEnable);

    xt::deliverable_ui::CDialogResizeLayout m_layout;
};

}  // namespace xt::busdtm

extern template HRESULT xt::CreateModuleObject<xt::busdtm::COrvelNexConfigCtrl>(IUnknown*, REFIID, void**);
