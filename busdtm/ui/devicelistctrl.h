// The controller device list: the communication DTM's user interface of function 2. It lists per
// unit and slot the I/O modules the controller reports together with the module DTMs placed below
// the DTM's channels, merging a module with its DTM into one row, has the controller's
// configuration read again, and opens the set-address dialog (function 3) for a module DTM.
#pragma once

#include <map>

#include "busdtm_ids.h"
#include "busdtm_interfaces.h"
#include "busdtm_ui_ids.h"
#include "configctrl.h"
#include "dialogresizelayout.h"
#include "nospecialinterface.h"
#include "platform/commctrl.h"
#include "rowidpool.h"
#include "xtfdt_idtmactiveximplex.h"
#include "xtfdt_module.h"

namespace xt::busdtm {

class CDeviceListCtrl;
using DeviceListCtrlChain = CxtFDT_IDtmActiveXImplEx<CDeviceListCtrl, &CLSID_DeviceListCtrl>;

// One line of the list.
struct SRowItem {
    static constexpr int RI_DTM = 1;         // a placed DTM without a configured module
    static constexpr int RI_DEVICE = 2;      // a configured module without its DTM
    static constexpr int RI_DEVICE_DTM = 3;  // a configured module with its DTM
    int nKind = RI_DTM;
    int nRowId = -1;
    BYTE byUnit = 0xFF;
    BYTE bySlot = 0xFF;
    ULONG dwModuleType = 0;
    int nState = 0;
    CComBSTR bsSystemTag;
    CComBSTR bsChannelName;
};

class CDeviceListCtrl : public xt::ComClass<xt::Dual<INoSpecialInterface>, xt::DispatchVia<INoSpecialInterface>,
                                            xt::Chain<DeviceListCtrlChain>> {
public:
    // The row states, each with its picture and description.
    enum : int {
        kStateDevice = 1,       // configured module without DTM
        kStateConfigured = 2,   // configured module with its DTM
        kStateDtm = 3,          // DTM without module, the DTM connected
        kStateUnknown = 4,      // a module type neither gateway model has
        kStateNoOnlineDtm = 5,  // DTM without module, the DTM not connected
    };

    ~CDeviceListCtrl() override {
        if (m_hImages) ImageList_Destroy(m_hImages);
    }

    static CActXParInfo* GetParamMap(DWORD* pdwCount, BOOL bCopy);
    static const char* const* XMLSchemaList() { return COrvelNexConfigCtrl::XMLSchemaList(); }
    static const xt::ui::DialogTemplate* GetDialogTemplate();
    static const int* StatusBarIds() { return COrvelNexConfigCtrl::StatusBarIds(); }
    static const xt::actx::ControlTableEntry* GetControlTable();

    // ---- overrides of the toolkit base ----
    HRESULT ActiveX_Initialize(IUnknown* pPHUnk, VARIANT_BOOL* pvbRes) override;
    HRESULT SetDTMState(EDtmState eState) override;
    HRESULT ActiveXMessage(VARIANT vMessage, VARIANT vData) override;
    HRESULT DisplayParameterByID(DWORD dwParId, VARIANT vValue) override;
    HRESULT Activate(IXtInPlaceSite* pSite, HWND hWndParent, const RECT* pRect) override;

    // ---- its own ----
    HRESULT ListUpdate(bool bRefreshChildList);
    HRESULT MergeChannel(IOrvelNexChannel* pChannel, bool bRefreshChildList);
    HRESULT ShowList();
    HRESULT SetupList();
    HRESULT TranslateList();
    static std::string GetUnitName(unsigned nUnit);
    HRESULT EnableControlsDependingOnDtmState();
    HRESULT OnClickedBtnChangeUnitSlot();
    HRESULT OnClickedBtnUpdateList();
    // The click in the list: "Change Unit/Slot ..." for a row with a DTM.
    void CheckSelection();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

private:
    // The row of the selected list item; null without a selection.
    const SRowItem* SelectedRow();
    bool IsReadOnly() const { return m_bObserver; }
    HWND Item(int nId) { return DialogItem(nId); }
    // Pane 1024 on the status bar: created with its two states.
    void PrepareScanPane();
    void RelabelScanPane();
    // The description text of a row state; empty when there is none.
    std::string StateText(int nState);
    void AddRow(SRowItem row);

    std::map<int, SRowItem> m_rows;
    xt::deliverable_ui::CRowIdPool m_rowIds;
    bool m_bScanActive = false;
    bool m_bDtmConnected = false;
    HIMAGELIST m_hImages = nullptr;
    xt::deliverable_ui::CDialogResizeLayout m_layout;
};

}  // namespace xt::busdtm

extern template HRESULT xt::CreateModuleObject<xt::busdtm::CDeviceListCtrl>(IUnknown*, REFIID, void**);
